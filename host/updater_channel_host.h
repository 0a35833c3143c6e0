#pragma once

#include "updater.h"

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <functional>
#include <memory>

class ChannelMessenger;
class MethodChannel;

// Host end of "merlowave/sparkle": "checkForUpdates" starts the updater on first use and
// answers true when a check was started, false when the updater cannot start (logged, and
// tried again next time). Not implemented once the main window is gone.
class UpdaterChannelHost : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<Updater>()>;
    UpdaterChannelHost(
        ChannelMessenger *messenger, QWindow *window, Factory factory = {}, QObject *parent = nullptr);
    ~UpdaterChannelHost() override;

private:
    QPointer<QWindow> m_window;
    MethodChannel *m_channel;
    Factory m_factory;
    std::unique_ptr<Updater> m_updater;
};
