/*
 * Scripts a FakeBackend, talks to it over HTTP with Qt's own network client, and compares both the
 * answers the client sees and the requests the backend recorded. init() gives every test, and
 * every data row, a new running backend and a new client, so nothing carries over from one to the
 * next. A test registers its routes, sends through get() or m_nam, lets finish() or a QTRY macro
 * turn the event loop until the answer is in, and only then reads the reply or the record.
 * fixtureFolder() also starts a second backend, filled from a folder on disk.
 */
#include "fake_backend.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include <memory>

// The stand-in itself: what later tests rely on when they script it.
class TestFakeBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void envelopeAndRecord();
    void newestRouteWinsAndSequenceRepeatsLast();
    void multipartPartsAreRecorded();
    void rangeRequests_data();
    void rangeRequests();
    void answerEncodings_data();
    void answerEncodings();
    void directoryStaysInsideItsFolder();
    void droppedBodyIsATransportFailure();
    void stallHoldsUntilReleased();
    void eventStreamArrivesInChunks();
    void fixtureFolder();

private:
    QNetworkReply *get(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers = {});
    static bool finish(QNetworkReply *reply, int timeoutMs = 20000);

    // Declared before m_nam: members are destroyed in reverse, so the client goes before its
    // backend even without cleanup().
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

// QtTest calls this before each test function and each data row. If start() fails, QVERIFY returns
// with m_nam still null, and QtTest then skips the test that would have used it.
void TestFakeBackend::init()
{
    m_backend = std::make_unique<FakeBackend>();
    QVERIFY(m_backend->start());
    m_nam = std::make_unique<QNetworkAccessManager>();
}

void TestFakeBackend::cleanup()
{
    // The client goes first, so that no connection of its own is still open when the backend is
    // torn down. The tests' replies are locals and are already deleted by now, which matters
    // because the manager is the parent of its replies.
    m_nam.reset();
    m_backend.reset();
}

// The path is pasted behind the base URL as it stands, so callers write their own percent escapes
// and query. The caller owns the reply and must delete it before m_nam goes. Setting
// Accept-Encoding through the headers also switches off Qt's own decompression, which
// answerEncodings() relies on.
QNetworkReply *TestFakeBackend::get(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest req(QUrl(m_backend->baseUrl() + path));
    for (const auto &[k, v] : headers)
        req.setRawHeader(k, v);
    return m_nam->get(req);
}

// Turns the event loop while it waits; a blocking wait would keep the reply from progressing. True
// means finished, not succeeded: a 404 or a broken connection counts too, so callers check the
// status or error themselves. False means the timeout passed.
bool TestFakeBackend::finish(QNetworkReply *reply, int timeoutMs)
{
    return QTest::qWaitFor([reply] { return reply->isFinished(); }, timeoutMs);
}

void TestFakeBackend::envelopeAndRecord()
{
    m_backend->on("GET", "/api/v1/thing", FakeBackend::Reply::envelope(QJsonObject { { "a", 1 } }));
    std::unique_ptr<QNetworkReply> reply(get("/api/v1/thing?q=c%2B%2B&x=1", { { "X-Test", "yes" } }));
    QVERIFY(finish(reply.get()));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    // The default of -1 keeps a missing or non-numeric code from passing as 0.
    QCOMPARE(body.value("code").toInt(-1), 0);
    QCOMPARE(body.value("data").toObject().value("a").toInt(), 1);

    const FakeBackend::Request r = m_backend->lastRequest();
    QCOMPARE(r.method, std::string("GET"));
    // The record splits the target at the question mark and keeps the query undecoded; only
    // param() decodes, turning c%2B%2B into c++. The header sent as X-Test is found under its
    // lower-case name.
    QCOMPARE(r.rawPath, std::string("/api/v1/thing"));
    QCOMPARE(r.query, std::string("q=c%2B%2B&x=1"));
    QCOMPARE(r.param("q"), std::string("c++"));
    QCOMPARE(r.header("x-test"), std::string("yes"));

    // Unscripted paths get a 404 envelope.
    std::unique_ptr<QNetworkReply> missing(get("/nowhere"));
    QVERIFY(finish(missing.get()));
    QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    // The unscripted request counts as well: one for /api/v1/thing and one for /nowhere.
    QCOMPARE(m_backend->requestCount(), size_t(2));
}

void TestFakeBackend::newestRouteWinsAndSequenceRepeatsLast()
{
    // This route also matches GET /api/seq, and it is registered first. If the oldest route won,
    // all three requests below would get 200 and the 401 would never show.
    m_backend->onPrefix("*", "/api/", FakeBackend::Reply::text("old", 200));
    m_backend->onSequence("GET", "/api/seq",
        { FakeBackend::Reply::error(401, 401, "expired"), FakeBackend::Reply::envelope() });
    QList<int> statuses;
    // Three requests against two scripted replies: the third runs past the end of the sequence and
    // must get the last reply again, hence 401, 200, 200.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<QNetworkReply> reply(get("/api/seq"));
        QVERIFY(finish(reply.get()));
        statuses << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
    QCOMPARE(statuses, (QList<int> { 401, 200, 200 }));
    // Only the prefix route covers this path, which shows that the newer route hid the older one
    // for its own path and did not replace it.
    std::unique_ptr<QNetworkReply> other(get("/api/other"));
    QVERIFY(finish(other.get()));
    QCOMPARE(other->readAll(), QByteArray("old"));
}

void TestFakeBackend::multipartPartsAreRecorded()
{
    m_backend->on("POST", "/api/v1/user/avatar", FakeBackend::Reply::envelope());
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
        QVariant("form-data; name=\"avatar\"; filename=\"a.png\""));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QVariant("image/png"));
    // The explicit length counts the byte 0x89 and the nine characters after it. A first byte
    // outside ASCII shows that part contents are recorded as raw bytes, not as text.
    part.setBody(QByteArray("\x89PNG-bytes", 10));
    multi->append(part);
    std::unique_ptr<QNetworkReply> reply(
        m_nam->post(QNetworkRequest(QUrl(m_backend->baseUrl() + "/api/v1/user/avatar")), multi));
    // post() does not take ownership of the multipart body, which must outlive the sending. As a
    // child of the reply it is deleted together with it.
    multi->setParent(reply.get());
    QVERIFY(finish(reply.get()));
    const auto r = m_backend->lastRequest();
    QCOMPARE(r.parts.size(), size_t(1));
    QCOMPARE(r.parts[0].name, std::string("avatar"));
    QCOMPARE(r.parts[0].filename, std::string("a.png"));
    QCOMPARE(r.parts[0].contentType, std::string("image/png"));
    QCOMPARE(r.parts[0].content, std::string("\x89PNG-bytes", 10));
}

// The rows are worked out for the ten bytes 0123456789 that rangeRequests() writes, so the last
// valid offset is 9. An empty range means that no Range header is sent.
void TestFakeBackend::rangeRequests_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::newRow("none") << QByteArray() << 200 << QByteArray("0123456789") << QByteArray();
    QTest::newRow("first two") << QByteArray("bytes=0-1") << 206 << QByteArray("01")
                               << QByteArray("bytes 0-1/10");
    QTest::newRow("open end") << QByteArray("bytes=7-") << 206 << QByteArray("789")
                              << QByteArray("bytes 7-9/10");
    // A suffix range counts from the end: 10 - 3 = 7, so the answer is the same as for the open
    // range 7-.
    QTest::newRow("suffix") << QByteArray("bytes=-3") << 206 << QByteArray("789")
                            << QByteArray("bytes 7-9/10");
    // An end beyond the file is no error: 99 is cut to 9, and Content-Range names the range really
    // sent.
    QTest::newRow("end clamped") << QByteArray("bytes=8-99") << 206 << QByteArray("89")
                                 << QByteArray("bytes 8-9/10");
    // Offset 10 equals the size and is the first that can't be served. The answer is then 416,
    // with the size alone in Content-Range.
    QTest::newRow("past end") << QByteArray("bytes=10-") << 416 << QByteArray() << QByteArray("bytes */10");
}

void TestFakeBackend::rangeRequests()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentRange);
    QTemporaryDir dir;
    QFile f(dir.filePath("a.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("0123456789");
    // Closing flushes the buffered bytes, so the file is complete on disk before the backend is
    // asked for it.
    f.close();
    m_backend->on("GET", "/media/a.bin", FakeBackend::Reply::file(f.fileName().toStdString(), "audio/mpeg"));
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!range.isEmpty())
        headers << qMakePair(QByteArray("Range"), range);
    std::unique_ptr<QNetworkReply> reply(get("/media/a.bin", headers));
    QVERIFY(finish(reply.get()));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(reply->readAll(), body);
    QCOMPARE(reply->rawHeader("Content-Range"), contentRange);
}

void TestFakeBackend::answerEncodings_data()
{
    QTest::addColumn<QByteArray>("acceptEncoding"); // empty: Qt's own, and Qt decodes
    QTest::addColumn<int>("items");
    QTest::addColumn<QByteArray>("contentEncoding");
    // What Qt asks for: gzip rather than the library's slowest brotli.
    QTest::newRow("as Qt asks") << QByteArray("gzip, deflate, br") << 5000 << QByteArray("gzip");
    QTest::newRow("gzip") << QByteArray("gzip") << 5000 << QByteArray("gzip");
    // Brotli is never the expected encoding: where gzip is missing or refused with q=0, the answer
    // goes out plain and without a Content-Encoding header.
    QTest::newRow("brotli only") << QByteArray("br") << 5000 << QByteArray();
    QTest::newRow("gzip refused") << QByteArray("gzip;q=0, br") << 5000 << QByteArray();
    QTest::newRow("identity") << QByteArray("identity") << 5000 << QByteArray();
    // Qt decodes this body itself, yet the header is still expected to read gzip.
    QTest::newRow("Qt's own") << QByteArray() << 5000 << QByteArray("gzip");
    // One item makes a body too small to be compressed, although the client accepts gzip.
    QTest::newRow("small answer") << QByteArray("gzip, deflate, br") << 1 << QByteArray();
}

void TestFakeBackend::answerEncodings()
{
    QFETCH(QByteArray, acceptEncoding);
    QFETCH(int, items);
    QFETCH(QByteArray, contentEncoding);
    QJsonArray list;
    for (int i = 0; i < items; ++i)
        list.append(QJsonObject { { "word", QString("word%1").arg(i) } });
    m_backend->on("GET", "/api/v1/list", FakeBackend::Reply::envelope(QJsonObject { { "items", list } }));
    // With the header set by hand Qt hands the bytes over as they came.
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!acceptEncoding.isEmpty())
        headers << qMakePair(QByteArray("Accept-Encoding"), acceptEncoding);
    std::unique_ptr<QNetworkReply> reply(get("/api/v1/list", headers));
    QVERIFY(finish(reply.get()));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(reply->rawHeader("Content-Encoding"), contentEncoding);
    QByteArray body = reply->readAll();
    // Only a hand-set header leaves the body compressed. With Qt's own header readAll() already
    // gives plain JSON, and inflating that would fail.
    if (contentEncoding == "gzip" && !acceptEncoding.isEmpty()) {
        z_stream z {};
        // 15 is the largest window; adding 16 makes zlib expect a gzip wrapper instead of its own.
        QCOMPARE(inflateInit2(&z, 15 + 16), Z_OK);
        // Z_FINISH wants all output in one call, so the buffer must hold the whole text. 8 MiB is
        // ample for 5000 items of about 20 bytes; if it were too small, the result would not be
        // Z_STREAM_END.
        QByteArray plain(8 << 20, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef *>(body.data());
        z.avail_in = uInt(body.size());
        z.next_out = reinterpret_cast<Bytef *>(plain.data());
        z.avail_out = uInt(plain.size());
        const int result = inflate(&z, Z_FINISH);
        plain.truncate(qsizetype(z.total_out));
        // Freed before the result is compared, since a failing QCOMPARE returns from the function
        // at once.
        inflateEnd(&z);
        QCOMPARE(result, Z_STREAM_END);
        body = plain;
    }
    const QJsonObject data = QJsonDocument::fromJson(body).object().value("data").toObject();
    QCOMPARE(data.value("items").toArray().size(), items);
}

void TestFakeBackend::directoryStaysInsideItsFolder()
{
    QTemporaryDir outer;
    QDir(outer.path()).mkdir("pub");
    QFile inside(outer.filePath("pub/in.txt")), secret(outer.filePath("secret.txt"));
    QVERIFY(inside.open(QIODevice::WriteOnly) && secret.open(QIODevice::WriteOnly));
    inside.write("in");
    secret.write("secret");
    inside.close();
    secret.close();
    m_backend->serveDirectory("/files/", outer.filePath("pub").toStdString());
    std::unique_ptr<QNetworkReply> ok(get("/files/in.txt"));
    QVERIFY(finish(ok.get()));
    QCOMPARE(ok->readAll(), QByteArray("in"));
    // Decoded, the path climbs out of pub to the secret.txt beside it. That file exists, so the
    // 404 can't come from a missing file.
    std::unique_ptr<QNetworkReply> escape(get("/files/%2E%2E/secret.txt"));
    QVERIFY(finish(escape.get()));
    QCOMPARE(escape->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
}

void TestFakeBackend::droppedBodyIsATransportFailure()
{
    // The 200 characters give the body a middle at which to break off.
    m_backend->on("GET", "/drop",
        FakeBackend::Reply::envelope(QJsonObject { { "k", QString(200, 'v') } })
            .withFault(FakeBackend::Fault::DropMidBody));
    std::unique_ptr<QNetworkReply> reply(get("/drop"));
    QVERIFY(finish(reply.get()));
    // Which error Qt reports is left open; it matters only that a cut body does not pass for a
    // complete answer.
    QVERIFY(reply->error() != QNetworkReply::NoError);
}

void TestFakeBackend::stallHoldsUntilReleased()
{
    m_backend->on("GET", "/stall", FakeBackend::Reply::envelope().withFault(FakeBackend::Fault::Stall));
    std::unique_ptr<QNetworkReply> reply(get("/stall"));
    // The count shows that the backend holds the request. Without this wait the next check would
    // pass even if nothing had been sent yet.
    QTRY_COMPARE_WITH_TIMEOUT(m_backend->stalledCount(), 1, 20000);
    QVERIFY(!reply->isFinished());
    m_backend->releaseStalled();
    QVERIFY(finish(reply.get()));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
}

void TestFakeBackend::eventStreamArrivesInChunks()
{
    // The second and third chunks make up one event between them: the blank line that ends it
    // arrives on its own. Hang keeps the connection open after the last chunk, so the reply
    // doesn't finish by itself.
    m_backend->on("POST", "/sse",
        FakeBackend::Reply::eventStream(
            { { 0, FakeBackend::Reply::sseEvent("delta", QJsonObject { { "text", "a" } }) },
                { 50, "data: x\n" }, { 50, "\n" } },
            FakeBackend::StreamEnd::Hang));
    QNetworkRequest req(QUrl(m_backend->baseUrl() + "/sse"));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> reply(m_nam->post(req, "{}"));
    QByteArray received;
    // Connecting after post() loses nothing, as data arrives only once the event loop turns.
    // finish() can't be used here before the release, so the bytes are gathered as they come.
    connect(reply.get(), &QIODevice::readyRead, this, [&] { received += reply->readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(received.endsWith("data: x\n\n"), 20000);
    QCOMPARE(received, QByteArray("event: delta\ndata: {\"text\":\"a\"}\n\ndata: x\n\n"));
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QString("text/event-stream"));
    // A stream left hanging is counted like a stalled reply, and releaseStalled() ends it the same
    // way.
    QTRY_COMPARE_WITH_TIMEOUT(m_backend->stalledCount(), 1, 20000);
    QVERIFY(!reply->isFinished());
    m_backend->releaseStalled();
    QVERIFY(finish(reply.get()));
}

void TestFakeBackend::fixtureFolder()
{
    // Declared before the replies below, so it outlives them. The client is still m_nam; m_backend
    // runs but is not asked.
    FakeBackend local;
    std::string error;
    QVERIFY(local.loadFixtures(MERLOWAVE_SOURCE_DIR "/tools/fake_backend/fixtures", &error));
    QVERIFY(local.start());
    std::unique_ptr<QNetworkReply> reply(
        m_nam->get(QNetworkRequest(QUrl(local.baseUrl() + "/api/v1/app/bootstrap"))));
    QVERIFY(finish(reply.get()));
    const QJsonObject data = QJsonDocument::fromJson(reply->readAll()).object().value("data").toObject();
    QVERIFY(data.contains("runtime_config"));
    std::unique_ptr<QNetworkReply> file(
        m_nam->get(QNetworkRequest(QUrl(local.baseUrl() + "/files/sample.txt"))));
    QVERIFY(finish(file.get()));
    QVERIFY(file->readAll().startsWith("merlowave fake backend"));
    // A folder that can't be loaded is reported through the return value, even on a backend that
    // is already running.
    QVERIFY(!local.loadFixtures("/nonexistent-folder", &error));
}

QTEST_GUILESS_MAIN(TestFakeBackend)
#include "tst_fake_backend.moc"
