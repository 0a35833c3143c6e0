#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QImage>
#include <QObject>
#include <QVariantMap>

// One entry of a com.canonical.dbusmenu layout: (ia{sv}av).
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};
Q_DECLARE_METATYPE(DBusMenuLayoutItem)
// (ia{sv}) of GetGroupProperties.
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(DBusMenuItemProperties)
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;
Q_DECLARE_METATYPE(DBusMenuItemPropertiesList)
// (iiay) of IconPixmap: ARGB32 in network byte order.
struct DBusImage {
    int width = 0;
    int height = 0;
    QByteArray data;
};
Q_DECLARE_METATYPE(DBusImage)
using DBusImageList = QList<DBusImage>;
Q_DECLARE_METATYPE(DBusImageList)

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayoutItem &item);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayoutItem &item);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemProperties &item);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusImage &image);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusImage &image);

// A tray icon of our own over D-Bus (the StatusNotifierItem protocol with a dbusmenu menu), so
// the host needs no widgets library: shown while closing the window keeps Merlowave running.
// Its menu has two entries: show the window, and quit.
class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    static constexpr int showItemId = 1;
    static constexpr int quitItemId = 2;

    explicit StatusNotifierItem(
        QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // A tray is there when a status-notifier watcher runs with a host registered.
    static bool trayAvailable(const QDBusConnection &bus = QDBusConnection::sessionBus());

    void setTitle(const QString &title) { m_title = title; }
    void setMenuLabels(const QString &show, const QString &quit);
    // Registers the item with the watcher; false when there is none (or the bus refused).
    bool show();
    void hide();
    bool isShown() const { return !m_serviceName.isEmpty(); }
    QString serviceName() const { return m_serviceName; }

    // What the adaptors read and call.
    QString title() const { return m_title; }
    DBusImageList iconPixmaps() const { return m_pixmaps; }
    DBusMenuLayoutItem layout() const;
    QVariantMap itemProperties(int id) const;
    uint revision() const { return m_revision; }
    void activate() { Q_EMIT activated(); }
    void menuEvent(int id, const QString &eventId);

Q_SIGNALS:
    void activated(); // show the main window
    void quitRequested();
    void layoutUpdated(uint revision, int parent);

private:
    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_title = QStringLiteral("Merlowave");
    QString m_showLabel = QStringLiteral("Show Merlowave");
    QString m_quitLabel = QStringLiteral("Quit");
    uint m_revision = 1;
    DBusImageList m_pixmaps;
};
