/*
 * Checks the helpers that turn player numbers into what the user sees: clock texts, speed ruler
 * positions, sleep minutes, volume levels and skip icons. A slot whose name ends in _data fills a
 * table, and Qt Test then runs the slot of the same name once per row. The helpers are called with
 * plain values, so no player or window has to be set up.
 */
#include "utils/player_labels.h"

#include <QTest>

class TestPlayerLabels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatClock_data()
    {
        // The qint64() casts in the rows are needed: Qt Test checks that a value has exactly its
        // column's type, and a bare 999 would be an int.
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0:00";
        QTest::newRow("under a second") << qint64(999) << "0:00";
        QTest::newRow("five seconds") << qint64(5'000) << "0:05";
        QTest::newRow("9:59") << qint64(599'000) << "9:59";
        // Fractions are cut, not rounded: 3,599,999 ms is 3599 whole seconds. Rounding would give
        // 3600 and show the hour too early.
        QTest::newRow("59:59 and a fraction") << qint64(3'599'999) << "59:59";
        QTest::newRow("one hour") << qint64(3'600'000) << "1:00:00";
        QTest::newRow("2:03:09") << qint64((2 * 3600 + 3 * 60 + 9) * 1000) << "2:03:09";
        QTest::newRow("25 hours") << qint64(25 * 3'600'000LL) << "25:00:00";
        QTest::newRow("negative") << qint64(-5'000) << "0:00";
    }
    void formatClock()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(PlayerLabels::formatClock(ms), text);
    }

    void trimSpeedLabel_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1.0 << "1";
        QTest::newRow("2") << 2.0 << "2";
        QTest::newRow("0.5") << 0.5 << "0.5";
        QTest::newRow("1.2") << 1.2 << "1.2";
        QTest::newRow("1.5") << 1.5 << "1.5";
        QTest::newRow("0.7") << 0.7 << "0.7";
        QTest::newRow("1.9") << 1.9 << "1.9";
    }
    void trimSpeedLabel()
    {
        QFETCH(double, speed);
        QFETCH(QString, text);
        QCOMPARE(PlayerLabels::trimSpeedLabel(speed), text);
    }

    // The ruler over a 360 px sheet with 16 px insets: a 328 px track.
    void rulerMapping_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("speed");
        QTest::newRow("left of the track") << -40.0 << 0.5;
        QTest::newRow("left inset") << 16.0 << 0.5;
        QTest::newRow("a third") << 16 + 328.0 / 3 << 1.0;
        // 180 - 16 = 164 px is half of 328, so the speed is 0.5 + 1.5 / 2 = 1.25. That lies
        // between two ticks, so speedAt() must not snap to tenths.
        QTest::newRow("middle") << 180.0 << 1.25;
        QTest::newRow("two thirds") << 16 + 328.0 * 2 / 3 << 1.5;
        QTest::newRow("right inset") << 344.0 << 2.0;
        QTest::newRow("beyond the right") << 500.0 << 2.0;
    }
    void rulerMapping()
    {
        QFETCH(double, x);
        QFETCH(double, speed);
        QVERIFY(qFuzzyCompare(SpeedRuler::speedAt(x, 360), speed));
        // Off the track there is no way back to x: -40 is clamped to speed 0.5, and xOf(0.5) is
        // 16. So xOf() is checked only between the insets.
        if (x >= 16 && x <= 344)
            QVERIFY(qAbs(SpeedRuler::xOf(speed, 360) - x) < 1e-9);
    }
    void rulerTicks()
    {
        QCOMPARE(SpeedRuler::tickX(0, 360), 16.0);
        QCOMPARE(SpeedRuler::tickX(15, 360), 344.0);
        // Tick i sits where the speed 0.5 + i / 10 is drawn.
        for (int i = 0; i < SpeedRuler::tickCount; ++i)
            QVERIFY(qAbs(SpeedRuler::tickX(i, 360) - SpeedRuler::xOf(0.5 + i / 10.0, 360)) < 1e-9);
        // Ticks 0, 5 and 15 stand for the speeds 0.5, 1.0 and 2.0.
        QVERIFY(SpeedRuler::isMajorTick(0) && SpeedRuler::isMajorTick(5) && SpeedRuler::isMajorTick(15));
        QVERIFY(!SpeedRuler::isMajorTick(1) && !SpeedRuler::isMajorTick(14));
        // A label's 44 px target is centred on its track point.
        QCOMPARE(SliderTicks::targetLeft(16, 0, 360), 16.0 - 22);
        // The second argument is the fraction of the track, 0 at the left inset and 1 at the
        // right. The target may leave the sheet: the one at 0 starts at 16 - 22 = -6.
        QCOMPARE(SliderTicks::targetLeft(16, 1, 360), 344.0 - 22);
    }

    void sleepMinutes_data()
    {
        QTest::addColumn<qint64>("remainingMs");
        QTest::addColumn<int>("minutes");
        QTest::newRow("0:30") << qint64(30'000) << 1;
        QTest::newRow("exactly 5:00") << qint64(300'000) << 5;
        QTest::newRow("12:01") << qint64(12 * 60'000 + 1'000) << 13;
        // A started minute counts in full, but milliseconds are dropped first: 720,500 ms becomes
        // 720 s, exactly 12 minutes, while 12:01 gives 13.
        QTest::newRow("12:00.5 counts whole seconds") << qint64(12 * 60'000 + 500) << 12;
        QTest::newRow("119:59") << qint64(119 * 60'000 + 59'000) << 120;
        QTest::newRow("over the maximum") << qint64(500 * 60'000) << 120;
        QTest::newRow("zero") << qint64(0) << 0;
        QTest::newRow("negative") << qint64(-1000) << 0;
    }
    void sleepMinutes()
    {
        QFETCH(qint64, remainingMs);
        QFETCH(int, minutes);
        QCOMPARE(SleepMinutes::fromRemaining(remainingMs), minutes);
    }
    void sleepMinutesWithoutCountdown()
    {
        // No countdown gives the same 0 as one that has run out.
        QCOMPARE(SleepMinutes::fromRemaining(std::nullopt), 0);
        QCOMPARE(SleepMinutes::clamp(-5), 0);
        QCOMPARE(SleepMinutes::clamp(125), 120);
    }

    void formatRemaining_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("9:05") << qint64(545'000) << "9:05";
        QTest::newRow("59:59") << qint64(3'599'000) << "59:59";
        // Minutes run on past 59 here, while formatClock() starts an hour field at 3600 seconds.
        QTest::newRow("120:00 not split into hours") << qint64(7'200'000) << "120:00";
        QTest::newRow("under a minute unpadded") << qint64(42'000) << "0:42";
        QTest::newRow("negative") << qint64(-1) << "0:00";
    }
    void formatRemaining()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(PlayerLabels::formatRemaining(ms), text);
    }

    void volume_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("level");
        QTest::newRow("full") << 1.0 << 100 << int(PlayerLabels::VolumeLevel::High);
        QTest::newRow("silent") << 0.0 << 0 << int(PlayerLabels::VolumeLevel::Muted);
        QTest::newRow("rounds to 49") << 0.494 << 49 << int(PlayerLabels::VolumeLevel::Low);
        // The level follows the rounded percent: 0.495 becomes 50 and counts as High, 0.494
        // becomes 49 and stays Low.
        QTest::newRow("half rounds up to 50") << 0.495 << 50 << int(PlayerLabels::VolumeLevel::High);
        QTest::newRow("1 %") << 0.01 << 1 << int(PlayerLabels::VolumeLevel::Low);
        QTest::newRow("ten steps down from full")
            << 1.0 - 10 * 0.1 << 0 << int(PlayerLabels::VolumeLevel::Muted);
    }
    void volume()
    {
        QFETCH(double, volume);
        QFETCH(int, percent);
        QFETCH(int, level);
        QCOMPARE(PlayerLabels::volumePercent(volume), percent);
        QCOMPARE(int(PlayerLabels::volumeLevel(percent)), level);
    }

    void skipGlyphs_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("numbered");
        for (int s : { 10, 15, 30, 45, 60 })
            QTest::newRow(qPrintable(QString::number(s))) << s << true;
        // There is no rounding to the nearest icon: 20 lies between 15 and 30 and still gives
        // false.
        for (int s : { 5, 20, 90 })
            QTest::newRow(qPrintable(QString::number(s))) << s << false;
    }
    void skipGlyphs()
    {
        QFETCH(int, seconds);
        QFETCH(bool, numbered);
        QCOMPARE(PlayerLabels::skipGlyphHasNumberedIcon(seconds), numbered);
    }
};

// This main creates a QCoreApplication only, so the test runs without a display. The .moc include
// below is needed because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestPlayerLabels)
#include "tst_player_labels.moc"
