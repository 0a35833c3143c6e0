/*
 * Binds a global shortcut through the desktop portal, in steps driven by D-Bus signals.
 * registerHotKey() sends CreateSession and returns; the Response signal brings the session handle
 * to onResponse(), which calls bind(); a second successful Response sets m_bound, and from then on
 * matching Activated signals reach onPressed. One request is awaited at a time, its path held in
 * m_request. An empty m_session is how onResponse() tells the first answer from the second, so
 * unregister() clears it before a new registration starts.
 */
#include "portal_hot_key.h"

#include "screen_lookup_keys.h"
#include "services/logger/log.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QRandomGenerator>
#include <X11/Xlib.h>

using namespace Qt::StringLiterals;

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString shortcutsInterface = u"org.freedesktop.portal.GlobalShortcuts"_s;
const QString requestInterface = u"org.freedesktop.portal.Request"_s;
const QString sessionInterface = u"org.freedesktop.portal.Session"_s;

// What BindShortcuts takes: a(sa{sv}).
struct Shortcut {
    QString id;
    QVariantMap properties;
};
using Shortcuts = QList<Shortcut>;

// Qt derives the D-Bus signature of the type from what is streamed here, so the order and types of
// the fields must stay (sa{sv}).
QDBusArgument &operator<<(QDBusArgument &arg, const Shortcut &s)
{
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

// qDBusRegisterMetaType() needs both directions, though shortcuts are just sent here. The fields
// are read in the order they are written.
const QDBusArgument &operator>>(const QDBusArgument &arg, Shortcut &s)
{
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

} // namespace

// Stands outside the anonymous namespace because the macro specializes a template of Qt's at
// global scope.
Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(Shortcuts)

const QString PortalHotKey::shortcutId = u"lookup"_s;

PortalHotKey::PortalHotKey(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // The list is marshalled through its element type, so both are registered before bind() puts
    // the list into a message.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<Shortcuts>();
}

PortalHotKey::~PortalHotKey()
{
    unregister();
}

// Blocks for up to callTimeoutMs. A timeout, an error reply or an answer of another shape counts
// as no portal.
bool PortalHotKey::available(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        portalService, portalPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    ask << shortcutsInterface << u"version"_s;
    const QDBusMessage reply = bus.call(ask, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
        || reply.arguments().constFirst().userType() != qMetaTypeId<QDBusVariant>())
        return false;
    // Get wraps the property in a variant. Its type alone is tested, so the number itself does not
    // matter.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().typeId() == QMetaType::UInt;
}

QString PortalHotKey::triggerText(const QStringList &modifiers, qint64 usage)
{
    const std::optional<quint32> keysym = ScreenLookupKeys::keysymForUsage(usage);
    // XKeysymToString() returns null for a keysym without a name, which ends in the same empty
    // text as an unknown usage.
    const char *name = keysym ? XKeysymToString(KeySym(*keysym)) : nullptr;
    if (!name)
        return {};
    // The prefixes follow the fixed order below, not that of the list: Shift and Control with a
    // key named d give "CTRL+SHIFT+d".
    const unsigned flags = ScreenLookupKeys::modifiers(modifiers);
    QString text;
    if (flags & ScreenLookupKeys::Control)
        text += u"CTRL+"_s;
    if (flags & ScreenLookupKeys::Alt)
        text += u"ALT+"_s;
    if (flags & ScreenLookupKeys::Shift)
        text += u"SHIFT+"_s;
    if (flags & ScreenLookupKeys::Meta)
        text += u"LOGO+"_s;
    return text + QString::fromLatin1(name);
}

// Works out the path before the call is made, so that it can be watched in time: the unique name
// :1.42 and the token t give a path ending in /request/1_42/t.
QString PortalHotKey::requestPath(const QString &token) const
{
    // The portal names its request objects after the caller's unique name and the token.
    QString sender = m_bus.baseService();
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return portalPath + u"/request/"_s + sender + u'/' + token;
}

// Replaces the awaited request. The old one is dropped first, so after a failure m_request is
// empty and no response is accepted.
bool PortalHotKey::watchRequest(const QString &path)
{
    dropRequest();
    // Watched before the call, so a quick answer is not missed.
    if (!m_bus.connect(
            QString(), path, requestInterface, u"Response"_s, this, SLOT(onResponse(QDBusMessage))))
        return false;
    m_request = path;
    return true;
}

void PortalHotKey::dropRequest()
{
    if (m_request.isEmpty())
        return;
    // The arguments must equal those given to connect(), or Qt does not find the subscription to
    // remove.
    m_bus.disconnect(
        QString(), m_request, requestInterface, u"Response"_s, this, SLOT(onResponse(QDBusMessage)));
    m_request.clear();
}

ScreenLookupHotKeyStatus PortalHotKey::registerHotKey(const QStringList &modifiers, qint64 usage)
{
    unregister();
    const QString trigger = triggerText(modifiers, usage);
    if (trigger.isEmpty() || !m_bus.isConnected() || !m_bus.interface())
        return ScreenLookupHotKeyStatus::Restricted;
    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(portalService);
    if (!owner.isValid() || owner.value().isEmpty())
        return ScreenLookupHotKeyStatus::Restricted;
    // Signals carry the sender's unique name, not the well-known one, so fromPortal() compares
    // with this. A portal that restarts under a new unique name is ignored until the next
    // registration.
    m_portalOwner = owner.value();
    m_trigger = trigger;
    // This subscription does not depend on the session and outlives unregister(), so it is made
    // once; a second would deliver each press twice. onActivated() sorts out the session.
    if (!m_activatedWatched) {
        m_activatedWatched = m_bus.connect(
            QString(), portalPath, shortcutsInterface, u"Activated"_s, this, SLOT(onActivated(QDBusMessage)));
    }

    // The counter keeps this object's tokens apart, and the random number sets them apart from
    // those of other users of the same connection.
    const QString token = u"merlowave_%1_%2"_s.arg(++m_tokens).arg(QRandomGenerator::global()->generate());
    if (!watchRequest(requestPath(token)))
        return ScreenLookupHotKeyStatus::Restricted;
    QDBusMessage create
        = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, u"CreateSession"_s);
    // One token can name both objects, because requests and sessions lie under different paths.
    create << QVariantMap { { u"handle_token"_s, token }, { u"session_handle_token"_s, token } };
    const QDBusMessage reply = m_bus.call(create, QDBus::Block, callTimeoutMs);
    // The reply holds just the path of the request; the session handle follows in its Response.
    // The size is tested first because constFirst() needs a non-empty list.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
        || reply.arguments().constFirst().userType() != qMetaTypeId<QDBusObjectPath>()) {
        Log::warning(u"Screen lookup portal shortcut session refused: "_s + reply.errorName().left(128));
        dropRequest();
        return ScreenLookupHotKeyStatus::Restricted;
    }
    // An older portal answers with a request path of its own making.
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (path != m_request && !watchRequest(path))
        return ScreenLookupHotKeyStatus::Restricted;
    return ScreenLookupHotKeyStatus::Ok;
}

// Needs m_session to be set. It has no status to return, since registerHotKey() ended earlier: a
// refusal by the portal is logged and m_bound stays false.
void PortalHotKey::bind()
{
    const QString token = u"merlowave_%1_%2"_s.arg(++m_tokens).arg(QRandomGenerator::global()->generate());
    if (!watchRequest(requestPath(token)))
        return;
    QDBusMessage call
        = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, u"BindShortcuts"_s);
    // The id comes back in Activated and is compared there. The trigger is a preference, and the
    // desktop may assign another key.
    const Shortcuts shortcuts { { shortcutId,
        { { u"description"_s, u"Look up the word under the pointer"_s },
            { u"preferred_trigger"_s, m_trigger } } } };
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap { { u"handle_token"_s, token } };
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
        || reply.arguments().constFirst().userType() != qMetaTypeId<QDBusObjectPath>()) {
        Log::warning(u"Screen lookup portal shortcut bind refused: "_s + reply.errorName().left(128));
        dropRequest();
        return;
    }
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (path != m_request)
        watchRequest(path);
}

// The subscriptions leave the sender open, so this check is what keeps out signals from other bus
// names. It is false until a registration has found the portal's owner.
bool PortalHotKey::fromPortal(const QDBusMessage &message) const
{
    return !m_portalOwner.isEmpty() && message.service() == m_portalOwner;
}

void PortalHotKey::onResponse(const QDBusMessage &message)
{
    if (!fromPortal(message) || message.path() != m_request)
        return;
    const QList<QVariant> args = message.arguments();
    // A map arrives as a QDBusArgument still to be unpacked, so its type is checked before the
    // cast.
    if (args.size() != 2 || args.at(0).typeId() != QMetaType::UInt
        || args.at(1).userType() != qMetaTypeId<QDBusArgument>())
        return;
    const uint response = args.at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(args.at(1));
    // Must come before bind(), which stores a new path in m_request: dropping later would discard
    // the request just made.
    dropRequest();
    // A session that already exists stays in m_session until unregister() closes it.
    if (response != 0) {
        // 1: the user said no; 2: the desktop ended it.
        Log::info(u"Screen lookup portal shortcut not bound response=%1"_s.arg(response));
        return;
    }
    if (m_session.isEmpty()) {
        // The session handle is a text in the portal's answer (an object path in older ones).
        const QVariant handle = results.value(u"session_handle"_s);
        const QString session = handle.typeId() == QMetaType::QString ? handle.toString()
            : handle.userType() == qMetaTypeId<QDBusObjectPath>()     ? handle.value<QDBusObjectPath>().path()
                                                                      : QString();
        // The text is later used as an object path, in BindShortcuts and in Close, so a handle
        // outside the portal's session tree or longer than 512 characters is not taken, and the
        // key stays unbound.
        if (!session.startsWith(portalPath + u"/session/"_s) || session.size() > 512)
            return;
        m_session = session;
        bind();
        return;
    }
    m_bound = true;
    Log::info(u"Screen lookup portal shortcut bound"_s);
}

void PortalHotKey::onActivated(const QDBusMessage &message)
{
    if (!m_bound || !fromPortal(message))
        return;
    const QList<QVariant> args = message.arguments();
    // Further arguments may follow and are not read.
    if (args.size() < 2 || args.at(0).userType() != qMetaTypeId<QDBusObjectPath>()
        || args.at(1).typeId() != QMetaType::QString)
        return;
    if (args.at(0).value<QDBusObjectPath>().path() != m_session || args.at(1).toString() != shortcutId)
        return;
    if (onPressed)
        onPressed();
}

// Can be called with nothing registered, as the first registerHotKey() does. The request is
// dropped first, so a late answer cannot set m_session or m_bound again.
void PortalHotKey::unregister()
{
    dropRequest();
    if (!m_session.isEmpty()) {
        const QDBusMessage close
            = QDBusMessage::createMethodCall(portalService, m_session, sessionInterface, u"Close"_s);
        // Waits up to callTimeoutMs, also during destruction. The reply is not looked at: the
        // state is cleared either way.
        m_bus.call(close, QDBus::Block, callTimeoutMs);
    }
    m_session.clear();
    m_bound = false;
}
