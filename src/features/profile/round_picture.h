#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A picture cut to a circle, for the app's own avatar pictures ("qrc:/..." files) and the
// cropped preview ("data:image/png;base64,..."). Anything else is not loaded: remote
// pictures go through the image cache instead.
class RoundPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    explicit RoundPicture(QQuickItem *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    bool ready() const { return !m_image.isNull(); }

    // The decoded picture of a source this item loads; null for any other.
    static QImage load(const QString &source);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();
    void readyChanged();

private:
    QString m_source;
    QImage m_image;
};
