#pragma once

#include "models/dict_entry.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

// Pronounces words and example sentences for the dictionary card. This base stays silent; the
// clip and speech player derives from it.
class WordPronouncer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // `accent` none means the accent of the settings.
    virtual QCoro::Task<> speakWord(QString word, std::optional<PronunciationAccent> accent,
        std::optional<QString> glimraId, qint64 media)
    {
        Q_UNUSED(word)
        Q_UNUSED(accent)
        Q_UNUSED(glimraId)
        Q_UNUSED(media)
        co_return;
    }
    virtual QCoro::Task<> speakExample(
        QString text, std::optional<QString> glimraId, std::optional<QString> clip)
    {
        Q_UNUSED(text)
        Q_UNUSED(glimraId)
        Q_UNUSED(clip)
        co_return;
    }
    virtual QCoro::Task<> stop() { co_return; }
};
