// Where the recognition reader captures, what of our windows it paints out (by stacking order),
// and which recognized word lies under the pointer, on recognizer output made by hand.
#include "screen_text_recognition.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace ScreenTextRecognition;

namespace {

// A line of text starting at x with `advance` per unit (spaces get no box, as from the
// recognizer), in fractions of the image.
RecognizedLine line(const QString &text, qreal x, qreal y, qreal advance = 0.04, qreal height = 0.2)
{
    // The bounds span all units, spaces included: "hello world" from 0.1 has 11 units of 0.04, so
    // it runs to 0.54.
    RecognizedLine l;
    l.text = text;
    l.bounds = QRectF(x, y, advance * text.size(), height);
    // A space still adds an entry, a null rectangle, so that box i belongs to unit i of the text.
    // Left out, it would shift the box of each later letter by one.
    for (qsizetype i = 0; i < text.size(); ++i)
        l.unitBoxes.append(text.at(i).isSpace() ? QRectF() : QRectF(x + i * advance, y, advance, height));
    return l;
}

} // namespace

// Qt Test calls this when a QCOMPARE of two results fails, so that the message shows the kind and
// the word. Qt Test frees the array with delete[], so it must be allocated as QTest::toString does
// and not point to static or local memory.
char *toString(const ScreenWordResult &r)
{
    return QTest::toString(r.kindName() + u' ' + r.word);
}

class TestScreenTextRecognition : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The region is 600 by 120 around the point, cut to the display: for (960, 540) it starts at
    // 960 - 300 = 660 and 540 - 60 = 480. Near an edge it shrinks and is not pushed inwards, so
    // the point is then no longer in its centre.
    void captureRegion_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QRect>("display");
        QTest::addColumn<QRect>("expected");
        const QRect fullHd(0, 0, 1920, 1080);
        QTest::newRow("centred") << QPoint(960, 540) << fullHd << QRect(660, 480, 600, 120);
        // The full box would run from -290 to 310. The part left of 0 is cut off, which leaves a
        // width of 310.
        QTest::newRow("10 from the left edge") << QPoint(10, 540) << fullHd << QRect(0, 480, 310, 120);
        // The box starts at 1919 - 300 = 1619 and 1079 - 60 = 1019, which leaves 1920 - 1619 = 301
        // columns and 1080 - 1019 = 61 rows.
        QTest::newRow("in a corner") << QPoint(1919, 1079) << fullHd << QRect(1619, 1019, 301, 61);
        // Coordinates stay those of the whole desktop: the box from 1630 to 2230 is cut at this
        // display's left edge, 1920, not at 0.
        QTest::newRow("second display")
            << QPoint(1930, 30) << QRect(1920, 0, 1280, 1024) << QRect(1920, 0, 310, 90);
        QTest::newRow("outside the display") << QPoint(5000, 540) << fullHd << QRect();
    }
    void captureRegion()
    {
        QFETCH(QPoint, point);
        QFETCH(QRect, display);
        QFETCH(QRect, expected);
        // Qualified because this slot has the same name and would otherwise be the function found.
        const QRect region = ScreenTextRecognition::captureRegion(point, display);
        // An empty result is accepted with whatever coordinates it has, as it need not compare
        // equal to QRect().
        if (expected.isNull())
            QVERIFY(region.isEmpty());
        else
            QCOMPARE(region, expected);
    }

    // A window is given as its rectangle, whether it is mapped and whether it is ours. Going from
    // bottom to top, a mapped window of ours adds its rectangle and a mapped one of another
    // application takes its rectangle away, so the order of the list decides the result.
    void visibleOwnRegion_data()
    {
        using W = ScreenTextRecognition::StackedWindow;
        QTest::addColumn<QList<W>>("bottomToTop");
        QTest::addColumn<QRegion>("visible");
        const QRect main(0, 0, 1920, 1080);
        const QRect other(40, 960, 1100, 100);
        QTest::newRow("ours on top") << QList<W> { { other, true, false }, { main, true, true } }
                                     << QRegion(main);
        QTest::newRow("another application over ours")
            << QList<W> { { main, true, true }, { other, true, false } } << QRegion(main).subtracted(other);
        QTest::newRow("an unmapped window covers nothing")
            << QList<W> { { main, true, true }, { other, false, false } } << QRegion(main);
        // The first window lies below ours and takes nothing. The last covers x 200 to 400 and y
        // 100 to 200 of ours, and only that piece is lost.
        QTest::newRow("ours in between")
            << QList<W> { { QRect(0, 0, 500, 500), true, false }, { QRect(100, 100, 300, 300), true, true },
                   { QRect(200, 0, 500, 200), true, false } }
            << QRegion(QRect(100, 100, 300, 300)).subtracted(QRect(200, 0, 500, 200));
        // The card covers y 800 to 1000 and the other window starts at 960, so the card brings
        // back a strip 40 high that was taken from our main window. Uniting first and subtracting
        // last would lose it.
        QTest::newRow("our card above, our main window below another") << QList<W> {
            { main, true, true }, { other, true, false }, { QRect(600, 800, 400, 200), true, true }
        } << QRegion(main).subtracted(other).united(QRect(600, 800, 400, 200));
        QTest::newRow("nothing of ours") << QList<W> { { other, true, false } } << QRegion();
    }
    void visibleOwnRegion()
    {
        QFETCH(QList<ScreenTextRecognition::StackedWindow>, bottomToTop);
        QFETCH(QRegion, visible);
        QCOMPARE(ScreenTextRecognition::visibleOwnRegion(bottomToTop), visible);
    }

    // Offsets from the corner are divided by the region's size: (540 - 480) / 120 = 0.5. The width
    // is 310, while right() minus left() of a QRect is one less and would put the point slightly
    // off.
    void pointsAreFractionsOfTheRegion()
    {
        const QRect region(0, 480, 310, 120);
        QCOMPARE(normalisedPoint(QPointF(10, 540), region), QPointF(10.0 / 310, 0.5));
        QCOMPARE(normalisedPoint(QPointF(0, 480), region), QPointF(0, 0));
    }

    // A point slightly outside still matches: 0.002 to the left or 0.015 above finds hello, 0.005
    // or 0.03 finds nothing. The boxes of the units decide which word is hit, not the bounds of
    // the line alone.
    void wordUnderThePoint_data()
    {
        QTest::addColumn<QList<RecognizedLine>>("lines");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QString>("expected"); // empty: noWord
        // "hello world" from x = 0.1, units 0.04 wide: hello [0.1, 0.3), space, world [0.34, 0.54).
        const QList<RecognizedLine> hello { line(u"hello world"_s, 0.1, 0.4) };
        QTest::newRow("over the first word") << hello << QPointF(0.2, 0.5) << u"hello"_s;
        QTest::newRow("over the second word") << hello << QPointF(0.5, 0.5) << u"world"_s;
        // 0.32 is in the middle of the space, from 0.30 to 0.34, which has no box. The nearest
        // word is not taken instead.
        QTest::newRow("between the words") << hello << QPointF(0.32, 0.5) << QString();
        QTest::newRow("just left of the line, inside its margin")
            << hello << QPointF(0.098, 0.5) << u"hello"_s;
        QTest::newRow("in the line's margin, not the word's") << hello << QPointF(0.095, 0.5) << QString();
        QTest::newRow("just above the line") << hello << QPointF(0.2, 0.385) << u"hello"_s;
        QTest::newRow("too far above") << hello << QPointF(0.2, 0.37) << QString();
        QTest::newRow("past the end of the line") << hello << QPointF(0.6, 0.5) << QString();
        QTest::newRow("no lines") << QList<RecognizedLine> {} << QPointF(0.5, 0.5) << QString();
        // 0.17 is on the t, from 0.16 to 0.20. The apostrophe joins it to the letters before it,
        // so the whole word is returned.
        QTest::newRow("a joined word is one word")
            << QList<RecognizedLine> { line(u"don't stop"_s, 0.0, 0.0) } << QPointF(0.17, 0.1) << u"don't"_s;
        // The 3 spans 0.2 to 0.3. A digit belongs to no word, and the letters next to it are not
        // offered in its place.
        QTest::newRow("over a digit")
            << QList<RecognizedLine> { line(u"mp3"_s, 0.0, 0.0, 0.1) } << QPointF(0.25, 0.1) << QString();
        QTest::newRow("over the letters before it")
            << QList<RecognizedLine> { line(u"mp3"_s, 0.0, 0.0, 0.1) } << QPointF(0.05, 0.1) << u"mp"_s;
        // Two lines whose margins overlap: the first holds the point, none of its words does.
        RecognizedLine upper = line(u"upper"_s, 0.1, 0.1, 0.04, 0.2);
        // The boxes of the upper line now end at 0.2 while its bounds go on to 0.3. The point at
        // 0.315 is 0.015 below those bounds and 0.015 above the lower line at 0.33, so the search
        // has to go on when the first line gives no word.
        for (QRectF &box : upper.unitBoxes)
            box.setHeight(0.1);
        const QList<RecognizedLine> twoLines { upper, line(u"lower"_s, 0.1, 0.33, 0.04, 0.2) };
        QTest::newRow("into the next line") << twoLines << QPointF(0.15, 0.315) << u"lower"_s;
        RecognizedLine boxless = line(u"ghost"_s, 0.1, 0.4);
        // The text keeps its five units but has no boxes. The point is inside the bounds, yet no
        // word can be placed under it, and a lookup of boxes by text position would run past the
        // empty list.
        boxless.unitBoxes.clear();
        QTest::newRow("a line without character boxes")
            << QList<RecognizedLine> { boxless } << QPointF(0.15, 0.5) << QString();
    }
    void wordUnderThePoint()
    {
        QFETCH(QList<RecognizedLine>, lines);
        QFETCH(QPointF, point);
        QFETCH(QString, expected);
        const ScreenWordResult result = matchWord(lines, point);
        if (expected.isEmpty())
            QCOMPARE(result, ScreenWordResult::noWord());
        else
            QCOMPARE(result, ScreenWordResult::found(expected));
    }
};

QTEST_GUILESS_MAIN(TestScreenTextRecognition)
#include "tst_screen_text_recognition.moc"
