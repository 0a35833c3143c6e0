/*
 * Checks a parser that splits a small part of Markdown into blocks, splits a block's text into
 * plain, bold, italic and code pieces, and writes such text as HTML. It also checks a stream that
 * takes a growing text again and again and must give the same blocks as a parse of the whole. The
 * block rows serve both, so a new row in blocks_data() tests the parser and the stream. The stream
 * is measured against the parser, so a mistake shared by both shows only in blocks().
 */
#include "utils/simple_markdown.h"

#include <QTest>

using namespace Qt::StringLiterals;
using B = MarkdownBlock;
using I = MarkdownInline;

namespace {
// The fields not set here keep their defaults, and the parser must leave them so too: blocks()
// compares level, marker and indent whatever the kind.
B heading(int level, const QString &t)
{
    B b { B::Kind::Heading, t };
    b.level = level;
    return b;
}
B para(const QString &t)
{
    return { B::Kind::Paragraph, t };
}
B item(const QString &marker, const QString &t, int indent = 0)
{
    B b { B::Kind::ListItem, t };
    b.marker = marker;
    b.indent = indent;
    return b;
}
B quote(const QString &t)
{
    return { B::Kind::Quote, t };
}
B code(const QString &t)
{
    return { B::Kind::Code, t };
}
const QString bullet = QString(QChar(0x2022));
} // namespace

class TestSimpleMarkdown : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void blocks_data();
    void blocks();
    void streamed_data();
    void streamed();
    void streamKeepsFinishedBlocks();
    void inlinePieces_data();
    void inlinePieces();
    void escaping_data();
    void escaping();
};

void TestSimpleMarkdown::blocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<B>>("expected");
    QTest::newRow("empty") << "" << QList<B> {};
    // The last two lines are no headings: one has no space after the #, the other has seven signs.
    // As plain lines next to each other they form one paragraph.
    QTest::newRow("headings") << "# One\n   ## Two\n#word\n####### seven"
                              << QList<B> { heading(1, "One"), heading(2, "Two"),
                                     para("#word\n####### seven") };
    // The three signs give the same marker. Without a blank after the dash, -d is text, and --- is
    // no rule either.
    QTest::newRow("bullets") << "- a\n* b\n+ c\n-d\n---"
                             << QList<B> { item(bullet, "a"), item(bullet, "b"), item(bullet, "c"),
                                    para("-d\n---") };
    // Two leading spaces make one step, rounded down: 4 give 2, and 1 gives 0.
    QTest::newRow("indents") << "  - one\n    - two\n - zero"
                             << QList<B> { item(bullet, "one", 1), item(bullet, "two", 2),
                                    item(bullet, "zero", 0) };
    QTest::newRow("numbered") << "1) first\n10. tenth"
                              << QList<B> { item("1.", "first"), item("10.", "tenth") };
    QTest::newRow("quotes") << "> said\n> > nested" << QList<B> { quote("said"), quote("> nested") };
    QTest::newRow("paragraphs") << "one\ntwo\n\nthree\n# Head"
                                << QList<B> { para("one\ntwo"), para("three"), heading(1, "Head") };
    QTest::newRow("crlf and trailing blanks") << "a  \r\nb\r\n" << QList<B> { para("a\nb") };
    // Inside a fence trailing blanks and markers stay. The word after the opening backticks is
    // dropped, and the closing fence may be indented.
    QTest::newRow("fence verbatim") << "text\n```cpp\n  # not heading\n- not item  \n  ```\nafter"
                                    << QList<B> { para("text"), code("  # not heading\n- not item  "),
                                           para("after") };
    QTest::newRow("empty fence") << "```\n```" << QList<B> { code("") };
    QTest::newRow("open fence with lines") << "```\nx" << QList<B> { code("x") };
    // An open fence gives a block only once it has a line; the empty fence two rows up gives one
    // because it is closed.
    QTest::newRow("open fence without lines") << "```" << QList<B> {};
    QTest::newRow("unicode space heading")
        << QString::fromUtf8("#\u3000Title") << QList<B> { heading(1, "Title") };
    QTest::newRow("next line is not pattern space")
        << QString::fromUtf8("#\u0085Title") << QList<B> { para(QString::fromUtf8("#\u0085Title")) };
    // U+2028 does not split the text into lines, yet the heading pattern's dot does not match it,
    // so the whole text stays one paragraph.
    QTest::newRow("line separator ends the dot")
        << QString::fromUtf8("# a\u2028b") << QList<B> { para(QString::fromUtf8("# a\u2028b")) };
    QTest::newRow("non-ascii digits stay text")
        << QString::fromUtf8("\u0661. x") << QList<B> { para(QString::fromUtf8("\u0661. x")) };
}

void TestSimpleMarkdown::blocks()
{
    QFETCH(QString, text);
    QFETCH(QList<B>, expected);
    const auto got = parseMarkdownBlocks(text);
    // On a mismatch QCOMPARE returns from the function, so the loop never reads past the end of
    // expected.
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(int(got[i].kind), int(expected[i].kind));
        QCOMPARE(got[i].text, expected[i].text);
        QCOMPARE(got[i].level, expected[i].level);
        QCOMPARE(got[i].marker, expected[i].marker);
        QCOMPARE(got[i].indent, expected[i].indent);
    }
}

void TestSimpleMarkdown::streamed_data()
{
    // Must run first: it declares the columns that the rows below fill.
    blocks_data();
    // streamed() reads just the text, so the parser's own result is enough to fill the expected
    // column.
    const auto row = [](const char *name, const QString &text) {
        QTest::newRow(name) << text << parseMarkdownBlocks(text);
    };
    row("answer",
        u"### Meaning\n**grab** means *get*.\n\n- one\n  - two\n1. three\n> said\n"
        "```\ncode\n\n# not a heading\n```\npara one\npara two\n\n## End\n"_s);
    // Cuts also fall between \r and \n here, when only half of a line end has arrived.
    row("crlf everywhere", u"# A\r\n- b\r\n\r\ntext\r\nmore\r\n```\r\nx\r\n```\r\n"_s);
    row("lone and doubled cr", u"a\rb\n\r\r\n- c\r\r\n\r"_s);
    row("blank lines of spaces", u"one\n \t \ntwo\n\u3000\n- three\n   \n"_s);
    row("fence opened late", u"- a\n- b\n ```js\nlet x;\n\n- not an item"_s);
    row("fences back to back", u"```\n```\n```\na\n```\n```"_s);
    row("heading without space", u"#\n##\n# \n#a\n# b"_s);
    row("long paragraph", u"word word word\nword word\nword\n\n- x"_s);
}

// A text streamed in two pieces cut at every offset, and one character at a time, parses
// exactly as the whole text; the blocks the stream says it kept are the ones it gave before.
void TestSimpleMarkdown::streamed()
{
    QFETCH(QString, text);
    const QList<B> whole = parseMarkdownBlocks(text);
    // The cut runs up to and including the size, so the first piece may be empty, or already the
    // whole text, and then the second update brings nothing new.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        MarkdownBlockStream stream;
        stream.update(text.left(cut));
        QCOMPARE(stream.blocks(), parseMarkdownBlocks(text.left(cut)));
        // A copy is needed, because the next update changes the stream's blocks.
        const QList<B> before = stream.blocks();
        const qsizetype kept = stream.update(text);
        QVERIFY2(stream.blocks() == whole, qPrintable(u"cut at %1"_s.arg(cut)));
        QVERIFY(kept >= 0 && kept <= before.size());
        QCOMPARE(stream.blocks().first(kept), before.first(kept));
    }
    MarkdownBlockStream stream;
    // One stream lives through the whole loop, so a wrong state left by an early character can
    // show in a later step.
    for (qsizetype at = 0; at <= text.size(); ++at) {
        stream.update(text.left(at));
        QVERIFY2(stream.blocks() == parseMarkdownBlocks(text.left(at)), qPrintable(u"at %1"_s.arg(at)));
    }
    // Any other text is parsed whole.
    stream.update(u"# other"_s);
    QCOMPARE(stream.blocks(), QList<B> { heading(1, "other") });
    stream.update(text);
    QCOMPARE(stream.blocks(), whole);
}

// A piece at the end of a long answer keeps every block before the last one.
void TestSimpleMarkdown::streamKeepsFinishedBlocks()
{
    QString text;
    for (int i = 0; i < 500; ++i)
        text += u"- item %1 with **bold**\n"_s.arg(i);
    MarkdownBlockStream stream;
    QCOMPARE(stream.update(text), 0);
    QCOMPARE(stream.blocks().size(), 500);
    // The old text ended in a line break, so its last item is finished and all 500 blocks stay.
    QCOMPARE(stream.update(text + u"- item 500 "_s), 500);
    // Before this call there were 501 blocks; the last, item 500, grows, so 500 stay. In the next
    // call the paragraph grows, and 501 of 502 stay.
    QCOMPARE(stream.update(text + u"- item 500 done\nA paragraph"_s), 500);
    QCOMPARE(stream.update(text + u"- item 500 done\nA paragraph\ngoes on"_s), 501);
    QCOMPARE(stream.blocks().size(), 502);
    QCOMPARE(stream.blocks().last(), para(u"A paragraph\ngoes on"_s));
    // An open code fence is one block however many lines it gets.
    const QString fenced = text + u"```\n"_s + u"x\n"_s.repeated(50);
    stream.update(fenced);
    QCOMPARE(stream.update(fenced + u"y\n"_s), 500);
    // The line break after y stays in the text: in an open fence the empty last line counts,
    // unlike the one before a closing fence.
    QCOMPARE(stream.blocks().last(), code(u"x\n"_s.repeated(50) + u"y\n"_s));
}

void TestSimpleMarkdown::inlinePieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<I>>("expected");
    QTest::newRow("all three") << "a **b** c *d* e `f`"
                               << QList<I> { { I::Kind::Plain, "a " }, { I::Kind::Bold, "b" },
                                      { I::Kind::Plain, " c " }, { I::Kind::Italic, "d" },
                                      { I::Kind::Plain, " e " }, { I::Kind::Code, "f" } };
    QTest::newRow("multiplication") << "2 * 3 * 4" << QList<I> { { I::Kind::Plain, "2 * 3 * 4" } };
    // Underscores work in pairs only. The single ones stay in the plain piece together with the
    // space before them.
    QTest::newRow("underscores") << "__b__ _i_"
                                 << QList<I> { { I::Kind::Bold, "b" }, { I::Kind::Plain, " _i_" } };
    QTest::newRow("two asterisks") << "**" << QList<I> { { I::Kind::Plain, "**" } };
    QTest::newRow("four asterisks") << "****" << QList<I> { { I::Kind::Plain, "****" } };
    QTest::newRow("no nesting") << "**a `b` c**" << QList<I> { { I::Kind::Bold, "a `b` c" } };
    // U+FEFF counts as white space here, and an asterisk followed by white space opens nothing.
    QTest::newRow("byte order mark is white space")
        << QString::fromUtf8("*\uFEFFx*") << QList<I> { { I::Kind::Plain, QString::fromUtf8("*\uFEFFx*") } };
    QTest::newRow("no line break inside") << "*a\nb*" << QList<I> { { I::Kind::Plain, "*a\nb*" } };
}

void TestSimpleMarkdown::inlinePieces()
{
    QFETCH(QString, text);
    QFETCH(QList<I>, expected);
    const auto got = parseMarkdownInline(text);
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(int(got[i].kind), int(expected[i].kind));
        QCOMPARE(got[i].text, expected[i].text);
    }
}

void TestSimpleMarkdown::escaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    QTest::newRow("image") << "<img src=x onerror=y>"
                           << "&lt;img src=x onerror=y&gt;";
    // Only the tags added for the markers are real HTML; the piece's own text is escaped inside
    // them.
    QTest::newRow("file link in bold") << "**<a href=file:///etc>x</a>**"
                                       << "<b>&lt;a href=file:///etc&gt;x&lt;/a&gt;</b>";
    QTest::newRow("ampersand and quotes in code")
        << "`a&\"b`"
        << "<span style=\"font-family:monospace;\">a&amp;&quot;b</span>";
    // HTML shows a bare line break as a space, so it has to become a tag.
    QTest::newRow("line break") << "a\nb"
                                << "a<br/>b";
}

void TestSimpleMarkdown::escaping()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(markdownInlineHtml(text), html);
}

QTEST_GUILESS_MAIN(TestSimpleMarkdown)
#include "tst_simple_markdown.moc"
