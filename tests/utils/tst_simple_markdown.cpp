#include "utils/simple_markdown.h"

#include <QTest>

using B = MarkdownBlock;
using I = MarkdownInline;

namespace {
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
    QTest::newRow("headings") << "# One\n   ## Two\n#word\n####### seven"
                              << QList<B> { heading(1, "One"), heading(2, "Two"),
                                     para("#word\n####### seven") };
    QTest::newRow("bullets") << "- a\n* b\n+ c\n-d\n---"
                             << QList<B> { item(bullet, "a"), item(bullet, "b"), item(bullet, "c"),
                                    para("-d\n---") };
    QTest::newRow("indents") << "  - one\n    - two\n - zero"
                             << QList<B> { item(bullet, "one", 1), item(bullet, "two", 2),
                                    item(bullet, "zero", 0) };
    QTest::newRow("numbered") << "1) first\n10. tenth"
                              << QList<B> { item("1.", "first"), item("10.", "tenth") };
    QTest::newRow("quotes") << "> said\n> > nested" << QList<B> { quote("said"), quote("> nested") };
    QTest::newRow("paragraphs") << "one\ntwo\n\nthree\n# Head"
                                << QList<B> { para("one\ntwo"), para("three"), heading(1, "Head") };
    QTest::newRow("crlf and trailing blanks") << "a  \r\nb\r\n" << QList<B> { para("a\nb") };
    QTest::newRow("fence verbatim") << "text\n```cpp\n  # not heading\n- not item  \n  ```\nafter"
                                    << QList<B> { para("text"), code("  # not heading\n- not item  "),
                                           para("after") };
    QTest::newRow("empty fence") << "```\n```" << QList<B> { code("") };
    QTest::newRow("open fence with lines") << "```\nx" << QList<B> { code("x") };
    QTest::newRow("open fence without lines") << "```" << QList<B> {};
    QTest::newRow("unicode space heading")
        << QString::fromUtf8("#\u3000Title") << QList<B> { heading(1, "Title") };
    QTest::newRow("next line is not pattern space")
        << QString::fromUtf8("#\u0085Title") << QList<B> { para(QString::fromUtf8("#\u0085Title")) };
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
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(int(got[i].kind), int(expected[i].kind));
        QCOMPARE(got[i].text, expected[i].text);
        QCOMPARE(got[i].level, expected[i].level);
        QCOMPARE(got[i].marker, expected[i].marker);
        QCOMPARE(got[i].indent, expected[i].indent);
    }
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
    QTest::newRow("underscores") << "__b__ _i_"
                                 << QList<I> { { I::Kind::Bold, "b" }, { I::Kind::Plain, " _i_" } };
    QTest::newRow("two asterisks") << "**" << QList<I> { { I::Kind::Plain, "**" } };
    QTest::newRow("four asterisks") << "****" << QList<I> { { I::Kind::Plain, "****" } };
    QTest::newRow("no nesting") << "**a `b` c**" << QList<I> { { I::Kind::Bold, "a `b` c" } };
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
    QTest::newRow("file link in bold") << "**<a href=file:///etc>x</a>**"
                                       << "<b>&lt;a href=file:///etc&gt;x&lt;/a&gt;</b>";
    QTest::newRow("ampersand and quotes in code")
        << "`a&\"b`"
        << "<span style=\"font-family:monospace;\">a&amp;&quot;b</span>";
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
