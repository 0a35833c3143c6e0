/*
 * Computes where the picture lies under the square window, in view coordinates, and cuts the
 * finished square out of a capture. The functions build on each other: squareSide gives the
 * window, coverScale the smallest scale that fills it, and the fit, gesture and snap functions
 * measure their limits in that scale. They keep no state, so the caller holds the transform and
 * passes it back in.
 */
#include "features/profile/square_crop_geometry.h"

#include <QBuffer>
#include <QPainter>
#include <QRectF>
#include <algorithm>
#include <cmath>

namespace SquareCropGeometry {

double squareSide(const QSizeF &view)
{
    return std::max(0.0, std::min(view.width(), view.height()) - 2 * cropInset);
}

QRectF squareRect(const QSizeF &view)
{
    const double s = squareSide(view);
    return { (view.width() - s) / 2, (view.height() - s) / 2, s, s };
}

QSizeF rotatedSize(const QSizeF &image, int quarterTurns)
{
    // A negative odd count leaves a remainder of -1, which still swaps the sides.
    return (quarterTurns % 2) ? image.transposed() : image;
}

std::optional<double> coverScale(const QSizeF &view, const QSizeF &image, int quarterTurns)
{
    const double s = squareSide(view);
    const QSizeF r = rotatedSize(image, quarterTurns);
    if (!image.isValid() || s <= 0 || r.width() <= 0 || r.height() <= 0)
        return std::nullopt;
    // The larger ratio makes both sides reach: a 504x1008 picture under a 252 square needs
    // max(0.5, 0.25) = 0.5, giving 252x504.
    return std::max(s / r.width(), s / r.height());
}

std::optional<Transform> fitTarget(const QSizeF &view, const QSizeF &image, int quarterTurns)
{
    const auto c = coverScale(view, image, quarterTurns);
    if (!c)
        return std::nullopt;
    const QSizeF r = rotatedSize(image, quarterTurns);
    const QPointF centre = squareRect(view).center();
    return Transform { *c, centre - QPointF(r.width() * *c / 2, r.height() * *c / 2) };
}

std::optional<Transform> gestureUpdate(const QSizeF &view, const QSizeF &image, int quarterTurns,
    const Transform &start, QPointF startFocal, QPointF focal, double factor)
{
    const auto c = coverScale(view, image, quarterTurns);
    if (!c || start.scale <= 0)
        return std::nullopt;
    // These limits are looser than those of snapTarget, so a pinch can overshoot and spring back
    // afterwards. The factor counts from the gesture's start, not from the last update.
    const double scale = std::clamp(start.scale * factor, gestureMinFactor * *c, gestureMaxFactor * *c);
    // With offset 20, scale 2 and start focal 100 the point is 40; at scale 3 and focal 110 the
    // new offset is 110 - 120 = -10.
    const QPointF picturePoint = (startFocal - start.offset) / start.scale;
    return Transform { scale, focal - picturePoint * scale };
}

std::optional<Transform> snapTarget(
    const QSizeF &view, const QSizeF &image, int quarterTurns, const Transform &current)
{
    const auto c = coverScale(view, image, quarterTurns);
    if (!c || current.scale <= 0)
        return std::nullopt;
    const double t = std::clamp(current.scale, *c, maxZoom * *c);
    const QRectF square = squareRect(view);
    const QPointF centre = square.center();
    // Rescales about the square's centre: centre 150, offset 50 and a scale going from 2 to 1 give
    // 150 - 100 * 0.5 = 100.
    QPointF offset = centre - (centre - current.offset) * (t / current.scale);
    const QSizeF r = rotatedSize(image, quarterTurns);
    // The lower limit puts the picture's far edge on the square's far edge, the upper one its near
    // edge on the near edge.
    offset.setX(std::clamp(offset.x(), square.right() - r.width() * t, square.left()));
    offset.setY(std::clamp(offset.y(), square.bottom() - r.height() * t, square.top()));
    return Transform { t, offset };
}

Transform interpolate(const Transform &from, const Transform &to, double t)
{
    // Fast at first, slow at the end: t = 0.5 already gives 1 - 0.125 = 0.875 of the way.
    const double u = 1 - std::pow(1 - std::clamp(t, 0.0, 1.0), 3);
    return { from.scale + (to.scale - from.scale) * u, from.offset + (to.offset - from.offset) * u };
}

QByteArray cropCapture(const QImage &capture, const QSizeF &view, bool imageSizeKnown)
{
    const double s = squareSide(view);
    if (!imageSizeKnown || s <= 0 || capture.isNull())
        return {};
    const double side = captureRatio * s;
    const int r = int(std::lround(side));
    if (r <= 0)
        return {};
    // The source keeps the unrounded side while the output has whole pixels: a side of 300.3 is
    // drawn into 300.
    const QRectF source(capture.width() / 2.0 - side / 2, capture.height() / 2.0 - side / 2, side, side);
    QImage out(r, r, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    out.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is encoded.
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, r, r), capture, source);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!out.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace SquareCropGeometry
