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
// Runs the start-up sequence once, in order: logger, key-value store, secret store, locale,
// app identity, menu channel. Returns the root page the host's window shows.
QUrl start(const AppHostContext &context);
} // namespace AppMain
