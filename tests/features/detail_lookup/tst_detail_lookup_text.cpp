// MERLOWAVE_TEST_NEEDS_X11
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "components/markdown/simple_markdown_model.h"
#include "features/detail_lookup/detail_lookup_launcher.h"
#include "features/detail_lookup/detail_lookup_text.h"
#include "features/detail_lookup/summary_lookup_text.h"
#include "qml_fixture.h"
#include "services/storage/key_value_store.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/route_tables.h"
#include "shell/theme/app_theme_controller.h"
#include "shell/theme/qml_theme.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The middle of the glyph at `pos`, in document coordinates.
QPointF glyphCentre(QTextDocument &doc, int pos)
{
    // Asking for the layout creates it if the document has none yet; until the text is laid out
    // the block has no lines to measure.
    doc.documentLayout();
    const QTextBlock block = doc.findBlock(pos);
    const QTextLayout *layout = block.layout();
    // Line and cursor calls count from the start of the block, not of the document: with "first
    // line" above "second", the "s" at 11 is offset 0 of its block. The glyph's middle lies
    // halfway between the cursor positions before and after it.
    const int rel = pos - block.position();
    const QTextLine line = layout->lineForTextPosition(rel);
    const qreal x = (line.cursorToX(rel) + line.cursorToX(rel + 1)) / 2;
    return layout->position() + QPointF(x, line.y() + line.height() / 2);
}

using TestSupport::findItem;

// Collects matching items depth first, with the item itself ahead of its children, so callers can
// rely on first() and last() following the order of childItems(). A null item gives an empty list.
QList<QQuickItem *> findAll(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> out;
    if (!item)
        return out;
    if (item->objectName() == name)
        out << item;
    for (QQuickItem *child : item->childItems())
        out << findAll(child, name);
    return out;
}

} // namespace

// Covers the lookup text core, the summary layout and the markdown model on their own, then the
// QML items in a window. Tests that show something call load(), and cleanup() takes the window
// down after each test function and data row; the app, store and engine are made once and shared.
class TestDetailLookupText : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    // Members are destroyed in reverse order, so the item goes before its window, and both before
    // the engine, the app and the store.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_view;
    std::unique_ptr<QQuickItem> m_root;

    // Compiles the QML, shows its root item in a new window and returns it, or null on failure,
    // which callers check with QVERIFY. The pointer is only lent: m_root owns the item, since
    // setParentItem() sets the visual parent and passes no ownership.
    QQuickItem *load(const QByteArray &qml, QSize size)
    {
        m_view = std::make_unique<QQuickWindow>();
        m_view->resize(size);
        QQmlComponent component(m_engine.get());
        component.setData(qml, QUrl(u"qrc:/tests/Fixture.qml"_s));
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return nullptr;
        }
        auto *root = qobject_cast<QQuickItem *>(component.create(m_engine->rootContext()));
        if (!root)
            return nullptr;
        root->setParentItem(m_view->contentItem());
        m_root.reset(root);
        m_view->show();
        if (!QTest::qWaitForWindowExposed(m_view.get()))
            return nullptr;
        return root;
    }

    // Clicks the middle of the character at `pos` of the view's text.
    void clickAt(QQuickItem *edit, int pos)
    {
        // The rectangles are those of the cursor before and after the character, so their x values
        // average to its middle. Both must lie on one line: at the last character of a line the
        // second could belong to the next.
        QRectF a, b;
        QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, a), Q_ARG(int, pos));
        QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, b), Q_ARG(int, pos + 1));
        const QPointF local((a.x() + b.x()) / 2, a.center().y());
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, edit->mapToScene(local).toPoint());
    }

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void tapOnText_data();
    void tapOnText();
    void tapBesideTheLastWordOfALine();
    void selectionLookup_data();
    void selectionLookup();
    void summaryCollapse();
    void markdownBlocksAreEscaped();
    void markdownGrowsAtItsEnd();
    void markdownViewKeepsTheBlocksShown();
    void realTapsOnWordsAndLinks();
    void markdownView_data();
    void markdownView();
};

void TestDetailLookupText::initTestCase()
{
    // Fills the store, app and engine. A failure here ends the run, as Qt Test runs no test
    // function after a failed initTestCase().
    QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
}

void TestDetailLookupText::cleanup()
{
    // The item is still a visual child of the window's content item, so it is deleted first. Both
    // resets do nothing after a test that never called load().
    m_root.reset();
    m_view.reset();
}

void TestDetailLookupText::tapOnText_data()
{
    QTest::addColumn<QString>("target"); // the tapped character is the first of this text
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("value");
    QTest::newRow("second word") << u"world"_s << u"lookup"_s << u"world"_s;
    QTest::newRow("space between words") << u" world"_s << u"none"_s << QString();
    // The tap lands on the "n" inside the word, yet the whole of "don't" comes back: an apostrophe
    // joins, while the hyphens of "mother-in-law" in the next row part it into words.
    QTest::newRow("apostrophe word") << u"n't"_s << u"lookup"_s << u"don't"_s;
    QTest::newRow("hyphen splits") << u"in-law"_s << u"lookup"_s << u"in"_s;
    QTest::newRow("digit") << u"42"_s << u"none"_s << QString();
    QTest::newRow("chinese") << u"日本"_s << u"none"_s << QString();
    QTest::newRow("bare address") << u"example.org"_s << u"none"_s << QString();
    QTest::newRow("link whose text is a word") << u"notes"_s << u"link"_s << u"https://example.com/n"_s;
}

void TestDetailLookupText::tapOnText()
{
    QFETCH(QString, target);
    QFETCH(QString, action);
    QFETCH(QString, value);
    DetailLookupTextCore core;
    core.setSegments(
        { { u"hello world don't mother-in-law 42 日本 see https://example.org/a now "_s, {}, false },
            { u"notes"_s, u"https://example.com/n"_s, false } });
    QTextDocument doc;
    // The document must hold the core's own plain text, since the offset passed to tap() is taken
    // from one and measured in the other. The width of 2000 leaves room for a single line.
    doc.setPlainText(core.plainText());
    doc.setTextWidth(2000);
    core.setTextDocument(&doc);
    const int pos = int(core.plainText().indexOf(target));
    QVERIFY(pos >= 0);
    const QVariantMap result = core.tap(pos, glyphCentre(doc, pos)).toMap();
    QCOMPARE(result.value(u"action"_s).toString(), action);
    if (action == u"lookup")
        QCOMPARE(result.value(u"word"_s).toString(), value);
    if (action == u"link")
        QCOMPARE(result.value(u"url"_s).toString(), value);
}

void TestDetailLookupText::tapBesideTheLastWordOfALine()
{
    // The layout answers the offset at the word's end for a point to its right; that is no hit.
    DetailLookupTextCore core;
    core.setSegments({ { u"first line\nsecond"_s, {}, false } });
    QTextDocument doc;
    doc.setPlainText(core.plainText());
    doc.setTextWidth(2000);
    core.setTextDocument(&doc);
    // Offset 10, just after the "e" of "line". The three taps give this same offset and differ
    // only in the point: on the "e" it finds the word, 40 to the right or above it finds nothing.
    const int end = int(u"first line"_s.size());
    const QPointF lastGlyph = glyphCentre(doc, end - 1);
    QCOMPARE(core.tap(end, lastGlyph).toMap().value(u"word"_s).toString(), u"line"_s);
    QCOMPARE(core.tap(end, lastGlyph + QPointF(40, 0)).toMap().value(u"action"_s).toString(), u"none"_s);
    QCOMPARE(core.tap(end, lastGlyph + QPointF(0, -40)).toMap().value(u"action"_s).toString(), u"none"_s);
}

void TestDetailLookupText::selectionLookup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("value");
    const QString longText = QString(u"word "_s).repeated(12) + u"words"_s; // 65 code points
    QTest::newRow("65 code points") << longText << longText << u"notice"_s << u"detailLookup.tooLong"_s;
    QTest::newRow("full-width punctuation trimmed")
        << u"say \uFF0Chello\uFF01 now"_s << u"\uFF0Chello\uFF01"_s << u"lookup"_s << u"hello"_s;
    // The selection takes in only "https" of the address, and that is enough to refuse it.
    QTest::newRow("touches a bare address")
        << u"go to https://example.org today"_s << u"to https"_s << u"notice"_s << u"detailLookup.invalid"_s;
    QTest::newRow("not english") << u"日本語です"_s << u"日本"_s << u"notice"_s << u"detailLookup.invalid"_s;
    QTest::newRow("collapsed") << u"hello"_s << QString() << u"none"_s << QString();
}

void TestDetailLookupText::selectionLookup()
{
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(QString, action);
    QFETCH(QString, value);
    DetailLookupTextCore core;
    core.setSegments({ { text, {}, false } });
    // An empty selection starts at 1, so the caret stands inside "hello" and the row shows that a
    // caret within a word looks nothing up.
    const int start = selected.isEmpty() ? 1 : int(text.indexOf(selected));
    const QVariantMap result = core.lookupSelection(start, start + int(selected.size())).toMap();
    QCOMPARE(result.value(u"action"_s).toString(), action);
    if (action == u"lookup")
        QCOMPARE(result.value(u"word"_s).toString(), value);
    if (action == u"notice")
        QCOMPARE(result.value(u"key"_s).toString(), value);
}

void TestDetailLookupText::summaryCollapse()
{
    // The texts are grown by measuring with the font the layout gets, so no break position is
    // fixed here, even if Qt substitutes another font.
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(14);
    const double width = 300;
    // A paragraph that takes exactly `n` lines at this width.
    auto linesOf = [&](const QString &t) {
        QTextLayout layout(t, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int n = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides how much text the line takes, so it must be set before the next
            // createLine(). At 297 of the 300 pixels the count is never lower than at full width.
            line.setLineWidth(width - 3);
            ++n;
        }
        layout.endLayout();
        return n;
    };
    QString twoLines = u"river"_s;
    // Adds words while the text still fits in two lines, so it ends as the longest such run: one
    // more "river" would open a third line.
    while (linesOf(twoLines + u" river"_s) <= 2)
        twoLines += u" river"_s;
    QCOMPARE(linesOf(twoLines), 2);

    SummaryLookupLayout layout;
    layout.setFont(font);
    layout.setWidth(width);
    layout.setMaxLines(2);

    // Two full lines, then more paragraphs: only the first shows, and without "…" (not cut).
    layout.setText(twoLines + u"\n\n  second paragraph \nthird"_s);
    QCOMPARE(layout.paragraphs().size(), 1);
    QCOMPARE(layout.paragraphs().first().text, twoLines);
    // truncated() tells that something is hidden, not that a paragraph was cut: here it is true
    // with no "…" shown.
    QVERIFY(layout.truncated());

    // Three lines under two: cut at a word start, trimmed, ends in "…".
    const QString threeLines = twoLines + u" mountain mountain mountain"_s;
    layout.setText(threeLines);
    QCOMPARE(layout.paragraphs().size(), 1);
    const SummaryParagraph cut = layout.paragraphs().first();
    QCOMPARE(cut.lines, 2);
    QVERIFY(cut.text.endsWith(u"…"_s));
    // Without the "…" the kept text must be a prefix of the source, and the source must go on with
    // a space right after it; another character there would mean a cut inside a word.
    const QString kept = cut.text.chopped(1);
    QVERIFY(!kept.endsWith(u' '));
    QVERIFY(threeLines.startsWith(kept));
    QVERIFY2(threeLines.at(kept.size()) == u' ', "a word was split");
    QVERIFY(linesOf(cut.text) <= 2);

    // A short first paragraph leaves one line for the next.
    layout.setText(u"Short.\n"_s + threeLines);
    QCOMPARE(layout.paragraphs().size(), 2);
    QCOMPARE(layout.paragraphs().at(0).lines, 1);
    QCOMPARE(layout.paragraphs().at(1).lines, 1);
    QVERIFY(layout.paragraphs().at(1).text.endsWith(u"…"_s));

    // Everything fits: nothing cut, no ellipsis; expanded: every paragraph, no limit.
    layout.setText(u"one\ntwo"_s);
    QCOMPARE(layout.paragraphs().size(), 2);
    QVERIFY(!layout.truncated());
    layout.setText(threeLines + u"\n\nmore"_s);
    layout.setExpanded(true);
    // The blank line makes no paragraph of its own, and when expanded a line count of 0 stands for
    // no limit.
    QCOMPARE(layout.paragraphs().size(), 2);
    QCOMPARE(layout.paragraphs().first().text, threeLines);
    QCOMPARE(layout.paragraphs().first().lines, 0);

    // No usable width: nothing.
    layout.setExpanded(false);
    layout.setWidth(0);
    QVERIFY(layout.paragraphs().isEmpty());
}

void TestDetailLookupText::markdownBlocksAreEscaped()
{
    SimpleMarkdownModel model;
    model.setTextColor(QColor(10, 20, 30));
    // The heading and the paragraph become html, where markup from the source must be escaped,
    // while the fenced block is handed over as plain text and so keeps its "<" and ">" unchanged.
    model.setText(u"# Title <b>\n<img src=x> and **bold** `a<b`\n```\n<a href=file:///etc>\n```"_s);
    const QVariantList blocks = model.blocks();
    QCOMPARE(blocks.size(), 3);
    QCOMPARE(blocks.at(0).toMap().value(u"kind"_s).toString(), u"heading"_s);
    QCOMPARE(blocks.at(0).toMap().value(u"html"_s).toString(),
        u"<div style=\"line-height:140%\">Title &lt;b&gt;</div>"_s);
    const QString para = blocks.at(1).toMap().value(u"html"_s).toString();
    QVERIFY2(para.startsWith(u"<div style=\"line-height:155%\">&lt;img src=x&gt; and <b>bold</b> "_s),
        qPrintable(para));
    QVERIFY2(para.contains(u"background-color:rgba(10, 20, 30, 20);\">a&lt;b</span>"_s), qPrintable(para));
    QCOMPARE(blocks.at(2).toMap().value(u"text"_s).toString(), u"<a href=file:///etc>"_s);
}

void TestDetailLookupText::markdownGrowsAtItsEnd()
{
    // Cut anywhere, the text grown to its whole gives the rows a fresh parse gives; a fence
    // opened late turns the rows after it into code, and one closed gives them back.
    const QString whole = u"# Title\nsome *text*\n\n- one\n- two\n```\n- in code\n```\n1. three\n> quote\n"_s;
    SimpleMarkdownModel fresh;
    fresh.setTextColor(QColor(1, 2, 3));
    fresh.setText(whole);
    // Both ends count: cut 0 grows from an empty text, and the last cut sets the whole text twice.
    // In between, some cuts fall inside a fence marker or a list prefix, where the rows of the
    // part can differ from those of the whole.
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        SimpleMarkdownModel grown;
        grown.setTextColor(QColor(1, 2, 3));
        grown.setText(whole.left(cut));
        grown.setText(whole);
        QVERIFY2(grown.blocks() == fresh.blocks(), qPrintable(QString::number(cut)));
    }
    // A list streamed item by item touches one or two rows per piece, not every row.
    SimpleMarkdownModel streamed;
    QString text;
    int touchedBefore = 0;
    for (int i = 0; i < 200; ++i) {
        // Each item comes in three pieces, so the model sees 600 growing texts, 400 of them ending
        // in an unfinished line. rowsTouched() is a running total, so the cost of one piece is the
        // difference from the value kept before it.
        for (const QString &piece : { u"- item "_s, QString::number(i), u" of the list\n"_s }) {
            text += piece;
            streamed.setText(text);
            QVERIFY(streamed.rowsTouched() - touchedBefore <= 2);
            touchedBefore = streamed.rowsTouched();
        }
    }
    QCOMPARE(streamed.rowCount(), 200);
    // A change of colour redraws every row once; shrinking removes the rows past the end.
    streamed.setTextColor(QColor(9, 9, 9));
    QCOMPARE(streamed.rowsTouched() - touchedBefore, 200);
    streamed.setText(u"- item 0 of the list"_s);
    QCOMPARE(streamed.rowCount(), 1);
}

void TestDetailLookupText::markdownViewKeepsTheBlocksShown()
{
    QQuickItem *root = load(R"(
import QtQuick
import Merlowave
SimpleMarkdown {
    width: 520
    text: "# Heading\n- first"
}
)",
        QSize(560, 400));
    QVERIFY(root);
    // A QPointer turns null when its item is deleted, so checking both again after the text change
    // proves that the items were kept, not rebuilt under the same name.
    QPointer<QQuickItem> heading = findItem(root, u"simple-markdown-heading"_s);
    QPointer<QQuickItem> first = findItem(root, u"simple-markdown-list-item"_s);
    QVERIFY(heading && first);
    QQuickItem *firstText = first->childItems().last();
    root->setProperty("text", u"# Heading\n- first, longer\n- second\n- third"_s);
    QCOMPARE(findAll(root, u"simple-markdown-list-item"_s).size(), 3);
    // The blocks already shown are the same items; the one that grew holds its new text.
    QVERIFY(heading && first);
    QCOMPARE(findAll(root, u"simple-markdown-list-item"_s).first(), first.data());
    QString shownText;
    // getText() gives the characters without formatting, and an end beyond the text is brought
    // back to its length, so 1000 just means all of it.
    QMetaObject::invokeMethod(
        firstText, "getText", Q_RETURN_ARG(QString, shownText), Q_ARG(int, 0), Q_ARG(int, 1000));
    QCOMPARE(shownText, u"first, longer"_s);
    m_root.reset();
}

void TestDetailLookupText::realTapsOnWordsAndLinks()
{
    QStringList opened;
    // The opener records addresses in a local list, by reference, in place of opening them. The
    // launcher is shared, so the opener is removed at the end, before the list goes away.
    DetailLookupLauncher::instance()->setUrlOpener([&](const QUrl &url) {
        opened << url.toString();
        return true;
    });
    QQuickItem *root = load(R"(
import QtQuick
import Merlowave
DetailLookupText {
    property var looked: []
    width: 600
    segments: [{ text: "Tap the word river here, see " },
               { text: "notes", linkUrl: "https://example.com/n" },
               { text: " or " },
               { text: "this", linkUrl: "file:///etc/passwd" },
               { text: " and https://example.org/x too." }]
    onLookup: (word, pos) => looked = looked.concat([word])
    onLinkTapped: url => DetailLookup.openLink(url)
}
)",
        QSize(640, 200));
    QVERIFY(root);
    QQuickItem *edit = findItem(root, u"detail-lookup-text-edit"_s);
    QVERIFY(edit);
    const QString text = root->property("plainText").toString();

    clickAt(edit, int(text.indexOf(u"river"_s)) + 2);
    QTRY_COMPARE(root->property("looked").toStringList(), QStringList { u"river"_s });
    clickAt(edit, int(text.indexOf(u"notes"_s)) + 1);
    QTRY_COMPARE(opened, QStringList { u"https://example.com/n"_s });
    // A file link is refused; a bare address in the text is not followed; neither looks up.
    clickAt(edit, int(text.indexOf(u"this"_s)) + 1);
    clickAt(edit, int(text.indexOf(u"example.org"_s)) + 1);
    clickAt(edit, int(text.indexOf(u"river"_s)) + 1);
    // The last click works as a barrier: clicks are handled in order, so once its lookup has come
    // the two before it have been dealt with, and the lists checked next prove they did nothing.
    QTRY_COMPARE(root->property("looked").toStringList().size(), 2);
    QCOMPARE(opened, QStringList { u"https://example.com/n"_s });
    QCOMPARE(root->property("looked").toStringList(), (QStringList { u"river"_s, u"river"_s }));
    DetailLookupLauncher::instance()->setUrlOpener({});
}

void TestDetailLookupText::markdownView_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestDetailLookupText::markdownView()
{
    QFETCH(bool, dark);
    // This controller is local to the data row but is given to the shared QmlTheme, so it must be
    // taken out again before the function ends.
    AppThemeController theme(m_store.get());
    theme.setThemeMode(dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light);
    QmlTheme::instance()->setController(&theme);
    QTRY_COMPARE(QmlTheme::instance()->dark(), dark);
    QQuickItem *root = load(R"(
import QtQuick
import Merlowave
Rectangle {
    width: 560
    height: 640
    color: Theme.tokens.surface
    SimpleMarkdown {
        x: 20; y: 20
        width: 520
        text: "# Heading one\n## Heading two\nA paragraph with **bold**, *italic* and `code`,\nkept on two lines.\n\n- a bullet\n  - nested bullet\n12) numbered item\n> a quoted line\n```js\nconst x = 1;\n  indented();\n```\n<img src=x> <a href=file:///etc>link</a>"
    }
}
)",
        QSize(560, 640));
    QVERIFY(root);
    for (const char *name : { "simple-markdown-heading", "simple-markdown-paragraph",
             "simple-markdown-list-item", "simple-markdown-quote", "simple-markdown-code" })
        QVERIFY2(findItem(root, QString::fromLatin1(name)), name);
    // The nested bullet and "12)" count as list items like the first bullet, which makes 3. The
    // two lines of the first paragraph make one block, so the 2 paragraphs below are that one and
    // the markup line.
    QCOMPARE(findAll(root, u"simple-markdown-heading"_s).size(), 2);
    QCOMPARE(findAll(root, u"simple-markdown-list-item"_s).size(), 3);
    // Markup in the answer is shown as written.
    const QList<QQuickItem *> paragraphs = findAll(root, u"simple-markdown-paragraph"_s);
    QCOMPARE(paragraphs.size(), 2);
    QString last;
    QQuickItem *lastText = paragraphs.last()->childItems().last();
    QMetaObject::invokeMethod(
        lastText, "getText", Q_RETURN_ARG(QString, last), Q_ARG(int, 0), Q_ARG(int, 1000));
    QCOMPARE(last, u"<img src=x> <a href=file:///etc>link</a>"_s);
    // A picture is saved only when the variable names a directory; the two file names keep the
    // dark row from overwriting the light one.
    if (const QString dir = qEnvironmentVariable("MERLOWAVE_SHOT_DIR"); !dir.isEmpty())
        m_view->grabWindow().save(dir + (dark ? u"/simple_markdown_dark.png"_s : u"/simple_markdown.png"_s));
    // The items go first, so none is left bound to the theme when its controller is taken away.
    m_root.reset();
    QmlTheme::instance()->setController(nullptr);
}

QTEST_MAIN(TestDetailLookupText)
#include "tst_detail_lookup_text.moc"
