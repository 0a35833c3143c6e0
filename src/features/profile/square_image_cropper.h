#pragma once

#include "features/profile/square_crop_geometry.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

// The square cropper: draws the picture under the fixed square (black elsewhere) and keeps
// the pan, zoom and quarter turns. Gestures come in from QML as focal points and scale
// factors; after each one the picture springs back so that it covers the square.
class SquareImageCropper : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray imageBytes READ imageBytes WRITE setImageBytes NOTIFY imageBytesChanged)
    Q_PROPERTY(int quarterTurns READ quarterTurns WRITE setQuarterTurns NOTIFY quarterTurnsChanged)
    Q_PROPERTY(bool imageSizeKnown READ imageSizeKnown NOTIFY imageChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageChanged)
    Q_PROPERTY(double pictureScale READ pictureScale NOTIFY transformChanged)
    Q_PROPERTY(QPointF pictureOffset READ pictureOffset NOTIFY transformChanged)
    Q_PROPERTY(double coverScale READ coverScaleValue NOTIFY transformChanged)
    Q_PROPERTY(QRectF squareRect READ squareRect NOTIFY squareChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)
    Q_PROPERTY(bool fitted READ fitted NOTIFY transformChanged)
public:
    explicit SquareImageCropper(QQuickItem *parent = nullptr);
    ~SquareImageCropper() override;

    QByteArray imageBytes() const { return m_bytes; }
    void setImageBytes(const QByteArray &bytes);
    int quarterTurns() const { return m_quarterTurns; }
    void setQuarterTurns(int turns);
    bool imageSizeKnown() const { return !m_imageSize.isEmpty(); }
    QSize imageSize() const { return m_imageSize; }
    double pictureScale() const { return m_transform.scale; }
    QPointF pictureOffset() const { return m_transform.offset; }
    double coverScaleValue() const;
    QRectF squareRect() const { return SquareCropGeometry::squareRect(viewSize()); }
    bool animating() const;
    bool fitted() const { return m_fitted; }

    // One gesture: a pinch, a drag (factor 1) or a wheel step.
    Q_INVOKABLE void beginGesture(QPointF focal);
    Q_INVOKABLE void updateGesture(QPointF focal, double factor);
    Q_INVOKABLE void endGesture();
    // A wheel step: zoom about the pointer by `factor`, then spring back.
    Q_INVOKABLE void zoomAt(QPointF focal, double factor);

    // The covered square as PNG at three pixels per logical pixel, drawn and encoded on a
    // worker. Empty while the picture's size is unknown or the square has no side.
    QFuture<QByteArray> crop() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void imageBytesChanged();
    void quarterTurnsChanged();
    void imageChanged();
    void transformChanged();
    void squareChanged();
    void animatingChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QSizeF viewSize() const { return size(); }
    QSizeF pictureSize() const { return QSizeF(m_imageSize); }
    void readImage();
    void scheduleFit();
    void applyFit();
    void scheduleResnap();
    void snapToValidState();
    void startSnap(const SquareCropGeometry::Transform &target, int durationMs);
    void setTransform(const SquareCropGeometry::Transform &t);

    QByteArray m_bytes;
    QImage m_image;
    QSize m_imageSize;
    int m_quarterTurns = 0;
    SquareCropGeometry::Transform m_transform;
    bool m_fitted = false;
    bool m_fitNeeded = true;
    bool m_fitScheduled = false;
    bool m_resnapScheduled = false;
    quint64 m_readGeneration = 0;
    SquareCropGeometry::Transform m_gestureStart;
    QPointF m_gestureFocal;
    SquareCropGeometry::Transform m_snapFrom;
    SquareCropGeometry::Transform m_snapTo;
    QVariantAnimation m_snap;
};
