// The test writer's files against real dictionaries: the checksums other readers verify sit
// where and in the byte order real files have them.
#include "support/mdict_writer.h"
#include "support/test_support.h"

#include <QFile>
#include <QTest>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

// The 1 is the start value Adler-32 defines, so empty data gives 1.
quint32 adler(const QByteArray &data)
{
    return quint32(adler32(1, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

// Each step shifts the value up a byte, so 01 02 reads as 0x0102. The cast to uchar keeps bytes
// from 0x80 up from being sign-extended over the higher bits. The caller makes sure that the range
// lies inside the data.
quint64 bigEndian(const QByteArray &bytes, qsizetype at, int width)
{
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | uchar(bytes.at(at + i));
    return v;
}

quint32 littleEndian(const QByteArray &bytes, qsizetype at)
{
    quint32 v = 0;
    // Starts at the last byte, the most significant one: 78 56 34 12 gives 0x12345678.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uchar(bytes.at(at + i));
    return v;
}

// What a strict reader checks before the first key block. Empty when all of it holds,
// else what failed.
QString checksumFaults(const QByteArray &file, bool v2, bool indexEncrypted)
{
    if (file.size() < 8)
        return u"too short"_s;
    const qsizetype headerSize = qsizetype(bigEndian(file, 0, 4));
    // Covers the length field, the header and its checksum (8 bytes besides the header), then 40
    // bytes of counts and their checksum. With a 100-byte header the file needs 152 bytes, the
    // counts start at 108 and the key index at 152.
    if (file.size() < 8 + headerSize + 44)
        return u"header length"_s;
    const QByteArray header = file.mid(4, headerSize);
    if (littleEndian(file, 4 + headerSize) != adler(header))
        return u"header checksum (little-endian)"_s;
    // For the older layout only the header is checked.
    if (!v2)
        return {};
    const qsizetype counts = 8 + headerSize;
    if (bigEndian(file, counts + 40, 4) != adler(file.mid(counts, 40)))
        return u"key section checksum (big-endian)"_s;
    // An encrypted index can't be unpacked as it stands, so the check ends with the plain counts
    // before it.
    if (indexEncrypted)
        return {};
    const qsizetype index = counts + 44;
    const quint64 plainSize = bigEndian(file, counts + 16, 8);
    const quint64 packedSize = bigEndian(file, counts + 24, 8);
    // Limits the buffer allocated below to 16 MiB. The packed size includes an 8-byte prefix
    // (method, then checksum), and a smaller value would wrap in the unsigned subtraction passed
    // to uncompress.
    if (plainSize > 1 << 24 || packedSize < 8 || index + qsizetype(packedSize) > file.size())
        return u"key index sizes"_s;
    // The explicit length matters, as the literal contains zero bytes.
    if (file.mid(index, 4) != QByteArray("\x02\x00\x00\x00", 4))
        return u"key index method"_s;
    QByteArray plain(qsizetype(plainSize), Qt::Uninitialized);
    uLongf length = uLongf(plainSize);
    // uncompress replaces length with the number of bytes it produced, so a stream shorter than
    // declared returns Z_OK and is caught only by the second comparison.
    if (uncompress(reinterpret_cast<Bytef *>(plain.data()), &length,
            reinterpret_cast<const Bytef *>(file.constData() + index + 8), uLong(packedSize - 8))
            != Z_OK
        || length != plainSize)
        return u"key index data"_s;
    // This checksum covers the unpacked index, so it can be compared only after decompression.
    if (bigEndian(file, index + 4, 4) != adler(plain))
        return u"key index checksum (big-endian)"_s;
    return {};
}

MdictWriter sample(const QString &version, const QString &encoding, bool mdd, bool encryptIndex)
{
    MdictWriter w;
    w.version = version;
    w.encoding = encoding;
    w.mdd = mdd;
    w.encryptKeyIndex = encryptIndex;
    w.keysPerBlock = 3;
    for (int i = 0; i < 10; ++i)
        w.add(u"word%1"_s.arg(i), w.encodeText(u"<b>entry %1</b>"_s.arg(i)));
    return w;
}

} // namespace

class TestMdictWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The flags are set by hand for each row and decide how far checksumFaults goes. Values must
    // be streamed in the order of the columns.
    void checksumsAsRealFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("v2");
        QTest::addColumn<bool>("indexEncrypted");
        // Real files, the yardstick.
        const struct {
            const char *path;
            bool v2;
            bool encrypted;
        } real[] = {
            { "whistooy/utf8-2.0.mdx", true, false },
            { "whistooy/utf16-2.0.mdx", true, false },
            { "whistooy/gbk-2.0.mdd", true, false },
            { "mdict4j/test.mdx", true, false },
            { "mdictutils/out1.mdx", true, false },
            { "knifer/NameOfPlants.mdx", true, false },
            { "knifer/MdbR.mdd", true, false },
            { "knifer/en-irish.mdx", false, false },
            { "knifer/poisonous-plants.mdx", true, true },
        };
        for (const auto &r : real) {
            QFile f(TestSupport::testdata(u"mdict/"_s + QLatin1StringView(r.path)));
            // A file that can't be opened fails here and leaves the function, so no later rows are
            // added.
            QVERIFY2(f.open(QIODevice::ReadOnly), r.path);
            QTest::newRow(r.path) << f.readAll() << r.v2 << r.encrypted;
        }
        // The writer's files in the same shapes.
        QTest::newRow("written 2.0 UTF-8")
            << sample(u"2.0"_s, u"UTF-8"_s, false, false).build() << true << false;
        QTest::newRow("written 2.0 UTF-16")
            << sample(u"2.0"_s, u"UTF-16"_s, false, false).build() << true << false;
        QTest::newRow("written 2.0 mdd") << sample(u"2.0"_s, QString(), true, false).build() << true << false;
        QTest::newRow("written 1.2") << sample(u"1.2"_s, u"UTF-8"_s, false, false).build() << false << false;
        QTest::newRow("written 2.0 encrypted index")
            << sample(u"2.0"_s, u"UTF-8"_s, false, true).build() << true << true;
    }
    void checksumsAsRealFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, v2);
        QFETCH(bool, indexEncrypted);
        // Comparing the text instead of a bool makes a failure name the check that broke.
        QCOMPARE(checksumFaults(file, v2, indexEncrypted), QString());
    }
};

QTEST_GUILESS_MAIN(TestMdictWriter)
#include "tst_mdict_writer.moc"
