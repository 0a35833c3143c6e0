/*
 * Shows a picture under a square window, lets gestures move it, and renders the covered square to
 * PNG. New bytes are decoded on a worker; once both the picture's size and a usable view size are
 * known, a queued fit places it and painting begins. Gestures write m_transform directly, and
 * their end starts an animation towards the nearest transform that covers the square. Fits and
 * resnaps are queued and merged, with a needed fit taking precedence over a resnap. The members
 * belong to the item's thread; workers get their own copies.
 */
#include "features/profile/square_image_cropper.h"

#include "services/images/feedback_image_sanitizer.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent>
#include <cmath>

using SquareCropGeometry::Transform;

namespace {

// The picture turned by quarter turns (clockwise), scaled and placed at the offset.
void drawPicture(QPainter &painter, const QImage &image, int turns, const Transform &t)
{
    painter.save();
    painter.translate(t.offset);
    painter.scale(t.scale, t.scale);
    const double w = image.width();
    const double h = image.height();
    // Rotation about the origin swings the picture out of the positive quadrant, and the shift
    // brings its corner back. One turn sends (x, y) to (-y, x), so x runs from -h to 0 and needs h
    // added. The shift is in picture pixels because the scale is already set.
    switch (turns) {
    case 1:
        painter.translate(h, 0);
        break;
    case 2:
        painter.translate(w, h);
        break;
    case 3:
        painter.translate(0, w);
        break;
    default:
        break;
    }
    painter.rotate(90.0 * turns);
    painter.drawImage(QPointF(0, 0), image);
    painter.restore();
}

// Runs on a worker, so it takes its values as arguments and touches no item.
QByteArray renderCrop(const QImage &image, int turns, Transform t, QSizeF view)
{
    const double s = SquareCropGeometry::squareSide(view);
    if (image.isNull() || s <= 0)
        return {};
    const int ratio = SquareCropGeometry::captureRatio;
    const int r = int(std::lround(ratio * s));
    QImage out(r, r, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    // Only the picture layer: whatever the picture leaves uncovered stays transparent.
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // From here on coordinates are the view's logical ones, with the square's corner moved to
        // the origin, so the same transform serves the screen and the crop.
        painter.scale(ratio, ratio);
        painter.translate(-SquareCropGeometry::squareRect(view).topLeft());
        drawPicture(painter, image, turns, t);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!out.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace

SquareImageCropper::SquareImageCropper(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setFillColor(Qt::black);
    setAntialiasing(true);
    setClip(true);
    m_snap.setStartValue(0.0);
    m_snap.setEndValue(1.0);
    // Linear progress; the ease-out cubic is applied by the geometry's interpolation.
    m_snap.setEasingCurve(QEasingCurve::Linear);
    connect(&m_snap, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        setTransform(SquareCropGeometry::interpolate(m_snapFrom, m_snapTo, v.toDouble()));
    });
    connect(&m_snap, &QVariantAnimation::stateChanged, this, &SquareImageCropper::animatingChanged);
}

SquareImageCropper::~SquareImageCropper()
{
    // Stopping can emit stateChanged, so it is done while the object is still whole.
    m_snap.stop();
}

void SquareImageCropper::setImageBytes(const QByteArray &bytes)
{
    if (bytes == m_bytes)
        return;
    m_bytes = bytes;
    m_image = {};
    m_imageSize = {};
    // Clearing m_fitted hides the picture until its first fit and makes that fit jump into place
    // instead of animating from the former picture's transform.
    m_fitNeeded = true;
    m_fitted = false;
    m_snap.stop();
    Q_EMIT imageBytesChanged();
    Q_EMIT imageChanged();
    readImage();
    update();
}

void SquareImageCropper::readImage()
{
    // Counted up even for empty bytes, so that a decode still running for the former picture is
    // discarded when it finishes.
    const quint64 generation = ++m_readGeneration;
    if (m_bytes.isEmpty())
        return;
    // Header checked before decoding, and decoded off the UI thread.
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_readGeneration)
            return;
        const QImage decoded = watcher->result();
        if (decoded.isNull())
            return; // unreadable: nothing is drawn, the size stays unknown
        m_image = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_imageSize = m_image.size();
        m_fitNeeded = true;
        Q_EMIT imageChanged();
        scheduleFit();
    });
    // The signal is connected before the future is set, so a quick finish is not missed.
    watcher->setFuture(QtConcurrent::run(&FeedbackImageSanitizer::decodeBounded, m_bytes));
}

void SquareImageCropper::setQuarterTurns(int turns)
{
    // Brings any count into 0 to 3: -1 becomes 3 and 5 becomes 1.
    turns = ((turns % 4) + 4) % 4;
    if (turns == m_quarterTurns)
        return;
    m_quarterTurns = turns;
    // m_fitted stays set, so a picture already in place glides to its new fit.
    m_fitNeeded = true;
    Q_EMIT quarterTurnsChanged();
    scheduleFit();
}

double SquareImageCropper::coverScaleValue() const
{
    return SquareCropGeometry::coverScale(viewSize(), pictureSize(), m_quarterTurns).value_or(0);
}

bool SquareImageCropper::animating() const
{
    return m_snap.state() == QAbstractAnimation::Running;
}

void SquareImageCropper::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size())
        return;
    Q_EMIT squareChanged();
    // The cover scale depends on the view size and is announced through this signal, even though
    // m_transform has not changed.
    Q_EMIT transformChanged();
    if (!oldGeometry.size().isEmpty() && m_fitted)
        scheduleResnap();
    if (m_fitNeeded)
        scheduleFit();
}

void SquareImageCropper::scheduleFit()
{
    // Without a cover scale nothing is queued and m_fitNeeded stays set; the arrival of the
    // picture or a resize asks again.
    if (m_fitScheduled || !SquareCropGeometry::coverScale(viewSize(), pictureSize(), m_quarterTurns))
        return;
    m_fitScheduled = true;
    // Queued so that several changes in a row lead to one fit, computed from the values in force
    // when it runs.
    QMetaObject::invokeMethod(this, &SquareImageCropper::applyFit, Qt::QueuedConnection);
}

void SquareImageCropper::applyFit()
{
    m_fitScheduled = false;
    if (!m_fitNeeded)
        return;
    const auto target = SquareCropGeometry::fitTarget(viewSize(), pictureSize(), m_quarterTurns);
    // The picture or view may have become unusable since queueing; m_fitNeeded is kept for a later
    // try.
    if (!target)
        return;
    m_fitNeeded = false;
    if (!m_fitted) {
        m_snap.stop();
        setTransform(*target);
    } else {
        startSnap(*target, SquareCropGeometry::fitMs);
    }
    m_fitted = true;
    // fitted is announced by this signal too, and setTransform is silent when the target equals
    // the current transform.
    Q_EMIT transformChanged();
}

void SquareImageCropper::scheduleResnap()
{
    if (m_resnapScheduled)
        return;
    m_resnapScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resnapScheduled = false;
            // A pending fit will place the picture anyway, so a snap here would only compete with
            // it.
            if (!m_fitNeeded && !m_fitScheduled)
                snapToValidState();
        },
        Qt::QueuedConnection);
}

void SquareImageCropper::beginGesture(QPointF focal)
{
    // Stopping first freezes the picture where it is, so a gesture can catch it in mid-spring.
    m_snap.stop();
    m_gestureStart = m_transform;
    m_gestureFocal = focal;
}

void SquareImageCropper::updateGesture(QPointF focal, double factor)
{
    // Computed from the stored start rather than the last step, so rounding does not build up and
    // the factor must be the total since beginGesture.
    const auto next = SquareCropGeometry::gestureUpdate(
        viewSize(), pictureSize(), m_quarterTurns, m_gestureStart, m_gestureFocal, focal, factor);
    if (next)
        setTransform(*next);
}

void SquareImageCropper::endGesture()
{
    snapToValidState();
}

void SquareImageCropper::zoomAt(QPointF focal, double factor)
{
    beginGesture(focal);
    updateGesture(focal, factor);
    endGesture();
}

void SquareImageCropper::snapToValidState()
{
    const auto target
        = SquareCropGeometry::snapTarget(viewSize(), pictureSize(), m_quarterTurns, m_transform);
    if (!target || *target == m_transform)
        return;
    startSnap(*target, SquareCropGeometry::snapMs);
}

void SquareImageCropper::startSnap(const Transform &target, int durationMs)
{
    m_snap.stop();
    // Both ends are set before start, since the animation's value changes interpolate between
    // them.
    m_snapFrom = m_transform;
    m_snapTo = target;
    m_snap.setDuration(durationMs);
    m_snap.start();
}

void SquareImageCropper::setTransform(const Transform &t)
{
    if (t == m_transform)
        return;
    m_transform = t;
    Q_EMIT transformChanged();
    update();
}

void SquareImageCropper::paint(QPainter *painter)
{
    if (m_image.isNull() || !m_fitted)
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    drawPicture(*painter, m_image, m_quarterTurns, m_transform);
}

QFuture<QByteArray> SquareImageCropper::crop() const
{
    if (m_image.isNull() || !imageSizeKnown())
        return QtFuture::makeReadyFuture(QByteArray());
    // The worker gets copies, so later gestures do not alter a crop under way. During a
    // spring-back it captures the transform of that moment.
    return QtConcurrent::run(renderCrop, m_image, m_quarterTurns, m_transform, viewSize());
}
