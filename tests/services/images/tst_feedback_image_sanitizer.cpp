// The feedback screenshots' cleaner: metadata (EXIF with GPS, PNG text) never survives, the
// recorded orientation is applied, and a picture that claims huge dimensions is refused from
// its header without being decoded.
#include "services/images/feedback_image_sanitizer.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTest>
#include <QThread>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return out;
}

QImage halves(int w, int h)
{
    // Left half red, right half blue: an orientation change moves the colours.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, x < w / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

void put16(QByteArray &b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}
void put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
void entry(QByteArray &b, quint16 tag, quint16 type, quint32 count, quint32 value)
{
    put16(b, tag);
    put16(b, type);
    put32(b, count);
    put32(b, value);
}

// A camera's APP1 segment: orientation 6 (turned 90 degrees clockwise), a description and a
// GPS block with a latitude, as phones write them.
QByteArray exifSegment()
{
    const QByteArray description = "GPS-SECRET-HOME 48.8584N";
    QByteArray tiff = "II";
    put16(tiff, 42);
    put32(tiff, 8); // IFD0 right after the header
    // IFD0: 3 entries -> 2 + 3*12 + 4 = 42 bytes; data follows at 8 + 42 = 50.
    const quint32 descAt = 50;
    const quint32 gpsAt = descAt + quint32(description.size()) + 1;
    put16(tiff, 3);
    entry(tiff, 0x010E, 2, quint32(description.size()) + 1, descAt); // ImageDescription
    entry(tiff, 0x0112, 3, 1, 6); // Orientation
    entry(tiff, 0x8825, 4, 1, gpsAt); // GPS IFD
    put32(tiff, 0);
    tiff += description;
    tiff += '\0';
    // GPS IFD: 2 entries -> 2 + 24 + 4 = 30 bytes; the latitude's rationals follow.
    const quint32 latAt = gpsAt + 30;
    put16(tiff, 2);
    entry(tiff, 0x0001, 2, 2, quint32('N')); // GPSLatitudeRef "N"
    entry(tiff, 0x0002, 5, 3, latAt); // GPSLatitude
    put32(tiff, 0);
    for (quint32 v : { 48u, 1u, 51u, 1u, 3024u, 100u })
        put32(tiff, v);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    char len[2];
    qToBigEndian(quint16(payload.size() + 2), len);
    segment.append(len, 2);
    return segment + payload;
}

QByteArray jpegWithExif(int w, int h)
{
    const QByteArray plain = encode(halves(w, h), "JPEG");
    return plain.left(2) + exifSegment() + plain.mid(2); // right after SOI
}

quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid PNG signature and header that claims width x height, and almost nothing else.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray ihdr = "IHDR";
    char v[4];
    qToBigEndian(width, v);
    ihdr.append(v, 4);
    qToBigEndian(height, v);
    ihdr.append(v, 4);
    ihdr.append("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    qToBigEndian(quint32(13), v);
    png.append(v, 4);
    png += ihdr;
    qToBigEndian(crc32(ihdr), v);
    png.append(v, 4);
    return png + QByteArray(64, '\0');
}

} // namespace

class TestFeedbackImageSanitizer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void jpegLosesExifAndGpsAndKeepsItsLook()
    {
        const QByteArray input = jpegWithExif(40, 20);
        QVERIFY(input.contains("GPS-SECRET"));
        QCOMPARE(FeedbackImageSanitizer::declaredSize(input), QSize(40, 20));

        const auto out = FeedbackImageSanitizer::strip(input);
        QVERIFY(out);
        QCOMPARE(out->extension, u"jpg"_s);
        QVERIFY(!out->bytes.contains("Exif"));
        QVERIFY(!out->bytes.contains("GPS-SECRET"));
        QVERIFY(!out->bytes.contains("\xFF\xE1"));
        QVERIFY(out->bytes.startsWith("\xFF\xD8"));

        // Turned as the camera recorded: 20 wide, 40 high, red on top after a clockwise turn.
        QBuffer buffer;
        buffer.setData(out->bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QCOMPARE(reader.transformation(), QImageIOHandler::TransformationNone);
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(20, 40));
        const QColor top = image.pixelColor(10, 5);
        const QColor bottom = image.pixelColor(10, 35);
        QVERIFY2(top.red() > 200 && top.blue() < 60, qPrintable(top.name()));
        QVERIFY2(bottom.blue() > 200 && bottom.red() < 60, qPrintable(bottom.name()));
    }

    void pngStaysPngWithoutItsText()
    {
        QImage image(30, 30, QImage::Format_ARGB32);
        image.fill(QColor(0, 128, 0, 100));
        image.setText(u"Comment"_s, u"secret-location-note"_s);
        image.setText(u"GPS"_s, u"35.6762N"_s);
        const QByteArray input = encode(image, "PNG");
        QVERIFY(input.contains("secret-location-note"));

        const auto out = FeedbackImageSanitizer::strip(input);
        QVERIFY(out);
        QCOMPARE(out->extension, u"png"_s);
        QVERIFY(FeedbackImageSanitizer::isPng(out->bytes));
        QVERIFY(!out->bytes.contains("secret-location-note"));
        QVERIFY(!out->bytes.contains("35.6762N"));
        QVERIFY(!out->bytes.contains("tEXt"));
        const QImage back = QImage::fromData(out->bytes);
        QVERIFY(back.textKeys().isEmpty());
        QVERIFY(back.hasAlphaChannel()); // transparency survives
        QCOMPARE(back.pixelColor(5, 5).alpha(), 100);
    }

    void otherFormatsBecomeJpeg()
    {
        const auto out = FeedbackImageSanitizer::strip(encode(halves(16, 16), "BMP"));
        QVERIFY(out);
        QCOMPARE(out->extension, u"jpg"_s);
        QVERIFY(out->bytes.startsWith("\xFF\xD8"));
    }

    void refusesWhatItCannotOrMustNotDecode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("this is not a picture at all");
        QTest::newRow("truncated jpeg") << encode(halves(64, 64), "JPEG").left(40);
        // A few hundred bytes that would need 14 GB as pixels.
        QTest::newRow("huge claimed png") << pngClaiming(60000, 60000);
        QTest::newRow("too wide png") << pngClaiming(FeedbackImageSanitizer::maxSide + 1, 10);
    }
    void refusesWhatItCannotOrMustNotDecode()
    {
        QFETCH(QByteArray, bytes);
        const int limit = QImageReader::allocationLimit();
        QVERIFY(!FeedbackImageSanitizer::strip(bytes));
        QCOMPARE(QImageReader::allocationLimit(), limit); // never raised
        QVERIFY(limit > 0);
    }

    void stripsOnAWorkerThread()
    {
        QFuture<std::optional<FeedbackImageSanitizer::Result>> f
            = FeedbackImageSanitizer::stripInWorker(jpegWithExif(8, 8));
        f.waitForFinished();
        QVERIFY(f.result());
        QVERIFY(!f.result()->bytes.contains("GPS-SECRET"));
    }
};

QTEST_GUILESS_MAIN(TestFeedbackImageSanitizer)
#include "tst_feedback_image_sanitizer.moc"
