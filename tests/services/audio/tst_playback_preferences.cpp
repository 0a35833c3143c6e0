/*
 * Checks how playback settings pass through a key-value store, where a value may be missing, of
 * the wrong type or out of range. The table-driven tests put a raw JSON value under a key and read
 * it back through PlaybackPreferences, which has to answer with a usable value or the default. The
 * last test goes the other way: it writes through PlaybackPreferences and looks at what was
 * stored. Each test function and data row starts from an emptied store.
 */
#include "services/audio/playback_preferences.h"
#include "services/storage/key_value_store.h"

#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace Qt::StringLiterals;

class TestPlaybackPreferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void readsSpeed_data();
    void readsSpeed();
    void readsSkipSeconds_data();
    void readsSkipSeconds();
    void readsSubtitleSplit_data();
    void readsSubtitleSplit();
    void openFullscreenOnlyForTrue_data();
    void openFullscreenOnlyForTrue();
    void writesClampedValues();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_store;
};

void TestPlaybackPreferences::init()
{
    // The assignment destroys the previous store before open() runs on the same directory. The
    // directory is shared by all tests, hence the clear() afterwards.
    m_store = std::make_unique<KeyValueStore>();
    QVERIFY(m_store->open(m_dir.path()));
    m_store->clear();
}

void TestPlaybackPreferences::readsSpeed_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<double>("expected");
    QTest::newRow("above range") << QJsonValue(3) << 2.0;
    QTest::newRow("below range") << QJsonValue(0.3) << 0.5;
    // 1.25 is exact in binary, so this is a true tie: 12.5 tenths go up to 13, which gives 1.3.
    QTest::newRow("half rounds up") << QJsonValue(1.25) << 1.3;
    QTest::newRow("rounds down") << QJsonValue(1.34) << 1.3;
    QTest::newRow("text") << QJsonValue(u"1.5"_s) << 1.5;
    QTest::newRow("not a number text") << QJsonValue(u"fast"_s) << 1.0;
    // Qt's text conversion accepts nan and inf as numbers, so a conversion that succeeds does not
    // yet give a usable speed. Both rows expect the default 1.0; infinity is not clamped to 2.0.
    QTest::newRow("nan text") << QJsonValue(u"nan"_s) << 1.0;
    QTest::newRow("infinite text") << QJsonValue(u"inf"_s) << 1.0;
    QTest::newRow("bool") << QJsonValue(true) << 1.0;
    QTest::newRow("nothing") << QJsonValue(QJsonValue::Undefined) << 1.0;
}

void TestPlaybackPreferences::readsSpeed()
{
    QFETCH(QJsonValue, stored);
    QFETCH(double, expected);
    // An undefined value means the key is not written at all, which is how the "nothing" rows
    // reach the default.
    if (!stored.isUndefined())
        m_store->setValue(QString::fromLatin1(PlaybackPreferences::speedKey), stored);
    const double speed = PlaybackPreferences(m_store.get()).readSpeed();
    QVERIFY(std::isfinite(speed));
    QCOMPARE(speed, expected);
}

void TestPlaybackPreferences::readsSkipSeconds_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<int>("back");
    QTest::addColumn<int>("forward");
    QTest::newRow("truncated") << QJsonValue(12.9) << 12 << 12;
    QTest::newRow("text") << QJsonValue(u"20"_s) << 20 << 20;
    // Text has to be a whole number: "12.5" falls back to the defaults, 15 back and 30 forward,
    // while the number 12.9 above is cut to 12.
    QTest::newRow("decimal text") << QJsonValue(u"12.5"_s) << 15 << 30;
    QTest::newRow("too small") << QJsonValue(2) << 5 << 5;
    QTest::newRow("too large") << QJsonValue(90) << 60 << 60;
    // Converting 1e300 straight to int is undefined in C++. The rows expect the nearest limit, 60
    // or 5, and not the default.
    QTest::newRow("huge number") << QJsonValue(1e300) << 60 << 60;
    QTest::newRow("huge negative") << QJsonValue(-1e300) << 5 << 5;
    QTest::newRow("nothing") << QJsonValue(QJsonValue::Undefined) << 15 << 30;
}

void TestPlaybackPreferences::readsSkipSeconds()
{
    QFETCH(QJsonValue, stored);
    QFETCH(int, back);
    QFETCH(int, forward);
    if (!stored.isUndefined()) {
        // Both keys get the same raw value, so the two results differ only where each falls back
        // to its own default.
        m_store->setValue(QString::fromLatin1(PlaybackPreferences::skipBackKey), stored);
        m_store->setValue(QString::fromLatin1(PlaybackPreferences::skipForwardKey), stored);
    }
    PlaybackPreferences prefs(m_store.get());
    QCOMPARE(prefs.readSkipBackSeconds(), back);
    QCOMPARE(prefs.readSkipForwardSeconds(), forward);
}

void TestPlaybackPreferences::readsSubtitleSplit_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<double>("expected");
    // The split is kept between 0.55 and 0.75 and, unlike the speed, is not rounded: 0.612 comes
    // back as it is.
    QTest::newRow("above") << QJsonValue(0.9) << 0.75;
    QTest::newRow("text below") << QJsonValue(u"0.5"_s) << 0.55;
    QTest::newRow("inside, unrounded") << QJsonValue(0.612) << 0.612;
    QTest::newRow("nan text") << QJsonValue(u"NaN"_s) << 2.0 / 3.0;
    QTest::newRow("nothing") << QJsonValue(QJsonValue::Undefined) << 2.0 / 3.0;
}

void TestPlaybackPreferences::readsSubtitleSplit()
{
    QFETCH(QJsonValue, stored);
    QFETCH(double, expected);
    if (!stored.isUndefined())
        m_store->setValue(QString::fromLatin1(PlaybackPreferences::subtitleSplitKey), stored);
    QCOMPARE(PlaybackPreferences(m_store.get()).readSubtitleSplit(), expected);
}

void TestPlaybackPreferences::openFullscreenOnlyForTrue_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<bool>("expected");
    QTest::newRow("true") << QJsonValue(true) << true;
    // Only a JSON true counts. Text is not converted here, although the speed and the skip seconds
    // accept numbers given as text.
    QTest::newRow("text true") << QJsonValue(u"true"_s) << false;
    QTest::newRow("one") << QJsonValue(1) << false;
    QTest::newRow("nothing") << QJsonValue(QJsonValue::Undefined) << false;
}

void TestPlaybackPreferences::openFullscreenOnlyForTrue()
{
    QFETCH(QJsonValue, stored);
    QFETCH(bool, expected);
    if (!stored.isUndefined())
        m_store->setValue(QString::fromLatin1(PlaybackPreferences::openFullscreenKey), stored);
    QCOMPARE(PlaybackPreferences(m_store.get()).readPlayerOpenFullscreen(), expected);
}

void TestPlaybackPreferences::writesClampedValues()
{
    PlaybackPreferences prefs(m_store.get());
    prefs.writeSpeed(2.36); // over the top: 2.0
    // Read from the store itself, so the limit applied on writing is checked apart from the one
    // applied on reading.
    QCOMPARE(m_store->value(QString::fromLatin1(PlaybackPreferences::speedKey)).toDouble(), 2.0);
    prefs.writeSpeed(1.36);
    // Each of these three lies just outside its range and is stored as the nearest limit: 0
    // becomes 5, 61 becomes 60 and 0.8 becomes 0.75.
    prefs.writeSkipBackSeconds(0);
    prefs.writeSkipForwardSeconds(61);
    prefs.writeSubtitleSplit(0.8);
    // Must come after the write of 1.36: the check below then finds 1.4, neither NaN nor the
    // default 1.0.
    prefs.writeSpeed(std::nan("")); // dropped, the stored value stays
    QCOMPARE(m_store->value(QString::fromLatin1(PlaybackPreferences::speedKey)).toDouble(), 1.4);
    QCOMPARE(m_store->value(QString::fromLatin1(PlaybackPreferences::skipBackKey)).toInt(), 5);
    QCOMPARE(m_store->value(QString::fromLatin1(PlaybackPreferences::skipForwardKey)).toInt(), 60);
    QCOMPARE(m_store->value(QString::fromLatin1(PlaybackPreferences::subtitleSplitKey)).toDouble(), 0.75);
    prefs.writePlayerOpenFullscreen(true);
    QVERIFY(prefs.readPlayerOpenFullscreen());
    // A second view over the same container sees the same values.
    QCOMPARE(PlaybackPreferences(m_store.get()).readSpeed(), 1.4);
}

QTEST_GUILESS_MAIN(TestPlaybackPreferences)
#include "tst_playback_preferences.moc"
