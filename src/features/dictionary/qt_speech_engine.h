#pragma once

#include "services/tts/speech_engine.h"

#include <memory>

class QTextToSpeech;

// Qt TextToSpeech behind the speaker's engine interface: speech-dispatcher (espeak-ng voices)
// when its plugin is there, else Qt's default engine. The engine object is made on the first
// call, so an app that never speaks never starts the speech service.
class QtSpeechEngine : public SpeechEngine {
    Q_OBJECT
public:
    explicit QtSpeechEngine(QObject *parent = nullptr);
    ~QtSpeechEngine() override;

    QCoro::Task<> stop() override;
    // True when a voice of that language and region exists and was chosen.
    QCoro::Task<QVariant> setLanguage(QString language) override;
    // True when the text was handed to the engine and it is not in error.
    QCoro::Task<QVariant> speak(QString text) override;

    // The engine's name, or empty when none could be made.
    QString engineName();
    QList<QLocale> locales();

private:
    QTextToSpeech *tts();
    QTextToSpeech *m_tts = nullptr;
};
