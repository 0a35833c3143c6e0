#pragma once

#include "method_channel.h"

#include <QCoro/QCoroTask>
#include <QPointer>

// Awaits one call on a library end of a method channel. A missing channel answers
// not-implemented, as a missing host handler does.
namespace ChannelCall {
QCoro::Task<MethodResult> invoke(QPointer<MethodChannel> channel, QString method, QVariant arguments = {});
}

// Carries one reply to the awaiting coroutine.
class ChannelReplyWaiter : public QObject {
    Q_OBJECT
public:
    MethodResult result;
    bool done = false;
    void finish(const MethodResult &r)
    {
        result = r;
        done = true;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};
