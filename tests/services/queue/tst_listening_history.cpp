/*
 * Turns saved playback rows into the lists a listener sees (episodes to continue, episodes played,
 * recent activity) and checks which rows land in which. Every test writes rows through a SQLite
 * store on an in-memory database and reads the lists back from the controller. The controller gets
 * its user and minor mode through callbacks, so the tests call onInit() or reload() after a change
 * and before they compare.
 */
#include "services/queue/listening_history_controller.h"
#include "services/queue/playback_database.h"
#include "services/queue/sqlite_playback_store.h"
#include "utils/clock.h"

#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

PlaybackRecord saved(const QString &guid, qint64 positionMs, bool isExplicit = false)
{
    PlaybackRecord r;
    r.showId = u"show1"_s;
    r.rssGuid = guid;
    r.title = guid;
    r.audioUrl = u"https://cdn.example.org/"_s + guid + u".mp3"_s;
    // With a duration of 100 s, a position of 1'000 ms is exactly 1 %, so 5'000 means 5 %.
    r.durationMs = 100'000;
    r.positionMs = positionMs;
    r.isExplicit = isExplicit;
    r.updatedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    return r;
}

QStringList guids(const QList<PlaybackRecord> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.rssGuid;
    return out;
}

} // namespace

class TestListeningHistory : public QObject {
    Q_OBJECT
private slots:
    void continueWindow_data()
    {
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<bool>("continues");
        // Both ends of the window count as inside: 5 % and 95 % are offered again, 3 % and 96 %
        // are not.
        QTest::newRow("3 %") << qint64(3'000) << false;
        QTest::newRow("5 %") << qint64(5'000) << true;
        QTest::newRow("50 %") << qint64(50'000) << true;
        QTest::newRow("94 %") << qint64(94'000) << true;
        QTest::newRow("95 %") << qint64(95'000) << true;
        QTest::newRow("96 %") << qint64(96'000) << false;
    }
    void continueWindow()
    {
        QFETCH(qint64, positionMs);
        QFETCH(bool, continues);
        PlaybackDatabase db { u":memory:"_s };
        QVERIFY(db.open());
        FakeClock clock;
        SqlitePlaybackStore store(db.connection(), &clock);
        store.upsertProgress(u"u1"_s, saved(u"E"_s, positionMs));
        ListeningHistoryController history([] { return std::optional<QString>(u"u1"_s); }, &store);
        history.onInit();
        QCOMPARE(history.continueListening().size(), continues ? 1 : 0);
        // Activity has no such window, so the episode is listed at any of these positions.
        QCOMPARE(guids(history.activity()), QStringList { u"E"_s });
    }

    void minorModeAndUsers()
    {
        PlaybackDatabase db { u":memory:"_s };
        QVERIFY(db.open());
        FakeClock clock;
        SqlitePlaybackStore store(db.connection(), &clock);
        std::optional<QString> user;
        bool minor = false;
        // The lambdas capture by reference, so assigning to user or minor below changes what the
        // next reload() sees.
        ListeningHistoryController history([&] { return user; }, &store, [&] { return minor; });
        store.upsertProgress({}, saved(u"G"_s, 50'000));
        // Position 0 keeps this row and the next out of the continue list, which is checked to be
        // empty further down.
        store.upsertProgress(u"u1"_s, saved(u"clean"_s, 0));
        store.markPlayed(u"u1"_s, u"show1"_s, u"clean"_s, clock.now());
        store.upsertProgress(u"u1"_s, saved(u"rude"_s, 0, true));
        // One second later than the other episode, which puts this one first in the newest-first
        // history.
        store.markPlayed(u"u1"_s, u"show1"_s, u"rude"_s, clock.now().addSecs(1));
        history.reload();
        QCOMPARE(guids(history.continueListening()), QStringList { u"G"_s });
        QVERIFY(history.playedHistory().isEmpty());
        user = u"u1"_s;
        history.reload();
        QCOMPARE(guids(history.playedHistory()), (QStringList { u"rude"_s, u"clean"_s }));
        QVERIFY(history.continueListening().isEmpty());
        // Minor mode filters what is read and deletes nothing: the explicit episode is back once
        // the mode is off.
        minor = true;
        history.reload();
        QCOMPARE(guids(history.playedHistory()), QStringList { u"clean"_s });
        minor = false;
        history.reload();
        QCOMPARE(history.playedHistory().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestListeningHistory)
#include "tst_listening_history.moc"
