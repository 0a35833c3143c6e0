#pragma once

#include <QString>
#include <QUrl>

class ChannelMessenger;
class PluginRegistry;
class QQmlEngine;

// What the host hands the library's entry point.
struct AppHostContext {
    ChannelMessenger *messenger = nullptr;
    PluginRegistry *plugins = nullptr;
    QQmlEngine *engine = nullptr;
};

namespace AppMain {
// Runs the start-up sequence once; returns the root page the host's window shows.
QUrl start(const AppHostContext &context);
} // namespace AppMain
