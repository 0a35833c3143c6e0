/*
 * Checks the RSS parser from outside: small XML fragments, hand-made byte strings and stored real
 * feeds go into the static RssFeed functions, and the resulting ParsedFeed, date or duration is
 * compared with a written-out value. Slots ending in _data fill a table, and the slot of the same
 * name then runs once per row with QFETCH. The helpers in the unnamed namespace load files, wrap
 * channel content and turn a failed parse into a warning plus an empty feed. The one piece of
 * state shared between tests is the TZ environment variable, which init sets again before every
 * test and row.
 */
#include "services/podcast/rss_feed_parser.h"
#include "support/test_support.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

class TestRssFeedParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Dates without a zone are read in local time, so the zone is pinned to make results the same
    // on each machine. It also undoes the change made by localTimeWithoutZone if that test returns
    // early.
    void init() { qputenv("TZ", "UTC"); }
    void dates_data();
    void dates();
    void localTimeWithoutZone();
    void durations_data();
    void durations();
    void itemMapping();
    void itemFieldsAtAnyDepthFirstWins();
    void keepsFeedOrderAndUndeclaredPrefixes();
    void channelDescription_data();
    void channelDescription();
    void realFeeds_data();
    void realFeeds();
    void realFeedFacts();
    void firstChannelAnywhere_data();
    void firstChannelAnywhere();
    void channelLink();
    void failures_data();
    void failures();
    void encodings_data();
    void encodings();
};

namespace {

// A missing file ends the whole run through qFatal, so it can't pass for an empty body, which some
// tests would accept as a valid "not a feed" case.
QByteArray fixture(const QString &relative)
{
    QFile f(TestSupport::testdata(u"rss/"_s + relative));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test file %s", qPrintable(relative));
    return f.readAll();
}

// Converting to UTC first means two equal instants give the same text whatever offset they were
// parsed with. An unset date becomes "none", so the tables can hold both outcomes in one string
// column.
QString utc(const std::optional<QDateTime> &t)
{
    return t ? t->toUTC().toString(Qt::ISODateWithMs) : u"none"_s;
}

// Only the itunes prefix is declared here, so other prefixes must bring their own declaration or
// be matched undeclared. The inner text is inserted as it is: an element left open in it makes the
// document ill-formed, which failures_data uses on purpose.
QByteArray rss(const QByteArray &channelInner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel>"
        + channelInner + "</channel></rss>";
}

// On failure the reason goes to the log and an empty feed is returned, so callers compare the
// episode count before they index into the list.
ParsedFeed parseOk(const QByteArray &body, const QString &charset = {})
{
    QString error;
    auto feed = RssFeed::parse(body, charset, &error);
    if (!feed)
        qWarning("parse failed: %s", qPrintable(error));
    return feed.value_or(ParsedFeed {});
}

} // namespace

void TestRssFeedParser::dates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("GMT") << u"Tue, 10 Jun 2003 04:00:00 GMT"_s << u"2003-06-10T04:00:00.000Z"_s;
    // Day name and seconds are both optional. EDT is four hours behind UTC, so 04:00 becomes
    // 08:00, and the year 03 becomes 2003.
    QTest::newRow("two-digit year, EDT") << u"10 Jun 03 04:00 EDT"_s << u"2003-06-10T08:00:00.000Z"_s;
    // A positive offset is subtracted: 23:30 minus 5:30 is 18:00 on the same day.
    QTest::newRow("+0530") << u"Sun, 5 Jan 2020 23:30:00 +0530"_s << u"2020-01-05T18:00:00.000Z"_s;
    QTest::newRow("ISO with offset") << u"2003-06-10T04:00:00+02:00"_s << u"2003-06-10T02:00:00.000Z"_s;
    QTest::newRow("ISO space form") << u"2003-06-10 04:00:00+02:00"_s << u"2003-06-10T02:00:00.000Z"_s;
    // The digits after the point are a decimal fraction, so .25 is 250 ms and not 25 ms.
    QTest::newRow("ISO Z with fraction") << u"2003-06-10T04:00:00.25Z"_s << u"2003-06-10T04:00:00.250Z"_s;
    // CET is one hour ahead of UTC, which would give 03:00. The expected 04:00 shows that a zone
    // name outside the known set is taken as offset 0 instead of voiding the date. The four-letter
    // month "Sept" is accepted as well.
    QTest::newRow("unknown zone counts 0") << u"10 Sept 2003 04:00:00 CET"_s << u"2003-09-10T04:00:00.000Z"_s;
    // This and the next four rows are near misses that must give no date at all, since a guessed
    // date would be worse than an unset one: 10/06/2003, for example, could be June or October.
    QTest::newRow("long day name") << u"Tuesday, 10 Jun 2003 04:00:00 GMT"_s << u"none"_s;
    QTest::newRow("numeric only") << u"10/06/2003"_s << u"none"_s;
    QTest::newRow("no comma after day") << u"Tue 11 Jan 2011 01:30:00 GMT"_s << u"none"_s;
    QTest::newRow("no colon in time") << u"03 Apr 02 1500 GMT"_s << u"none"_s;
    QTest::newRow("unknown month") << u"10 Foo 2003 04:00 GMT"_s << u"none"_s;
    // The abbreviation has a fixed offset of -8 hours: 14:30 plus 8 is 22:30. It is applied as
    // written even though 1 October falls within Pacific daylight time.
    QTest::newRow("PST") << u"Tue, 01 Oct 2019 14:30:00 PST"_s << u"2019-10-01T22:30:00.000Z"_s;
    QTest::newRow("EST") << u"07 Nov 2015 12:00:00 EST"_s << u"2015-11-07T17:00:00.000Z"_s;
    QTest::newRow("-0000") << u"Mon, 01 Feb 2021 08:00:00 -0000"_s << u"2021-02-01T08:00:00.000Z"_s;
    QTest::newRow("-0600") << u"Tue, 02 Mar 2021 08:00:00 -0600"_s << u"2021-03-02T14:00:00.000Z"_s;
    // Subtracting eleven hours from 10:00 goes back past midnight, so the day, month and year all
    // change.
    QTest::newRow("+1100") << u"Wed, 01 Jan 2020 10:00:00 +1100"_s << u"2019-12-31T23:00:00.000Z"_s;
    // Two-digit years split between 69 and 70: 70 is read as 1970 and 69, in the next row, as
    // 2069. This date is also the epoch itself, so a time value of zero must still count as a
    // date.
    QTest::newRow("1970s year") << u"1 Jan 70 00:00 GMT"_s << u"1970-01-01T00:00:00.000Z"_s;
    QTest::newRow("69 is 2069") << u"1 Jan 69 00:00 GMT"_s << u"2069-01-01T00:00:00.000Z"_s;
    // February 2021 has 28 days, so day 30 lies two days past its end and becomes 2 March.
    // Out-of-range days roll over instead of being rejected.
    QTest::newRow("30 Feb carries") << u"30 Feb 2021 10:00:00 GMT"_s << u"2021-03-02T10:00:00.000Z"_s;
    // Hour 24 rolls over in the same way: 24:30 on 31 December is 00:30 on 1 January of the next
    // year.
    QTest::newRow("hour 24 carries") << u"31 Dec 2021 24:30 GMT"_s << u"2022-01-01T00:30:00.000Z"_s;
    // The no-break space also appears after the comma, so it has to count as a blank inside the
    // text and not just at the ends.
    QTest::newRow("no-break space and BOM trimmed")
        << u"\uFEFF\u00A0Tue,\u00A010 Jun 2003 04:00:00 GMT "_s << u"2003-06-10T04:00:00.000Z"_s;
    QTest::newRow("trailing text ignored")
        << u"Tue, 10 Jun 2003 04:00:00 GMT (Greenwich)"_s << u"2003-06-10T04:00:00.000Z"_s;
    QTest::newRow("empty") << u"   "_s << u"none"_s;
}

void TestRssFeedParser::dates()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(utc(RssFeed::parseRfc822Date(text)), expected);
}

void TestRssFeedParser::localTimeWithoutZone()
{
    // Tokyo is nine hours ahead of UTC and has no daylight saving, so 09:00 local is 00:00 UTC. A
    // bare date means local midnight, which is 15:00 UTC on the day before.
    qputenv("TZ", "Asia/Tokyo");
    QCOMPARE(utc(RssFeed::parseRfc822Date(u"2003-06-10T09:00:00"_s)), u"2003-06-10T00:00:00.000Z"_s);
    QCOMPARE(utc(RssFeed::parseRfc822Date(u"2003-06-10"_s)), u"2003-06-09T15:00:00.000Z"_s);
    // A mail date without a zone is UTC.
    QCOMPARE(utc(RssFeed::parseRfc822Date(u"10 Jun 2003 09:00"_s)), u"2003-06-10T09:00:00.000Z"_s);
    // A failing QCOMPARE returns before this line is reached; init then restores the zone for the
    // next test.
    qputenv("TZ", "UTC");
}

void TestRssFeedParser::durations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms");
    // Three parts are hours, minutes and seconds: 3600 + 120 + 3 = 3723 seconds, times 1000.
    QTest::newRow("h:m:s") << u"1:02:03"_s << qint64(3'723'000);
    QTest::newRow("seconds") << u"75"_s << qint64(75'000);
    // With two parts the first is minutes, not hours: 12 * 60 + 30 = 750 seconds.
    QTest::newRow("m:s") << u"12:30"_s << qint64(750'000);
    QTest::newRow("MM:SS with zero") << u"07:00"_s << qint64(420'000);
    QTest::newRow("not a number") << u"abc"_s << qint64(0);
    // The whole part is not salvaged: the result is 0, not 1,014,000 ms.
    QTest::newRow("fraction is not whole") << u"1014.708375"_s << qint64(0);
    // A single bad part among good ones doesn't void the rest: 3600 + 0 + 3 = 3603 seconds.
    QTest::newRow("bad part counts 0") << u"1:xx:03"_s << qint64(3'603'000);
    QTest::newRow("blanks around") << u"\n  12:30 \u00A0"_s << qint64(750'000);
    // Too many parts void the whole value, unlike a bad part, because there is no telling which
    // unit each number has.
    QTest::newRow("four parts") << u"1:2:3:4"_s << qint64(0);
    QTest::newRow("empty") << u""_s << qint64(0);
    // Twenty nines exceed the largest signed 64-bit number, about 9.2e18, so the part can't be
    // converted and counts as 0.
    QTest::newRow("huge part") << u"99999999999999999999"_s << qint64(0);
    // Here the part itself fits in 64 bits, but multiplied by 3600 it is about 3.6e21 and does
    // not. The overflow has to be caught and give 0, never a wrapped-around number.
    QTest::newRow("overflowing total") << u"999999999999999999:00:00"_s << qint64(0);
    // Signs are accepted on each part and the sum is taken as it comes: 60 - 30 = 30 seconds.
    QTest::newRow("signed part") << u"+1:-30"_s << qint64(30'000);
}

void TestRssFeedParser::durations()
{
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    QCOMPARE(RssFeed::parseDurationMs(text), ms);
}

void TestRssFeedParser::itemMapping()
{
    // Five items go in. The first fills every mapped field, with blanks around most values; the
    // second and third have no usable audio address; the last two probe blank, empty and
    // differently cased values.
    const ParsedFeed feed = parseOk(rss(R"(
        <item>
          <title>  First &amp; best </title>
          <guid isPermaLink="false"> g-1 </guid>
          <pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>
          <itunes:duration>12:30</itunes:duration>
          <description><![CDATA[<p>Hello <b>world</b></p>]]>  </description>
          <enclosure url=" https://cdn.example/a.mp3 " type="audio/mpeg"/>
          <itunes:image href=" https://cdn.example/a.jpg "/>
          <itunes:explicit> Yes </itunes:explicit>
        </item>
        <item><title>no audio</title><guid>g-2</guid></item>
        <item><title>blank url</title><enclosure url="  "/></item>
        <item><guid>   </guid><enclosure url="https://cdn.example/c.mp3"/><itunes:explicit>clean</itunes:explicit>
              <itunes:image href=""/></item>
        <item><enclosure url="https://cdn.example/d.mp3"/><itunes:explicit>TRUE</itunes:explicit>
              <itunes:duration></itunes:duration></item>
    )"));
    // An item needs an audio address to become an episode. The one without an enclosure and the
    // one whose url is only blanks are dropped, so index 1 below is the fourth item and index 2
    // the fifth.
    QCOMPARE(feed.episodes.size(), 3);
    const RssEpisode &a = feed.episodes[0];
    // Entities are resolved and the outer blanks removed. The description further down goes
    // through neither step, as its CDATA markup and trailing blanks show.
    QCOMPARE(a.title, u"First & best"_s);
    QCOMPARE(a.guid, u"g-1"_s);
    QVERIFY(!a.guidIsFallback);
    QCOMPARE(utc(a.publishedAt), u"2003-06-10T04:00:00.000Z"_s);
    QCOMPARE(a.durationMs, std::optional<qint64>(750'000));
    QCOMPARE(a.description, u"<p>Hello <b>world</b></p>  "_s); // not trimmed
    QCOMPARE(a.audioUrl, u"https://cdn.example/a.mp3"_s);
    // The expected value is wrapped in an optional because QCOMPARE wants the same type on both
    // sides. It also makes an unset field fail the comparison rather than be dereferenced.
    QCOMPARE(a.imageUrl, std::optional<QString>(u"https://cdn.example/a.jpg"_s));
    // The flag is matched after trimming and without regard to case: " Yes " and "TRUE" set it,
    // while "clean" and a missing element leave it off.
    QVERIFY(a.isExplicit);

    const RssEpisode &c = feed.episodes[1];
    QCOMPARE(c.guid, u"https://cdn.example/c.mp3"_s); // a guid of blanks falls back
    QVERIFY(c.guidIsFallback);
    // A null and an empty QString compare equal, so this accepts either for a missing title.
    QCOMPARE(c.title, QString());
    QVERIFY(!c.publishedAt);
    // Unset and zero are different answers: no duration element leaves this unset, while the empty
    // element in the next item gives 0.
    QVERIFY(!c.durationMs); // no element
    // This item does have an image element, but its href is empty, so the field stays unset
    // instead of holding an empty address.
    QVERIFY(!c.imageUrl);
    QVERIFY(!c.isExplicit);
    QCOMPARE(c.description, QString());

    const RssEpisode &d = feed.episodes[2];
    QVERIFY(d.isExplicit);
    QCOMPARE(d.durationMs, std::optional<qint64>(0)); // element without a number
}

void TestRssFeedParser::itemFieldsAtAnyDepthFirstWins()
{
    const ParsedFeed feed = parseOk(rss(R"(
        <item>
          <group><title>inner <i>first</i></title></group>
          <title>second</title>
          <enclosure type="audio/mpeg"/>
          <enclosure url="https://cdn.example/b.mp3"/>
        </item>
        <item>
          <wrap><enclosure url="https://cdn.example/x.mp3"/><media:title xmlns:media="m">media</media:title></wrap>
          <title>kept</title>
        </item>
        <nested><item><enclosure url="https://cdn.example/not-a-direct-child.mp3"/></item></nested>
    )"));
    // The first enclosure has no url, so the first item is dropped; only direct items count.
    QCOMPARE(feed.episodes.size(), 1);
    // The enclosure sits inside a wrapper element, so fields are searched for through the whole
    // item, unlike the items themselves.
    QCOMPARE(feed.episodes[0].audioUrl, u"https://cdn.example/x.mp3"_s);
    // The media:title element comes earlier in the document but is passed over, because names are
    // compared together with their prefix.
    QCOMPARE(feed.episodes[0].title, u"kept"_s);

    const ParsedFeed titled = parseOk(rss(R"(<item><group><title>inner <i>first</i></title></group>
        <title>second</title><enclosure url="u"/></item>)"));
    // Text from nested elements is joined in order, "inner " plus "first", and the deeper title
    // wins because it comes first. Calling value(0) yields a default episode if the list is empty,
    // so a dropped item shows up as a failed comparison.
    QCOMPARE(titled.episodes.value(0).title, u"inner first"_s);
}

void TestRssFeedParser::keepsFeedOrderAndUndeclaredPrefixes()
{
    // Dates out of order stay in document order; a prefix used without its declaration is
    // still matched by its written name.
    const ParsedFeed feed = parseOk(R"(<rss><channel>
        <item><guid>b</guid><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate><enclosure url="u2"/>
              <itunes:duration>75</itunes:duration></item>
        <item><guid>c</guid><pubDate>Tue, 10 Jun 2010 04:00:00 GMT</pubDate><enclosure url="u3"/></item>
        <item><guid>a</guid><pubDate>Tue, 10 Jun 1999 04:00:00 GMT</pubDate><enclosure url="u1"/></item>
        </channel></rss>)");
    QCOMPARE(feed.episodes.size(), 3);
    // The dates run 2003, 2010, 1999 and the guids b, c, a, so sorting by either key, in either
    // direction, would give a different string.
    QCOMPARE(feed.episodes[0].guid + feed.episodes[1].guid + feed.episodes[2].guid, u"bca"_s);
    // The document never declares the itunes prefix. A reader with namespace processing switched
    // on would report that as an error, so this value also shows that the document is read without
    // it.
    QCOMPARE(feed.episodes[0].durationMs, std::optional<qint64>(75'000));
}

void TestRssFeedParser::channelDescription_data()
{
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QString>("expected");
    // The rows follow the order in which sources are tried: the channel's description, then its
    // summary, then the first item's description, then nothing.
    QTest::newRow("summary when no description and no items")
        << QByteArray("<title>t</title><itunes:summary>A plain sentence.</itunes:summary>")
        << u"A plain sentence."_s;
    // Each paragraph becomes a line and inline tags such as the link are removed, leaving their
    // text. The middle paragraph holds only a blank and yields no line, hence a single newline
    // between "One" and "Three link".
    QTest::newRow("html paragraphs, empty middle") << QByteArray(
        "<description><![CDATA[<p>One</p><p> </p><p>Three <a href='https://x.example'>link</a></p>]]>"
        "</description>") << u"One\nThree link"_s;
    QTest::newRow("blank description falls to summary")
        << QByteArray("<description>  </description><itunes:summary>S</itunes:summary>") << u"S"_s;
    // The item has no enclosure and so never becomes an episode, yet its description still serves
    // as the fallback. The text therefore can't be taken from the finished episode list.
    QTest::newRow("first item's description when the channel has none")
        << QByteArray("<item><description>From the item</description></item>") << u"From the item"_s;
    QTest::newRow("none") << QByteArray("<title>t</title>") << QString();
}

void TestRssFeedParser::channelDescription()
{
    QFETCH(QByteArray, channel);
    QFETCH(QString, expected);
    QString error;
    const auto feed = RssFeed::parse(rss(channel), {}, &error);
    // Stops the row here on failure, since the next line dereferences the optional.
    QVERIFY2(feed, qPrintable(error));
    QCOMPARE(feed->channelDescription, expected);
}

void TestRssFeedParser::realFeeds_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("episodes");
    // The numbers count items that end up as episodes, meaning those with an audio address, so
    // they may be lower than the number of item elements in a file.
    QTest::newRow("dk-podcast") << u"partytime/dk-podcast.xml"_s << 59;
    QTest::newRow("podverse") << u"partytime/podverse-test-feed.xml"_s << 5;
    QTest::newRow("themnshow") << u"partytime/themnshow.xml"_s << 54;
    QTest::newRow("pc20rss") << u"partytime/pc20rss.xml"_s << 56;
    QTest::newRow("launched") << u"partytime/launched.xml"_s << 36;
    QTest::newRow("1865") << u"partytime/1865.xml"_s << 61;
    // A channel without items is a successful parse with no episodes, not a failure; failures_data
    // covers the bodies that must be refused.
    QTest::newRow("empty channel") << u"partytime/empty.xml"_s << 0;
    QTest::newRow("publisher, no items") << u"partytime/publisher.xml"_s << 0;
    QTest::newRow("example") << u"partytime/example.xml"_s << 3;
    QTest::newRow("namespace example") << u"namespace/example.xml"_s << 3;
    // XML allows nothing before the declaration, so a strict reader rejects this file unless the
    // leading newline is skipped first.
    QTest::newRow("newline before declaration") << u"partytime/sentimental-garbage.xml"_s << 138;
    QTest::newRow("newline before declaration 2") << u"rssparser/itunes-missing-image.rss"_s << 131;
    QTest::newRow("giantbomb") << u"rssparser/giantbomb-podcast.rss"_s << 730;
    QTest::newRow("no guid, no enclosure") << u"rssparser/encoding.rss"_s << 0;
    QTest::newRow("RSS 0.92") << u"rssparser/heraldsun.rss"_s << 2;
}

void TestRssFeedParser::realFeeds()
{
    QFETCH(QString, file);
    QFETCH(int, episodes);
    QString error;
    const auto feed = RssFeed::parse(fixture(file), {}, &error);
    QVERIFY2(feed, qPrintable(error));
    QCOMPARE(feed->episodes.size(), episodes);
    // Bytes handed to the reader directly and decoded text give the same feed.
    const auto viaText = RssFeed::parseText(RssFeed::decodeBody(fixture(file)), &error);
    QVERIFY2(viaText, qPrintable(error));
    QVERIFY(viaText->episodes == feed->episodes);
    QCOMPARE(viaText->channelDescription, feed->channelDescription);
    // These rules hold for each episode of each feed: the guid falls back to the audio address and
    // so is never empty, and a U+FFFD in a description would mean that bytes were decoded with the
    // wrong charset.
    for (const RssEpisode &e : feed->episodes) {
        QVERIFY(!e.audioUrl.isEmpty());
        QVERIFY(!e.guid.isEmpty());
        QVERIFY(!e.description.contains(u'\uFFFD'));
    }
}

void TestRssFeedParser::realFeedFacts()
{
    const ParsedFeed dk = parseOk(fixture(u"partytime/dk-podcast.xml"_s));
    // The values in this test are tied to the stored files, indexes included; replacing a file
    // with a newer copy of the feed would break them.
    QCOMPARE(dk.episodes[41].title, u"01.02.2022 – Langsam gesprochene Nachrichten"_s);
    QVERIFY(dk.episodes[41].guidIsFallback);
    QCOMPARE(dk.episodes[41].guid, dk.episodes[41].audioUrl);
    // Exactly one of the 59 episodes lacks its own guid, so the fallback is used for that episode
    // alone.
    QCOMPARE(
        std::count_if(dk.episodes.begin(), dk.episodes.end(), [](auto &e) { return e.guidIsFallback; }), 1);
    QVERIFY(std::none_of(
        dk.episodes.begin(), dk.episodes.end(), [](auto &e) { return e.isExplicit; })); // "clean"
    // Durations are parsed as whole seconds, so each must be a multiple of 1000 ms.
    QVERIFY(std::all_of(dk.episodes.begin(), dk.episodes.end(),
        [](auto &e) { return e.durationMs && *e.durationMs > 0 && *e.durationMs % 1000 == 0; }));

    const ParsedFeed pv = parseOk(fixture(u"partytime/podverse-test-feed.xml"_s));
    QVERIFY(!pv.episodes[0].durationMs); // no element
    QCOMPARE(pv.episodes[1].durationMs, std::optional<qint64>(0)); // "1014.708375"
    QCOMPARE(utc(pv.episodes[0].publishedAt), u"2022-05-29T05:30:25.000Z"_s);

    const ParsedFeed launched = parseOk(fixture(u"partytime/launched.xml"_s));
    // "1:16:13" and "51:34" in one feed, and the zone changes from -0500 to -0600.
    const auto at = [&](const char *day) {
        return *std::find_if(launched.episodes.begin(), launched.episodes.end(),
            [&](auto &e) { return e.publishedAt && utc(e.publishedAt).startsWith(QLatin1String(day)); });
    };
    // 3600 + 16 * 60 + 13 = 4573 seconds for the three-part form; 51 * 60 + 34 = 3094 for the
    // two-part form on the next line.
    QCOMPARE(at("2021-04-20").durationMs, std::optional<qint64>(4'573'000));
    QCOMPARE(at("2021-03-16").durationMs, std::optional<qint64>(3'094'000));
    // Both episodes came out at 08:00 by their own clock: 8 + 5 = 13 here and 8 + 6 = 14 on the
    // next line. Each date must use the offset written in it, not one taken from the feed as a
    // whole.
    QCOMPARE(utc(at("2021-03-16").publishedAt), u"2021-03-16T13:00:00.000Z"_s); // -0500
    QCOMPARE(utc(at("2021-03-02").publishedAt), u"2021-03-02T14:00:00.000Z"_s); // -0600

    const ParsedFeed gb = parseOk(fixture(u"rssparser/giantbomb-podcast.rss"_s));
    QCOMPARE(utc(gb.episodes[0].publishedAt), u"2019-10-01T22:30:00.000Z"_s); // PST
    QCOMPARE(gb.episodes[0].durationMs, std::optional<qint64>(10'475'000)); // plain seconds

    const ParsedFeed tavern = parseOk(fixture(u"rssparser/itunes-missing-image.rss"_s));
    // An unreadable date leaves publishedAt unset but keeps the episode: these 16 are among the
    // 131 that realFeeds counts for the same file.
    QCOMPARE(
        std::count_if(tavern.episodes.begin(), tavern.episodes.end(), [](auto &e) { return !e.publishedAt; }),
        16); // "Tue 11 Jan 2011 01:30:00 GMT" has no comma after the day

    const ParsedFeed herald = parseOk(fixture(u"rssparser/heraldsun.rss"_s));
    QVERIFY(herald.episodes[0].guidIsFallback);
    QVERIFY(!herald.episodes[0].publishedAt);
    QCOMPARE(herald.channelDescription, u"This is an example RSS0.91 feed"_s);

    const ParsedFeed f1865 = parseOk(fixture(u"partytime/1865.xml"_s));
    // The text opens with words rather than a tag, contains line breaks and has no angle bracket
    // left, which together show that paragraphs were split and markup removed in a real
    // description.
    QVERIFY(f1865.channelDescription.startsWith(u"All episodes are available for free"_s));
    QVERIFY(f1865.channelDescription.contains(u'\n'));
    QVERIFY(!f1865.channelDescription.contains(u'<'));
}

void TestRssFeedParser::firstChannelAnywhere_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("description");
    const QByteArray item = "<item><title>a</title><enclosure url='https://a.example/a.mp3'/></item>";
    // RSS 1.0: the items are the channel's siblings, not its children.
    QTest::newRow("RDF file") << fixture(u"rssparser/rss-1.rss"_s) << QStringList()
                              << u"Science RSS feed -- recent twis articles"_s;
    QTest::newRow("RDF file 2") << fixture(u"rssparser/craigslist.rss"_s) << QStringList() << QString();
    // Item a is a child of the channel and item b its sibling, so only a becomes an episode.
    QTest::newRow("RDF with an item inside the channel") << QByteArray(
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><channel>"
        "<description>d</description>"
        + item
        + "</channel><item><title>b</title><enclosure url='https://a.example/b.mp3'/></item></rdf:RDF>")
                                                         << QStringList { u"a"_s } << u"d"_s;
    // The channel is looked for at any depth and under any root, while items count only as its
    // direct children. The last row in this table checks the second half.
    QTest::newRow("channel deeper under rss")
        << QByteArray("<rss><x><channel>" + item + "</channel></x></rss>") << QStringList { u"a"_s }
        << QString();
    QTest::newRow("channel as the root")
        << QByteArray("<channel>" + item + "</channel>") << QStringList { u"a"_s } << QString();
    // Both channels hold the same item, so reading on into the second would give two titles
    // instead of one.
    QTest::newRow("only the first channel")
        << QByteArray("<rss><channel>" + item + "</channel><channel>" + item + "</channel></rss>")
        << QStringList { u"a"_s } << QString();
    QTest::newRow("items nested deeper are not episodes")
        << QByteArray("<rss><channel><group>" + item + "</group></channel></rss>") << QStringList()
        << QString();
}

void TestRssFeedParser::firstChannelAnywhere()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, titles);
    QFETCH(QString, description);
    QString error;
    const auto feed = RssFeed::parse(body, {}, &error);
    QVERIFY2(feed, qPrintable(error));
    QStringList got;
    for (const RssEpisode &e : feed->episodes)
        got.append(e.title);
    // Comparing the whole list checks number and order together, which also covers the rows that
    // expect no episodes.
    QCOMPARE(got, titles);
    QCOMPARE(feed->channelDescription, description);
}

void TestRssFeedParser::channelLink()
{
    // The channel's own link, not an item's, and not an atom:link.
    const ParsedFeed feed
        = parseOk(rss("<atom:link href='https://feeds.example/f.xml' rel='self'/>"
                      "<item><link>https://show.example/e1</link><enclosure url='u'/></item>"
                      "<link> https://show.example/ </link>"));
    // The item's link stands before the channel's in the document, so taking the first link found
    // would pick the wrong one. Blanks around the address are trimmed.
    QCOMPARE(feed.link, u"https://show.example/"_s);
    // Unlike the description, the link has no fallback to the first item.
    QCOMPARE(parseOk(rss("<item><link>https://show.example/e1</link></item>")).link, QString());
}

void TestRssFeedParser::failures_data()
{
    QTest::addColumn<QByteArray>("body");
    // Holds just the start of the message, so the parser may append details after it.
    QTest::addColumn<QString>("reason");
    QTest::newRow("undefined entity") << fixture(u"partytime/no-agenda.xml"_s) << u"malformed XML"_s;
    // The item is never closed, so the closing channel tag that rss() appends does not match.
    QTest::newRow("mismatched tag") << rss("<item><title>a</title><enclosure url='u'/>")
                                    << u"malformed XML"_s;
    // The channel and its episode are complete by the time the fault appears, and the result must
    // still be a failure. The parser therefore has to read to the end of the document before it
    // reports success.
    QTest::newRow("broken after the channel")
        << QByteArray("<rss><channel><item><enclosure url='u'/></item></channel></rss><extra>")
        << u"malformed XML"_s;
    QTest::newRow("HTML page") << fixture(u"rssparser/unrecognized.rss"_s) << u"not a feed"_s;
    QTest::newRow("Atom") << fixture(u"rssparser/reddit-home.rss"_s) << u"not a feed"_s;
    QTest::newRow("Atom 2") << fixture(u"rssparser/many-links.rss"_s) << u"not a feed"_s;
    QTest::newRow("rss without channel") << QByteArray("<rss version='2.0'><item/></rss>") << u"not a feed"_s;
    // This body is ill-formed too, since br is still open when body closes, yet the expected
    // reason is that it isn't a feed. An error page thus gets the same reason whether or not it is
    // tidy.
    QTest::newRow("broken HTML page")
        << QByteArray("<html><body><p>Gone<br></body></html>") << u"not a feed"_s;
    QTest::newRow("plain text") << QByteArray("Service Unavailable") << u"not a feed"_s;
    QTest::newRow("empty body") << QByteArray() << u"not a feed"_s;
}

void TestRssFeedParser::failures()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!RssFeed::parse(body, {}, &error));
    QVERIFY2(error.startsWith(reason), qPrintable(error));
}

void TestRssFeedParser::encodings_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("httpCharset");
    QTest::addColumn<QString>("title");
    // 0xC9 and 0xE9 are the same letters in ISO-8859-1 and windows-1252, but 0x93 and 0x94 are
    // curly quotes only in the latter and control codes in the former. The quotes expected in the
    // ISO-8859-1 rows show that this label is decoded as windows-1252.
    const QByteArray item = "<item><title>\xC9t\xE9 \x93quoted\x94</title><enclosure url='u'/></item>";
    QTest::newRow("declared ISO-8859-1")
        << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><rss><channel>" + item + "</channel></rss>")
        << QString() << u"Été “quoted”"_s;
    QTest::newRow("declared windows-1252") << QByteArray(
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<rss><channel>" + item + "</channel></rss>")
                                           << QString() << u"Été “quoted”"_s;
    QTest::newRow("HTTP charset, no declaration")
        << QByteArray("<rss><channel>" + item + "</channel></rss>") << u"iso-8859-1"_s << u"Été “quoted”"_s;
    // The two bytes form one letter in UTF-8 but would be two separate characters under the HTTP
    // charset, so the title reveals which of the two labels was used.
    QTest::newRow("declaration beats HTTP charset")
        << QByteArray("<?xml version='1.0' encoding='UTF-8'?><rss><channel><item><title>\xC3\xA9</title>"
                      "<enclosure url='u'/></item></channel></rss>")
        << u"iso-8859-1"_s << u"é"_s;
    // A lone 0xE9 followed by z is not valid UTF-8 and becomes one replacement character, while
    // the valid pair after it still decodes. No other charset is guessed from the bytes.
    QTest::newRow("nothing declared: UTF-8 with replacement") << QByteArray(
        "<rss><channel><item><title>a\xE9z \xC3\xA9</title><enclosure url='u'/></item></channel></rss>")
                                                              << QString() << u"a\uFFFDz é"_s;
    // A label that no decoder knows is ignored rather than treated as a failure.
    QTest::newRow("unknown label: UTF-8")
        << QByteArray("<?xml version='1.0' encoding='x-no-such'?><rss><channel><item><title>\xC3\xA9</title>"
                      "<enclosure url='u'/></item></channel></rss>")
        << QString() << u"é"_s;
    // The mark and the newline both come before the declaration, so both must be skipped, in that
    // order.
    QTest::newRow("UTF-8 BOM and newline")
        << QByteArray("\xEF\xBB\xBF\n<?xml version='1.0'?><rss><channel><item><title>\xC3\xA9</title>"
                      "<enclosure url='u'/></item></channel></rss>")
        << QString() << u"é"_s;
    const QString wide = u"<?xml version='1.0' encoding='UTF-16'?><rss><channel><item><title>日本</title>"
                         u"<enclosure url='u'/></item></channel></rss>"_s;
    QByteArray le("\xFF\xFE");
    // The size counts 16-bit units, hence the factor of two for bytes. utf16() keeps the host's
    // byte order, so the data agrees with the mark above on a little-endian host.
    le.append(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2);
    QTest::newRow("UTF-16LE BOM") << le << QString() << u"日本"_s;
    QByteArray be("\xFE\xFF");
    // Each unit is written high byte first by shifting, which doesn't depend on the host. U+65E5,
    // for example, becomes 0x65 then 0xE5.
    for (QChar c : wide) {
        be.append(char(c.unicode() >> 8));
        be.append(char(c.unicode() & 0xFF));
    }
    QTest::newRow("UTF-16BE BOM") << be << QString() << u"日本"_s;
    const QByteArray sjis
        = QByteArray("<?xml version='1.0' encoding='Shift_JIS'?><rss><channel><item><title>")
        + QByteArray("\x93\xfa\x96\x7b") + "</title><enclosure url='u'/></item></channel></rss>";
    // Each of the two characters takes two bytes here, so a byte-per-character decoder would give
    // four characters instead.
    QTest::newRow("Shift_JIS") << sjis << QString() << u"日本"_s;
}

void TestRssFeedParser::encodings()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, httpCharset);
    QFETCH(QString, title);
    const ParsedFeed feed = parseOk(body, httpCharset);
    // Checked before indexing, because parseOk returns an empty feed when the parse fails.
    QCOMPARE(feed.episodes.size(), 1);
    QCOMPARE(feed.episodes[0].title, title);
}

// Runs the slots with a QCoreApplication and no GUI. The class with Q_OBJECT is defined in this
// source file, so the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestRssFeedParser)
#include "tst_rss_feed_parser.moc"
