#pragma once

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

namespace AppMain {
// Runs the start-up sequence once, in order: logger, key-value store, secret store, locale,
// app identity, menu channel. Returns the root page the host's window shows.
QUrl start(const AppHostContext &context);
} // namespace AppMain
