/*
 * Runs SqlitePlaybackStore against an in-memory database and checks what its queue, history, merge
 * and sync calls leave behind. Server rows go in through applyServerRow and end up clean, while
 * local calls such as moveToHead, upsertProgress and removeFromPending leave rows dirty. Results
 * are read back through the store's own queries, or through raw SQL where those hide a row, as
 * find does with a tombstone. The queue is ordered by double sort keys, so many expected values
 * follow from a spacing of 1024 and from midpoints between neighbours. The last test calls a store
 * that takes writes and answers nothing.
 */
#include "services/queue/playback_database.h"
#include "services/queue/sql_support.h"
#include "services/queue/sqlite_playback_store.h"
#include "utils/clock.h"

#include <QSqlQuery>
#include <QTest>
#include <cmath>
#include <memory>

namespace {

// The raw INSERT in unusableStoredNumbers and the " u1 " in usersAreSeparate spell these ids out
// again, so they have to change together.
const QString kUser = QStringLiteral("u1");
const QString kShow = QStringLiteral("show-1");

// The record has no sort key and no played time. The default position of 0 matters: removing such
// a row from the queue leaves a tombstone, while a row with progress stays as history.
PlaybackRecord episode(const QString &guid, qint64 updatedMs = 1'700'000'000'000, qint64 positionMs = 0)
{
    PlaybackRecord r;
    r.showId = kShow;
    r.rssGuid = guid;
    r.title = QStringLiteral("Episode ") + guid;
    r.audioUrl = QStringLiteral("https://cdn.example/") + guid + QStringLiteral(".mp3");
    // At 100 000 ms a position of 5000 is 5 % and 95 000 is 95 %, which continueListeningBounds
    // counts on.
    r.durationMs = 100'000;
    r.positionMs = positionMs;
    r.updatedAt = PlaybackTime::fromMs(updatedMs);
    return r;
}

struct Fixture {
    Fixture()
    {
        // Aborts the program, since a QVERIFY here would just return from the constructor and let
        // the test run on without a store.
        if (!db.open())
            qFatal("in-memory playback database did not open");
        store = std::make_unique<SqlitePlaybackStore>(db.connection(), &clock);
    }
    // The store goes first, while the connection and clock it was given still exist.
    ~Fixture() { store.reset(); }

    // A clean queued row as the server would leave it.
    void queued(const QString &guid, double key)
    {
        // The row stays clean, so a dirty row found later comes from the call under test and not
        // from the setup.
        PlaybackRecord r = episode(guid);
        r.sortKey = key;
        store->applyServerRow(kUser, r, false);
    }
    void exec(const QString &sql)
    {
        QSqlQuery q(db.connection());
        if (!q.exec(sql))
            qFatal("statement failed");
    }
    QStringList order()
    {
        QStringList out;
        for (const auto &r : store->pending(kUser))
            out << r.rssGuid;
        return out;
    }
    QList<double> keys()
    {
        // A row without a key becomes NaN, which equals no number, so a missing key can't pass for
        // an expected one.
        QList<double> out;
        for (const auto &r : store->pending(kUser))
            out << r.sortKey.value_or(qQNaN());
        return out;
    }
    bool dirty(const QString &guid)
    {
        // The limit of 1000 is far above the handful of rows a test queues, so a row is not missed
        // because of it.
        for (const auto &r : store->dirtyRows(kUser, 1000))
            if (r.rssGuid == guid)
                return true;
        return false;
    }

    // Keep the database and clock ahead of the store: members are destroyed in reverse order, and
    // the store works on both.
    PlaybackDatabase db { QStringLiteral(":memory:") };
    FakeClock clock;
    std::unique_ptr<SqlitePlaybackStore> store;
};

} // namespace

// Qt Test calls a test once for each row of the _data slot of the same name. Tests share no state,
// because each call builds its own store.
class TestPlaybackStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void queueKeys_data();
    void queueKeys();
    void reorder_data();
    void reorder();
    void renumberKeepsUpdateTime();
    void merge_data();
    void merge();
    void removalLeavesTombstoneOrHistory();
    void progressRevivesTombstoneOutsideQueue();
    void playedLeavesQueueAndComesBackUnplayed();
    void removeExplicit();
    void continueListeningBounds();
    void clearDirtySkipsChangedRows();
    void metaValues();
    void usersAreSeparate();
    void emptyIdsAreRefused();
    void unusableStoredNumbers();
    void changeIsVisibleAtOnce();
    void unavailableStoreAnswersNothing();
};

void TestPlaybackStore::queueKeys_data()
{
    QTest::addColumn<QList<double>>("existing"); // keys of q0, q1, ... already queued
    QTest::addColumn<QString>("op"); // "head" or "after", then the guid it queues
    QTest::addColumn<QString>("guid");
    QTest::addColumn<QStringList>("order");
    // Listed in queue order, so keys[i] belongs to order[i].
    QTest::addColumn<QList<double>>("keys");

    // With no neighbour to measure from, the first key is 0, whichever operation queues the row.
    QTest::newRow("head into empty queue") << QList<double>() << "head"
                                           << "x" << QStringList { "x" } << QList<double> { 0 };
    QTest::newRow("after into empty queue") << QList<double>() << "after"
                                            << "x" << QStringList { "x" } << QList<double> { 0 };
    // A new head gets the smallest key minus 1024: 0 - 1024 = -1024. The rows behind it keep their
    // keys.
    QTest::newRow("head before 0") << QList<double> { 0 } << "head"
                                   << "x" << QStringList { "x", "q0" } << QList<double> { -1024, 0 };
    QTest::newRow("head before -1024")
        << QList<double> { -1024, 0 } << "head"
        << "x" << QStringList { "x", "q0", "q1" } << QList<double> { -2048, -1024, 0 };
    // The row's old key is replaced, not copied: q1 goes from 1024 to 0 - 1024 = -1024, and the
    // queue still has two rows.
    QTest::newRow("head of a queued row") << QList<double> { 0, 1024 } << "head"
                                          << "q1" << QStringList { "q1", "q0" } << QList<double> { -1024, 0 };
    // With nothing behind the head the new key is the head's plus 1024: 5 + 1024 = 1029.
    QTest::newRow("after the only row") << QList<double> { 5 } << "after"
                                        << "x" << QStringList { "q0", "x" } << QList<double> { 5, 1029 };
    // Between two rows the key is their midpoint, (0 + 1024) / 2 = 512, so one row is written and
    // the others stay as they are.
    QTest::newRow("after the head: midpoint")
        << QList<double> { 0, 1024, 2048 } << "after"
        << "x" << QStringList { "q0", "x", "q1", "q2" } << QList<double> { 0, 512, 1024, 2048 };
    // The moved row doesn't count as its own neighbour. Without q0 the head is q1 at 1024 and the
    // next is q2 at 2048, which gives 1536.
    QTest::newRow("after, of the head itself")
        << QList<double> { 0, 1024, 2048 } << "after"
        << "q0" << QStringList { "q1", "q0", "q2" } << QList<double> { 1024, 1536, 2048 };
    // q0 and q1 are 0.5e-9 apart, too close to split. The queued rows are first renumbered to 0,
    // 1024 and 2048, and then x takes the midpoint 512.
    QTest::newRow("gap under 1e-9 renumbers")
        << QList<double> { 0, 0.5e-9, 1 } << "after"
        << "x" << QStringList { "q0", "x", "q1", "q2" } << QList<double> { 0, 512, 1024, 2048 };
    // Around -1e7 neighbouring doubles are ~1.9e-9 apart: the gap passes 1e-9 but no midpoint fits.
    const double a = -1e7;
    // b is the very next double after a, so (a + b) / 2 has to round to one of them. Using that
    // key would give two rows the same place.
    const double b = std::nextafter(a, 0.0);
    QTest::newRow("midpoint equal to a neighbour renumbers")
        << QList<double> { a, b, 0 } << "after"
        << "x" << QStringList { "q0", "x", "q1", "q2" } << QList<double> { 0, 512, 1024, 2048 };
    // Here the smallest key is -maxSortKey + 1, and 1024 less would fall below -maxSortKey. The
    // rows are renumbered to 0 and 1024 first, so the new head gets -1024.
    QTest::newRow("head at the lower limit renumbers")
        << QList<double> { -SqlitePlaybackStore::maxSortKey + 1, 0 } << "head"
        << "x" << QStringList { "x", "q0", "q1" } << QList<double> { -1024, 0, 1024 };
}

// Seeds q0, q1 and so on with the given keys, runs one queue operation, then compares order and
// keys. Keys are compared exactly, as every expected value is a double the store can reach without
// rounding.
void TestPlaybackStore::queueKeys()
{
    QFETCH(QList<double>, existing);
    QFETCH(QString, op);
    QFETCH(QString, guid);
    QFETCH(QStringList, order);
    QFETCH(QList<double>, keys);
    Fixture f;
    for (int i = 0; i < existing.size(); ++i)
        f.queued(QStringLiteral("q%1").arg(i), existing[i]);
    // 100 seconds later than the seeded rows, so this is a newer version of q0 or q1 in the cases
    // that queue one of them again.
    const PlaybackRecord r = episode(guid, 1'700'000'100'000);
    if (op == QLatin1String("head"))
        f.store->moveToHead(kUser, r);
    else
        f.store->insertAfterHead(kUser, r);
    QCOMPARE(f.order(), order);
    QCOMPARE(f.keys(), keys);
    // The change has to be waiting for upload, also where the row was seeded clean.
    QVERIFY(f.dirty(guid));
}

// The queue is a 0, b 1024, c 2048, d 3072, and positions count from 0. The head is fixed: it
// can't be moved, and a target is clamped to 1..3 so that nothing goes in front of it.
void TestPlaybackStore::reorder_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<double>("movedKey"); // NaN: nothing moved

    const double none = qQNaN();
    QTest::newRow("from the head") << 0 << 2 << QStringList { "a", "b", "c", "d" } << none;
    QTest::newRow("from beyond the end") << 4 << 1 << QStringList { "a", "b", "c", "d" } << none;
    // Target 0 becomes 1, which is where b already is, so this counts as no move.
    QTest::newRow("to clamped onto from") << 1 << 0 << QStringList { "a", "b", "c", "d" } << none;
    // c lands between a and b: (0 + 1024) / 2 = 512.
    QTest::newRow("to 0 is 1") << 2 << 0 << QStringList { "a", "c", "b", "d" } << 512.0;
    // Target 9 becomes 3, the last place, so b gets the key of d plus 1024: 3072 + 1024 = 4096.
    QTest::newRow("to beyond the end is last") << 1 << 9 << QStringList { "a", "c", "d", "b" } << 4096.0;
    QTest::newRow("back to second") << 3 << 1 << QStringList { "a", "d", "b", "c" } << 512.0;
    // The target is counted with the moved row taken out. Of a, c, d, place 2 lies between c and
    // d: (2048 + 3072) / 2 = 2560.
    QTest::newRow("down one") << 1 << 2 << QStringList { "a", "c", "b", "d" } << 2560.0;
}

void TestPlaybackStore::reorder()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, order);
    QFETCH(double, movedKey);
    Fixture f;
    const QStringList guids { "a", "b", "c", "d" };
    for (int i = 0; i < guids.size(); ++i)
        f.queued(guids[i], i * 1024.0);
    // reorder takes no time argument. Its stamp has to come from the store's clock, which is
    // compared below.
    f.clock.advanceMs(60'000);
    f.store->reorder(kUser, from, to);
    QCOMPARE(f.order(), order);
    const auto rows = f.store->dirtyRows(kUser, 10);
    // isnan is needed because NaN is not equal to itself. A refused move must leave no dirty row,
    // or it would be uploaded as a change.
    if (std::isnan(movedKey)) {
        QVERIFY(rows.isEmpty());
        return;
    }
    // One dirty row means the neighbours kept their keys and need no upload.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].sortKey, movedKey);
    QCOMPARE(rows[0].updatedAt, f.clock.now());
}

// Renumbering rewrites keys without a change by the user, so the old update times have to stay.
// With a fresh time, a row that was merely renumbered would beat a newer server version in a
// merge.
void TestPlaybackStore::renumberKeepsUpdateTime()
{
    Fixture f;
    f.queued(QStringLiteral("a"), 0);
    f.queued(QStringLiteral("b"), 1e-10);
    f.queued(QStringLiteral("c"), 1);
    f.clock.advanceMs(5000);
    f.store->reorder(kUser, 2, 1); // no room between a and b: renumber, then 512
    QCOMPARE(f.order(), (QStringList { "a", "c", "b" }));
    QCOMPARE(f.keys(), (QList<double> { 0, 512, 1024 }));
    // a and b are dirty with their old time, and c, the row that was moved, carries the clock's
    // time.
    for (const auto &r : f.store->dirtyRows(kUser, 10)) {
        if (r.rssGuid == QLatin1String("c"))
            QCOMPARE(r.updatedAt, f.clock.now());
        else
            QCOMPARE(PlaybackTime::toMs(r.updatedAt), 1'700'000'000'000);
    }
    // All three rows are waiting for upload, including a, whose key is 0 before and after.
    QCOMPARE(f.store->dirtyRows(kUser, 10).size(), 3);
}

// A missing or clean local row gives way to the server whatever the times are. A dirty row or a
// tombstone gives way when the server is strictly newer, so a tie keeps the local change.
void TestPlaybackStore::merge_data()
{
    QTest::addColumn<QString>("local"); // none, clean, dirty, tombstone
    QTest::addColumn<qint64>("serverOffset"); // server time minus the local time
    QTest::addColumn<bool>("serverDeleted");
    QTest::addColumn<QString>("outcome"); // server, local, gone

    QTest::newRow("new row") << "none" << qint64(0) << false << "server";
    QTest::newRow("new delete") << "none" << qint64(0) << true << "gone";
    QTest::newRow("clean takes an older server row") << "clean" << qint64(-1) << false << "server";
    QTest::newRow("clean takes a server delete") << "clean" << qint64(-1) << true << "gone";
    QTest::newRow("dirty beats an equal server row") << "dirty" << qint64(0) << false << "local";
    QTest::newRow("dirty beats an older server row") << "dirty" << qint64(-1) << false << "local";
    QTest::newRow("server newer by 1 ms beats dirty") << "dirty" << qint64(1) << false << "server";
    QTest::newRow("dirty beats an equal server delete") << "dirty" << qint64(0) << true << "local";
    QTest::newRow("server delete newer by 1 ms") << "dirty" << qint64(1) << true << "gone";
    QTest::newRow("local tombstone beats an equal row") << "tombstone" << qint64(0) << false << "local";
    QTest::newRow("newer row revives a tombstone") << "tombstone" << qint64(1) << false << "server";
}

void TestPlaybackStore::merge()
{
    QFETCH(QString, local);
    QFETCH(qint64, serverOffset);
    QFETCH(bool, serverDeleted);
    QFETCH(QString, outcome);
    Fixture f;
    // The local row is written at t with position 1000 and the server's at t + serverOffset with
    // 2000, so the stored position tells which side won.
    const qint64 t = 1'700'000'500'000;
    const QString g = QStringLiteral("g");
    if (local == QLatin1String("clean")) {
        f.store->applyServerRow(kUser, episode(g, t, 1000), false);
    } else if (local == QLatin1String("dirty")) {
        f.store->upsertProgress(kUser, episode(g, t, 1000));
    } else if (local == QLatin1String("tombstone")) {
        // removeFromPending takes no time, so the clock is set to t as well. The tombstone then
        // has time t, and an offset of 0 is a true tie. Position 0 is what makes the removal leave
        // a tombstone.
        f.clock.setNow(PlaybackTime::fromMs(t));
        f.store->moveToHead(kUser, episode(g, t, 0));
        f.store->removeFromPending(kUser, kShow, g);
    }
    PlaybackRecord server = episode(g, t + serverOffset, 2000);
    server.sortKey = 4096;
    f.store->applyServerRow(kUser, server, serverDeleted);

    // Raw SQL, because find hides tombstones and the flags have to be seen as stored. No filter is
    // needed, since g is the one guid this test writes.
    QSqlQuery q(f.db.connection());
    QVERIFY(q.exec(
        QStringLiteral("SELECT position_ms, dirty, deleted, updated_at, sort_key FROM playback_records")));
    const bool exists = q.next();
    if (outcome == QLatin1String("gone")) {
        QVERIFY(!exists);
    } else if (outcome == QLatin1String("server")) {
        QVERIFY(exists);
        QCOMPARE(q.value(0).toLongLong(), 2000);
        QCOMPARE(q.value(1).toInt(), 0);
        QCOMPARE(q.value(2).toInt(), 0);
        // The server's time is stored as it came, not replaced by the local clock.
        QCOMPARE(q.value(3).toLongLong(), t + serverOffset);
        QCOMPARE(q.value(4).toDouble(), 4096.0);
    } else {
        QVERIFY(exists);
        QCOMPARE(q.value(1).toInt(), 1);
        QCOMPARE(q.value(2).toInt(), local == QLatin1String("tombstone") ? 1 : 0);
        if (local == QLatin1String("dirty"))
            QCOMPARE(q.value(0).toLongLong(), 1000);
    }
}

// Removal has two results. An episode at position 0 becomes a tombstone that tells the server to
// delete it, and one with progress keeps its row, loses its sort key and stays in the history.
void TestPlaybackStore::removalLeavesTombstoneOrHistory()
{
    Fixture f;
    f.store->moveToHead(kUser, episode(QStringLiteral("fresh")));
    f.store->moveToHead(kUser, episode(QStringLiteral("started"), 1'700'000'000'000, 12'000));
    f.store->removeFromPending(kUser, kShow, QStringLiteral("fresh"));
    f.store->removeFromPending(kUser, kShow, QStringLiteral("started"));
    QVERIFY(f.store->pending(kUser).isEmpty());
    QVERIFY(!f.store->find(kUser, kShow, QStringLiteral("fresh")));
    const auto started = f.store->find(kUser, kShow, QStringLiteral("started"));
    QVERIFY(started);
    QVERIFY(!started->sortKey);
    QCOMPARE(f.store->activity(kUser).size(), 1);
    QCOMPARE(f.store->showRecords(kUser, kShow).size(), 1);
    const auto dirty = f.store->dirtyRows(kUser, 10);
    // dirtyRows returns the tombstone too, otherwise the server would not learn of the removal.
    QCOMPARE(dirty.size(), 2);
    const auto tomb = std::find_if(dirty.begin(), dirty.end(), [](const auto &r) { return r.deleted; });
    QVERIFY(tomb != dirty.end());
    QCOMPARE(tomb->rssGuid, QStringLiteral("fresh"));

    // Once the server has seen it, the tombstone goes.
    f.store->clearDirty(kUser, dirty);
    // clearDirty has to run before this call, as it is what marks the tombstone as seen by the
    // server.
    f.store->purgeConfirmedTombstones(kUser);
    QSqlQuery q(f.db.connection());
    QVERIFY(q.exec(QStringLiteral("SELECT rss_guid FROM playback_records")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("started"));
    QVERIFY(!q.next());
}

// Playing an episode after its removal brings the record back with its progress but without a sort
// key, so it doesn't return to the queue.
void TestPlaybackStore::progressRevivesTombstoneOutsideQueue()
{
    Fixture f;
    f.store->moveToHead(kUser, episode(QStringLiteral("g")));
    f.store->removeFromPending(kUser, kShow, QStringLiteral("g"));
    QVERIFY(!f.store->find(kUser, kShow, QStringLiteral("g")));
    f.store->upsertProgress(kUser, episode(QStringLiteral("g"), 1'700'000'900'000, 30'000));
    const auto r = f.store->find(kUser, kShow, QStringLiteral("g"));
    QVERIFY(r);
    QVERIFY(!r->deleted);
    QVERIFY(!r->sortKey);
    QCOMPARE(r->positionMs, 30'000);
    QVERIFY(f.store->pending(kUser).isEmpty());
}

// markPlayed uses the time it is given for both playedAt and updatedAt, and takes the row out of
// the queue. Queueing the episode again clears the played state.
void TestPlaybackStore::playedLeavesQueueAndComesBackUnplayed()
{
    Fixture f;
    f.store->moveToHead(kUser, episode(QStringLiteral("g"), 1'700'000'000'000, 40'000));
    const QDateTime at = PlaybackTime::fromMs(1'700'000'300'000);
    f.store->markPlayed(kUser, kShow, QStringLiteral("g"), at);
    QVERIFY(f.store->pending(kUser).isEmpty());
    const auto played = f.store->playedHistory(kUser);
    QCOMPARE(played.size(), 1);
    QCOMPARE(played[0].playedAt, at);
    QCOMPARE(played[0].updatedAt, at);

    f.store->moveToHead(kUser, episode(QStringLiteral("g"), 1'700'000'400'000, 0));
    const auto r = f.store->find(kUser, kShow, QStringLiteral("g"));
    QVERIFY(r && !r->played && !r->playedAt);
    // The record passed in has position 0, but queueing keeps the stored progress of 40 000.
    QCOMPARE(r->positionMs, 40'000);
    QCOMPARE(f.store->pending(kUser).size(), 1);

    // Marking an unknown episode must not create a row for it.
    f.store->markPlayed(kUser, kShow, QStringLiteral("absent"), at);
    QVERIFY(!f.store->find(kUser, kShow, QStringLiteral("absent")));
}

// The bulk removal follows the rule for a single one: e1 at position 0 is hidden as a tombstone,
// and e2 at 5000 stays findable as history.
void TestPlaybackStore::removeExplicit()
{
    Fixture f;
    PlaybackRecord fresh = episode(QStringLiteral("e1"));
    fresh.isExplicit = true;
    PlaybackRecord started = episode(QStringLiteral("e2"), 1'700'000'000'000, 5000);
    started.isExplicit = true;
    f.store->moveToHead(kUser, fresh);
    f.store->moveToHead(kUser, started);
    f.store->moveToHead(kUser, episode(QStringLiteral("clean")));
    f.store->removeExplicitFromPending(kUser);
    QCOMPARE(f.order(), QStringList { "clean" });
    QVERIFY(!f.store->find(kUser, kShow, QStringLiteral("e1")));
    QVERIFY(f.store->find(kUser, kShow, QStringLiteral("e2")));
}

// Both bounds are inclusive: of 100 000 ms, 5000 and 95 000 are listed, while 4000 and 96 000 are
// not.
void TestPlaybackStore::continueListeningBounds()
{
    Fixture f;
    const QList<std::pair<QString, qint64>> rows
        = { { "p4", 4000 }, { "p5", 5000 }, { "p50", 50'000 }, { "p95", 95'000 }, { "p96", 96'000 } };
    qint64 t = 1'700'000'000'000;
    // Each row is one second newer than the one before, which makes the newest-first order below
    // unambiguous.
    for (const auto &[guid, pos] : rows)
        f.store->upsertProgress(kUser, episode(guid, t += 1000, pos));
    QStringList got;
    for (const auto &r : f.store->continueListening(kUser))
        got << r.rssGuid;
    QCOMPARE(got, (QStringList { "p95", "p50", "p5" }));
    // activity has no such bounds and returns all five.
    QCOMPARE(f.store->activity(kUser).size(), 5);
}

void TestPlaybackStore::clearDirtySkipsChangedRows()
{
    Fixture f;
    f.store->upsertProgress(kUser, episode(QStringLiteral("a"), 1'700'000'000'000, 1000));
    f.store->upsertProgress(kUser, episode(QStringLiteral("b"), 1'700'000'000'000, 1000));
    const auto sent = f.store->dirtyRows(kUser, 10);
    // b changes while the exchange is in flight.
    f.store->upsertProgress(kUser, episode(QStringLiteral("b"), 1'700'000'000'001, 2000));
    // The snapshot holds b at its old version. Clearing the flag for it would lose the newer
    // progress, so that row has to stay dirty.
    f.store->clearDirty(kUser, sent);
    const auto left = f.store->dirtyRows(kUser, 10);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left[0].rssGuid, QStringLiteral("b"));
    // A row the store doesn't have is accepted as well.
    f.store->clearDirty(kUser, { episode(QStringLiteral("missing")) });
}

void TestPlaybackStore::metaValues()
{
    Fixture f;
    const QString key = QStringLiteral("sync_since");
    QVERIFY(!f.store->readMeta(kUser, key));
    f.store->writeMeta(kUser, key, QStringLiteral("1700000000123"));
    QCOMPARE(f.store->readMeta(kUser, key), QStringLiteral("1700000000123"));
    f.store->writeMeta(kUser, key, QStringLiteral("2"));
    QCOMPARE(f.store->readMeta(kUser, key), QStringLiteral("2"));
    // An empty user means the guest, who must not see the value written for u1.
    QVERIFY(!f.store->readMeta(QString(), key));
    // Writing nullopt removes the value, so the next read is the same as before the first write.
    f.store->writeMeta(kUser, key, std::nullopt);
    QVERIFY(!f.store->readMeta(kUser, key));
}

// User ids are trimmed before use: " u1 " is u1, and a blank or null id is the guest, stored as
// __guest__.
void TestPlaybackStore::usersAreSeparate()
{
    Fixture f;
    f.store->moveToHead(QStringLiteral("  "), episode(QStringLiteral("guest")));
    f.store->moveToHead(QString(), episode(QStringLiteral("guest2")));
    f.store->moveToHead(QStringLiteral(" u1 "), episode(QStringLiteral("mine")));
    QCOMPARE(f.order(), QStringList { "mine" });
    QCOMPARE(f.store->pending(QString()).size(), 2);
    QSqlQuery q(f.db.connection());
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM playback_records WHERE user_id = '__guest__'"))
        && q.next());
    QCOMPARE(q.value(0).toInt(), 2);
}

void TestPlaybackStore::emptyIdsAreRefused()
{
    Fixture f;
    PlaybackRecord noGuid = episode(QString());
    PlaybackRecord noShow = episode(QStringLiteral("g"));
    noShow.showId.clear();
    for (const auto &r : { noGuid, noShow }) {
        f.store->upsertProgress(kUser, r);
        f.store->moveToHead(kUser, r);
        f.store->insertAfterHead(kUser, r);
    }
    // Each of the three calls leaves a dirty row when it works, so an empty list shows that
    // nothing was written.
    QVERIFY(f.store->dirtyRows(kUser, 10).isEmpty());
    QVERIFY(!f.store->find(kUser, QString(), QStringLiteral("g")));
    QVERIFY(f.store->showRecords(kUser, QString()).isEmpty());
}

// Numbers another build or a hand edit left in the file are checked before use.
void TestPlaybackStore::unusableStoredNumbers()
{
    Fixture f;
    // 9e999 is beyond a double and is stored as infinity, and 1e300 doesn't fit a 64-bit integer.
    f.exec(QStringLiteral(
        "INSERT INTO playback_records (user_id, show_id, rss_guid, title, audio_url, duration_ms, "
        "sort_key, position_ms, played_at, updated_at) VALUES ('u1', 'show-1', 'x', 't', 'a', "
        "1e300, 9e999, 1e300, -1e300, 1700000000000)"));
    const auto rows = f.store->pending(kUser);
    QCOMPARE(rows.size(), 1);
    // The row is still listed because its key is not NULL in the table, but the key reads as
    // missing. The other bad numbers read as missing too, apart from the position, which falls
    // back to 0.
    QVERIFY(!rows[0].sortKey);
    QVERIFY(!rows[0].durationMs);
    QCOMPARE(rows[0].positionMs, 0);
    QVERIFY(!rows[0].playedAt);
    // An infinite key makes the queue renumber before a new head goes in front.
    f.store->moveToHead(kUser, episode(QStringLiteral("h")));
    // x is renumbered to 0 first, and h then gets 0 - 1024.
    QCOMPARE(f.order(), (QStringList { "h", "x" }));
    QCOMPARE(f.keys(), (QList<double> { -1024, 0 }));
}

void TestPlaybackStore::changeIsVisibleAtOnce()
{
    Fixture f;
    f.store->insertAfterHead(kUser, episode(QStringLiteral("a")));
    QCOMPARE(f.store->pending(kUser).size(), 1);
    f.store->upsertProgress(kUser, episode(QStringLiteral("a"), 1'700'000'000'500, 9000));
    QCOMPARE(f.store->find(kUser, kShow, QStringLiteral("a"))->positionMs, 9000);
    // Saving progress must not take the row out of the queue: it keeps key 0, which it got as the
    // first row.
    QCOMPARE(f.store->pending(kUser).first().sortKey, 0.0);
}

void TestPlaybackStore::unavailableStoreAnswersNothing()
{
    UnavailablePlaybackStore store;
    // Called through the base class, so the test goes by the interface that callers see. Writes
    // are dropped without an error and reads give empty results.
    PlaybackStore &s = store;
    s.upsertProgress(kUser, episode(QStringLiteral("a")));
    s.moveToHead(kUser, episode(QStringLiteral("a")));
    s.insertAfterHead(kUser, episode(QStringLiteral("a")));
    s.reorder(kUser, 1, 2);
    s.markPlayed(kUser, kShow, QStringLiteral("a"), QDateTime::currentDateTimeUtc());
    s.removeFromPending(kUser, kShow, QStringLiteral("a"));
    s.removeExplicitFromPending(kUser);
    s.clearDirty(kUser, {});
    s.applyServerRow(kUser, episode(QStringLiteral("a")), false);
    s.purgeConfirmedTombstones(kUser);
    s.writeMeta(kUser, QStringLiteral("k"), QStringLiteral("v"));
    QVERIFY(s.pending(kUser).isEmpty());
    QVERIFY(!s.find(kUser, kShow, QStringLiteral("a")));
    QVERIFY(s.showRecords(kUser, kShow).isEmpty());
    QVERIFY(s.activity(kUser).isEmpty());
    QVERIFY(s.continueListening(kUser).isEmpty());
    QVERIFY(s.playedHistory(kUser).isEmpty());
    QVERIFY(s.dirtyRows(kUser, 10).isEmpty());
    QVERIFY(!s.readMeta(kUser, QStringLiteral("k")));
}

// Runs with a QCoreApplication, so no display is needed. The .moc include has to follow because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPlaybackStore)
#include "tst_playback_store.moc"
