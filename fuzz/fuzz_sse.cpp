// Event-stream reader: any bytes, split anywhere, give the same events as read whole.
#include "services/api/explain_event.h"
#include "services/api/sse_parser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // One input fixes both the cut and the stream: the first byte is the cut, the rest is the
    // event data.
    const qsizetype cut = data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    SseParser whole;
    QList<SseMessage> a = whole.feed(bytes);
    a += whole.finish();

    SseParser split;
    // The modulus is size + 1 so that the cut may fall at either end: with 3 bytes and a first
    // byte of 7, 7 % 4 = 3 and the second feed is empty.
    const qsizetype at = bytes.isEmpty() ? 0 : cut % (bytes.size() + 1);
    QList<SseMessage> b = split.feed(QByteArrayView(bytes).first(at));
    b += split.feed(QByteArrayView(bytes).sliced(at));
    b += split.finish();

    // After an error just the error state has to match, not the messages.
    if (whole.hasError() != split.hasError() || (!whole.hasError() && a != b))
        std::abort();
    for (const SseMessage &m : a)
        (void)toExplainEvent(m.event, m.data);
    return 0;
}
