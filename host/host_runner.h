#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

class ChannelMessenger;
class GlShareContext;
class PluginRegistry;
class QQmlApplicationEngine;
class QQuickWindow;
class SecretStore;
class WindowCloseHost;
class MenuHost;
class StorageChannelHost;
class OAuthWebAuthHost;
class UpdaterChannelHost;
class WindowGeometry;

// The native runner: migrates old data, creates the main window, serves the host ends of
// the channels and loads the App library into the window.
class HostRunner : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool runMigration = true;
        QString geometryIniPath; // empty: the app's QSettings
        SecretStore *secretStore = nullptr; // null: the desktop secret service
        bool consoleLog = true;
        GlShareContext *shareContext = nullptr; // installed before the window shows
    };

    explicit HostRunner(QObject *parent = nullptr);
    HostRunner(const Options &options, QObject *parent = nullptr);
    ~HostRunner() override;

    bool start();
    QQuickWindow *window() const { return m_window; }
    ChannelMessenger *messenger() const { return m_messenger; }
    PluginRegistry *plugins() const { return m_plugins; }
    WindowCloseHost *windowClose() const { return m_windowClose; }
    OAuthWebAuthHost *oauth() const { return m_oauth; }
    MenuHost *menu() const { return m_menu; }

    // Arguments forwarded by a later start: a "merlowave-auth:" callback completes the
    // browser sign-in; anything else (or nothing) brings the window back.
    void handleForwardedArguments(const QStringList &arguments);

Q_SIGNALS:
    // A "merlowave:" link from a later start, for the library's deep links.
    void linkReceived(const QString &url);

private:
    Options m_options;
    ChannelMessenger *m_messenger = nullptr;
    PluginRegistry *m_plugins = nullptr;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    WindowCloseHost *m_windowClose = nullptr;
    MenuHost *m_menu = nullptr;
    StorageChannelHost *m_storage = nullptr;
    OAuthWebAuthHost *m_oauth = nullptr;
    UpdaterChannelHost *m_updater = nullptr;
    WindowGeometry *m_geometry = nullptr;
};
