/*
 * Publishes a tray icon and its menu on D-Bus and turns the tray's calls back into Qt signals.
 * show() exports two helper objects, each with an adaptor that points back to the
 * StatusNotifierItem and reads title, pixmaps, labels and revision from it on request. Clicks
 * return through activate() and menuEvent(), which emit activated or quitRequested. New labels
 * raise the revision and are announced through layoutUpdated. m_serviceName is set only once the
 * watcher has taken the item; isShown() tests it, and hide() does nothing without it.
 */
#include "status_notifier_item.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {
const QString watcherService = u"org.kde.StatusNotifierWatcher"_s;
const QString watcherPath = u"/StatusNotifierWatcher"_s;
const QString itemPath = u"/StatusNotifierItem"_s;
const QString menuPath = u"/MenuBar"_s;

void registerTypes()
{
    // The static makes the lambda run once per process, however many items are created. QtDBus can
    // marshal these types only after they are registered.
    static const bool done = [] {
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
        qDBusRegisterMetaType<DBusImage>();
        qDBusRegisterMetaType<DBusImageList>();
        return true;
    }();
    Q_UNUSED(done);
}

// The app's mark drawn at a size: a rounded square in the brand colour with a white wave.
DBusImage drawIcon(int size)
{
    // Each ARGB32 pixel is a quint32 of the form 0xAARRGGBB, which the byte swap further down
    // relies on.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The shape is laid out on a grid of 128 units. At size 32, s is 0.25, so the corner
        // radius 28 becomes 7 and the pen width 10 becomes 2.5.
        const qreal s = size / 128.0;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF2, 0x6B, 0x4F));
        p.drawRoundedRect(QRectF(0, 0, size, size), 28 * s, 28 * s);
        QPainterPath wave;
        wave.moveTo(24 * s, 80 * s);
        wave.quadTo(40 * s, 40 * s, 56 * s, 80 * s);
        wave.quadTo(72 * s, 120 * s, 88 * s, 80 * s);
        wave.quadTo(104 * s, 40 * s, 120 * s, 80 * s);
        p.setPen(QPen(Qt::white, 10 * s, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
    }
    DBusImage out;
    out.width = size;
    out.height = size;
    // Pixels are packed without gaps, four bytes each: size 22 needs 22 * 22 * 4 = 1936 bytes.
    out.data.resize(size * size * 4);
    auto *dst = reinterpret_cast<quint32 *>(out.data.data());
    for (int y = 0; y < size; ++y) {
        const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        // The swap puts alpha first in memory whatever the host's byte order: the opaque square
        // colour 0xFFF26B4F is stored as FF F2 6B 4F.
        for (int x = 0; x < size; ++x)
            dst[y * size + x] = qToBigEndian(row[x]);
    }
    return out;
}
} // namespace

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayoutItem &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    // A D-Bus signature cannot refer to itself, so the children are an array of variants, each
    // holding a further structure of this same type.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem &child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayoutItem &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    // Clearing first makes reading into a used item replace its children instead of adding to
    // them.
    item.children.clear();
    while (!arg.atEnd()) {
        QDBusVariant v;
        arg >> v;
        // The variant still holds the nested structure in marshalled form; qdbus_cast runs this
        // operator on it again, one level deeper.
        item.children << qdbus_cast<DBusMenuLayoutItem>(v.variant());
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemProperties &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemProperties &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusImage &image)
{
    arg.beginStructure();
    arg << image.width << image.height << image.data;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusImage &image)
{
    arg.beginStructure();
    arg >> image.width >> image.height >> image.data;
    arg.endStructure();
    return arg;
}

// org.kde.StatusNotifierItem on /StatusNotifierItem.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(DBusImageList IconPixmap READ iconPixmap)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    // The adaptor is a child of host, the object put on the bus, and is deleted with it. item is a
    // plain back pointer; it stays valid because show() makes host a child of the item.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item, QObject *host)
        : QDBusAbstractAdaptor(host)
        , m_item(item)
    { }
    QString category() const { return u"ApplicationStatus"_s; }
    QString id() const { return u"merlowave"_s; }
    QString title() const { return m_item->title(); }
    QString status() const { return u"Active"_s; }
    int windowId() const { return 0; }
    QString iconName() const { return u"merlowave"_s; }
    DBusImageList iconPixmap() const { return m_item->iconPixmaps(); }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(menuPath); }

public Q_SLOTS:
    void Activate(int, int) { m_item->activate(); }
    void SecondaryActivate(int, int) { m_item->activate(); }
    void ContextMenu(int, int) { }
    void Scroll(int, const QString &) { }

Q_SIGNALS:
    void NewIcon();
    void NewTitle();
    void NewStatus(const QString &status);

private:
    StatusNotifierItem *m_item;
};

// com.canonical.dbusmenu on /MenuBar: a flat menu of two entries.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit DBusMenuAdaptor(StatusNotifierItem *item, QObject *host)
        : QDBusAbstractAdaptor(host)
        , m_item(item)
    {
        // The signal is passed straight on to D-Bus. With no adaptor alive nothing is sent, but
        // the revision has still gone up for the next GetLayout.
        connect(item, &StatusNotifierItem::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
    }
    uint version() const { return 3; }
    QString textDirection() const { return u"ltr"_s; }
    QString status() const { return u"normal"_s; }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // The reply carries the returned revision first and then layout, the out parameter. Depth and
    // property names are ignored, so the full entry is sent whatever was asked.
    uint GetLayout(int parentId, int, const QStringList &, DBusMenuLayoutItem &layout)
    {
        const DBusMenuLayoutItem root = m_item->layout();
        layout = root;
        // Parent 0 is the root. Id 2 gives the quit entry alone, and an id that matches no child
        // gives a default item without properties.
        if (parentId != 0) {
            layout = {};
            for (const auto &child : root.children)
                if (child.id == parentId)
                    layout = child;
        }
        return m_item->revision();
    }
    DBusMenuItemPropertiesList GetGroupProperties(const QList<int> &ids, const QStringList &)
    {
        DBusMenuItemPropertiesList out;
        for (int id : ids)
            out << DBusMenuItemProperties { id, m_item->itemProperties(id) };
        return out;
    }
    QDBusVariant GetProperty(int id, const QString &name)
    {
        return QDBusVariant(m_item->itemProperties(id).value(name));
    }
    void Event(int id, const QString &eventId, const QDBusVariant &, uint) { m_item->menuEvent(id, eventId); }
    // GetLayout builds the menu from the current labels on each call, so there is nothing to
    // refresh before it opens.
    bool AboutToShow(int) { return false; }

Q_SIGNALS:
    void LayoutUpdated(uint revision, int parent);

private:
    StatusNotifierItem *m_item;
};

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    registerTypes();
    // The icon is drawn once in three sizes, and each IconPixmap read returns the same list.
    m_pixmaps << drawIcon(22) << drawIcon(32) << drawIcon(64);
}

StatusNotifierItem::~StatusNotifierItem()
{
    // The bus registrations must go while m_bus and m_serviceName still exist. The helper objects
    // are children, so the base destructor deletes them even if their deleteLater has not run.
    hide();
}

bool StatusNotifierItem::trayAvailable(const QDBusConnection &bus)
{
    // The order matters: interface() is null on an unconnected bus, and the watcher is asked only
    // when its service is registered.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcherService))
        return false;
    QDBusInterface watcher(watcherService, watcherPath, u"org.kde.StatusNotifierWatcher"_s, bus);
    // A failed property read gives an invalid QVariant, which counts as no tray.
    const QVariant hosted = watcher.property("IsStatusNotifierHostRegistered");
    return hosted.isValid() && hosted.toBool();
}

void StatusNotifierItem::setMenuLabels(const QString &show, const QString &quit)
{
    // Unchanged labels must not raise the revision, or the tray would fetch the same menu again.
    if (show == m_showLabel && quit == m_quitLabel)
        return;
    m_showLabel = show;
    m_quitLabel = quit;
    // The revision goes up before the signal, so a GetLayout made in response already returns the
    // new number. The first change emits (2, 0), where 0 names the root as the part that changed.
    ++m_revision;
    Q_EMIT layoutUpdated(m_revision, 0);
}

DBusMenuLayoutItem StatusNotifierItem::layout() const
{
    DBusMenuLayoutItem root;
    root.id = 0;
    root.properties.insert(u"children-display"_s, u"submenu"_s);
    root.children << DBusMenuLayoutItem { showItemId, itemProperties(showItemId), {} }
                  << DBusMenuLayoutItem { quitItemId, itemProperties(quitItemId), {} };
    return root;
}

QVariantMap StatusNotifierItem::itemProperties(int id) const
{
    if (id == showItemId)
        return { { u"label"_s, m_showLabel }, { u"enabled"_s, true }, { u"visible"_s, true } };
    if (id == quitItemId)
        return { { u"label"_s, m_quitLabel }, { u"enabled"_s, true }, { u"visible"_s, true } };
    // The root, id 0, ends up here, as does an id that is neither entry.
    return { { u"children-display"_s, u"submenu"_s } };
}

void StatusNotifierItem::menuEvent(int id, const QString &eventId)
{
    // Trays also report events such as "hovered" or "opened"; those must not trigger an entry.
    if (eventId != u"clicked")
        return;
    if (id == showItemId)
        Q_EMIT activated();
    else if (id == quitItemId)
        Q_EMIT quitRequested();
}

bool StatusNotifierItem::show()
{
    if (isShown())
        return true;
    if (!trayAvailable(m_bus))
        return false;
    // The counter also rises for attempts that fail below, so a name is not used twice in one
    // process: process 4321 gets org.kde.StatusNotifierItem-4321-1, then -2.
    static int counter = 0;
    const QString name
        = u"org.kde.StatusNotifierItem-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(++counter);
    // Each interface on an object of its own: the adaptors are children of these.
    auto *itemObject = new QObject(this);
    itemObject->setObjectName(u"sni"_s);
    new StatusNotifierItemAdaptor(this, itemObject);
    auto *menuObject = new QObject(this);
    menuObject->setObjectName(u"dbusmenu"_s);
    new DBusMenuAdaptor(this, menuObject);
    // Both objects are exported before the name is taken, and the name before the watcher hears of
    // it, so whoever reacts to the registration finds icon and menu in place.
    if (!m_bus.registerObject(itemPath, itemObject) || !m_bus.registerObject(menuPath, menuObject)
        || !m_bus.registerService(name)) {
        m_bus.unregisterObject(itemPath);
        m_bus.unregisterObject(menuPath);
        delete itemObject;
        delete menuObject;
        return false;
    }
    QDBusInterface watcher(watcherService, watcherPath, u"org.kde.StatusNotifierWatcher"_s, m_bus);
    const QDBusMessage reply = watcher.call(u"RegisterStatusNotifierItem"_s, name);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        m_bus.unregisterService(name);
        m_bus.unregisterObject(itemPath);
        m_bus.unregisterObject(menuPath);
        delete itemObject;
        delete menuObject;
        return false;
    }
    // Set last: until here isShown() is false, so a failed attempt can be repeated.
    m_serviceName = name;
    return true;
}

void StatusNotifierItem::hide()
{
    if (!isShown())
        return;
    // The watcher gets no call of its own here; the vanishing bus name is what shows that the item
    // is gone.
    m_bus.unregisterService(m_serviceName);
    m_bus.unregisterObject(itemPath);
    m_bus.unregisterObject(menuPath);
    // The object names given in show() pick out the two helpers. Deletion is deferred because
    // hide() may run inside an adaptor's slot, for instance from a receiver of quitRequested.
    for (QObject *child : findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly))
        if (child->objectName() == u"sni" || child->objectName() == u"dbusmenu")
            child->deleteLater();
    m_serviceName.clear();
}

#include "status_notifier_item.moc"
