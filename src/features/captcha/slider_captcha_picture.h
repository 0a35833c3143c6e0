#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include "features/captcha/slider_captcha_session.h"

// A picture of the session's puzzle stretched over the item: the background, or with `piece`
// the piece, outlined so it stands out on any background: four copies shifted 2 px tinted
// black at 45 %, four shifted 1 px tinted white at 85 %, then the piece. A piece item is
// `outlineMargin` larger on every side than the piece.
class SliderCaptchaPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SliderCaptchaSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool piece READ piece WRITE setPiece NOTIFY pieceChanged)
public:
    static constexpr int outlineMargin = 2;
    static constexpr double cornerRadius = 12;

    explicit SliderCaptchaPicture(QQuickItem *parent = nullptr);

    SliderCaptchaSession *session() const { return m_session; }
    void setSession(SliderCaptchaSession *session);
    bool piece() const { return m_piece; }
    void setPiece(bool piece);

    void paint(QPainter *painter) override;
    static QImage tinted(const QImage &image, const QColor &color);

Q_SIGNALS:
    void sessionChanged();
    void pieceChanged();

private:
    void reload();
    QPointer<SliderCaptchaSession> m_session;
    QMetaObject::Connection m_connection;
    QString m_token;
    QImage m_image;
    QImage m_dark;
    QImage m_light;
    bool m_piece = false;
};
