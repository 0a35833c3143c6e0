#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// A download that failed for a reason of its own (status, address, short body, disk).
class EpisodeDownloadError : public std::runtime_error {
public:
    explicit EpisodeDownloadError(const QString &message)
        : std::runtime_error(message.toStdString())
    { }
};

// The partial file could not be written (a full disk): it is deleted with its record, so the
// next start does not resume it into the same wall.
class EpisodeDownloadWriteError : public EpisodeDownloadError {
public:
    using EpisodeDownloadError::EpisodeDownloadError;
};

// The transfers of one download's files over HTTP: the audio streamed into "<file>.part" and
// resumed with Range and If-Range across failures and restarts, the cover into memory. Every
// answer is bounded in time (connect, then inactivity) and in size.
class EpisodeFileTransfer : public QObject {
    Q_OBJECT

public:
    struct Limits {
        int connectMs = 20000; // until the answer's headers
        int inactivityMs = 30000; // no byte moving for this long fails the transfer
        qint64 maxCoverBytes = 32 * 1024 * 1024;
        qint64 readBufferBytes = 1024 * 1024; // what Qt may hold of an answer before we take it
        qint64 readChunkBytes = 256 * 1024; // one read; a turn of the event loop takes a few
        // Audio bounds. A declared size (Content-Length, a Content-Range total) is the body's
        // limit up to the hard maximum; a body with none may run to the episode's duration at
        // 512 kbit/s (above any audio podcast), at least 64 MiB, or the maximum without one.
        qint64 maxAudioBytes = 4LL * 1024 * 1024 * 1024;
        qint64 undeclaredBytesPerSecond = 64 * 1024;
        qint64 minUndeclaredCapBytes = 64LL * 1024 * 1024;
        int maxRangePieces = 64; // 206 answers that each end before the file does
    };

    // One download's hold on its transfers: cancel() stops the one under way and every later one.
    struct Control {
        bool cancelled = false;
        QPointer<QNetworkReply> reply; // the transfer under way

        void cancel();
    };
    using ControlPtr = std::shared_ptr<Control>;
    using Progress = std::function<void(double)>;

    static constexpr const char *userAgent = "merlowave/1.0";

    explicit EpisodeFileTransfer(Limits limits, QObject *parent = nullptr);

    // Downloads `url` (http or https only) into `audioFile`, resuming its ".part"; throws
    // EpisodeDownloadError, EpisodeDownloadWriteError when the disk refuses the bytes. Returns
    // without the file when cancelled. `progress` gets the share of the file on disk.
    QCoro::Task<> downloadAudio(ControlPtr control, QString url, QString audioFile,
        std::optional<qint64> durationMs, Progress progress);
    // The cover's bytes: none for any failure, an empty body or one over the bound.
    QCoro::Task<std::optional<QByteArray>> downloadCover(ControlPtr control, QString url);

    // How far a body that declares no size may run.
    qint64 undeclaredAudioCap(std::optional<qint64> durationMs) const;
    const Limits &limits() const { return m_limits; }

private:
    QNetworkRequest fileRequest(const QString &url) const;

    Limits m_limits;
    QNetworkAccessManager *m_network;
};
