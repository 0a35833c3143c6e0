/*
 * Checks the labels for sizes, durations and times past, at the values where wording, unit or
 * rounding changes. One localization service is shared by the tests; those that need it set the
 * locale first and then pass its translator to the label function. The current time comes from a
 * fake clock, so the results do not depend on the day of the run. Dates are local ones, so TZ is
 * set to UTC at the start and changed only by the zone test.
 */
#include "shell/localization/localization_service.h"
#include "utils/clock.h"
#include "utils/labels.h"

#include <QTest>

class TestLabels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void byteSize_data();
    void byteSize();
    void duration_data();
    void duration();
    void relativeTime_data();
    void relativeTime();
    void relativeTimeInZone_data();
    void relativeTimeInZone();

private:
    // Lives from initTestCase to cleanupTestCase. The locale set by one row stays in force until
    // the next row sets its own.
    std::unique_ptr<LocalizationService> m_locale;
};

void TestLabels::initTestCase()
{
    qputenv("TZ", "UTC");
    m_locale = std::make_unique<LocalizationService>(nullptr);
}

void TestLabels::cleanupTestCase()
{
    m_locale.reset();
}

void TestLabels::byteSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1 KB";
    QTest::newRow("1535 rounds down") << qint64(1535) << "1 KB";
    // Kilobytes are whole numbers rounded half up: 1536 / 1024 = 1.5 gives 2, while 1535 stays
    // just below and gives 1.
    QTest::newRow("1536 rounds half up") << qint64(1536) << "2 KB";
    // The unit is chosen from the byte count before rounding. 1048575 bytes are still below a
    // megabyte, so the label reads 1024 KB and not 1.0 MB; the row below a GiB does the same one
    // unit higher.
    QTest::newRow("just under a MiB") << qint64(1048575) << "1024 KB";
    QTest::newRow("one MiB") << qint64(1048576) << "1.0 MB";
    QTest::newRow("just under a GiB") << qint64(1073741823) << "1024.0 MB";
    QTest::newRow("one GiB") << qint64(1073741824) << "1.0 GB";
    QTest::newRow("5.5 GiB") << qint64(5905580032) << "5.5 GB";
    QTest::newRow("negative") << qint64(-5) << "-5 B";
}

void TestLabels::byteSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(Labels::formatByteSize(bytes), expected);
}

void TestLabels::duration_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("expected"); // empty: no label
    // Anything above zero shows at least one minute, though rounding alone would give 0.
    QTest::newRow("1 ms is a minute") << "en_US" << qint64(1) << "1 min";
    QTest::newRow("89,999 ms") << "en_US" << qint64(89999) << "1 min";
    // 90,000 / 60,000 = 1.5 is rounded up; one millisecond less still gives 1.
    QTest::newRow("90,000 ms") << "en_US" << qint64(90000) << "2 min";
    QTest::newRow("zero") << "en_US" << qint64(0) << "";
    QTest::newRow("negative") << "en_US" << qint64(-1) << "";
    QTest::newRow("chinese") << "zh_CN" << qint64(3600000) << "60 分钟";
    QTest::newRow("japanese") << "ja_JP" << qint64(3600000) << "60 分";
    // The largest qint64 would be about 1.5e14 minutes; the label stops at 2^31 instead.
    QTest::newRow("huge is clamped") << "en_US" << std::numeric_limits<qint64>::max() << "2147483648 min";
}

void TestLabels::duration()
{
    QFETCH(QString, locale);
    QFETCH(qint64, ms);
    QFETCH(QString, expected);
    m_locale->setCurrentLocale(QLocale(locale));
    const auto label = Labels::episodeDurationLabel(ms, m_locale->translator());
    // A missing label and an empty one look the same here.
    QCOMPARE(label.value_or(QString()), expected);
    // An unknown duration has no label in any of the rows' locales.
    QVERIFY(!Labels::episodeDurationLabel(std::nullopt, m_locale->translator()));
}

void TestLabels::relativeTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<qint64>("agoMs");
    QTest::addColumn<QString>("expected");
    const QDateTime mid(QDate(2025, 6, 15), QTime(12, 0), Qt::UTC);
    const QDateTime newYear(QDate(2025, 1, 3), QTime(12, 0), Qt::UTC);
    const qint64 s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
    QTest::newRow("59 s") << "en_US" << mid << 59 * s << "Just now";
    // A negative age puts the time five days ahead of the clock, which reads like the present
    // instead of a negative count.
    QTest::newRow("future") << "en_US" << mid << -5 * d << "Just now";
    QTest::newRow("one minute") << "en_US" << mid << m << "1 min ago";
    // Units are cut, not rounded: 59 min 59 s stays at 59 minutes, and 6 d 23 h further down stays
    // at 6 days.
    QTest::newRow("59 min 59 s") << "en_US" << mid << 59 * m + 59 * s << "59 min ago";
    QTest::newRow("one hour") << "zh_CN" << mid << h << "1 小时前";
    QTest::newRow("exactly a day") << "en_US" << mid << d << "1 d ago";
    QTest::newRow("6 d 23 h") << "ja_JP" << mid << 6 * d + 23 * h << "6 日前";
    // From seven full days on, a date replaces the count.
    QTest::newRow("exactly 7 days, en") << "en_US" << mid << 7 * d << "Jun 8";
    QTest::newRow("exactly 7 days, zh") << "zh_CN" << mid << 7 * d << "6月8日";
    // Eight days before 3 January 2025 is 26 December 2024. The year is shown because it differs
    // from the clock's year, however recent the date is.
    QTest::newRow("across new year, en") << "en_US" << newYear << 8 * d << "Dec 26, 2024";
    QTest::newRow("across new year, ja") << "ja_JP" << newYear << 8 * d << "2024年12月26日";
    // The age is worked out from a fixed moment, so that the date falls on the last day of the
    // earlier year.
    QTest::newRow("earlier year Dec 31, en")
        << "en_US" << mid
        << qint64(mid.toMSecsSinceEpoch()
               - QDateTime(QDate(2024, 12, 31), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch())
        << "Dec 31, 2024";
}

void TestLabels::relativeTime()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, now);
    QFETCH(qint64, agoMs);
    QFETCH(QString, expected);
    m_locale->setCurrentLocale(QLocale(locale));
    FakeClock clock(now);
    QCOMPARE(Labels::formatRelativeTime(now.addMSecs(-agoMs), clock, m_locale->translator()), expected);
}

// Dates are the local ones, across daylight-saving changes and a year's end; each date is asked
// twice, the second time from what the first one learnt about the zone.
void TestLabels::relativeTimeInZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected");
    auto utc = [](int y, int mo, int d, int h, int mi) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
    };
    // Berlin goes to summer time at 01:00 UTC that day, so this is 01:59 local time. The second
    // question, a minute later, falls on the other side of the change.
    QTest::newRow("Berlin, last winter minute")
        << QByteArray("Europe/Berlin") << utc(2025, 3, 30, 0, 59) << "Mar 30";
    QTest::newRow("Berlin, winter after midnight")
        << QByteArray("Europe/Berlin") << utc(2025, 3, 29, 23, 30) << "Mar 30";
    // At UTC+2 this is 00:30 on the 31st; the winter offset would give 23:30 on the 30th.
    QTest::newRow("Berlin, summer after midnight, spring")
        << QByteArray("Europe/Berlin") << utc(2025, 3, 30, 22, 30) << "Mar 31";
    QTest::newRow("Berlin, summer after midnight, autumn")
        << QByteArray("Europe/Berlin") << utc(2024, 10, 26, 22, 30) << "Oct 27, 2024";
    // At UTC+1 this is 23:30 on the 27th; an offset kept from summer would give the 28th.
    QTest::newRow("Berlin, back in winter")
        << QByteArray("Europe/Berlin") << utc(2024, 10, 27, 22, 30) << "Oct 27, 2024";
    // Already 00:30 on 1 January 2025 in Berlin, the clock's own year, so no year is shown.
    QTest::newRow("Berlin, new year") << QByteArray("Europe/Berlin") << utc(2024, 12, 31, 23, 30) << "Jan 1";
    QTest::newRow("New York, old year")
        << QByteArray("America/New_York") << utc(2025, 1, 1, 3, 0) << "Dec 31, 2024";
    // At UTC-4 this is 00:30 on 1 May; the winter offset of five hours would give 30 April.
    QTest::newRow("New York, summer") << QByteArray("America/New_York") << utc(2025, 5, 1, 4, 30) << "May 1";
    // Still summer time at UTC+11, so 00:15 on the 6th. The standard offset of 10:30 would give
    // 23:45 on the 5th.
    QTest::newRow("Lord Howe, half-hour change")
        << QByteArray("Australia/Lord_Howe") << utc(2025, 4, 5, 13, 15) << "Apr 6";
    // The same instant as the second Berlin row but a day earlier by date, so nothing learnt about
    // another zone may be used here.
    QTest::newRow("back in UTC") << QByteArray("UTC") << utc(2025, 3, 29, 23, 30) << "Mar 29";
}

void TestLabels::relativeTimeInZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, time);
    QFETCH(QString, expected);
    qputenv("TZ", zone);
    m_locale->setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // More than seven days after every row's time, so each label is a date and not a count.
    FakeClock clock(QDateTime(QDate(2025, 6, 15), QTime(12, 0), Qt::UTC));
    QCOMPARE(Labels::formatRelativeTime(time, clock, m_locale->translator()), expected);
    // Every row leaves at least a minute before local midnight, so the expected date is the same.
    QCOMPARE(Labels::formatRelativeTime(time.addSecs(60), clock, m_locale->translator()), expected);
    qputenv("TZ", "UTC");
}

QTEST_GUILESS_MAIN(TestLabels)
#include "tst_labels.moc"
