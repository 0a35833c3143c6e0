/*
 * Keeps the close behaviour in step between memory, the key-value store and the host. init loads
 * the stored choice, installs the handler and pushes the behaviour; a later closeRequested leads
 * through the tray check and the dialog to setBehavior, and then to a hide or quit call. callHost
 * turns an error reply into an exception. The detached coroutines log such exceptions, while the
 * closeRequested handler sends them back to the host as an error reply.
 */
#include "services/window/window_close_service.h"

#include "channel_names.h"
#include "method_channel.h"
#include "services/logger/log.h"
#include "services/storage/key_value_store.h"
#include "services/window/channel_call.h"

using namespace Qt::StringLiterals;

namespace WindowCloseBehaviors {
// These names are both stored and sent to the host, and fromName must keep accepting them, or
// choices already stored are lost.
QString name(WindowCloseBehavior b)
{
    return b == WindowCloseBehavior::Tray ? u"tray"_s : u"quit"_s;
}
std::optional<WindowCloseBehavior> fromName(const QString &name)
{
    if (name == u"tray")
        return WindowCloseBehavior::Tray;
    if (name == u"quit")
        return WindowCloseBehavior::Quit;
    // Unknown or missing text counts as no choice, which push sends as "ask".
    return std::nullopt;
}
} // namespace WindowCloseBehaviors

// Without a messenger there is no channel, and host calls then end as not-implemented, which
// callHost accepts silently.
WindowCloseService::WindowCloseService(
    ChannelMessenger *messenger, KeyValueStore *store, CloseDialog dialog, QObject *parent)
    : QObject(parent)
    , m_channel(messenger
              ? new MethodChannel(messenger, ChannelNames::windowClose, ChannelSide::Library, this)
              : nullptr)
    , m_store(store)
    , m_dialog(std::move(dialog))
{ }

WindowCloseService::~WindowCloseService()
{
    // The channel is a child object and is deleted only after this destructor body, so its handler
    // is removed first.
    if (m_channel)
        m_channel->setMethodCallHandler(nullptr);
}

void WindowCloseService::init()
{
    if (m_store)
        m_behavior = WindowCloseBehaviors::fromName(m_store->string(QString::fromLatin1(storeKey)));
    // Installed before the push below, so the handler is in place by the time the host learns the
    // behaviour.
    if (m_channel) {
        QPointer<WindowCloseService> self(this);
        m_channel->setMethodCallHandler([self](const QString &method, const QVariant &,
                                            const MethodReply &reply) {
            if (!self || method != u"closeRequested") {
                reply(MethodResult::success());
                return;
            }
            // self and reply are parameters, not captures: the lambda object is gone after this
            // statement, while the coroutine keeps its own copies of parameters.
            [](QPointer<WindowCloseService> self, MethodReply reply) -> QCoro::Task<> {
                QString failure;
                try {
                    if (self)
                        co_await self->handleCloseRequested();
                } catch (const std::exception &e) {
                    failure = QString::fromUtf8(e.what());
                }
                // Tested for null, not for empty, so an exception with an empty message still
                // counts as a failure.
                reply(failure.isNull() ? MethodResult::success() : MethodResult::error(u"FAILED"_s, failure));
            }(self, reply);
        });
    }
    // Detached, so init does not wait for the host. If the push throws, the tray check is skipped
    // as well.
    [](QPointer<WindowCloseService> self) -> QCoro::Task<> {
        try {
            if (self)
                co_await self->push();
            if (self)
                co_await self->refreshTrayAvailable();
        } catch (const std::exception &e) {
            Log::warning(u"[WindowClose] configure failed: "_s + QString::fromUtf8(e.what()));
        }
    }(QPointer<WindowCloseService>(this));
}

QString WindowCloseService::behaviorName() const
{
    // Empty until the user has chosen, unlike effectiveName, which gives "tray" in that case.
    return m_behavior ? WindowCloseBehaviors::name(*m_behavior) : QString();
}

QString WindowCloseService::labelKey(WindowCloseBehavior b) const
{
    if (b == WindowCloseBehavior::Quit)
        return u"windowClose.quit"_s;
    return m_trayAvailable ? u"windowClose.tray.windows"_s : u"windowClose.tray.minimize"_s;
}

QString WindowCloseService::trayLabelKey() const
{
    return labelKey(WindowCloseBehavior::Tray);
}

QString WindowCloseService::dialogMessageKey() const
{
    return m_trayAvailable ? u"windowClose.dialog.message.windows"_s : u"windowClose.dialog.message.noTray"_s;
}

void WindowCloseService::setAsking(bool v)
{
    if (m_asking == v)
        return;
    m_asking = v;
    Q_EMIT askingChanged();
}

QCoro::Task<> WindowCloseService::callHost(QString method, QVariant argument)
{
    // After this await only the coroutine's own copy of method is used, so the service may be gone
    // by then.
    const MethodResult r = co_await ChannelCall::invoke(m_channel, method, argument);
    // No host plug-in: every call is a silent no-op.
    if (r.isError())
        throw WindowCloseChannelError(
            QString(u"window_close "_s + method + u" failed: "_s + r.errorCode + u' ' + r.errorMessage)
                .toStdString());
}

QCoro::Task<> WindowCloseService::push()
{
    // Named before the await: GCC 12 destroys a temporary built inside a co_await twice.
    const QString behavior = m_behavior ? WindowCloseBehaviors::name(*m_behavior) : u"ask"_s;
    co_await callHost(u"configure"_s, behavior);
}

QCoro::Task<> WindowCloseService::refreshTrayAvailable()
{
    QPointer<WindowCloseService> self(this);
    // Only a successful reply holding the boolean false means no tray. An error, not-implemented
    // or a value of another type counts as available.
    const MethodResult r = co_await ChannelCall::invoke(m_channel, u"trayAvailable"_s);
    if (!self)
        co_return;
    // Only a host that answers can say no; the others keep the app in their menu bar.
    const bool available = !(r.isSuccess() && r.value.typeId() == QMetaType::Bool && !r.value.toBool());
    if (available != m_trayAvailable) {
        m_trayAvailable = available;
        Q_EMIT trayAvailableChanged();
    }
}

QCoro::Task<> WindowCloseService::setBehavior(WindowCloseBehavior b)
{
    QPointer<WindowCloseService> self(this);
    m_behavior = b;
    Q_EMIT behaviorChanged();
    // The new behaviour is already in memory and announced at this point, but without a store the
    // host is not told of it.
    if (!m_store)
        throw WindowCloseChannelError("no store for the close behaviour");
    m_store->setValue(QString::fromLatin1(storeKey), WindowCloseBehaviors::name(b));
    co_await push();
}

void WindowCloseService::requestSetBehavior(const QString &name)
{
    const auto b = WindowCloseBehaviors::fromName(name);
    // Names other than "tray" and "quit" are ignored, so a stored choice cannot be cleared this
    // way.
    if (!b)
        return;
    [](QPointer<WindowCloseService> self, WindowCloseBehavior b) -> QCoro::Task<> {
        try {
            if (self)
                co_await self->setBehavior(b);
        } catch (const std::exception &e) {
            Log::warning(u"[WindowClose] setting the behaviour failed: "_s + QString::fromUtf8(e.what()));
        }
    }(QPointer<WindowCloseService>(this), *b);
}

QCoro::Task<> WindowCloseService::handleCloseRequested()
{
    // A second close request while the dialog is open ends here and is answered with success, so
    // only one dialog shows.
    if (m_asking)
        co_return;
    QPointer<WindowCloseService> self(this);
    setAsking(true);
    // The exception is held back so that the asking flag is cleared before it goes on; otherwise
    // later close requests would be ignored.
    std::exception_ptr error;
    try {
        // Asked before the dialog opens, because trayLabelKey and dialogMessageKey depend on the
        // answer.
        co_await refreshTrayAvailable();
        std::optional<WindowCloseBehavior> choice;
        if (self && m_dialog)
            choice = co_await m_dialog(this);
        // A dismissed or missing dialog leaves choice empty: nothing is stored, and no hide or
        // quit is sent.
        if (self && choice) {
            // Stored and configured before the host is told to hide or quit, since quitting may
            // end the process. If this throws, neither call is made.
            co_await setBehavior(*choice);
            const QString method = *choice == WindowCloseBehavior::Tray ? u"hide"_s : u"quit"_s;
            if (self)
                co_await callHost(method);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        setAsking(false);
    if (error)
        std::rethrow_exception(error);
}
