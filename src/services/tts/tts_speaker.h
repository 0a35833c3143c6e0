#pragma once

#include "models/dict_entry.h"
#include "services/tts/speech_engine.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

// Speaks English text with a British or American voice. Every request and stop takes a new
// generation; an older request gives up at its next step, so only the newest one speaks.
class TtsSpeaker : public QObject {
    Q_OBJECT
public:
    using AccentFn = std::function<std::optional<PronunciationAccent>()>;
    using EngineFactory = std::function<SpeechEngine *()>;

    // `accent` is the settings' accent (none: American); the engine is made on the first
    // request (none: nothing is spoken).
    explicit TtsSpeaker(AccentFn accent = {}, EngineFactory engine = {}, QObject *parent = nullptr);

    virtual QCoro::Task<> speak(QString text, std::optional<PronunciationAccent> accent = std::nullopt);
    virtual QCoro::Task<> stop();

    quint64 generation() const { return m_generation; }
    SpeechEngine *engine() const { return m_engine; }
    // Language tags in the order they are tried for an accent.
    static QStringList languagesFor(PronunciationAccent accent);

private:
    PronunciationAccent resolve(std::optional<PronunciationAccent> accent) const;

    AccentFn m_accent;
    EngineFactory m_factory;
    QPointer<SpeechEngine> m_engine;
    quint64 m_generation = 0;
};
