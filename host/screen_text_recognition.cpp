/*
 * Does the geometry of reading a word from a capture: the strip to capture, the visible parts of
 * our own windows, and the recognized word under a point. normalisedPoint turns a pixel position
 * into the fractions in which matchWord compares lines and words.
 */
#include "screen_text_recognition.h"

#include "screen_word_tokenizer.h"

namespace ScreenTextRecognition {

QRegion visibleOwnRegion(const QList<StackedWindow> &bottomToTop)
{
    QRegion covered;
    QRegion visible;
    // Going from the top down, covered holds just the drawn windows above the current one.
    for (auto it = bottomToTop.crbegin(); it != bottomToTop.crend(); ++it) {
        if (!it->drawn || it->frame.isEmpty())
            continue;
        if (it->own)
            visible += QRegion(it->frame).subtracted(covered);
        covered += it->frame;
    }
    return visible;
}

QRect captureRegion(QPoint point, const QRect &display)
{
    // Near an edge the point is off centre: (100, 50) on a display at the origin leaves 400 x 110,
    // and normalises to x = 0.25.
    const QRect strip(
        point.x() - captureWidth / 2, point.y() - captureHeight / 2, captureWidth, captureHeight);
    return strip.intersected(display);
}

QPointF normalisedPoint(QPointF point, const QRect &region)
{
    if (region.isEmpty())
        return {};
    return { (point.x() - region.left()) / region.width(), (point.y() - region.top()) / region.height() };
}

namespace {

QRectF grown(const QRectF &box, qreal dx, qreal dy)
{
    return box.adjusted(-dx, -dy, dx, dy);
}

// QRectF::contains leaves out the right and bottom edges; a point on the edge of a grown box
// still counts as inside it.
bool holds(const QRectF &box, QPointF p)
{
    return p.x() >= box.left() && p.x() <= box.right() && p.y() >= box.top() && p.y() <= box.bottom();
}

} // namespace

ScreenWordResult matchWord(const QList<RecognizedLine> &lines, QPointF point)
{
    for (const RecognizedLine &line : lines) {
        if (!holds(grown(line.bounds, 0.01, 0.02), point))
            continue;
        for (const auto &range : ScreenWordTokenizer::allWordRanges(line.text)) {
            QRectF box;
            // The box list may be shorter than the text; units past its end add nothing.
            for (qsizetype i = range.location; i < range.location + range.length && i < line.unitBoxes.size();
                 ++i) {
                const QRectF &unit = line.unitBoxes.at(i);
                if (!unit.isEmpty())
                    box = box.isEmpty() ? unit : box.united(unit);
            }
            if (box.isEmpty())
                continue;
            // Grown boxes of neighbouring words can overlap; the earlier word in the text then
            // wins.
            if (holds(grown(box, 0.003, 0.02), point))
                return ScreenWordResult::found(line.text.mid(range.location, range.length));
        }
    }
    return ScreenWordResult::noWord();
}

} // namespace ScreenTextRecognition
