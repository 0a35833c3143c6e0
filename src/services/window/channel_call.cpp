/*
 * Turns a callback-style channel call into an awaitable one by parking the reply in a waiter that
 * the coroutine owns.
 */
#include "services/window/channel_call.h"

#include <QCoroSignal>
#include <memory>

namespace ChannelCall {
QCoro::Task<MethodResult> invoke(QPointer<MethodChannel> channel, QString method, QVariant arguments)
{
    if (!channel)
        co_return MethodResult::notImplemented();
    auto waiter = std::make_shared<ChannelReplyWaiter>();
    std::weak_ptr<ChannelReplyWaiter> weak = waiter;
    // The callback holds only a weak pointer, so a reply that comes after the coroutine is gone is
    // dropped.
    channel->invokeMethod(method, arguments, [weak](const MethodResult &r) {
        if (auto w = weak.lock())
            w->finish(r);
    });
    // The reply may come during invokeMethod itself; waiting then would miss the signal and never
    // end.
    if (!waiter->done)
        co_await qCoro(waiter.get(), &ChannelReplyWaiter::finished);
    const MethodResult result = waiter->result;
    co_return result;
}
} // namespace ChannelCall
