// Input: one byte choosing where to split, then the peaks reply and the reference file.
#include "services/subtitle/fingerprint_formats.h"
#include "services/subtitle/fingerprint_matcher.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray all(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype split = qsizetype(data[0]) * all.size() / 255;
    const QByteArray peaks = all.left(split);
    const QByteArray reference = all.mid(split);

    // Each reader on the whole input as well.
    (void)ClientPeaks::parse(all);
    (void)ReferenceFingerprint::parse(all);

    const auto alignment = FingerprintMatcher::matchBytes(
        data[0] & 1, peaks, qint64(split) * 1000, reference, qint64(size) * 1000);
    if (alignment) {
        if (alignment->coverage < 0.0 || alignment->coverage > 1.0)
            __builtin_trap();
        for (qsizetype i = 1; i < alignment->pieces.size(); ++i) {
            if (alignment->pieces[i].playerStartMs <= alignment->pieces[i - 1].playerStartMs)
                __builtin_trap();
        }
    }
    return 0;
}
