// The reader mpv's threads use over a stream that is still downloading.
#include "services/audio/caching_source.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <future>
#include <thread>

// The tests play the downloader by hand: they change the shared CachedStreamState under its mutex,
// wake the waiters and check what a reader blocked in another thread returns.
class TestCachedStreamReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void readBlocksUntilTheBytesArrive();
    void farReadFetchesAChunk();
    void failedChunkFallsBackToTheDownload();
    void endsFailsAndCancels();
    void sizeWaitsForTheHeaders();

private:
    void appendToPart(const QByteArray &bytes);
    std::shared_ptr<CachedStreamState> m_state;
    QTemporaryDir m_dir;
    QByteArray m_content;
};

// QtTest runs this before each test function, and endsFailsAndCancels calls it again for a new
// state. The temporary directory lives as long as the test object, so a part file left in place
// would put old bytes in front of the next test's data.
void TestCachedStreamReader::init()
{
    m_content.clear();
    // The pattern repeats every 251 bytes. No power of two is a multiple of 251, so a read that is
    // wrong by such a distance returns different bytes and fails the comparison.
    for (int i = 0; i < 3 * 1024 * 1024; ++i)
        m_content.append(char(i * 7 % 251));
    m_state = std::make_shared<CachedStreamState>();
    m_state->partPath = QFile::encodeName(m_dir.filePath(QStringLiteral("a.mp3.part"))).toStdString();
    m_state->finalPath = QFile::encodeName(m_dir.filePath(QStringLiteral("a.mp3"))).toStdString();
    QFile::remove(m_dir.filePath(QStringLiteral("a.mp3.part")));
}

void TestCachedStreamReader::appendToPart(const QByteArray &bytes)
{
    QFile part(QString::fromStdString(m_state->partPath));
    QVERIFY(part.open(QIODevice::WriteOnly | QIODevice::Append));
    part.write(bytes);
    // Closing flushes the buffered bytes to the file. This has to come before available grows, or
    // a woken reader could look for bytes that are not there yet.
    part.close();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->available += bytes.size();
    }
    m_state->cv.notify_all();
}

void TestCachedStreamReader::readBlocksUntilTheBytesArrive()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->headersKnown = true;
        m_state->total = m_content.size();
    }
    CachedStreamReader reader(m_state);
    // The async policy forces a real thread. A deferred call would run only inside get(), and
    // wait_for would report deferred instead of timeout.
    auto pending = std::async(std::launch::async, [&] {
        char buffer[100];
        const int64_t got = reader.read(buffer, sizeof buffer);
        // A failed read gives -1. Without the clamp to 0, QByteArray would take the negative
        // length as a request to search the buffer for a terminating zero.
        return QByteArray(buffer, int(std::max<int64_t>(got, 0)));
    });
    QCOMPARE(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    appendToPart(m_content.left(40));
    QCOMPARE(pending.get(), m_content.left(40)); // a short read of what is there
}

void TestCachedStreamReader::farReadFetchesAChunk()
{
    // Atomic because the reading thread can raise it while the test thread polls it.
    std::atomic<int> wakes = 0;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->headersKnown = true;
        m_state->total = m_content.size();
        m_state->wakeDownloader = [&] { ++wakes; };
    }
    CachedStreamReader reader(m_state);
    const int64_t tail = m_content.size() - 128; // where an MP3's closing tag sits
    QCOMPARE(reader.seek(tail), tail);
    auto pending = std::async(std::launch::async, [&] {
        char buffer[128];
        const int64_t got = reader.read(buffer, sizeof buffer);
        return QByteArray(buffer, int(std::max<int64_t>(got, 0)));
    });
    QTRY_COMPARE(wakes.load(), 1);
    const int64_t index = tail / CachedStreamState::chunkSize;
    {
        std::lock_guard lock(m_state->mutex);
        // The wake has already been seen, so the request must be in the set by now: a downloader
        // that wakes looks there for its work.
        QVERIFY(m_state->chunksWanted.count(index));
        const QByteArray chunk
            = m_content.mid(index * CachedStreamState::chunkSize, CachedStreamState::chunkSize);
        // The chunk is stored and its request removed under one lock, so a reader holding the
        // mutex cannot see one change without the other. mid() stops at the end of the content, so
        // a last chunk may be shorter than chunkSize.
        m_state->chunks[index] = std::make_shared<const std::vector<char>>(chunk.begin(), chunk.end());
        m_state->chunksWanted.erase(index);
    }
    m_state->cv.notify_all();
    // Nothing was appended to the part file and available is still 0, so these 128 bytes can only
    // come from the chunk.
    QCOMPARE(pending.get(), m_content.right(128));
    char byte;
    QCOMPARE(reader.read(&byte, 1), int64_t(0)); // the end
}

void TestCachedStreamReader::failedChunkFallsBackToTheDownload()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->headersKnown = true;
        m_state->total = m_content.size();
        const int64_t index = (m_content.size() - 10) / CachedStreamState::chunkSize;
        // The key is present with a null pointer, unlike a chunk nobody has asked for. The read
        // must then wait until the ordinary download reaches its offset.
        m_state->chunks[index] = nullptr; // that chunk could not be fetched
    }
    CachedStreamReader reader(m_state);
    reader.seek(m_content.size() - 10);
    auto pending = std::async(std::launch::async, [&] {
        char buffer[10];
        const int64_t got = reader.read(buffer, sizeof buffer);
        return QByteArray(buffer, int(std::max<int64_t>(got, 0)));
    });
    QCOMPARE(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    appendToPart(m_content);
    QCOMPARE(pending.get(), m_content.right(10));
}

void TestCachedStreamReader::endsFailsAndCancels()
{
    CachedStreamReader reader(m_state);
    auto failed = std::async(std::launch::async, [&] {
        char b;
        return reader.read(&b, 1);
    });
    QCOMPARE(failed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    {
        std::lock_guard lock(m_state->mutex);
        m_state->failed = true;
    }
    m_state->cv.notify_all();
    QCOMPARE(failed.get(), int64_t(-1));

    // Puts a new state in m_state, so the failure flag set above does not reach the next reader.
    init();
    CachedStreamReader cancelled(m_state);
    auto waiting = std::async(std::launch::async, [&] {
        char b;
        return cancelled.read(&b, 1);
    });
    QCOMPARE(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // No notify follows here, unlike after the failure above: cancel() has to wake the waiting
    // read by itself.
    cancelled.cancel();
    QCOMPARE(waiting.get(), int64_t(-1));

    init();
    appendToPart(m_content.left(10));
    {
        std::lock_guard lock(m_state->mutex);
        m_state->complete = true;
        m_state->headersKnown = true;
        m_state->total = 10;
    }
    CachedStreamReader done(m_state);
    char buffer[64];
    // The 64-byte buffer gets the 10 bytes there are, then 0 marks the end; -1 is kept for failure
    // and cancelling.
    QCOMPARE(done.read(buffer, sizeof buffer), int64_t(10));
    QCOMPARE(done.read(buffer, sizeof buffer), int64_t(0));
}

void TestCachedStreamReader::sizeWaitsForTheHeaders()
{
    CachedStreamReader reader(m_state);
    // size() blocks like read() does, and returns the total once headersKnown is set, with no
    // bytes downloaded.
    auto size = std::async(std::launch::async, [&] { return reader.size(); });
    QCOMPARE(size.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    {
        std::lock_guard lock(m_state->mutex);
        m_state->headersKnown = true;
        m_state->total = 1234;
    }
    m_state->cv.notify_all();
    QCOMPARE(size.get(), int64_t(1234));
}

QTEST_GUILESS_MAIN(TestCachedStreamReader)
#include "tst_cached_stream_reader.moc"
