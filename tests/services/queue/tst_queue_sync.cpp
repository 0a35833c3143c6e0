/*
 * Checks how QueueSyncService exchanges playback rows with a server, and how QueueSyncWire turns
 * them into JSON and back. A run sends the stored cursor with a batch of dirty rows, merges the
 * rows of the answer, clears what was sent and saves the new cursor, and repeats while the server
 * has more or dirty rows remain. Nearly all runs use a real store in memory and a scripted server
 * that records each exchange. The last test does the same over HTTP. Tests act either by calling
 * syncNow and waiting, or by triggering the service and polling for the result.
 */
#include "services/logger/log.h"
#include "services/queue/playback_database.h"
#include "services/queue/queue_sync_service.h"
#include "services/queue/queue_sync_wire.h"
#include "services/queue/sqlite_playback_store.h"
#include "utils/clock.h"

#include "support/task_wait.h"

#include "fake_backend.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <memory>
#include <mutex>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

const QString kUser = QStringLiteral("user-7");
const QString kShow = QStringLiteral("show-1");

// Position 1000 means the row counts as started. A test that wants a tombstone has to pass 0,
// because removing a started episode keeps it as history.
PlaybackRecord episode(const QString &guid, qint64 updatedMs, qint64 positionMs = 1000)
{
    PlaybackRecord r;
    r.showId = kShow;
    r.rssGuid = guid;
    r.title = QStringLiteral("Episode ") + guid;
    r.audioUrl = QStringLiteral("https://cdn.example/") + guid + QStringLiteral(".mp3");
    r.durationMs = 600'000;
    r.positionMs = positionMs;
    r.updatedAt = PlaybackTime::fromMs(updatedMs);
    return r;
}

// The default position differs from that of local rows, which tells the two versions apart after a
// merge. The JSON comes from rowToJson, whose field names are checked in
// rowToJsonSendsOnlyWhatIsSet.
QJsonObject serverRow(const QString &guid, qint64 updatedMs, qint64 positionMs = 5000)
{
    return QueueSyncWire::rowToJson(episode(guid, updatedMs, positionMs));
}

// A scripted server: answers each exchange with the next page, records what it was sent.
struct FakeQueueServer {
    struct Exchange {
        qint64 sinceMs;
        QList<PlaybackRecord> records;
    };
    // Filled as soon as an exchange starts, so a test can see one that is still in flight or that
    // goes on to fail.
    QList<Exchange> exchanges;
    QList<QueueSyncResult> answers; // the last one repeats
    int failAt = -1; // 0-based exchange that throws
    // Makes the exchange suspend for a moment, which gives a test the chance to change rows in the
    // middle of a run.
    bool asynchronous = true;

    // A plain function coroutine: its inputs live in its own frame, not in a lambda's captures,
    // which die with the std::function that holds them while the exchange is suspended.
    static QCoro::Task<QueueSyncResult> exchange(
        FakeQueueServer *server, qint64 since, QList<PlaybackRecord> records)
    {
        // Taken before the append, so the first exchange is number 0, as failAt and answers
        // expect.
        const int index = int(server->exchanges.size());
        server->exchanges.append({ since, records });
        if (server->asynchronous)
            co_await QCoro::sleepFor(1ms);
        if (index == server->failAt)
            throw std::runtime_error("backend said no");
        // With no script the server accepts everything: it returns the cursor it was sent, no rows
        // and no further page.
        if (server->answers.isEmpty())
            co_return QueueSyncResult { since, {}, false };
        // With two answers, exchanges 0 and 1 get their own and exchange 2 gets the second one
        // again.
        QueueSyncResult answer = server->answers.value(index, server->answers.last());
        co_return answer;
    }

    QueueSyncCall call()
    {
        // The task holds a pointer to this server, so the server has to outlive any run that is
        // still going.
        return [this](qint64 since, QList<PlaybackRecord> records) {
            return exchange(this, since, std::move(records));
        };
    }
};

// The service reads the user and the switch through lambdas, so a test can change both members
// after construction and the next trigger sees the new values.
struct Fixture {
    Fixture()
    {
        if (!db.open())
            qFatal("playback database did not open");
        // The service gets a bare pointer to this store, which is why the store is built first and
        // released last.
        store = std::make_unique<SqlitePlaybackStore>(db.connection(), &clock);
        service = std::make_unique<QueueSyncService>([this] { return user; }, [this] { return enabled; },
            [this] { ++changedCalls; }, store.get(), server.call());
    }
    ~Fixture()
    {
        service.reset();
        store.reset();
    }
    void syncAndWait()
    {
        // A failed run also returns normally here. The outcome shows in runFinished and in the
        // log, not as an exception.
        TestSupport::waitTask(service->syncNow());
        QVERIFY(!service->syncing());
    }
    std::optional<QString> cursor() { return store->readMeta(kUser, QStringLiteral("sync_since")); }
    // Counts the table directly, because tombstones don't show up in the store's ordinary reads.
    int rowCount()
    {
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("SELECT count(*) FROM playback_records"));
        q.next();
        return q.value(0).toInt();
    }

    PlaybackDatabase db { QStringLiteral(":memory:") };
    FakeClock clock;
    std::unique_ptr<SqlitePlaybackStore> store;
    FakeQueueServer server;
    QString user = kUser;
    bool enabled = true;
    int changedCalls = 0;
    std::unique_ptr<QueueSyncService> service;
};

// The log sink is global and captures this object, so it has to be replaced before the object goes
// away. Without the destructor, a later log line would write into a dead list.
struct LogCapture {
    LogCapture()
    {
        Log::setSink([this](Log::Level, const QString &m) { lines << m; });
    }
    ~LogCapture() { Log::setSink({}); }
    QStringList lines;
};

// The queue API over HTTP, as the app's API class will call it (envelope {code, data}).
QueueSyncCall httpCall(QNetworkAccessManager *nam, QString baseUrl)
{
    // This lambda is a coroutine, so its captures live in the function object and not in the
    // frame. They are used before the first co_await and not after it. The code behind that point
    // relies on the parameters and the reply, which the frame holds.
    return [nam, baseUrl](qint64 since, QList<PlaybackRecord> records) -> QCoro::Task<QueueSyncResult> {
        QNetworkRequest request(QUrl(baseUrl + QLatin1String(QueueSyncWire::path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setTransferTimeout(60000);
        QNetworkReply *reply = nam->post(request,
            QJsonDocument(QueueSyncWire::requestBody(since, records)).toJson(QJsonDocument::Compact));
        co_await qCoro(reply).waitForFinished();
        // The reply is deleted when control returns to the event loop, so the lines below can
        // still read it.
        reply->deleteLater();
        const QJsonObject envelope = QJsonDocument::fromJson(reply->readAll()).object();
        // A missing code, or one that is no number, becomes -1 and counts as a failure. The
        // exception is how the service learns of it.
        if (reply->error() != QNetworkReply::NoError || envelope.value(QLatin1String("code")).toInt(-1) != 0)
            throw std::runtime_error("queue sync request failed");
        // The cursor that was sent is passed along as the fallback for an answer without one.
        co_return QueueSyncWire::resultFromData(envelope.value(QLatin1String("data")), since);
    };
}

} // namespace

class TestQueueSync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowToJsonSendsOnlyWhatIsSet();
    void rowFromJson_data();
    void rowFromJson();
    void answerDefaults();
    void guestOrSwitchOffSendsNothing();
    void firstRunStoresCursor();
    void answerWithoutCursorKeepsIt();
    void cursorIsExactIntegerText();
    void unreadableCursorStartsAtZero();
    void echoedRowIsIgnoredThenClean();
    void acceptedTombstoneIsPurged();
    void serverDeleteRemovesCleanRow();
    void manyDirtyRowsTakeThreeExchanges();
    void runStopsAfterTwentyExchanges();
    void failureKeepsEarlierExchanges();
    void runsDoNotOverlap();
    void changeDuringRunIsPickedUp();
    void debounceWaitsForQuiet();
    void debounceIgnoredWithoutUserOrWhileSyncing();
    void userChangeRunsAtOnce();
    void resumedAppRuns();
    void syncAgainstFakeBackend();
};

void TestQueueSync::rowToJsonSendsOnlyWhatIsSet()
{
    PlaybackRecord bare = episode(QStringLiteral("g"), 1'700'000'000'123, 0);
    bare.durationMs.reset();
    const QJsonObject minimal = QueueSyncWire::rowToJson(bare);
    // QJsonObject returns its keys sorted, so this list is alphabetical. Position 0 is sent, while
    // unset fields and false flags are left out.
    QCOMPARE(minimal.keys(),
        (QStringList { "audio_url", "client_updated_at_ms", "position_ms", "rss_guid", "show_id", "title" }));
    QCOMPARE(minimal.value(QLatin1String("client_updated_at_ms")).toInteger(), 1'700'000'000'123);

    PlaybackRecord full = bare;
    full.showTitle = QStringLiteral("Show");
    full.coverUrl = QStringLiteral("https://cdn.example/c.jpg");
    full.durationMs = 60'000;
    full.isExplicit = true;
    full.sortKey = -1024.5;
    full.played = true;
    full.playedAt = PlaybackTime::fromMs(1'700'000'000'999);
    full.deleted = true;
    const QJsonObject o = QueueSyncWire::rowToJson(full);
    // The six fields from above plus show title, cover, duration, explicit, sort key, played,
    // played time and deleted.
    QCOMPARE(o.size(), 14);
    QCOMPARE(o.value(QLatin1String("sort_key")).toDouble(), -1024.5);
    QCOMPARE(o.value(QLatin1String("played_at_ms")).toInteger(), 1'700'000'000'999);
    // Compared as a JSON value, so a 1 or a "true" would not pass.
    QCOMPARE(o.value(QLatin1String("deleted")), QJsonValue(true));
    QCOMPARE(o.value(QLatin1String("explicit")), QJsonValue(true));

    const auto back = QueueSyncWire::rowFromJson(o);
    QVERIFY(back);
    QVERIFY(back->deleted);
    full.deleted = false; // the flag travels beside the record
    QCOMPARE(back->record, full);
}

// Rows lacking a usable show id, guid or update time are dropped, as they can't be stored or
// merged. A bad optional field falls back to its default and the row is kept.
void TestQueueSync::rowFromJson_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("check"); // field=value checked on a kept row

    const QString base
        = QStringLiteral(R"("show_id":"s","rss_guid":"g","client_updated_at_ms":1700000000000)");
    auto row = [&](const QString &extra) -> QString {
        return QStringLiteral("{") + base + extra + QStringLiteral("}");
    };
    QTest::newRow("complete") << row(QString()) << true << "title=";
    QTest::newRow("no show id") << R"({"rss_guid":"g","client_updated_at_ms":1})" << false << "";
    QTest::newRow("empty show id") << R"({"show_id":"","rss_guid":"g","client_updated_at_ms":1})" << false
                                   << "";
    QTest::newRow("no guid") << R"({"show_id":"s","client_updated_at_ms":1})" << false << "";
    QTest::newRow("no time") << R"({"show_id":"s","rss_guid":"g"})" << false << "";
    // Numbers in quotes are not converted, so this time counts as missing.
    QTest::newRow("time as text") << R"({"show_id":"s","rss_guid":"g","client_updated_at_ms":"1"})" << false
                                  << "";
    QTest::newRow("time out of range")
        << R"({"show_id":"s","rss_guid":"g","client_updated_at_ms":1e300})" << false << "";
    QTest::newRow("blank show title") << row(R"(,"show_title":"   ")") << true << "showTitle=<none>";
    // Optional text is trimmed, and text that is blank after that counts as unset.
    QTest::newRow("padded cover") << row(R"(,"cover_url":" https://c/x.jpg ")") << true
                                  << "coverUrl=https://c/x.jpg";
    QTest::newRow("huge duration") << row(R"(,"duration_ms":1e300)") << true << "durationMs=<none>";
    // The fraction is cut off, not rounded: 1500.7 gives 1500.
    QTest::newRow("fractional position") << row(R"(,"position_ms":1500.7)") << true << "positionMs=1500";
    // A position can't be unset, so a bad one becomes 0.
    QTest::newRow("negative position") << row(R"(,"position_ms":-5)") << true << "positionMs=0";
    QTest::newRow("huge sort key") << row(R"(,"sort_key":1e300)") << true << "sortKey=<none>";
    QTest::newRow("sort key") << row(R"(,"sort_key":-2048.25)") << true << "sortKey=-2048.25";
    // Flags accept a JSON boolean and nothing else. Text and the number 1 both read as false.
    QTest::newRow("explicit as text") << row(R"(,"explicit":"true")") << true << "explicit=false";
    QTest::newRow("played as 1") << row(R"(,"played":1)") << true << "played=false";
    QTest::newRow("deleted") << row(R"(,"deleted":true)") << true << "deleted=true";
}

void TestQueueSync::rowFromJson()
{
    QFETCH(QString, json);
    QFETCH(bool, kept);
    QFETCH(QString, check);
    const auto row = QueueSyncWire::rowFromJson(QJsonDocument::fromJson(json.toUtf8()).object());
    QCOMPARE(row.has_value(), kept);
    if (!row)
        return;
    const PlaybackRecord &r = row->record;
    // The branch has to be decided at compile time, since QString::number doesn't accept a
    // QString.
    auto opt = [](const auto &v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, QString>)
            return v ? *v : QStringLiteral("<none>");
        else
            return v ? QString::number(*v) : QStringLiteral("<none>");
    };
    const QHash<QString, QString> fields {
        { "title", r.title },
        { "showTitle", opt(r.showTitle) },
        { "coverUrl", opt(r.coverUrl) },
        { "durationMs", opt(r.durationMs) },
        { "positionMs", QString::number(r.positionMs) },
        { "sortKey", opt(r.sortKey) },
        { "explicit", r.isExplicit ? "true" : "false" },
        { "played", r.played ? "true" : "false" },
        { "deleted", row->deleted ? "true" : "false" },
    };
    // Splits at the first equals sign, and the value keeps any later ones.
    const QString field = check.section(u'=', 0, 0);
    QCOMPARE(fields.value(field), check.section(u'=', 1));
    // The deletion is reported beside the record, and the record's own flag stays false, also in
    // the "deleted" case.
    QVERIFY(!r.deleted);
}

void TestQueueSync::answerDefaults()
{
    // 77 stands for the cursor that was sent. It comes back wherever the answer has no usable one.
    auto parse = [](const char *json) {
        return QueueSyncWire::resultFromData(QJsonDocument::fromJson(json).object(), 77);
    };
    // Of the four elements, two are not objects and the last has no guid or time, so one row is
    // left.
    auto r = parse(
        R"({"records":[1,"x",{"show_id":"s","rss_guid":"g","client_updated_at_ms":5},{"show_id":"s"}]})");
    QCOMPARE(r.nextSinceMs, 77);
    QVERIFY(!r.hasMore);
    QCOMPARE(r.rows.size(), 1);
    // Records that are not an array give no rows, and has_more as text reads as false, but the
    // cursor is still taken.
    r = parse(R"({"records":{"a":1},"next_since_ms":1700000000123,"has_more":"true"})");
    QVERIFY(r.rows.isEmpty());
    QCOMPARE(r.nextSinceMs, 1'700'000'000'123);
    QVERIFY(!r.hasMore);
    // This is 2^53 + 1, which a double can't hold. Reading it as a double would give a cursor that
    // is off by one.
    r = parse(R"({"next_since_ms":9007199254740993,"has_more":true})");
    QCOMPARE(r.nextSinceMs, 9'007'199'254'740'993LL);
    QVERIFY(r.hasMore);
    QCOMPARE(parse(R"({"next_since_ms":"123"})").nextSinceMs, 77);
    // Out of range for a 64-bit integer, so the fallback applies as it does for text.
    QCOMPARE(parse(R"({"next_since_ms":-1e300})").nextSinceMs, 77);
}

void TestQueueSync::guestOrSwitchOffSendsNothing()
{
    Fixture f;
    // The dirty row makes the check meaningful: there is something to send, and the missing user
    // or the switch is what stops it.
    f.store->upsertProgress(kUser, episode(QStringLiteral("a"), 1'700'000'000'000));
    // A user id of spaces counts as the guest.
    f.user = QStringLiteral("  ");
    f.syncAndWait();
    f.user = kUser;
    f.enabled = false;
    f.syncAndWait();
    QVERIFY(f.server.exchanges.isEmpty());
    QVERIFY(!f.cursor());
}

void TestQueueSync::firstRunStoresCursor()
{
    Fixture f;
    f.store->upsertProgress(kUser, episode(QStringLiteral("a"), 1'700'000'000'000));
    f.server.answers = { { 1'700'000'000'500, {}, false } };
    f.syncAndWait();
    QCOMPARE(f.server.exchanges.size(), 1);
    // Without a stored cursor the run asks from 0, which means everything the server has.
    QCOMPARE(f.server.exchanges[0].sinceMs, 0);
    QCOMPARE(f.server.exchanges[0].records.size(), 1);
    QCOMPARE(f.cursor(), QStringLiteral("1700000000500"));
    QVERIFY(f.store->dirtyRows(kUser, 10).isEmpty());
    QCOMPARE(f.changedCalls, 0); // nothing was received
}

void TestQueueSync::answerWithoutCursorKeepsIt()
{
    Fixture f;
    f.store->writeMeta(kUser, QStringLiteral("sync_since"), QStringLiteral("1700000000000"));
    // The answer has no next_since_ms, so parsing falls back to the cursor passed in. Falling back
    // to 0 would fetch everything again on the next run.
    f.server.answers
        = { QueueSyncWire::resultFromData(QJsonObject { { "records", QJsonArray() } }, 1'700'000'000'000) };
    f.syncAndWait();
    QCOMPARE(f.server.exchanges[0].sinceMs, 1'700'000'000'000);
    QCOMPARE(f.cursor(), QStringLiteral("1700000000000"));
}

void TestQueueSync::cursorIsExactIntegerText()
{
    Fixture f;
    // Both values are odd and above 2^53, so a detour through a double would change them. The
    // first answer has has_more set, which shows that the new cursor is also used within the run.
    f.server.answers = { { 9'007'199'254'740'993LL, {}, true }, { 9'007'199'254'740'995LL, {}, false } };
    f.syncAndWait();
    QCOMPARE(f.server.exchanges.size(), 2);
    QCOMPARE(f.server.exchanges[1].sinceMs, 9'007'199'254'740'993LL);
    QCOMPARE(f.cursor(), QStringLiteral("9007199254740995"));
}

void TestQueueSync::unreadableCursorStartsAtZero()
{
    Fixture f;
    // Text in exponent form is not a plain integer and is treated as no cursor. Starting over
    // costs a full download but misses nothing.
    f.store->writeMeta(kUser, QStringLiteral("sync_since"), QStringLiteral("1.7e+12"));
    f.syncAndWait();
    QCOMPARE(f.server.exchanges[0].sinceMs, 0);
}

void TestQueueSync::echoedRowIsIgnoredThenClean()
{
    Fixture f;
    // The server sends back the same update time with position 1. On a tie the dirty row wins, so
    // 7000 stays. The row then becomes clean, because it hasn't changed since it was sent.
    f.store->upsertProgress(kUser, episode(QStringLiteral("a"), 1'700'000'000'000, 7000));
    QueueSyncResult echo;
    echo.nextSinceMs = 10;
    echo.rows = { *QueueSyncWire::rowFromJson(serverRow(QStringLiteral("a"), 1'700'000'000'000, 1)) };
    f.server.answers = { echo };
    f.syncAndWait();
    QCOMPARE(f.store->find(kUser, kShow, QStringLiteral("a"))->positionMs, 7000);
    QVERIFY(f.store->dirtyRows(kUser, 10).isEmpty());
    // Receiving a row is enough for the callback, even when the merge keeps the local version.
    QCOMPARE(f.changedCalls, 1);
}

void TestQueueSync::acceptedTombstoneIsPurged()
{
    Fixture f;
    // Position 0, so the removal leaves a tombstone and not a history row.
    f.store->moveToHead(kUser, episode(QStringLiteral("a"), 1'700'000'000'000, 0));
    f.store->removeFromPending(kUser, kShow, QStringLiteral("a"));
    QCOMPARE(f.rowCount(), 1);
    f.syncAndWait();
    QCOMPARE(f.server.exchanges.size(), 1);
    QVERIFY(f.server.exchanges[0].records[0].deleted);
    // The answer confirms the delete, and the run then purges the row from the table.
    QCOMPARE(f.rowCount(), 0);
}

void TestQueueSync::serverDeleteRemovesCleanRow()
{
    Fixture f;
    // a is clean and b is dirty with the same time as the server's delete, so the same answer
    // removes one and leaves the other.
    f.store->applyServerRow(kUser, episode(QStringLiteral("a"), 1'700'000'000'000), false);
    f.store->upsertProgress(kUser, episode(QStringLiteral("b"), 1'700'000'000'000));
    QueueSyncResult answer;
    for (const char *guid : { "a", "b" }) {
        QJsonObject row = serverRow(QString::fromLatin1(guid), 1'700'000'000'000);
        // serverRow leaves the flag out, so it is added to the JSON, where the parser looks for
        // it.
        row.insert(QLatin1String("deleted"), true);
        answer.rows.append(*QueueSyncWire::rowFromJson(row));
    }
    f.server.answers = { answer };
    f.syncAndWait();
    QVERIFY(!f.store->find(kUser, kShow, QStringLiteral("a")));
    QVERIFY(f.store->find(kUser, kShow, QStringLiteral("b"))); // dirty and as new: local wins
}

// A batch holds up to 200 rows, so 450 are sent as 200, 200 and 50. The server reports no further
// page, which means the remaining dirty rows alone keep the run going.
void TestQueueSync::manyDirtyRowsTakeThreeExchanges()
{
    Fixture f;
    for (int i = 0; i < 450; ++i)
        f.store->upsertProgress(kUser, episode(QStringLiteral("g%1").arg(i), 1'700'000'000'000 + i));
    f.syncAndWait();
    QCOMPARE(f.server.exchanges.size(), 3);
    QCOMPARE(f.server.exchanges[0].records.size(), 200);
    QCOMPARE(f.server.exchanges[1].records.size(), 200);
    QCOMPARE(f.server.exchanges[2].records.size(), 50);
    // Oldest first.
    QCOMPARE(f.server.exchanges[0].records.first().rssGuid, QStringLiteral("g0"));
    // Every row is one millisecond newer than the one before, which fixes the order across all
    // batches.
    QCOMPARE(f.server.exchanges[2].records.last().rssGuid, QStringLiteral("g449"));
    QVERIFY(f.store->dirtyRows(kUser, 1).isEmpty());
}

void TestQueueSync::runStopsAfterTwentyExchanges()
{
    Fixture f;
    QueueSyncResult more;
    more.hasMore = true;
    more.rows = { *QueueSyncWire::rowFromJson(serverRow(QStringLiteral("s"), 1'700'000'000'000)) };
    // The one answer repeats and claims a further page each time. Without a limit the run would
    // not end.
    f.server.answers = { more };
    f.syncAndWait();
    QCOMPARE(f.server.exchanges.size(), 20);
    // The callback comes once per run, not once per exchange.
    QCOMPARE(f.changedCalls, 1);
}

// Each exchange is saved as it completes. With 250 rows the first 200 are sent and confirmed, the
// second exchange throws, and 50 stay dirty for the next run.
void TestQueueSync::failureKeepsEarlierExchanges()
{
    Fixture f;
    LogCapture log;
    for (int i = 0; i < 250; ++i)
        f.store->upsertProgress(kUser, episode(QStringLiteral("g%1").arg(i), 1'700'000'000'000 + i));
    QueueSyncResult first;
    first.nextSinceMs = 1'700'000'000'900;
    first.rows = { *QueueSyncWire::rowFromJson(serverRow(QStringLiteral("remote"), 1'700'000'000'000)) };
    f.server.answers = { first };
    f.server.failAt = 1;
    QSignalSpy finished(f.service.get(), &QueueSyncService::runFinished);
    f.syncAndWait();
    QCOMPARE(f.server.exchanges.size(), 2);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toBool(), false);
    // The cursor of the exchange that worked is kept, so its rows are not fetched again.
    QCOMPARE(f.cursor(), QStringLiteral("1700000000900"));
    QVERIFY(f.store->find(kUser, kShow, QStringLiteral("remote")));
    QCOMPARE(f.store->dirtyRows(kUser, 1000).size(), 50);
    // A row was received, but a run that fails doesn't make the callback.
    QCOMPARE(f.changedCalls, 0);
    QVERIFY(log.lines.join(u'\n').contains(QStringLiteral("Queue sync failed")));
    // The next trigger starts afresh.
    f.server.failAt = -1;
    // A failure leaves nothing blocked, so the same service sends the 50 remaining rows now.
    f.syncAndWait();
    QVERIFY(f.store->dirtyRows(kUser, 1).isEmpty());
}

void TestQueueSync::runsDoNotOverlap()
{
    Fixture f;
    f.store->upsertProgress(kUser, episode(QStringLiteral("a"), 1'700'000'000'000));
    // The task starts right away and suspends inside the exchange, which is why syncing is already
    // true on the next line.
    QCoro::Task<> first = f.service->syncNow();
    QVERIFY(f.service->syncing());
    TestSupport::waitTask(f.service->syncNow()); // returns at once
    TestSupport::waitTask(std::move(first));
    // The second call did not send anything of its own, and it wasn't queued to run later either.
    QCOMPARE(f.server.exchanges.size(), 1);
    QVERIFY(!f.service->syncing());
}

void TestQueueSync::changeDuringRunIsPickedUp()
{
    Fixture f;
    f.store->upsertProgress(kUser, episode(QStringLiteral("a"), 1'700'000'000'000));
    QCoro::Task<> run = f.service->syncNow();
    // While the first exchange is in flight, the row changes again.
    f.store->upsertProgress(kUser, episode(QStringLiteral("a"), 1'700'000'000'001, 9000));
    f.service->onLocalChanged(); // ignored: the run covers it
    QVERIFY(!f.service->debouncePending());
    TestSupport::waitTask(std::move(run));
    // The first exchange sent the older version, so the newer one is still dirty after it. The run
    // sees that and makes a second exchange.
    QCOMPARE(f.server.exchanges.size(), 2);
    QCOMPARE(f.server.exchanges[1].records.size(), 1);
    QCOMPARE(f.server.exchanges[1].records[0].positionMs, 9000);
    QVERIFY(f.store->dirtyRows(kUser, 1).isEmpty());
}

// Six changes come about 100 ms apart with a wait of 300 ms. If a change didn't restart the wait,
// the run would begin around 300, some 100 ms after the last change, and the final check would
// fail.
void TestQueueSync::debounceWaitsForQuiet()
{
    Fixture f;
    f.service->setDebounceMs(300);
    QElapsedTimer clock;
    clock.start();
    qint64 lastChange = 0;
    qint64 firstSyncAt = -1;
    // Noted at the moment the run begins, since the polling below would see it later.
    QObject::connect(f.service.get(), &QueueSyncService::syncingChanged, [&] {
        if (f.service->syncing() && firstSyncAt < 0)
            firstSyncAt = clock.elapsed();
    });
    for (int i = 0; i < 6 && firstSyncAt < 0; ++i) {
        // Read before the call, so the measured gap can't come out shorter than the real one.
        lastChange = clock.elapsed();
        f.service->onLocalChanged();
        QTest::qWait(100);
    }
    QTRY_VERIFY_WITH_TIMEOUT(f.server.exchanges.size() == 1, 30000);
    // Each change restarted the wait: the run began a full quiet interval after the last one.
    QVERIFY2(firstSyncAt - lastChange >= 300,
        qPrintable(QStringLiteral("ran %1 ms after the last change").arg(firstSyncAt - lastChange)));
}

void TestQueueSync::debounceIgnoredWithoutUserOrWhileSyncing()
{
    Fixture f;
    // With no user there is nothing to sync, so a change doesn't start the wait.
    f.user.clear();
    f.service->onLocalChanged();
    QVERIFY(!f.service->debouncePending());
    f.user = kUser;
    f.service->onLocalChanged();
    QVERIFY(f.service->debouncePending());
    QCOMPARE(f.service->debounceMs(), 5000);
}

void TestQueueSync::userChangeRunsAtOnce()
{
    Fixture f;
    f.service->onLocalChanged();
    QVERIFY(f.service->debouncePending());
    f.service->onUserChanged();
    // The new user's rows must not wait for the old timer. It is cancelled, so it doesn't cause a
    // second run either.
    QVERIFY(!f.service->debouncePending());
    QTRY_COMPARE_WITH_TIMEOUT(f.server.exchanges.size(), 1, 30000);
    // Lets the run end before the fixture takes down the store and server it uses.
    QTRY_VERIFY_WITH_TIMEOUT(!f.service->syncing(), 30000);
}

void TestQueueSync::resumedAppRuns()
{
    Fixture f;
    // Leaving the foreground starts nothing. Becoming active does, and without the debounce.
    f.service->handleApplicationState(Qt::ApplicationInactive);
    QVERIFY(!f.service->syncing());
    f.service->handleApplicationState(Qt::ApplicationActive);
    QTRY_COMPARE_WITH_TIMEOUT(f.server.exchanges.size(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.service->syncing(), 30000);
}

// Over HTTP: the server pages 450 of its rows 200 at a time by cursor and has_more; malformed
// rows are dropped.
void TestQueueSync::syncAgainstFakeBackend()
{
    FakeBackend backend;
    QVERIFY(backend.start());
    // Guards the two lists below, which the request handler fills and the test reads.
    std::mutex lock;
    QList<qint64> sentCursors;
    QList<int> sentCounts;
    backend.on("POST", QueueSyncWire::path, [&](const FakeBackend::Request &req) {
        const QJsonObject body = req.json();
        // A missing field would be recorded as -1 and fail the comparison of the cursors.
        const qint64 since = body.value(QLatin1String("since_ms")).toInteger(-1);
        {
            std::lock_guard guard(lock);
            sentCursors << since;
            sentCounts << int(body.value(QLatin1String("records")).toArray().size());
        }
        // Server rows carry times 1..450; the cursor is the newest time handed out.
        QJsonArray rows;
        // Starts at the cursor received, so an empty page hands the same one back.
        qint64 next = since;
        // Cursor 0 gives rows 1 to 200, 200 gives 201 to 400, and 400 gives the last 50.
        for (qint64 t = since + 1; t <= 450 && rows.size() < 200; ++t) {
            rows.append(serverRow(QStringLiteral("srv%1").arg(t), 1'600'000'000'000 + t));
            next = t;
        }
        // The malformed rows come on top of the first full page: one without a show, one without a
        // guid and one without a time.
        if (since == 0) {
            rows.append(QJsonObject { { "rss_guid", "no-show" }, { "client_updated_at_ms", 1 } });
            rows.append(QJsonObject { { "show_id", "s" }, { "client_updated_at_ms", 1 } });
            rows.append(QJsonObject { { "show_id", "s" }, { "rss_guid", "no-time" } });
        }
        return FakeBackend::Reply::envelope(
            QJsonObject { { "records", rows }, { "next_since_ms", next }, { "has_more", next < 450 } });
    });

    QNetworkAccessManager nam;
    PlaybackDatabase db(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    SqlitePlaybackStore store(db.connection());
    store.upsertProgress(kUser, episode(QStringLiteral("local"), 1'700'000'000'000));
    int changed = 0;
    // Declared after the network manager, database and store, so it is destroyed before them.
    QueueSyncService service([] { return kUser; }, [] { return true; }, [&] { ++changed; }, &store,
        httpCall(&nam, backend.baseUrl()));
    QSignalSpy finished(&service, &QueueSyncService::runFinished);
    service.onInit();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished[0][0].toBool(), true);
    {
        std::lock_guard guard(lock);
        // The third page ends at 450, where has_more turns false, so there is no fourth request.
        QCOMPARE(sentCursors, (QList<qint64> { 0, 200, 400 }));
        // The local row goes out with the first request. It is clean after that, and rows received
        // from the server are not sent back.
        QCOMPARE(sentCounts, (QList<int> { 1, 0, 0 }));
    }
    QCOMPARE(store.readMeta(kUser, QStringLiteral("sync_since")), QStringLiteral("450"));
    // 450 rows from the server and the local one.
    QCOMPARE(store.showRecords(kUser, kShow).size(), 451);
    QVERIFY(!store.find(kUser, kShow, QStringLiteral("no-time")));
    QVERIFY(store.dirtyRows(kUser, 1).isEmpty());
    QCOMPARE(changed, 1);
    service.onClose();
}

QTEST_GUILESS_MAIN(TestQueueSync)
#include "tst_queue_sync.moc"
