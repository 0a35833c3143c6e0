/*
 * Carries screen lookup calls in both directions over one method channel. Outgoing operations pack
 * their argument, await call(), which turns a failed result into an exception, and parse the reply
 * where they need one. Incoming calls go from the channel's handler through dispatch to
 * answerCall, which runs the installed handler and replies. Reply parsing is lenient: an
 * unexpected value becomes a default, and only a failed call throws.
 */
#include "services/screen_lookup/screen_lookup_platform.h"

#include "method_channel.h"
#include "payload.h"
#include "services/logger/log.h"
#include "services/window/channel_call.h"

using namespace Qt::StringLiterals;

QString HotkeyStatuses::name(HotkeyStatus s)
{
    // There is no default label, so a compiler that checks enum switches can point out a member
    // added later.
    switch (s) {
    case HotkeyStatus::Ok:
        return u"ok"_s;
    case HotkeyStatus::Conflict:
        return u"conflict"_s;
    case HotkeyStatus::Restricted:
        break;
    }
    return u"restricted"_s;
}

// Matches against name(), so both directions share one spelling. Case counts: "conflict" gives
// Conflict, "Conflict" gives Ok. A new status must also be added to the list in the loop.
HotkeyStatus HotkeyStatuses::parse(const QVariant &reply)
{
    // QVariant::toString would also convert numbers and other types, so anything but a real string
    // is sorted out first.
    if (reply.typeId() != QMetaType::QString)
        return HotkeyStatus::Ok;
    const QString text = reply.toString();
    for (HotkeyStatus s : { HotkeyStatus::Ok, HotkeyStatus::Conflict, HotkeyStatus::Restricted })
        if (name(s) == text)
            return s;
    return HotkeyStatus::Ok;
}

HotkeyHealth HotkeyHealth::fromReply(const QVariant &reply)
{
    const QVariantMap map = Payload::asMap(reply);
    HotkeyHealth h;
    // An empty name counts as no holder. A name of 200 characters keeps its first 128.
    if (const std::optional<QString> holder = Payload::string(map, u"secureInputHolder"_s);
        holder && !holder->isEmpty())
        h.secureInputHolder = holder->left(maxHolderLength); // an application name: cut, never trusted
    h.systemShortcut = Payload::boolean(map, u"systemShortcut"_s, false);
    return h;
}

ScreenLookupPermissions ScreenLookupPermissions::fromReply(const QVariant &reply)
{
    const QVariantMap map = Payload::asMap(reply);
    // The values are matched by position, so they must follow the declaration order of the struct;
    // all four are bool, and a swap would still compile.
    return { Payload::boolean(map, u"accessibility"_s, false),
        Payload::boolean(map, u"screenRecording"_s, false),
        Payload::boolean(map, u"screenRecordingSupported"_s, false),
        Payload::boolean(map, u"waylandSession"_s, false) };
}

QString ScreenLookupPermissionNames::name(ScreenLookupPermission p)
{
    return p == ScreenLookupPermission::ScreenRecording ? u"screenRecording"_s : u"accessibility"_s;
}

namespace {
// One incoming call: the handler's value is the reply; a handler that fails answers null.
QCoro::Task<> answerCall(std::shared_ptr<MethodChannelScreenLookupPlatform::CallHandler> handler,
    QString method, QVariantMap arguments, std::function<void(QVariant)> reply)
{
    // Declared outside the try block so that the reply below is sent after a failure too, with a
    // null value.
    QVariant value;
    try {
        // The handler pointer is a by-value parameter, so this coroutine shares ownership and the
        // handler stays alive while suspended, even if setCallHandler replaces it meanwhile.
        if (handler && *handler) {
            QVariant answered = co_await (*handler)(method, arguments);
            value = std::move(answered);
        }
    } catch (const std::exception &e) {
        Log::warning(u"Screen lookup call failed method="_s + method + u": "_s + QString::fromUtf8(e.what()));
    }
    reply(value);
}
} // namespace

MethodChannelScreenLookupPlatform::MethodChannelScreenLookupPlatform(
    ChannelMessenger *messenger, const QString &channel, QObject *parent)
    : QObject(parent)
    , m_channel(new MethodChannel(messenger, channel, ChannelSide::Library, this))
{
    m_channel->setMethodCallHandler(
        [this](const QString &method, const QVariant &arguments, const MethodReply &reply) {
            // The reply is captured by value because the answer may come long after this lambda
            // has returned. It is wrapped as a success even when the handler failed, so the host
            // sees null and not an error.
            dispatch(method, arguments, [reply](QVariant value) { reply(MethodResult::success(value)); });
        });
}

MethodChannelScreenLookupPlatform::~MethodChannelScreenLookupPlatform()
{
    // The channel is a child object and is deleted only in the QObject destructor, after this
    // class's members are gone. Removing the handler first keeps a late call from reaching them
    // through the captured this.
    m_channel->setMethodCallHandler({});
}

void MethodChannelScreenLookupPlatform::setCallHandler(CallHandler handler)
{
    // An empty function becomes a null pointer, which answerCall checks. A new object is made each
    // time instead of assigning into the old one, since running calls may still be using that.
    m_handler = handler ? std::make_shared<CallHandler>(std::move(handler)) : nullptr;
}

void MethodChannelScreenLookupPlatform::dispatch(
    const QString &method, const QVariant &arguments, std::function<void(QVariant)> reply)
{
    // The returned task is dropped on purpose: a QCoro task starts at once and goes on without an
    // owner, and the outcome travels through reply.
    answerCall(m_handler, method, Payload::asMap(arguments), std::move(reply));
}

QCoro::Task<QVariant> MethodChannelScreenLookupPlatform::call(QString method, QVariant argument)
{
    // Becomes null if the channel is deleted, where a raw pointer would dangle.
    QPointer<MethodChannel> channel(m_channel);
    const MethodResult result = co_await ChannelCall::invoke(channel, method, argument);
    // With the code "denied" and the message "no access", a failed render reads "render failed:
    // denied no access".
    if (result.isError())
        throw ScreenLookupChannelError(
            QString(method + u" failed: "_s + result.errorCode + u' ' + result.errorMessage).toStdString());
    if (result.isNotImplemented())
        throw ScreenLookupChannelError(QString(method + u" is not implemented"_s).toStdString());
    QVariant value = result.value;
    co_return value;
}

QCoro::Task<HotkeyStatus> MethodChannelScreenLookupPlatform::configure(
    bool active, ScreenLookupHotkey hotkey, bool enhanced)
{
    const QVariant argument = QVariantMap { { u"active"_s, active }, { u"hotkey"_s, hotkey.toVariantMap() },
        { u"enhanced"_s, enhanced } };
    const QString method = u"configure"_s;
    // A failed call throws here, so the lenient parse never turns a channel error into Ok.
    const QVariant reply = co_await call(method, argument);
    co_return HotkeyStatuses::parse(reply);
}

QCoro::Task<> MethodChannelScreenLookupPlatform::setRecording(bool recording)
{
    const QString method = u"setRecording"_s;
    const QVariant argument = recording;
    // The reply's value is ignored; awaiting it makes the task finish only after the host has
    // answered and lets a failure reach the caller.
    co_await call(method, argument);
}

QCoro::Task<HotkeyHealth> MethodChannelScreenLookupPlatform::health()
{
    const QString method = u"health"_s;
    // An invalid QVariant stands for a call without arguments.
    const QVariant none;
    const QVariant reply = co_await call(method, none);
    co_return HotkeyHealth::fromReply(reply);
}

QCoro::Task<ScreenLookupPermissions> MethodChannelScreenLookupPlatform::permissions()
{
    const QString method = u"permissions"_s;
    const QVariant none;
    const QVariant reply = co_await call(method, none);
    co_return ScreenLookupPermissions::fromReply(reply);
}

QCoro::Task<> MethodChannelScreenLookupPlatform::requestPermission(ScreenLookupPermission permission)
{
    const QString method = u"requestPermission"_s;
    // Sends the same word that ScreenLookupPermissions::fromReply uses as the key for this
    // permission.
    const QVariant argument = ScreenLookupPermissionNames::name(permission);
    co_await call(method, argument);
}

QCoro::Task<> MethodChannelScreenLookupPlatform::openPermissionSettings(ScreenLookupPermission permission)
{
    const QString method = u"openPermissionSettings"_s;
    const QVariant argument = ScreenLookupPermissionNames::name(permission);
    co_await call(method, argument);
}

QCoro::Task<> MethodChannelScreenLookupPlatform::relaunch()
{
    const QString method = u"relaunch"_s;
    const QVariant argument;
    co_await call(method, argument);
}

QCoro::Task<> MethodChannelScreenLookupPlatform::setAppearance(QVariantMap appearance)
{
    const QString method = u"setAppearance"_s;
    // The map is sent as it is, so its keys are a matter between the caller and the host.
    const QVariant argument = appearance;
    co_await call(method, argument);
}

QCoro::Task<> MethodChannelScreenLookupPlatform::render(QVariantMap card)
{
    const QString method = u"render"_s;
    const QVariant argument = card;
    co_await call(method, argument);
}

QCoro::Task<> MethodChannelScreenLookupPlatform::closePanel()
{
    const QString method = u"closePanel"_s;
    const QVariant argument;
    co_await call(method, argument);
}

QCoro::Task<> MethodChannelScreenLookupPlatform::showMainWindow()
{
    const QString method = u"showMainWindow"_s;
    const QVariant argument;
    co_await call(method, argument);
}

QCoro::Task<> MethodChannelScreenLookupPlatform::openUrl(QString url)
{
    const QString method = u"openUrl"_s;
    const QVariant argument = url;
    // Completion means that the host answered the call, not that a page has finished loading.
    co_await call(method, argument);
}
