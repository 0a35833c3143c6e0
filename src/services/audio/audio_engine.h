#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>
#include <stdexcept>

// Processing state of the loaded audio, in this order.
enum class AudioEngineState { Idle, Loading, Buffering, Ready, Completed };

QString audioEngineStateName(AudioEngineState state); // "AudioEngineState.idle", ...

// A failed engine operation. `code` is the platform player's numeric error code when it has one
// (libmpv's are negative).
class AudioEngineError : public std::runtime_error {
public:
    explicit AudioEngineError(const QString &message, std::optional<int> code = std::nullopt)
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_code(code)
    { }
    QString message() const { return m_message; }
    std::optional<int> code() const { return m_code; }

private:
    QString m_message;
    std::optional<int> m_code;
};

// The narrow interface the player service drives. Times are milliseconds. Signals are the
// engine's streams; they fire on the UI thread only.
class AudioEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioEngine() override = default;

    // Replaces the source and prepares it (paused) at `startMs`. Throws AudioEngineError.
    virtual QCoro::Task<> load(const QString &url, qint64 startMs) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> seek(qint64 positionMs) = 0;
    virtual QCoro::Task<> setSpeed(double speed) = 0;
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual QCoro::Task<> dispose() = 0;
    // The local file holding the current audio, or none.
    virtual QCoro::Task<std::optional<QString>> cachedAudioFilePath(bool requireComplete = true) = 0;

Q_SIGNALS:
    void positionChanged(qint64 positionMs);
    void durationChanged(std::optional<qint64> durationMs);
    void playingChanged(bool playing);
    void downloadProgressChanged(double progress);
    void stateChanged(AudioEngineState state);
    // No sound device opened for the file now playing: it plays on silently.
    void soundDeviceMissing();
};
