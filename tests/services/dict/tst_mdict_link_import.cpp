// Importing an MDict ZIP from an https link against a scripted loopback HTTPS server: resuming with
// a range request, restarting when the server's answer does not fit the partial file, retries, the
// working folder's fate on each failure, the ZIP check, the cancel poll (driven by a fake ticker)
// and the TLS rules (an extra root only for loopback, no redirect to http).
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/mdict_service.h"
#include "services/storage/key_value_store.h"
#include "support/fake_ticker.h"
#include "support/scripted_https.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Yields empty bytes both for an empty file and for one that can't be opened, so callers must
// compare with content they know is not empty.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parent folders are made first because the download folder does not exist until an import, or
// a test seeding one, creates it. A short write counts as failure, as write() then returns fewer
// bytes than data holds.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

using Answer = ScriptedHttps::Answer;
using Seen = ScriptedHttps::Seen;

std::string str(qint64 n)
{
    return std::to_string(n);
}

} // namespace

// The scripted server and the ZIP bytes are shared by all tests, while folder, settings, store and
// service are rebuilt in init(). A test sets the server's script, runs an import, then checks
// three things: the key of the outcome, the Range headers the server saw, and whether the download
// folder is still there.
class TestMdictLinkImport : public QObject {
    Q_OBJECT

    ScriptedHttps m_server;
    QByteArray m_zip; // a stored ZIP of a real dictionary
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<KeyValueStore> m_kv;
    std::unique_ptr<DictionarySettingsService> m_settings;
    std::unique_ptr<FileMdictStore> m_store;
    // Built on raw pointers to m_store and m_settings, so it has to be destroyed before either of
    // them.
    std::unique_ptr<MdictService> m_mdict;
    FakeClock m_clock;
    // Shared with the store through its link options. The cancel poll moves when a test advances
    // this ticker, not with real time.
    std::shared_ptr<FakeTicker> m_ticker;
    // Progress values in the order they were signalled. Negative means indeterminate, and 1.0 is
    // complete.
    QList<double> m_progress;

    QString root() const { return m_tmp->filePath(u"mdict"_s); }
    QString downloadDir() const { return QDir(root()).filePath(u"download"_s); }
    bool hasDownload() const { return QFileInfo::exists(downloadDir()); }
    QString link(const QString &path = u"/dict.zip"_s) const { return m_server.url(path); }

    // The whole ZIP, as a 206 when the request asked for a range.
    static Answer whole(const QByteArray &zip, const std::string &etag = "\"v1\"")
    {
        // The default tag equals the one seedPartial() records, so a seeded download and this
        // answer count as the same file unless a test passes another tag.
        return Answer { 200, zip, { { "ETag", etag } } };
    }
    static Answer partFrom(
        const QByteArray &zip, qint64 start, qint64 total = -1, const std::string &etag = "\"v1\"")
    {
        // A negative total stands for the real size. Passing another one makes Content-Range
        // disagree with the file: with a ZIP of 5000 bytes, start 1000 and total 5001 the header
        // reads "bytes 1000-4999/5001" over a correct body.
        const qint64 full = total < 0 ? zip.size() : total;
        return Answer { 206, zip.mid(start),
            { { "ETag", etag },
                { "Content-Range", "bytes " + str(start) + "-" + str(zip.size() - 1) + "/" + str(full) } } };
    }
    static qint64 rangeStart(const Seen &s)
    {
        // For "bytes=1000-", substr(6) leaves "1000-" and stoll stops at the dash, giving 1000. A
        // request without a range gives 0, the start of the file.
        return s.range.rfind("bytes=", 0) == 0 ? std::stoll(s.range.substr(6)) : 0;
    }
    // A server that honours ranges.
    void serveZip()
    {
        // The script holds its own copy of the bytes, so it does not reach back into the fixture
        // when a request arrives.
        const QByteArray zip = m_zip;
        m_server.setScript([zip](int, const Seen &s) {
            return s.range.empty() ? whole(zip) : partFrom(zip, rangeStart(s));
        });
    }
    // A partial download of this link as an earlier run left it.
    void seedPartial(
        const QString &url, qint64 length, std::optional<qint64> total, const QString &etag = u"\"v1\""_s)
    {
        // An unknown total or tag is written as JSON null, not left out. The total goes through
        // double because JSON numbers are doubles, which is exact far beyond the sizes used here.
        QJsonObject meta { { u"url"_s, url },
            { u"total"_s, total ? QJsonValue(double(*total)) : QJsonValue() },
            { u"etag"_s, etag.isEmpty() ? QJsonValue() : QJsonValue(etag) } };
        QVERIFY(writeFile(QDir(downloadDir()).filePath(u"meta.json"_s), QJsonDocument(meta).toJson()));
        // The partial file is a true prefix of the ZIP, so appending the right remainder yields a
        // valid archive and a wrong offset shows up as a broken one.
        QVERIFY(writeFile(QDir(downloadDir()).filePath(u"dictionary.zip"_s), m_zip.left(length)));
    }
    // Blocks until the import ends, with a limit of 60 seconds, and hands back either the bundle
    // or the error for keyOf() to name.
    TestSupport::TaskResult<MdictBundle> import(const QString &url)
    {
        return TestSupport::awaitTask(m_mdict->importZipUrl(QUrl(url)), 60'000);
    }
    // Reduces an outcome to one word or message key so a test can compare it in a single line, and
    // a mismatch prints what happened instead.
    static QString keyOf(const TestSupport::TaskResult<MdictBundle> &r)
    {
        if (!r.error)
            return u"ok"_s;
        if (const auto e = r.errorAs<MdictImportException>())
            return e->key();
        if (r.errorAs<MdictImportCancelled>())
            return u"cancelled"_s;
        // An exception of some other type ends up here, so it can't be mistaken for a cancel or
        // for a keyed import error.
        return u"failed"_s;
    }
    // One entry per request, in order of arrival. A request without a Range header gives an empty
    // string, which compares equal to QString().
    QStringList ranges() const
    {
        QStringList out;
        for (const Seen &s : m_server.requests())
            out.append(QString::fromStdString(s.range));
        return out;
    }
    void makeStore(bool trustServer)
    {
        // The old service goes first, since it still points at the store that the next line
        // replaces.
        m_mdict.reset();
        m_store = std::make_unique<FileMdictStore>(root());
        MdictLinkOptions options;
        // Retries follow at once, so tests that use up the attempts don't sit through real delays.
        options.retryDelayMs = 0;
        options.cancelTicker = m_ticker;
        // Without this root the client has no reason to accept the test server's certificate,
        // which is what untrustedCertificateIsRefused() relies on.
        if (trustServer)
            options.loopbackCa = m_server.ca();
        // The options are set before the service exists, so no import can start with the defaults.
        m_store->setLinkOptions(options);
        m_mdict = std::make_unique<MdictService>(m_store.get(), m_settings.get());
        // Connected after onInit(), so progress signalled during start-up is not recorded.
        m_mdict->onInit();
        connect(m_mdict.get(), &MdictService::importProgressChanged, this,
            [this] { m_progress.append(m_mdict->importProgress()); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QTemporaryDir dir;
        const QString zip = dir.filePath(u"d.zip"_s);
        QProcess python;
        // The archive is stored, not deflated, which keeps it about as large as the dictionary
        // files and leaves room for the cut points in the tests. With -c, sys.argv[1] is the
        // target path and the next two are the .mdx and the .mdd.
        python.start(u"python3"_s,
            { u"-c"_s,
                u"import sys, zipfile\n"
                "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                "    z.write(sys.argv[2], 'utf8-2.0.mdx'); z.write(sys.argv[3], 'utf8-2.0.mdd')\n"_s,
                zip, TestSupport::testdata(u"mdict/whistooy/utf8-2.0.mdx"_s),
                TestSupport::testdata(u"mdict/whistooy/utf8-2.0.mdd"_s) });
        // waitForFinished() is also false when python3 can't be started, so a missing interpreter
        // fails here and not in some later test.
        QVERIFY(python.waitForFinished(60'000) && python.exitCode() == 0);
        // Read into memory now, because the temporary folder is deleted when this function
        // returns.
        m_zip = contents(zip);
        // The tests cut or resume at up to 3000 bytes, and four attempts of 500 bytes must still
        // leave a partial file. Over 4000 bytes keeps all of those points inside the archive.
        QVERIFY(m_zip.size() > 4000);
    }
    // Settings need the open key-value store, and makeStore() needs the folder, the settings and
    // the ticker, hence this order. Requests and progress are cleared last so that a test starts
    // with empty records, and the server goes back to a script that honours ranges.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_kv = std::make_unique<KeyValueStore>();
        QVERIFY(m_kv->open(m_tmp->filePath(u"kv"_s)));
        m_settings = std::make_unique<DictionarySettingsService>(m_kv.get(), nullptr, nullptr);
        m_settings->onInit();
        m_ticker = std::make_shared<FakeTicker>(&m_clock);
        makeStore(true);
        m_server.clearRequests();
        m_progress.clear();
        serveZip();
    }
    void cleanup()
    {
        // Reverse order of construction: the service points at the store and the settings, the
        // settings at the key-value store. The folder goes last, once nothing that works in it is
        // left.
        m_mdict.reset();
        m_store.reset();
        m_settings.reset();
        m_kv.reset();
        m_tmp.reset();
    }

    void fullDownloadImportsAndCleansUp()
    {
        const auto r = import(link());
        QCOMPARE(keyOf(r), u"ok"_s);
        QCOMPARE(r.value->files, QStringList({ u"utf8-2.0.mdx"_s, u"utf8-2.0.mdd"_s }));
        QCOMPARE(m_mdict->bundles().size(), 1);
        QVERIFY(!hasDownload());
        // One request, and without a range, since there was no partial file to continue.
        QCOMPARE(ranges(), QStringList { QString() });
        // Not the backend client: no identity.
        QVERIFY(m_server.requests().front().authorization.empty());
        // Indeterminate first, then the share of the body, then the import's own steps.
        QCOMPARE(m_progress.value(1), -1.0);
        // Entry 0 is skipped above because something is reported before the download's
        // indeterminate value. value() gives 0.0 for a missing entry, so a list that is too short
        // fails the comparison instead of crashing.
        QVERIFY(m_progress.contains(1.0));
        // The cancel poll must stop with the import, or it would keep ticking for a download that
        // has ended.
        QVERIFY(!m_ticker->isActive());
    }

    void resumeSendsRangeAndAppends()
    {
        seedPartial(link(), 1000, m_zip.size());
        // Checked before the import, because a successful one removes the folder that the pending
        // link is read from.
        QCOMPARE(m_mdict->pendingZipUrl(), QUrl(link()));
        const auto r = import(link());
        QCOMPARE(keyOf(r), u"ok"_s);
        // The partial file holds bytes 0 to 999, so the first byte still needed is 1000.
        QCOMPARE(ranges(), QStringList { u"bytes=1000-"_s });
        QVERIFY(!hasDownload());
    }

    void completeFileSendsNoRequest()
    {
        // The stored length equals the recorded total, so nothing is left to fetch and the import
        // goes straight to the ZIP.
        seedPartial(link(), m_zip.size(), m_zip.size());
        QCOMPARE(keyOf(import(link())), u"ok"_s);
        QVERIFY(m_server.requests().empty());
    }

    // The ranged request is answered in a way that does not continue the partial file: the
    // download starts over and still ends with the dictionary.
    void answerNotFittingRestarts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("ranges");
        // The refused ranged request, followed by a fresh one from the beginning.
        const QStringList again { u"bytes=1000-"_s, QString() };
        // A 200 already carries the whole file, so its body is used as it is and no second request
        // is needed.
        QTest::newRow("200 to a range") << u"200"_s << QStringList { u"bytes=1000-"_s };
        QTest::newRow("other start") << u"start"_s << again;
        QTest::newRow("other total") << u"total"_s << again;
        QTest::newRow("other etag") << u"etag"_s << again;
        QTest::newRow("416") << u"416"_s << again;
    }
    void answerNotFittingRestarts()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, ranges);
        seedPartial(link(), 1000, m_zip.size());
        const QByteArray zip = m_zip;
        const std::string k = kind.toStdString();
        m_server.setScript([zip, k](int, const Seen &s) {
            // The restart is answered with a new tag, which shows that a fresh download is not
            // held to the tag of the discarded partial file.
            if (s.range.empty())
                return whole(zip, "\"v2\"");
            if (k == "200")
                return whole(zip);
            // One byte before the requested offset. Appending this body would duplicate byte 999
            // and shift all that follows.
            if (k == "start")
                return partFrom(zip, 999);
            // The offset and tag fit, but the announced size is one more than the recorded total,
            // so the file on the server counts as changed.
            if (k == "total")
                return partFrom(zip, 1000, zip.size() + 1);
            if (k == "etag")
                return partFrom(zip, 1000, -1, "\"v2\"");
            return Answer { 416, {}, { { "Content-Range", "bytes */" + str(zip.size()) } } };
        });
        QCOMPARE(keyOf(import(link())), u"ok"_s);
        // The fetched column hides the method of the same name, hence the this->.
        QCOMPARE(this->ranges(), ranges);
        QVERIFY(!hasDownload());
    }

    // A server that never answers a fitting part is asked once more, not forever.
    void restartIsBounded()
    {
        seedPartial(link(), 1000, m_zip.size());
        const QByteArray zip = m_zip;
        // The part starts at byte 5 whatever was asked. It fits neither the range from 1000 nor
        // the request without a range that follows, so the second misfit ends the import with the
        // status of that answer.
        m_server.setScript([zip](int, const Seen &) { return partFrom(zip, 5); });
        const auto r = import(link());
        QCOMPARE(keyOf(r), u"mdict.downloadFailed"_s);
        QCOMPARE(r.errorAs<MdictImportException>()->params().value(u"status"_s).toString(), u"206"_s);
        QCOMPARE(ranges(), QStringList({ u"bytes=1000-"_s, QString() }));
        QVERIFY(!hasDownload());
    }

    void failuresAndTheWorkingFolder_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        // Left empty in rows whose error is about the content, where no status is checked.
        QTest::addColumn<QString>("statusParam");
        QTest::newRow("404") << 404 << QByteArray("not here") << u"mdict.downloadFailed"_s << u"404"_s;
        QTest::newRow("500") << 500 << QByteArray("oops") << u"mdict.downloadFailed"_s << u"500"_s;
        QTest::newRow("web page") << 200 << QByteArray("<!doctype html><p>Sign in</p>")
                                  << u"mdict.urlNotZip"_s << QString();
        QTest::newRow("empty body") << 200 << QByteArray() << u"mdict.urlNotZip"_s << QString();
        // Starting with PK is enough to pass as a possible ZIP, so this body fails later, in the
        // ZIP check, and gets a different key from the web page.
        QTest::newRow("PK but no ZIP")
            << 200 << QByteArray("PK nonsense") << u"mdict.zipInvalid"_s << QString();
    }
    void failuresAndTheWorkingFolder()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(QString, statusParam);
        m_server.setScript([status, body](int, const Seen &) {
            return Answer { status, body, { { "Content-Type", "text/html" } } };
        });
        const auto r = import(link());
        QCOMPARE(keyOf(r), key);
        if (!statusParam.isEmpty())
            QCOMPARE(r.errorAs<MdictImportException>()->params().value(u"status"_s).toString(), statusParam);
        // A complete answer with a bad status or bad content is final. Retries are for transfers
        // that break off.
        QCOMPARE(m_server.requests().size(), size_t(1));
        QVERIFY(!hasDownload());
        QVERIFY(!m_mdict->importing());
    }

    // The first answer stops half-way; the retry asks for the rest.
    void shortBodyIsRetriedFromWhereItStopped()
    {
        const QByteArray zip = m_zip;
        m_server.setScript([zip](int index, const Seen &s) {
            // The headers promise the full ZIP but the body ends after 1500 bytes, which the
            // client must treat as interrupted and not as complete.
            if (index == 0)
                return Answer { 200, zip, { { "ETag", "\"v1\"" } }, 1500 };
            return partFrom(zip, rangeStart(s));
        });
        QCOMPARE(keyOf(import(link())), u"ok"_s);
        const QStringList seen = ranges();
        QCOMPARE(seen.size(), 2);
        // The offset is not pinned to 1500, since it depends on how much had arrived when the
        // connection broke. At least one byte must have been kept, or the retry would not be a
        // resume.
        QVERIFY2(seen.at(1).startsWith(u"bytes="_s) && rangeStart(m_server.requests().at(1)) >= 1,
            qPrintable(seen.join(u',')));
    }

    // Four attempts, then the partial file waits for the same link; another link discards it.
    void attemptsUsedUpKeepThePartialDownload()
    {
        const QByteArray zip = m_zip;
        m_server.setScript([zip](int, const Seen &s) {
            const qint64 start = rangeStart(s);
            Answer a = s.range.empty() ? whole(zip) : partFrom(zip, start);
            // At most 500 bytes per attempt makes no more than 2000 after four, while the ZIP has
            // over 4000, so the download can't finish by luck.
            a.cutAfter = 500;
            return a;
        });
        const auto r = import(link());
        QCOMPARE(keyOf(r), u"mdict.downloadInterrupted"_s);
        QCOMPARE(m_server.requests().size(), size_t(4));
        const qint64 partial = QFileInfo(QDir(downloadDir()).filePath(u"dictionary.zip"_s)).size();
        QVERIFY(partial > 0 && partial < m_zip.size());
        // The pieces must join without a gap or an overlap, so the file has to equal the ZIP's own
        // beginning.
        QCOMPARE(contents(QDir(downloadDir()).filePath(u"dictionary.zip"_s)), m_zip.left(partial));
        const std::optional<MdictDownloadMeta> meta = m_store->downloadMeta();
        QVERIFY(meta);
        QCOMPARE(meta->url, link());
        // The total is the size of the whole file, although the later answers carried just a
        // remainder.
        QCOMPARE(meta->total, std::optional<qint64>(m_zip.size()));
        QCOMPARE(meta->etag, std::optional<QString>(u"\"v1\""_s));

        // The same link resumes.
        serveZip();
        m_server.clearRequests();
        QCOMPARE(keyOf(import(link())), u"ok"_s);
        QCOMPARE(ranges(), QStringList { u"bytes=%1-"_s.arg(partial) });

        // Another link starts from the beginning and forgets the old one.
        seedPartial(link(), 1000, m_zip.size());
        // The seeded partial belongs to the first link. Its dictionary was imported just above, so
        // the same ZIP under another link ends in zipExists.
        m_server.clearRequests();
        QCOMPARE(keyOf(import(link(u"/other.zip"_s))), u"mdict.zipExists"_s);
        QCOMPARE(ranges(), QStringList { QString() });
        // The finished download stays in the working folder, now recorded under the new link.
        QCOMPARE(m_store->pendingZipUrl(), QUrl(link(u"/other.zip"_s)));
    }

    // A ZIP of an imported dictionary keeps its download: after deleting the old one, the same
    // link imports without a request.
    void zipExistsKeepsTheDownload()
    {
        QCOMPARE(keyOf(import(link())), u"ok"_s);
        m_server.clearRequests();
        QCOMPARE(keyOf(import(link())), u"mdict.zipExists"_s);
        QVERIFY(hasDownload());
        TestSupport::waitTask(m_mdict->deleteBundle(m_mdict->bundles().first()));
        m_server.clearRequests();
        QCOMPARE(keyOf(import(link())), u"ok"_s);
        // The kept file was complete, so the repeated import needs the server as little as
        // completeFileSendsNoRequest() does.
        QVERIFY(m_server.requests().empty());
        QVERIFY(!hasDownload());
    }

    void noContentLengthIsIndeterminate()
    {
        const QByteArray zip = m_zip;
        // The -1 means the body is not cut short, and true sends it chunked, without a
        // Content-Length.
        m_server.setScript([zip](int, const Seen &) { return Answer { 200, zip, {}, -1, true }; });
        QCOMPARE(keyOf(import(link())), u"ok"_s);
        const qsizetype done = m_progress.indexOf(1.0);
        // A negative report has to be exactly -1.0. Index 0 is passed over, as it comes before the
        // download.
        for (qsizetype i = 1; i < m_progress.size() && m_progress.at(i) < 0; ++i)
            QCOMPARE(m_progress.at(i), -1.0);
        // Every download report was indeterminate: the first fraction is the import's own.
        QVERIFY(done < 0 || m_progress.indexOf(-1.0) < done);
        QVERIFY(!m_progress.mid(1).contains(0.5));
    }

    // The cancel reaches the streaming request at the first tick of the poll.
    void cancelAbortsAtTheFirstPollTick()
    {
        const QByteArray zip = m_zip;
        m_server.setScript([zip](int, const Seen &) {
            Answer a = whole(zip);
            // The server sends 1000 bytes and then holds the connection open, so the request is
            // still running when the cancel comes.
            a.cutAfter = 1000;
            a.stall = true;
            return a;
        });
        auto task = TestSupport::startTask(m_mdict->importZipUrl(QUrl(link())));
        // A positive share proves that body bytes have arrived. Cancelling earlier could hit the
        // import before it streams and would test another path.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(m_progress.cbegin(), m_progress.cend(), [](double p) { return p > 0; }), 20'000);
        m_mdict->cancelImport();
        // The poll period is 200 ms: 199 must change nothing and one more must trigger it.
        m_ticker->advance(199);
        // Real time for the event loop, so an abort that came too early would have a chance to
        // show.
        QTest::qWait(100);
        QVERIFY(!task->done);
        QVERIFY(m_mdict->importing());
        m_ticker->advance(1);
        QTRY_VERIFY_WITH_TIMEOUT(task->done, 5'000);
        QVERIFY(task->errorAs<MdictImportCancelled>());
        QVERIFY(!hasDownload());
        QVERIFY(!m_mdict->importing());
        // The task ending is not enough. The connection itself has to be dropped, which the server
        // notices a little later.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.sawAbort(), 10'000);
        QCOMPARE(m_server.requests().size(), size_t(1));
    }

    // A host that sends a byte every 20 ms never trips the idle timer: the progress window ends
    // it at once (no retries of a trickle) and keeps what came for a later resume.
    void trickleEnds()
    {
        // Start from the current options so that the server's root, the ticker and the zero retry
        // delay stay in force.
        MdictLinkOptions options = m_store->linkOptions();
        options.stallWindowMs = 500;
        // At one byte per 20 ms, a window of 500 ms brings about 25 bytes, far below the 1024
        // required.
        options.stallMinBytes = 1024;
        m_store->setLinkOptions(options);
        const QByteArray zip = m_zip;
        m_server.setScript([zip](int, const Seen &) {
            Answer a = whole(zip);
            a.cutAfter = 3000;
            a.stall = true;
            return a;
        });
        const auto r = import(link());
        QCOMPARE(keyOf(r), u"mdict.downloadStalled"_s);
        QCOMPARE(m_server.requests().size(), size_t(1));
        // Not an exact size, because some of the trickled bytes may be kept as well.
        QVERIFY(QFileInfo(QDir(downloadDir()).filePath(u"dictionary.zip"_s)).size() >= 3000);
        QCOMPARE(m_mdict->pendingZipUrl(), QUrl(link()));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.sawAbort(), 10'000);
        // The next attempt resumes where it stopped.
        serveZip();
        QCOMPARE(keyOf(import(link())), u"ok"_s);
        QVERIFY(rangeStart(m_server.requests().back()) >= 3000);
    }

    // The body is checked against the free space as it comes: a declared length before its first
    // byte, a body without one (chunked) at the chunk that would not fit.
    void freeSpaceBoundsTheBody_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("declared length") << false;
        QTest::newRow("no length") << true;
    }
    void freeSpaceBoundsTheBody()
    {
        QFETCH(bool, chunked);
        const qint64 free = 1024 * 1024;
        const QString zipPath = QDir(downloadDir()).filePath(u"dictionary.zip"_s);
        qint64 largest = 0;
        int measured = 0;
        // A disk of 1 MiB that the download fills.
        m_store->setImportLimits({ qint64(4) << 30, [&](const QString &) {
                                      ++measured;
                                      largest = std::max(largest, QFileInfo(zipPath).size());
                                      return free - QFileInfo(zipPath).size();
                                  } });
        // The real ZIP comes first so the body isn't turned away as something else, and 4 MiB of
        // filler takes it well past the 1 MiB available.
        const QByteArray body = m_zip + QByteArray(4 * 1024 * 1024, 'z');
        m_server.setScript([body, chunked](int, const Seen &) {
            return Answer { 200, body, {}, -1, chunked };
        });
        QCOMPARE(keyOf(import(link())), u"mdict.noSpace"_s);
        QVERIFY(measured >= 1);
        // The largest size seen at a measurement shows that the check came before the write that
        // would have overfilled the disk.
        QVERIFY2(largest <= free, qPrintable(QString::number(largest)));
        QVERIFY(!hasDownload());
        QCOMPARE(m_server.requests().size(), size_t(1));
    }

    // Without the server's root the certificate is refused (a transport failure, retried).
    void untrustedCertificateIsRefused()
    {
        // Replaces the store and service from init() with a pair that lacks the extra root.
        makeStore(false);
        QCOMPARE(keyOf(import(link())), u"mdict.downloadInterrupted"_s);
        QVERIFY(m_mdict->bundles().isEmpty());
    }

    void redirects_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("key");
        QTest::newRow("to https on loopback") << u"https://127.0.0.1:%1/real.zip"_s << u"ok"_s;
        QTest::newRow("to http") << u"http://127.0.0.1:%1/real.zip"_s << u"mdict.downloadFailed"_s;
        // The host is from a range reserved for documentation, so no real machine is meant. The
        // extra root must not follow a redirect away from loopback.
        QTest::newRow("off loopback with the extra root")
            << u"https://192.0.2.1:%1/real.zip"_s << u"mdict.downloadFailed"_s;
    }
    void redirects()
    {
        QFETCH(QString, target);
        QFETCH(QString, key);
        const QByteArray zip = m_zip;
        // The port is known once the server runs, so it is filled in here and not in the data
        // rows.
        const std::string location = target.arg(m_server.port()).toStdString();
        m_server.setScript([zip, location](int, const Seen &s) {
            if (s.path == "/real.zip")
                return whole(zip);
            return Answer { 302, {}, { { "Location", location } } };
        });
        const auto r = import(link(u"/go.zip"_s));
        QCOMPARE(keyOf(r), key);
        if (key != u"ok"_s) {
            // A refused redirect is reported with its own status, and the single request shows
            // that the target was not fetched from this server.
            QCOMPARE(r.errorAs<MdictImportException>()->params().value(u"status"_s).toString(), u"302"_s);
            QCOMPARE(m_server.requests().size(), size_t(1));
        }
        QVERIFY(!hasDownload());
    }

    void linksOtherThanHttpsAreRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("http") << u"http://127.0.0.1/dict.zip"_s;
        QTest::newRow("ftp") << u"ftp://127.0.0.1/dict.zip"_s;
        QTest::newRow("no host") << u"https:///dict.zip"_s;
        QTest::newRow("credentials") << u"https://user:pw@127.0.0.1/dict.zip"_s;
    }
    void linksOtherThanHttpsAreRefused()
    {
        QFETCH(QString, url);
        QCOMPARE(keyOf(import(url)), u"mdict.urlInvalid"_s);
        // The link is turned down before any connection is made.
        QVERIFY(m_server.requests().empty());
    }

    void pendingLink_data()
    {
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<QString>("pending");
        QTest::newRow("link") << QByteArray(
            "{\"url\":\"https://h.example/a.zip\",\"total\":null,\"etag\":null}")
                              << u"https://h.example/a.zip"_s;
        QTest::newRow("not an object") << QByteArray("[1]") << QString();
        QTest::newRow("url not text") << QByteArray("{\"url\":5}") << QString();
        QTest::newRow("not JSON") << QByteArray("{url") << QString();
        QTest::newRow("url does not parse")
            << QByteArray("{\"url\":\"https://exa mple.org/%zz\"}") << QString();
    }
    void pendingLink()
    {
        QFETCH(QByteArray, meta);
        QFETCH(QString, pending);
        // A new folder has no metadata yet, which means no pending link and not an error.
        QVERIFY(!m_mdict->pendingZipUrl());
        // Just the metadata is written, with no partial ZIP beside it, and after the service was
        // started. The link must therefore be read from the file when asked for.
        QVERIFY(writeFile(QDir(downloadDir()).filePath(u"meta.json"_s), meta));
        // No link turns into an empty QUrl and so an empty string, which is what the rows with
        // QString() expect.
        QCOMPARE(m_mdict->pendingZipUrl().value_or(QUrl()).toString(), pending);
    }
};

QTEST_GUILESS_MAIN(TestMdictLinkImport)
#include "tst_mdict_link_import.moc"
