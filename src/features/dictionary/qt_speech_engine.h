#pragma once

#include "services/tts/speech_engine.h"

#include <QElapsedTimer>
#include <QList>
#include <QLocale>

class QThread;
class SpeechWorker;

// Qt TextToSpeech behind the speaker's engine interface: speech-dispatcher (espeak-ng voices)
// when its plugin is there, else Qt's default engine. The engine lives on its own thread and is
// made on the first call: connecting to speech-dispatcher blocks until the daemon answers, and a
// wedged daemon must not freeze the window. An app that never speaks never starts the service.
class QtSpeechEngine : public SpeechEngine {
    Q_OBJECT
public:
    // How long the first connection may take before the engine counts as unavailable.
    static constexpr int defaultOpenTimeoutMs = 8000;

    explicit QtSpeechEngine(int openTimeoutMs = defaultOpenTimeoutMs, QObject *parent = nullptr);
    ~QtSpeechEngine() override;

    // True once an engine answered; starts it when none is there or the last one failed.
    QCoro::Task<bool> open();

    QCoro::Task<> stop() override;
    // True when a voice of that language and region exists and was chosen.
    QCoro::Task<QVariant> setLanguage(QString language) override;
    // True when the text was handed to the engine.
    QCoro::Task<QVariant> speak(QString text) override;

    // Known after open(): the engine's name (empty when none could be made) and its voices' locales.
    QString engineName() const { return m_engineName; }
    QList<QLocale> locales() const { return m_locales; }

Q_SIGNALS:
    void opened();

private:
    enum class State { Closed, Opening, Ready };
    void onOpened(const QString &engine, const QList<QLocale> &locales, const QString &error);
    void onWorkerError(const QString &message);

    QThread *m_thread = nullptr;
    SpeechWorker *m_worker = nullptr;
    const int m_openTimeoutMs;
    State m_state = State::Closed;
    QElapsedTimer m_openingFor;
    bool m_stuck = false; // the last open ran past its limit and has not answered since
    QString m_engineName;
    QList<QLocale> m_locales;
};
