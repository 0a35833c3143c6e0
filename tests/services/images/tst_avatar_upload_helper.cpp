/*
 * Checks how a picture becomes an avatar upload. Test pictures are generated in memory, encoded,
 * passed to prepareForUpload and judged by decoding the result. The helper prefers a 200 px PNG,
 * moves to JPEG at falling quality when that exceeds the limit, and ends with a 160 px JPEG.
 * Further tests cover input that must be refused, the worker variant and the time suffix added to
 * an address.
 */
#include "services/images/avatar_upload_helper.h"
#include "services/images/feedback_image_sanitizer.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format);
    return out;
}

// The fixed seed makes each call return the same picture. ladder_data measures one copy and ladder
// uploads another, and limits exact to the byte depend on the two being equal.
QImage noise(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    QRandomGenerator rng(42);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, rng.generate() | 0xff000000u);
    return image;
}

QSize sizeOf(const QByteArray &bytes)
{
    return QImage::fromData(bytes).size();
}

} // namespace

class TestAvatarUploadHelper : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typicalCropIsSmallPng();
    void ladder_data();
    void ladder();
    void undecodableGivesNothing();
    void hugeDeclaredPictureIsRefusedBeforeDecoding();
    void allocationLimitStaysOn();
    void workerGivesSameResult();
    void cacheBust_data();
    void cacheBust();
};

void TestAvatarUploadHelper::typicalCropIsSmallPng()
{
    QImage crop(1656, 1656, QImage::Format_ARGB32);
    crop.fill(QColor(30, 120, 200));
    const auto file = AvatarUploadHelper::prepareForUpload(encoded(crop, "PNG"));
    QVERIFY(file);
    QCOMPARE(file->contentType, u"image/png"_s);
    QCOMPARE(file->fileName, u"avatar.png"_s);
    QCOMPARE(sizeOf(file->bytes), QSize(200, 200));
    QVERIFY(file->bytes.size() < AvatarUploadHelper::sizeLimit);
    // Box averaging keeps a flat colour flat.
    QCOMPARE(QImage::fromData(file->bytes).pixelColor(100, 100), QColor(30, 120, 200));
}

// The limits hold only while this scaling, pixel format and encoding match what the helper does. A
// change to its filter or its quality steps has to be mirrored here.
void TestAvatarUploadHelper::ladder_data()
{
    // Limits placed against the sizes of this noisy picture's own encodings.
    const QImage small = noise(600).scaled(200, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto jpegSize = [&](int q) {
        QByteArray out;
        QBuffer b(&out);
        b.open(QIODevice::WriteOnly);
        small.convertToFormat(QImage::Format_RGB32).save(&b, "JPEG", q);
        return out.size();
    };
    const qsizetype png = encoded(small, "PNG").size();
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QSize>("size");
    QTest::newRow("png fits") << png << u"image/png"_s << QSize(200, 200);
    // One byte less than the PNG needs, so the format changes while the size stays at 200 px.
    QTest::newRow("png one byte over: jpeg 90") << qsizetype(png - 1) << u"image/jpeg"_s << QSize(200, 200);
    QTest::newRow("only 60 fits") << qsizetype(jpegSize(60)) << u"image/jpeg"_s << QSize(200, 200);
    // One byte less than quality 60 needs rules out the last 200 px step. The 160 px file is the
    // last resort, and ladder does not hold it to the limit.
    QTest::newRow("nothing fits: 160 at 65")
        << qsizetype(jpegSize(60) - 1) << u"image/jpeg"_s << QSize(160, 160);
}

void TestAvatarUploadHelper::ladder()
{
    QFETCH(qsizetype, limit);
    QFETCH(QString, type);
    QFETCH(QSize, size);
    const auto file = AvatarUploadHelper::prepareForUpload(encoded(noise(600), "PNG"), limit);
    QVERIFY(file);
    QCOMPARE(file->contentType, type);
    QCOMPARE(file->fileName, type == u"image/png"_s ? u"avatar.png"_s : u"avatar.jpg"_s);
    QCOMPARE(sizeOf(file->bytes), size);
    if (size == QSize(200, 200))
        QVERIFY(file->bytes.size() <= limit);
}

void TestAvatarUploadHelper::undecodableGivesNothing()
{
    QVERIFY(!AvatarUploadHelper::prepareForUpload("definitely not an image"));
    QVERIFY(!AvatarUploadHelper::prepareForUpload({}));
    // Forty bytes hold the 8-byte signature, the 25-byte header chunk and 7 bytes of what follows:
    // the size can be read, but there are no pixels.
    QByteArray truncated = encoded(noise(64), "PNG").left(40);
    QVERIFY(!AvatarUploadHelper::prepareForUpload(truncated));
}

void TestAvatarUploadHelper::hugeDeclaredPictureIsRefusedBeforeDecoding()
{
    // A PNG header claiming 60000 x 60000 pixels with almost no data (its CRC fixed).
    QByteArray bytes = encoded(noise(8), "PNG");
    // Writes a big-endian number, as PNG requires: 60000 is stored as 00 00 EA 60.
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    // Width and height sit at offsets 16 and 20, after the signature (8), the chunk length (4) and
    // the chunk type (4).
    put32(16, 60000);
    put32(20, 60000);
    quint32 crc = 0xFFFFFFFFu;
    // The CRC covers the type and the 13 data bytes, 17 from offset 12, and is stored right after
    // them at 29.
    for (char ch : bytes.mid(12, 17)) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put32(29, ~crc);
    // Shows that the forged header is readable, so the refusal below is not caused by a damaged
    // file.
    QCOMPARE(FeedbackImageSanitizer::declaredSize(bytes), QSize(60000, 60000));
    QVERIFY(!AvatarUploadHelper::prepareForUpload(bytes));
}

void TestAvatarUploadHelper::allocationLimitStaysOn()
{
    (void)AvatarUploadHelper::prepareForUpload(encoded(noise(16), "PNG"));
    // The limit is one setting for the whole process and 0 switches it off, so the helper must not
    // leave it at 0 for other image readers.
    QVERIFY(QImageReader::allocationLimit() > 0);
}

void TestAvatarUploadHelper::workerGivesSameResult()
{
    const QByteArray input = encoded(noise(300), "PNG");
    auto future = AvatarUploadHelper::prepareInWorker(input);
    // Blocks without running an event loop, so the worker must finish without help from this
    // thread.
    future.waitForFinished();
    QCOMPARE(future.result()->bytes, AvatarUploadHelper::prepareForUpload(input)->bytes);
}

void TestAvatarUploadHelper::cacheBust_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    // The suffix starts with "?" on a bare address and with "&" where a query exists. The injected
    // clock makes the number predictable.
    QTest::newRow("no query") << u"https://c/a.png"_s << u"https://c/a.png?t=1700000000123"_s;
    QTest::newRow("query") << u"https://c/a.png?v=2"_s << u"https://c/a.png?v=2&t=1700000000123"_s;
}

void TestAvatarUploadHelper::cacheBust()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(AvatarUploadHelper::withCacheBust(url, [] { return qint64(1700000000123); }), expected);
}

QTEST_GUILESS_MAIN(TestAvatarUploadHelper)
#include "tst_avatar_upload_helper.moc"
