// Feeds are written by anyone: each shape below once hung, crashed or exhausted memory. Each
// must parse with the bounds or fail with a clear error, within a time-out, without crashing.
#include "services/podcast/feed_bounds.h"
#include "services/podcast/rss_feed_parser.h"
#include "services/podcast/shownote_parser.h"
#include "support/test_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Generators of the hostile documents.

const QByteArray head
    = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>t</title>";
const QByteArray tail = "</channel></rss>";

// The description goes into CDATA as it is, so HTML needs no escaping but must not hold "]]>",
// which would end the section early. The attributes text follows "<item" directly and has to begin
// with a space, as the output of attributes() does.
QByteArray item(const QByteArray &description = "x", const QByteArray &attributes = {})
{
    return "<item" + attributes
        + "><title>e</title><enclosure url=\"https://a.example/e.mp3\"/><description><![CDATA[" + description
        + "]]></description></item>";
}

// A channel description (CDATA) and one ordinary item.
QByteArray channelNotes(const QByteArray &html)
{
    return head + "<description><![CDATA[" + html + "]]></description>" + item() + tail;
}

QByteArray itemNotes(const QByteArray &html)
{
    return head + item(html) + tail;
}

// The names a0, a1 and so on differ because a repeated attribute is an error in XML and would stop
// the parser for a reason other than the count. Up to a count of 1,000,000 an attribute takes at
// most 12 bytes, as a999999="1" does with its leading space.
QByteArray attributes(int count)
{
    QByteArray out;
    out.reserve(count * 12);
    for (int i = 0; i < count; ++i)
        out += " a" + QByteArray::number(i) + "=\"1\"";
    return out;
}

QByteArray manyItems(int count)
{
    QByteArray out = head;
    out.reserve(count * 45);
    for (int i = 0; i < count; ++i)
        out += "<item><enclosure url=\"https://a.example/" + QByteArray::number(i) + "\"/></item>";
    return out + tail;
}

// One entity of 4,000 bytes is used 200,000 times: about 600 KB of references would expand to 800
// MB.
QByteArray entityFlood()
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY e \"" + QByteArray(4000, 'y')
        + "\">]>\n"
          "<rss><channel>"
        + item() + "<description>" + QByteArray("&e;").repeated(200'000) + "</description>" + tail;
}

// From l1 on, an entity holds ten references to the one before it. So l1 stands for ten times
// "lol", and l9 would expand to 10^9 copies, or 3 GB.
QByteArray billionLaughs()
{
    QByteArray dtd = "<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i)
        dtd += "<!ENTITY l" + QByteArray::number(i) + " \""
            + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    return "<?xml version=\"1.0\"?><!DOCTYPE rss [" + dtd + "]><rss><channel><title>&l9;</title>" + item()
        + tail;
}

struct Outcome {
    std::optional<ParsedFeed> feed;
    QString error;
};

// Parses on its own thread so that a hang fails the test instead of stalling it.
std::optional<Outcome> parseWithin(const QByteArray &body, int timeoutMs)
{
    // Owned jointly by the caller and the thread. After a time-out the detached thread goes on
    // parsing, and references to locals of this function would then dangle.
    struct Shared {
        QByteArray body;
        Outcome outcome;
        std::atomic<bool> done { false };
    };
    auto shared = std::make_shared<Shared>();
    shared->body = body;
    std::thread([shared] {
        shared->outcome.feed = RssFeed::parse(shared->body, {}, &shared->outcome.error);
        // Set last: whoever sees done as true also sees the finished outcome, since the atomic
        // store orders the writes before it.
        shared->done = true;
    }).detach();
    // On a time-out the outcome is left unread, because the thread may still be writing to it.
    if (!QTest::qWaitFor([&] { return shared->done.load(); }, timeoutMs))
        return std::nullopt;
    return shared->outcome;
}

// Generous for a loaded machine; the figures are in bench_feed. The sanitizer build runs
// unoptimised and instrumented, several times slower: there the bound only catches hangs.
#if defined(__SANITIZE_ADDRESS__)
constexpr int timeoutMs = 10'000;
#else
constexpr int timeoutMs = 2000;
#endif

} // namespace

class TestHostileFeeds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hostileInputs_data();
    void hostileInputs();
    void oversizedShownote();
    void parserTraps_data();
    void parserTraps();
    void deepShownoteKeepsText();
    void externalReferencesNeverRead();
    void realFeedsUnchanged();
};

void TestHostileFeeds::hostileInputs_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure"); // the error's start; "" when the feed must parse
    QTest::addColumn<int>("episodes");
    QTest::addColumn<bool>("channelCut"); // the channel description says it was cut

    // The channelCut values follow from the length of the HTML: 200,000 div tags and the x make
    // 1,000,001 characters and stay whole, while 300,000 span tags and the x make 1,800,001 and
    // are cut. Moving Shownote::maxHtmlLength out of that range changes these expectations.
    QTest::newRow("1,000,000 nested span in the channel")
        << channelNotes(QByteArray("<span>").repeated(1'000'000) + "x") << QString() << 1 << true;
    QTest::newRow("300,000 nested span in the channel")
        << channelNotes(QByteArray("<span>").repeated(300'000) + "x") << QString() << 1 << true;
    QTest::newRow("200,000 nested div")
        << channelNotes(QByteArray("<div>").repeated(200'000) + "x") << QString() << 1 << false;
    QTest::newRow("200,000 nested b")
        << channelNotes(QByteArray("<b>").repeated(200'000) + "x") << QString() << 1 << false;
    QTest::newRow("i b u s 50,000 times")
        << channelNotes(QByteArray("<i><b><u><s>").repeated(50'000) + "x") << QString() << 1 << false;
    QTest::newRow("1,000,000 nested em")
        << channelNotes(QByteArray("<em>").repeated(1'000'000) + "x") << QString() << 1 << true;
    QTest::newRow("1,000,000 nested font")
        << channelNotes(QByteArray("<font>").repeated(1'000'000) + "x") << QString() << 1 << true;
    QTest::newRow("item description, 200,000 nested div")
        << itemNotes(QByteArray("<div>").repeated(200'000) + "x") << QString() << 1 << false;
    QTest::newRow("item with 1,000,000 attributes") << (head + item("x", attributes(1'000'000)) + tail)
                                                    << u"malformed XML: an element has more"_s << 0 << false;
    QTest::newRow("enclosure with 1,000,000 attributes")
        << (head + "<item><enclosure url=\"u\"" + attributes(1'000'000) + "/></item>" + tail)
        << u"malformed XML: an element has more"_s << 0 << false;
    QTest::newRow("1,000,000 items") << manyItems(1'000'000) << QString() << FeedBounds::maxItems << false;
    // The channel has no description of its own, so its first item's stands in.
    QTest::newRow("50 MB CDATA in an item")
        << itemNotes(QByteArray(50'000'000, 'x')) << QString() << 1 << true;
    QTest::newRow("50 MB CDATA in the channel")
        << channelNotes(QByteArray(50'000'000, 'x')) << QString() << 1 << true;
    QTest::newRow("internal entity 200,000 times")
        << entityFlood() << u"malformed XML: the document type"_s << 0 << false;
    QTest::newRow("billion laughs") << billionLaughs() << u"malformed XML"_s << 0 << false;
    // These tags stand outside CDATA, so they are elements to the XML parser and meet its depth
    // bound. In the HTML rows above, the tags are mere text to it. The expected error also means
    // that the depth is checked before the missing end tags are noticed.
    QTest::newRow("15,000,000 nested elements in a description")
        << (head + "<item><enclosure url=\"u\"/><description>" + QByteArray("<a>").repeated(15'000'000)
               + "</description></item>" + tail)
        << u"malformed XML: elements nested deeper"_s << 0 << false;
}

// A missing outcome means a time-out, a missing feed inside it means a refused document. The two
// are told apart before either is used.
void TestHostileFeeds::hostileInputs()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    QFETCH(int, episodes);
    QFETCH(bool, channelCut);
    const auto outcome = parseWithin(body, timeoutMs);
    QVERIFY2(outcome, "parsing did not finish in time");
    if (!failure.isEmpty()) {
        QVERIFY(!outcome->feed);
        QVERIFY2(outcome->error.startsWith(failure), qPrintable(outcome->error));
        return;
    }
    QVERIFY2(outcome->feed, qPrintable(outcome->error));
    const ParsedFeed &feed = *outcome->feed;
    QCOMPARE(feed.episodes.size(), episodes);
    QCOMPARE(feed.channelDescription.endsWith(Shownote::cutNote()), channelCut);
    QVERIFY(feed.channelDescription.size() <= Shownote::maxHtmlLength + Shownote::cutNote().size() + 1);
    for (const RssEpisode &e : feed.episodes) {
        // What is kept of a description is bounded, and its shownote says when it was cut.
        QVERIFY(e.description.size() <= Shownote::maxHtmlLength + 1);
        // One character above maxHtmlLength is the mark that more text followed. With a limit of
        // L, a description of L + 1 characters must give a shownote ending in the note, while one
        // of L characters is not held to that.
        if (e.description.size() > Shownote::maxHtmlLength)
            QCOMPARE(Shownote::parseShownote(e.description).last().plainText(), Shownote::cutNote());
    }
}

// The paragraph <p>start</p> takes 12 of the allowed characters, so the cut falls 12 characters
// before the end of the x run. That leaves three blocks: the paragraph, the shortened run and the
// note.
void TestHostileFeeds::oversizedShownote()
{
    const QString html = u"<p>start</p>"_s + QString(Shownote::maxHtmlLength, u'x') + u"<p>never seen</p>"_s;
    const auto blocks = Shownote::parseShownote(html);
    QCOMPARE(blocks.size(), 3);
    QCOMPARE(blocks.first().plainText(), u"start"_s);
    QCOMPARE(blocks.last().plainText(), Shownote::cutNote());
    QVERIFY(!Shownote::shownoteSearchText(html).contains(u"never seen"_s));
    // A cut never splits a surrogate pair.
    QString pairs = QString(Shownote::maxHtmlLength - 1, u'a') + u"\U0001F600\U0001F600"_s;
    // With a limit of L, the first emoji has its high surrogate at index L - 1 and its low one at
    // L. Cutting at exactly L units would leave half a character at the end.
    const QString text = Shownote::parseShownote(pairs).first().plainText();
    QVERIFY(!text.back().isHighSurrogate());
}

void TestHostileFeeds::parserTraps_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text"); // the channel text
    // Each of the first four aborts the process inside gumbo (a failed assertion).
    QTest::newRow("svg in a table") << u"<table><svg><desc><![CDATA[</div>]]>--!>x"_s << u"x"_s;
    QTest::newRow("select in svg in a table")
        << u"<table><svg><select><foreignObject><select><tbody>x"_s << u"x"_s;
    QTest::newRow("select in a table") << u"<table><select><caption><select><iframe><select><math><select>"
                                          u"<mtext><select><caption>x"_s
                                       << u"x"_s;
    QTest::newRow("math in a list item")
        << u"<li><math><desc><math></li><![CDATA[<math><table><math><mi><![CDATA[<math>]]>]]>"_s
        << u"]]>]]>"_s;
    // Shapes that nest where a simple count of tags would not see it.
    QTest::newRow("framesets") << u"<frameset>"_s.repeated(100'000) + u"x"_s << u"x"_s;
    // Inside <!--<script> the first </script> only leaves the inner level, so </div> is still
    // script text and closes nothing. One div per repeat therefore stays open, 15,000 deep in the
    // end, while a plain count of tags would come to zero.
    QTest::newRow("script end inside an escape")
        << u"<div><script><!--<script></script></div>--></script>"_s.repeated(15'000) + u"x"_s << u"x"_s;
    // HTML also ends a comment at --!>. A scan that waits for --> would take all 200,000 div tags
    // for comment text and miss the nesting.
    QTest::newRow("comment ended by --!>")
        << u"<!-- c --!>"_s + u"<div>"_s.repeated(200'000) + u"x"_s << u"x"_s;
    // The b elements are still open when </p> comes, and HTML reopens such formatting elements in
    // the paragraphs after it. The tree therefore holds more elements than the markup has start
    // tags.
    QTest::newRow("reopened formatting elements")
        << u"<p>"_s + u"<b id=%1>"_s.repeated(300).arg(1) + u"</p>"_s + u"<p>y</p>"_s.repeated(100'000)
        << u"y"_s;
    QTest::newRow("unclosed cells keep their text")
        << u"<table><tr><td>a<td>b<tr><td>c</table>"_s << u"abc"_s;
}

// Thread and shared state work as in parseWithin(), with done set last. A failed assertion inside
// the parser would still end the whole process, since a thread gives no protection from an abort.
void TestHostileFeeds::parserTraps()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    struct Shared {
        QString html, out;
        std::atomic<bool> done { false };
    };
    auto shared = std::make_shared<Shared>();
    shared->html = html;
    std::thread([shared] {
        shared->out = Shownote::channelText(shared->html);
        shared->done = true;
    }).detach();
    QVERIFY2(
        QTest::qWaitFor([&] { return shared->done.load(); }, timeoutMs), "parsing did not finish in time");
    // Other text may stand in front, such as the many y of the reopened row, so only the end is
    // compared.
    QVERIFY2(shared->out.endsWith(text), qPrintable(shared->out.right(80)));
}

void TestHostileFeeds::deepShownoteKeepsText()
{
    // Past the depth bound the tags go, their text stays, in order and in its blocks.
    QString html = u"<p>before</p>"_s;
    for (int i = 0; i < 5000; ++i)
        html += u"<div><span>"_s;
    html += u"deep <a href='https://a.example'>link</a>"_s;
    for (int i = 0; i < 5000; ++i)
        html += u"</span></div>"_s;
    html += u"<p>after</p>"_s;
    const auto blocks = Shownote::parseShownote(html);
    QStringList texts;
    for (const auto &b : blocks)
        texts.append(b.plainText());
    QCOMPARE(texts, QStringList({ u"before"_s, u"deep link"_s, u"after"_s }));
    // blocks[1] exists here because a failed comparison above has already left the function.
    QVERIFY(!blocks[1].spans.last().linkUrl); // the anchor was that deep too
    // Hostile attribute counts drop the tag, not the text.
    QString wide = u"<b"_s;
    // The names differ because HTML drops a repeated attribute, which would leave a single one.
    for (int i = 0; i < 100'000; ++i)
        wide += u" a"_s + QString::number(i) + u"=1"_s;
    wide += u">bold</b> plain"_s;
    QCOMPARE(Shownote::channelText(wide), u"bold plain"_s);
}

void TestHostileFeeds::externalReferencesNeverRead()
{
    const QByteArray secret = "merlowave-secret-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(secret);
    // Without the flush the bytes could still sit in the buffer, and a parser that did open the
    // path would find nothing there to give away.
    file.flush();
    const QByteArray path = "file://" + file.fileName().toUtf8();
    // Three ways to make a parser open a file follow: an entity with a system identifier, an
    // external DTD and an XInclude element.
    const QByteArray withEntity = "<?xml version='1.0'?><!DOCTYPE rss [<!ENTITY x SYSTEM '" + path
        + "'>]><rss><channel><title>&x;</title>" + item() + tail;
    const QByteArray withDtd
        = "<?xml version='1.0'?><!DOCTYPE rss SYSTEM '" + path + "'><rss><channel>" + item("<p>a</p>") + tail;
    const QByteArray withInclude = "<rss xmlns:xi='http://www.w3.org/2001/XInclude'><channel><description>"
                                   "<xi:include href='"
        + path + "' parse='text'/></description>" + item() + tail;
    for (const QByteArray &body : { withEntity, withDtd, withInclude }) {
        const auto outcome = parseWithin(body, timeoutMs);
        QVERIFY(outcome);
        // Refusing the document is as good as ignoring the reference, so a missing feed ends the
        // check for that body.
        if (!outcome->feed)
            continue;
        QVERIFY(!outcome->feed->channelDescription.contains(QString::fromUtf8(secret)));
        for (const RssEpisode &e : outcome->feed->episodes)
            QVERIFY(!e.description.contains(QString::fromUtf8(secret))
                && !e.title.contains(QString::fromUtf8(secret)));
    }
    // Invalid UTF-8 reads as replacement characters.
    const auto bad
        = parseWithin(head + "<item><title>a\xFF\xFE z</title><enclosure url='u'/></item>" + tail, timeoutMs);
    QVERIFY(bad && bad->feed);
    // The two invalid bytes FF and FE become one replacement character apiece, and the text around
    // them stays.
    QCOMPARE(bad->feed->episodes.first().title, u"a\uFFFD\uFFFD z"_s);
}

void TestHostileFeeds::realFeedsUnchanged()
{
    // The episodes of every real feed as this parser read them before the bounds: titles and
    // enclosure URLs in feed order, or the start of the error.
    QFile f(QStringLiteral(MERLOWAVE_SOURCE_DIR "/tests/data/rss_episodes.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject expected = QJsonDocument::fromJson(f.readAll()).object();
    // A list that does not parse would give an empty object, and the loop below would pass without
    // checking anything.
    QVERIFY(expected.size() >= 40);
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QFile feedFile(TestSupport::testdata(u"rss/"_s + it.key()));
        QVERIFY2(feedFile.open(QIODevice::ReadOnly), qPrintable(it.key()));
        QString error;
        const auto feed = RssFeed::parse(feedFile.readAll(), {}, &error);
        const QJsonObject want = it.value().toObject();
        if (want.contains(u"error"_s)) {
            QVERIFY2(!feed, qPrintable(it.key()));
            QVERIFY2(
                error.startsWith(want.value(u"error"_s).toString()), qPrintable(it.key() + u": "_s + error));
            continue;
        }
        QVERIFY2(feed, qPrintable(it.key() + u": "_s + error));
        const QJsonArray episodes = want.value(u"episodes"_s).toArray();
        // Comparing the sizes first keeps the index below within both lists.
        QCOMPARE(feed->episodes.size(), episodes.size());
        for (qsizetype i = 0; i < episodes.size(); ++i) {
            const QJsonArray pair = episodes.at(i).toArray();
            QCOMPARE(feed->episodes[i].title, pair.at(0).toString());
            QCOMPARE(feed->episodes[i].audioUrl, pair.at(1).toString());
        }
    }
}

// Sets up a QCoreApplication, which is enough for qWaitFor() to process events. The moc file is
// included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestHostileFeeds)
#include "tst_hostile_feeds.moc"
