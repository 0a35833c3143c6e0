#pragma once

#include "models/vocab_models.h"

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QList>

#include <initializer_list>
#include <memory>
#include <optional>

// Reads saved words straight from an answer's bytes, without a decoded document in between: a
// heavy learner's list is megabytes, and the document alone costs more than the words.
namespace VocabListReader {

// The objects of data[key] for each key in turn, read as PodcastVocabItem::fromJson reads them
// from ApiClient::readData's result (a key that is not a list gives nothing). None when the
// answer is not of the plain shape this reader knows: a refusal inside a 2xx, a body that is
// not strict JSON, a repeated key, a number with a fraction or beyond 18 digits, a list or
// object where text is read, a sense field that is not text, an escape in a key, a control
// character, invalid UTF-8, a lone surrogate, a noncharacter, nesting deeper than 64 or a text
// over 1 MiB. The caller then reads the answer the general way, which is the reference.
std::optional<QList<PodcastVocabItem>> read(
    QByteArrayView body, std::initializer_list<QLatin1StringView> keys);
// The same, each item in a block of its own for sharing.
std::optional<QList<std::shared_ptr<const PodcastVocabItem>>> readShared(
    QByteArrayView body, std::initializer_list<QLatin1StringView> keys);

} // namespace VocabListReader
