#include "host_runner.h"

#include "single_instance.h"

#include "app/app_main.h"
#include "app_links_host.h"
#include "fingerprint_extractor.h"
#include "gl_share_context.h"
#include "menu_host.h"
#include "method_channel.h"
#include "oauth_web_auth_host.h"
#include "plugin_registry.h"
#include "sandbox_data_migration.h"
#include "screen_lookup_plugin.h"
#include "services/logger/log.h"
#include "storage_channel_host.h"
#include "updater_channel_host.h"
#include "window_close_host.h"
#include "window_geometry.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

HostRunner::HostRunner(QObject *parent)
    : HostRunner(Options {}, parent)
{ }

HostRunner::HostRunner(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_messenger(new ChannelMessenger(this))
    , m_plugins(new PluginRegistry(this))
{ }

HostRunner::~HostRunner()
{
    delete m_screenLookup;
    delete m_geometry;
    delete m_windowClose;
    delete m_menu;
    delete m_storage;
    delete m_oauth;
    delete m_updater;
    delete m_links;
    delete m_engine;
    if (m_warmUp.joinable())
        m_warmUp.join();
}

bool HostRunner::start()
{
    // Before the library loads, so nothing it moves is in use.
    if (m_options.runMigration)
        SandboxDataMigration(SandboxDataMigration::systemOptions()).runIfNeeded();

    // The first frame is the library's splash in the stored look, so it needs none of the
    // library's start; the root page later opens on the same splash.
    const LaunchLook look = AppMain::launchLook();
    m_engine = new QQmlApplicationEngine;
    m_engine->setInitialProperties({ { u"launchView"_s, look.splash }, { u"launchColor"_s, look.pageColor },
        { u"launchAccent"_s, look.accentColor } });
    m_engine->load(QUrl(QStringLiteral("qrc:/host/qml/MainWindow.qml")));
    if (m_engine->rootObjects().isEmpty())
        return false;
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (!m_window)
        return false;
    // From here the main thread makes the window and its first frame, which needs no new types
    // and no new libraries: the first pages' types load on the engine's loader thread and the
    // library's first libraries on a thread of their own meanwhile. (Started earlier, the thread
    // would hold the dynamic loader while the window loads its own.)
    AppMain::prefetchFirstPages(m_engine);
    m_warmUp = std::thread(&AppMain::warmUp, m_options.secretStore == nullptr);
    m_geometry = new WindowGeometry(m_window, m_options.geometryIniPath);
    m_geometry->restore();

    // The host ends exist before the library starts, so its first calls find them (and a
    // forwarded start before then finds the window and the sign-in host).
    m_windowClose = new WindowCloseHost(m_messenger, m_window);
    m_menu = new MenuHost(m_messenger, m_window);
    m_storage = new StorageChannelHost(m_messenger);
    m_oauth = new OAuthWebAuthHost(m_messenger, m_window);
    m_updater = new UpdaterChannelHost(m_messenger, m_window);
    AudioFingerprintExtractor::registerWith(m_messenger);
    m_links = new AppLinksHost(m_messenger, m_options.launchLink);

    // The scene graph makes its context when the window first shows, sharing with this one.
    if (m_options.shareContext && !m_options.shareContext->isLater())
        m_options.shareContext->install();
    // Swapped on the render thread; the library starts on this one once the launch view is
    // on screen, so the window's first frame never waits for it.
    connect(m_window, &QQuickWindow::frameSwapped, this, &HostRunner::startLibrary,
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    QTimer::singleShot(libraryStartFallbackMs, this, &HostRunner::startLibrary);
    m_window->show();
    return true;
}

void HostRunner::startLibrary()
{
    if (m_libraryStarted)
        return;
    m_libraryStarted = true;
    // After the first frame (its X connections and readers are not for it), before the library's
    // first "configure".
    if (m_options.screenLookup) {
        ScreenLookupPlugin::Parts parts = ScreenLookupPlugin::linuxParts(m_engine);
        parts.startNewInstance = m_options.startNewInstance;
        m_screenLookup = new ScreenLookupPlugin(m_messenger, m_window, std::move(parts), m_windowClose);
    }
    AppHostContext context;
    context.messenger = m_messenger;
    context.plugins = m_plugins;
    context.engine = m_engine;
    context.secretStore = m_options.secretStore;
    context.consoleLog = m_options.consoleLog;
    const QUrl root = AppMain::start(context);
    m_window->setProperty("appRoot", root);
    // Drawn in software, only the web engine wants it: after the first pages, not before them.
    if (m_options.shareContext && m_options.shareContext->isLater()) {
        GlShareContext *share = m_options.shareContext;
        QTimer::singleShot(shareContextDelayMs, this, [share] { share->makeInBackground(); });
    }
    Q_EMIT libraryStarted();
}

void HostRunner::handleForwardedArguments(const QStringList &arguments)
{
    bool handled = false;
    for (const QString &argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.scheme() == OAuthWebAuthHost::callbackScheme) {
            // Never the address itself: it carries the sign-in code.
            const bool delivered = m_oauth && m_oauth->deliverCallback(url);
            Log::info(delivered ? u"[Host] sign-in callback from a later start delivered"_s
                                : u"[Host] sign-in callback from a later start; no sign-in was waiting"_s);
            handled = true;
        } else if (SingleInstance::isAppLink(url)) {
            const QString link = url.toString(QUrl::FullyEncoded);
            if (m_links)
                m_links->deliver(link);
            Q_EMIT linkReceived(link);
        }
    }
    if (!handled && m_window) {
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
    }
}
