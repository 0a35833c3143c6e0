// The feedback picker's folder listing: only readable regular pictures by their header, folders
// sorted as people read them, a bound on what one folder may make it look at, no blocking on a
// fifo or a device behind a picture's name, small thumbnails and the picks' limit.
#include "features/feedback/picture_folder_model.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

void writeImage(const QString &path, QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QVERIFY(image.save(path, format));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A PNG whose header (with a right checksum) declares `size`; its pixel data is a stub.
QByteArray pngDeclaring(QSize size)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&out](const QByteArray &type, const QByteArray &data) {
        char len[4];
        qToBigEndian<quint32>(quint32(data.size()), len);
        out.append(len, 4);
        const QByteArray body = type + data;
        out += body;
        char crc[4];
        qToBigEndian<quint32>(
            quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), crc);
        out.append(crc, 4);
    };
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(quint32(size.width()), ihdr.data());
    qToBigEndian<quint32>(quint32(size.height()), ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 2; // RGB
    chunk("IHDR", ihdr);
    chunk("IDAT", QByteArray::fromHex("789c030000000001"));
    chunk("IEND", {});
    return out;
}

QStringList names(const PictureFolderModel::Listing &l)
{
    QStringList out;
    for (const auto &e : l.pictures)
        out << e.name;
    return out;
}

} // namespace

class TestPictureFolderModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsPicturesByHeaderOnly()
    {
        QTemporaryDir dir;
        const QString d = dir.path();
        for (const char *sub : { "b", "A", "c10", "c9", ".hidden" })
            QVERIFY(QDir(d).mkdir(QString::fromLatin1(sub)));
        writeImage(d + u"/shot 10.png"_s, { 40, 30 }, "PNG");
        writeImage(d + u"/shot 9.jpg"_s, { 40, 30 }, "JPEG");
        writeImage(d + u"/Photo.JPEG"_s, { 40, 30 }, "JPEG");
        // A JPEG under a PNG name is still a picture: its content decides.
        writeImage(d + u"/named.png"_s, { 40, 30 }, "JPEG");
        writeImage(d + u"/.secret.png"_s, { 40, 30 }, "PNG");
        writeImage(d + u"/notes.txt"_s, { 40, 30 }, "PNG");
        writeFile(d + u"/fake.png"_s, "not a picture at all");
        writeFile(d + u"/empty.jpg"_s, {});
        // Never opened: reading a fifo would block the worker for good, a device never ends.
        QCOMPARE(::mkfifo(QFile::encodeName(d + u"/pipe.png"_s).constData(), 0600), 0);
        QVERIFY(QFile::link(u"/dev/zero"_s, d + u"/zero.jpg"_s));
        QVERIFY(QFile::link(d + u"/nowhere.png"_s, d + u"/dangling.png"_s));
        // A link to a picture is the picture.
        QVERIFY(QFile::link(d + u"/shot 10.png"_s, d + u"/link.png"_s));

        const PictureFolderModel::Listing l = PictureFolderModel::list(d);
        QVERIFY(!l.unreadable);
        QVERIFY(!l.truncated);
        QCOMPARE(l.folders, (QStringList { u"A"_s, u"b"_s, u"c9"_s, u"c10"_s }));
        QCOMPARE(names(l),
            (QStringList {
                u"link.png"_s, u"named.png"_s, u"Photo.JPEG"_s, u"shot 9.jpg"_s, u"shot 10.png"_s }));
        for (const auto &e : l.pictures)
            QVERIFY2(e.thumbnailable, qPrintable(e.name));

        QVERIFY(PictureFolderModel::list(d + u"/missing"_s).unreadable);
        QVERIFY(PictureFolderModel::list(d + u"/notes.txt"_s).unreadable);
    }

    // A folder of many files: the listing stops at its bound and says so.
    void boundsTheEntriesLookedAt()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 30; ++i)
            writeFile(dir.path() + u"/f%1.txt"_s.arg(i), "x");
        const PictureFolderModel::Listing cut = PictureFolderModel::list(dir.path(), 10);
        QVERIFY(cut.truncated);
        const PictureFolderModel::Listing whole = PictureFolderModel::list(dir.path(), 30);
        QVERIFY(!whole.truncated);
    }

    // A header that declares a vast picture is listed (the form refuses it with its reason) but
    // never decoded for a thumbnail.
    void vastPictureGetsNoThumbnail()
    {
        QTemporaryDir dir;
        const QString vast = dir.path() + u"/vast.png"_s;
        writeFile(vast, pngDeclaring({ 30000, 30000 }));
        QCOMPARE(QImageReader(vast).size(), QSize(30000, 30000));
        const PictureFolderModel::Listing l = PictureFolderModel::list(dir.path());
        QCOMPARE(names(l), QStringList { u"vast.png"_s });
        QVERIFY(!l.pictures.first().thumbnailable);
        QVERIFY(PictureFolderModel::thumbnail(vast).isEmpty());
    }

    void thumbnailIsSmall_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("wide JPEG") << QSize(2400, 1200) << QByteArray("JPEG");
        QTest::newRow("tall PNG") << QSize(600, 1800) << QByteArray("PNG");
        QTest::newRow("smaller than a tile") << QSize(50, 40) << QByteArray("PNG");
    }
    void thumbnailIsSmall()
    {
        QFETCH(QSize, size);
        QFETCH(QByteArray, format);
        QTemporaryDir dir;
        const QString path = dir.path() + u"/p."_s + QString::fromLatin1(format).toLower();
        writeImage(path, size, format.constData());
        const QString url = PictureFolderModel::thumbnail(path);
        QVERIFY(url.startsWith(u"data:image/jpeg;base64,"_s));
        const QImage thumb = QImage::fromData(QByteArray::fromBase64(url.mid(23).toLatin1()));
        QVERIFY(!thumb.isNull());
        const int edge = PictureFolderModel::thumbnailEdge;
        const QSize expected = size.scaled(edge, edge, Qt::KeepAspectRatioByExpanding).boundedTo(size);
        QVERIFY2(qAbs(thumb.width() - expected.width()) <= 1 && qAbs(thumb.height() - expected.height()) <= 1,
            qPrintable(u"%1x%2"_s.arg(thumb.width()).arg(thumb.height())));
    }

    void modelPicksUpToItsLimit()
    {
        QTemporaryDir dir;
        for (int i = 1; i <= 5; ++i)
            writeImage(dir.path() + u"/p%1.png"_s.arg(i), { 20, 20 }, "PNG");
        QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
        writeImage(dir.path() + u"/sub/s.png"_s, { 20, 20 }, "PNG");

        PictureFolderModel model;
        model.setLimit(3);
        model.setFolder(QUrl::fromLocalFile(dir.path() + u"/gone/deeper"_s));
        // A missing folder opens its nearest existing parent.
        QCOMPARE(model.folderPath(), QDir(dir.path()).absolutePath());
        QTRY_VERIFY(!model.loading());
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.folders(), QStringList { u"sub"_s });

        const auto pick = [&](int row) {
            return model.data(model.index(row), PictureFolderModel::PickNumberRole).toInt();
        };
        QVERIFY(model.toggle(0));
        QVERIFY(model.toggle(3));
        QVERIFY(model.toggle(1));
        QVERIFY(model.full());
        QVERIFY(!model.toggle(4)); // the fourth is refused
        QCOMPARE(model.selectedCount(), 3);
        QCOMPARE(pick(4), 0);
        QCOMPARE((QList<int> { pick(0), pick(3), pick(1) }), (QList<int> { 1, 2, 3 }));
        // Unpicking moves the later picks up.
        QVERIFY(model.toggle(0));
        QCOMPARE((QList<int> { pick(0), pick(3), pick(1) }), (QList<int> { 0, 1, 2 }));
        QVERIFY(model.toggle(4));
        QCOMPARE(model.selectedUrls(),
            (QList<QUrl> { QUrl::fromLocalFile(dir.path() + u"/p4.png"_s),
                QUrl::fromLocalFile(dir.path() + u"/p2.png"_s),
                QUrl::fromLocalFile(dir.path() + u"/p5.png"_s) }));
        // Fewer free slots: the latest picks go.
        model.setLimit(1);
        QCOMPARE(model.selectedUrls(), QList<QUrl> { QUrl::fromLocalFile(dir.path() + u"/p4.png"_s) });

        // Thumbnails arrive once asked for.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.data(model.index(2), PictureFolderModel::ThumbnailRole).toString().isEmpty());
        QTRY_VERIFY(
            model.data(model.index(2), PictureFolderModel::ThumbnailRole).toString().startsWith(u"data:"_s));

        // Only a listed subfolder opens, never a path out of it; picks made elsewhere stay.
        model.openFolder(u"../.."_s);
        QCOMPARE(model.folderPath(), QDir(dir.path()).absolutePath());
        model.openFolder(u"sub"_s);
        QCOMPARE(model.folderPath(), QDir(dir.path()).absoluteFilePath(u"sub"_s));
        QTRY_COMPARE(model.rowCount(), 1);
        QVERIFY(model.canGoUp());
        QCOMPARE(model.selectedCount(), 1);
        model.goUp();
        QCOMPARE(model.folderPath(), QDir(dir.path()).absolutePath());
        QTRY_COMPARE(model.rowCount(), 5);
    }
};

QTEST_MAIN(TestPictureFolderModel)
#include "tst_picture_folder_model.moc"
