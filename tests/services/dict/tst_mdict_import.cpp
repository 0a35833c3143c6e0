// Importing MDict dictionaries from picked files and ZIP archives into the catalog: the ZIP rules,
// the file rules, replacing and supplementing, cancelling, and the catalog's own maintenance
// (delete, language, a stale catalog.pending). ZIPs are written at test time by Python's zipfile
// (tests/support/mdict_zip_fixture.py) from the real dictionaries.
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/mdict_service.h"
#include "services/storage/key_value_store.h"
#include "support/mdict_writer.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// Each test runs a real service and store on a fresh temporary folder. Helpers turn testdata,
// literal text or hand-made ZIP entries into picked files, import() waits for the service's
// coroutine and reduces its end to an Outcome, and the test then compares that with the catalog,
// the folders on disk and the recorded progress. init() and cleanup() surround each data row, so
// no dictionary carries over from one row to the next. restart() builds the objects anew on the
// same folder, which shows what was really written rather than only held in memory.
QString source(const QString &relative)
{
    return TestSupport::testdata(u"mdict/"_s + relative);
}

// A file that cannot be opened reads as an empty array, the same as an empty file.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lower-case hex, the form in which the service gives a new bundle its id, so the two compare as
// strings.
QString sha256(const QString &path)
{
    return QString::fromLatin1(QCryptographicHash::hash(contents(path), QCryptographicHash::Sha256).toHex());
}

// An entry of the fixture script: `data` is a testdata path, "text:..." or "zeros:N".
QJsonObject entry(const QString &name, const QString &data = {}, int method = 8)
{
    // The prefixes are cut off by length: five characters for "text:", six for "zeros:". With no
    // data no content key is set at all, as for the folder entry "dict/".
    QJsonObject e { { u"name"_s, name }, { u"method"_s, method } };
    if (data.startsWith(u"text:"_s))
        e.insert(u"text"_s, data.mid(5));
    else if (data.startsWith(u"zeros:"_s))
        e.insert(u"zeros"_s, data.mid(6).toLongLong());
    else if (!data.isEmpty())
        e.insert(u"source"_s, source(data));
    return e;
}

// Works on its own copy of the entry. The patch is handed to the script as it is; the rows use it
// for headers that contradict the content, such as a size of 100 for a longer file.
QJsonObject patched(QJsonObject e, const QJsonObject &patch)
{
    e.insert(u"patch"_s, patch);
    return e;
}

// The entries travel as JSON in a file beside the archive, so archive3.zip is described by
// archive3.zip.json. Returns false if the spec cannot be written or the script does not succeed.
bool writeZip(const QString &path, const QJsonArray &entries, bool zip64 = false)
{
    const QString spec = path + u".json"_s;
    QFile f(spec);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(QJsonObject { { u"zip64"_s, zip64 }, { u"entries"_s, entries } }).toJson());
    // Closing flushes the spec; without it Python could read a file that is still partly in Qt's
    // buffer.
    f.close();
    QProcess python;
    python.start(u"python3"_s,
        { QStringLiteral(MERLOWAVE_SOURCE_DIR "/tests/support/mdict_zip_fixture.py"), path, spec });
    // waitForFinished() also returns false when python3 could not be started, so a missing
    // interpreter ends here too and not as a strange import failure later.
    if (!python.waitForFinished(120'000) || python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return false;
    }
    return true;
}

// What an import ended with: "ok", a "mdict." key, "cancelled", or "failed" (any other failure).
struct Outcome {
    QString kind;
    QVariantMap params;
    // Set for "ok" alone; params are filled for a failure with a key alone.
    std::optional<MdictBundle> bundle;
};

Outcome outcomeOf(const TestSupport::TaskResult<MdictBundle> &r)
{
    // A task that ran out of time has neither an error nor a result to read. No row expects this
    // kind, so a timeout shows up as a plain mismatch.
    if (!r.done)
        return { u"unfinished"_s, {}, {} };
    if (!r.error)
        return { u"ok"_s, {}, r.value };
    // The keyed failure carries its details in params, for example the "name" of a duplicate
    // entry, which the tests compare as well.
    if (const auto e = r.errorAs<MdictImportException>())
        return { e->key(), e->params(), {} };
    if (r.errorAs<MdictImportCancelled>())
        return { u"cancelled"_s, {}, {} };
    return { u"failed"_s, {}, {} };
}

} // namespace

class TestMdictImport : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    // Each of the next objects holds plain pointers to earlier ones: the settings to m_kv, the
    // service to m_store and m_settings. They are built in this order and must be released in the
    // reverse one.
    std::unique_ptr<KeyValueStore> m_kv;
    std::unique_ptr<DictionarySettingsService> m_settings;
    std::unique_ptr<FileMdictStore> m_store;
    std::unique_ptr<MdictService> m_mdict;
    // One pair for each progress signal since start(): the fraction and the message key as they
    // stood when the signal came.
    QList<QPair<double, QString>> m_progress;

    QString root() const { return m_tmp->filePath(u"mdict"_s); }

    // Hidden folders count too, so a leftover under a dotted name would be noticed. "download" is
    // left out; catalog.json is a file and is not listed anyway.
    QStringList versionFolders() const
    {
        QStringList out = QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        out.removeAll(u"download"_s);
        return out;
    }
    QByteArray catalogFile() const { return contents(QDir(root()).filePath(u"catalog.json"_s)); }

    // A copy of a testdata file (or of `text`) under `name`, as the file picker hands it over.
    MdictPickedFile pick(const QString &name, const QString &data)
    {
        // Each call gets a folder of its own, so two picks named dict.mdx exist side by side and
        // the "repeated name" row really hands over two files. The counter runs on across tests.
        static int n = 0;
        const QDir dir(m_tmp->filePath(u"picked/%1"_s.arg(++n)));
        QDir().mkpath(dir.path());
        QFile f(dir.filePath(name));
        // The QTest macros return without a value and do not fit in a helper that returns one, so
        // a broken fixture ends the whole run here.
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(f.fileName()));
        f.write(data.startsWith(u"text:"_s) ? data.mid(5).toUtf8() : contents(source(data)));
        f.close();
        return { f.fileName(), name };
    }
    // Writes the entries as archive1.zip, archive2.zip and so on in the test's temporary folder.
    // The name says nothing about the dictionary, so what an import calls it comes from the
    // entries.
    MdictPickedFile zip(const QJsonArray &entries, bool zip64 = false)
    {
        static int n = 0;
        const QString path = m_tmp->filePath(u"archive%1.zip"_s.arg(++n));
        if (!writeZip(path, entries, zip64))
            qFatal("cannot write the ZIP fixture");
        return { path, QFileInfo(path).fileName() };
    }

    // Runs one import to its end. `confirm` is the answer to the question whether to replace an
    // existing dictionary, `asked` collects the bundles that question was about, and `supplement`
    // is the bundle that the files are to be added to.
    Outcome import(const QList<MdictPickedFile> &files, bool confirm = true,
        std::optional<MdictBundle> supplement = std::nullopt, QList<MdictBundle> *asked = nullptr)
    {
        // The captures of a coroutine lambda live in the lambda object, not in the coroutine's
        // frame. As a named local it outlasts the wait below.
        auto confirmReplace = [confirm, asked](MdictBundle existing) -> QCoro::Task<bool> {
            if (asked)
                asked->append(existing);
            co_return confirm;
        };
        return outcomeOf(
            TestSupport::awaitTask(m_mdict->importFiles(files, confirmReplace, supplement), 120'000));
    }
    // For setup steps that have to succeed: any other end stops the run and prints its kind. It
    // goes through import() with confirm at its default, so a dictionary already present is
    // replaced without a stop.
    MdictBundle imported(const QList<MdictPickedFile> &files)
    {
        const Outcome o = import(files);
        if (!o.bundle)
            qFatal("import failed: %s", qPrintable(o.kind));
        return *o.bundle;
    }

    // A new start of the app on the same folders.
    void restart()
    {
        // Everything is released before start() builds it again, users before what they point to.
        // With start() alone the new KeyValueStore would open the folder while the old one still
        // had it, and m_settings would for a moment point to a destroyed store.
        m_mdict.reset();
        m_store.reset();
        m_settings.reset();
        m_kv.reset();
        start();
    }
    void start()
    {
        // The order follows the pointers: the key-value store is open before the settings read it,
        // and the settings are initialised before the service gets them.
        m_kv = std::make_unique<KeyValueStore>();
        QVERIFY(m_kv->open(m_tmp->filePath(u"kv"_s)));
        m_settings = std::make_unique<DictionarySettingsService>(m_kv.get(), nullptr, nullptr);
        m_settings->onInit();
        m_store = std::make_unique<FileMdictStore>(root());
        m_mdict = std::make_unique<MdictService>(m_store.get(), m_settings.get());
        m_mdict->onInit();
        // The recording starts after onInit(), so m_progress holds the reports of imports and
        // nothing from the start itself. The connection ends with m_mdict, and each start() makes
        // a new one.
        m_progress.clear();
        connect(m_mdict.get(), &MdictService::importProgressChanged, this, [this] {
            m_progress.append({ m_mdict->importProgress(), m_mdict->importMessage() });
        });
    }

private Q_SLOTS:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        start();
    }
    void cleanup()
    {
        // The same reverse order as in restart(), with the temporary folder last, so that it is
        // removed when no object here works in it any more.
        m_mdict.reset();
        m_store.reset();
        m_settings.reset();
        m_kv.reset();
        m_tmp.reset();
    }

    void zipArchives_data()
    {
        QTest::addColumn<QJsonArray>("entries");
        QTest::addColumn<bool>("zip64");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("files"); // the bundle's files, or the failure's "name"

        // The rows reuse one real pair of files, so extracted bytes can be compared with their
        // source and the id with the source's hash.
        const QString mdx = u"whistooy/utf8-2.0.mdx"_s;
        const QString mdd = u"whistooy/utf8-2.0.mdd"_s;
        const QStringList both { u"utf8-2.0.mdx"_s, u"utf8-2.0.mdd"_s };
        // Both "%" and ":" become "_", which gives a_b.css and A_b.css. These differ only in case
        // and so count as the same name; the failure names the second one in its mapped form.
        QTest::newRow("names mapped onto one")
            << QJsonArray { entry(u"utf8-2.0.mdx"_s, mdx), entry(u"a%b.css"_s, u"text:p{}"_s),
                   entry(u"A:b.css"_s, u"text:q{}"_s) }
            << false << u"mdict.zipDuplicateName"_s << QStringList { u"A_b.css"_s };
        // Method 8 is deflate and 0 is stored. Both have to give the same bytes back.
        QTest::newRow("stored and deflated")
            << QJsonArray { entry(u"utf8-2.0.mdx"_s, mdx, 8), entry(u"utf8-2.0.mdd"_s, mdd, 0) } << false
            << u"ok"_s << both;
        QTest::newRow("nested folders flattened") << QJsonArray { entry(u"dict/"_s),
            entry(u"dict/sub/utf8-2.0.mdx"_s, mdx), entry(u"res\\win\\utf8-2.0.mdd"_s, mdd) }
                                                  << false << u"ok"_s << both;
        // The skipped .mdd entries hold a real resource file. If the rule for __MACOSX, for a
        // leading dot or for the .bak ending failed, the import would not end with just these two
        // files.
        QTest::newRow("copies and other files skipped")
            << QJsonArray { entry(u"__MACOSX/dict/._utf8-2.0.mdx"_s, u"text:fork"_s),
                   entry(u"__MACOSX/utf8-2.0.mdd"_s, mdd), entry(u"dict/utf8-2.0.mdx"_s, mdx),
                   entry(u".utf8-2.0.mdd"_s, mdd), entry(u"readme.txt"_s, u"text:hi"_s),
                   entry(u"utf8-2.0.mdd.bak"_s, mdd), entry(u"style.css"_s, u"text:p{}"_s) }
            << false << u"ok"_s << QStringList { u"utf8-2.0.mdx"_s, u"style.css"_s };
        // The same pair with 64-bit records, one entry deflated and one stored, has to give the
        // same result as a plain archive.
        QTest::newRow("zip64") << QJsonArray { entry(u"a/utf8-2.0.mdx"_s, mdx),
            entry(u"utf8-2.0.mdd"_s, mdd, 0) }
                               << true << u"ok"_s << both;
        QJsonObject latin1 = entry(u"caf?.css"_s, u"text:latin{}"_s);
        latin1.insert(u"rawName"_s, u"636166e92e637373"_s); // "caf\xe9.css", not UTF-8
        // In UTF-8 the byte e9 opens a longer sequence, but 2e follows it, so the name is not
        // valid there and is read as Latin-1 instead: café.css. The third name is valid UTF-8 and
        // stays été.css.
        QTest::newRow("names in utf-8 and latin-1")
            << QJsonArray { entry(u"utf8-2.0.mdx"_s, mdx), latin1, entry(u"été.css"_s, u"text:utf8{}"_s) }
            << false << u"ok"_s << QStringList { u"utf8-2.0.mdx"_s, u"café.css"_s, u"été.css"_s };
        // Without their folders the two names differ only in case. The archive also breaks the
        // rule of one .mdx, so this row fixes which of the two is reported: the duplicate name.
        QTest::newRow("same base name in another case")
            << QJsonArray { entry(u"en/Dict.mdx"_s, mdx), entry(u"fr/dict.MDX"_s, mdx) } << false
            << u"mdict.zipDuplicateName"_s << QStringList { u"dict.MDX"_s };
        // An .mdx under __MACOSX does not count, which leaves an archive with a resource and no
        // dictionary.
        QTest::newRow("mdx only in a mac copy")
            << QJsonArray { entry(u"__MACOSX/utf8-2.0.mdx"_s, mdx), entry(u"utf8-2.0.mdd"_s, mdd) } << false
            << u"mdict.zipOneMdx"_s << QStringList();
        QTest::newRow("two mdx") << QJsonArray { entry(u"a.mdx"_s, mdx), entry(u"b.mdx"_s, mdx) } << false
                                 << u"mdict.zipOneMdx"_s << QStringList();
        // Neither stored nor deflated: the entry is refused although its name and its content are
        // fine.
        QTest::newRow("method 12") << QJsonArray { entry(u"utf8-2.0.mdx"_s, mdx, 12) } << false
                                   << u"mdict.zipInvalid"_s << QStringList();
        // Bit 0 of an entry's flags marks it as encrypted. The content here is not, so the flag
        // alone decides.
        QTest::newRow("encrypted bit")
            << QJsonArray { patched(entry(u"utf8-2.0.mdx"_s, mdx), { { u"flags"_s, 1 } }) } << false
            << u"mdict.zipInvalid"_s << QStringList();
        // The .mdx is whole and only the resource has a wrong checksum, yet the import fails as
        // one: no folder and no catalog entry may remain.
        QTest::newRow("bad crc of a resource") << QJsonArray { entry(u"utf8-2.0.mdx"_s, mdx),
            patched(entry(u"utf8-2.0.mdd"_s, mdd), { { u"crc"_s, 12345 } }) }
                                               << false << u"mdict.zipInvalid"_s << QStringList();
        // 64 MiB of zeros that say they are 4 KiB.
        QTest::newRow("deflate bomb")
            << QJsonArray { patched(entry(u"utf8-2.0.mdx"_s, u"zeros:67108864"_s), { { u"size"_s, 4096 } }) }
            << false << u"mdict.zipInvalid"_s << QStringList();
        // The content is not cut at the declared 100 bytes and taken for the file; the
        // contradiction makes the whole archive invalid.
        QTest::newRow("stored entry longer than declared") << QJsonArray { entry(u"utf8-2.0.mdx"_s, mdx),
            patched(entry(u"utf8-2.0.mdd"_s, mdd, 0), { { u"size"_s, 100 } }) }
                                                           << false << u"mdict.zipInvalid"_s << QStringList();
        // 2^60 does not fit a 32-bit size field, hence the 64-bit records. As a power of two it
        // goes through a JSON number, a double, without loss.
        QTest::newRow("more declared than the bound") << QJsonArray { entry(u"utf8-2.0.mdx"_s, mdx),
            patched(entry(u"utf8-2.0.mdd"_s, mdd), { { u"size"_s, double(qint64(1) << 60) } }) }
                                                      << true << u"mdict.zipTooLarge"_s << QStringList();
        // 3 x 2^62 wraps a 64-bit sum to a negative total, which no free-space check refuses.
        const QJsonObject huge { { u"size"_s, double(qint64(1) << 62) } };
        // The three sizes add up to 2^63 + 2^62, which a signed 64-bit number holds as -2^62. A
        // total looked at only after the adding would seem to fit anywhere.
        QTest::newRow("declared sizes that wrap") << QJsonArray {
            patched(entry(u"utf8-2.0.mdx"_s, mdx), huge), patched(entry(u"utf8-2.0.mdd"_s, mdd), huge),
            patched(entry(u"a.css"_s, u"text:p{}"_s), huge)
        } << true << u"mdict.zipTooLarge"_s << QStringList();
        // The .mdx and 9999 text files make exactly 10000 entries. The text files are never
        // extracted but still count towards the limit.
        QJsonArray crowded { entry(u"utf8-2.0.mdx"_s, mdx) };
        for (int i = 1; i < 10000; ++i)
            crowded.append(entry(u"readme-%1.txt"_s.arg(i), u"text:x"_s, 0));
        QTest::newRow("10000 entries") << crowded << false << u"ok"_s << QStringList { u"utf8-2.0.mdx"_s };
        // The row above keeps its 10000 entries, since QJsonArray copies on write; this entry only
        // makes the next row larger.
        crowded.append(entry(u"one-more.txt"_s, u"text:x"_s, 0));
        QTest::newRow("10001 entries") << crowded << false << u"mdict.zipTooManyFiles"_s << QStringList();
        // A resource in a ZIP has to bear the dictionary's base name, just as a picked one does.
        QTest::newRow("unmatched resource")
            << QJsonArray { entry(u"utf8-2.0.mdx"_s, mdx), entry(u"Other.mdd"_s, mdd) } << false
            << u"mdict.unmatchedResource"_s << QStringList();
        // The archive itself is fine; the refusal comes from the dictionary's format, and its key
        // is the same as for a picked file.
        QTest::newRow("mdict 3.0") << QJsonArray { entry(u"utf8-3.0.mdx"_s, u"whistooy/utf8-3.0.mdx"_s) }
                                   << false << u"mdict.unsupportedFormat"_s << QStringList();
        // An archive without entries counts as invalid, not as one that lacks an .mdx.
        QTest::newRow("no entries") << QJsonArray {} << false << u"mdict.zipInvalid"_s << QStringList();
    }
    void zipArchives()
    {
        QFETCH(QJsonArray, entries);
        QFETCH(bool, zip64);
        QFETCH(QString, outcome);
        QFETCH(QStringList, files);
        const MdictPickedFile archive = zip(entries, zip64);
        const Outcome o = import({ archive });
        QCOMPARE(o.kind, outcome);
        // Extraction never reports more than it was told to expect.
        for (const auto &[fraction, key] : std::as_const(m_progress))
            if (key == u"mdict.extracting")
                QVERIFY2(fraction <= 0.8 + 1e-9, qPrintable(QString::number(fraction)));
        // A failed import leaves no trace: no folder, no bundle, and a service ready for the next
        // one. For these rows `files` holds the name the message should show, or nothing if it
        // shows none.
        if (outcome != u"ok") {
            QVERIFY(versionFolders().isEmpty());
            QVERIFY(m_mdict->bundles().isEmpty());
            QVERIFY(!m_mdict->importing());
            if (!files.isEmpty())
                QCOMPARE(o.params.value(u"name"_s).toString(), files.first());
            return;
        }
        // The bundle lists its files in the order of the archive's entries, with folders and
        // skipped entries gone.
        QCOMPARE(o.bundle->files, files);
        QCOMPARE(versionFolders(), QStringList { o.bundle->directory });
        const QDir folder(QDir(root()).filePath(o.bundle->directory));
        QCOMPARE(contents(folder.filePath(u"utf8-2.0.mdx"_s)), contents(source(u"whistooy/utf8-2.0.mdx"_s)));
        // A new bundle's id is the SHA-256 of its .mdx alone; resources do not enter into it.
        QCOMPARE(o.bundle->id, sha256(source(u"whistooy/utf8-2.0.mdx"_s)));
        qint64 size = 0;
        for (const QString &f : files)
            size += QFileInfo(folder.filePath(f)).size();
        // sizeBytes covers the resources as well as the .mdx.
        QCOMPARE(o.bundle->sizeBytes, size);
        if (files.contains(u"utf8-2.0.mdd"_s))
            QCOMPARE(
                contents(folder.filePath(u"utf8-2.0.mdd"_s)), contents(source(u"whistooy/utf8-2.0.mdd"_s)));
        QCOMPARE(m_mdict->bundles(), QList<MdictBundle> { *o.bundle });
    }

    // The sum of the declared sizes against the bound and the free space, before a byte is
    // written (both made small here).
    void expansionBounds_data()
    {
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("free"); // -1: unknown
        QTest::addColumn<QString>("outcome");
        // The size of big.css in the test below, 2097152 bytes. With the .mdx it gives the exact
        // total that the archive declares; change both places together.
        const qint64 sheet = 2 * 1024 * 1024;
        const qint64 all = sheet + QFileInfo(source(u"whistooy/utf8-2.0.mdx"_s)).size();
        // A total equal to a limit still passes. The next two rows take one byte off one limit at
        // a time, so each of them names the check that fails.
        QTest::newRow("within both") << all << all << u"ok"_s;
        QTest::newRow("one byte over the cap") << all - 1 << qint64(-1) << u"mdict.zipTooLarge"_s;
        QTest::newRow("one byte over the free space") << all << all - 1 << u"mdict.noSpace"_s;
    }
    void expansionBounds()
    {
        QFETCH(qint64, cap);
        QFETCH(qint64, free);
        QFETCH(QString, outcome);
        qint64 asked = 0;
        // Both limits are replaced for this store: `cap` bounds the total, and the callback stands
        // in for the question about free space and counts how often it is put.
        m_store->setImportLimits({ cap, [&asked, free](const QString &) {
                                      ++asked;
                                      return free;
                                  } });
        // 2 MiB of zeros deflate to a few KiB.
        const MdictPickedFile archive = zip({ entry(u"utf8-2.0.mdx"_s, u"whistooy/utf8-2.0.mdx"_s),
            entry(u"big.css"_s, u"zeros:2097152"_s) });
        QCOMPARE(import({ archive }).kind, outcome);
        QCOMPARE(versionFolders().size(), outcome == u"ok" ? 1 : 0);
        // The cap comes first: when it refuses the archive, the free space is never asked for.
        QCOMPARE(asked > 0, outcome != u"mdict.zipTooLarge");
        // Nothing was extracted before the bound said no.
        if (outcome != u"ok")
            for (const auto &[fraction, key] : std::as_const(m_progress))
                QVERIFY(key != u"mdict.extracting");
    }

    // A stop set by another thread ends the listing; an import cancelled while it lists ends
    // cancelled and leaves nothing.
    void listingStops()
    {
        const MdictPickedFile archive = zip({ entry(u"utf8-2.0.mdx"_s, u"whistooy/utf8-2.0.mdx"_s) });
        // The flag is already set before the call, so the listing has to notice it and throw
        // instead of returning entries.
        std::atomic_bool stop { true };
        QVERIFY_THROWS_EXCEPTION(MdictImportCancelled, MdictZip::dictionaryEntries(archive.path, &stop));
        stop = false;
        // The same archive with the flag cleared lists its one entry, which shows that the
        // exception came from the flag.
        QCOMPARE(MdictZip::dictionaryEntries(archive.path, &stop).size(), 1);

        // Here the check itself throws. The small listing may be over before that has an effect,
        // so both ends are accepted: cancelled, or finished with the one entry.
        const auto cancelled = TestSupport::awaitTask(FileMdictStore::zipEntries(
            archive.path, [] { throw MdictImportCancelled(); }, 0));
        QVERIFY(cancelled.done);
        QVERIFY(
            cancelled.errorAs<MdictImportCancelled>() || (!cancelled.error && cancelled.value->size() == 1));
        // startTask() returns while the import is still under way, so cancelImport() arrives
        // before its end. Unlike above, only "cancelled" is accepted for the whole import.
        auto running = TestSupport::startTask(m_mdict->importFiles({ archive }, nullptr));
        m_mdict->cancelImport();
        QTRY_VERIFY_WITH_TIMEOUT(running->done, 60'000);
        QCOMPARE(outcomeOf(*running).kind, u"cancelled"_s);
        QVERIFY(versionFolders().isEmpty());
    }

    // Names a file system holds but a resource reference reads otherwise ("%" escapes, ":",
    // control characters) are stored under names the catalog reads back. The dictionary stays
    // through a restart, a catalog rewrite and another restart, under its own name.
    void oddNamesSurviveRestarts_data()
    {
        QTest::addColumn<bool>("zipped");
        QTest::addColumn<QString>("picked"); // the .mdx's name (in the ZIP: with a folder)
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("title");
        // Only the "%" is replaced, so "%20" becomes "_20" and is not read as a space. The title
        // keeps the name as it was picked.
        QTest::newRow("escape in a picked name")
            << false << u"Oxford%20Test.mdx"_s << u"Oxford_20Test.mdx"_s << u"Oxford%20Test"_s;
        QTest::newRow("colon in a picked name")
            << false << u"Longman: Test.mdx"_s << u"Longman_ Test.mdx"_s << u"Longman: Test"_s;
        QTest::newRow("tab in a picked name")
            << false << u"Tab\tName.mdx"_s << u"Tab_Name.mdx"_s << u"Tab\tName"_s;
        // In a picked name the backslash is an ordinary character and becomes "_"; in a ZIP entry
        // the same character separates folders.
        QTest::newRow("backslash in a picked name")
            << false << u"a\\dict.mdx"_s << u"a_dict.mdx"_s << u"a\\dict"_s;
        // The folder goes first and then the name is mapped: dicts/Collins%20Cobuild.mdx is stored
        // as Collins_20Cobuild.mdx.
        QTest::newRow("escape in a zip entry") << true << u"dicts/Collins%20Cobuild.mdx"_s
                                               << u"Collins_20Cobuild.mdx"_s << u"Collins%20Cobuild"_s;
    }
    void oddNamesSurviveRestarts()
    {
        QFETCH(bool, zipped);
        QFETCH(QString, picked);
        QFETCH(QString, stored);
        QFETCH(QString, title);
        MdictWriter w; // no Title: the bundle is named after its file
        w.add(u"about"_s, w.encodeText(u"first entry"_s));
        const QString mdxPath = m_tmp->filePath(u"untitled.mdx"_s);
        QVERIFY(w.writeTo(mdxPath));
        // The .mdd has to follow the .mdx through the same mapping to stay its resource. For the
        // ZIP row the stem keeps the folder, giving dicts/Collins%20Cobuild.mdd, while storedMdd
        // is Collins_20Cobuild.mdd without it.
        const QString stem = picked.left(picked.lastIndexOf(u'.'));
        const QString mddName = stem + u".mdd"_s;
        const QString storedMdd = stored.left(stored.lastIndexOf(u'.')) + u".mdd"_s;
        MdictBundle first;
        if (zipped) {
            // Built by hand because entry() looks for its data under testdata, and this .mdx was
            // written to the temporary folder.
            QJsonObject mdx { { u"name"_s, picked }, { u"method"_s, 8 }, { u"source"_s, mdxPath } };
            first = imported({ zip({ mdx, entry(mddName, u"whistooy/utf8-2.0.mdd"_s) }) });
        } else {
            // Copied by hand for the same reason: pick() takes testdata or text, not a file made
            // by the test.
            const QDir dir(m_tmp->filePath(u"odd"_s));
            QVERIFY(dir.mkpath(u"."_s));
            QVERIFY(QFile::copy(mdxPath, dir.filePath(picked)));
            QVERIFY(QFile::copy(source(u"whistooy/utf8-2.0.mdd"_s), dir.filePath(mddName)));
            first = imported({ { dir.filePath(picked), picked }, { dir.filePath(mddName), mddName } });
        }
        QCOMPARE(first.name, title);
        QCOMPARE(first.mdx, stored);
        QCOMPARE(first.files, (QStringList { stored, storedMdd }));
        const QString folder = QDir(root()).filePath(first.directory);
        QVERIFY(QFile::exists(QDir(folder).filePath(stored)));

        // Second start: listed, looked up, and the catalog written again (a language change).
        restart();
        // Compares whole bundles, so the name with its odd characters has to come back from the
        // catalog just as the stored file names do.
        QCOMPARE(m_mdict->bundles(), QList<MdictBundle> { first });
        const auto found = TestSupport::waitTask(m_store->lookup(first, u"about"_s));
        QVERIFY(found && found->html.contains(u"first entry"_s));
        m_mdict->setLanguage(first, DefinitionLanguage::target);
        // Third start: still there, folder and all.
        restart();
        QCOMPARE(m_mdict->bundles(), QList<MdictBundle> { first.withLanguage(DefinitionLanguage::target) });
        QVERIFY(QFile::exists(QDir(folder).filePath(storedMdd)));
        // The names were readable at both starts, so neither of them moved this dictionary out of
        // the way.
        QVERIFY(!m_mdict->hasSetAside());
    }

    // An entry the catalog cannot read (here as an older build wrote an escaped name) costs the
    // user no files: its folder is set aside at the next start and said so, once, and stays
    // through the catalog rewrite and the start after it.
    void unreadableEntryIsSetAside()
    {
        // A healthy neighbour: one unreadable entry must not cost the user the others.
        const MdictBundle kept = imported({ pick(u"utf8-2.0.mdx"_s, u"whistooy/utf8-2.0.mdx"_s) });
        QDir(root()).mkpath(u"old-version"_s);
        QVERIFY(
            QFile::copy(source(u"whistooy/utf8-2.0.mdx"_s), root() + u"/old-version/Oxford%20Test.mdx"_s));
        QByteArray catalog = catalogFile();
        // Takes off the closing bracket so that another entry can follow; the appended text brings
        // its own comma and a new bracket.
        catalog.chop(1);
        catalog
            += R"(,{"id":"old","directory":"old-version","name":"Oxford Test","mdx":"Oxford%20Test.mdx",)"
               R"("files":["Oxford%20Test.mdx"],"sizeBytes":1,"oxford":false,"definitionLanguage":"bilingual"}])";
        QFile f(QDir(root()).filePath(u"catalog.json"_s));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(catalog);
        f.close();
        restart(); // the service loads the catalog on its first start

        // The folder moves as a whole and keeps its own name and its file's name, escape included.
        const QString aside = QDir(root()).filePath(u"set-aside/old-version/Oxford%20Test.mdx"_s);
        QCOMPARE(m_mdict->bundles(), QList<MdictBundle> { kept });
        QVERIFY(!QDir(root()).exists(u"old-version"_s));
        QVERIFY(QFile::exists(aside));
        QCOMPARE(m_mdict->setAsideDirectory(), QDir(root()).filePath(u"set-aside"_s));
        QVERIFY(m_mdict->hasSetAside());
        // Returns the names from the catalog entries, not the folder names, and empties the list,
        // so the user is told once.
        QCOMPARE(m_mdict->takeSetAside(), QStringList { u"Oxford Test"_s });
        QVERIFY(!m_mdict->hasSetAside());

        // Any change rewrites the catalog from the bundles that were read, and so drops the
        // unreadable entry for good. From here on no entry points to the folder that was set
        // aside.
        m_mdict->setLanguage(kept, DefinitionLanguage::original); // the catalog without the entry
        QVERIFY(!catalogFile().contains("old-version"));
        restart();
        QCOMPARE(m_mdict->bundles(), QList<MdictBundle> { kept.withLanguage(DefinitionLanguage::original) });
        // A folder in the root that no entry names is swept by a load; one under set-aside is not.
        QVERIFY(QFile::exists(aside));
        QVERIFY(!m_mdict->hasSetAside());
        // An import goes on beside it.
        imported({ pick(u"test.mdx"_s, u"mdict4j/test.mdx"_s) });
        QVERIFY(QFile::exists(aside));
    }

    void brokenArchives_data()
    {
        QTest::addColumn<int>("cut"); // bytes cut off a good archive's end; -1: not a ZIP at all
        QTest::newRow("not a zip") << -1;
        // The end record of a ZIP without a comment is 22 bytes long, so 10 fewer leave it half
        // there. Cutting 200 removes it whole and reaches into what lies before it.
        QTest::newRow("end record cut") << 10;
        QTest::newRow("directory cut") << 200;
    }
    void brokenArchives()
    {
        QFETCH(int, cut);
        MdictPickedFile archive = zip({ entry(u"utf8-2.0.mdx"_s, u"whistooy/utf8-2.0.mdx"_s) });
        QFile f(archive.path);
        if (cut < 0) {
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The length is given because the text has a NUL after its sixth character, where
            // write() with a plain string would stop.
            f.write("Rar!\x1a\x07\x00 not a zip at all", 25);
            f.close();
        } else {
            QVERIFY(f.resize(f.size() - cut));
        }
        QCOMPARE(import({ archive }).kind, u"mdict.zipInvalid"_s);
        QVERIFY(versionFolders().isEmpty());
    }

    void pickedFiles_data()
    {
        QTest::addColumn<QStringList>("picked"); // "name=testdata path" or "name=text:..."
        QTest::addColumn<QString>("outcome");
        const QString mdx = u"whistooy/utf8-2.0.mdx"_s;
        const QString mdd = u"whistooy/utf8-2.0.mdd"_s;
        // An empty pick counts as cancelled, not as an error.
        QTest::newRow("nothing") << QStringList() << u"cancelled"_s;
        QTest::newRow("one style sheet") << QStringList { u"a.css=text:p{}"_s } << u"mdict.oneMdx"_s;
        // The base name is compared without regard to case, and a number after a dot still belongs
        // to it: dict.2.mdd goes with Dict.MDX.
        QTest::newRow("volumes") << QStringList { u"Dict.MDX="_s + mdx, u"dict.mdd="_s + mdd,
            u"dict.2.mdd="_s + mdd }
                                 << u"ok"_s;
        // A dot, an underscore or a hyphen may stand before the number, and the number may have
        // more than one digit.
        QTest::newRow("numbered volumes") << QStringList { u"Lexicon.mdx="_s + mdx, u"lexicon.1.mdd="_s + mdd,
            u"Lexicon_2.mdd="_s + mdd, u"Lexicon-10.mdd="_s + mdd, u"Lexicon.css=text:p{}"_s }
                                          << u"ok"_s;
        // Without a separator Lexicon2 is another name, not volume 2 of Lexicon.
        QTest::newRow("number without separator") << QStringList { u"Lexicon.mdx="_s + mdx,
            u"Lexicon2.mdd="_s + mdd } << u"mdict.unmatchedResource"_s;
        QTest::newRow("other resource")
            << QStringList { u"Lexicon.mdx="_s + mdx, u"Other.mdd="_s + mdd } << u"mdict.unmatchedResource"_s;
        // A ZIP skips such a file silently; one that was picked by hand is refused.
        QTest::newRow("other extension")
            << QStringList { u"dict.mdx="_s + mdx, u"dict.mdd.bak="_s + mdd } << u"mdict.invalidFiles"_s;
        // Two equal names fail as invalid files, although they are also two .mdx files; the row
        // fixes which of the two is reported.
        QTest::newRow("repeated name")
            << QStringList { u"dict.mdx="_s + mdx, u"dict.mdx="_s + mdx } << u"mdict.invalidFiles"_s;
        // The text "PK" is no archive, yet the answer is zipAlone and not zipInvalid: the .zip
        // ending decides before the content matters.
        QTest::newRow("zip with others")
            << QStringList { u"dict.mdx="_s + mdx, u"dict.zip=text:PK"_s } << u"mdict.zipAlone"_s;
        QTest::newRow("two mdx") << QStringList { u"a.mdx="_s + mdx, u"b.mdx="_s + mdx } << u"mdict.oneMdx"_s;
        QTest::newRow("mdict 3.0") << QStringList { u"d.mdx=whistooy/utf8-3.0.mdx"_s }
                                   << u"mdict.unsupportedFormat"_s;
        // The .mdx is supported and only the resource is not. The formats of both are checked
        // before anything enters the catalog.
        QTest::newRow("mdict 3.0 resource")
            << QStringList { u"d.mdx="_s + mdx, u"d.mdd=whistooy/utf8-3.0.mdd"_s }
            << u"mdict.unsupportedFormat"_s;
        // This row and the next two end without a key of their own, as an error of another type.
        QTest::newRow("lzo blocks") << QStringList { u"irish.mdx=knifer/en-irish.mdx"_s } << u"failed"_s;
        QTest::newRow("not a dictionary") << QStringList { u"d.mdx=text:hello"_s } << u"failed"_s;
        QTest::newRow("empty file") << QStringList { u"d.mdx=text:"_s } << u"failed"_s;
    }
    void pickedFiles()
    {
        QFETCH(QStringList, picked);
        QFETCH(QString, outcome);
        QList<MdictPickedFile> files;
        // The part before the first "=" is the name and everything after it the data, so the data
        // may hold further "=" signs.
        for (const QString &p : picked)
            files.append(pick(p.section(u'=', 0, 0), p.section(u'=', 1)));
        const Outcome o = import(files);
        QCOMPARE(o.kind, outcome);
        if (outcome != u"ok") {
            QVERIFY(versionFolders().isEmpty());
            // A first import that fails does not leave even an empty catalog behind.
            QVERIFY(!QFile::exists(QDir(root()).filePath(u"catalog.json"_s)));
            return;
        }
        QStringList names;
        for (const MdictPickedFile &f : std::as_const(files))
            names.append(f.name);
        // The bundle keeps the order and the spelling of the picked names; matching them without
        // regard to case does not change them.
        QCOMPARE(o.bundle->files, names);
        // Holds because each "ok" row lists its .mdx first.
        QCOMPARE(o.bundle->mdx, names.first());
        // The name comes from the title inside the dictionary, whatever the picked file is called.
        QCOMPARE(o.bundle->name, u"utf-8_2.0_title"_s);
        // The folder holds the picked files and nothing else. Both lists are sorted the same way,
        // since the picked order is not that of a directory listing.
        QStringList onDisk = QDir(QDir(root()).filePath(o.bundle->directory)).entryList(QDir::Files);
        onDisk.sort();
        names.sort();
        QCOMPARE(onDisk, names);
    }

    void progressOfAFilesImport()
    {
        imported({ pick(u"utf8-2.0.mdx"_s, u"whistooy/utf8-2.0.mdx"_s),
            pick(u"utf8-2.0.mdd"_s, u"whistooy/utf8-2.0.mdd"_s) });
        // Copying fills the first 0.8 in proportion to the size: 0.8 * 3357 / 4969, about 0.54,
        // after the first file and 0.8 after the second. The two numbers belong to these test
        // files and change with them.
        const QList<QPair<double, QString>> expected { { 0.0, u"mdict.copying"_s },
            { 0.8 * 3357 / 4969, u"mdict.copying"_s }, { 0.8, u"mdict.copying"_s },
            { 0.82, u"mdict.validating"_s }, { 0.99, u"mdict.validating"_s }, { 1.0, u"mdict.done"_s } };
        // Compared first, so that the index stays inside both lists.
        QCOMPARE(m_progress.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QVERIFY2(qAbs(m_progress[i].first - expected[i].first) < 1e-9, qPrintable(QString::number(i)));
            QCOMPARE(m_progress[i].second, expected[i].second);
        }
    }

    void nameAndOxford_data()
    {
        QTest::addColumn<QString>("title"); // null: no Title attribute
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("oxford");
        // Both classes have to occur for `oxford` to be true; the "no title" row has only the
        // first of them and expects false.
        const QString both = u"<span class=\"o-def-eng\">a</span><span class=\"o-def-simp\">b</span>"_s;
        QTest::newRow("markup title")
            << u"<b>Big</b> <i>Dictionary</i> "_s << both << u"Big Dictionary"_s << true;
        // With its tags removed this title is empty, and the name falls back to the file's,
        // without the extension.
        QTest::newRow("only markup") << u"<img src=\"x.png\"><br>"_s << both << u"Lexicon"_s << true;
        // The entities are decoded once and tags are removed after that: "&lt;b&gt;Big&lt;/b&gt;"
        // turns into a tagged "Big", and only the word remains.
        QTest::newRow("an escaped tag")
            << u"&lt;b&gt;Big&lt;/b&gt; &amp; Co&#x2122;"_s << u"plain"_s << u"Big & Co\u2122"_s << false;
        // Escaped twice, the text content itself reads as a tag: it is kept as text (and drawn so).
        QTest::newRow("a tag as text")
            << u"&amp;lt;b&amp;gt;Bold&amp;lt;/b&amp;gt;"_s << u"plain"_s << u"<b>Bold</b>"_s << false;
        QTest::newRow("no title") << QString() << u"<span class=\"o-def-eng\">a</span>"_s << u"Lexicon"_s
                                  << false;
        QTest::newRow("plain title") << u"  Plain  "_s << u"plain"_s << u"Plain"_s << false;
    }
    void nameAndOxford()
    {
        QFETCH(QString, title);
        QFETCH(QString, book);
        QFETCH(QString, name);
        QFETCH(bool, oxford);
        MdictWriter w;
        // A null title leaves the attribute out altogether.
        if (!title.isNull())
            w.attributes.insert(u"Title"_s, title);
        w.add(u"about"_s, w.encodeText(u"first"_s));
        w.add(u"book"_s, w.encodeText(book));
        const QString path = m_tmp->filePath(u"Lexicon.mdx"_s);
        QVERIFY(w.writeTo(path));
        const MdictBundle b = imported({ { path, u"Lexicon.mdx"_s } });
        QCOMPARE(b.name, name);
        QCOMPARE(b.oxford, oxford);
        // A title in Chinese from a real dictionary comes through unharmed, next to the one
        // written above.
        QCOMPARE(
            imported({ pick(u"p.mdx"_s, u"knifer/poisonous-plants.mdx"_s) }).name, u"中国有毒植物数据库"_s);
    }

    void replacingKeepsIdAndLanguage()
    {
        const MdictBundle first = imported({ pick(u"utf8-2.0.mdx"_s, u"whistooy/utf8-2.0.mdx"_s) });
        const MdictBundle other = imported({ pick(u"test.mdx"_s, u"mdict4j/test.mdx"_s) });
        // Set before the replacement, so that the old version differs from a fresh import in both
        // language and selection.
        m_mdict->setLanguage(first, DefinitionLanguage::target);
        m_mdict->select(first);
        // Created after select(), so the selection's own signal is not counted. The name hides the
        // source() helper within this test; pick() and entry() still reach it.
        QSignalSpy source(m_settings.get(), &DictionarySettingsService::sourceChanged);

        // Same name in another case, other content: asked, and declining leaves everything.
        QList<MdictBundle> asked;
        const QByteArray before = catalogFile();
        QCOMPARE(import({ pick(u"UTF8-2.0.MDX"_s, u"whistooy/utf16-2.0.mdx"_s) }, false, std::nullopt, &asked)
                     .kind,
            u"cancelled"_s);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().id, first.id);
        // Byte for byte the same catalog, so declining did not even rewrite it in another form.
        QCOMPARE(catalogFile(), before);
        QCOMPARE(versionFolders().size(), 2);

        const Outcome o
            = import({ pick(u"UTF8-2.0.MDX"_s, u"whistooy/utf16-2.0.mdx"_s) }, true, std::nullopt, &asked);
        QCOMPARE(o.kind, u"ok"_s);
        // The id stays although the content is now another file's, so after a replacement it is no
        // longer the hash of the .mdx. That keeps the selection valid.
        QCOMPARE(o.bundle->id, first.id);
        QCOMPARE(o.bundle->mdx, u"UTF8-2.0.MDX"_s);
        QCOMPARE(o.bundle->definitionLanguage, DefinitionLanguage::target);
        QCOMPARE(m_mdict->bundles(), (QList<MdictBundle> { other, *o.bundle })); // moved to the end
        QVERIFY(!QDir(root()).exists(first.directory));
        // The selection is found by its id and leads to the new folder; the old one is gone.
        QCOMPARE(m_mdict->selectedBundle()->directory, o.bundle->directory);
        QCOMPARE(source.size(), 1); // the selection's listeners see the new version

        // Same content under another name: found by its hash.
        const Outcome renamed
            = import({ pick(u"renamed.mdx"_s, u"mdict4j/test.mdx"_s) }, true, std::nullopt, &asked);
        QCOMPARE(asked.last().id, other.id);
        QCOMPARE(renamed.bundle->id, other.id);
        // Still two: each replacement removes the folder of the version before it.
        QCOMPARE(versionFolders().size(), 2);

        // A ZIP never replaces: it names what is there.
        const Outcome again = import({ zip({ entry(u"x/renamed.MDX"_s, u"whistooy/utf8-2.0.mdx"_s) }) });
        QCOMPARE(again.kind, u"mdict.zipExists"_s);
        // The message shows the dictionary's title, not its file name. The match is on
        // renamed.mdx, without regard to folder and case, though the ZIP holds the file whose hash
        // is the first bundle's id.
        QCOMPARE(again.params.value(u"name"_s).toString(), u"EJDIC"_s);
        QCOMPARE(versionFolders().size(), 2);
    }

    void addingResources()
    {
        const MdictBundle bare = imported({ pick(u"utf8-2.0.mdx"_s, u"whistooy/utf8-2.0.mdx"_s) });
        QVERIFY(!bare.hasResources());
        m_mdict->setLanguage(bare, DefinitionLanguage::original);
        // Read from the catalog again, because `bare` is a copy from before the language change
        // and would bring the old language with it.
        const MdictBundle withCss = m_store->catalog().first();

        const Outcome o
            = import({ pick(u"utf8-2.0.mdd"_s, u"whistooy/utf8-2.0.mdd"_s), pick(u"x.css"_s, u"text:p{}"_s) },
                true, withCss);
        QCOMPARE(o.kind, u"ok"_s);
        QCOMPARE(o.bundle->id, bare.id);
        // The newly picked files come first, then those kept from the old version.
        QCOMPARE(o.bundle->files, (QStringList { u"utf8-2.0.mdd"_s, u"x.css"_s, u"utf8-2.0.mdx"_s }));
        QCOMPARE(o.bundle->definitionLanguage, DefinitionLanguage::original);
        QVERIFY(o.bundle->hasResources());
        // Adding resources also makes a new version folder, and the old one is removed after it.
        QCOMPARE(versionFolders(), QStringList { o.bundle->directory });
        // Looks a resource up in the new .mdd, so the added file is used and not merely stored.
        const auto file = TestSupport::waitTask(m_store->resource(*o.bundle, u"file.txt"_s));
        QCOMPARE(file ? file->data : QByteArray(), QByteArray("Flat resource path\n"));

        // A picked resource of an existing name replaces it.
        const Outcome replaced
            = import({ pick(u"utf8-2.0.mdd"_s, u"whistooy/gbk-2.0.mdd"_s) }, true, *o.bundle);
        QCOMPARE(replaced.kind, u"ok"_s);
        // The other .mdd was picked under the existing name, so only the bytes on disk show which
        // one is there.
        QCOMPARE(contents(QDir(root()).filePath(replaced.bundle->directory + u"/utf8-2.0.mdd"_s)),
            contents(source(u"whistooy/gbk-2.0.mdd"_s)));
        QCOMPARE(replaced.bundle->files.size(), 3);

        // Adding takes resources only: a second .mdx, a resource with another base name and a ZIP
        // are each refused, and the current folder stays as it was.
        QCOMPARE(import({ pick(u"more.mdx"_s, u"whistooy/utf8-2.0.mdx"_s) }, true, *replaced.bundle).kind,
            u"mdict.oneMdx"_s);
        QCOMPARE(import({ pick(u"other.mdd"_s, u"whistooy/utf8-2.0.mdd"_s) }, true, *replaced.bundle).kind,
            u"mdict.unmatchedResource"_s);
        QCOMPARE(
            import({ zip({ entry(u"utf8-2.0.mdd"_s, u"whistooy/utf8-2.0.mdd"_s) }) }, true, *replaced.bundle)
                .kind,
            u"mdict.zipAlone"_s);
        QCOMPARE(versionFolders(), QStringList { replaced.bundle->directory });
    }

    void cancelStopsAtTheNextChunk_data()
    {
        QTest::addColumn<bool>("asZip");
        QTest::newRow("copying") << false;
        QTest::newRow("extracting") << true;
    }
    void cancelStopsAtTheNextChunk()
    {
        QFETCH(bool, asZip);
        // 1.7 MB: two chunks, so a cancel after the first is seen before the second.
        const QString big = u"knifer/poisonous-plants.mdx"_s;
        // The entry is stored, not deflated, so the archive holds the full 1.7 MB and extraction
        // has as many chunks as copying.
        const MdictPickedFile file = asZip ? zip({ entry(u"p.mdx"_s, big, 0) }) : pick(u"p.mdx"_s, big);
        // The start reports 0 and is let through; the first report above 0 comes after a written
        // chunk and cancels. The recorder from start() was connected earlier, so it notes that
        // report before the cancel.
        const auto canceller = connect(m_mdict.get(), &MdictService::importProgressChanged, this, [this] {
            if (m_mdict->importProgress() > 0)
                m_mdict->cancelImport();
        });
        QCOMPARE(import({ file }).kind, u"cancelled"_s);
        // Otherwise the import at the end of this test would be cancelled as well.
        disconnect(canceller);
        QCOMPARE(m_progress.size(), 2); // the start, and the one chunk written
        QVERIFY(versionFolders().isEmpty());
        QVERIFY(m_store->openPaths().isEmpty());
        QVERIFY(!m_mdict->importing());
        // The next import starts afresh.
        QCOMPARE(import({ pick(u"utf8-2.0.mdx"_s, u"whistooy/utf8-2.0.mdx"_s) }).kind, u"ok"_s);
    }

    void importsThatCannotStartAreCancelled()
    {
        // One at a time: the second ends at once, the first is not disturbed.
        auto running = TestSupport::startTask(
            m_mdict->importFiles({ pick(u"p.mdx"_s, u"knifer/poisonous-plants.mdx"_s) }, nullptr));
        // Already true when startTask() returns, which is what turns the second import away.
        QVERIFY(m_mdict->importing());
        // A second import is not queued and gives no error; it just ends as cancelled, and the
        // files it was given are not imported.
        QCOMPARE(import({ pick(u"utf8-2.0.mdx"_s, u"whistooy/utf8-2.0.mdx"_s) }).kind, u"cancelled"_s);
        QTRY_VERIFY_WITH_TIMEOUT(running->done, 120'000);
        QVERIFY(!running->error);
        QCOMPARE(m_mdict->bundles().size(), 1);

        // A catalog that failed to load is never overwritten.
        QFile catalog(QDir(root()).filePath(u"catalog.json"_s));
        QVERIFY(catalog.open(QIODevice::WriteOnly | QIODevice::Truncate));
        catalog.write("[{broken");
        catalog.close();
        m_mdict->reload();
        QVERIFY(m_mdict->loadFailed());
        QCOMPARE(import({ pick(u"utf8-2.0.mdx"_s, u"whistooy/utf8-2.0.mdx"_s) }).kind, u"cancelled"_s);
        // The broken text stays as it is, so its content is not lost to a new catalog.
        QCOMPARE(catalogFile(), QByteArray("[{broken"));
        // No entry could be read, yet the first dictionary's folder is still there: a failed load
        // does not sweep folders as unlisted.
        QCOMPARE(versionFolders().size(), 1);
    }

    void deleting()
    {
        const MdictBundle a = imported({ pick(u"utf8-2.0.mdx"_s, u"whistooy/utf8-2.0.mdx"_s) });
        const MdictBundle b = imported({ pick(u"test.mdx"_s, u"mdict4j/test.mdx"_s) });
        const MdictBundle c = imported({ pick(u"gbk-2.0.mdx"_s, u"whistooy/gbk-2.0.mdx"_s) });
        // The selection is what the following steps watch: it has to outlast the deletion of
        // another dictionary and end with its own.
        m_mdict->select(a);

        // Another dictionary: the selection stays; a folder already gone is no obstacle.
        QVERIFY(QDir(QDir(root()).filePath(b.directory)).removeRecursively());
        TestSupport::waitTask(m_mdict->deleteBundle(b));
        QCOMPARE(m_mdict->bundles(), (QList<MdictBundle> { a, c }));
        QCOMPARE(m_settings->source(), DictSource::Mdict);

        // While an import runs nothing changes.
        auto running = TestSupport::startTask(
            m_mdict->importFiles({ pick(u"p.mdx"_s, u"knifer/poisonous-plants.mdx"_s) }, nullptr));
        TestSupport::waitTask(m_mdict->deleteBundle(a));
        // Still a and c: the deletion asked for during the import returned without removing
        // anything.
        QCOMPARE(m_store->catalog().size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(running->done, 120'000);

        // The selection: back to the default source, the stored id stays.
        TestSupport::waitTask(m_mdict->deleteBundle(a));
        QVERIFY(!QDir(root()).exists(a.directory));
        QVERIFY(m_settings->source() != DictSource::Mdict);
        QCOMPARE(m_kv->string(DictionarySettingsService::mdictIdKey), a.id);

        // A directory that is not one plain folder name of the root is never deleted.
        QDir(m_tmp->path()).mkpath(u"outside/keep"_s);
        // The id of c with a folder outside the root: from root(), "../outside" leads to the
        // folder made above.
        MdictBundle hostile = c;
        hostile.directory = u"../outside"_s;
        TestSupport::waitTask(m_mdict->deleteBundle(hostile));
        QVERIFY(QDir(m_tmp->path()).exists(u"outside/keep"_s));
        QVERIFY(QDir(root()).exists(c.directory)); // c left the catalog; the next load sweeps it
        // Of a, c and the dictionary imported in between, only the last is left. The entry of c
        // went by its id although no folder was removed.
        QCOMPARE(m_store->catalog().size(), 1);
        m_mdict->reload();
        QVERIFY(!QDir(root()).exists(c.directory));
    }

    void definitionLanguage()
    {
        const MdictBundle a = imported({ pick(u"utf8-2.0.mdx"_s, u"whistooy/utf8-2.0.mdx"_s) });
        const MdictBundle b = imported({ pick(u"test.mdx"_s, u"mdict4j/test.mdx"_s) });
        m_mdict->setLanguage(a, DefinitionLanguage::original);
        QCOMPARE(
            m_mdict->bundles(), (QList<MdictBundle> { a.withLanguage(DefinitionLanguage::original), b }));
        // A second store on the same folder reads what is on disk, apart from what the service
        // holds in memory.
        FileMdictStore fresh(root());
        QCOMPARE(fresh.load().first().definitionLanguage, DefinitionLanguage::original);

        // A bundle no longer listed: the catalog is written again, unchanged.
        const QByteArray before = catalogFile();
        MdictBundle gone = a;
        gone.id = u"gone"_s;
        // Without the file, a catalog that is there afterwards proves that a write took place.
        QFile::remove(QDir(root()).filePath(u"catalog.json"_s));
        m_mdict->setLanguage(gone, DefinitionLanguage::target);
        QCOMPARE(catalogFile(), before);
    }

    void catalogWriteOrderAndStalePending()
    {
        const MdictBundle a = imported({ pick(u"utf8-2.0.mdx"_s, u"whistooy/utf8-2.0.mdx"_s) });
        // Compared as bytes, so the order of the keys (id, directory, name) and the absence of
        // spaces are part of the check.
        const QByteArray head = "[{\"id\":\"" + a.id.toLatin1() + "\",\"directory\":\""
            + a.directory.toLatin1() + "\",\"name\":";
        QVERIFY(catalogFile().startsWith(head));
        QVERIFY(!QFile::exists(QDir(root()).filePath(u"catalog.pending"_s)));

        // A write interrupted before its rename: the load reads the previous catalog.
        const QString pending = QDir(root()).filePath(u"catalog.pending"_s);
        QFile stale(pending);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("[{\"id\":\"half a wri");
        stale.close();
        // A store of its own, with nothing in memory from the import, so it depends on the files
        // alone.
        FileMdictStore fresh(root());
        QCOMPARE(fresh.load(), QList<MdictBundle> { a });
        // The service also imports without settings. It is separate from m_mdict, so its progress
        // is not recorded.
        MdictService service(&fresh, nullptr);
        service.onInit();
        const Outcome o = outcomeOf(TestSupport::awaitTask(
            service.importFiles({ pick(u"test.mdx"_s, u"mdict4j/test.mdx"_s) }, nullptr), 120'000));
        QCOMPARE(o.kind, u"ok"_s);
        // The next successful write replaces the half-written file and renames it, so no pending
        // file remains.
        QVERIFY(!QFile::exists(pending));
        QCOMPARE(FileMdictStore(root()).load().size(), 2);

        // A pending name that is a link is replaced, never written through.
        const QString outside = m_tmp->filePath(u"outside.json"_s);
        QFile target(outside);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("keep");
        target.close();
        // Makes catalog.pending a link to the file outside. A write that followed the link would
        // change "keep".
        QVERIFY(QFile::link(outside, pending));
        fresh.saveLanguage(a, DefinitionLanguage::target);
        QCOMPARE(contents(outside), QByteArray("keep"));
        // The save itself succeeded, so the link was not simply a reason to give up.
        QCOMPARE(FileMdictStore(root()).load().first().definitionLanguage, DefinitionLanguage::target);
    }
};

// Runs with a QCoreApplication, whose event loop the tasks need, and without a display. The moc
// file is included because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestMdictImport)
#include "tst_mdict_import.moc"
