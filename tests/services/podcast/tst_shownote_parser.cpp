/*
 * Table-driven Qt Test cases pin how show note HTML becomes blocks of spans, which links are
 * accepted or resolved, and what plain text comes out for search and for a channel. A slot ending
 * in _data fills a table, and the slot with the same base name runs once per row, fetching the
 * columns by name. Block results go through describe(), so one string comparison covers block
 * order, bullets, span borders and link targets together. Slots without a table check span edges,
 * the choice of link base and very deep markup. The .moc include at the end is needed because the
 * Q_OBJECT class is defined in a .cpp file.
 */
#include "services/podcast/shownote_parser.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Blocks written compactly: blocks split by " | ", a leading "* " marks a list item, runs
// split by "~", a linked run as "text->url".
static QString describe(const QList<ShownoteBlock> &blocks)
{
    // No blocks join to an empty string, which equals the null QString that the "empty" rows
    // expect, since QString compares null and empty as equal.
    QStringList out;
    for (const ShownoteBlock &b : blocks) {
        // The separators are not escaped, so row texts should not contain "~", " | " or "->"
        // themselves. A bullet with a plain "a" and a linked "b" reads "* a~b->url".
        QStringList runs;
        for (const ShownoteSpan &s : b.spans)
            runs.append(s.linkUrl ? s.text + u"->"_s + *s.linkUrl : s.text);
        out.append((b.bullet ? u"* "_s : QString()) + runs.join(u'~'));
    }
    return out.join(u" | "_s);
}

class TestShownoteParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void blocks_data();
    void blocks();
    void blockEdgesNeverWhiteSpace();
    void searchText_data();
    void searchText();
    void channelText_data();
    void channelText();
    void openableLinks_data();
    void openableLinks();
    void relativeLinks_data();
    void relativeLinks();
    void linkBase();
    void deepNesting();
};

void TestShownoteParser::blocks_data()
{
    // The names and types here must match the QFETCH calls in blocks(). A mismatch shows up only
    // when the test runs, not when it is compiled.
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("white space only") << u"  \n\t "_s << QString();
    QTest::newRow("empty paragraph") << u"<p></p><p> </p>"_s << QString();
    // Line breaks and tabs count as white space. The tab before "!" becomes one space, while the
    // space after it is at the block's edge and goes.
    QTest::newRow("plain text collapsed") << u"  Hello\n\n  world\t! "_s << u"Hello world !"_s;
    // A detected address becomes a span of its own, linked to its own text. A closing full stop or
    // comma stays part of it, while a closing parenthesis ends it.
    QTest::newRow("bare addresses") << u"See https://a.example/x and http://b.example."_s
                                    << u"See ~https://a.example/x->https://a.example/x~ and ~"
                                       u"http://b.example.->http://b.example."_s;
    QTest::newRow("address in parentheses")
        << u"(https://a.example/x), next"_s << u"(~https://a.example/x->https://a.example/x~), next"_s;
    QTest::newRow("address followed by comma")
        << u"https://a.example/x, y"_s << u"https://a.example/x,->https://a.example/x,~ y"_s;
    // Detection in running text is case-sensitive, unlike isOpenableLink(), which accepts an upper
    // case scheme.
    QTest::newRow("capital scheme not detected") << u"HTTPS://a.example/x"_s << u"HTTPS://a.example/x"_s;
    QTest::newRow("br splits") << u"one<br>two"_s << u"one | two"_s;
    // A line break starts a new block that is still inside the list item, so both halves carry the
    // bullet.
    QTest::newRow("br inside li") << u"<ul><li>one<br/>two</li></ul>"_s << u"* one | * two"_s;
    QTest::newRow("ordered list") << u"<ol><li>a</li><li>b</li></ol>"_s << u"* a | * b"_s;
    QTest::newRow("text after a list") << u"<ul><li>a</li></ul>after"_s << u"* a | after"_s;
    QTest::newRow("paragraph inside li") << u"<ul><li><p>x</p><h2>y</h2></li></ul>"_s << u"* x | * y"_s;
    // White space next to an inline element stays in the neighbouring runs: "one ", "two" and "
    // three".
    QTest::newRow("bold middle word") << u"<p>one <b>two</b> three</p>"_s << u"one ~two~ three"_s;
    QTest::newRow("anchor trims address")
        << u"<a href='  https://a.example/p  '>go</a>"_s << u"go->https://a.example/p"_s;
    // An anchor with no usable address counts as ordinary text, so its content is still scanned
    // for bare addresses.
    QTest::newRow("anchor without address")
        << u"<a href=''>see https://a.example</a>"_s << u"see ~https://a.example->https://a.example"_s;
    // HTML closes an anchor when another one starts; inside SVG anchors do nest.
    QTest::newRow("inner anchor keeps outer link")
        << u"<a href='https://o.example'>a <svg><a href=' '>b</a></svg></a>"_s
        << u"a ->https://o.example~b->https://o.example"_s;
    QTest::newRow("block inside anchor stays linked")
        << u"<a href='https://o.example'><div>in</div></a>"_s << u"in->https://o.example"_s;
    QTest::newRow("ampersand reference") << u"Tom &amp; Jerry &lt;3"_s << u"Tom & Jerry <3"_s;
    // The dropped script still divides the text around it, giving two spans with no space between
    // them.
    QTest::newRow("script and style dropped")
        << u"<style>p{}</style><p>a<script>alert(1)</script>b</p><script>x</script>"_s << u"a~b"_s;
    QTest::newRow("comments ignored") << u"a<!-- hidden -->b"_s << u"a~b"_s;
    QTest::newRow("unknown tags are elements") << u"<x-foo>in</x-foo><p>p</p>"_s << u"in | p"_s;
    // The no-break spaces collapse like ordinary ones, and the ideographic space at the end is
    // trimmed as well.
    QTest::newRow("no-break space collapses, BOM trimmed")
        << u"<p>\uFEFFa\u00A0\u00A0b\u3000</p>"_s << u"a b"_s;
    QTest::newRow("headings and blockquote")
        << u"<h1>T</h1><blockquote>q</blockquote><section>s</section><article>r</article>"_s
        << u"T | q | s | r"_s;
    QTest::newRow("unclosed markup recovered") << u"<p>one<p>two<ul><li>three"_s << u"one | two | * three"_s;
    // A refused scheme has the same effect as a missing address: the anchor's own link is lost,
    // but the bare address in its text is found.
    QTest::newRow("javascript link is plain text")
        << u"<a href='javascript:alert(1)'>x https://a.example</a>"_s
        << u"x ~https://a.example->https://a.example"_s;
    QTest::newRow("file link is plain text") << u"<a href='file:///etc/passwd'>f</a>"_s << u"f"_s;
    QTest::newRow("mailto link kept")
        << u"<a href=' mailto:a@b.example '>mail</a>"_s << u"mail->mailto:a@b.example"_s;
    QTest::newRow("mailto without address is plain text") << u"<a href='mailto:'>mail</a>"_s << u"mail"_s;
    QTest::newRow("relative link without a base is plain text") << u"<a href='/e/1'>ep</a>"_s << u"ep"_s;
    // A refused inner address does not cancel the outer link, just as an empty one does not.
    QTest::newRow("unsafe inner link keeps outer")
        << u"<a href='https://o.example'><svg><a href='custom-app://run'>x</a></svg></a>"_s
        << u"x->https://o.example"_s;
}

void TestShownoteParser::blocks()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(describe(Shownote::parseShownote(html)), expected);
}

void TestShownoteParser::blockEdgesNeverWhiteSpace()
{
    // White space collapses within each piece of text, not across elements. Five pieces lie
    // between the letters (the end of " a ", the gap, the content of the i element, the next gap
    // and the start of " b "), so five spaces remain.
    const auto blocks = Shownote::parseShownote(u"<p> <b> a </b> <i> </i> <b> b </b> </p>"_s);
    // QCOMPARE leaves the slot on a mismatch, so blocks[0] is reached only when there is exactly
    // one block.
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks[0].plainText(), u"a     b"_s); // inner space runs are kept
    QVERIFY(!blocks[0].spans.first().text.startsWith(u' '));
    QVERIFY(!blocks[0].spans.last().text.endsWith(u' '));
    for (const auto &s : blocks[0].spans)
        QVERIFY(!s.text.isEmpty());
}

void TestShownoteParser::searchText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QString();
    // Only the address is removed. The spaces on both sides of it stay, hence the two in a row,
    // and blocks are joined with a single space.
    QTest::newRow("bare address left out")
        << u"<p>first https://a.example second</p><p>third</p>"_s << u"first  second third"_s;
    QTest::newRow("anchor named by its own address left out")
        << u"<p>x <a href='https://a.example'>https://a.example</a></p>"_s << u"x "_s;
    QTest::newRow("anchor with other text kept") << u"<a href='https://a.example'>label</a>"_s << u"label"_s;
    // A block with nothing left adds no separator either, so the result is "b" and not " b".
    QTest::newRow("address-only block dropped") << u"<p>https://a.example</p><p>b</p>"_s << u"b"_s;
}

void TestShownoteParser::searchText()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(Shownote::shownoteSearchText(html), expected);
    // The list version must give the same text for each entry, in input order. Passing one
    // document twice also shows that the first entry does not alter the second.
    QCOMPARE(Shownote::shownoteSearchTexts({ html, html }), QStringList({ expected, expected }));
}

void TestShownoteParser::channelText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("paragraphs with an empty middle")
        << u"<p>One</p><p> </p><p>Three</p>"_s << u"One\nThree"_s;
    // Channel text keeps addresses, where search text drops them, and puts a line break between
    // blocks.
    QTest::newRow("address kept as text") << u"<p>first https://a.example second</p><p>third</p>"_s
                                          << u"first https://a.example second\nthird"_s;
    QTest::newRow("list items") << u"<ul><li>a</li><li>b</li></ul>"_s << u"a\nb"_s;
}

void TestShownoteParser::channelText()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(Shownote::channelText(html), expected);
}

void TestShownoteParser::openableLinks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("openable");
    QTest::newRow("https") << u"https://a.example/p?q=1"_s << true;
    QTest::newRow("http upper case") << u"HTTP://A.example"_s << true;
    // A web scheme alone is not enough; the address needs a host too.
    QTest::newRow("no host") << u"https:///path"_s << false;
    QTest::newRow("relative") << u"/episodes/1"_s << false;
    QTest::newRow("file") << u"file:///Applications/Calculator.app"_s << false;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
    QTest::newRow("data") << u"data:text/html,<b>x</b>"_s << false;
    QTest::newRow("mailto") << u"mailto:a@b.example"_s << true;
    QTest::newRow("mailto upper case") << u"MAILTO:a@b.example?subject=Hi"_s << true;
    QTest::newRow("mailto without address") << u"mailto:"_s << false;
    QTest::newRow("custom scheme") << u"merlowave://s/1"_s << false;
}

void TestShownoteParser::openableLinks()
{
    QFETCH(QString, url);
    QFETCH(bool, openable);
    QCOMPARE(Shownote::isOpenableLink(url), openable);
}

void TestShownoteParser::relativeLinks_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected"); // "" for plain text
    const QString site = u"https://show.example/podcast/"_s;
    QTest::newRow("absolute path") << u"/episodes/1"_s << site << u"https://show.example/episodes/1"_s;
    QTest::newRow("relative path") << u"notes/1.html"_s << site
                                   << u"https://show.example/podcast/notes/1.html"_s;
    // The two dots climb out of /podcast/, so the path starts again at the root.
    QTest::newRow("dot segments") << u"../about"_s << site << u"https://show.example/about"_s;
    QTest::newRow("query only") << u"?page=2"_s << site << u"https://show.example/podcast/?page=2"_s;
    QTest::newRow("fragment") << u"#t=60"_s << site << u"https://show.example/podcast/#t=60"_s;
    QTest::newRow("network path keeps the base's scheme")
        << u"//cdn.example/a b.pdf"_s << site << u"https://cdn.example/a%20b.pdf"_s;
    QTest::newRow("absolute link ignores the base")
        << u"http://other.example/x"_s << site << u"http://other.example/x"_s;
    QTest::newRow("mailto ignores the base")
        << u"mailto:host@show.example"_s << site << u"mailto:host@show.example"_s;
    QTest::newRow("javascript stays text with a base") << u"javascript:alert(1)"_s << site << QString();
    QTest::newRow("custom scheme stays text") << u"merlowave://s/1"_s << site << QString();
    QTest::newRow("file base resolves nothing") << u"/etc/passwd"_s << u"file:///home/"_s << QString();
    QTest::newRow("no base") << u"/episodes/1"_s << QString() << QString();
}

void TestShownoteParser::relativeLinks()
{
    QFETCH(QString, href);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    // The address is pasted into a single-quoted attribute unescaped, so a row must not contain an
    // apostrophe. "this" stays a span apart from "see " even when its link is refused, which is
    // why last() finds it in both cases.
    const QString html = u"<p>see <a href='"_s + href + u"'>this</a></p>"_s;
    // An empty base string makes an empty QUrl, which stands for having no base.
    const auto blocks = Shownote::parseShownote(html, QUrl(base));
    QCOMPARE(blocks.size(), 1);
    const ShownoteSpan &span = blocks[0].spans.last();
    QCOMPARE(span.text, u"this"_s);
    QCOMPARE(span.linkUrl.value_or(QString()), expected);
}

void TestShownoteParser::linkBase()
{
    // The spaces around the channel link are trimmed before it is judged.
    QCOMPARE(Shownote::linkBase(u" https://show.example/ "_s, u"https://feeds.example/f.xml"_s),
        QUrl(u"https://show.example/"_s));
    // A channel link that is no web address gives way to the feed's own URL.
    QCOMPARE(Shownote::linkBase(u"show.example"_s, u"https://feeds.example/f.xml"_s),
        QUrl(u"https://feeds.example/f.xml"_s));
    // With neither address usable the result is an empty QUrl, and relative links then stay plain
    // text.
    QCOMPARE(Shownote::linkBase(QString(), u"file:///f.xml"_s), QUrl());
}

void TestShownoteParser::deepNesting()
{
    // Deep markup must not exhaust the stack.
    QString html;
    // The spans are never closed, so the text sits 20000 levels down. Code that recursed once per
    // level, in walking or freeing the tree, would need as many stack frames.
    for (int i = 0; i < 20000; ++i)
        html += u"<span>"_s;
    html += u"deep"_s;
    const auto blocks = Shownote::parseShownote(html);
    QCOMPARE(describe(blocks), u"deep"_s);
}

QTEST_GUILESS_MAIN(TestShownoteParser)
#include "tst_shownote_parser.moc"
