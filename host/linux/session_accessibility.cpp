/*
 * Reads and writes one boolean D-Bus property through blocking calls. Every read goes through
 * isEnabled(), which turns a lost connection, an error or an oddly typed answer into nullopt, so
 * that granted() can tell "off" from "no answer". enable() writes the value and then reads it back
 * the same way.
 */
#include "session_accessibility.h"

#include <QDBusMessage>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace {

const QString launcherService = u"org.a11y.Bus"_s;
const QString launcherPath = u"/org/a11y/bus"_s;
const QString statusInterface = u"org.a11y.Status"_s;
const QString propertiesInterface = u"org.freedesktop.DBus.Properties"_s;
const QString enabledProperty = u"IsEnabled"_s;

} // namespace

SessionAccessibility::SessionAccessibility(QDBusConnection bus)
    : m_bus(std::move(bus))
{ }

std::optional<bool> SessionAccessibility::isEnabled() const
{
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusMessage ask
        = QDBusMessage::createMethodCall(launcherService, launcherPath, propertiesInterface, u"Get"_s);
    ask << statusInterface << enabledProperty;
    // Reading the state must not start the accessibility bus as a side effect.
    ask.setAutoStartService(false);
    const QDBusMessage reply = m_bus.call(ask, QDBus::Block, callTimeoutMs);
    // A timeout or a D-Bus error arrives as an ErrorMessage and ends here too. Get wraps its
    // result in a variant, which is unpacked only after this check.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
        || reply.arguments().constFirst().userType() != qMetaTypeId<QDBusVariant>())
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

bool SessionAccessibility::granted() const
{
    // This tests for an answer, not for its value: a launcher that says false wins over a set
    // AT_SPI_BUS_ADDRESS.
    if (const std::optional<bool> on = isEnabled())
        return *on;
    return !qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS");
}

bool SessionAccessibility::enable()
{
    if (!m_bus.isConnected())
        return false;
    QDBusMessage set
        = QDBusMessage::createMethodCall(launcherService, launcherPath, propertiesInterface, u"Set"_s);
    set << statusInterface << enabledProperty << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = m_bus.call(set, QDBus::Block, enableTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    return isEnabled().value_or(false);
}
