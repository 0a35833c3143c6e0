// The vocabulary's pure parts: the item and activity readers, groups, the 7-day due counts
// (across a daylight-saving change), the calendar's geometry, levels and month labels, the
// tapped-day selection, the ring's arcs and the word rows' texts.

#include "features/vocabulary/vocab_calendar.h"
#include "features/vocabulary/vocab_ring.h"
#include "features/vocabulary/vocab_words_model.h"
#include "features/vocabulary/vocabulary_controller.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include <ctime>
#include <numbers>

using namespace Qt::StringLiterals;

namespace {

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

VocabItemPtr dueAt(const QDateTime &at)
{
    auto item = std::make_shared<PodcastVocabItem>();
    item->nextReviewAt = at.toUTC();
    return item;
}

} // namespace

class TestVocabularyLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void itemReader_data();
    void itemReader();
    void itemTimes();
    void groups_data();
    void groups();
    void activityReader();
    void dueCounts();
    void dueCountsAcrossDst();
    void weeksForWidth_data();
    void weeksForWidth();
    void levels_data();
    void levels();
    void cellDates();
    void monthLabels();
    void gridSelection();
    void bubbleStaysInside();
    void ringArcs();
    void rowTexts();
};

void TestVocabularyLogic::initTestCase()
{
    // A zone with daylight saving: the last Sunday of March has a 23-hour night.
    qputenv("TZ", "Europe/Berlin");
    tzset();
}

void TestVocabularyLogic::itemReader_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("id");
    QTest::addColumn<qint64>("timestamp"); // -1: absent
    QTest::addColumn<qint64>("media");
    QTest::newRow("number id, text timestamp")
        << QByteArray(R"({"id":42,"timestamp_ms":"1500"})") << u"42"_s << qint64(1500) << qint64(0);
    QTest::newRow("halves away from zero")
        << QByteArray(R"({"id":"a","timestamp_ms":1499.5,"glimra_media":2.5})") << u"a"_s << qint64(1500)
        << qint64(3);
    QTest::newRow("negative half") << QByteArray(R"({"id":"a","timestamp_ms":-1499.5})") << u"a"_s
                                   << qint64(-1500) << qint64(0);
    QTest::newRow("64-bit id exact") << QByteArray(R"({"id":9007199254740993,"timestamp_ms":"x"})")
                                     << u"9007199254740993"_s << qint64(-1) << qint64(0);
    QTest::newRow("id kept untrimmed")
        << QByteArray(R"({"id":" v1 "})") << u" v1 "_s << qint64(-1) << qint64(0);
}

void TestVocabularyLogic::itemReader()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, id);
    QFETCH(qint64, timestamp);
    QFETCH(qint64, media);
    const PodcastVocabItem item = PodcastVocabItem::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(item.id, id);
    QCOMPARE(item.timestampMs.value_or(-1), timestamp);
    QCOMPARE(item.glimraMedia, media);
}

void TestVocabularyLogic::itemTimes()
{
    const auto item = PodcastVocabItem::fromJson(object(
        R"({"next_review_at":"2025-03-01T10:00:00Z","created_at":"2025-07-01T10:00:00","senses":{"a":1}})"));
    QCOMPARE(*item.nextReviewAt, QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));
    // No zone: local time (summer time in Berlin, UTC+2).
    QCOMPARE(*item.createdAt, QDateTime(QDate(2025, 7, 1), QTime(8, 0), Qt::UTC));
    QVERIFY(item.senses.isEmpty());
}

void TestVocabularyLogic::groups_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("group");
    QTest::newRow("mastered") << QByteArray(R"({"word_status":"mastered"})") << int(VocabGroup::Mastered);
    QTest::newRow("trimmed learning")
        << QByteArray(R"({"word_status":" learning "})") << int(VocabGroup::Learning);
    QTest::newRow("capital M is new")
        << QByteArray(R"({"word_status":"Mastered"})") << int(VocabGroup::NewWord);
    QTest::newRow("other text") << QByteArray(R"({"word_status":"reviewing"})") << int(VocabGroup::NewWord);
    QTest::newRow("absent") << QByteArray("{}") << int(VocabGroup::NewWord);
}

void TestVocabularyLogic::groups()
{
    QFETCH(QByteArray, json);
    QFETCH(int, group);
    QCOMPARE(int(VocabGroups::of(PodcastVocabItem::fromJson(QJsonDocument::fromJson(json).object()))), group);
}

void TestVocabularyLogic::activityReader()
{
    const VocabActivity a = VocabActivity::fromJson(object(R"({"days":[
        {"date":"2025-03-01","added":2.5,"reviewed":1},
        {"added":9},
        {"date":"not a date","added":9},
        {"date":"2025-03-02T23:30:00-02:00","added":1},
        {"date":"2025-03-04T23:30:00","reviewed":4},
        "text"],
        "current_streak":"3","longest_streak":7.5,"active_days":null})"));
    QCOMPARE(a.days.size(), 3);
    QCOMPARE(a.days.value(QDate(2025, 3, 1)), (VocabActivityDay { 3, 1 }));
    // With a zone: the UTC date; without: the date as written.
    QVERIFY(a.days.contains(QDate(2025, 3, 3)));
    QVERIFY(a.days.contains(QDate(2025, 3, 4)));
    QCOMPARE(a.currentStreak, 0);
    QCOMPARE(a.longestStreak, 8);
    QCOMPARE(a.activeDays, 0);
    // Looked up by the local date of a time.
    QVERIFY(a.on(QDateTime(QDate(2025, 3, 1), QTime(23, 30))).has_value());
    QVERIFY(!a.on(QDateTime(QDate(2025, 3, 5), QTime(0, 30))).has_value());
}

void TestVocabularyLogic::dueCounts()
{
    const QDateTime now(QDate(2025, 6, 10), QTime(9, 0));
    const QList<VocabItemPtr> words { dueAt(now.addDays(-1)), dueAt(now.addSecs(3600 * 10)),
        dueAt(now.addDays(7)), dueAt(now.addDays(6)), std::make_shared<PodcastVocabItem>() };
    QCOMPARE(VocabDue::upcomingDueCounts(words, now), (QList<int> { 2, 0, 0, 0, 0, 0, 1 }));
    QCOMPARE(VocabDue::upcomingDueCounts({}, now), QList<int>(7, 0));
}

void TestVocabularyLogic::dueCountsAcrossDst()
{
    // The night of 29 to 30 March 2025 has 23 hours in Berlin; the autumn one 25.
    const QDateTime spring(QDate(2025, 3, 29), QTime(0, 30));
    QCOMPARE(
        VocabDue::upcomingDueCounts({ dueAt(QDateTime(QDate(2025, 3, 30), QTime(0, 10))) }, spring).at(1), 1);
    const QDateTime autumn(QDate(2025, 10, 25), QTime(0, 10)); // 48 h 45 min before, two days
    QCOMPARE(
        VocabDue::upcomingDueCounts({ dueAt(QDateTime(QDate(2025, 10, 26), QTime(23, 55))) }, autumn).at(1),
        1);
}

void TestVocabularyLogic::weeksForWidth_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("weeks");
    QTest::newRow("300 px") << 300.0 << 19;
    QTest::newRow("below 45") << 44.0 << 1;
    QTest::newRow("zero") << 0.0 << 1;
    QTest::newRow("810") << 810.0 << 53;
    QTest::newRow("wider") << 2000.0 << 53;
    QTest::newRow("exact fit") << double(VocabCalendar::blockWidth(10)) << 10;
}

void TestVocabularyLogic::weeksForWidth()
{
    QFETCH(double, width);
    QFETCH(int, weeks);
    QCOMPARE(VocabCalendar::weeksFor(width), weeks);
}

void TestVocabularyLogic::levels_data()
{
    QTest::addColumn<int>("actions");
    QTest::addColumn<int>("level");
    for (auto [actions, level] : { std::pair { 0, 0 }, { 1, 1 }, { 4, 1 }, { 5, 2 }, { 9, 2 }, { 10, 3 },
             { 19, 3 }, { 20, 4 }, { 500, 4 } })
        QTest::addRow("%d", actions) << actions << level;
}

void TestVocabularyLogic::levels()
{
    QFETCH(int, actions);
    QFETCH(int, level);
    QCOMPARE(VocabCalendar::level(actions), level);
}

void TestVocabularyLogic::cellDates()
{
    const QDate wednesday(2025, 6, 11);
    // The last column is this week: Monday the 9th at the top, Sunday the 15th at the bottom.
    QCOMPARE(VocabCalendar::cellDate(wednesday, 19, 18, 0), QDate(2025, 6, 9));
    QCOMPARE(VocabCalendar::cellDate(wednesday, 19, 18, 6), QDate(2025, 6, 15));
    QCOMPARE(VocabCalendar::cellDate(wednesday, 19, 0, 0), QDate(2025, 6, 9).addDays(-18 * 7));
    QCOMPARE(VocabCalendar::cellDate(QDate(2025, 6, 15), 1, 0, 0), QDate(2025, 6, 9)); // a Sunday
}

void TestVocabularyLogic::monthLabels()
{
    // Weeks from Monday 28 April: the column of Sunday 4 May carries May, that of 1 June June.
    const QDate today(2025, 6, 11);
    const QList<int> labels = VocabCalendar::monthLabels(today, 7);
    QCOMPARE(labels.size(), 7);
    QCOMPARE(labels, (QList<int> { 5, 0, 0, 0, 6, 0, 0 }));
    const QList<int> longer = VocabCalendar::monthLabels(today, 9);
    // The first column (Monday 14 April, the 21st or earlier) carries April.
    QCOMPARE(longer, (QList<int> { 4, 0, 5, 0, 0, 0, 6, 0, 0 }));
    // First column with a Monday after the 21st: no label of its own.
    QCOMPARE(VocabCalendar::monthLabels(QDate(2025, 7, 9), 3).at(0), 0); // Monday 23 June
    // The last two columns never carry one, so two weeks show no name.
    QCOMPARE(VocabCalendar::monthLabels(QDate(2025, 6, 2), 2), (QList<int> { 0, 0 }));
    QCOMPARE(VocabCalendar::monthLabels(QDate(2025, 6, 9), 3).at(0), 6);
}

void TestVocabularyLogic::gridSelection()
{
    VocabCalendarGrid grid;
    grid.setAvailableWidth(300);
    QCOMPARE(grid.weeks(), 19);
    const QDate today = grid.today();
    const int todayRow = today.dayOfWeek() - 1;
    // A day after today in this week: blank and deaf (none after a Sunday).
    if (todayRow < 6) {
        QCOMPARE(grid.levelAt(18, 6), -1);
        QVERIFY(!grid.tapAt(18 * 15 + 5, 6 * 15 + 5));
        QCOMPARE(grid.selectedColumn(), -1);
    }
    QCOMPARE(grid.levelAt(0, 0), 0);
    // A gap between cells belongs to the cell before it.
    QVERIFY(grid.tapAt(2 * 15 + 13, 1 * 15 + 14));
    QCOMPARE(grid.selectedColumn(), 2);
    QCOMPARE(grid.selectedRow(), 1);
    QCOMPARE(grid.selectedDay().value(u"studied"_s).toBool(), false);
    QVERIFY(!grid.tapAt(2 * 15, 1 * 15)); // the same cell: cleared, no click
    QCOMPARE(grid.selectedColumn(), -1);
    QVERIFY(grid.tapAt(-50, 500)); // clamped to column 0, Sunday
    QCOMPARE(grid.selectedRow(), 6);
    QVERIFY(grid.tapAt(3 * 15, 0));
    QCOMPARE(grid.selectedColumn(), 3);
    // Another width in weeks clears the selection.
    grid.setAvailableWidth(600);
    QCOMPARE(grid.selectedColumn(), -1);
}

void TestVocabularyLogic::bubbleStaysInside()
{
    QCOMPARE(VocabCalendar::bubbleLeft(24, 120, 300), 0.0);
    QCOMPARE(VocabCalendar::bubbleLeft(290, 120, 300), 180.0);
    QCOMPARE(VocabCalendar::bubbleLeft(150, 100, 300), 100.0);
    QCOMPARE(VocabCalendar::bubbleLeft(150, 400, 300), 0.0);
}

void TestVocabularyLogic::ringArcs()
{
    const double r = (112 - VocabRing::stroke) / 2;
    QVERIFY(VocabRing::arcs({ 0, 0, 0 }, r).isEmpty());
    // One group: the whole circle, no gap.
    const auto one = VocabRing::arcs({ 5, 0, 0 }, r);
    QCOMPARE(one.size(), 1);
    QCOMPARE(one.first().sweep, 2 * std::numbers::pi);
    // Three equal groups: three arcs from twelve o'clock, each a third less the gap.
    const auto three = VocabRing::arcs({ 1, 1, 1 }, r);
    QCOMPARE(three.size(), 3);
    const double gap = 16 / r;
    QVERIFY(qAbs(three[0].start - (-std::numbers::pi / 2 + gap / 2)) < 1e-9);
    QVERIFY(qAbs(three[1].sweep - (2 * std::numbers::pi / 3 - gap)) < 1e-9);
    // A share shorter than the gap: a dot in the middle of its share.
    const auto dot = VocabRing::arcs({ 1000, 1, 0 }, r);
    QCOMPARE(dot.size(), 2);
    QCOMPARE(dot[1].segment, 1);
    QCOMPARE(dot[1].sweep, 0.001);
    const double share = 1.0 / 1001 * 2 * std::numbers::pi;
    QVERIFY(qAbs(dot[1].start - (-std::numbers::pi / 2 + 1000.0 / 1001 * 2 * std::numbers::pi + share / 2))
        < 1e-9);
}

void TestVocabularyLogic::rowTexts()
{
    QCOMPARE(VocabWordsModel::cleanPhonetic(u"/həˈləʊ/ "_s), u"həˈləʊ"_s);
    QCOMPARE(VocabWordsModel::cleanPhonetic(u"  "_s), QString());
    const auto item = PodcastVocabItem::fromJson(object(
        R"({"senses":[{"part_of_speech":"n.","definition":"test"},{"part_of_speech":"v.","definition":"try"},{"definition":"bare"}],"definition":"unused"})"));
    QCOMPARE(VocabWordsModel::summary(item), u"n. test\uFF1Bv. try\uFF1Bbare"_s);
    QCOMPARE(VocabWordsModel::summary(PodcastVocabItem::fromJson(object(R"({"definition":" d "})"))), u"d"_s);

    // The styled form: the part of speech in the accent, bold; server text stays text.
    const QColor accent(0x12, 0x34, 0x56);
    QCOMPARE(VocabWordsModel::summaryStyled(item, accent),
        u"<font color=\"#123456\"><b>n.</b></font> test\uFF1B"
        "<font color=\"#123456\"><b>v.</b></font> try\uFF1Bbare"_s);
    const auto hostile = PodcastVocabItem::fromJson(
        object(R"({"senses":[{"part_of_speech":"<b>n.</b>","definition":"<img src=x> & more"}]})"));
    QCOMPARE(VocabWordsModel::summaryStyled(hostile, accent),
        u"<font color=\"#123456\"><b>&lt;b&gt;n.&lt;/b&gt;</b></font> &lt;img src=x&gt; &amp; more"_s);
    QCOMPARE(
        VocabWordsModel::summaryStyled(PodcastVocabItem::fromJson(object(R"({"definition":"a<b"})")), accent),
        u"a&lt;b"_s);
}

QTEST_MAIN(TestVocabularyLogic)
#include "tst_vocabulary_logic.moc"
