// The mdict program's catalog commands, run as a child process: every real dictionary the reader
// supports answers `lookup --catalog` after its import exactly as `lookup FILE` answers for the file,
// and a kill at each step of the import's commit leaves the old or the new catalog whole.
#include "services/dict/mdict/mdict_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

// The program from the build tree, not an installed one. initTestCase() checks that it can be
// executed; if not, QtTest runs none of the tests.
const QString kTool = QStringLiteral(MERLOWAVE_BINARY_DIR "/tools/mdict/mdict");

QString source(const QString &relative)
{
    return TestSupport::testdata(u"mdict/"_s + relative);
}

// An exitCode of -1 stands for no normal exit: not started, timed out or crashed. It matches
// neither the 0 nor the 1 that the tests expect.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end and gathers both outputs. If it can't start or takes over five
// minutes, the result is a default Run with empty output; a child still running is then killed by
// QProcess's destructor.
Run mdict(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(kTool, args);
    if (!p.waitForFinished(300'000))
        return {};
    // exitCode() means something only after a normal exit, so a crash is turned into -1. What the
    // program printed before it is kept.
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError() };
}

// The program's result is the last line it prints, and anything earlier is ignored. Trimming first
// keeps the final newline from making an empty last line. Empty output or a line that is no JSON
// object gives an empty object, so the callers' comparisons fail instead of crashing.
QJsonObject lastLine(const QByteArray &out)
{
    const QList<QByteArray> lines = out.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

// Packs the files through a Python helper, which reads the entry list from a JSON file beside the
// archive: dictionary.zip gets dictionary.zip.json. Each file goes in under dict/ with its bare
// name, so the importer has to look inside a folder. False if the list can't be written, or if
// Python fails or takes over two minutes.
bool writeZip(const QString &path, const QStringList &files)
{
    QJsonArray entries;
    for (const QString &f : files)
        entries.append(
            QJsonObject { { u"name"_s, QString(u"dict/"_s + QFileInfo(f).fileName()) }, { u"source"_s, f } });
    const QString spec = path + u".json"_s;
    QFile s(spec);
    if (!s.open(QIODevice::WriteOnly))
        return false;
    s.write(QJsonDocument(QJsonObject { { u"entries"_s, entries } }).toJson());
    // Closed before Python starts, so that the helper reads the whole list.
    s.close();
    QProcess python;
    python.start(u"python3"_s,
        { QStringLiteral(MERLOWAVE_SOURCE_DIR "/tests/support/mdict_zip_fixture.py"), path, spec });
    return python.waitForFinished(120'000) && python.exitCode() == 0;
}

// Up to about 150 keys spread over the file, and words that are no keys.
QStringList sampleWords(const QString &mdx)
{
    const Run keys = mdict({ u"keys"_s, mdx });
    QStringList all = QString::fromUtf8(keys.out).split(u'\n', Qt::SkipEmptyParts);
    QStringList words;
    // With 1000 keys the step is 6 and the loop takes 167 of them. Below 150 keys the division
    // gives 0, which would never advance, hence the minimum of 1.
    const qsizetype step = std::max<qsizetype>(1, all.size() / 150);
    for (qsizetype i = 0; i < all.size(); i += step)
        words.append(all[i]);
    // The stride may miss the last key, so it is added by hand; a word that comes twice does no
    // harm, as both lookups get the same list. The first key in upper case tries a spelling that
    // may differ from the stored one.
    if (!all.isEmpty()) {
        words.append(all.last());
        words.append(all.first().toUpper());
    }
    // Always present, so the list is never empty and the answer for a miss is compared too.
    words.append(u"no-such-headword"_s);
    return words;
}

// A missing file and an empty one look alike here: both give no bytes.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestMdictImportCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFileInfo(kTool).isExecutable(), qPrintable(kTool)); }

    // Each row names the source files, whether they are packed into a ZIP first, and the error
    // code expected. The ZIP rows must end in the same answers as plain files, or in the same
    // error, as the two 3.0 rows do.
    void importedAnswersAsTheFile_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("asZip");
        QTest::addColumn<QString>("failure"); // empty: imports
        for (const char *name : { "utf8", "utf16", "gbk" }) {
            const QString base = u"whistooy/%1-2.0"_s.arg(QLatin1String(name));
            QTest::addRow("%s with resources", name)
                << QStringList { source(base + u".mdx"_s), source(base + u".mdd"_s) } << false << QString();
        }
        QTest::newRow("utf8 as zip") << QStringList { source(u"whistooy/utf8-2.0.mdx"_s),
            source(u"whistooy/utf8-2.0.mdd"_s) }
                                     << true << QString();
        QTest::newRow("mdict4j") << QStringList { source(u"mdict4j/test.mdx"_s) } << false << QString();
        QTest::newRow("mdictutils") << QStringList { source(u"mdictutils/out1.mdx"_s),
            source(u"mdictutils/out1.mdd"_s) }
                                    << false << QString();
        QTest::newRow("mdictutils level 0") << QStringList { source(u"mdictutils/out_no_compression.mdx"_s),
            source(u"mdictutils/out_no_compression.mdd"_s) }
                                            << true << QString();
        QTest::newRow("plant names") << QStringList { source(u"knifer/NameOfPlants.mdx"_s) } << true
                                     << QString();
        QTest::newRow("poisonous plants, encrypted key index")
            << QStringList { source(u"knifer/poisonous-plants.mdx"_s) } << true << QString();
        QTest::newRow("mdict 3.0") << QStringList { source(u"whistooy/utf8-3.0.mdx"_s) } << false
                                   << u"mdict.unsupportedFormat"_s;
        QTest::newRow("mdict 3.0 as zip")
            << QStringList { source(u"whistooy/utf8-3.0.mdx"_s), source(u"whistooy/utf8-3.0.mdd"_s) } << true
            << u"mdict.unsupportedFormat"_s;
        QTest::newRow("lzo blocks") << QStringList { source(u"knifer/en-irish.mdx"_s) } << false
                                    << u"mdict.importFailed"_s;
    }
    // Imports into an empty catalog, then asks the same words of the catalog and of the source
    // file. The two outputs must agree byte for byte, so the import may neither lose nor alter an
    // entry that the sample reaches.
    void importedAnswersAsTheFile()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, asZip);
        QFETCH(QString, failure);
        QTemporaryDir tmp;
        const QString root = tmp.filePath(u"mdict"_s);
        QStringList picked = files;
        if (asZip) {
            // Only the import gets the ZIP. The list in files still names the originals, which the
            // word sample and the direct lookup below read.
            picked = { tmp.filePath(u"dictionary.zip"_s) };
            QVERIFY(writeZip(picked.first(), files));
        }
        const Run imported = mdict(QStringList { u"import"_s, root } + picked);
        const QJsonObject line = lastLine(imported.out);
        if (!failure.isEmpty()) {
            QCOMPARE(imported.exitCode, 1);
            QCOMPARE(line.value(u"error"_s).toString(), failure);
            QVERIFY(!line.value(u"text"_s).toString().isEmpty());
            // A failed import must leave nothing behind in the catalog, which lists as an empty
            // array.
            QCOMPARE(mdict({ u"catalog"_s, root }).out, QByteArray("[]\n"));
            return;
        }
        QCOMPARE(imported.exitCode, 0);
        const QString id = line.value(u"id"_s).toString();
        QCOMPARE(id.size(), 64);
        const Run catalog = mdict({ u"catalog"_s, root });
        // The import prints its new entry just as the catalog lists it, so the one line in
        // brackets is the entire listing.
        QCOMPARE(catalog.out, "[" + imported.out.trimmed() + "]\n");

        const QStringList words = sampleWords(files.first());
        const Run direct = mdict(QStringList { u"lookup"_s, files.first() } + words);
        const Run viaCatalog = mdict(QStringList { u"lookup"_s, u"--catalog"_s, root, id } + words);
        QCOMPARE(direct.exitCode, 0);
        QCOMPARE(viaCatalog.exitCode, 0);
        // One line of output for each word, hits and misses alike.
        QVERIFY(direct.out.count('\n') == words.size());
        // Without at least one hit, two lookups that found nothing at all would also compare
        // equal.
        QVERIFY(direct.out.contains("\"found\":true"));
        QCOMPARE(viaCatalog.out, direct.out);
    }

    // One catalog is carried through the steps in order: a refused mix, two imports, resources
    // added to the second, and a repeat of the first. Each step counts on what the earlier ones
    // left.
    void importErrorsAndCatalog()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath(u"mdict"_s);
        // x.zip is never created, so the refusal must come from the mix of files and not from
        // reading the archive.
        const Run zipWithOthers
            = mdict({ u"import"_s, root, source(u"mdict4j/test.mdx"_s), tmp.filePath(u"x.zip"_s) });
        QCOMPARE(zipWithOthers.exitCode, 1);
        QCOMPARE(lastLine(zipWithOthers.out),
            (QJsonObject { { u"error"_s, u"mdict.zipAlone"_s },
                { u"text"_s,
                    u"Import a ZIP on its own as a complete dictionary. It can't be mixed with other files or used to add resources."_s } }));
        const Run a = mdict({ u"import"_s, root, source(u"mdict4j/test.mdx"_s) });
        const Run b = mdict({ u"import"_s, root, source(u"whistooy/gbk-2.0.mdx"_s) });
        QCOMPARE(a.exitCode, 0);
        QCOMPARE(b.exitCode, 0);
        const QString gbkId = lastLine(b.out).value(u"id"_s).toString();
        const Run added
            = mdict({ u"import"_s, root, u"--supplement"_s, gbkId, source(u"whistooy/gbk-2.0.mdd"_s) });
        QCOMPARE(added.exitCode, 0);
        QCOMPARE(lastLine(added.out).value(u"id"_s).toString(), gbkId);
        // The supplemented entry keeps its id and its place: it stands where b stood, not as a
        // third entry.
        QCOMPARE(
            mdict({ u"catalog"_s, root }).out, "[" + a.out.trimmed() + "," + added.out.trimmed() + "]\n");
        // The file on disk holds the same bytes as the listing, without the final newline.
        QCOMPARE(
            fileBytes(root + u"/catalog.json"_s), "[" + a.out.trimmed() + "," + added.out.trimmed() + "]");

        QTemporaryDir other;
        // The same dictionary in different packing: it is recognised by what the ZIP holds,
        // although it was first imported as a plain file.
        QVERIFY(writeZip(other.filePath(u"same.zip"_s), { source(u"mdict4j/test.mdx"_s) }));
        const Run exists = mdict({ u"import"_s, root, other.filePath(u"same.zip"_s) });
        QCOMPARE(lastLine(exists.out).value(u"text"_s).toString(),
            u"\"EJDIC\" is already imported. Swipe left to remove it, then import again."_s);
    }

    // The rename is the dividing line. A kill at a step before it must leave the old catalog, and
    // from "renamed" on the new one. With replace set, the second import is the same dictionary
    // again, otherwise a different one.
    void killAtEachCommitStep_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("newCatalog");
        QTest::newRow("validated") << u"validated"_s << false << false;
        QTest::newRow("pending written") << u"pending-written"_s << false << false;
        QTest::newRow("pending synced") << u"pending-synced"_s << false << false;
        QTest::newRow("renamed") << u"renamed"_s << false << true;
        QTest::newRow("replacement pending written") << u"pending-written"_s << true << false;
        QTest::newRow("replacement renamed") << u"renamed"_s << true << true;
        QTest::newRow("replacement committed") << u"committed"_s << true << true;
    }
    // Imports one dictionary, stops a second import at the given step and kills it there. It then
    // checks the catalog file, what the store loads from it, the folders left on disk and that a
    // further import works.
    void killAtEachCommitStep()
    {
        QFETCH(QString, step);
        QFETCH(bool, replace);
        QFETCH(bool, newCatalog);
        QTemporaryDir tmp;
        const QString root = tmp.filePath(u"mdict"_s);
        QCOMPARE(mdict({ u"import"_s, root, source(u"whistooy/utf8-2.0.mdx"_s) }).exitCode, 0);
        const QByteArray before = fileBytes(root + u"/catalog.json"_s);
        const QString oldFolder = FileMdictStore(root).load().first().directory;

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Makes the program halt at the named step and print "stopped" with its name, so the kill
        // hits a known point instead of depending on timing.
        env.insert(u"MDICT_TEST_STOP_AT"_s, step);
        child.setProcessEnvironment(env);
        const QString second = replace ? u"whistooy/utf8-2.0.mdx"_s : u"mdict4j/test.mdx"_s;
        child.start(kTool, { u"import"_s, root, source(second) });
        QVERIFY(child.waitForStarted(60'000));
        QByteArray out;
        // The expression is evaluated again at each poll, so output that comes in pieces adds up
        // in out. The second condition ends the wait early if the child exits without stopping;
        // the comparison below then fails and shows what it printed.
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("stopped")
                || child.state() == QProcess::NotRunning,
            120'000);
        QCOMPARE(out.trimmed(), "stopped " + step.toLatin1());
        ::kill(pid_t(child.processId()), SIGKILL);
        // SIGKILL can't be caught, so the child gets no chance to tidy up. Waiting for its end
        // makes sure that it changes nothing more while the folder is examined.
        QVERIFY(child.waitForFinished(60'000));

        // The catalog on disk is one of the two, whole.
        const QByteArray after = fileBytes(root + u"/catalog.json"_s);
        // Opened only after the catalog's bytes were read, so they show what the killed child
        // left, not what load() may do.
        FileMdictStore store(root);
        const QList<MdictBundle> loaded = store.load();
        if (newCatalog) {
            QVERIFY(after != before);
            // A replacement leaves one entry, an addition two. In both cases the new one is last.
            QCOMPARE(loaded.size(), replace ? 1 : 2);
            QCOMPARE(loaded.last().mdx, QFileInfo(second).fileName());
            // A replacement gets a folder of its own and is not written over the old one, so the
            // old catalog stays usable up to the rename.
            QVERIFY(loaded.last().directory != oldFolder);
        } else {
            QCOMPARE(after, before);
            QCOMPARE(loaded.size(), 1);
        }
        // What the load kept is what the catalog names: leftovers of either side are swept.
        QSet<QString> named;
        for (const MdictBundle &b : loaded)
            named.insert(b.directory);
        // Listed after load(), which does the sweeping. Comparing sets catches both a leftover
        // folder and a missing one: after a replacement killed at "renamed" the old folder must be
        // gone, after one killed at "pending-written" the new one.
        const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(QSet<QString>(folders.cbegin(), folders.cend()), named);

        // And the next import goes through, over any stale catalog.pending.
        const Run next = mdict({ u"import"_s, root, source(u"whistooy/gbk-2.0.mdx"_s) });
        QCOMPARE(next.exitCode, 0);
        QVERIFY(!QFile::exists(root + u"/catalog.pending"_s));
        // The third dictionary is in neither catalog, so it always adds one: 1 becomes 2, and 2
        // becomes 3.
        QCOMPARE(FileMdictStore(root).load().size(), loaded.size() + 1);
    }
};

QTEST_GUILESS_MAIN(TestMdictImportCli)
#include "tst_mdict_import_cli.moc"
