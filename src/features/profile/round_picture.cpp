/*
 * Loads a picture from an app resource or an inline PNG and paints it as a circle filling the
 * item. setSource decodes through load at once, on the calling thread, and keeps the result for
 * paint. Resource pictures share one cache across items; inline ones are decoded on each load.
 */
#include "features/profile/round_picture.h"

#include "services/images/feedback_image_sanitizer.h"

#include <QCache>
#include <QFile>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype maxInlineBytes = 4 * 1024 * 1024;

// The grid shows up to 60 thumbnails at once; each decodes once.
QCache<QString, QImage> &bundled()
{
    static QCache<QString, QImage> cache(96);
    return cache;
}
} // namespace

RoundPicture::RoundPicture(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QImage RoundPicture::load(const QString &source)
{
    if (source.startsWith(u"qrc:/"_s)) {
        if (QImage *hit = bundled().object(source))
            return *hit;
        // Dropping four characters keeps the slash: "qrc:/a.png" becomes ":/a.png", the form QFile
        // opens.
        QFile file(u":"_s + source.mid(4));
        if (!file.open(QIODevice::ReadOnly) || file.size() > maxInlineBytes)
            return {};
        QImage decoded = FeedbackImageSanitizer::decodeBounded(file.readAll());
        // The cache owns the copy it is given. Failures are not stored, so the next load tries
        // again.
        if (!decoded.isNull())
            bundled().insert(source, new QImage(decoded));
        return decoded;
    }
    const QString prefix = u"data:image/png;base64,"_s;
    // Base64 spends four characters on three bytes, so the text length bounds the decoded size
    // before anything is allocated.
    if (source.startsWith(prefix) && source.size() - prefix.size() <= maxInlineBytes * 4 / 3 + 4)
        return FeedbackImageSanitizer::decodeBounded(
            QByteArray::fromBase64(source.mid(prefix.size()).toLatin1()));
    return {};
}

void RoundPicture::setSource(const QString &source)
{
    if (source == m_source)
        return;
    // Read before m_image is replaced, as ready() looks at the image itself.
    const bool wasReady = ready();
    m_source = source;
    m_image = load(source);
    Q_EMIT sourceChanged();
    if (wasReady != ready())
        Q_EMIT readyChanged();
    update();
}

void RoundPicture::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    const QRectF box = boundingRect();
    // Centre-cropped to a square, drawn as the brush of an antialiased circle.
    const double side = std::min(m_image.width(), m_image.height());
    const QPointF from((m_image.width() - side) / 2, (m_image.height() - side) / 2);
    QBrush brush(m_image);
    QTransform t;
    // The last call acts on the picture first. A 200x100 picture in a 50x50 box has side 100 and
    // from (50, 0): column 50 lands on 0 and column 150 on 50.
    t.translate(box.x(), box.y());
    t.scale(box.width() / side, box.height() / side);
    t.translate(-from.x(), -from.y());
    brush.setTransform(t);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawEllipse(box);
}
