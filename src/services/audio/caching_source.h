#pragma once

#include "audio_cache.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class QNetworkReply;

// What the downloader (UI thread) and the player's reader threads share. Readers never touch a
// QObject: they wait on `cv` and ask for far chunks through `requestChunk`, which only posts
// to the UI thread and is cleared (under the mutex) when the source goes away.
struct CachedStreamState {
    std::mutex mutex;
    std::condition_variable cv;
    std::string partPath;
    std::string finalPath;
    int64_t available = 0; // contiguous bytes from 0 on disk
    int64_t total = -1; // -1 while unknown
    bool headersKnown = false;
    bool complete = false;
    bool failed = false;
    bool closed = false;
    uint64_t restarts = 0; // the file was truncated and is refilled from 0
    std::map<int64_t, std::shared_ptr<const std::vector<char>>> chunks; // far reads, by index
    std::set<int64_t> chunksWanted;
    std::function<void()> wakeDownloader;

    static constexpr int64_t chunkSize = 256 * 1024;
    static constexpr int64_t farGap = 1024 * 1024; // reads further ahead than this fetch a chunk
    static constexpr size_t maxChunks = 48;
};

// Downloads one http(s) stream into its cache file with ranged requests, resuming a ".part"
// left by an earlier run, and serves reads of the same bytes to the player while it fills.
class CachingSource : public QObject {
    Q_OBJECT
public:
    CachingSource(
        QString urlText, AudioCache cache, QNetworkAccessManager *network, QObject *parent = nullptr);
    ~CachingSource() override;

    QString urlText() const { return m_urlText; }
    QString cacheFilePath() const;
    QString partFilePath() const;
    double progress() const { return m_progress; }
    bool isComplete() const;
    std::shared_ptr<CachedStreamState> state() const { return m_state; }

    // Starts (or finishes at once when the complete file exists). Emits progress 1.0 or 0.0
    // first, then the download's progress.
    void start();
    // Ends every download and wakes blocked readers with an error.
    void close();

Q_SIGNALS:
    void progressChanged(double progress);
    void failed(const QString &message);

private:
    void startMain(bool allowRange);
    void onMainHeaders();
    void onMainData();
    void onMainFinished();
    void finishComplete();
    void failMain(const QString &message);
    void serviceChunkRequests();
    void onChunkFinished(QNetworkReply *reply, int64_t index);
    void publishProgress(bool force = false);
    QNetworkRequest makeRequest() const;

    QString m_urlText;
    AudioCache m_cache;
    QUrl m_url;
    QPointer<QNetworkAccessManager> m_network;
    std::shared_ptr<CachedStreamState> m_state;
    QFile m_file;
    QPointer<QNetworkReply> m_main;
    std::map<int64_t, QPointer<QNetworkReply>> m_chunkReplies;
    int64_t m_offset = 0; // where the current main request started
    bool m_ranged = false;
    bool m_headersOk = false;
    int m_retries = 0;
    double m_progress = 0;
    double m_published = -1;
    QTimer m_retryTimer;
};

// One reader of a cached stream, used on the player's threads only. read() blocks until the
// bytes are on disk (or in a far chunk), the stream ends, fails or is cancelled.
class CachedStreamReader {
public:
    explicit CachedStreamReader(std::shared_ptr<CachedStreamState> state);
    ~CachedStreamReader();
    CachedStreamReader(const CachedStreamReader &) = delete;
    CachedStreamReader &operator=(const CachedStreamReader &) = delete;

    int64_t read(char *buffer, uint64_t size); // bytes, 0 at the end, -1 on failure
    int64_t seek(int64_t offset); // new offset or -1
    int64_t size(); // total bytes or -1 when unknown
    void cancel();
    void closeFile(); // when the player closes the stream; cancel() stays safe after it

private:
    bool ensureFile(); // with the state mutex held

    std::shared_ptr<CachedStreamState> m_state;
    int m_fd = -1;
    uint64_t m_openedRestarts = 0;
    int64_t m_pos = 0;
    bool m_cancelled = false;
};
