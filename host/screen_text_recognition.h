#pragma once

#include "screen_word_result.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QString>

// The parts of reading a word from a screen capture that need no screen: where to capture, and
// which recognized word lies under the pointer.
namespace ScreenTextRecognition {

constexpr int captureWidth = 600;
constexpr int captureHeight = 120;

// A 600 x 120 strip centred on the point, clipped to the display (top-left origin).
QRect captureRegion(QPoint point, const QRect &display);
// The point inside the region as fractions of its width and height (top-left origin).
QPointF normalisedPoint(QPointF point, const QRect &region);

// A top-level window of the screen as the capture sees it: its frame, whether it is drawn at
// all (mapped and not input-only), and whether it is one of ours.
struct StackedWindow {
    QRect frame;
    bool drawn = true;
    bool own = false;
};
// What of our windows is visible, given the top-level windows from the bottom up: each of
// ours less what drawn windows above it cover.
QRegion visibleOwnRegion(const QList<StackedWindow> &bottomToTop);

// One recognized line, in fractions of the image (top-left origin): its box, its text and the
// box of each UTF-16 unit of the text (an empty box where the recogniser gave none, as for the
// spaces between words).
struct RecognizedLine {
    QRectF bounds;
    QString text;
    QList<QRectF> unitBoxes;
};

// The word whose box holds the point, looking only into lines whose box (grown by 0.01 left
// and right, 0.02 top and bottom) holds it, and growing each word's box by 0.003 and 0.02.
// No lines, or no word under the point: noWord.
ScreenWordResult matchWord(const QList<RecognizedLine> &lines, QPointF point);

} // namespace ScreenTextRecognition
