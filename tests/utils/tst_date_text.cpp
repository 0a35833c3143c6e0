/*
 * Runs each sample text through DateText::parseIso8601 and through a regular-expression reader
 * defined here, and requires both to agree on whether it is a date, on the instant, and on UTC as
 * the time spec of the result. Almost every row also fixes the expected outcome, so a mistake
 * shared by both readers still shows. That matters because the reference takes its calendar
 * arithmetic from DateText::utcMsecs. The time zone is set once before the rows run, since texts
 * without a zone are read as local time.
 */
#include "utils/date_text.h"

#include <QRegularExpression>
#include <QTest>

#include <ctime>

// The reader is hand-written for speed (a 20,000-word list reads two dates a word); these cases
// hold it to the pattern it replaced, kept here as the reference.
namespace {

// Reads the fields as if they were UTC, checks the year range, then corrects for the zone.
// Rejected text gives nullopt, and a result is in UTC whatever zone was written.
std::optional<QDateTime> referenceParse(QStringView text)
{
    // Groups 1 to 7 run from year to fraction, 8 is the whole zone, 9 to 11 its sign, hours and
    // minutes. Each separator is optional by itself, so "2003-0610T04:0000Z" passes. Minutes,
    // seconds and fraction are nested, so a fraction needs seconds before it. The closing $ also
    // matches before one final line break, but not before two.
    static const QRegularExpression re(
        QStringLiteral("^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"
                       "(?:[ T]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
                       "( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    const QString subject = text.toString();
    const auto m = re.match(subject);
    if (!m.hasMatch())
        return std::nullopt;
    // A group that took no part counts as 0: a date alone means midnight, and "+02" means no extra
    // minutes.
    auto num
        = [&](int group) { return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toLongLong(); };
    qint64 msec = 0;
    const QStringView frac = m.capturedView(7);
    // The fraction is cut, not rounded, to three digits and padded on the right: "5" becomes 500,
    // "04" becomes 40, "123999999" becomes 123.
    if (!frac.isEmpty())
        msec = frac.left(3).toString().leftJustified(3, QLatin1Char('0')).toLongLong();
    const qint64 naive = DateText::utcMsecs(num(1), num(2), num(3), num(4), num(5), num(6), msec);
    const QDateTime asUtc = QDateTime::fromMSecsSinceEpoch(naive, Qt::UTC);
    // Tested before the offset is applied, so the written date decides, not the shifted one.
    if (asUtc.date().year() < -999'998 || asUtc.date().year() > 999'998)
        return std::nullopt;
    if (m.capturedView(8).isEmpty()) {
        const QDateTime local(asUtc.date(), asUtc.time(), Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt;
        return local.toUTC();
    }
    // Stays 0 for Z, which leaves the sign group empty.
    qint64 offsetMin = 0;
    if (!m.capturedView(9).isEmpty()) {
        offsetMin = num(10) * 60 + num(11);
        // The sign covers hours and minutes together: "-05:30" is -330 minutes, not -300 + 30.
        // Subtracting it below turns 22:30 into 04:00 of the next day.
        if (m.capturedView(9) == u"-")
            offsetMin = -offsetMin;
    }
    return QDateTime::fromMSecsSinceEpoch(naive - offsetMin * 60'000, Qt::UTC);
}

} // namespace

class TestDateText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void parse_data();
    void parse();
};

void TestDateText::initTestCase()
{
    // A zone east of UTC, so a time without a zone is told from one in UTC.
    qputenv("TZ", "JST-9");
    // Makes the C library take up the changed TZ. POSIX counts offsets westwards, so "JST-9" is
    // nine hours ahead of UTC.
    tzset();
}

void TestDateText::parse_data()
{
    QTest::addColumn<QString>("text");
    // Milliseconds since the epoch, -1 for text that is not a date, -2 for "as the reference".
    QTest::addColumn<qint64>("expected");
    // Both markers are also real instants just before 1970, so no row may expect them as a date.
    const qint64 none = -1;
    const qint64 same = -2;
    const qint64 june10 = 1055217600000; // 2003-06-10T04:00:00Z
    QTest::newRow("Z") << "2003-06-10T04:00:00Z" << june10;
    QTest::newRow("small z") << "2003-06-10T04:00:00z" << june10;
    QTest::newRow("space before Z") << "2003-06-10T04:00:00 Z" << june10;
    QTest::newRow("space for T") << "2003-06-10 06:00:00+02:00" << june10;
    QTest::newRow("offset") << "2003-06-10T06:00:00+02:00" << june10;
    QTest::newRow("negative offset") << "2003-06-09T22:30:00-05:30" << june10;
    QTest::newRow("offset without colon") << "2003-06-10T06:00:00+0200" << june10;
    QTest::newRow("offset hours only") << "2003-06-10T06:00:00+02" << june10;
    QTest::newRow("space before offset") << "2003-06-10T06:00:00 +02:00" << june10;
    QTest::newRow("fraction") << "2003-06-10T04:00:00.123Z" << june10 + 123;
    QTest::newRow("comma fraction") << "2003-06-10T04:00:00,5Z" << june10 + 500;
    QTest::newRow("long fraction cut") << "2003-06-10T04:00:00.123999999Z" << june10 + 123;
    QTest::newRow("fraction and offset") << "2003-06-10T06:00:00.04+02:00" << june10 + 40;
    QTest::newRow("compact") << "20030610T040000Z" << june10;
    QTest::newRow("compact fraction") << "20030610T040000.123Z" << june10 + 123;
    QTest::newRow("minutes only") << "2003-06-10T04:00Z" << june10;
    QTest::newRow("hours only") << "2003-06-10T04Z" << june10;
    QTest::newRow("mixed separators") << "2003-0610T04:0000Z" << june10;
    // Month 18 of 2002 is 12 months carried into 2003 and 6 left, so June.
    QTest::newRow("month 13 carries") << "2002-18-10T04:00:00Z" << june10;
    QTest::newRow("hour 24 carries") << "2003-06-09T24:00:00Z" << june10 - 4 * 3'600'000;
    QTest::newRow("six-digit year") << "+002003-06-10T04:00:00Z" << june10;
    QTest::newRow("negative year") << "-0001-01-01T00:00:00Z" << qint64(-62198755200000);
    // Six year digits leave only "100" for month and day, so the pattern backs up to 20030, 61 and
    // 00.
    QTest::newRow("nine digits: a five-digit year") << "200306100" << same;
    // Lies 365 days after the row for year -1, so years are counted with a year 0, which QDate
    // does not have.
    QTest::newRow("year 0") << "0000-01-01T00:00:00Z" << qint64(-62167219200000);
    QTest::newRow("trailing line break") << "2003-06-10T04:00:00Z\n" << june10;
    // Local time (JST, UTC+9).
    QTest::newRow("no zone") << "2003-06-10T13:00:00" << june10;
    // Midnight in JST is 15:00 UTC on the day before, 13 hours ahead of june10.
    QTest::newRow("date only") << "2003-06-10" << june10 - 13 * 3'600'000;
    QTest::newRow("compact date") << "20030610" << june10 - 13 * 3'600'000;
    QTest::newRow("no zone fraction") << "2003-06-10T13:00:00.250" << june10 + 250;
    // Not dates.
    QTest::newRow("empty") << "" << none;
    QTest::newRow("words") << "yesterday" << none;
    QTest::newRow("three-digit year") << "203-06-10" << none;
    QTest::newRow("one-digit month") << "2003-6-10" << none;
    QTest::newRow("trailing space") << "2003-06-10T04:00:00Z " << none;
    QTest::newRow("leading space") << " 2003-06-10" << none;
    QTest::newRow("T without hour") << "2003-06-10T" << none;
    QTest::newRow("one-digit minute") << "2003-06-10T04:0Z" << none;
    QTest::newRow("dot without digits") << "2003-06-10T04:00:00.Z" << none;
    QTest::newRow("fraction without seconds") << "2003-06-10T04:00.5Z" << none;
    QTest::newRow("offset one digit") << "2003-06-10T04:00:00+2" << none;
    QTest::newRow("offset cut") << "2003-06-10T04:00:00+02:" << none;
    QTest::newRow("offset three digits") << "2003-06-10T04:00:00+020" << none;
    QTest::newRow("after Z") << "2003-06-10T04:00:00Zx" << none;
    QTest::newRow("two zones") << "2003-06-10T04:00:00Z+02:00" << none;
    // The best split is 12345, 67 and 01, and the "-01" left over fits nothing.
    QTest::newRow("seven-digit year") << "+1234567-01-01" << none;
    QTest::newRow("beyond the written range") << "+999999-12-31T23:59:59Z" << none;
    // These are full-width digits; only ASCII ones count.
    QTest::newRow("wide digits") << "２００３-06-10" << none;
    QTest::newRow("sign only") << "-" << none;
    QTest::newRow("two line breaks") << "2003-06-10\n\n" << none;
}

void TestDateText::parse()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    const auto got = DateText::parseIso8601(text);
    const auto reference = referenceParse(text);
    // Fails the row before either value is read, so the reference can be dereferenced below
    // whenever got holds a date.
    QCOMPARE(got.has_value(), reference.has_value());
    if (got) {
        QCOMPARE(got->toMSecsSinceEpoch(), reference->toMSecsSinceEpoch());
        QCOMPARE(got->timeSpec(), Qt::UTC);
    }
    if (expected == -1)
        QVERIFY(!got);
    else if (expected != -2)
        QCOMPARE(got ? got->toMSecsSinceEpoch() : -1, expected);
}

QTEST_GUILESS_MAIN(TestDateText)
#include "tst_date_text.moc"
