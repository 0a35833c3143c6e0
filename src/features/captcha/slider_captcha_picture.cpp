/*
 * Paints one picture of a captcha session, stretched to the item. The session's changed signal
 * leads to reload(), which fetches the image and asks for a repaint unless it already holds one
 * for the current challenge token. paint() reads only these cached images, so the tints are made
 * once per load, not on each repaint.
 */
#include "features/captcha/slider_captcha_picture.h"

#include "features/captcha/slider_captcha_session.h"

#include <QPainter>
#include <QPainterPath>

SliderCaptchaPicture::SliderCaptchaPicture(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SliderCaptchaPicture::setSession(SliderCaptchaSession *session)
{
    if (session == m_session)
        return;
    disconnect(m_connection);
    m_session = session;
    if (session)
        m_connection = connect(session, &SliderCaptchaSession::changed, this, &SliderCaptchaPicture::reload);
    // Forgetting the token makes reload() fetch from the new session even if both carry the same
    // token.
    m_token.clear();
    reload();
    Q_EMIT sessionChanged();
}

void SliderCaptchaPicture::setPiece(bool piece)
{
    if (piece == m_piece)
        return;
    m_piece = piece;
    // The challenge stays the same here, so with the token kept reload() would leave the other
    // picture in place.
    m_token.clear();
    reload();
    Q_EMIT pieceChanged();
}

void SliderCaptchaPicture::reload()
{
    const QString token = m_session ? m_session->challengeToken() : QString();
    if (token == m_token && !m_image.isNull())
        return;
    m_token = token;
    m_image = !m_session ? QImage() : m_piece ? m_session->piece() : m_session->background();
    if (m_piece) {
        // The alpha is cut to a whole number: 0.45 * 255 = 114.75 gives 114, and 0.85 * 255 =
        // 216.75 gives 216.
        m_dark = tinted(m_image, QColor(0, 0, 0, int(0.45 * 255)));
        m_light = tinted(m_image, QColor(255, 255, 255, int(0.85 * 255)));
    }
    update();
}

QImage SliderCaptchaPicture::tinted(const QImage &image, const QColor &color)
{
    if (image.isNull())
        return {};
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // SourceIn keeps the colour only where the image has alpha, so the tint takes the piece's
    // shape.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

void SliderCaptchaPicture::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_piece) {
        // The area's corners are rounded: the picture is clipped to them.
        QPainterPath corners;
        corners.addRoundedRect(boundingRect(), cornerRadius, cornerRadius);
        painter->setClipPath(corners);
        painter->drawImage(boundingRect(), m_image);
        return;
    }
    // The inset leaves room for the shifted copies: the piece starts at 2, and its copy moved by
    // -2 starts at 0, the item's edge.
    const QRectF piece
        = boundingRect().adjusted(outlineMargin, outlineMargin, -outlineMargin, -outlineMargin);
    for (const QPointF d : { QPointF(-2, 0), QPointF(2, 0), QPointF(0, -2), QPointF(0, 2) })
        painter->drawImage(piece.translated(d), m_dark);
    for (const QPointF d : { QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1) })
        painter->drawImage(piece.translated(d), m_light);
    painter->drawImage(piece, m_image);
}
