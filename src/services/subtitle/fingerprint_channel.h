#pragma once

#include "services/subtitle/fingerprint_matcher.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <optional>

class ChannelMessenger;
class MethodChannel;

// The library's end of "zu.audio_fingerprint": asks the host for the peaks of a local file.
class AudioFingerprintClient : public QObject {
    Q_OBJECT
public:
    explicit AudioFingerprintClient(ChannelMessenger *messenger, QObject *parent = nullptr);
    ~AudioFingerprintClient() override;

    // The peaks reply bytes; none when the host answers with an error or has no handler.
    QFuture<std::optional<QByteArray>> extractPeaksViaChannel(const QString &path);

private:
    MethodChannel *m_channel;
};

// Runs the match on a worker thread; the inputs are copied, the event loop never blocks.
QFuture<std::optional<FingerprintAlignment>> matchFingerprint(bool fullRound, const QByteArray &peaksReply,
    std::optional<qint64> playerDurationMs, const QByteArray &referenceFile,
    std::optional<qint64> transcriptDurationMs);
