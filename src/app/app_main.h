#pragma once

#include <QColor>
#include <QString>
#include <QUrl>

class ChannelMessenger;
class PluginRegistry;
class QQmlEngine;
class SecretStore;

// What the host hands the library's entry point.
struct AppHostContext {
    ChannelMessenger *messenger = nullptr;
    PluginRegistry *plugins = nullptr;
    QQmlEngine *engine = nullptr;
    // Null: the desktop secret service (QtKeychain); without one reachable, an owner-only file
    // in the support folder.
    SecretStore *secretStore = nullptr;
    // Console output of the logger (tests turn it off).
    bool consoleLog = true;
};

// What the host's window draws before the library has started: the start splash in the
// colours the root's first frame will have.
struct LaunchLook {
    QUrl splash; // the splash component (colours as its pageColor and accentColor)
    QColor pageColor;
    QColor accentColor;
};

namespace AppMain {
// Reads the stored appearance (the guest's, as the root starts with) and nothing else: no
// service starts, nothing is written.
LaunchLook launchLook();
// Loads, on the calling thread, what `start` needs first and may load on any thread: the
// translation tables, the database driver, the desktop secret service's library
// (`secretService`: the host hands `start` no store of its own) and the TLS backend. The host
// runs it on a thread of its own while the launch view is drawn; `start` then finds them
// loaded (or waits for the one being loaded), so the main thread's part is shorter.
void warmUp(bool secretService);
// Starts loading the types of the first pages (the root, the bootstrap page, the home page and
// its first tab) on the engine's loader thread, so that making them later waits for nothing.
void prefetchFirstPages(QQmlEngine *engine);
// Runs the start-up sequence once, in order: logger, key-value store, secret store, locale,
// app identity, menu channel. Returns the root page the host's window shows.
QUrl start(const AppHostContext &context);
} // namespace AppMain
