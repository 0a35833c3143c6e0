// The accessibility path of the word reader on an accessibility tree made by hand: which path
// answers, what the character under the point decides, where it searches when the
// application points elsewhere, how much it reads, and what it logs.
#include "accessibility_word_reader.h"
#include "services/logger/log.h"

#include <QHash>
#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The two ids must differ: the reader is told that ownPid is its own process, and an element with
// that id is answered as the app's own window.
constexpr qint64 ownPid = 1000;
constexpr qint64 otherPid = 2000;

// One element: text laid out in lines of `perLine` characters, 10 x 20 each, from the frame's
// top left; offsets count characters (code points), as on AT-SPI.
struct FakeElement {
    QString text;
    // False stands for an element without a text interface: offset, extents, count, text and value
    // then all give nothing, and just its name and description are left.
    bool hasText = true;
    QRect frame;
    // The default is longer than the texts of most tests, which keeps them on one line.
    int perLine = 1000;
    bool staticText = false;
    QString role = u"text"_s;
    std::optional<QString> name;
    std::optional<QString> description;
    QString parent;
    QStringList children;
    // The offset the application claims for a point; none: it computes it from the layout.
    std::optional<std::function<std::optional<int>(QPoint)>> offsetAt;
    // False makes characterCount give nothing while the text itself can still be read.
    bool countKnown = true;

    // An emoji is one entry here but two units in the QString, so offsets must index this list and
    // not the text.
    QList<uint> codePoints() const { return text.toUcs4(); }
    QRect box(int offset) const
    {
        return QRect(frame.x() + (offset % perLine) * 10, frame.y() + (offset / perLine) * 20, 10, 20);
    }
};

// Answers the reader's questions from a table of elements and records what was asked. A test fills
// elements and atPoint, runs read(), and then checks both the result and the records: the text
// ranges, the number of boxes, the names read and the deadline. The records add up over several
// reads of the same tree.
class FakeTree : public AccessibilityTree {
public:
    // Keyed by path. Parents and children are named by path too, so an element can refer to one
    // that is added later.
    QHash<QString, FakeElement> elements;
    QStringList atPoint; // the element for each successive question; the last one repeats
    int atPointCalls = 0;
    // Start and end of each text request as the reader gave them, the end not included.
    QList<std::pair<int, int>> textRequests;
    int extentCalls = 0;
    QStringList namesRead;
    std::optional<QDeadlineTimer> deadline;

    // Does not check that the path is in the table; a reference to an unknown path simply gives
    // empty answers later.
    AccessibleElement ref(const QString &path) const { return { u":1.5"_s, path, otherPid }; }
    // The pointer leads into the hash, so it is good only until elements is next changed.
    const FakeElement *find(const AccessibleElement &e) const
    {
        const auto it = elements.constFind(e.path);
        return it == elements.cend() ? nullptr : &*it;
    }

    void setDeadline(QDeadlineTimer d) override { deadline = d; }
    std::optional<AccessibleElement> elementAtPoint(QPoint) override
    {
        if (atPoint.isEmpty())
            return std::nullopt;
        // With a window and a field in the list, the first question gets the window and all later
        // ones the field. Without the clamp, a question beyond the list would read past its end.
        const QString path = atPoint.at(std::min<qsizetype>(atPointCalls++, atPoint.size() - 1));
        // A reserved path that needs no entry in elements: it alone carries the process id of the
        // reader.
        if (path == u"own"_s)
            return AccessibleElement { u"own"_s, u"/"_s, ownPid };
        return ref(path);
    }
    std::optional<AccessibleElement> parent(const AccessibleElement &e) override
    {
        const FakeElement *f = find(e);
        if (!f || f->parent.isEmpty())
            return std::nullopt;
        return ref(f->parent);
    }
    QList<AccessibleElement> children(const AccessibleElement &e, int limit) override
    {
        QList<AccessibleElement> result;
        if (const FakeElement *f = find(e)) {
            // first(n) requires n to be no larger than the list, hence the smaller of the limit
            // and the size.
            for (const QString &c : f->children.first(std::min<qsizetype>(limit, f->children.size())))
                result.append(ref(c));
        }
        return result;
    }
    QString roleName(const AccessibleElement &e) override { return find(e) ? find(e)->role : QString(); }
    bool isStaticText(const AccessibleElement &e) override { return find(e) && find(e)->staticText; }
    std::optional<QRect> frame(const AccessibleElement &e) override
    {
        return find(e) ? std::optional(find(e)->frame) : std::nullopt;
    }
    // Three kinds of answer: nothing when there is no text interface, -1 when there is text but no
    // character at the point, and otherwise an offset. A test that sets offsetAt replaces the
    // layout search, which lets an element claim a wrong character.
    std::optional<int> offsetAtPoint(const AccessibleElement &e, QPoint p) override
    {
        const FakeElement *f = find(e);
        if (!f || !f->hasText)
            return std::nullopt;
        if (f->offsetAt)
            return (*f->offsetAt)(p);
        for (int i = 0; i < f->codePoints().size(); ++i) {
            if (f->box(i).contains(p))
                return i;
        }
        return -1;
    }
    std::optional<QRect> characterExtents(const AccessibleElement &e, int offset) override
    {
        // Counted before the checks, so questions that get no answer count as well.
        ++extentCalls;
        const FakeElement *f = find(e);
        if (!f || !f->hasText || offset < 0 || offset >= f->codePoints().size())
            return std::nullopt;
        return f->box(offset);
    }
    std::optional<int> characterCount(const AccessibleElement &e) override
    {
        const FakeElement *f = find(e);
        if (!f || !f->hasText || !f->countKnown)
            return std::nullopt;
        return int(f->codePoints().size());
    }
    std::optional<QString> text(const AccessibleElement &e, int start, int end) override
    {
        // Recorded before the range is cut to the text, so a test sees what the reader asked for
        // and not what it got.
        textRequests.append({ start, end });
        const FakeElement *f = find(e);
        if (!f || !f->hasText)
            return std::nullopt;
        const QList<uint> cps = f->codePoints();
        // For a range of 0 to 67 in a text of 10 characters the length is 10. A start beyond the
        // end would give a negative length; the max turns it into an empty part, since mid() takes
        // -1 as "up to the end".
        const QList<uint> part = cps.mid(start, std::max(0, std::min<int>(end, cps.size()) - start));
        return QString::fromUcs4(reinterpret_cast<const char32_t *>(part.constData()), part.size());
    }
    std::optional<QString> value(const AccessibleElement &e) override
    {
        const FakeElement *f = find(e);
        if (!f || !f->hasText)
            return std::nullopt;
        return f->text;
    }
    std::optional<QString> name(const AccessibleElement &e) override
    {
        // Lets a test show that the name was never looked at, which a result alone could not
        // prove.
        namesRead << e.path;
        return find(e) ? find(e)->name : std::nullopt;
    }
    std::optional<QString> description(const AccessibleElement &e) override
    {
        return find(e) ? find(e)->description : std::nullopt;
    }
};

// What one read leaves behind: its answer, the lines it logged and the pauses it asked for.
struct Run {
    ScreenWordResult result;
    QStringList log;
    QList<int> sleeps;
};

// Runs a new reader over the tree and collects everything in a Run. The tree is changed by it,
// since its counters go on from where they were.
Run read(FakeTree &tree, QPoint point)
{
    Run run;
    Log::setSink([&run](Log::Level, const QString &m) { run.log << m; });
    AccessibilityWordReader::Options options;
    options.ownPid = ownPid;
    // The pause is written down instead of being slept, so the tests take no time over it and can
    // check its length.
    options.sleep = [&run](int ms) { run.sleeps << ms; };
    AccessibilityWordReader reader(&tree, options);
    run.result = reader.read(point);
    // The sink refers to the local run, so it has to be removed before the function returns; a
    // later log line would otherwise write into an object that is gone.
    Log::setSink({});
    return run;
}

// A one-line text field at (100, 100) holding `text`.
FakeTree field(const QString &text)
{
    FakeTree tree;
    FakeElement f;
    f.text = text;
    // The width comes from the QString's size, so a character outside the basic plane makes the
    // frame one box wider than the text laid out in it.
    f.frame = QRect(100, 100, 10 * int(text.size()), 20);
    tree.elements.insert(u"/field"_s, f);
    tree.atPoint = { u"/field"_s };
    return tree;
}

// The centre of character i of a one-line element at (100, 100).
QPoint over(int i)
{
    // Character 6 gives (165, 110): 5 pixels into its 10-pixel box and halfway down the 20-pixel
    // line.
    return QPoint(100 + i * 10 + 5, 110);
}

// An element of one word that is not a text (a button, a label without a text interface).
FakeTree labelled(const std::optional<QString> &name, const std::optional<QString> &description = {})
{
    FakeTree tree;
    FakeElement label;
    // No text interface, so the reader is left with the name and description.
    label.hasText = false;
    label.role = u"push button"_s;
    label.frame = QRect(100, 100, 80, 20);
    label.name = name;
    label.description = description;
    tree.elements.insert(u"/label"_s, label);
    tree.atPoint = { u"/label"_s };
    return tree;
}

} // namespace

// QCOMPARE finds this overload by the type of its argument and prints it when a comparison fails.
// It stands outside the unnamed namespace, next to the global type it serves. QTest frees the
// returned string.
char *toString(const ScreenWordResult &r)
{
    return QTest::toString(r.kindName() + u' ' + r.word);
}

// Each slot builds its own tree and runs it through read(), so the slots do not depend on each
// other. Most check the answer together with a trace of how it was found, because the same word
// could also come from the wrong path.
class TestAccessibilityWordReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nothingUnderThePoint()
    {
        FakeTree tree;
        const Run run = read(tree, QPoint(5, 5));
        // Without an element there is no role or path to report, so nothing is logged, unlike an
        // element that was found but holds no word.
        QCOMPARE(run.result, ScreenWordResult::unsupported());
        QVERIFY(run.log.isEmpty());
    }

    void ownWindow()
    {
        FakeTree tree;
        tree.atPoint = { u"own"_s };
        const Run run = read(tree, QPoint(5, 5));
        QCOMPARE(run.result, ScreenWordResult::ownApp());
        QVERIFY(run.log.isEmpty());
        // The first answer settles it: there is no pause and no second question.
        QVERIFY(run.sleeps.isEmpty());
    }

    void characterUnderThePointDecides_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("character");
        QTest::addColumn<QString>("expected"); // empty: noWord
        QTest::newRow("inside a word") << u"The quick brown fox"_s << 6 << u"quick"_s;
        QTest::newRow("first letter") << u"The quick brown fox"_s << 4 << u"quick"_s;
        // Offset 9 is the space right after "quick" (4 to 8). A neighbouring word must not be
        // taken in its place.
        QTest::newRow("on the space between words") << u"The quick brown fox"_s << 9 << QString();
        QTest::newRow("on punctuation") << u"Stop, now"_s << 4 << QString();
        QTest::newRow("on an inner apostrophe") << u"I don't know"_s << 5 << u"don't"_s;
        // The emoji is character 0 and the space 1, so 4 is the first "l" of "hello"; counted in
        // QString units it would be 5.
        QTest::newRow("after a character outside the basic plane")
            << u"\U0001F600 hello"_s << 4 << u"hello"_s;
    }
    void characterUnderThePointDecides()
    {
        QFETCH(QString, text);
        QFETCH(int, character);
        QFETCH(QString, expected);
        FakeTree tree = field(text);
        const Run run = read(tree, over(character));
        QCOMPARE(
            run.result, expected.isEmpty() ? ScreenWordResult::noWord() : ScreenWordResult::found(expected));
        // Exactly one line, which names the path, the role and the kind of result.
        QCOMPARE(run.log,
            QStringList { u"Screen lookup AX path=range role=text result="_s + run.result.kindName() });
        for (const QString &line : run.log)
            QVERIFY2(expected.isEmpty() || !line.contains(expected), "the word is never logged");
    }

    void readsAtMost65CharactersOnEitherSide()
    {
        QString text;
        for (int i = 0; i < 100; ++i)
            text += u"word "_s;
        FakeTree tree = field(text);
        tree.elements[u"/field"_s].perLine = 1000;
        tree.elements[u"/field"_s].frame.setWidth(5000);
        // The text repeats every five characters, so 250 starts a word and 251 is its "o".
        QCOMPARE(read(tree, over(251)).result, ScreenWordResult::found(u"word"_s));
        // 251 - 65 = 186 and 251 + 65 = 316. The one request covers 130 of the 500 characters, so
        // the cost of a read does not grow with the text.
        QCOMPARE(tree.textRequests, (QList<std::pair<int, int>> { { 186, 316 } }));

        // Near the start, and with no count: up to 65 after the character.
        FakeTree unknownCount = field(text);
        unknownCount.elements[u"/field"_s].frame.setWidth(5000);
        unknownCount.elements[u"/field"_s].countKnown = false;
        unknownCount.elements[u"/field"_s].hasText = true;
        read(unknownCount, over(2));
        // 2 - 65 is cut to 0, and 2 + 65 gives 67. With no count known, the end is asked for as it
        // is.
        QCOMPARE(unknownCount.textRequests.first(), (std::pair<int, int> { 0, 67 }));
    }

    void aWordOfMoreThan64LettersIsNone()
    {
        FakeTree tree = field(u"see "_s + QString(70, u'x') + u" here"_s);
        tree.elements[u"/field"_s].frame.setWidth(2000);
        // Character 40 lies in the run from 4 to 73, and 65 characters on either side cover all of
        // it. It is refused for its 70 letters and not because it was cut off.
        QCOMPARE(read(tree, over(40)).result, ScreenWordResult::noWord());
    }

    // A text with nothing but spaces is treated as no text at all. That differs from a space
    // between words, where the answer is noWord and no other path is tried.
    void blankTextFallsThroughToTheStaticPath()
    {
        FakeTree tree = field(u"      "_s);
        tree.elements[u"/field"_s].name = u"Search"_s;
        const Run run = read(tree, over(2));
        // The value is only spaces: the name decides.
        QCOMPARE(run.result, ScreenWordResult::found(u"Search"_s));
        QCOMPARE(run.log, QStringList { u"Screen lookup AX path=static role=text result=word"_s });
    }

    void staticText_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("description");
        QTest::addColumn<QString>("expected"); // empty: unsupported
        QTest::newRow("a button named with one word")
            << std::optional(u" Subscribe "_s) << std::optional<QString>() << u"Subscribe"_s;
        // A name of two words ends the search: the description holds a single word but is not used
        // in its place.
        QTest::newRow("two words") << std::optional(u"Play all"_s) << std::optional(u"Word"_s) << QString();
        QTest::newRow("a 70-letter run")
            << std::optional(QString(70, u'a')) << std::optional<QString>() << QString();
        // Here the name is blank after trimming, which counts as having none, so the description
        // is used.
        QTest::newRow("an empty name, a description")
            << std::optional(u"  "_s) << std::optional(u"Settings"_s) << u"Settings"_s;
        QTest::newRow("nothing") << std::optional<QString>() << std::optional<QString>() << QString();
    }
    void staticText()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, description);
        QFETCH(QString, expected);
        FakeTree tree = labelled(name, description);
        const Run run = read(tree, QPoint(120, 110));
        QCOMPARE(run.result,
            expected.isEmpty() ? ScreenWordResult::unsupported() : ScreenWordResult::found(expected));
        // The static path is logged even when it finds nothing, as long as there was an element to
        // ask.
        QCOMPARE(run.log,
            QStringList {
                u"Screen lookup AX path=static role=push button result="_s + run.result.kindName() });
    }

    void theElementIsAskedForAgainAfterAPause()
    {
        // An application that builds its tree on the first question answers with its window
        // first and with the field a moment later.
        FakeTree tree = field(u"hello"_s);
        FakeElement window;
        // The window has neither text nor name, so the first answer offers no word and the reader
        // has a reason to ask again.
        window.hasText = false;
        window.role = u"frame"_s;
        tree.elements.insert(u"/window"_s, window);
        tree.atPoint = { u"/window"_s, u"/field"_s };
        const Run run = read(tree, over(1));
        QCOMPARE(run.sleeps, QList<int> { 50 });
        QCOMPARE(run.result, ScreenWordResult::found(u"hello"_s));
        // The reader must hand the tree a deadline that ends, so a slow application cannot hold it
        // up for ever.
        QVERIFY(tree.deadline && !tree.deadline->isForever());
    }

    void misplacedCharacterFoundInASibling()
    {
        // A paragraph reports the character at the start of its text for every point; the run
        // of static text under the point holds the real one.
        FakeTree tree;
        FakeElement paragraph;
        paragraph.text = u"Something else entirely"_s;
        paragraph.frame = QRect(100, 100, 400, 100);
        // The box of character 0 is at (100, 100) and does not contain the point used below, which
        // is how the reader can tell that the claim is wrong.
        paragraph.offsetAt = [](QPoint) { return std::optional<int>(0); };
        paragraph.parent = u"/section"_s;
        FakeElement run;
        run.text = u"pick the lookup word here"_s;
        run.frame = QRect(100, 160, 250, 20);
        run.staticText = true;
        run.parent = u"/section"_s;
        // A copy of the run with the same parent and kind, differing in text and place. It comes
        // before the run in the section's children, so taking the first static text would give the
        // wrong answer.
        FakeElement elsewhere = run;
        elsewhere.text = u"not this one"_s;
        elsewhere.frame = QRect(100, 300, 120, 20);
        FakeElement section;
        section.hasText = false;
        section.children = { u"/paragraph"_s, u"/elsewhere"_s, u"/run"_s };
        tree.elements = { { u"/paragraph"_s, paragraph }, { u"/run"_s, run }, { u"/elsewhere"_s, elsewhere },
            { u"/section"_s, section } };
        tree.atPoint = { u"/paragraph"_s };
        // "lookup" is characters 9 to 14 of the run.
        const Run r = read(tree, QPoint(100 + 11 * 10 + 3, 170));
        // The point is at x = 213, and (213 - 100) / 10 gives character 11, the second "o" of
        // "lookup". The paragraph's own line ends at y = 120, so searching it finds nothing at y =
        // 170.
        QCOMPARE(r.result, ScreenWordResult::found(u"lookup"_s));
    }

    void misplacedCharacterWithNothingUnderThePoint()
    {
        FakeTree tree = field(u"Hello"_s);
        tree.elements[u"/field"_s].offsetAt = [](QPoint) { return std::optional<int>(0); };
        // The name would give a word if it were asked for, so a wrong fall to the static path
        // would show in the result too.
        tree.elements[u"/field"_s].name = u"Hello"_s;
        // Below the text: the reported character is elsewhere and none lies under the point.
        const Run run = read(tree, QPoint(120, 160));
        QCOMPARE(run.result, ScreenWordResult::noWord());
        QVERIFY2(tree.namesRead.isEmpty(), "the static-text path is not tried");
    }

    void theSearchAsksForFewBoxes()
    {
        // 100,000 characters in lines of 100: a binary search, not one question per character.
        FakeTree tree;
        FakeElement big;
        big.text = QString(100000, u'a');
        // Spaces at 7, 15, 23 and so on leave words of seven letters. Offset 70042 is 2 more than
        // a multiple of 8, so it is the third letter of its word.
        for (int i = 7; i < big.text.size(); i += 8)
            big.text[i] = u' ';
        big.perLine = 100;
        big.frame = QRect(0, 0, 1000, 20000);
        // Claims character 5, far up in the first line, which forces the reader to search the
        // layout.
        big.offsetAt = [](QPoint) { return std::optional<int>(5); };
        tree.elements.insert(u"/big"_s, big);
        tree.atPoint = { u"/big"_s };
        // Line 700, character 42 ("aaaaaaa" from 40 to 46).
        const Run run = read(tree, QPoint(42 * 10 + 5, 700 * 20 + 10));
        QCOMPARE(run.result, ScreenWordResult::found(u"aaaaaaa"_s));
        // Leaves ample room for a search that halves the range, but fails one that walks through
        // the characters or even through the 1000 lines.
        QVERIFY2(tree.extentCalls < 100, qPrintable(QString::number(tree.extentCalls)));

        // One character more than that is not searched at all.
        big.text.append(u'a');
        // The table holds a copy of the element, so the longer text has to be put in again to take
        // effect.
        tree.elements[u"/big"_s] = big;
        tree.atPointCalls = 0;
        QCOMPARE(read(tree, QPoint(42 * 10 + 5, 700 * 20 + 10)).result, ScreenWordResult::noWord());
    }
};

// No GUI application is needed, since the tree is made by hand and no window is opened.
QTEST_GUILESS_MAIN(TestAccessibilityWordReader)
#include "tst_accessibility_word_reader.moc"
