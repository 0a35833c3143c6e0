/*
 * Serves the macOS menu channel with a single handler that runs a stored callback and then
 * replies.
 */
#include "macos_menu_channel_service.h"

#include "channel_names.h"
#include "method_channel.h"

MacosMenuChannelService::MacosMenuChannelService(ChannelMessenger *messenger, QObject *parent)
    : QObject(parent)
    , m_channel(new MethodChannel(messenger, ChannelNames::macosMenu, ChannelSide::Library, this))
{ }

void MacosMenuChannelService::init()
{
    m_channel->setMethodCallHandler(
        [this](const QString &method, const QVariant &, const MethodReply &reply) {
            // The opener is looked up at each call, so it can be set before or after init.
            if (method == QLatin1String("openAboutPage") && m_openAbout)
                m_openAbout();
            reply(MethodResult::success());
        });
}
