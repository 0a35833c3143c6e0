/*
 * Checks the offline dictionary service against real SQLite files and a fake download host:
 * lookups, row parsing, status changes, and the path from download through digest check and
 * unpacking to installation. buildSampleDb() copies a sample database and adds the rows the cases
 * need, while gzip() and sha256() turn such a file into the archive and sidecar the host serves.
 * Rig joins a temporary folder, the backend and the service. The service answers lookups only
 * after a status refresh has found the file, so installSample() ends with one. Failed or cancelled
 * downloads must leave no partial files and keep an installed database intact.
 */
#include "services/dict/local_dict_service.h"

#include "fake_backend.h"
#include "support/task_wait.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <zlib.h>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using OptText = std::optional<QString>;

namespace {

// Archive and sidecar have separate routes, so a test can replace one reply and leave the other as
// it was.
const char *archiveRoute = "/storage/apps/merlowave/dict/ecdict-v2.db.gz";
const char *sidecarRoute = "/storage/apps/merlowave/dict/ecdict-v2.db.gz.sha256";

// Runs statements on a writable connection of its own.
void execAll(const QString &path, const QStringList &statements)
{
    // Qt keeps connections in a global list by name; a fresh UUID keeps this one apart from the
    // service's own connection to the same file. The inner block destroys the database and query
    // objects before removeDatabase(), which would otherwise warn that the connection is still in
    // use.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        for (const QString &s : statements)
            QVERIFY2(q.exec(s), qPrintable(s + u": "_s + q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Fills the id and an optional tail into a fixed JSON object. A non-empty `extra` has to begin
// with a comma, as it follows the senses array directly. The text goes into a quoted SQL literal,
// so it must not contain a single quote.
QString glimraContent(const QString &id, const QString &extra = {})
{
    return uR"({"origin":"glimra","glimra_id":"%1","media":6,"senses":[{"part_of_speech":"v.","definition":"去"}]%2})"_s
        .arg(id, extra);
}

// The real sample (ecdict-mini.db, the published schema) plus the rows the cases need.
void buildSampleDb(const QString &path)
{
    // QFile::copy() refuses to overwrite, so an older file has to go first.
    QFile::remove(path);
    QVERIFY(QFile::copy(TestSupport::testdata(u"ecdict/ecdict-mini.db"_s), path));
    // The copy takes over the permissions of the test data, which may be read-only; the inserts
    // below need write access.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // The values follow this column order. The rows carry deliberate oddities: a double space
    // among the tags of "go", NULL columns and a text oxford value in "perceived", and an é kept
    // in the sw of "café". Single quotes inside a value are doubled for SQL.
    const QString insert
        = u"INSERT INTO stardict (word, sw, phonetic, translation, pos, collins, oxford, tag, exchange) VALUES "_s;
    execAll(path,
        {
            insert + uR"(('go', 'go', 'ɡəʊ', 'v. 去；走
n. 尝试
[网络] 围棋', 'v/n', 5, 1, 'zk gk  cet4', 'p:went/d:gone/i:going/3:goes'))"_s,
            insert + uR"(('went', 'went', 'went', 'v. 去（go的过去式）', 'v', 0, 0, '', '0:go/1:p'))"_s,
            insert
                + uR"(('perceive', 'perceive', 'pə''si:v', 'vt. 察觉，感觉；理解；认知', 'v', 3, 1, 'cet4 cet6 ky toefl ielts gre', 'd:perceived/p:perceived/3:perceives/i:perceiving'))"_s,
            insert
                + uR"(('perceived', 'perceived', '', 'adj. 感知到的', 'a', NULL, 'x', NULL, '0:perceive/1:pd'))"_s,
            insert + uR"(('email', 'email', 'ˈiːmeɪl', 'n. 电子邮件', 'n', 2, 0, 'cet6', NULL))"_s,
            insert + uR"(('café', 'café', 'kæˈfeɪ', 'n. 咖啡馆', 'n', 0, 0, '', ''))"_s,
            insert + uR"(('apple', 'apple', 'ˈæpl', 'n. 苹果', 'n', 3, 1, 'zk', ''))"_s,
            u"CREATE TABLE glimra (word TEXT COLLATE NOCASE NOT NULL UNIQUE, content TEXT)"_s,
            u"INSERT INTO glimra VALUES ('go', '%1')"_s.arg(glimraContent(u"g-go"_s)),
            u"INSERT INTO glimra VALUES ('Perceived', '%1')"_s.arg(glimraContent(u"g-perceived"_s)),
            u"INSERT INTO glimra VALUES ('broken', '{not json')"_s,
            u"INSERT INTO glimra VALUES ('nullish', NULL)"_s,
        });
}

QByteArray gzip(const QByteArray &data)
{
    // Zeroed fields make zlib use its own allocation functions.
    z_stream zs {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of the zlib
    // ones.
    deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() needs the initialised stream and gives the largest possible output, so the
    // single deflate() call with Z_FINISH completes. What was not used is cut off afterwards
    // through avail_out.
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))) + 64, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(out.size() - qsizetype(zs.avail_out));
    deflateEnd(&zs);
    return out;
}

QString sha256(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A service on a temporary support folder; the download host is the fake backend.
struct Rig {
    // Destruction runs from the bottom up: the service goes first, while its backend and folder
    // still exist.
    QTemporaryDir dir;
    FakeBackend backend;
    std::unique_ptr<LocalDictService> service;

    // `tune` runs after the two time-outs are set and can change any option, including those. It
    // has to act before the service is built from the options.
    explicit Rig(int connectMs = 5000, int idleMs = 5000,
        const std::function<void(LocalDictStoreImpl::Options &)> &tune = {})
    {
        // Started first, because the service gets the backend's base URL below.
        backend.start();
        LocalDictStoreImpl::Options options { dictDir(), connectMs, idleMs };
        if (tune)
            tune(options);
        service = std::make_unique<LocalDictService>(options, QUrl(backend.baseUrl()));
    }
    QString dictDir() const { return dir.filePath(u"dict"_s); }
    QString db() const { return dir.filePath(u"dict/ecdict-v2.db"_s); }
    // Files of an unfinished download. A folder that does not exist gives an empty list, so the
    // check also works when nothing was ever written.
    QStringList leftovers() const
    {
        return QDir(dictDir()).entryList({ u"*.part"_s, u"*.tmp"_s }, QDir::Files);
    }
    void installSample()
    {
        QDir().mkpath(dictDir());
        buildSampleDb(db());
        service->refreshStatus();
    }
};

} // namespace

Q_DECLARE_METATYPE(LocalDictDownloadOutcome)

class TestLocalDict : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void realSampleLookups_data();
    void realSampleLookups();
    void sampleQuirksSurvive();
    void enhancedAndBaseForm_data();
    void enhancedAndBaseForm();
    void failuresAreLoggedAndPassedOn();
    void unreadableRowsArePassedOver_data();
    void unreadableRowsArePassedOver();
    void notReadyAnswersAbsent();
    void supersededFileIsDeleted();
    void folderWithUriCharacters();
    void mapRowExchangeAndFields();
    void parseSenses_data();
    void parseSenses();
    void searchKey();

    void downloadInstalls();
    void sidecarForms_data();
    void sidecarForms();
    void failureKeepsInstalledFile();
    void noLengthSkipsToUnpacking();
    void secondCallIsRefused();
    void stallsTimeOut_data();
    void stallsTimeOut();
    void cancelEndsDownload();
    void removeDeletesFile();
    void hostileDownloads_data();
    void hostileDownloads();
};

void TestLocalDict::realSampleLookups_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<OptText>("headword");
    QTest::newRow("trimmed, any case") << u"  Community service "_s << OptText(u"community service"_s);
    // The input is tried as written before its search key, so a headword that matches directly
    // wins over others that share the key.
    QTest::newRow("exact before key")
        << u"Community Service Network"_s << OptText(u"Community Service Network"_s);
    QTest::newRow("search key: hood") << u"hood"_s << OptText(u"'hood"_s);
    // The search key drops the hyphen as well as the space: "why-not" becomes "whynot", the key
    // under which "why not" is found.
    QTest::newRow("search key: why-not") << u"why-not"_s << OptText(u"why not"_s);
    QTest::newRow("search key: hyphen dropped") << u"e-mail"_s << OptText(u"email"_s);
    // Nothing is left of this input once the key is made; an empty key must end as a miss and not
    // match some row.
    QTest::newRow("punctuation only") << u"!!!"_s << OptText();
    QTest::newRow("blank") << u"   "_s << OptText();
    QTest::newRow("missing") << u"zzzz"_s << OptText();
    // the database keeps é in sw, the search key does not: a miss, as the rules say
    QTest::newRow("café as cafe") << u"cafe"_s << OptText();
    // Only the ASCII letter C differs in case here, so the word is found directly and the search
    // key is not needed.
    QTest::newRow("café as written") << u"Café"_s << OptText(u"café"_s);
}

void TestLocalDict::realSampleLookups()
{
    QFETCH(QString, input);
    QFETCH(OptText, headword);
    Rig rig;
    rig.installSample();
    const auto entry = rig.service->lookup(input, false);
    // A miss is turned into an empty OptText, so hits and misses go through the same comparison.
    QCOMPARE(entry ? OptText(entry->word) : OptText(), headword);
    if (entry)
        QCOMPARE(entry->source, DictSource::EcdictOffline);
}

void TestLocalDict::sampleQuirksSurvive()
{
    Rig rig;
    rig.installSample();
    const auto hood = rig.service->lookup(u"'hood"_s, false);
    QVERIFY(hood);
    QCOMPARE(hood->phonetics.size(), 1);
    QCOMPARE(hood->phonetics[0].uk, OptText(u"hʊd"_s));
    QCOMPARE(hood->senses.size(), 3);
    QCOMPARE(hood->senses[0].partOfSpeech, u"n."_s);
    QCOMPARE(hood->senses[1].partOfSpeech, u"v."_s);
    // The third line begins with a bracketed tag and not an abbreviation, so it has no part of
    // speech and the tag stays in the definition.
    QCOMPARE(hood->senses[2].partOfSpeech, QString());
    QVERIFY(hood->senses[2].definition.startsWith(u"[网络]"_s));
    QVERIFY(!hood->collins && !hood->oxford && hood->tags.isEmpty());
    // the row whose columns are shifted in the source data: read as it stands
    const auto shifted = rig.service->lookup(u"plant material (as straw)\\nv. cover with thatch"_s, false);
    QVERIFY(shifted);
    // The headword holds a backslash and an n as two characters, not a line break. The oxford
    // column counts as a flag, so any non-zero number reads as true.
    QVERIFY(shifted->oxford); // 19178
    QVERIFY(!shifted->collins);
    QCOMPARE(shifted->tags, QStringList { u"20118"_s });
    QCOMPARE(shifted->senses.size(), 1);
    QCOMPARE(shifted->senses[0].definition, u"1"_s);
    // NULL columns and a text oxford value read as empty and 0
    const auto perceived = rig.service->lookup(u"perceived"_s, false);
    QVERIFY(perceived);
    QVERIFY(perceived->phonetics.isEmpty() && perceived->tags.isEmpty());
    QVERIFY(!perceived->oxford && !perceived->collins);
    // The exchange text is "0:perceive/1:pd". The 0 item becomes the base form; the 1 item is
    // dropped and does not turn up as an inflection.
    QCOMPARE(perceived->baseForm, OptText(u"perceive"_s));
    QVERIFY(perceived->inflections.isEmpty());
    const auto go = rig.service->lookup(u"go"_s, false);
    // The stored text has two spaces between "gk" and "cet4"; no empty tag may come out of them.
    QCOMPARE(go->tags, (QStringList { u"zk"_s, u"gk"_s, u"cet4"_s }));
    QCOMPARE(go->collins, std::optional<qint64>(5));
    QVERIFY(go->oxford);
    // The four items p, d, i and 3 of its exchange text.
    QCOMPARE(go->inflections.size(), 4);
}

void TestLocalDict::enhancedAndBaseForm_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("enhanced");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QString>("word");
    QTest::addColumn<OptText>("glimraId");
    QTest::addColumn<OptText>("baseForm");
    // "went" has no Glimra row, but its ECDICT row names "go" as base form ("0:go"), and "go" has
    // one. That entry is returned whole, under the word "go" and without a base form.
    QTest::newRow("went redirects to go's Glimra entry")
        << u"went"_s << true << false << u"go"_s << OptText(u"g-go"_s) << OptText();
    // With `exact` set the detour through the base form is not taken, so the word asked for is the
    // word returned.
    QTest::newRow("exact: ECDICT entry of went")
        << u"went"_s << true << true << u"went"_s << OptText() << OptText(u"go"_s);
    QTest::newRow("not enhanced") << u"went"_s << false << false << u"went"_s << OptText()
                                  << OptText(u"go"_s);
    // The Glimra table ignores case, and the entry carries the spelling of the row, "Perceived",
    // not that of the input.
    QTest::newRow("Glimra first for the word itself")
        << u"PERCEIVED"_s << true << true << u"Perceived"_s << OptText(u"g-perceived"_s) << OptText();
    // The base form is looked up and has no Glimra row, so the lookup returns the word's own
    // ECDICT entry, with the base form still filled in.
    QTest::newRow("base form without Glimra row")
        << u"gone"_s << true << false << u"gone"_s << OptText() << OptText(u"apple"_s);
    QTest::newRow("no Glimra row, no base form")
        << u"apple"_s << true << false << u"apple"_s << OptText() << OptText();
}

void TestLocalDict::enhancedAndBaseForm()
{
    QFETCH(QString, input);
    QFETCH(bool, enhanced);
    QFETCH(bool, exact);
    QFETCH(QString, word);
    QFETCH(OptText, glimraId);
    QFETCH(OptText, baseForm);
    Rig rig;
    rig.installSample();
    if (input == u"gone"_s) // a row whose base form has no Glimra entry
        execAll(rig.db(),
            { uR"(INSERT INTO stardict (word, sw, translation, exchange) VALUES ('gone', 'gone', 'v. 去', '0:apple'))"_s });
    const auto entry = rig.service->lookup(input, enhanced, exact);
    QVERIFY(entry);
    QCOMPARE(entry->word, word);
    QCOMPARE(entry->glimraId, glimraId);
    QCOMPARE(entry->source, DictSource::EcdictOffline);
    QCOMPARE(entry->baseForm, baseForm);
    // Media value and sense come from glimraContent(), which shows that the JSON was read and not
    // just the id.
    if (glimraId) {
        QCOMPARE(entry->media, 6);
        QCOMPARE(entry->senses.size(), 1);
        QCOMPARE(entry->senses[0].definition, u"去"_s);
    }
}

void TestLocalDict::failuresAreLoggedAndPassedOn()
{
    Rig rig;
    rig.installSample();
    // The expected warning has to be announced before the call. Qt Test fails the test if it does
    // not appear, so the logging is checked along with the exception.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Local dict lookup failed word=broken"_s));
    QVERIFY_THROWS_EXCEPTION(LocalDictError, rig.service->lookup(u"broken"_s, true));
    // NULL content is "" and no JSON either
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Local dict lookup failed word=nullish"_s));
    QVERIFY_THROWS_EXCEPTION(LocalDictError, rig.service->lookup(u"nullish"_s, true));
    // without the Glimra table the query itself fails
    execAll(rig.db(), { u"DROP TABLE glimra"_s });
    // Closes the service's connection after the table was dropped through another one, so the next
    // lookup opens the changed file afresh.
    rig.service->store().close();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Local dict lookup failed word=go"_s));
    QVERIFY_THROWS_EXCEPTION(LocalDictError, rig.service->lookup(u"go"_s, true));
    // A lookup that is not enhanced does not read the Glimra table, so it works without it.
    QVERIFY(rig.service->lookup(u"go"_s, false));
}

void TestLocalDict::unreadableRowsArePassedOver_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("word"); // empty: the lookup fails
    QTest::addColumn<OptText>("glimraId");
    // With a usable ECDICT row for the same word, a broken Glimra row costs only a warning.
    // Without one the lookup throws, as the last row of this table shows.
    QTest::newRow("broken Glimra row beside a valid ECDICT row") << u"broken"_s << u"broken"_s << OptText();
    // The content is 42: valid JSON, yet not an object, so it is treated like a broken row.
    QTest::newRow("Glimra content that is no object") << u"forty"_s << u"forty"_s << OptText();
    // The detour from "broke" ends at the unreadable Glimra row of "broken"; the lookup then
    // returns the ECDICT entry of "broke" itself.
    QTest::newRow("broken Glimra row of the base form") << u"broke"_s << u"broke"_s << OptText();
    QTest::newRow("a readable row still answers first") << u"go"_s << u"go"_s << OptText(u"g-go"_s);
    QTest::newRow("broken Glimra row and nothing else") << u"nullish"_s << QString() << OptText();
}

void TestLocalDict::unreadableRowsArePassedOver()
{
    QFETCH(QString, input);
    QFETCH(QString, word);
    QFETCH(OptText, glimraId);
    Rig rig;
    rig.installSample();
    execAll(rig.db(),
        { uR"(INSERT INTO stardict (word, sw, translation) VALUES ('broken', 'broken', 'adj. 坏的'))"_s,
            uR"(INSERT INTO stardict (word, sw, translation) VALUES ('forty', 'forty', 'num. 四十'))"_s,
            uR"(INSERT INTO glimra VALUES ('forty', '42'))"_s,
            uR"(INSERT INTO stardict (word, sw, translation, exchange) VALUES ('broke', 'broke', 'v. 打破', '0:broken'))"_s });
    // An empty expected word marks the failing case. It must throw the row error, the type for
    // unreadable content.
    if (word.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Local dict lookup failed word="_s + input));
        QVERIFY_THROWS_EXCEPTION(LocalDictRowError, rig.service->lookup(input, true));
        return;
    }
    // Announced only where a row is passed over: for "go" no warning is due, and an expected
    // message that never comes would fail the test. The pattern may match anywhere in the text, so
    // "word=broke" would also accept "word=broken".
    if (!glimraId)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Unreadable row passed over word="_s + input));
    const auto entry = rig.service->lookup(input, true);
    QVERIFY(entry);
    QCOMPARE(entry->word, word);
    QCOMPARE(entry->glimraId, glimraId);
    QVERIFY(!entry->senses.isEmpty());
}

void TestLocalDict::notReadyAnswersAbsent()
{
    Rig rig;
    QDir().mkpath(rig.dictDir());
    // Written straight to disk without refreshStatus(), unlike installSample(), because the state
    // before the first refresh is what is tested.
    buildSampleDb(rig.db());
    // before the first status refresh the file is not touched
    QCOMPARE(rig.service->status(), LocalDictStatus::NotDownloaded);
    QVERIFY(!rig.service->lookup(u"go"_s, false));
    rig.service->onInit();
    QCOMPARE(rig.service->status(), LocalDictStatus::Ready);
    QCOMPARE(rig.service->sizeBytes(), std::optional<qint64>(QFileInfo(rig.db()).size()));
    QVERIFY(rig.service->lookup(u"go"_s, false));
    // The file disappears without the service's help. The refresh that follows has to clear the
    // status and the size and stop the lookups.
    QFile::remove(rig.db());
    rig.service->refreshStatus();
    QCOMPARE(rig.service->status(), LocalDictStatus::NotDownloaded);
    QCOMPARE(rig.service->sizeBytes(), std::optional<qint64>());
    QVERIFY(!rig.service->lookup(u"go"_s, false));
}

void TestLocalDict::supersededFileIsDeleted()
{
    Rig rig;
    QDir().mkpath(rig.dictDir());
    const QString v1 = rig.dir.filePath(u"dict/ecdict-v1.db"_s);
    // An empty file will do, since the old database is recognised by its name; the temporary QFile
    // closes it at once.
    QFile(v1).open(QIODevice::WriteOnly);
    QVERIFY(QFile::exists(v1));
    rig.service->onInit();
    QVERIFY(!QFile::exists(v1));
}

void TestLocalDict::folderWithUriCharacters()
{
    // The file is opened through an SQLite URI: characters with a meaning there stay in the path.
    QTemporaryDir dir;
    // "?" would start the query part of a URI, "#" the fragment, and "%" an escape; "&" and "="
    // separate parameters. Left unescaped, they would make SQLite open another path or read
    // options out of the folder name.
    const QString folder = dir.filePath(u"a b#c?d%e&f=g 字"_s);
    QDir().mkpath(folder);
    buildSampleDb(QDir(folder).filePath(u"ecdict-v2.db"_s));
    LocalDictService service(LocalDictStoreImpl::Options { folder }, QUrl());
    service.onInit();
    QVERIFY(service.isReady());
    const auto entry = service.lookup(u"go"_s, true);
    QVERIFY(entry);
    QCOMPARE(entry->glimraId, OptText(u"g-go"_s));
}

void TestLocalDict::mapRowExchangeAndFields()
{
    LocalDictRow row;
    row.word = u"went"_s;
    // Of these items only p, d, i and 3 become inflections. An empty code or value (":x", "0:",
    // "x:"), a blank value ("s: "), the code 1 and the unknown code q are dropped, and so is " r",
    // whose code has a leading space. The last 0 item gives the base form.
    row.exchange = u"p:went/d:gone/i:going/3:goes/0:go/0:/:x/x:/1:p/q:z/s: / r:bigger /0:GO"_s;
    row.tag = u"  zk\tgk  "_s;
    row.collins = 0;
    row.oxford = 1;
    const DictEntry e = LocalDictService::mapRow(row);
    QCOMPARE(e.baseForm, OptText(u"GO"_s)); // a later "0" item replaces an earlier one
    QCOMPARE(e.inflections.size(), 4);
    // The label is a translation key made of "dict.exchange." and the code, so the four kept items
    // stay in the order of the text.
    QCOMPARE(e.inflections[0], (DictInflection { u"dict.exchange.p"_s, u"went"_s }));
    QCOMPARE(e.inflections[3], (DictInflection { u"dict.exchange.3"_s, u"goes"_s }));
    QVERIFY(e.phonetics.isEmpty());
    QCOMPARE(e.tags, (QStringList { u"zk"_s, u"gk"_s }));
    // A collins value of 0 means no rating and reads as absent; the 3 set below comes through as a
    // number.
    QVERIFY(!e.collins);
    QVERIFY(e.oxford);
    QCOMPARE(e.media, 0);
    QVERIFY(!e.glimraId && !e.etymology && !e.cefr && !e.tip && !e.note && !e.mdict);
    row.exchange = u" r:bigger/t: biggest "_s;
    row.collins = 3;
    row.phonetic = u" ˈbɪɡ "_s;
    const DictEntry f = LocalDictService::mapRow(row);
    // " r" is not the code r
    QCOMPARE(f.inflections.size(), 1);
    // Values are trimmed but codes are not: " biggest " loses its blanks, while " r" stays an
    // unknown code.
    QCOMPARE(f.inflections[0], (DictInflection { u"dict.exchange.t"_s, u"biggest"_s }));
    QCOMPARE(f.collins, std::optional<qint64>(3));
    // The trimmed phonetic fills one of the three fields, and the other two stay empty.
    QCOMPARE(f.phonetics, (QList<DictPhonetic> { { std::nullopt, u"ˈbɪɡ"_s, std::nullopt } }));
}

void TestLocalDict::parseSenses_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("pos");
    QTest::addColumn<QString>("definition");
    // Several abbreviations at the start of a line stay together as one part of speech.
    QTest::newRow("two abbreviations") << u"vt. vi. to go"_s << u"vt. vi."_s << u"to go"_s;
    QTest::newRow("tag in brackets") << u"[计] program"_s << QString() << u"[计] program"_s;
    // A capital letter does not begin an abbreviation, so the whole line is the definition.
    QTest::newRow("capital") << u"N. apple"_s << QString() << u"N. apple"_s;
    // Taking both abbreviations as the part of speech would leave no text, so the line is kept
    // whole as the definition.
    QTest::newRow("nothing after") << u"abbr. e.g."_s << QString() << u"abbr. e.g."_s;
    QTest::newRow("spaced") << u"  n.   苹果  "_s << u"n."_s << u"苹果"_s;
    QTest::newRow("no space after dot") << u"adj.好的"_s << u"adj."_s << u"好的"_s;
}

void TestLocalDict::parseSenses()
{
    QFETCH(QString, line);
    QFETCH(QString, pos);
    QFETCH(QString, definition);
    // Blank lines around the text, one of them with a space, check that they add no empty senses:
    // exactly one must come out.
    const QList<DictSense> senses = LocalDictService::parseSenses(u"\n \n"_s + line + u"\n\n"_s);
    QCOMPARE(senses.size(), 1);
    QCOMPARE(senses[0].partOfSpeech, pos);
    QCOMPARE(senses[0].definition, definition);
    QVERIFY(!senses[0].definitionEn && !senses[0].example && !senses[0].exampleTranslation);
}

void TestLocalDict::searchKey()
{
    // The key is lower case and keeps ASCII letters and digits only: "E-Mail 2.0" loses the
    // hyphen, the space and the dot.
    QCOMPARE(LocalDictStoreImpl::searchKey(u"E-Mail 2.0"_s), u"email20"_s);
    // The é is dropped, not turned into e. This is why "cafe" does not find "café" in the lookups
    // above.
    QCOMPARE(LocalDictStoreImpl::searchKey(u"café"_s), u"caf"_s);
    QCOMPARE(LocalDictStoreImpl::searchKey(u"!!!"_s), QString());
}

namespace {
// Serves the sample database as the archive with the given sidecar text.
QByteArray serveSample(
    Rig &rig, const std::function<std::string(const QString &digest)> &sidecar, bool padded = false)
{
    // Built beside the dict folder and not in it, so it is never taken for an installed file. It
    // stays there, and two tests read it again to make their own archive.
    const QString built = rig.dir.filePath(u"built.db"_s);
    buildSampleDb(built);
    // Random bytes hardly compress, so the archive stays large as well and both the transfer and
    // the unpacking take several steps.
    if (padded) // large enough to unpack in several pieces
        execAll(built, { u"CREATE TABLE pad (b BLOB)"_s, u"INSERT INTO pad VALUES (randomblob(900000))"_s });
    const QByteArray db = readAll(built);
    const QByteArray gz = gzip(db);
    // The digest covers the compressed bytes as served, not the database inside. The caller gets
    // the unpacked bytes back to compare with the installed file.
    rig.backend.on("GET", archiveRoute, Reply::text(gz.toStdString(), 200, "application/gzip"));
    rig.backend.on("GET", sidecarRoute, Reply::text(sidecar(sha256(gz))));
    return db;
}
} // namespace

void TestLocalDict::downloadInstalls()
{
    Rig rig;
    const QByteArray db = serveSample(
        rig, [](const QString &d) { return d.toStdString(); }, true);
    QList<double> progress;
    // Reads the progress at every signal, so the list holds the whole course and not just the
    // final value.
    connect(rig.service.get(), &LocalDictService::progressChanged, this,
        [&] { progress.append(rig.service->progress()); });
    QSignalSpy status(rig.service.get(), &LocalDictService::statusChanged);
    const auto r = TestSupport::awaitTask(rig.service->download());
    QVERIFY(r.done);
    QCOMPARE(r.value, LocalDictDownloadOutcome::Installed);
    QCOMPARE(rig.service->status(), LocalDictStatus::Ready);
    QCOMPARE(status.size(), 2); // downloading, ready
    // The installed file has to match byte for byte, which also shows that no piece was lost or
    // written twice while unpacking.
    QCOMPARE(readAll(rig.db()), db);
    QCOMPARE(rig.service->sizeBytes(), std::optional<qint64>(db.size()));
    QCOMPARE(rig.leftovers(), QStringList());
    QCOMPARE(progress.last(), 1.0);
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    // The transfer takes the range up to 0.85 and unpacking the rest; the padded archive is large
    // enough to give values in both. Progress may never go back, which the sort check above
    // covers.
    QVERIFY(std::any_of(progress.begin(), progress.end(), [](double p) { return p > 0 && p <= 0.85; }));
    QVERIFY(std::any_of(progress.begin(), progress.end(), [](double p) { return p > 0.85 && p < 1; }));
    // The archive must arrive as stored. If the HTTP layer decoded it on the way, the digest over
    // the compressed bytes could not match.
    QCOMPARE(rig.backend.lastRequest().qheader("Accept-Encoding"), u"identity"_s);
    const auto entry = rig.service->lookup(u"went"_s, true);
    QVERIFY(entry);
    QCOMPARE(entry->glimraId, OptText(u"g-go"_s));
}

void TestLocalDict::sidecarForms_data()
{
    QTest::addColumn<QString>("form"); // %1 is the digest
    QTest::addColumn<int>("status");
    QTest::addColumn<LocalDictDownloadOutcome>("outcome");
    QTest::newRow("digest only") << u"%1"_s << 200 << LocalDictDownloadOutcome::Installed;
    QTest::newRow("digest  name") << u"%1  ecdict-v2.db.gz\n"_s << 200 << LocalDictDownloadOutcome::Installed;
    // Whitespace before the digest is skipped, a tab ends it, and its case does not matter.
    QTest::newRow("upper case, blanks around")
        << u"\n  %1\t*ecdict-v2.db.gz"_s << 200 << LocalDictDownloadOutcome::Installed;
    QTest::newRow("empty") << QString() << 200 << LocalDictDownloadOutcome::Failed;
    QTest::newRow("missing") << u"%1"_s << 404 << LocalDictDownloadOutcome::Failed;
    QTest::newRow("mismatch") << u"0000000000000000000000000000000000000000000000000000000000000000"_s << 200
                              << LocalDictDownloadOutcome::Failed;
    // Only the first word of the sidecar counts. The right digest follows as the second word, but
    // "abc" is not one, so the download fails.
    QTest::newRow("too short") << u"abc %1"_s << 200 << LocalDictDownloadOutcome::Failed;
}

void TestLocalDict::sidecarForms()
{
    QFETCH(QString, form);
    QFETCH(int, status);
    QFETCH(LocalDictDownloadOutcome, outcome);
    Rig rig;
    const bool upper = QString::fromLatin1(QTest::currentDataTag()).startsWith(u"upper"_s);
    serveSample(rig, [&](const QString &d) {
        // A form without %1 is sent as it is, because arg() would print a warning when it finds no
        // place marker.
        return (form.contains(u"%1"_s) ? form.arg(upper ? d.toUpper() : d) : form).toStdString();
    });
    // Replaces the sidecar route that serveSample() has just set, so this has to come after it.
    if (status != 200)
        rig.backend.on("GET", sidecarRoute, Reply::text("not found", status));
    if (outcome == LocalDictDownloadOutcome::Failed)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Local dict download failed"_s));
    const auto r = TestSupport::awaitTask(rig.service->download());
    QCOMPARE(r.value, outcome);
    const bool ok = outcome == LocalDictDownloadOutcome::Installed;
    QCOMPARE(rig.service->status(), ok ? LocalDictStatus::Ready : LocalDictStatus::NotDownloaded);
    // A digest that is missing or wrong must stop the file from being installed at all, not just
    // be reported.
    QCOMPARE(QFile::exists(rig.db()), ok);
    QCOMPARE(rig.leftovers(), QStringList());
}

void TestLocalDict::failureKeepsInstalledFile()
{
    Rig rig;
    rig.installSample();
    const QByteArray installed = readAll(rig.db());
    QVERIFY(rig.service->lookup(u"go"_s, false)); // an open handle
    // a matching digest over data that is not gzip: unpacking fails
    const QByteArray bad = "definitely not gzip";
    rig.backend.on("GET", archiveRoute, Reply::text(bad.toStdString()));
    // The digest fits the bad bytes, so the check passes and the failure can only come from
    // unpacking.
    rig.backend.on("GET", sidecarRoute, Reply::text(sha256(bad).toStdString()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Local dict download failed: corrupt gzip"_s));
    const auto r = TestSupport::awaitTask(rig.service->download());
    QCOMPARE(r.value, LocalDictDownloadOutcome::Failed);
    QCOMPARE(readAll(rig.db()), installed);
    QCOMPARE(rig.service->status(), LocalDictStatus::Ready);
    QCOMPARE(rig.leftovers(), QStringList());
    QVERIFY(rig.service->lookup(u"go"_s, false)); // reopened after the download closed it
    // a truncated archive fails too
    const QByteArray cut = gzip(installed).left(1000);
    // The first 1000 bytes form a valid beginning of an archive with no end. Running out of input
    // must count as corrupt, or half a database would be installed.
    rig.backend.on("GET", archiveRoute, Reply::text(cut.toStdString()));
    rig.backend.on("GET", sidecarRoute, Reply::text(sha256(cut).toStdString()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Local dict download failed: corrupt gzip"_s));
    QCOMPARE(TestSupport::awaitTask(rig.service->download()).value, LocalDictDownloadOutcome::Failed);
    QCOMPARE(readAll(rig.db()), installed);
    QCOMPARE(rig.leftovers(), QStringList());
}

void TestLocalDict::noLengthSkipsToUnpacking()
{
    Rig rig;
    // Serves the archive with a length first; the route is replaced below while the sidecar stays.
    // Packing the same file again gives the same bytes, so the digest still fits.
    serveSample(rig, [](const QString &d) { return d.toStdString(); });
    const QString built = rig.dir.filePath(u"built.db"_s);
    const QByteArray gz = gzip(readAll(built));
    // chunked: no content length
    rig.backend.on("GET", archiveRoute,
        Reply::eventStream(
            { { 0, gz.left(gz.size() / 2).toStdString() }, { 20, gz.mid(gz.size() / 2).toStdString() } }));
    QList<double> progress;
    connect(rig.service.get(), &LocalDictService::progressChanged, this,
        [&] { progress.append(rig.service->progress()); });
    QCOMPARE(TestSupport::awaitTask(rig.service->download()).value, LocalDictDownloadOutcome::Installed);
    QVERIFY(!progress.isEmpty());
    // Without a length the finished share of the transfer is unknown, so no value between 0 and
    // 0.85 may be reported: progress goes straight to the unpacking part.
    QVERIFY2(std::none_of(progress.begin(), progress.end(), [](double p) { return p > 0 && p < 0.85; }),
        qPrintable(QString::number(progress.first())));
    QCOMPARE(progress.last(), 1.0);
}

void TestLocalDict::secondCallIsRefused()
{
    Rig rig;
    serveSample(rig, [](const QString &d) { return d.toStdString(); });
    const QString built = rig.dir.filePath(u"built.db"_s);
    const QByteArray gz = gzip(readAll(built));
    // The delay keeps the first download open while the second call is made and answered.
    rig.backend.on("GET", archiveRoute, Reply::text(gz.toStdString()).withDelay(300));
    const auto first = TestSupport::startTask(rig.service->download());
    QCOMPARE(rig.service->status(), LocalDictStatus::Downloading);
    const auto second = TestSupport::awaitTask(rig.service->download(), 1000);
    QVERIFY(second.done);
    QCOMPARE(second.value, LocalDictDownloadOutcome::AlreadyRunning);
    // The refused call must leave the running download alone, including its status.
    QCOMPARE(rig.service->status(), LocalDictStatus::Downloading);
    QTRY_VERIFY(first->done);
    QCOMPARE(first->value, LocalDictDownloadOutcome::Installed);
    QCOMPARE(rig.backend.requestCount("GET", archiveRoute), 1);
}

void TestLocalDict::stallsTimeOut_data()
{
    QTest::addColumn<bool>("midBody");
    QTest::addColumn<QString>("why");
    // Three limits are told apart by their messages: one for the first answer, one for silence
    // during the body, and one for too little progress over a window of time.
    QTest::newRow("no answer") << false << u"connection timed out"_s;
    QTest::newRow("silent after the first bytes") << true << u"download stalled"_s;
    // Never silent for long, so only the progress window ends it.
    QTest::newRow("a byte now and then") << true << u"no progress for 400 ms"_s;
}

void TestLocalDict::stallsTimeOut()
{
    QFETCH(bool, midBody);
    QFETCH(QString, why);
    const bool trickle = why.startsWith(u"no progress"_s);
    // Only the time-out under test is short, so a slow machine cannot trip the other one.
    Rig rig(midBody ? 10000 : 300, midBody && !trickle ? 300 : 10000, [trickle](auto &options) {
        // Set for the trickle row only. Both other limits are 10 seconds there, so neither can end
        // the download before the window does.
        if (trickle)
            options.stallWindowMs = 400;
    });
    if (trickle) {
        // After the first 100 bytes, one more comes every 50 ms, about 8 in a window of 400 ms.
        // That is too little to count as progress, though the line is never silent for long.
        std::vector<FakeBackend::Chunk> bytes { { 0, std::string(100, 'x') } };
        for (int i = 0; i < 200; ++i)
            bytes.push_back({ 50, "x" });
        rig.backend.on("GET", archiveRoute, Reply::eventStream(bytes, FakeBackend::StreamEnd::Hang));
    } else if (midBody)
        rig.backend.on("GET", archiveRoute,
            Reply::eventStream({ { 0, std::string(1000, 'x') } }, FakeBackend::StreamEnd::Hang));
    else
        rig.backend.on("GET", archiveRoute, Reply::text("x").withFault(FakeBackend::Fault::Stall));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Local dict download failed: .*"_s + why));
    const auto r = TestSupport::awaitTask(rig.service->download(), 5000);
    QVERIFY(r.done);
    QCOMPARE(r.value, LocalDictDownloadOutcome::Failed);
    QCOMPARE(rig.service->status(), LocalDictStatus::NotDownloaded);
    QCOMPARE(rig.leftovers(), QStringList());
    // Lets go of the connections the backend still holds open, once the checks are done.
    rig.backend.releaseStalled();
}

void TestLocalDict::cancelEndsDownload()
{
    Rig rig;
    rig.backend.on("GET", archiveRoute,
        Reply::eventStream({ { 0, std::string(1000, 'x') } }, FakeBackend::StreamEnd::Hang));
    const auto r = TestSupport::startTask(rig.service->download());
    // Waits for bytes in the partial file, so the cancel comes in the middle of the body and there
    // is a file to clean up.
    QTRY_VERIFY(QFileInfo(rig.db() + u".gz.part"_s).size() > 0);
    rig.service->cancelDownload();
    QTRY_VERIFY(r->done);
    QCOMPARE(r->value, LocalDictDownloadOutcome::Cancelled);
    QCOMPARE(rig.service->status(), LocalDictStatus::NotDownloaded);
    QCOMPARE(rig.leftovers(), QStringList());
    // the service going away mid-download ends it too, without touching what is gone
    const auto again = TestSupport::startTask(rig.service->download());
    QTRY_VERIFY(QFileInfo(rig.db() + u".gz.part"_s).size() > 0);
    // Destroys the service while its task is still waiting. The task must then end as Cancelled
    // and delete its partial file without using the service again.
    rig.service.reset();
    QTRY_VERIFY(again->done);
    QCOMPARE(again->value, LocalDictDownloadOutcome::Cancelled);
    QCOMPARE(rig.leftovers(), QStringList());
    rig.backend.releaseStalled();
}

void TestLocalDict::removeDeletesFile()
{
    Rig rig;
    rig.installSample();
    // This lookup opens the database, so remove() has to deal with an open handle as well.
    QVERIFY(rig.service->lookup(u"go"_s, false));
    QSignalSpy status(rig.service.get(), &LocalDictService::statusChanged);
    rig.service->remove();
    QVERIFY(!QFile::exists(rig.db()));
    QCOMPARE(rig.service->status(), LocalDictStatus::NotDownloaded);
    QCOMPARE(rig.service->sizeBytes(), std::optional<qint64>());
    // Deleting is a single change from Ready to NotDownloaded and must be signalled once.
    QCOMPARE(status.size(), 1);
    QVERIFY(!rig.service->lookup(u"go"_s, false));
}

namespace {
// A database file built by `statements` (a copy of the sample when the first one is "sample").
QByteArray databaseBytes(const QTemporaryDir &dir, const QStringList &statements)
{
    const QString path = dir.filePath(u"crafted.db"_s);
    // The same path is used for each call, so the file of the previous one has to go before a new
    // database is made.
    QFile::remove(path);
    QStringList rest = statements;
    // "sample" is a marker and not SQL; it is taken off the list before the remaining statements
    // run.
    if (!rest.isEmpty() && rest.first() == u"sample"_s) {
        buildSampleDb(path);
        rest.removeFirst();
    }
    if (!rest.isEmpty())
        execAll(path, rest);
    // Read only after execAll() has closed its connection, so that the statements are in the file.
    return readAll(path);
}
} // namespace

// Crafted archives and hosts, each against an installed dictionary: the bound holds, the log
// says which, and the installed file, its status and its lookups are as they were.
void TestLocalDict::hostileDownloads_data()
{
    QTest::addColumn<QString>("host"); // file, endless, declared, trickle
    QTest::addColumn<QByteArray>("archive"); // what the file host serves (its sidecar matches)
    QTest::addColumn<QString>("why");
    // Needed only while the table is built: the rows hold the finished bytes, not paths into this
    // folder.
    QTemporaryDir dir;
    // Has the columns that the lookups read, so the last row fails for its missing entries and not
    // for its schema.
    const QString stardict
        = u"CREATE TABLE stardict (word TEXT, sw TEXT, phonetic TEXT, translation TEXT, pos TEXT, "
          u"exchange TEXT, tag TEXT, collins INTEGER, oxford INTEGER)"_s;
    const QString glimra = u"CREATE TABLE glimra (word TEXT, content TEXT)"_s;
    QTest::newRow("an endless body") << u"endless"_s << QByteArray() << u"answer larger than 65536 bytes"_s;
    // The length is announced up front, so the message can name all 70000 bytes; the endless body
    // can only be stopped while it is arriving.
    QTest::newRow("a declared length over the bound")
        << u"declared"_s << QByteArray() << u"answer of 70000 bytes is larger than 65536 bytes"_s;
    QTest::newRow("a trickle past the deadline")
        << u"trickle"_s << QByteArray() << u"download took longer than 1500 ms"_s;
    // Three MiB of zeros pack into a few KiB, far below the archive bound of 65536 bytes, but
    // unpack past the 2 MiB allowed for a database. Only a check during or after unpacking catches
    // this.
    QTest::newRow("a small archive that inflates past the bound")
        << u"file"_s << gzip(QByteArray(3 * 1024 * 1024, '\0'))
        << u"the database is larger than 2097152 bytes once unpacked"_s;
    // The archive and its digest are both correct here, so the content itself has to be checked
    // before it replaces the installed file.
    QTest::newRow("a gzipped HTML page")
        << u"file"_s << gzip("<html><body>502 Bad Gateway</body></html>") << u"not an SQLite database"_s;
    QTest::newRow("an empty file") << u"file"_s << gzip(QByteArray()) << u"not an SQLite database"_s;
    QTest::newRow("an SQLite file without the tables")
        << u"file"_s
        << gzip(databaseBytes(dir, { u"CREATE TABLE other (x)"_s, u"INSERT INTO other VALUES (1)"_s }))
        << u"no usable stardict table"_s;
    // The table exists under the right name but has only two columns; lookups would fail later if
    // it were installed.
    QTest::newRow("a stardict table without a column")
        << u"file"_s
        << gzip(databaseBytes(dir,
               { u"CREATE TABLE stardict (word TEXT, sw TEXT)"_s, glimra,
                   u"INSERT INTO stardict VALUES ('a', 'a')"_s }))
        << u"lacks a column the lookups read"_s;
    // The ECDICT table is complete in this one, yet the Glimra table is required as well, because
    // enhanced lookups read it.
    QTest::newRow("no glimra table (the bare ECDICT sample)")
        << u"file"_s << gzip(databaseBytes(dir, { u"sample"_s, u"DROP TABLE glimra"_s }))
        << u"no usable glimra table"_s;
    QTest::newRow("tables without entries")
        << u"file"_s << gzip(databaseBytes(dir, { stardict, glimra })) << u"the dictionary has no entries"_s;
}

void TestLocalDict::hostileDownloads()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, archive);
    QFETCH(QString, why);
    Rig rig(5000, 5000, [](LocalDictStoreImpl::Options &o) {
        // The bounds are set far below the size of a real dictionary, so the cases stay quick.
        // They give the numbers in the expected messages: 65536, 2097152 and 1500.
        o.maxArchiveBytes = 64 * 1024;
        o.maxDatabaseBytes = 2 * 1024 * 1024;
        o.overallTimeoutMs = 1500;
    });
    rig.installSample();
    const QByteArray installed = readAll(rig.db());
    // Opens the installed database before the download, so the same lookup at the end shows that
    // it works again afterwards.
    QVERIFY(rig.service->lookup(u"go"_s, true));

    if (host == u"file"_s) {
        rig.backend.on("GET", archiveRoute, Reply::text(archive.toStdString(), 200, "application/gzip"));
        rig.backend.on("GET", sidecarRoute, Reply::text(sha256(archive).toStdString()));
    } else if (host == u"endless"_s) {
        // Chunked with no length, and it never ends by itself.
        std::vector<FakeBackend::Chunk> chunks(400, { 0, std::string(4096, 'z') });
        // 400 pieces of 4096 bytes come to about 1.6 MB. The first 16 reach the bound exactly, so
        // the next one has to end the download.
        rig.backend.on("GET", archiveRoute, Reply::eventStream(chunks, FakeBackend::StreamEnd::Hang));
    } else if (host == u"declared"_s) {
        // No sidecar is set for this host: the announced length is refused before a digest could
        // matter.
        rig.backend.on("GET", archiveRoute, Reply::text(std::string(70000, 'z'), 200, "application/gzip"));
    } else if (host == u"trickle"_s) {
        // A byte every 100 ms: the silence time-out never fires.
        std::vector<FakeBackend::Chunk> chunks(100, { 100, std::string(1, 'z') });
        // The 100 bytes would take 10 seconds, while the overall limit of 1500 ms ends the
        // download after about 15 of them.
        rig.backend.on("GET", archiveRoute, Reply::eventStream(chunks, FakeBackend::StreamEnd::Hang));
    }
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(u"Local dict download failed: .*"_s + QRegularExpression::escape(why)));
    // The wait is longer than the overall limit, so an unfinished task here means that a bound did
    // not hold.
    const auto r = TestSupport::awaitTask(rig.service->download(), 10000);
    QVERIFY(r.done);
    QCOMPARE(r.value, LocalDictDownloadOutcome::Failed);
    // The status returns from Downloading to Ready because the old file was never replaced. Bytes,
    // leftovers and the lookup below confirm it from the outside.
    QCOMPARE(rig.service->status(), LocalDictStatus::Ready);
    QCOMPARE(readAll(rig.db()), installed);
    QCOMPARE(rig.leftovers(), QStringList());
    QVERIFY(rig.service->lookup(u"go"_s, true));
    rig.backend.releaseStalled();
}

QTEST_GUILESS_MAIN(TestLocalDict)
#include "tst_local_dict.moc"
