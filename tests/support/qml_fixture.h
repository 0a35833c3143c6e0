#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class KeyValueStore;
class MerlowaveApp;
class QObject;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
struct ShellScreensInputs;

namespace TestSupport {

// What every QML screen test starts from: a fresh ServiceLocator, the key-value store at `root`,
// an English LocalizationService (owned by `owner`), the app object and an engine that imports
// the module. False when the store cannot be opened.
bool startQmlApp(const QString &root, QObject *owner, std::unique_ptr<KeyValueStore> &store,
    std::unique_ptr<MerlowaveApp> &app, std::unique_ptr<QQmlEngine> &engine);
// The same without the engine, for tests that make one per test once their services are in.
bool startQmlApp(const QString &root, QObject *owner, std::unique_ptr<KeyValueStore> &store,
    std::unique_ptr<MerlowaveApp> &app);

// Registers what the service graph gives the shell (the tab bar's visibility, the player's
// expansion over `store`, the mini player's shrink), owned by `owner`, for tests that make a
// shell without the graph.
void registerShellStates(KeyValueStore *store, QObject *owner);
// The shell's screens' inputs over what registerShellStates registered.
ShellScreensInputs shellInputs();

// Creates `qml` (its URL names it in errors) in a new window of `size` that it fills, runs
// `beforeComplete` on the item before its bindings finish (required properties), shows the window
// and waits until it is exposed. Empty on success, else what went wrong. `root` goes before
// `window`, so declare the window first.
QString showInWindow(QQmlEngine *engine, const QByteArray &qml, const QUrl &url, QSize size,
    std::unique_ptr<QQuickWindow> &window, std::unique_ptr<QQuickItem> &root,
    const std::function<void(QQuickItem *)> &beforeComplete = {});

} // namespace TestSupport
