/*
 * Exercises FileMdictStore, the readers it opens and the MdictLookup helpers, on dictionaries
 * copied from the test data or generated with MdictWriter. Most tests fill a folder below root()
 * through bundle(), then ask the store for words, resources or sound files by way of the
 * MdictBundle they get back. Coroutines are finished by run() and shared openings by wait(), both
 * of which need the event loop. Expected failures pass through failureOf(), which turns them into
 * strings that data rows can hold. The catalog tests instead write catalog.json or stray folders
 * first and then check what load() returns and what it leaves on disk.
 */
#include "services/dict/mdict/mdict_lookup.h"
#include "services/dict/mdict/mdict_store.h"
#include "support/mdict_writer.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QString mdictFile(const QString &relative)
{
    return TestSupport::testdata(u"mdict/"_s + relative);
}

// Reduces the outcome of f to one string, so a row can state success and failure alike: empty for
// no exception, otherwise the key, the message or the fixed word "catalog". Exceptions of other
// types are not caught here and leave the function.
template<typename F> QString failureOf(F &&f)
{
    try {
        f();
    } catch (const MdictImportException &e) {
        return e.key();
    } catch (const QuillmarkError &e) {
        return e.message();
    } catch (const MdictCatalogException &e) {
        return u"catalog"_s;
    }
    return {};
}

// Runs the event loop until the opening is done (its last step runs there), then answers its
// reader or throws its failure.
std::shared_ptr<Quillmark> wait(QFuture<std::shared_ptr<Quillmark>> opening)
{
    (void)QTest::qWaitFor([&] { return opening.isFinished(); }, 120'000);
    // result() rethrows an exception stored in the future, which is how failureOf() gets to see a
    // failed opening.
    return opening.result();
}

// Imports of large dictionaries can take a while under the sanitizers.
template<typename T> T run(QCoro::Task<T> task)
{
    return TestSupport::waitTask(std::move(task), 120'000);
}

} // namespace

// Qt Test calls init() and cleanup() around each data row too, not just around each slot, so rows
// can reuse the same folder and file names without seeing each other's files.
class TestMdictStore : public QObject {
    Q_OBJECT

private:
    // Declared before the store: members are destroyed in reverse order, so the store goes before
    // its folder even if cleanup() did not run.
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<FileMdictStore> m_store;

    // Only composes the path. Tests that write straight into it without calling bundle() have to
    // create the folder first with mkpath().
    QString root() const { return m_tmp->filePath(u"mdict"_s); }

    // A bundle folder holding copies of `sources` (paths) and written files (name -> writer).
    MdictBundle bundle(const QString &directory, const QStringList &sources,
        const QList<QPair<QString, MdictWriter>> &written = {})
    {
        // One string serves as id, folder and display name, so it must be a valid folder name, and
        // two bundles in one test need different ones.
        MdictBundle b;
        b.id = directory;
        b.directory = directory;
        b.name = directory;
        const QDir dir(QDir(root()).filePath(directory));
        QDir().mkpath(dir.path());
        for (const QString &src : sources) {
            const QString name = QFileInfo(src).fileName();
            // QFile::copy() refuses to overwrite, so a file left by an earlier call for the same
            // folder has to go first.
            QFile::remove(dir.filePath(name));
            // QVERIFY would return without a value and cannot be used in a function that returns a
            // bundle, so a broken setup aborts the run instead.
            if (!QFile::copy(src, dir.filePath(name)))
                qFatal("copy failed");
            // The list holds bare file names, relative to the bundle's folder, not the source
            // paths.
            b.files.append(name);
        }
        for (const auto &[name, writer] : written) {
            if (!writer.writeTo(dir.filePath(name)))
                qFatal("write failed");
            b.files.append(name);
        }
        // The match is case-sensitive and the last .mdx listed wins. Without one, the mdx field
        // stays as constructed.
        for (const QString &f : std::as_const(b.files))
            if (f.endsWith(u".mdx"_s))
                b.mdx = f;
        return b;
    }

    // An absent word gives an empty optional, while an exception from the lookup comes out of
    // run() to the caller. refusals() relies on that difference.
    std::optional<MdictEntry> lookup(const MdictBundle &b, const QString &word)
    {
        return run(m_store->lookup(b, word));
    }
    std::optional<MdictResource> resource(const MdictBundle &b, const QString &ref)
    {
        return run(m_store->resource(b, ref));
    }

    // The word list shared by most generated bundles. Its keys are chosen in groups, for plain
    // entries, links, a cycle, chains on both sides of the length limit, a padded key and sound
    // links, so changing one key can affect several tests.
    static MdictWriter linkWriter()
    {
        MdictWriter w;
        auto text = [&](const QString &k, const QString &t) { w.add(k, w.encodeText(t)); };
        text(u"apple"_s, u"<p>apple entry</p>"_s);
        text(u"colour"_s, u"<p>colour entry</p>"_s);
        text(u"color"_s, u"@@@LINK=colour"_s);
        text(u"loopa"_s, u"@@@LINK=loopb"_s);
        // The line breaks around the link matter: if they stopped it from being seen as a link,
        // loopb would be an ordinary entry and the "cycle" row would find a headword.
        text(u"loopb"_s, u"\r\n@@@LINK=loopa\r\n"_s);
        // Seven links, short0 to short6, lead to the text at short7, so a lookup of short0 passes
        // eight headwords. That is the longest chain the tests expect to resolve.
        for (int i = 0; i < 7; ++i)
            text(u"short%1"_s.arg(i), u"@@@LINK=short%1"_s.arg(i + 1));
        text(u"short7"_s, u"end of the short chain"_s);
        // The trailing space is part of the stored key. Both the typed word "hue" and the link
        // target below lack it and still have to match.
        text(u"hue "_s, u"<p>hue entry</p>"_s);
        text(u"shade"_s, u"@@@LINK=hue"_s);
        // Eight links, long0 to long7, put the text at the ninth headword, one more than the
        // lookup is expected to follow.
        for (int i = 0; i < 8; ++i)
            text(u"long%1"_s.arg(i), u"@@@LINK=long%1"_s.arg(i + 1));
        text(u"long8"_s, u"end of the long chain"_s);
        // This entry and the next two differ only in what their sound link leads to in
        // resourceWriter(): an mp3 that exists, an existing record of a type not counted as audio,
        // and no record at all.
        text(u"spoken"_s, u"<a href=\"sound://hello.mp3\">play</a>"_s);
        text(u"speex"_s, u"<a href=\"sound://x.spx\">play</a>"_s);
        text(u"silent"_s, u"<a href=\"sound://missing.mp3\">play</a>"_s);
        return w;
    }
    // The resource side of the generated bundles. Keys come both with and without a leading
    // backslash, because references have to find either form.
    static MdictWriter resourceWriter()
    {
        MdictWriter w;
        w.mdd = true;
        w.encoding.clear();
        w.add(u"\\hello.mp3"_s, "ID3-mp3-bytes");
        // Same base name as the mp3 but another extension, so soundFile() can check that the
        // cached file is replaced when the type changes.
        w.add(u"\\hello.wav"_s, "RIFF-wav-bytes");
        // The record has to exist, so that the refusals of x.spx in hasAudio() and soundFile() are
        // about its type and not its absence.
        w.add(u"\\x.spx"_s, "speex");
        w.add(u"\\img\\a.png"_s, "\x89PNG-a");
        w.add(u"plain.css"_s, "p{}");
        // No bundle lists this name among its files, so the "unlisted css from mdd" row can only
        // be answered from this record.
        w.add(u"\\site.css"_s, "from-mdd{}");
        return w;
    }

private Q_SLOTS:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<FileMdictStore>(root());
    }
    void cleanup()
    {
        // The store goes first, so nothing it has open outlives the folder that holds the files.
        m_store.reset();
        m_tmp.reset();
    }

    // The same three questions go to a UTF-8 and a UTF-16 file, and the expected text is
    // identical, so the stored encoding must not show in the result.
    void realLookups_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("headword");
        QTest::addColumn<QString>("html");
        for (const char *f : { "utf8-2.0.mdx", "utf16-2.0.mdx" }) {
            QTest::addRow("%s alpha", f)
                << QString::fromLatin1(f) << u"alpha"_s << u"alpha"_s << u"Lowercase.\r\n"_s;
            // The headword reported is that of the entry finally reached, not the word that was
            // asked for.
            QTest::addRow("%s redirect", f)
                << QString::fromLatin1(f) << u"redirect->alpha"_s << u"alpha"_s << u"Lowercase.\r\n"_s;
            // Spaces around the typed word are dropped before the search, and the headword comes
            // back without them.
            QTest::addRow("%s padded", f)
                << QString::fromLatin1(f) << u"  café "_s << u"café"_s << u"Accented key.\r\n"_s;
        }
        QTest::newRow("gbk") << u"gbk-2.0.mdx"_s << u"啊a"_s << u"啊a"_s << u"字+ASCII组合 (a)。\r\n"_s;
        QTest::newRow("gbk redirect")
            << u"gbk-2.0.mdx"_s << u"跳转->测试"_s << u"测试-1"_s << u"中文键带短横线，含标点。\r\n"_s;
    }
    void realLookups()
    {
        QFETCH(QString, file);
        QFETCH(QString, word);
        QFETCH(QString, headword);
        QFETCH(QString, html);
        const MdictBundle b = bundle(u"real"_s, { mdictFile(u"whistooy/"_s + file) });
        const auto entry = lookup(b, word);
        QVERIFY(entry);
        QCOMPARE(entry->headword, headword);
        QCOMPARE(entry->html, html);
        // The entry carries the bundle it was found in, compared here as a whole.
        QCOMPARE(entry->bundle, b);
    }

    void links_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("headword"); // empty: absent
        QTest::newRow("capitalised finds lower") << u"Apple"_s << u"apple"_s;
        QTest::newRow("upper finds lower") << u"APPLE"_s << u"apple"_s;
        QTest::newRow("link") << u"color"_s << u"colour"_s;
        QTest::newRow("key stored with a space") << u"hue"_s << u"hue"_s;
        QTest::newRow("link to a key stored with a space") << u"shade"_s << u"hue"_s;
        QTest::newRow("cycle") << u"loopa"_s << QString();
        // short0 to short7 are eight headwords counting the first, which is still allowed. The row
        // below needs nine and counts as absent, so together they fix the limit exactly.
        QTest::newRow("eight headwords") << u"short0"_s << u"short7"_s;
        QTest::newRow("nine headwords") << u"long0"_s << QString();
        QTest::newRow("unknown") << u"pear"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void links()
    {
        QFETCH(QString, word);
        QFETCH(QString, headword);
        const MdictBundle b = bundle(u"links"_s, {}, { { u"links.mdx"_s, linkWriter() } });
        const auto entry = lookup(b, word);
        // A missing entry is mapped to an empty string, which lets absent words and found ones
        // share one comparison.
        QCOMPARE(entry ? entry->headword : QString(), headword);
    }

    void paddedRealHeadwords()
    {
        const MdictBundle b = bundle(u"plants"_s, { mdictFile(u"knifer/poisonous-plants.mdx"_s) });
        const auto entry = lookup(b, u"Abrus precatorius L."_s); // stored as "Abrus precatorius L. "
        QVERIFY(entry);
        QCOMPARE(entry->headword, u"Abrus precatorius L."_s);
        QCOMPARE(entry->html, u"<a href=\"entry://相思子\">相思子</a>\r\n"_s);
    }

    // An entry has audio only when its link names a type that counts as audio and the bundle
    // really holds the record. The second and third rows each break one of these conditions, and
    // the last has no sound link at all.
    void hasAudio_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("audio");
        QTest::newRow("mp3 in mdd") << u"spoken"_s << true;
        QTest::newRow("spx is no audio type") << u"speex"_s << false;
        QTest::newRow("missing") << u"silent"_s << false;
        QTest::newRow("no link") << u"apple"_s << false;
    }
    void hasAudio()
    {
        QFETCH(QString, word);
        QFETCH(bool, audio);
        // The .mdd is needed although only a word is looked up, because the answer depends on
        // whether the linked record exists.
        const MdictBundle b
            = bundle(u"audio"_s, {}, { { u"a.mdx"_s, linkWriter() }, { u"a.mdd"_s, resourceWriter() } });
        const auto entry = lookup(b, word);
        QVERIFY(entry);
        QCOMPARE(entry->hasAudio, audio);
    }

    void resources_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QByteArray>("data"); // null: absent
        QTest::addColumn<QString>("mime");
        QTest::newRow("backslash key") << u"img/a.png"_s << QByteArray("\x89PNG-a") << u"image/png"_s;
        // The single dot is dropped and "img/.." cancels out, which leaves img/a.png, the same
        // record as in the row above.
        QTest::newRow("dotted") << u"./img/../img/a.png"_s << QByteArray("\x89PNG-a") << u"image/png"_s;
        QTest::newRow("sound") << u"sound://hello.mp3"_s << QByteArray("ID3-mp3-bytes") << u"audio/mpeg"_s;
        QTest::newRow("plain key") << u"plain.css"_s << QByteArray("p{}") << u"text/css"_s;
        QTest::newRow("listed css from disk") << u"loose.css"_s << QByteArray("loose{}") << u"text/css"_s;
        QTest::newRow("unlisted css from mdd") << u"site.css"_s << QByteArray("from-mdd{}") << u"text/css"_s;
        // r.mdx and the other files lie inside the bundle's folder, and a reference that climbs
        // out of it is answered as absent rather than with an exception.
        QTest::newRow("escape") << u"../a.mdx"_s << QByteArray() << QString();
        QTest::newRow("drive") << u"c:/x.png"_s << QByteArray() << QString();
        QTest::newRow("missing") << u"nothing.png"_s << QByteArray() << QString();
    }
    void resources()
    {
        QFETCH(QString, reference);
        QFETCH(QByteArray, data);
        QFETCH(QString, mime);
        MdictBundle b
            = bundle(u"res"_s, {}, { { u"r.mdx"_s, linkWriter() }, { u"r.mdd"_s, resourceWriter() } });
        QFile css(QDir(root()).filePath(u"res/loose.css"_s));
        QVERIFY(css.open(QIODevice::WriteOnly));
        css.write("loose{}");
        css.close();
        // Adding the name to the list is what makes the file on disk eligible. The .mdd has no
        // loose.css, so that row depends on this line.
        b.files.append(u"loose.css"_s);
        const auto r = resource(b, reference);
        // A null and an empty QByteArray compare equal, so this line alone could not tell an empty
        // resource from an absent one. The MIME type on the next line does, since it is empty only
        // when there is no resource.
        QCOMPARE(r ? r->data : QByteArray(), data);
        QCOMPARE(r ? r->mimeType : QString(), mime);
    }

    void realResources()
    {
        const MdictBundle b = bundle(u"realres"_s,
            { mdictFile(u"whistooy/utf8-2.0.mdx"_s), mdictFile(u"whistooy/utf8-2.0.mdd"_s),
                mdictFile(u"knifer/MdbR.mdd"_s) });
        auto r = resource(b, u"file.txt"_s);
        QVERIFY(r);
        QCOMPARE(r->data, QByteArray("Flat resource path\n"));
        QCOMPARE(r->mimeType, u"application/octet-stream"_s);
        // The extension is matched without regard to case when the MIME type is chosen.
        r = resource(b, u"Dot.PNG"_s);
        QVERIFY(r);
        QCOMPARE(r->mimeType, u"image/png"_s);
        QCOMPARE(r->data.size(), 70);
        r = resource(b, u"sound://beep.wav"_s);
        QVERIFY(r);
        QCOMPARE(r->mimeType, u"audio/wav"_s);
        r = resource(b, u"MdbR/sin.png"_s);
        QVERIFY(r);
        QVERIFY(r->data.startsWith("\x89PNG"));
        // Each %2F is decoded to a slash before the search, so this asks for MdbR/css/seekbar.css.
        QCOMPARE(resource(b, u"MdbR%2Fcss%2Fseekbar.css"_s)->mimeType, u"text/css"_s);
    }

    // audioPath() writes the sound to a file named "current" in the bundle's audio-cache folder,
    // keeping the extension, and the folder holds one file at a time.
    void soundFile()
    {
        const MdictBundle b
            = bundle(u"snd"_s, {}, { { u"s.mdx"_s, linkWriter() }, { u"s.mdd"_s, resourceWriter() } });
        const QDir cache(QDir(root()).filePath(u"snd/audio-cache"_s));
        const auto mp3 = run(m_store->audioPath(b, u"sound://hello.mp3"_s));
        QVERIFY(mp3);
        QCOMPARE(*mp3, cache.filePath(u"current.mp3"_s));
        QFile f(*mp3);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("ID3-mp3-bytes"));
        const auto wav = run(m_store->audioPath(b, u"sound://hello.wav"_s));
        QVERIFY(wav);
        // current.mp3 must be gone although the new file has another name. f still has it open,
        // which does not prevent removal on a POSIX system.
        QCOMPARE(cache.entryList(QDir::Files), QStringList { u"current.wav"_s });
        QVERIFY(!run(m_store->audioPath(b, u"sound://x.spx"_s)));
        QVERIFY(!run(m_store->audioPath(b, u"sound://../../hello.mp3"_s)));
        QVERIFY(!run(m_store->audioPath(b, u"img/a.png"_s)));
        // Refused requests must not disturb the cache, so the last good file is still there.
        QCOMPARE(cache.entryList(QDir::Files), QStringList { u"current.wav"_s });
    }

    // Of the numeric encryption values, 1 and 3 are refused while 0 and 2 are read. For the
    // required version, 3.0 is refused, but text that is not a number does not block the
    // dictionary.
    void refusals_data()
    {
        QTest::addColumn<QString>("encrypted");
        QTest::addColumn<QString>("required");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << u"0"_s << u"2.0"_s << false;
        QTest::newRow("no") << u"No"_s << u"2.0"_s << false;
        QTest::newRow("index only") << u"2"_s << u"2.0"_s << false;
        QTest::newRow("yes") << u"Yes"_s << u"2.0"_s << true;
        QTest::newRow("records") << u"1"_s << u"2.0"_s << true;
        QTest::newRow("both") << u"3"_s << u"2.0"_s << true;
        QTest::newRow("engine 3") << u"0"_s << u"3.0"_s << true;
        QTest::newRow("engine unparsable") << u"0"_s << u"new"_s << false;
    }
    void refusals()
    {
        QFETCH(QString, encrypted);
        QFETCH(QString, required);
        QFETCH(bool, refused);
        // Only these two header fields change. The content stays that of linkWriter(), so a
        // failure can only come from them.
        MdictWriter w = linkWriter();
        w.encrypted = encrypted;
        w.requiredVersion = required;
        const MdictBundle b = bundle(u"refuse"_s, {}, { { u"x.mdx"_s, w } });
        // The entry itself is ignored, and a row counts as accepted when the lookup does not
        // throw.
        const QString failure = failureOf([&] { lookup(b, u"apple"_s); });
        QCOMPARE(failure, refused ? u"mdict.unsupportedFormat"_s : QString());
    }

    void realRefusals_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("failure");
        QTest::newRow("3.0 mdx") << u"whistooy/utf8-3.0.mdx"_s << u"mdict.unsupportedFormat"_s;
        QTest::newRow("3.0 mdd") << u"whistooy/utf8-3.0.mdd"_s << u"mdict.unsupportedFormat"_s;
        QTest::newRow("lzo") << u"knifer/en-irish.mdx"_s << u"Compression method not supported"_s;
    }
    void realRefusals()
    {
        QFETCH(QString, file);
        QFETCH(QString, failure);
        const QString path = mdictFile(file);
        // Opens the file by path, without a bundle, so this covers the refusal at opening, for
        // .mdd files as well as .mdx.
        QCOMPARE(failureOf([&] { wait(m_store->readerAt(path)); }), failure);
        const MdictImportException e(u"mdict.unsupportedFormat"_s);
        QCOMPARE(e.text(),
            u"Password-protected, MDict 3.0 or unsupported compression formats cannot be imported."_s);
    }

    // The file starts with a four-byte, big-endian header length. The rows cover a missing or
    // incomplete length, then lengths that are zero, over the limit, or larger than what is left
    // of the file.
    void headerChecks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        QTest::newRow("empty") << QByteArray() << u"Truncated MDict header"_s;
        // The explicit size is needed here and below, because a QByteArray built from a plain C
        // string stops at the first zero byte.
        QTest::newRow("three bytes") << QByteArray("\0\0\1", 3) << u"Truncated MDict header"_s;
        QTest::newRow("zero length") << QByteArray(16, '\0') << u"Invalid MDict header length"_s;
        // 0x00100001 is 1,048,577, one more than 1 MiB. The 2 MiB of data behind it make sure the
        // length would fit in the file, so only the upper limit can refuse it.
        QTest::newRow("over 1 MiB") << (QByteArray("\x00\x10\x00\x01", 4) + QByteArray(2 * 1024 * 1024, 'a'))
                                    << u"Invalid MDict header length"_s;
        // Announces 16 bytes of header with only four behind the length. The escape ends after
        // "10" because x is not a hex digit.
        QTest::newRow("beyond file") << QByteArray("\x00\x00\x00\x10xxxx", 8)
                                     << u"Invalid MDict header length"_s;
    }
    void headerChecks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        const QString path = m_tmp->filePath(u"bad.mdx"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QCOMPARE(failureOf([&] { wait(m_store->readerAt(path)); }), failure);
    }

    // Opening a FIFO for reading normally blocks until a writer appears, so the type must be
    // checked without waiting on it. Otherwise this test would hang instead of failing quickly.
    void notRegularFile()
    {
        const QString fifo = m_tmp->filePath(u"fifo.mdx"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(failureOf([&] { wait(m_store->readerAt(fifo)); }), u"Not a regular file"_s);
    }

    // A failed opening is remembered by path. Later requests get the same failure, even once the
    // file is good, until closePath() forgets it.
    void failedOpeningStaysUntilClosed()
    {
        const QString path = m_tmp->filePath(u"late.mdx"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Two bytes are fewer than the four of the length field, hence the truncated header.
        f.write("\0\0", 2);
        f.close();
        QCOMPARE(failureOf([&] { wait(m_store->readerAt(path)); }), u"Truncated MDict header"_s);
        QVERIFY(QFile::remove(path));
        QVERIFY(linkWriter().writeTo(path));
        // The file is valid by now, so the old message proves that it was not opened again.
        QCOMPARE(failureOf([&] { wait(m_store->readerAt(path)); }), u"Truncated MDict header"_s);
        m_store->closePath(path);
        const auto reader = wait(m_store->readerAt(path));
        QVERIFY(reader->locate(u"apple"_s));
    }

    // Two requests for one path, the second made before the first was waited for, end in the same
    // reader object, so closing it affects both callers.
    void openingIsShared()
    {
        const QString path = m_tmp->filePath(u"shared.mdx"_s);
        QVERIFY(linkWriter().writeTo(path));
        QFuture<std::shared_ptr<Quillmark>> a = m_store->readerAt(path);
        QFuture<std::shared_ptr<Quillmark>> b = m_store->readerAt(path);
        QCOMPARE(wait(a).get(), wait(b).get());
        QVERIFY(wait(a)->isOpen());
        // The futures still share ownership of the reader, yet close() has to close it: holding a
        // pointer does not keep a reader usable.
        m_store->close();
        QVERIFY(!wait(a)->isOpen());
        QVERIFY(m_store->openPaths().isEmpty());
    }

    // A lookup in one bundle closes the files of the others, except those in the folder set as the
    // import folder, so an import in progress keeps its reader.
    void lookupClosesOtherBundles()
    {
        const MdictBundle one
            = bundle(u"one"_s, {}, { { u"one.mdx"_s, linkWriter() }, { u"one.mdd"_s, resourceWriter() } });
        const MdictBundle two = bundle(u"two"_s, {}, { { u"two.mdx"_s, linkWriter() } });
        // "spoken" has a sound link, so the lookup also has to search one.mdd. That makes two open
        // files, the .mdx and the .mdd.
        QVERIFY(lookup(one, u"spoken"_s));
        QCOMPARE(m_store->openPaths().size(), 2);
        m_store->setImportFolder(QDir(root()).filePath(u"importing"_s));
        const QString importing = QDir(root()).filePath(u"importing/new.mdx"_s);
        QDir().mkpath(QFileInfo(importing).path());
        QVERIFY(linkWriter().writeTo(importing));
        wait(m_store->readerAt(importing));
        QVERIFY(lookup(two, u"apple"_s));
        QStringList open = m_store->openPaths();
        open.sort();
        // The list is sorted first so that the order of openPaths() does not matter. The outer
        // parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(open, (QStringList { importing, QDir(root()).filePath(u"two/two.mdx"_s) }));
    }

    void catalogRoundTripAndSweep()
    {
        MdictBundle b = bundle(u"kept"_s, {}, { { u"k.mdx"_s, linkWriter() } });
        // The size need not match the files. This and the next two values differ from what an
        // entry falls back to, so a field lost on the way to disk would show in the comparison.
        b.sizeBytes = 1234;
        b.oxford = true;
        b.definitionLanguage = DefinitionLanguage::target;
        m_store->save({ b });
        // No pending file may remain once save() has returned.
        QVERIFY(!QFile::exists(QDir(root()).filePath(u"catalog.pending"_s)));
        // Bait for the sweep: "stale" is in no catalog entry and must go with its subfolder, while
        // "download" and the loose file are not in the catalog either but must stay.
        QDir(root()).mkpath(u"stale/sub"_s);
        QDir(root()).mkpath(u"download"_s);
        QFile loose(QDir(root()).filePath(u"note.txt"_s));
        QVERIFY(loose.open(QIODevice::WriteOnly));
        loose.close();

        // A second store on the same folder has nothing in memory, so what it loads must come from
        // disk.
        FileMdictStore fresh(root());
        const QList<MdictBundle> loaded = fresh.load();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first(), b);
        QVERIFY(!QDir(root()).exists(u"stale"_s));
        QVERIFY(QDir(root()).exists(u"download"_s));
        QVERIFY(QDir(root()).exists(u"kept"_s));
        QVERIFY(QFile::exists(loose.fileName()));
    }

    // Here the document as a whole is unusable and load() throws, unlike a single bad entry, which
    // badCatalogEntry() expects to be skipped.
    void malformedCatalog_data()
    {
        QTest::addColumn<QByteArray>("json");
        const QByteArray good
            = R"({"id":"a","directory":"d","name":"n","mdx":"x.mdx","files":["x.mdx"],"sizeBytes":1})";
        QTest::newRow("not json") << QByteArray("{");
        QTest::newRow("object") << QByteArray("{}");
        // The array and its entry are valid by themselves, so only the extra character after the
        // bracket can cause the failure.
        QTest::newRow("trailing garbage") << QByteArray("[") + good + QByteArray("]x");
    }
    void malformedCatalog()
    {
        QFETCH(QByteArray, json);
        QDir().mkpath(root());
        QFile f(QDir(root()).filePath(u"catalog.json"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        f.close();
        QCOMPARE(failureOf([&] { m_store->load(); }), u"catalog"_s);
    }

    // One bad entry is skipped with a warning; the others and its folder stay.
    void badCatalogEntry_data()
    {
        QTest::addColumn<QByteArray>("entry");
        // Whether the broken entry still gives a usable folder name. If it does, that folder can
        // be set aside; if not, no folder can be tied to the entry.
        QTest::addColumn<bool>("folderNamed");
        const QByteArray bad
            = R"({"id":"b","directory":"bad","name":"n","mdx":"x.mdx","files":["x.mdx"],"sizeBytes":1})";
        // replace() edits in place, so each row works on its own copy of the valid entry and
        // breaks one thing in it.
        QTest::newRow("id number") << QByteArray(bad).replace(R"("id":"b")", R"("id":1)") << true;
        QTest::newRow("files string") << QByteArray(bad).replace(R"(["x.mdx"])", R"("x.mdx")") << true;
        QTest::newRow("size text") << QByteArray(bad).replace(R"("sizeBytes":1)", R"("sizeBytes":"1")")
                                   << true;
        // A JSON number is not enough: the size has to be whole, so 1.5 is rejected like text.
        QTest::newRow("size fraction")
            << QByteArray(bad).replace(R"("sizeBytes":1)", R"("sizeBytes":1.5)") << true;
        QTest::newRow("file escapes")
            << QByteArray(bad).replace(R"(["x.mdx"])", R"(["../../x.mdd"])") << true;
        // ".." is a string but would point above the store's folder, so it does not count as a
        // folder name.
        QTest::newRow("directory up")
            << QByteArray(bad).replace(R"("directory":"bad")", R"("directory":"..")") << false;
        QTest::newRow("number") << QByteArray("42") << false;
        QTest::newRow("directory number")
            << QByteArray(bad).replace(R"("directory":"bad")", R"("directory":7)") << false;
    }
    void badCatalogEntry()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, folderNamed);
        const QByteArray good
            = R"({"id":"a","directory":"good","name":"n","mdx":"x.mdx","files":["x.mdx"],"sizeBytes":1})";
        QDir(root()).mkpath(u"good"_s);
        QDir(root()).mkpath(u"bad"_s);
        QDir(root()).mkpath(u"stale"_s);
        QDir(root()).mkpath(u"set-aside/bad"_s); // set aside before: the new one goes beside it
        QFile f(QDir(root()).filePath(u"catalog.json"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The good entry is at index 0 and the bad one at index 1, which is the number the warning
        // below is expected to contain.
        f.write("[" + good + "," + entry + "]");
        f.close();
        // Expected messages have to be registered before load() runs, and Qt Test fails the test
        // if one of them never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"skipping catalog entry 1"_s));
        if (folderNamed)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(u"could not be read; its folder is kept"_s));
        const auto list = m_store->load();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].id, u"a"_s);
        QVERIFY(QDir(root()).exists(u"good"_s));
        // The entry's folder goes aside (and is said so), never into the sweep.
        QCOMPARE(QDir(root()).exists(u"bad"_s), !folderNamed);
        // "set-aside/bad" already exists, so the folder moves to the next free name, bad-2, and
        // the older one is left alone.
        QCOMPARE(QDir(root()).exists(u"set-aside/bad-2"_s), folderNamed);
        QVERIFY(QDir(root()).exists(u"set-aside/bad"_s));
        // What is reported is the entry's display name, "n", not the name of its folder.
        QCOMPARE(m_store->takeSetAside(), folderNamed ? QStringList { u"n"_s } : QStringList());
        // Without a folder name nothing tells leftovers from that entry's folder: none is swept.
        QCOMPARE(QDir(root()).exists(u"stale"_s), !folderNamed);
    }

    // Optional fields are treated more leniently than those in badCatalogEntry(): the text "true"
    // counts as false and an unknown language becomes bilingual, and the entry is kept in both
    // cases.
    void catalogDefaults()
    {
        QDir().mkpath(root());
        QFile f(QDir(root()).filePath(u"catalog.json"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            R"([{"id":"a","directory":"d","name":"n","mdx":"x.mdx","files":[],"sizeBytes":2,"oxford":"true","definitionLanguage":"klingon"}])");
        f.close();
        const auto list = m_store->load();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].oxford, false);
        QCOMPARE(list[0].definitionLanguage, DefinitionLanguage::bilingual);
        // The fallback is also what gets written out, so the unknown value does not survive a
        // save.
        QCOMPARE(list[0].toJson().value(u"definitionLanguage"_s).toString(), u"bilingual"_s);
    }

    // Each reference is reduced to a relative path with forward slashes, or rejected. The rows
    // show that the checks apply to the decoded text, so an escape cannot hide a character that
    // would be refused in plain form.
    void normalize_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("normalized"); // empty: absent
        // The scheme is removed, then "a/.." cancels out and b.mp3 remains.
        QTest::newRow("dot dot inside") << u"sound://a/../b.mp3"_s << u"b.mp3"_s;
        QTest::newRow("escape") << u"../x.png"_s << QString();
        // The first ".." uses up "a" and the second would leave the root, so going up is allowed
        // only as far as the path has gone down.
        QTest::newRow("deep escape") << u"a/../../x.png"_s << QString();
        QTest::newRow("drive") << u"c:/x.png"_s << QString();
        QTest::newRow("colon") << u"a:b"_s << QString();
        QTest::newRow("control") << u"a\u0001b.png"_s << QString();
        // %0A decodes to a line feed, which is a control character like the one in the row above.
        QTest::newRow("encoded control") << u"a%0Ab.png"_s << QString();
        QTest::newRow("unc") << u"//server/x.png"_s << QString();
        QTest::newRow("backslash unc") << u"\\\\server\\x.png"_s << QString();
        QTest::newRow("backslashes") << u"\\img\\a.png"_s << u"img/a.png"_s;
        QTest::newRow("leading slash") << u"/img/a.png"_s << u"img/a.png"_s;
        QTest::newRow("percent") << u"img%2Fa%20b.png"_s << u"img/a b.png"_s;
        // Decodes to "../x" and is rejected for the same reason as the plain form.
        QTest::newRow("encoded dots") << u"%2E%2E/x"_s << QString();
        QTest::newRow("bad escape") << u"a%zz.png"_s << QString();
        QTest::newRow("short escape") << u"a%2"_s << QString();
        // The byte FF never occurs in valid UTF-8, so the decoded name is rejected rather than
        // patched with a replacement character.
        QTest::newRow("bad utf8") << u"a%FF.png"_s << QString();
        // Nothing is left once the dot is dropped, and an empty path names no resource.
        QTest::newRow("nothing") << u"./"_s << QString();
        QTest::newRow("utf8 escape") << u"caf%C3%A9.mp3"_s << u"café.mp3"_s;
    }
    void normalize()
    {
        QFETCH(QString, reference);
        QFETCH(QString, normalized);
        QCOMPARE(normalizeMdictResource(reference).value_or(QString()), normalized);
    }

    void mime_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mime");
        QTest::newRow("upper png") << u"a/B.PNG"_s << u"image/png"_s;
        QTest::newRow("woff2") << u"f.woff2"_s << u"font/woff2"_s;
        QTest::newRow("m4a") << u"s.m4a"_s << u"audio/mp4"_s;
        QTest::newRow("spx") << u"s.spx"_s << u"application/octet-stream"_s;
        // The dot belongs to the folder, so the file "b" has no extension and gets the general
        // type.
        QTest::newRow("dir dot") << u"a.css/b"_s << u"application/octet-stream"_s;
    }
    void mime()
    {
        QFETCH(QString, path);
        QFETCH(QString, mime);
        QCOMPARE(MdictLookup::mimeType(path), mime);
    }

    // Picks the recordings of the word itself out of an entry's HTML, in document order, and
    // leaves out those of example sentences. An empty accent means no filter.
    void audioReferences_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QStringList>("references");
        QTest::newRow("href") << u"<a href=\"sound://a.mp3\">x</a><a href=\"b.mp3\">y</a>"_s << QString()
                              << QStringList { u"sound://a.mp3"_s };
        QTest::newRow("onclick") << u"<a onclick=\" v0r.v(this, 'w/b.mp3') ; \" href=\"#\">x</a>"_s
                                 << QString() << QStringList { u"sound://w/b.mp3"_s };
        // With a second statement after the call the handler no longer counts, and the link's own
        // href is used instead.
        QTest::newRow("onclick with more")
            << u"<a onclick=\"v0r.v(this,'b.mp3');go()\" href=\"sound://c.mp3\">x</a>"_s << QString()
            << QStringList { u"sound://c.mp3"_s };
        QTest::newRow("example folder")
            << u"<a href=\"sound://Example/a.mp3\">x</a>"_s << QString() << QStringList {};
        // The class sits two levels above the link, so all ancestors matter and not just the
        // parent.
        QTest::newRow("example ancestor")
            << u"<div class=\"x-examples\"><span><a href=\"sound://a.mp3\">x</a></span></div>"_s << QString()
            << QStringList {};
        QTest::newRow("voice class") << u"<a class=\"o-voice-br\" href=\"sound://a.mp3\">x</a>"_s << QString()
                                     << QStringList {};
        QTest::newRow("not normalizable")
            << u"<a href=\"sound://../a.mp3\">x</a>"_s << QString() << QStringList {};
        // Five links that show their accent in different ways: the first two by the class of the
        // enclosing span, the next two by "_gb_" and "-us" in the file name, and the last not at
        // all.
        const QString both = u"<span class=\"o-pron-BrE\"><a href=\"sound://x.mp3\">b</a></span>"
                             "<span class=\"o-voice-NAmE\"><a href=\"sound://y.mp3\">a</a></span>"
                             "<a href=\"sound://word_gb_1.mp3\">g</a><a href=\"sound://word-us.mp3\">u</a>"
                             "<a href=\"sound://plain.mp3\">p</a>"_s;
        QTest::newRow("any accent") << both << QString()
                                    << QStringList { u"sound://x.mp3"_s, u"sound://y.mp3"_s,
                                           u"sound://word_gb_1.mp3"_s, u"sound://word-us.mp3"_s,
                                           u"sound://plain.mp3"_s };
        // Asking for one accent drops only the links marked as the other. plain.mp3 has no mark
        // and is therefore in both filtered lists.
        QTest::newRow("british") << both << u"british"_s
                                 << QStringList { u"sound://x.mp3"_s, u"sound://word_gb_1.mp3"_s,
                                        u"sound://plain.mp3"_s };
        QTest::newRow("american") << both << u"american"_s
                                  << QStringList { u"sound://y.mp3"_s, u"sound://word-us.mp3"_s,
                                         u"sound://plain.mp3"_s };
    }
    void audioReferences()
    {
        QFETCH(QString, html);
        QFETCH(QString, accent);
        QFETCH(QStringList, references);
        QCOMPARE(MdictLookup::wordAudioReferences(html, accent), references);
    }
};

// Creates a QCoreApplication, which gives run() and wait() their event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestMdictStore)
#include "tst_mdict_store.moc"
