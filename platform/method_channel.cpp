/*
 * Carries method calls and their answers between two channel ends of the same name. Each end
 * registers with the messenger when built and leaves it when destroyed. invokeMethod() finds the
 * opposite end, queues dispatch() on that end's thread, and the answer is queued back the same
 * way. A missing end, a missing handler or an end destroyed on the way all give a not-implemented
 * answer.
 */
#include "method_channel.h"

#include <QMetaObject>

MethodResult MethodResult::success(const QVariant &value)
{
    MethodResult r;
    r.kind = Kind::Success;
    r.value = value;
    return r;
}

MethodResult MethodResult::error(const QString &code, const QString &message, const QVariant &details)
{
    MethodResult r;
    r.kind = Kind::Error;
    r.errorCode = code;
    r.errorMessage = message;
    r.errorDetails = details;
    return r;
}

MethodResult MethodResult::notImplemented()
{
    // A default MethodResult already has the kind NotImplemented.
    return {};
}

MethodChannel::MethodChannel(ChannelMessenger *messenger, const QString &name, ChannelSide side,
                             QObject *parent)
    : QObject(parent), m_messenger(messenger), m_name(name), m_side(side)
{
    // Without a messenger the channel still works as an object, but its calls are answered
    // not-implemented.
    if (m_messenger)
        m_messenger->attach(this);
}

MethodChannel::~MethodChannel()
{
    if (m_messenger)
        m_messenger->detach(this);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    m_handler = std::move(handler);
}

void MethodChannel::invokeMethod(const QString &method, const QVariant &arguments, MethodReply callback)
{
    QPointer<MethodChannel> self(this);
    // The reply hops back to this end's thread and is dropped if this end is gone.
    auto deliver = [self, callback](const MethodResult &result) {
        if (!callback || !self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, callback, result] {
                // Checked a second time, because this end can be destroyed while the answer waits
                // in the event queue.
                if (self)
                    callback(result);
            },
            Qt::QueuedConnection);
    };
    const ChannelSide otherSide = m_side == ChannelSide::Library ? ChannelSide::Host : ChannelSide::Library;
    MethodChannel *other = m_messenger ? m_messenger->end(m_name, otherSide) : nullptr;
    if (!other) {
        // This answer is queued too, so a caller never sees its callback run inside
        // invokeMethod().
        deliver(MethodResult::notImplemented());
        return;
    }
    QPointer<MethodChannel> target(other);
    QMetaObject::invokeMethod(
        other,
        [target, method, arguments, deliver] {
            // The other end was there when the call was made but may have gone before its event
            // loop reached it.
            if (!target) {
                deliver(MethodResult::notImplemented());
                return;
            }
            target->dispatch(method, arguments, deliver);
        },
        Qt::QueuedConnection);
}

void MethodChannel::dispatch(const QString &method, const QVariant &arguments, const MethodReply &reply)
{
    if (!m_handler) {
        reply(MethodResult::notImplemented());
        return;
    }
    // A handler must answer once; later answers are ignored.
    auto answered = std::make_shared<bool>(false);
    // The flag is shared because the reply function can be copied and kept for later; all copies
    // then see that an answer was given.
    m_handler(method, arguments, [answered, reply](const MethodResult &result) {
        if (*answered)
            return;
        *answered = true;
        reply(result);
    });
}

ChannelMessenger::ChannelMessenger(QObject *parent) : QObject(parent) {}

ChannelMessenger::~ChannelMessenger() = default;

MethodChannel *ChannelMessenger::end(const QString &name, ChannelSide side) const
{
    const auto &map = side == ChannelSide::Library ? m_library : m_host;
    // An unknown name yields an empty QPointer and so null, the same as an end that was destroyed.
    return map.value(name).data();
}

void ChannelMessenger::attach(MethodChannel *channel)
{
    auto &map = channel->side() == ChannelSide::Library ? m_library : m_host;
    // A second channel with the same name and side takes the place of the first.
    map.insert(channel->name(), channel);
}

void ChannelMessenger::detach(MethodChannel *channel)
{
    auto &map = channel->side() == ChannelSide::Library ? m_library : m_host;
    // Remove the entry only if it is still this channel; otherwise a replaced channel would
    // unregister its successor when destroyed.
    if (map.value(channel->name()) == channel)
        map.remove(channel->name());
}
