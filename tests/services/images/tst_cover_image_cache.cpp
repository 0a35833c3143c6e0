// The cover cache against the fake backend: what it fetches, what it keeps and how big.

#include "fake_backend.h"
#include "services/images/cover_image_cache.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <zlib.h>

using namespace Qt::StringLiterals;
using Shape = CoverImageCache::Shape;

namespace {
// An image of noise, so that it does not compress: about w*h*3 bytes as PNG.
QByteArray noiseImage(int w, int h, const char *format = "PNG", quint32 seed = 1)
{
    QImage image(w, h, QImage::Format_RGB32);
    // The same seed gives the same bytes on every run. Tests that need covers with different
    // content pass different seeds.
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        // Format_RGB32 stores one QRgb per pixel, so a row can be written directly; the format
        // expects the top byte to be 0xff.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = rng.generate() | 0xff000000;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A PNG that declares `w` x `h` pixels but carries only its first rows (black), as a hostile
// host would serve it: a few kilobytes whatever it claims.
QByteArray declaredPng(quint32 w, quint32 h, int rows = 4)
{
    // Lays out one PNG chunk: the big-endian length of the data alone, the type, the data, then a
    // CRC over type and data but not the length. IEND passes no data and gets length 0.
    const auto chunk = [](const char *type, const QByteArray &data) -> QByteArray {
        QByteArray out(4, Qt::Uninitialized);
        qToBigEndian(quint32(data.size()), out.data());
        const QByteArray body = QByteArray(type, 4) + data;
        QByteArray crc(4, Qt::Uninitialized);
        qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))),
            crc.data());
        return out + body + crc;
    };
    // The last three bytes stay zero, which in PNG means deflate compression, the standard
    // filtering and no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian(w, header.data());
    qToBigEndian(h, header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 2; // RGB
    // Every row is a filter byte followed by three bytes per pixel. At a width of 50,000 that is
    // 150,001 bytes a row and 600,004 for four rows, all zero, so they compress to very little.
    const QByteArray raw(qsizetype(rows) * (1 + 3 * qsizetype(w)), '\0');
    QByteArray packed(qsizetype(compressBound(uLong(raw.size()))), Qt::Uninitialized);
    // Goes into compress as the room available and comes out as the length used, which is why the
    // buffer is cut to it afterwards.
    uLongf packedSize = uLongf(packed.size());
    compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
        reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()));
    packed.resize(qsizetype(packedSize));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed)
        + chunk("IEND", {});
}

FakeBackend::Reply imageReply(const QByteArray &bytes, const std::string &type = "image/png")
{
    return FakeBackend::Reply::text(bytes.toStdString(), 200, type);
}

// Separates a failed load from one that never answered: a failure has done set, a null image and
// an error text, while a timeout leaves done false.
struct Outcome {
    bool done = false;
    QImage image;
    QString error;
};

// Adds up the real files instead of asking the cache, so a wrong count inside the cache cannot
// hide a folder that grew too big. A folder that does not exist counts as 0.
qint64 folderBytes(const QString &dir)
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}
} // namespace

class TestCoverImageCache : public QObject {
    Q_OBJECT

    FakeBackend m_backend;
    // Lives as long as the test object and outlasts m_cache, which is declared after it; only the
    // covers folder inside is removed between tests.
    QTemporaryDir m_dir;
    std::unique_ptr<CoverImageCache> m_cache;

    QUrl at(const QString &path) const { return QUrl(m_backend.baseUrl() + path); }

    // Replaces the current cache with one on the same folder, so covers already stored stay there.
    // refusesHostileCovers relies on this to meet its own file again under a tighter bound. The
    // new cache is constructed before the old one is destroyed, so for a moment both exist.
    CoverImageCache *makeCache(qint64 maxDisk = 8 * 1024 * 1024, qint64 maxImage = 2 * 1024 * 1024,
        qint64 maxPixels = CoverImageCache::defaultMaxPixels, int deadlineMs = 20000)
    {
        CoverImageCache::Options o;
        o.directory = m_dir.filePath(u"covers"_s);
        o.maxDiskBytes = maxDisk;
        o.maxImageBytes = maxImage;
        o.maxPixels = maxPixels;
        o.deadlineMs = deadlineMs;
        o.timeoutMs = 5000;
        m_cache = std::make_unique<CoverImageCache>(o);
        return m_cache.get();
    }

    // Turns the callback into a blocking call by running the event loop until it arrives. The
    // result is shared with the callback, so an answer that comes after the wait was given up
    // still writes to live memory.
    Outcome load(const QUrl &url, Shape shape = {})
    {
        auto out = std::make_shared<Outcome>();
        m_cache->load(url, shape, this, [out](const QImage &image, const QString &error) {
            out->done = true;
            out->image = image;
            out->error = error;
        });
        // After 10 seconds the outcome is returned as it stands, with done still false.
        if (!QTest::qWaitFor([out] { return out->done; }, 10000))
            qWarning("cover load timed out");
        return *out;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_backend.start()); }
    void init()
    {
        // Clearing the recorded requests as well makes requestCount start from zero in each test
        // and each data row.
        m_backend.clearRoutes();
        m_backend.clearRequests();
        QVERIFY(m_dir.isValid());
        // Must come before makeCache, so that the new cache finds no covers from an earlier test;
        // cleanup has already destroyed the cache that wrote them.
        QDir(m_dir.filePath(u"covers"_s)).removeRecursively();
        makeCache();
    }
    void cleanup() { m_cache.reset(); }

    void fetchesOnlyHttp_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("fetchable");
        QTest::newRow("http") << u"http://example.test/a.png"_s << true;
        // Schemes are case-insensitive, and QUrl lower-cases them when parsing.
        QTest::newRow("https, upper-case scheme") << u"HTTPS://example.test/a.png"_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("qrc") << u"qrc:/Merlowave/app/Root.qml"_s << false;
        QTest::newRow("data") << u"data:image/png;base64,iVBORw0KGgo="_s << false;
        QTest::newRow("ftp") << u"ftp://example.test/a.png"_s << false;
        // The scheme is fine, but without a host there is nowhere to send a request.
        QTest::newRow("no host") << u"http:///a.png"_s << false;
        QTest::newRow("relative") << u"/files/a.png"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void fetchesOnlyHttp()
    {
        QFETCH(QString, url);
        QFETCH(bool, fetchable);
        QCOMPARE(CoverImageCache::isFetchable(QUrl(url)), fetchable);
        // Stops here for the fetchable addresses, so the test never contacts example.test.
        if (fetchable)
            return;
        // A refused address still gets its callback, with an error and no image, so the caller is
        // not left waiting.
        const Outcome o = load(QUrl(url));
        QVERIFY(o.done);
        QVERIFY(o.image.isNull());
        QVERIFY(!o.error.isEmpty());
    }

    // A redirect is followed only to http(s); the refused one stores nothing.
    void redirectsStayOnHttp()
    {
        const QByteArray png = noiseImage(20, 20);
        m_backend.on("GET", "/img/real.png", imageReply(png));
        m_backend.on("GET", "/img/moved.png",
            FakeBackend::Reply::empty(302).withHeader(
                "Location", m_backend.baseUrl().toStdString() + "/img/real.png"));
        // The first address is plain http and passes isFetchable; only a check on the redirect
        // target can stop this one.
        m_backend.on("GET", "/img/to-file.png",
            FakeBackend::Reply::empty(302).withHeader("Location", "file:///etc/hostname"));

        const Outcome moved = load(at(u"/img/moved.png"_s));
        QVERIFY2(!moved.image.isNull(), qPrintable(moved.error));
        const Outcome toFile = load(at(u"/img/to-file.png"_s));
        QVERIFY(toFile.image.isNull());
        QVERIFY(!m_cache->isCached(at(u"/img/to-file.png"_s)));
    }

    void decodeSize_data()
    {
        // A side of 0 asks for the image's own size. Otherwise the shorter side is scaled to the
        // wanted side, so that a square cut from the middle is filled. In both cases the longer
        // side stays within 1024 and nothing is enlarged.
        QTest::addColumn<QSize>("natural");
        QTest::addColumn<int>("side");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("own size") << QSize(300, 300) << 0 << QSize(300, 300);
        QTest::newRow("own size over the cap") << QSize(3000, 3000) << 0 << QSize(1024, 1024);
        QTest::newRow("own size, wide, over the cap") << QSize(3000, 1500) << 0 << QSize(1024, 512);
        QTest::newRow("drawn size") << QSize(600, 600) << 96 << QSize(96, 96);
        // The height goes from 300 to 96 and the width follows from 600 to 192, leaving extra
        // width for the crop.
        QTest::newRow("drawn size covers a wide image") << QSize(600, 300) << 96 << QSize(192, 96);
        QTest::newRow("never enlarged") << QSize(40, 40) << 96 << QSize(40, 40);
        // Covering 500 would need 2000 x 500; the cap on the longer side then brings it down to
        // 1024 x 256, so the result is smaller than the side asked for.
        QTest::newRow("drawn size under the cap") << QSize(4000, 1000) << 500 << QSize(1024, 256);
    }
    void decodeSize()
    {
        QFETCH(QSize, natural);
        QFETCH(int, side);
        QFETCH(QSize, decoded);
        QCOMPARE(CoverImageCache::decodeSize(natural, side), decoded);
    }

    void displaySide_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<int>("side");
        QTest::newRow("48 at 2x") << 48.0 << 2.0 << 96;
        QTest::newRow("54 at 1x") << 54.0 << 1.0 << 54;
        // 75.5 x 1.5 is 113.25, which gives 113.
        QTest::newRow("rounded to the nearest pixel") << 75.5 << 1.5 << 113;
        QTest::newRow("capped") << 800.0 << 2.0 << 1024;
        // The result is at least 1, because a side of 0 would mean the image's own size to
        // decodeSize.
        QTest::newRow("no size") << 0.0 << 2.0 << 1;
        QTest::newRow("no ratio counts as 1") << 48.0 << 0.0 << 48;
    }
    void displaySide()
    {
        QFETCH(double, size);
        QFETCH(double, dpr);
        QFETCH(int, side);
        QCOMPARE(CoverImageCache::displaySide(size, dpr), side);
    }

    // What reaches the screen: a square, at the drawn size or (capped) at its own.
    void decodesTheSquare_data()
    {
        QTest::addColumn<QSize>("natural");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("square");
        QTest::newRow("48 px at 2x") << QSize(400, 400) << 96 << 96;
        QTest::newRow("own size") << QSize(300, 300) << 0 << 300;
        // The cap gives 1024 x 768 first, and the square is then cut to the shorter side, 768.
        QTest::newRow("own size, capped, cropped") << QSize(2048, 1536) << 0 << 768;
        // Scaled to 150 x 100 so that the height fills the side, then 25 pixels' worth of width is
        // lost on either side of a centred square.
        QTest::newRow("wide image cropped to the side") << QSize(300, 200) << 100 << 100;
    }
    void decodesTheSquare()
    {
        QFETCH(QSize, natural);
        QFETCH(int, side);
        QFETCH(int, square);
        m_backend.on("GET", "/img/c.jpg",
            imageReply(noiseImage(natural.width(), natural.height(), "JPEG"), "image/jpeg"));
        const Outcome o = load(at(u"/img/c.jpg"_s), { side, 0 });
        QVERIFY2(!o.image.isNull(), qPrintable(o.error));
        QCOMPARE(o.image.size(), QSize(square, square));
    }

    void roundsTheCorners()
    {
        // A radius of 0.2 on a 100 px cover clears the corner pixel completely, while the centre
        // and the middle of the top edge stay opaque.
        const QImage image = CoverImageCache::decodeCover(noiseImage(100, 100), { 100, 0.2 });
        QCOMPARE(image.size(), QSize(100, 100));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(50, 50)), 255);
        QCOMPARE(qAlpha(image.pixel(50, 0)), 255);
    }

    // Failures give no image and leave nothing on disk, so the next try fetches again.
    void failuresAreNotKept_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::newRow("404") << 404 << QByteArray("missing") << false;
        QTest::newRow("500") << 500 << QByteArray("oops") << false;
        // Served with status 200 and the type image/png, so only looking at the bytes can reveal
        // that this is not a picture.
        QTest::newRow("an HTML page") << 200 << QByteArray("<html><body>login</body></html>") << false;
        // The body itself is a valid picture; it is the dropped connection that has to count as a
        // failure.
        QTest::newRow("cut mid-body") << 200 << noiseImage(60, 60) << true;
    }
    void failuresAreNotKept()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        auto reply = FakeBackend::Reply::text(body.toStdString(), status, "image/png");
        if (drop)
            reply.withFault(FakeBackend::Fault::DropMidBody);
        m_backend.on("GET", "/img/bad.png", reply);
        const QUrl url = at(u"/img/bad.png"_s);
        const Outcome o = load(url);
        QVERIFY(o.done);
        QVERIFY(o.image.isNull());
        QVERIFY(!o.error.isEmpty());
        QVERIFY(!m_cache->isCached(url));
        // The second load has to reach the backend again. A count of 1 would mean that the failure
        // had been remembered.
        load(url);
        QCOMPARE(m_backend.requestCount("GET", "/img/bad.png"), size_t(2));
    }

    // A cover over the byte cap is dropped, whether its length is announced or not.
    void refusesOversizedDownloads_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("Content-Length") << true;
        QTest::newRow("chunked") << false;
    }
    void refusesOversizedDownloads()
    {
        QFETCH(bool, announced);
        // Only the cap per image is lowered to 50 KB; the disk bound stays at 8 MB, so it cannot
        // be the reason for the refusal.
        makeCache(8 * 1024 * 1024, 50 * 1024);
        const QByteArray big = noiseImage(200, 200); // ~120 KB
        // Guards the test's own premise: if the noise compressed below the cap, there would be
        // nothing to refuse.
        QVERIFY(big.size() > 50 * 1024);
        FakeBackend::Reply reply = imageReply(big);
        // With no length announced, the cache can only notice the excess by counting bytes as they
        // arrive. The body goes out in pieces of 16 KB, so the cap is passed in the fourth.
        if (!announced) {
            reply.streamed = true;
            for (qsizetype i = 0; i < big.size(); i += 16 * 1024)
                reply.chunks.push_back({ 0, big.mid(i, 16 * 1024).toStdString() });
        }
        m_backend.on("GET", "/img/big.png", reply);
        const QUrl url = at(u"/img/big.png"_s);
        const Outcome o = load(url);
        QVERIFY(o.image.isNull());
        QVERIFY2(o.error.contains(u"larger"_s), qPrintable(o.error));
        QVERIFY(!m_cache->isCached(url));
    }

    // Hostile covers: an image declaring more pixels than the bound is refused before any
    // decoding and never stored, a trickling host is cut at the deadline, and a cover stored
    // before either stays stored and loads from disk.
    void refusesHostileCovers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("maxPixels");
        QTest::addColumn<int>("trickleMs"); // per 512 bytes; 0: at once
        QTest::addColumn<QString>("error"); // empty: decodes
        // 50,000 x 50,000 is 2.5 billion pixels, a hundred times the default bound, and the next
        // row's 268 million is still more than ten times it.
        QTest::newRow("declares 50,000 x 50,000")
            << declaredPng(50000, 50000) << CoverImageCache::defaultMaxPixels << 0
            << u"cover of 50000 x 50000 pixels is over the bound of 25000000"_s;
        QTest::newRow("a 16,384 px square") << declaredPng(16384, 16384) << CoverImageCache::defaultMaxPixels
                                            << 0 << u"cover of 16384 x 16384 pixels is over the bound"_s;
        // 10,100 pixels against a bound of 10,000. The row after it has exactly 10,000 and must
        // decode, so the bound itself is allowed.
        QTest::newRow("one row past a small bound")
            << noiseImage(100, 101) << qint64(100 * 100) << 0 << u"cover of 100 x 101 pixels"_s;
        QTest::newRow("at the small bound") << noiseImage(100, 100) << qint64(100 * 100) << 0 << QString();
        // About 4.8 KB in pieces of 512 bytes, 150 ms apart, takes around 1.5 seconds, well past
        // the 600 ms deadline. No single pause is long, so only a limit on the total time catches
        // it.
        QTest::newRow("a trickle past the deadline")
            << noiseImage(40, 40) << CoverImageCache::defaultMaxPixels << 150
            << u"cover download took longer than 600 ms"_s;
    }
    void refusesHostileCovers()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, maxPixels);
        QFETCH(int, trickleMs);
        QFETCH(QString, error);
        makeCache(8 * 1024 * 1024, 2 * 1024 * 1024, maxPixels, 600);
        // This 30 x 30 cover is within every bound in the table. It is stored first, to show later
        // that a refusal does not disturb what is already there.
        m_backend.on("GET", "/img/kept.png", imageReply(noiseImage(30, 30)));
        const QUrl kept = at(u"/img/kept.png"_s);
        QVERIFY(!load(kept).image.isNull());

        FakeBackend::Reply reply = imageReply(body);
        if (trickleMs > 0) {
            reply.streamed = true;
            for (qsizetype i = 0; i < body.size(); i += 512)
                reply.chunks.push_back({ trickleMs, body.mid(i, 512).toStdString() });
        }
        m_backend.on("GET", "/img/h.png", reply);
        const QUrl url = at(u"/img/h.png"_s);
        // The second round shows that a refusal repeats with the same error, and that a good cover
        // still loads once it is stored.
        for (int round = 0; round < 2; ++round) {
            const Outcome o = load(url, { 108, 0 });
            QVERIFY(o.done);
            if (error.isEmpty()) {
                QVERIFY2(!o.image.isNull(), qPrintable(o.error));
                QVERIFY(m_cache->isCached(url));
            } else {
                QVERIFY(o.image.isNull());
                // Compares only the beginning, since some rows of the table give just the first
                // part of the message.
                QVERIFY2(o.error.startsWith(error), qPrintable(o.error));
                QVERIFY(!m_cache->isCached(url)); // so every display asks again, never decodes it
            }
        }
        // A download cut at the deadline must also leave the list of running ones, or later loads
        // of that address would join a dead download.
        QCOMPARE(m_cache->downloadsInFlight(), 0);
        QVERIFY(m_cache->isCached(kept));
        // The host now answers with an error, so a picture can only come from the stored file.
        m_backend.on("GET", "/img/kept.png", FakeBackend::Reply::text("gone", 500));
        QVERIFY(!load(kept).image.isNull());
        if (error.isEmpty()) {
            // Stored under a looser bound: a tighter one refuses it from disk and drops it.
            makeCache(8 * 1024 * 1024, 2 * 1024 * 1024, maxPixels - 1, 600);
            // With the host failing too, the message tells where the refusal came from: a text
            // about pixels can only be the check on the stored file, here 10,000 pixels against a
            // bound of 9,999.
            m_backend.on("GET", "/img/h.png", FakeBackend::Reply::text("gone", 500));
            QVERIFY(m_cache->isCached(url));
            QVERIFY(load(url).error.contains(u"pixels is over the bound"_s));
            QVERIFY(!m_cache->isCached(url));
        }
    }

    // Once stored, a cover comes from disk: no request, even when its host now fails.
    void warmCoversComeFromDisk()
    {
        // The host forbids storing, yet the cover is expected to be kept: the cache does not
        // follow Cache-Control here.
        m_backend.on(
            "GET", "/img/w.png", imageReply(noiseImage(80, 80)).withHeader("Cache-Control", "no-store"));
        const QUrl url = at(u"/img/w.png"_s);
        QVERIFY(!load(url, { 40, 0 }).image.isNull());
        QVERIFY(m_cache->isCached(url));
        m_backend.on("GET", "/img/w.png", FakeBackend::Reply::text("gone", 500));
        // Asks for a larger size than the first load did. As covers are never enlarged, getting 80
        // x 80 back shows that the original was stored and not the 40 px picture made from it.
        const Outcome again = load(url, { 80, 0 });
        QVERIFY2(!again.image.isNull(), qPrintable(again.error));
        QCOMPARE(again.image.size(), QSize(80, 80));
        QCOMPARE(m_backend.requestCount("GET", "/img/w.png"), size_t(1));
    }

    // Loads of one address at once share one download, each at its own size.
    void oneDownloadPerAddress()
    {
        // The delay keeps the download running while all three loads are made, so the later ones
        // have something to join.
        m_backend.on("GET", "/img/s.png", imageReply(noiseImage(120, 120)).withDelay(150));
        const QUrl url = at(u"/img/s.png"_s);
        QList<QSize> sizes;
        int done = 0;
        for (const int side : { 30, 60, 30 })
            m_cache->load(url, { side, 0 }, this, [&](const QImage &image, const QString &) {
                sizes.append(image.size());
                ++done;
            });
        // Checked before the event loop runs again, so the loads must have been joined at the time
        // of the call.
        QCOMPARE(m_cache->downloadsInFlight(), 1);
        QTRY_COMPARE(done, 3);
        QCOMPARE(m_backend.requestCount("GET", "/img/s.png"), size_t(1));
        // The order in which the three callbacks arrive is left open, so sizes are counted and not
        // compared by position.
        QCOMPARE(sizes.count(QSize(30, 30)), 2);
        QCOMPARE(sizes.count(QSize(60, 60)), 1);
    }

    // A waiter whose context went away is not called.
    void goneContextIsNotCalled()
    {
        // The delay ensures that the context is deleted before the answer can arrive.
        m_backend.on("GET", "/img/g.png", imageReply(noiseImage(20, 20)).withDelay(100));
        auto *context = new QObject;
        bool called = false;
        m_cache->load(
            at(u"/img/g.png"_s), {}, context, [&](const QImage &, const QString &) { called = true; });
        delete context;
        // Waits for a load of the same address to finish, so the first waiter would have had its
        // chance to be called before the flag is checked.
        const Outcome o = load(at(u"/img/g.png"_s));
        QVERIFY(!o.image.isNull());
        QVERIFY(!called);
    }

    // The folder never holds more than the bound; the newest covers are the ones kept.
    void staysWithinItsBound()
    {
        // Room for about ten covers of 30 KB, while the loop stores thirty, so old ones must be
        // dropped many times over.
        const qint64 bound = 300 * 1024;
        makeCache(bound);
        const QString folder = m_dir.filePath(u"covers"_s);
        for (int i = 0; i < 30; ++i) {
            const std::string path = "/img/n" + std::to_string(i) + ".png";
            m_backend.on("GET", path, imageReply(noiseImage(100, 100, "PNG", quint32(i + 1)))); // ~30 KB
            const Outcome o = load(at(QString::fromStdString(path)));
            QVERIFY2(!o.image.isNull(), qPrintable(o.error));
            // Checked after each load, not just at the end, and against both the files on disk and
            // the cache's own count.
            QVERIFY2(folderBytes(folder) <= bound, qPrintable(QString::number(folderBytes(folder))));
            QVERIFY(m_cache->diskBytes() <= bound);
        }
        // Dropping must stop once there is room: a cache that emptied its whole folder on reaching
        // the bound would also pass the checks in the loop.
        QVERIFY(m_cache->diskBytes() > bound / 2);
        QVERIFY(m_cache->isCached(at(u"/img/n29.png"_s)));
        QVERIFY(!m_cache->isCached(at(u"/img/n0.png"_s)));
        m_cache->clear();
        QCOMPARE(m_cache->diskBytes(), 0);
    }
};

QTEST_MAIN(TestCoverImageCache)
#include "tst_cover_image_cache.moc"
