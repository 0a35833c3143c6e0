#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <optional>

// The geometry of the square cropper: a square window centred in the view, with the picture
// (turned by quarter turns, scaled by `scale`, its top-left corner at `offset`) under it.
// Pure functions, so every clamp and spring-back target is tested without a screen.
namespace SquareCropGeometry {

inline constexpr double cropInset = 24;
inline constexpr double maxZoom = 6;
inline constexpr double gestureMinFactor = 0.5;
inline constexpr double gestureMaxFactor = 9;
inline constexpr int snapMs = 220;
inline constexpr int fitMs = 300;
inline constexpr int captureRatio = 3;

struct Transform {
    double scale = 1;
    QPointF offset;
    friend bool operator==(const Transform &, const Transform &) = default;
};

// S = max(0, min(W, H) - 48).
double squareSide(const QSizeF &view);
// The square, centred in the view.
QRectF squareRect(const QSizeF &view);
// The picture's size after the quarter turns (width and height swapped when odd).
QSizeF rotatedSize(const QSizeF &image, int quarterTurns);
// C = max(S / w, S / h); none while the size is unknown, S is 0 or a side is 0.
std::optional<double> coverScale(const QSizeF &view, const QSizeF &image, int quarterTurns);
// Scale C with the rotated picture centred on the square.
std::optional<Transform> fitTarget(const QSizeF &view, const QSizeF &image, int quarterTurns);
// During a gesture: the scale held in [0.5 C, 9 C], the picture point under the start focal
// point kept under the current one.
std::optional<Transform> gestureUpdate(const QSizeF &view, const QSizeF &image, int quarterTurns,
    const Transform &start, QPointF startFocal, QPointF focal, double factor);
// At rest: the scale in [C, 6 C] about the square's centre, the offset clamped so that the
// picture covers the square. None when C is undefined.
std::optional<Transform> snapTarget(
    const QSizeF &view, const QSizeF &image, int quarterTurns, const Transform &current);
// Ease-out cubic between two transforms, t in [0, 1].
Transform interpolate(const Transform &from, const Transform &to, double t);

// The centred 3 S square of a capture taken at three device pixels per logical pixel, as PNG.
// Nothing when S is 0, when the picture's size is unknown (an unreadable picture would come out
// fully transparent), or when the capture is empty.
QByteArray cropCapture(const QImage &capture, const QSizeF &view, bool imageSizeKnown);

} // namespace SquareCropGeometry
