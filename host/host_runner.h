#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <thread>

class ChannelMessenger;
class GlShareContext;
class PluginRegistry;
class QQmlApplicationEngine;
class QQuickWindow;
class SecretStore;
class WindowCloseHost;
class MenuHost;
class ScreenLookupPlugin;
class StorageChannelHost;
class OAuthWebAuthHost;
class UpdaterChannelHost;
class WindowGeometry;
class AppLinksHost;

// The native runner: migrates old data, creates the main window, serves the host ends of
// the channels and loads the App library into the window. The window shows the library's
// start splash at once (the launch view); the library starts once that frame is on screen.
class HostRunner : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool runMigration = true;
        QString geometryIniPath; // empty: the app's QSettings
        SecretStore *secretStore = nullptr; // null: the desktop secret service
        bool consoleLog = true;
        // Installed before the window shows; one made `Later` is made once the library has been
        // up for `shareContextDelayMs`.
        GlShareContext *shareContext = nullptr;
        // Screen lookup's relaunch: starts the new instance (which waits for this one to end),
        // true when it started. Null: relaunching is refused and the app keeps running.
        std::function<bool()> startNewInstance;
        bool screenLookup = true; // the real triggers and readers (X11, AT-SPI, Tesseract)
        QString launchLink; // a "merlowave:" link this start was given, for the library's deep links
    };

    explicit HostRunner(QObject *parent = nullptr);
    HostRunner(const Options &options, QObject *parent = nullptr);
    ~HostRunner() override;

    // Shows the window with its launch view; false when the window cannot be made.
    bool start();
    // The library's start (its services and root page) ran: after the window's first frame, or
    // after `libraryStartFallbackMs` if the window draws none by then (never exposed).
    bool isLibraryStarted() const { return m_libraryStarted; }
    static constexpr int libraryStartFallbackMs = 1000;
    static constexpr int shareContextDelayMs = 2000;
    QQuickWindow *window() const { return m_window; }
    ChannelMessenger *messenger() const { return m_messenger; }
    PluginRegistry *plugins() const { return m_plugins; }
    WindowCloseHost *windowClose() const { return m_windowClose; }
    OAuthWebAuthHost *oauth() const { return m_oauth; }
    MenuHost *menu() const { return m_menu; }
    ScreenLookupPlugin *screenLookup() const { return m_screenLookup; }

    // Arguments forwarded by a later start: a "merlowave-auth:" callback completes the
    // browser sign-in; anything else (or nothing) brings the window back.
    void handleForwardedArguments(const QStringList &arguments);

Q_SIGNALS:
    // Right after the library's root page was set in the window (before it is drawn).
    void libraryStarted();
    // A "merlowave:" link from a later start, for the library's deep links.
    void linkReceived(const QString &url);

private:
    void startLibrary();

    Options m_options;
    bool m_libraryStarted = false;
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
    ScreenLookupPlugin *m_screenLookup = nullptr;
    AppLinksHost *m_links = nullptr;
    std::thread m_warmUp; // the library's warm-up, while the launch view is drawn
};
