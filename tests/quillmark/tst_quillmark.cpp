/*
 * Checks the dictionary reader against real MDX and MDD files and against files built with
 * MdictWriter. The usual path is the constructor, then initDict, then locate for a key's record
 * position, then readOneMdx for text or readOneMdd for bytes; readWithOffset visits the records in
 * key order instead. Tests of damaged files often open a good copy first to learn where its
 * sections start, change a few bytes of the image, write it again and compare the message of the
 * error that initDict or a lookup throws. The files made here share one temporary directory, so a
 * later test may reuse a name.
 */
#include "quillmark/quillmark.h"
#include "support/mdict_writer.h"
#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QString mdictFile(const QString &relative)
{
    return TestSupport::testdata(u"mdict/"_s + relative);
}

// Runs f and returns the message of the QuillmarkError it throws, or a null string when it returns
// normally, so one comparison covers both outcomes. Other exceptions pass through and fail the
// test.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const QuillmarkError &e) {
        return e.message();
    }
    return {};
}

QStringList keysOf(const Quillmark &q)
{
    QStringList out;
    for (qsizetype i = 0; i < q.keyList().size(); ++i)
        out.append(q.keyList().text(i).toString());
    return out;
}

// A missing key gives a marker text of its own, so it can be told from an entry whose record is
// empty. Errors thrown while reading the record are left to the caller, which is why one test
// wraps this in errorOf.
QString textOf(Quillmark &q, const QString &key)
{
    const auto info = q.locate(key);
    return info ? q.readOneMdx(*info) : u"<absent>"_s;
}

// Writes v in big-endian order over width bytes in place: 0x0102 with width 4 becomes 00 00 01 02.
// Higher bits that do not fit are dropped, and at + width must not pass the end of raw.
void putNumber(QByteArray &raw, qint64 at, quint64 v, int width)
{
    for (int i = 0; i < width; ++i)
        raw[at + i] = char((v >> (8 * (width - 1 - i))) & 0xFF);
}

// The reverse of putNumber: 00 00 01 02 gives 258. The cast to uchar matters because a plain char
// of 0x80 or more may be negative and would set all the higher bits of v.
quint64 numberAt(const QByteArray &raw, qint64 at, int width)
{
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | uchar(raw[at + i]);
    return v;
}

// The key-block index of a version 1.2 file (UTF-8 keys) is stored plain: answers the offsets of
// each block's entry count and decompressed size fields.
QList<QPair<qint64, qint64>> v1KeyIndexFields(const QByteArray &raw, qint64 keySection)
{
    QList<QPair<qint64, qint64>> out;
    // The numbers at the start of the section are four bytes wide here; the index length is at
    // offset 8 and the index itself begins after 16 bytes.
    const qint64 indexSize = qint64(numberAt(raw, keySection + 8, 4));
    qint64 pos = keySection + 16;
    const qint64 end = pos + indexSize;
    // Each index entry is a 4-byte count, the first and the last key with a length byte before
    // each, and two 4-byte sizes. For an entry at 100 with keys of one byte, pos goes to 104, 106
    // and 108; the pair is {100, 112} and the next entry starts at 116.
    while (pos < end) {
        const qint64 entries = pos;
        pos += 4;
        pos += 1 + uchar(raw[pos]);
        pos += 1 + uchar(raw[pos]);
        out.append({ entries, pos + 4 });
        pos += 8;
    }
    return out;
}

MdictWriter sampleWriter()
{
    MdictWriter w;
    const QStringList keys { u"Apple"_s, u"apple"_s, u"banana"_s, u"café"_s, u"cherry"_s, u"中文"_s,
        u"zebra"_s };
    for (const QString &k : keys)
        w.add(k, w.encodeText(u"<b>"_s + k + u"</b> entry text for "_s + k));
    // Seven keys at three a block give key blocks of 3, 3 and 1, and 40 bytes is little more than
    // one entry's text, so the records spread over several blocks as well. Records are encoded
    // when they are added, so a test that changes the encoding afterwards has to encode them again
    // if it reads them.
    w.keysPerBlock = 3;
    w.recordBlockSize = 40;
    return w;
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data, which fills the table that QFETCH reads row by row. The helpers sit in the plain private
// part so that they are not run as tests.
class TestQuillmark : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString write(const MdictWriter &w, const QString &name)
    {
        const QString path = m_tmp.filePath(name);
        if (!w.writeTo(path))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    QString writeBytes(const QByteArray &bytes, const QString &name)
    {
        const QString path = m_tmp.filePath(name);
        QFile f(path);
        // WriteOnly also truncates, so nothing of an earlier, longer file under this name is left.
        // A short write stops the whole run, because a truncated file would make tests of damaged
        // input pass or fail for the wrong reason.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private Q_SLOTS:
    void realFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<int>("keys");
        QTest::addColumn<QString>("firstKey"); // file order
        // Left null where the last key is not checked.
        QTest::addColumn<QString>("lastKey");
        QTest::addColumn<QStringList>("contains");
        QTest::newRow("utf8") << u"whistooy/utf8-2.0.mdx"_s << u"UTF-8"_s << 47 << u"00number"_s << QString()
                              << QStringList { u"alpha"_s, u"café"_s, u"中文-key"_s };
        QTest::newRow("utf16") << u"whistooy/utf16-2.0.mdx"_s << u"UTF-16"_s << 47 << u"00number"_s
                               << QString() << QStringList { u"alpha"_s, u"ümlaut"_s, u"中文-key"_s };
        QTest::newRow("gbk") << u"whistooy/gbk-2.0.mdx"_s << u"GB18030"_s << 25 << u"encoding-case"_s
                             << QString() << QStringList { u"啊a"_s, u"阿-"_s, u"LatinMix"_s };
        QTest::newRow("mdd no encoding")
            << u"whistooy/utf8-2.0.mdd"_s << u"UTF-16"_s << 5 << u"\\beep.wav"_s << QString()
            << QStringList { u"\\Dot.PNG"_s, u"\\file.txt"_s, u"\\huge.bin"_s };
        QTest::newRow("ejdic") << u"mdict4j/test.mdx"_s << u"UTF-8"_s << 81 << u"Z"_s << u"zzz"_s
                               << QStringList { u"z"_s, u"Z"_s, u"z."_s };
        QTest::newRow("utils") << u"mdictutils/out1.mdx"_s << u"UTF-8"_s << 4 << u"apple"_s << QString()
                               << QStringList { u"@cc-100"_s, u"banana"_s, u"potato"_s };
        QTest::newRow("utils stored") << u"mdictutils/out_no_compression.mdx"_s << u"UTF-8"_s << 4
                                      << u"apple"_s << QString() << QStringList { u"@cc-100"_s };
        QTest::newRow("plants") << u"knifer/NameOfPlants.mdx"_s << u"UTF-8"_s << 17457 << u"a, ab"_s
                                << u"zymo"_s << QStringList { u"aaronis"_s, u"Abaca"_s };
        QTest::newRow("encrypted index gbk")
            << u"knifer/poisonous-plants.mdx"_s << u"GB18030"_s << 1874 << u"Abrus precatorius L. "_s
            << QString() << QStringList { u"A．Fordiaha Hernsl． "_s, u"龟背竹"_s };
        QTest::newRow("mdd unterminated header")
            << u"knifer/MdbR.mdd"_s << u"UTF-16"_s << 17 << u"\\MdbR\\css\\seekbar.css"_s
            << u"\\mdict_browser.html"_s << QStringList { u"\\MdbR\\joint.png"_s, u"\\MdbR\\sin.png"_s };
    }
    void realFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, encoding);
        QFETCH(int, keys);
        QFETCH(QString, firstKey);
        QFETCH(QString, lastKey);
        QFETCH(QStringList, contains);
        Quillmark q(mdictFile(file));
        q.initDict();
        QCOMPARE(q.encoding(), encoding);
        QCOMPARE(q.numEntries(), keys);
        QCOMPARE(q.keyList().size(), keys);
        const QStringList list = keysOf(q);
        QCOMPARE(list.first(), firstKey);
        if (!lastKey.isEmpty())
            QCOMPARE(list.last(), lastKey);
        for (const QString &k : contains) {
            QVERIFY2(list.contains(k), qPrintable(k));
            QVERIFY2(q.locate(k), qPrintable(k));
        }
    }

    void realHeaders()
    {
        Quillmark ejdic(mdictFile(u"mdict4j/test.mdx"_s));
        // With only the first of the three switches on, the header attributes, version, encoding,
        // number width and encryption flag can already be read.
        ejdic.initDict({ true, false, false });
        QCOMPARE(ejdic.header().value(u"Title"_s), u"EJDIC"_s);
        // Attribute values are kept as written.
        QCOMPARE(ejdic.header().value(u"Description"_s), u"&quot;UTF-8&quot; encoding."_s);
        QCOMPARE(ejdic.header().value(u"CreationDate"_s), u"2021-11-11"_s);
        QCOMPARE(ejdic.header().value(u"RequiredEngineVersion"_s), u"2.0"_s);
        QVERIFY(ejdic.header().contains(u"StyleSheet"_s));
        QVERIFY(ejdic.styles().isEmpty());
        QCOMPARE(ejdic.numberWidth(), 8);

        Quillmark plants(mdictFile(u"knifer/poisonous-plants.mdx"_s));
        plants.initDict({ true, false, false });
        QCOMPARE(plants.header().value(u"Title"_s), u"中国有毒植物数据库"_s);
        QCOMPARE(plants.encrypt(), 2);

        Quillmark v3(mdictFile(u"whistooy/utf8-3.0.mdx"_s));
        v3.initDict({ true, false, false });
        QCOMPARE(v3.version(), 3.0);
        QCOMPARE(v3.encoding(), u"UTF-8"_s);
    }

    void realLookups_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("prefix");
        // The two files hold the same entries in different encodings, so one set of expected texts
        // serves both and a decoding difference shows at once.
        for (const char *f : { "whistooy/utf8-2.0.mdx", "whistooy/utf16-2.0.mdx" }) {
            const QString file = QString::fromLatin1(f);
            auto row = [&](const char *tag, const QString &key, const QString &text) {
                QTest::addRow("%s %s", f, tag) << file << key << text << false;
            };
            row("alpha", u"alpha"_s, u"Lowercase.\r\n"_s);
            // A link entry comes back as its raw text; the reader does not follow it to alpha.
            row("redirect", u"redirect->alpha"_s, u"@@@LINK=alpha\r\n"_s);
            row("accent", u"café"_s, u"Accented key.\r\n"_s);
            row("umlaut", u"ümlaut"_s, u"Umlaut key.\r\n"_s);
            row("chinese", u"中文-key"_s, u"Chinese + dash key.\r\n"_s);
            // Keys are not normalised: A followed by U+0301 and the single U+00C1 look alike but
            // are two headwords with different texts.
            row("combining", u"A\u0301rbol"_s, u"Combining-acute A\u0301; compare to \u00C1rbol.\r\n"_s);
            row("precomposed", u"\u00C1rbol"_s, u"Precomposed Á; check case-fold behavior.\r\n"_s);
        }
        QTest::newRow("style sheet") << u"whistooy/utf8-2.0.mdx"_s << u"style-demo"_s
                                     << u"<b>bold span</b><i><em>inline</em></i>("_s << true;
        QTest::newRow("gbk mix") << u"whistooy/gbk-2.0.mdx"_s << u"啊a"_s << u"字+ASCII组合 (a)。\r\n"_s
                                 << false;
        QTest::newRow("gbk dash") << u"whistooy/gbk-2.0.mdx"_s << u"阿-"_s << u"字+符号组合 (-)。\r\n"_s
                                  << false;
        QTest::newRow("gbk latin") << u"whistooy/gbk-2.0.mdx"_s << u"LatinMix"_s
                                   << u"纯ASCII键，便于对比大小写处理。\r\n"_s << false;
        QTest::newRow("gbk link") << u"whistooy/gbk-2.0.mdx"_s << u"跳转->测试"_s << u"@@@LINK=测试-1\r\n"_s
                                  << false;
        QTest::newRow("ejdic Z") << u"mdict4j/test.mdx"_s << u"Z"_s
                                 << u"英語アルファベットの第26字(最後の字) \n z 字形[のもの]\n"_s << false;
        QTest::newRow("ejdic zzz") << u"mdict4j/test.mdx"_s << u"zzz"_s << u"グーグー(いびきの音)\n"_s
                                   << false;
        QTest::newRow("utils apple") << u"mdictutils/out1.mdx"_s << u"apple"_s
                                     << u"A fruit that grows on trees.\n"_s << false;
        QTest::newRow("utils banana")
            << u"mdictutils/out1.mdx"_s << u"banana"_s << u"A long yellow fruit.\n"_s << false;
        QTest::newRow("utils at") << u"mdictutils/out1.mdx"_s << u"@cc-100"_s << u"xxx\n"_s << false;
        QTest::newRow("utils last") << u"mdictutils/out1.mdx"_s << u"potato"_s << u"a potato\n"_s << false;
        QTest::newRow("utils stored")
            << u"mdictutils/out_no_compression.mdx"_s << u"potato"_s << u"a potato\n"_s << false;
        QTest::newRow("plants lone cr") << u"knifer/NameOfPlants.mdx"_s << u"Abaca"_s
                                        << u"<h2>Abaca</h2> a synonym for Musa textilis\r"_s << false;
        QTest::newRow("plants last") << u"knifer/NameOfPlants.mdx"_s << u"zymo"_s
                                     << u"<h2>zymo</h2> of fermentation, zumow, zumo-, to leaven, zumh\r\n"_s
                                     << false;
        QTest::newRow("encrypted gbk")
            << u"knifer/poisonous-plants.mdx"_s << u"龟背竹"_s
            << u"<table cellspacing=\"1\" cellpadding=\"3\" width=\"95%\" bgcolor=\"#CCCCC5\">"_s << true;
        QTest::newRow("case differs") << u"knifer/NameOfPlants.mdx"_s << u"abaca"_s << u"<absent>"_s << false;
    }
    void realLookups()
    {
        QFETCH(QString, file);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, prefix);
        Quillmark q(mdictFile(file));
        q.initDict();
        const QString got = textOf(q, key);
        if (prefix)
            QVERIFY2(got.startsWith(text), qPrintable(got.left(200)));
        else
            QCOMPARE(got, text);
    }

    void duplicates()
    {
        Quillmark utf8(mdictFile(u"whistooy/utf8-2.0.mdx"_s));
        utf8.initDict();
        QCOMPARE(keysOf(utf8).count(u"duplicate"_s), 2);
        QVERIFY(textOf(utf8, u"duplicate"_s).endsWith(u"duplicate definition.\r\n"_s));
        Quillmark gbk(mdictFile(u"whistooy/gbk-2.0.mdx"_s));
        gbk.initDict();
        QCOMPARE(keysOf(gbk).count(u"重复-key"_s), 2);
    }

    void realResources_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("key");
        // -1 leaves the size unchecked; an empty head leaves the first bytes unchecked, since
        // every array starts with an empty one.
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("text") << u"whistooy/utf8-2.0.mdd"_s << u"\\file.txt"_s << 19
                              << QByteArray("Flat resource path\n");
        QTest::newRow("png") << u"whistooy/utf8-2.0.mdd"_s << u"\\Dot.PNG"_s << 70 << QByteArray("\x89PNG");
        QTest::newRow("wav") << u"whistooy/utf8-2.0.mdd"_s << u"\\beep.wav"_s << 204 << QByteArray("RIFF");
        // The pattern is 17 bytes long and repeats 2048 times: 17 * 2048 = 34816.
        QTest::newRow("large") << u"whistooy/utf8-2.0.mdd"_s << u"\\large.bin"_s << 34816
                               << QByteArray("0123456789ABCDEF\n0123");
        QTest::newRow("huge") << u"whistooy/utf8-2.0.mdd"_s << u"\\huge.bin"_s << 136000 << QByteArray();
        QTest::newRow("utf16 mdd") << u"whistooy/utf16-2.0.mdd"_s << u"\\file.txt"_s << 19
                                   << QByteArray("Flat");
        QTest::newRow("gbk mdd") << u"whistooy/gbk-2.0.mdd"_s << u"\\Dot.PNG"_s << 70
                                 << QByteArray("\x89PNG");
        QTest::newRow("utils mdd") << u"mdictutils/out1.mdd"_s << u"\\stub.txt"_s << 87 << QByteArray();
        QTest::newRow("mdbr png") << u"knifer/MdbR.mdd"_s << u"\\MdbR\\sin.png"_s << -1
                                  << QByteArray("\x89PNG");
    }
    void realResources()
    {
        QFETCH(QString, file);
        QFETCH(QString, key);
        QFETCH(int, size);
        QFETCH(QByteArray, head);
        Quillmark q(mdictFile(file));
        q.initDict();
        const auto info = q.locate(key);
        QVERIFY(info);
        const QByteArray bytes = q.readOneMdd(*info);
        if (size >= 0)
            QCOMPARE(bytes.size(), size);
        QVERIFY(bytes.startsWith(head));
        if (key == u"\\large.bin")
            QCOMPARE(bytes, QByteArray("0123456789ABCDEF\n").repeated(2048));
        if (file == u"mdictutils/out1.mdd") {
            QFile stub(mdictFile(u"mdictutils/stub.txt"_s));
            QVERIFY(stub.open(QIODevice::ReadOnly));
            QCOMPARE(bytes, stub.readAll());
        }
    }

    void lzoIsRefused()
    {
        Quillmark q(mdictFile(u"knifer/en-irish.mdx"_s));
        QCOMPARE(errorOf([&] { q.initDict(); }), u"Compression method not supported"_s);
        // initDict has thrown, but the header was read before that, so the version and the 4-byte
        // number width of 1.2 files are known.
        QCOMPARE(q.version(), 1.2);
        QCOMPARE(q.numberWidth(), 4);
    }

    void recordWalkOfRealFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("plants") << u"knifer/NameOfPlants.mdx"_s;
        QTest::newRow("gbk encrypted") << u"knifer/poisonous-plants.mdx"_s;
        QTest::newRow("mdd") << u"knifer/MdbR.mdd"_s;
        QTest::newRow("utf16") << u"whistooy/utf16-2.0.mdx"_s;
    }
    void recordWalkOfRealFiles()
    {
        QFETCH(QString, file);
        Quillmark q(mdictFile(file));
        q.initDict();
        qsizetype items = 0;
        // items is both the count and the position of the key expected next. The end of a record
        // is the id of the following key; -1 stands in for the last key, which has none.
        q.readWithOffset([&](QStringView key, const RecordOffsetInfo &info) {
            // The walk and the lookup path agree on every record.
            const auto located = q.buildRecordOffsetInfo(
                q.keyList().id(items), items + 1 < q.keyList().size() ? q.keyList().id(items + 1) : -1);
            // Returning false ends the walk early and leaves items short, so the comparison after
            // it fails. QVERIFY cannot be used here because it returns without a value, and this
            // lambda must return bool.
            if (key != q.keyList().text(items) || !located || located->slices != info.slices)
                return false;
            ++items;
            return true;
        });
        QCOMPARE(items, q.keyList().size());
    }

    // ---- files made here for what no real file covers ----

    void writtenVariants_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<int>("keyMethod");
        QTest::addColumn<int>("recordMethod");
        QTest::addColumn<bool>("encryptIndex");
        // 2 versions, 4 encoding names and 2 methods give 16 rows. Method 0 stores blocks plain
        // and method 2 compresses them; GBK and gbk check that the case of the encoding name makes
        // no difference.
        for (const char *v : { "2.0", "1.2" })
            for (const char *e : { "UTF-8", "UTF-16", "GBK", "gbk" })
                for (int method : { 0, 2 })
                    QTest::addRow("%s %s method %d", v, e, method)
                        << QString::fromLatin1(v) << QString::fromLatin1(e) << method << method << false;
        QTest::newRow("2.0 encrypted index") << u"2.0"_s << u"UTF-8"_s << 2 << 2 << true;
        QTest::newRow("2.0 encrypted index utf16") << u"2.0"_s << u"UTF-16"_s << 2 << 0 << true;
    }
    void writtenVariants()
    {
        QFETCH(QString, version);
        QFETCH(QString, encoding);
        QFETCH(int, keyMethod);
        QFETCH(int, recordMethod);
        QFETCH(bool, encryptIndex);
        MdictWriter w = sampleWriter();
        w.version = version;
        w.encoding = encoding;
        w.keyMethod = keyMethod;
        w.recordMethod = recordMethod;
        w.encryptKeyIndex = encryptIndex;
        // Re-encode the texts for this encoding.
        for (auto &e : w.entries)
            e.record = w.encodeText(u"<b>"_s + e.key + u"</b> entry text for "_s + e.key);
        Quillmark q(write(w, u"variant.mdx"_s));
        q.initDict();
        QCOMPARE(q.numberWidth(), version == u"2.0" ? 8 : 4);
        QStringList expected;
        for (const auto &e : w.entries)
            expected.append(e.key);
        QCOMPARE(keysOf(q), expected);
        for (const QString &k : expected)
            QCOMPARE(textOf(q, k), u"<b>"_s + k + u"</b> entry text for "_s + k);
    }

    void exactSearchKeepsCase()
    {
        Quillmark q(write(sampleWriter(), u"case.mdx"_s));
        q.initDict();
        QVERIFY(textOf(q, u"Apple"_s).endsWith(u"for Apple"_s));
        QVERIFY(textOf(q, u"apple"_s).endsWith(u"for apple"_s));
        QCOMPARE(textOf(q, u"APPLE"_s), u"<absent>"_s);
    }

    void unsortedFileStillFound()
    {
        MdictWriter w;
        for (const QString &k : { u"pear"_s, u"apple"_s, u"zoo"_s, u"Mango"_s })
            w.add(k, w.encodeText(k));
        Quillmark q(write(w, u"unsorted.mdx"_s));
        q.initDict();
        for (const QString &k : { u"pear"_s, u"apple"_s, u"zoo"_s, u"Mango"_s })
            QCOMPARE(textOf(q, k), k);
        // keyIndexAt turns a rank in sorted order into a position in file order. Capital M (0x4D)
        // sorts before the small letters, so rank 0 is Mango, the fourth key in the file.
        QCOMPARE(q.keyList().text(q.keyIndexAt(0)), u"Mango"_s);
    }

    void defaultEncodings()
    {
        MdictWriter mdx = sampleWriter();
        // Without an encoding in the header, the kind of file decides: text dictionaries are read
        // as UTF-8 and resource files as UTF-16.
        mdx.encoding.clear();
        Quillmark a(write(mdx, u"noenc.mdx"_s));
        a.initDict();
        QCOMPARE(a.encoding(), u"UTF-8"_s);
        QVERIFY(a.locate(u"中文"_s));

        MdictWriter mdd;
        mdd.mdd = true;
        mdd.encoding.clear();
        mdd.add(u"\\img\\a.png"_s, "png");
        Quillmark b(write(mdd, u"noenc.mdd"_s));
        b.initDict();
        QCOMPARE(b.encoding(), u"UTF-16"_s);
        QCOMPARE(b.readOneMdd(*b.locate(u"\\img\\a.png"_s)), QByteArray("png"));

        MdictWriter v3 = sampleWriter();
        v3.version = u"3.0"_s;
        // In a 3.0 file the declared UTF-16 is overruled and UTF-8 is reported. The header alone
        // is loaded, which is enough to settle the encoding.
        v3.encoding = u"UTF-16"_s;
        Quillmark c(write(v3, u"v3.mdx"_s));
        c.initDict({ true, false, false });
        QCOMPARE(c.encoding(), u"UTF-8"_s);
    }

    void utf8HeaderWithoutUtf16()
    {
        MdictWriter w = sampleWriter();
        w.utf16Header = false;
        w.attributes.insert(u"Title"_s, u"Plain ü"_s);
        Quillmark q(write(w, u"utf8header.mdx"_s));
        q.initDict();
        QCOMPARE(q.header().value(u"Title"_s), u"Plain ü"_s);
        QVERIFY(q.locate(u"zebra"_s));
    }

    void lenientUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // The literal is in two parts because c and d are hex digits and would be taken into the
        // \xff escape.
        QTest::newRow("ff dropped") << QByteArray("ab\xff"
                                                  "cd")
                                    << u"abcd"_s;
        // Broken sequences vanish whole, with no replacement character. E0 80 80 is an overlong
        // form, ED A0 80 would be the surrogate U+D800, F4 90 80 80 would be U+110000, just past
        // the last code point U+10FFFF, and C3 alone lacks its second byte.
        QTest::newRow("overlong e0") << QByteArray("a\xe0\x80\x80z") << u"az"_s;
        QTest::newRow("surrogate ed") << QByteArray("a\xed\xa0\x80z") << u"az"_s;
        QTest::newRow("beyond f4") << QByteArray("a\xf4\x90\x80\x80z") << u"az"_s;
        QTest::newRow("truncated") << QByteArray("a\xc3") << u"a"_s;
        QTest::newRow("valid") << QByteArray("caf\xc3\xa9 \xf0\x9f\x9a\x80") << u"café 🚀"_s;
    }
    void lenientUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QString out;
        QuillmarkCodec::appendUtf8Lenient(bytes, out);
        QCOMPARE(out, text);
    }

    void keyWithInvalidUtf8Byte()
    {
        // Stored key blocks, so the key bytes can be edited in place.
        MdictWriter stored;
        stored.keyMethod = 0;
        stored.add(u"aXb"_s, stored.encodeText(u"x"_s));
        QByteArray raw = stored.build();
        // The record text is only x, so the last match lies in the key block even if the key is
        // repeated earlier in the file.
        const qsizetype pos = raw.lastIndexOf(QByteArray("aXb"));
        QVERIFY(pos > 0);
        // Only this byte changes and nothing else in the file is adjusted; the file must still
        // open, with the key shortened to ab.
        raw[pos + 1] = char(0xFF);
        Quillmark q(writeBytes(raw, u"ff.mdx"_s));
        q.initDict();
        QCOMPARE(keysOf(q), QStringList { u"ab"_s });
    }

    void recordAcrossThreeBlocks()
    {
        MdictWriter w;
        w.add(u"a"_s, w.encodeText(u"short"_s)); // 0..6
        w.add(u"long"_s, w.encodeText(u"x"_s.repeated(30))); // 6..37
        w.add(u"tail"_s, w.encodeText(u"end"_s)); // 37..41
        w.recordBlockCuts = { 10, 20 }; // blocks [0,10) [10,20) [20,41)
        Quillmark q(write(w, u"three.mdx"_s));
        q.initDict();
        QCOMPARE(q.recordBlockCount(), 3);
        const auto info = q.locate(u"long"_s);
        QVERIFY(info);
        // The record covers 6 to 37: 4 bytes from the first block, all 10 of the second and 37 -
        // 20 = 17 of the third. That makes 31 bytes, the 30 letters and a terminator, which
        // readOneMdx leaves out.
        QCOMPARE(info->slices.size(), 3);
        QCOMPARE(info->slices[0].start, 6);
        QCOMPARE(info->slices[0].end, 10);
        QCOMPARE(info->slices[1].start, 0);
        QCOMPARE(info->slices[1].end, 10); // the middle block whole
        QCOMPARE(info->slices[2].end, 17);
        QCOMPARE(q.readOneMdx(*info), u"x"_s.repeated(30));
        QCOMPARE(textOf(q, u"tail"_s), u"end"_s); // the last record runs to the total

        QList<RecordOffsetInfo> walked;
        q.readWithOffset([&](QStringView, const RecordOffsetInfo &i) {
            walked.append(i);
            return true;
        });
        QCOMPARE(walked.size(), 3);
        QCOMPARE(walked[1].slices, info->slices);
    }

    void recordWalkEdges()
    {
        // A record ending exactly at a block end gets no empty slice; equal ids give an empty record.
        MdictWriter w;
        w.add(u"a"_s, QByteArray("0123456789"));
        w.add(u"b"_s, QByteArray());
        w.add(u"c"_s, QByteArray("abc"));
        // The ids are 0, 10 and 10 and the total is 13, so the blocks are [0,10) and [10,13). a
        // fills the first block and needs no slice of the second, b is empty, and c runs from 0 to
        // 3 within the second block.
        w.recordBlockCuts = { 10 };
        Quillmark q(write(w, u"edges.mdx"_s));
        q.initDict();
        QList<RecordOffsetInfo> walked;
        q.readWithOffset([&](QStringView, const RecordOffsetInfo &i) {
            walked.append(i);
            return true;
        });
        QCOMPARE(walked.size(), 3);
        QCOMPARE(walked[0].slices.size(), 1);
        QCOMPARE(walked[0].end, 10);
        QCOMPARE(walked[1].start, walked[1].end);
        QCOMPARE(walked[2].end, 3);

        // Stopping after the first item reads no further block.
        int items = 0;
        q.readWithOffset([&](QStringView, const RecordOffsetInfo &) {
            ++items;
            return false;
        });
        QCOMPARE(items, 1);
    }

    void recordWalkFailures_data()
    {
        QTest::addColumn<int>("recordMethod");
        QTest::addColumn<bool>("shortLastBlock");
        QTest::addColumn<QString>("error");
        QTest::newRow("method 1") << 1 << false << u"Compression method not supported"_s;
        QTest::newRow("truncated record blocks") << 0 << true << u"Record blocks exceed the file"_s;
    }
    void recordWalkFailures()
    {
        QFETCH(int, recordMethod);
        QFETCH(bool, shortLastBlock);
        QFETCH(QString, error);
        MdictWriter w;
        w.recordMethod = recordMethod;
        w.add(u"a"_s, QByteArray("aaaa"));
        w.add(u"b"_s, QByteArray("bbbb"));
        w.add(u"c"_s, QByteArray("cccc"));
        w.recordBlockCuts = { 4, 8 };
        QByteArray raw = w.build();
        if (shortLastBlock) {
            // The record blocks come last in the file, so taking 4 bytes off the end leaves the
            // last one running past it.
            raw.chop(4);
        }
        const QString path = writeBytes(raw, u"walkfail.mdx"_s);
        // Opening checks every record block, so neither the walk nor a lookup meets it later.
        Quillmark q(path);
        QCOMPARE(errorOf([&] { q.initDict(); }), error);
    }

    // ---- headwords with white space at an end ----

    void trimmedKeys()
    {
        MdictWriter w;
        auto text = [&](const QString &k, const QString &t) { w.add(k, w.encodeText(t)); };
        text(u"apple "_s, u"padded apple"_s);
        text(u"apple"_s, u"exact apple"_s);
        text(u" pear"_s, u"first pear"_s);
        text(u"pear "_s, u"second pear"_s);
        text(u"\tplum  "_s, u"plum"_s);
        text(u"quince"_s, u"quince"_s);
        Quillmark q(write(w, u"trimmed.mdx"_s));
        q.initDict();
        QCOMPARE(textOf(q, u"apple"_s), u"exact apple"_s); // the exact key first
        QCOMPARE(textOf(q, u"apple "_s), u"padded apple"_s);
        QCOMPARE(textOf(q, u"pear"_s), u"first pear"_s); // then the first in file order
        QCOMPARE(textOf(q, u"plum"_s), u"plum"_s); // its record still ends at the next key
        QCOMPARE(textOf(q, u"quinc"_s), u"<absent>"_s);

        // Half of this real dictionary's headwords end in a space.
        Quillmark real(mdictFile(u"knifer/poisonous-plants.mdx"_s));
        real.initDict();
        int padded = 0, found = 0;
        for (qsizetype i = 0; i < real.keyList().size(); ++i) {
            const QStringView key = real.keyList().text(i);
            if (key.trimmed() == key)
                continue;
            ++padded;
            const auto byTrimmed = real.locate(key.trimmed());
            const auto byKey = real.locate(key);
            // Counts a key only if both spellings lead to the same record. A trimmed form that was
            // also a headword of its own would lead elsewhere and make found fall short of padded.
            found += byTrimmed && byKey && byTrimmed->slices == byKey->slices;
        }
        QCOMPARE(padded, 936);
        QCOMPARE(found, padded);
    }

    // ---- bounds on the key section, checked before the work ----

    void keyBlockBounds_data()
    {
        // Picks the way the file is built: 0 and 1 test the compression ratio, 2 and 3 the entry
        // count of a block, 4 the sum of the declared sizes, and 5 builds the same file as 4 but
        // leaves it unchanged.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("block beyond its ratio") << 0 << u"Block too large for its compressed size"_s;
        QTest::newRow("small blocks adding up") << 1 << u"Block too large for its compressed size"_s;
        QTest::newRow("fewer entries than declared")
            << 2 << u"Key block entry count does not match its index"_s;
        QTest::newRow("more entries than declared")
            << 3 << u"Key block entry count does not match its index"_s;
        QTest::newRow("key data over the cap") << 4 << u"Key data too large"_s;
        QTest::newRow("honest twin of the cap row") << 5 << QString();
    }
    void keyBlockBounds()
    {
        QFETCH(int, kind);
        QFETCH(QString, error);
        MdictWriter w;
        QByteArray raw;
        if (kind <= 1) {
            // Short keys with equal ids: the zeros compress some thousand to one.
            const int perBlock = kind == 0 ? 120000 : 100000; // 1.2 MB or 1.0 MB a block
            w.keysPerBlock = perBlock;
            // Each entry takes 10 bytes: an 8-byte id, the letter and its terminator. Kind 0 makes
            // one block of 120000 entries; kind 1 makes three of 100000, each smaller than that
            // one, so it is their sum of 3.0 MB that is too much.
            w.entries.fill({ u"a"_s, QByteArray() }, kind == 0 ? perBlock : 3 * perBlock);
            // Every id stays 0, since only the last entry has data; that one byte keeps the record
            // section from being empty.
            w.entries.last().record = "x";
            raw = w.build();
        } else if (kind <= 3) {
            w = sampleWriter();
            // Version 1.2 keeps its key index uncompressed, so a count can be changed in place.
            w.version = u"1.2"_s;
            raw = w.build();
            Quillmark probe(writeBytes(raw, u"probe.mdx"_s));
            probe.initDict();
            const qint64 at = v1KeyIndexFields(raw, probe.keyBlockOffset()).first().first;
            // The first block holds 3 keys. Kind 2 declares 4 and so finds too few, kind 3
            // declares 2 and finds too many.
            putNumber(raw, at, numberAt(raw, at, 4) + (kind == 2 ? 1 : -1), 4);
        } else {
            // Nine stored blocks of 2 MiB, each declaring 128 MiB: within the ratio one by one,
            // 1.1 GiB together. Short first and last keys keep the plain index small.
            w.version = u"1.2"_s;
            w.keyMethod = 0;
            w.keysPerBlock = 37;
            const QString longKey(60000, u'k');
            // 9 * 37 = 333 entries, 37 to a block. The first and the last of each block are names
            // like s0 and s36, because the index repeats those two and has a single byte for their
            // length; the 35 keys between them make up 35 * 60000 = 2100000 bytes.
            for (int i = 0; i < 9 * 37; ++i)
                w.add(i % 37 == 0 || i % 37 == 36 ? u"s%1"_s.arg(i) : longKey, QByteArray("r"));
            raw = w.build();
            if (kind == 4) {
                Quillmark probe(writeBytes(raw, u"probe.mdx"_s));
                probe.initDict();
                // Only the declared size of each block changes. Kind 5 skips this and opens, which
                // shows that it is the declared 9 * 128 = 1152 MiB and not the real data that is
                // refused.
                for (const auto &field : v1KeyIndexFields(raw, probe.keyBlockOffset()))
                    putNumber(raw, field.second, 128ull * 1024 * 1024, 4);
            }
        }
        Quillmark q(writeBytes(raw, u"keys.mdx"_s));
        QCOMPARE(errorOf([&] { q.initDict(); }), error);
    }

    void notRegularFiles()
    {
        const QString fifo = m_tmp.filePath(u"fifo.mdx"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        Quillmark q(fifo);
        QCOMPARE(errorOf([&] { q.initDict(); }), u"Not a regular file"_s); // would block for ever
        QVERIFY(QDir(m_tmp.path()).mkdir(u"folder.mdx"_s));
        Quillmark d(m_tmp.filePath(u"folder.mdx"_s));
        QCOMPARE(errorOf([&] { d.initDict(); }), u"Not a regular file"_s);
    }

    // ---- record blocks must decode to what they declare ----

    void craftedRecords_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("openError"); // empty: opens
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("lookupError");
        const QString ratio = u"Block too large for its compressed size"_s;
        const QString mismatch = u"Block does not match its declared size"_s;
        QTest::newRow("mdx block beyond its ratio") << 0 << ratio << QString() << QString();
        QTest::newRow("mdd block beyond its ratio") << 1 << ratio << QString() << QString();
        QTest::newRow("record beyond its ratio across small blocks") << 2 << QString() << u"big"_s << ratio;
        QTest::newRow("block shorter than declared") << 3 << mismatch << QString() << QString();
        QTest::newRow("block longer than declared") << 4 << mismatch << QString() << QString();
        QTest::newRow("real file, one bit of a size flipped") << 5 << mismatch << QString() << QString();
        QTest::newRow("real file as it is") << 6 << QString() << u"zymo"_s << QString();
        QTest::newRow("key ids going back") << 7 << u"Key ids are out of order"_s << QString() << QString();
        QTest::newRow("engine version nan") << 8 << u"Invalid engine version"_s << QString() << QString();
        QTest::newRow("engine version inf") << 9 << u"Invalid engine version"_s << QString() << QString();
        QTest::newRow("no record blocks") << 10 << u"No record blocks"_s << QString() << QString();
        QTest::newRow("unknown encoding")
            << 11 << u"Unsupported dictionary encoding: KLINGON-8"_s << QString() << QString();
        // Writers pad the last block's declared size; nothing lies after it to misplace.
        QTest::newRow("last block shorter than declared") << 12 << QString() << u"zebra"_s << QString();
        QTest::newRow("last block longer than declared")
            << 13 << u"Record block too large"_s << QString() << QString();
    }
    void craftedRecords()
    {
        QFETCH(int, kind);
        QFETCH(QString, openError);
        QFETCH(QString, word);
        QFETCH(QString, lookupError);
        MdictWriter w = sampleWriter();
        QByteArray raw;
        QString name = u"records.mdx"_s;
        // Writes the bytes to a scratch file, opens it and hands the open reader back for its
        // offsets. The scratch file takes its suffix from name, so it is opened as the same kind
        // of file. Call it only while the bytes are still a valid file, or initDict throws here.
        auto probe = [&](const QByteArray &bytes) {
            auto q = std::make_unique<Quillmark>(writeBytes(bytes, u"probe."_s + name.section(u'.', -1)));
            q->initDict();
            return q;
        };
        switch (kind) {
        case 0:
        case 1:
            // 4 MiB from a few KiB, in one block.
            w = MdictWriter();
            w.mdd = kind == 1;
            if (w.mdd) {
                w.encoding.clear();
                name = u"records.mdd"_s;
            }
            w.add(u"bomb"_s, QByteArray(4 * 1024 * 1024, '\0'));
            w.recordBlockSize = 8 * 1024 * 1024;
            raw = w.build();
            break;
        case 2:
            // Each 1 MiB block may compress any amount; the 2 MiB record across them may not.
            w = MdictWriter();
            w.add(u"big"_s, QByteArray(2 * 1024 * 1024, '\0'));
            w.add(u"small"_s, w.encodeText(u"small"_s));
            w.recordBlockSize = 1024 * 1024;
            raw = w.build();
            break;
        case 3:
        case 4: {
            raw = w.build();
            const auto q = probe(raw);
            // The record section opens with 32 bytes of totals, followed by two 8-byte sizes for
            // each block, compressed first. Adding 8 skips the compressed size of the first block.
            const qint64 declared = q->recordBlockOffset() + 32 + 8; // first block's size
            // The -5 is converted to unsigned and the sum wraps round, which amounts to a
            // subtraction: 40 becomes 35.
            putNumber(raw, declared, numberAt(raw, declared, 8) + (kind == 3 ? 5 : -5), 8);
            break;
        }
        case 5:
        case 6: {
            // One bit of an earlier block's size misplaced every later record: "zymo" read as the
            // end of another entry.
            QFile real(mdictFile(u"knifer/NameOfPlants.mdx"_s));
            QVERIFY(real.open(QIODevice::ReadOnly));
            raw = real.readAll();
            if (kind == 5) {
                const auto q = probe(raw);
                // 19 * 16 skips nineteen blocks, 8 skips the compressed size of the twentieth, and
                // 7 reaches the last byte of its declared size. Big-endian order makes that the
                // lowest byte, so flipping 0x20 changes the size by 32.
                const qint64 declared = q->recordBlockOffset() + 32 + 19 * 16 + 8 + 7;
                raw[declared] = char(uchar(raw[declared]) ^ 0x20);
            }
            break;
        }
        case 7: {
            // Stored key blocks: ids are plain bytes before each key.
            w.keyMethod = 0;
            raw = w.build();
            // The length of 7 takes in the terminator, so banana between the tags of its own entry
            // cannot match; the 8 bytes before the key are its id. With three keys to a block,
            // banana ends the first key block and café begins the second, so the swapped ids only
            // go backwards across the border between two blocks.
            const qint64 banana = raw.indexOf(QByteArray("banana", 7)) - 8;
            const qint64 cafe = raw.indexOf(QByteArray("caf\xc3\xa9", 6)) - 8;
            const quint64 a = numberAt(raw, banana, 8), b = numberAt(raw, cafe, 8);
            putNumber(raw, banana, b, 8);
            putNumber(raw, cafe, a, 8);
            break;
        }
        case 8:
        case 9:
            w.version = kind == 8 ? u"nan"_s : u"inf"_s;
            w.requiredVersion = u"2.0"_s;
            raw = w.build();
            break;
        case 10: {
            raw = w.build();
            putNumber(raw, probe(raw)->recordBlockOffset(), 0, 8);
            break;
        }
        case 11:
            w = MdictWriter();
            w.encoding = u"KLINGON-8"_s;
            w.add(u"k"_s, QByteArray("x"));
            raw = w.build();
            break;
        case 12:
        case 13: {
            raw = w.build();
            const qint64 records = probe(raw)->recordBlockOffset();
            const qint64 blocks = qint64(numberAt(raw, records, 8));
            QVERIFY(blocks > 1);
            // The same step as for the first block, with (blocks - 1) * 16 bytes more to reach the
            // last one. With 4 blocks that is 32 + 48 + 8 = 88 bytes into the section.
            const qint64 declared = records + 32 + (blocks - 1) * 16 + 8;
            // For the last block the two directions differ: 5 too many is accepted, 5 too few is
            // refused when the file is opened, and with another message than for an earlier block.
            putNumber(raw, declared, numberAt(raw, declared, 8) + (kind == 12 ? 5 : -5), 8);
            break;
        }
        }
        Quillmark q(writeBytes(raw, name));
        QCOMPARE(errorOf([&] { q.initDict(); }), openError);
        if (!openError.isEmpty() || word.isEmpty())
            return;
        QString text;
        QCOMPARE(errorOf([&] { text = textOf(q, word); }), lookupError);
        if (kind == 6)
            QVERIFY2(text.startsWith(u"<h2>zymo</h2>"_s), qPrintable(text.left(40)));
        if (kind == 12) {
            QCOMPARE(text, u"<b>zebra</b> entry text for zebra"_s);
            QCOMPARE(textOf(q, u"apple"_s), u"<b>apple</b> entry text for apple"_s);
        }
    }

    void blockCache()
    {
        MdictWriter w = sampleWriter();
        Quillmark q(write(w, u"cache.mdx"_s));
        q.initDict();
        const auto info = q.locate(u"banana"_s);
        QVERIFY(info);
        q.readOneMdx(*info);
        // The first read has filled the cache, so reading the same record again must not raise
        // this count.
        const int decodes = q.blockDecodes();
        q.readOneMdx(*info);
        QCOMPARE(q.blockDecodes(), decodes);

        Quillmark c(u"unused.mdx"_s);
        const QByteArray mib(1024 * 1024, 'x');
        for (int i = 0; i < 30; ++i)
            c.cacheRecordBlock(i * 100, 1, mib);
        QCOMPARE(c.cachedBytes(), 30ll * 1024 * 1024);
        // 30 + 4 = 34 MiB is over the limit. Dropping the two oldest blocks leaves 32 MiB in 28
        // old blocks and the new one, 29 in all. The 40 MiB block after it would not fit even in
        // an empty cache, so it is left out and pushes nothing out.
        c.cacheRecordBlock(5000, 1, mib.repeated(4));
        QVERIFY(c.cachedBytes() <= Quillmark::kCacheLimit);
        QCOMPARE(c.cachedBlocks(), 29); // the two oldest went
        c.cacheRecordBlock(9000, 1, mib.repeated(40));
        QCOMPARE(c.cachedBlocks(), 29); // too large to keep
    }

    void entryText_data()
    {
        QTest::addColumn<QString>("styles");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("text");
        // The explicit length is needed because the data contains zero bytes, at which the
        // constructor would otherwise stop. Zero bytes at either end of a record are removed; one
        // in the middle is text and stays.
        QTest::newRow("nul ends") << QString() << QByteArray("\0abc\0", 5) << u"abc"_s;
        QTest::newRow("nul middle") << QString() << QByteArray("a\0b", 3) << u"a\0b"_s;
        // A style takes three lines: its number, the opening text and the closing text. The
        // closing text goes before the line end, which also turns from a line feed into carriage
        // return and line feed.
        QTest::newRow("style line") << u"1\n[b]\n[/b]"_s << QByteArray("`1`word\n") << u"[b]word[/b]\r\n"_s;
        // Entities in the style sheet are decoded before use. Style 2 is not defined, so its
        // marker stays in the text but still ends the reach of style 1.
        QTest::newRow("style piece") << u"1\n&lt;b&gt;\n&lt;/b&gt;"_s << QByteArray("x`1`word`2`y")
                                     << u"x<b>word</b>`2`y"_s;
    }
    void entryText()
    {
        QFETCH(QString, styles);
        QFETCH(QByteArray, record);
        QFETCH(QString, text);
        MdictWriter w;
        if (!styles.isEmpty())
            w.attributes.insert(u"StyleSheet"_s, styles);
        w.add(u"k"_s, record);
        Quillmark q(write(w, u"text.mdx"_s));
        q.initDict();
        QCOMPARE(textOf(q, u"k"_s), text);
    }

    void closeEndsReading()
    {
        Quillmark q(write(sampleWriter(), u"close.mdx"_s));
        q.initDict();
        const auto info = q.locate(u"banana"_s);
        QVERIFY(info);
        q.close();
        QVERIFY(!q.locate(u"banana"_s));
        // info was obtained while the file was open; it must not let a read go ahead after close.
        // The key list, in contrast, stays in memory with all 7 keys.
        QCOMPARE(errorOf([&] { q.readOneMdd(*info); }), u"Dictionary is not initialized"_s);
        QCOMPARE(q.keyList().size(), 7);
    }

    // Sizes and counts from the file are checked before anything is allocated or inflated.
    void craftedFiles_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<quint64>("value");
        QTest::addColumn<QString>("error");
        // field: 0 header length, 1 key index size, 2 key blocks size, 3 index declared size,
        // 4 record block count, 5 first record block declared size, 6 first compressed size
        QTest::newRow("header length") << 0 << quint64(0x7fffffff) << u"Unexpected end of file"_s;
        QTest::newRow("index size") << 1 << quint64(1) << u"Unexpected end of data"_s;
        QTest::newRow("index size huge")
            << 1 << quint64(0x7fffffffffffffffull) << u"Unexpected end of file"_s;
        QTest::newRow("blocks size huge") << 2 << quint64(1) << u"Unexpected end of file"_s;
        QTest::newRow("index declared short") << 3 << quint64(3) << u"Invalid compressed data"_s;
        QTest::newRow("record count huge")
            << 4 << quint64(0x0fffffffffffffffull) << u"Unexpected end of file"_s;
        QTest::newRow("record size huge")
            << 5 << quint64(0x7fffffffffffffffull) << u"Record block too large"_s;
        QTest::newRow("compressed huge")
            << 6 << quint64(0x7fffffffffffffffull) << u"Record blocks exceed the file"_s;
    }
    void craftedFiles()
    {
        QFETCH(int, field);
        QFETCH(quint64, value);
        QFETCH(QString, error);
        MdictWriter w = sampleWriter();
        QByteArray raw = w.build();
        Quillmark probe(writeBytes(raw, u"probe.mdx"_s));
        probe.initDict();
        const qint64 keySection = probe.keyBlockOffset();
        const qint64 records = probe.recordBlockOffset();
        auto put = [&](qint64 at, quint64 v, int width) {
            for (int i = 0; i < width; ++i)
                raw[at + i] = char((v >> (8 * (width - 1 - i))) & 0xFF);
        };
        // The key section starts with 8-byte numbers: the declared index size at 16, the stored
        // index size at 24 and the size of the key blocks at 32. In the record section the block
        // count comes first, and the sizes of the first block start after 32 bytes.
        switch (field) {
        case 0:
            put(0, value, 4);
            break;
        case 1:
            put(keySection + 24, value, 8);
            break;
        case 2:
            // The value column is not used here: the length of the whole file is too much, because
            // the blocks start some way into it.
            put(keySection + 32, quint64(raw.size()), 8);
            break;
        case 3:
            put(keySection + 16, value, 8);
            break;
        case 4:
            put(records, value, 8);
            break;
        case 5:
            put(records + 32 + 8, value, 8);
            break;
        case 6:
            put(records + 32, value, 8);
            break;
        }
        Quillmark q(writeBytes(raw, u"crafted.mdx"_s));
        QCOMPARE(errorOf([&] { q.initDict(); }), error);
    }

    void inflationIsCapped()
    {
        // A block that inflates far beyond what it declares fails instead of filling memory.
        MdictWriter w;
        w.add(u"bomb"_s, QByteArray(1024 * 1024, 'a'));
        w.recordBlockSize = 2 * 1024 * 1024;
        QByteArray raw = w.build();
        Quillmark probe(writeBytes(raw, u"bomb.mdx"_s));
        probe.initDict();
        const qint64 declared = probe.recordBlockOffset() + 32 + 8;
        // Big-endian again: 0x04 in the seventh of eight bytes is 0x0400, or 1024, while the block
        // inflates to 1 MiB.
        for (int i = 0; i < 8; ++i)
            raw[declared + i] = i == 6 ? char(0x04) : '\0'; // 1 KiB declared
        Quillmark q(writeBytes(raw, u"bomb2.mdx"_s));
        QCOMPARE(errorOf([&] { q.initDict(); }), u"Block does not match its declared size"_s);
        // qCompress puts a 4-byte length before the zlib stream, and mid(4) removes it. The limit
        // of 100 equals the output size, so data that exactly fills the limit must pass.
        QCOMPARE(QuillmarkCodec::inflate(qCompress(QByteArray(100, 'a')).mid(4), 100), QByteArray(100, 'a'));
    }

    void truncatedEverywhere()
    {
        // Every prefix of a valid file fails with a reader error, never a crash.
        MdictWriter w = sampleWriter();
        w.encryptKeyIndex = true;
        const QByteArray raw = w.build();
        // Lengths start at 0 and go up by 7. There is nothing to compare: a prefix may fail in
        // initDict, or open and then fail or succeed in a lookup, and all of these pass. An
        // exception other than QuillmarkError fails the test.
        for (qsizetype n = 0; n < raw.size(); n += 7) {
            Quillmark q(writeBytes(raw.first(n), u"prefix.mdx"_s));
            try {
                q.initDict();
                for (const QString &k : { u"Apple"_s, u"zebra"_s, u"中文"_s })
                    textOf(q, k);
            } catch (const QuillmarkError &) { }
        }
    }
};

QTEST_GUILESS_MAIN(TestQuillmark)
#include "tst_quillmark.moc"
