#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;

// The app's line icons (PlayerIcon.qml): a filled and a stroked path per name on a 24-unit
// grid, painted once per name, size and colour by an image provider,
//   image://player-icon/<name>/<side px>/<stroke width, hundredths of a unit>/<ARGB hex>
// so that every row of a list shares one small texture instead of tessellating its own shapes.
namespace PlayerIconImages {
inline constexpr auto providerId = "player-icon";

struct Paths {
    const char *fill = nullptr;
    const char *stroke = nullptr;
};
struct Request {
    QString name;
    int side = 1;
    double strokeUnits = 2; // in grid units
    QColor color;
};

// The paths of a name; nullopt for a name the app does not draw.
std::optional<Paths> paths(const QString &name);
// The source of `name` `size` logical pixels wide on a display of `devicePixelRatio`; empty
// for an unknown name or an empty size. Strokes are `strokeUnits` wide but never under one
// logical pixel.
QUrl source(
    const QString &name, double size, double devicePixelRatio, const QColor &color, double strokeUnits = 2);
std::optional<Request> parseId(const QString &id);
QImage paint(const Request &request);
void install(QQmlEngine *engine);
} // namespace PlayerIconImages

class PlayerIconProvider : public QQuickImageProvider {
public:
    PlayerIconProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

// PlayerIcon's view of the above.
class PlayerIcons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit PlayerIcons(QObject *parent = nullptr);
    Q_INVOKABLE QUrl source(
        const QString &name, double size, double devicePixelRatio, const QColor &color) const;
    // The same with 1.8-unit strokes (the dictionary card's icons).
    Q_INVOKABLE QUrl thinSource(
        const QString &name, double size, double devicePixelRatio, const QColor &color) const;
};
