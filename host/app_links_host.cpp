/*
 * Passes application links to the library over a method channel. The first "initialLink" call
 * switches the host from queueing to sending: until then deliver() stores links, afterwards it
 * forwards them at once.
 */
#include "app_links_host.h"

#include "channel_names.h"
#include "method_channel.h"

using namespace Qt::StringLiterals;

AppLinksHost::AppLinksHost(ChannelMessenger *messenger, QString launchLink, QObject *parent)
    : QObject(parent)
    , m_channel(new MethodChannel(messenger, ChannelNames::appLinks, ChannelSide::Host, this))
    , m_launchLink(std::move(launchLink))
{
    m_channel->setMethodCallHandler(
        [this](const QString &method, const QVariant &, const MethodReply &reply) {
            if (method != u"initialLink"_s) {
                reply(MethodResult::notImplemented());
                return;
            }
            reply(m_launchLink.isEmpty() ? MethodResult::success() : MethodResult::success(m_launchLink));
            // The launch link is handed out once; a repeated "initialLink" gets an empty success.
            m_launchLink.clear();
            m_listening = true;
            // Calls are queued, so these arrive after the answer above.
            const QStringList queued = std::exchange(m_queued, {});
            for (const QString &link : queued)
                m_channel->invokeMethod(u"link"_s, link);
        });
}

void AppLinksHost::deliver(const QString &link)
{
    if (m_listening) {
        m_channel->invokeMethod(u"link"_s, link);
        return;
    }
    m_queued.append(link);
    // The oldest link goes first: with eight held, a ninth pushes out the first.
    while (m_queued.size() > maxQueued)
        m_queued.removeFirst();
}
