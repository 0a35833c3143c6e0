#pragma once

#include <QObject>
#include <memory>

class ChannelMessenger;
class PluginRegistry;
class QQmlApplicationEngine;
class QQuickWindow;

// The native runner: creates the main window, loads the App library into it and serves
// the host ends of the channels.
class HostRunner : public QObject {
    Q_OBJECT
public:
    explicit HostRunner(QObject *parent = nullptr);
    ~HostRunner() override;

    bool start();
    QQuickWindow *window() const { return m_window; }
    ChannelMessenger *messenger() const { return m_messenger; }
    PluginRegistry *plugins() const { return m_plugins; }

private:
    ChannelMessenger *m_messenger = nullptr;
    PluginRegistry *m_plugins = nullptr;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
};
