/*
 * Answers a channel call by asking the platform's updater to look for an update. The updater is
 * made by the factory on first use and kept in m_updater, so later calls go straight to the check.
 */
#include "updater_channel_host.h"

#include "channel_names.h"
#include "method_channel.h"

#include <QDebug>

UpdaterChannelHost::UpdaterChannelHost(
    ChannelMessenger *messenger, QWindow *window, Factory factory, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_channel(new MethodChannel(messenger, ChannelNames::sparkle, ChannelSide::Host, this))
    , m_factory(factory ? std::move(factory) : Factory(&createPlatformUpdater))
{
    m_channel->setMethodCallHandler(
        [this](const QString &method, const QVariant &, const MethodReply &reply) {
            if (method != QLatin1String("checkForUpdates") || !m_window) {
                reply(MethodResult::notImplemented());
                return;
            }
            if (!m_updater) {
                std::unique_ptr<Updater> candidate = m_factory();
                QString error;
                if (!candidate || !candidate->start(&error)) {
                    qWarning().noquote() << QStringLiteral("Sparkle updater failed to start: ") + error;
                    reply(MethodResult::success(false));
                    return;
                }
                // Stored only once start() has succeeded. A candidate that failed is destroyed on
                // the return above and m_updater stays empty, which is what lets the next call
                // make a new one.
                m_updater = std::move(candidate);
            }
            m_updater->checkForUpdates();
            reply(MethodResult::success(true));
        });
}

UpdaterChannelHost::~UpdaterChannelHost() = default;
