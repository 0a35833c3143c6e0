// Transcript reader: whatever the fast reader accepts, QJsonDocument must accept too, with the
// same sentences. (Not the other way round: QJsonDocument also takes "1." and "\x".)
#include "models/sentence.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto fast = TranscriptJson::parseTranscript(bytes);
    (void)TranscriptJson::parseTranslationByIdx(bytes);
    (void)parseSentences(bytes, QByteArrayView(bytes));

    if (!fast)
        return 0;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        std::abort();
    QList<Sentence> slow;
    for (const QJsonValue &v : doc.array())
        if (v.isObject())
            if (auto s = Sentence::fromTranscriptJson(v.toObject()))
                slow.append(*s);
    if (slow != *fast)
        std::abort();
    return 0;
}
