/*
 * Checks a countdown that pauses playback, using a fake clock so that hours pass without waiting.
 * init() gives every test a new clock, service and pause count, so no state carries over. Where
 * time matters a test moves the clock first and then calls tick(), because moving the clock alone
 * triggers nothing at that point. The last test leaves ticking to the service and waits in the
 * event loop.
 */
#include "services/audio/sleep_timer_service.h"
#include "utils/clock.h"

#include <QTest>

class TestSleepTimerService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void countdownLength_data();
    void countdownLength();
    void tickKeepsSubSecondRemainder();
    void expiryPausesOnce();
    void lateTickEndsAtOnce();
    void clockSetBackDoesNotStretch();
    void machineSleepCounts();
    void modesExcludeEachOther();
    void endOfEpisodeConsumedOnce();
    void tickerRunsOnItsOwn();

private:
    std::unique_ptr<FakeClock> m_clock;
    // Declared after m_clock so that it is destroyed first, as it was given a raw pointer to that
    // clock.
    std::unique_ptr<SleepTimerService> m_timer;
    int m_pauses = 0;
};

void TestSleepTimerService::init()
{
    m_pauses = 0;
    m_clock = std::make_unique<FakeClock>();
    m_timer = std::make_unique<SleepTimerService>([this] { ++m_pauses; }, m_clock.get());
}

void TestSleepTimerService::countdownLength_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<qint64>("remainingMs"); // -1: off
    QTest::newRow("one") << 1 << qint64(60'000);
    QTest::newRow("capped") << 200 << qint64(120 * 60'000);
    QTest::newRow("zero") << 0 << qint64(-1);
    QTest::newRow("negative") << -5 << qint64(-1);
}

void TestSleepTimerService::countdownLength()
{
    QFETCH(int, minutes);
    QFETCH(qint64, remainingMs);
    // A longer countdown is already running, so the zero row shows a cancel and the 200 row a
    // replacement capped at 7,200,000 ms.
    m_timer->startCountdown(30);
    m_timer->startCountdown(minutes); // replaces (or, for <1, cancels) the running one
    QCOMPARE(m_timer->remainingMsOrMinus(), remainingMs);
    QCOMPARE(m_timer->countdownActive(), remainingMs >= 0);
}

void TestSleepTimerService::tickKeepsSubSecondRemainder()
{
    m_timer->startCountdown(1);
    m_clock->advanceMs(1003);
    m_timer->tick();
    // 60,000 - 1,003 = 58,997; counting whole seconds per tick would give 59,000.
    QCOMPARE(m_timer->remainingMsOrMinus(), qint64(58'997));
}

void TestSleepTimerService::expiryPausesOnce()
{
    m_timer->startCountdown(1);
    m_clock->advanceMs(59'999);
    m_timer->tick();
    QCOMPARE(m_pauses, 0);
    // The last millisecond brings the time exactly to the end, which already counts as expired.
    m_clock->advanceMs(1);
    m_timer->tick();
    QCOMPARE(m_pauses, 1);
    QVERIFY(!m_timer->countdownActive());
    m_clock->advanceMs(5000);
    m_timer->tick();
    QCOMPARE(m_pauses, 1);
}

void TestSleepTimerService::lateTickEndsAtOnce()
{
    m_timer->startCountdown(10);
    m_clock->advanceMs(3 * 3600'000);
    m_timer->tick();
    QCOMPARE(m_pauses, 1);
}

void TestSleepTimerService::clockSetBackDoesNotStretch()
{
    m_timer->startCountdown(2);
    m_clock->advanceMs(30'000);
    m_clock->jumpWallMs(-3600'000); // the wall clock is set back an hour
    m_timer->tick();
    // 120,000 - 30,000 = 90,000. Going by the wall clock alone would give 3,690,000.
    QCOMPARE(m_timer->remainingMsOrMinus(), qint64(90'000));
    m_clock->advanceMs(90'000);
    m_timer->tick();
    QCOMPARE(m_pauses, 1);
}

void TestSleepTimerService::machineSleepCounts()
{
    // While suspended only the wall clock moves: the absolute end still holds.
    m_timer->startCountdown(5);
    m_clock->advanceMs(60'000);
    // The wall clock is now 11 minutes on, past the 5-minute end, with one minute counted as
    // running time.
    m_clock->jumpWallMs(10 * 60'000);
    m_timer->tick();
    QCOMPARE(m_pauses, 1);
}

void TestSleepTimerService::modesExcludeEachOther()
{
    m_timer->startEndOfEpisode();
    m_timer->startCountdown(5);
    QVERIFY(!m_timer->endOfEpisode());
    QVERIFY(m_timer->countdownActive());
    m_timer->startEndOfEpisode();
    QVERIFY(m_timer->endOfEpisode());
    QVERIFY(!m_timer->countdownActive());
    QCOMPARE(m_timer->remainingMsOrMinus(), qint64(-1));
    // Six minutes would have ended the replaced 5-minute countdown, so zero pauses shows it is
    // gone.
    m_clock->advanceMs(6 * 60'000);
    m_timer->tick();
    QCOMPARE(m_pauses, 0);
}

void TestSleepTimerService::endOfEpisodeConsumedOnce()
{
    QVERIFY(!m_timer->consumeEndOfEpisodeStop());
    m_timer->startEndOfEpisode();
    QVERIFY(m_timer->consumeEndOfEpisodeStop());
    QVERIFY(!m_timer->consumeEndOfEpisodeStop());
    QVERIFY(!m_timer->endOfEpisode());
}

void TestSleepTimerService::tickerRunsOnItsOwn()
{
    m_timer->startCountdown(1);
    m_clock->advanceMs(61'000);
    // Nobody calls tick() here: the wait runs the event loop, and the service's own timer has to
    // notice the end.
    QTRY_COMPARE_WITH_TIMEOUT(m_pauses, 1, 10000);
}

QTEST_GUILESS_MAIN(TestSleepTimerService)
#include "tst_sleep_timer_service.moc"
