#include "app_main.h"

#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/auth_startup.h"
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "services/api/api_exception.h"
#include "services/app_info/app_info_service.h"
#include "services/download/episode_download_store.h"
#include "services/logger/app_logger.h"
#include "services/logger/log.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/queue/playback_database.h"
#include "services/queue/playback_storage.h"
#include "services/queue/playback_store.h"
#include "services/storage/key_value_store.h"
#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"
#include "services/window/macos_menu_channel_service.h"
#include "shell/layout/layout_qml.h"
#include "shell/localization/app_translations.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/page_prefetch.h"
#include "shell/navigation/route_tables.h"
#include "shell/theme/app_theme_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QSqlDatabase>
#include <QSslSocket>

namespace AppMain {

LaunchLook launchLook()
{
    KeyValueStore store;
    // Read only: a missing folder or container is the first start's look.
    if (const QString folder = AppPaths::support(); QFileInfo(folder).isDir())
        store.open(folder);
    AppThemeController theme(&store);
    theme.setSystemDark(MerlowaveApp::systemPrefersDark()); // as the root's controller
    const PodcastTokens tokens = theme.tokens();
    return { PageUrls::inModule(QStringLiteral("features/bootstrap/StartSplash.qml")), tokens.pageBackground,
        tokens.accent };
}

void warmUp(bool secretService)
{
    AppTranslations::builtIn();
    // The driver plugin loads with the first connection; this one is dropped at once.
    {
        const QString name = QStringLiteral("merlowave-warm-up");
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        QSqlDatabase::removeDatabase(name);
    }
    // The first HTTPS request would load the backend and OpenSSL; every start makes one.
    QSslSocket::supportsSsl();
    // Only a start with a stored session reads the secret store (before the first request, so
    // such a start may load it itself first).
    if (secretService)
        KeychainSecretStore::preloadBackend();
}

void prefetchFirstPages(QQmlEngine *engine)
{
    if (!engine)
        return;
    MerlowaveApp::addImportPaths(engine);
    PagePrefetch::start(engine, QList<QUrl> { MerlowaveApp::rootUrl() } + PagePrefetch::firstPages());
}

QUrl start(const AppHostContext &context)
{
    auto &locator = ServiceLocator::instance();
    // Everything lives for the process; the engine (or the application) owns it.
    QObject *owner = context.engine ? static_cast<QObject *>(context.engine) : QCoreApplication::instance();

    // Logger first, so every later line reaches the in-memory log.
    auto *logger = new AppLogger(context.consoleLog, owner);
    locator.put<AppLogger>(logger);
    logger->installAsLogSink();
    Log::info(QStringLiteral("[App] start-up: logger ready"));

    auto *store = new KeyValueStore(owner);
    store->open(AppPaths::support());
    locator.put<KeyValueStore>(store);
    WideLeftPaneWidth::setAppStore(store);
    Log::info(QStringLiteral("[App] start-up: key-value store opened"));

    // A failed open leaves the database closed (logged): the stores then remember nothing.
    PlaybackStorage::open(AppPaths::support());
    locator.put<PlaybackStore>(PlaybackStorage::playbackStore());
    locator.put<EpisodeDownloadStore>(PlaybackStorage::downloadStore());
    Log::info(QStringLiteral("[App] start-up: playback database ")
        + (PlaybackStorage::isOpen() ? QStringLiteral("open") : QStringLiteral("closed")));

    // The feed cache is open before any service reads it; it never fails (memory fallback).
    auto *feedCache = RssFeedCacheStore::open(store, AppPaths::cache()).result();
    locator.put<RssFeedCacheStore>(feedCache);

    SecretStore *secrets = context.secretStore;
    if (!secrets)
        secrets = new KeychainSecretStore(QStringLiteral("Merlowave"),
            QDir(AppPaths::support()).filePath(KeychainSecretStore::fallbackFileName), owner);
    locator.put<SecretStore>(secrets);

    auto *localization = new LocalizationService(store, owner);
    localization->init();
    locator.put<LocalizationService>(localization);
    LocalizationService::setInstance(localization);
    ApiException::setServiceUnavailableText([localization] {
        const QString key = QStringLiteral("error.serviceUnavailable");
        const QString text = localization->translate(key);
        return text == key ? QString() : text;
    });
    Log::info(QStringLiteral("[App] start-up: locale ") + localization->currentLocaleTag());

    // Settles the environment in use for the rest of the process.
    const AppEnv env = AppEnvs::current(store);
    auto &info = AppInfoService::instance();
    info.init(store, AppEnvs::track(env));
    Log::info(QStringLiteral("[App] start-up: app identity ") + info.currentVersionLabel()
        + QStringLiteral(" env=") + AppEnvs::name(env) + QStringLiteral(" channel=") + info.resolveChannel());

    auto *menu = new MacosMenuChannelService(context.messenger, owner);
    locator.put<MacosMenuChannelService>(menu);
    menu->init();
    Log::info(QStringLiteral("[App] start-up: menu channel ready"));

    // Sign-in and account state (never the session itself, which is a secret).
    locator.put<PreferencesStore>(
        new PreferencesStore(QDir(AppPaths::support()).filePath(QStringLiteral("preferences.ini")), owner));
    // Awaited: the service graph and the first page see the restored session, never a guest
    // first, and the first requests carry its token.
    AuthStartup::initializeAndWait(AppConfig::resolved(), AppEnvs::name(env));

    // The root app object: builds the service graph, then shows "/".
    auto *app = new MerlowaveApp(store, context.messenger, owner);
    if (context.engine)
        app->registerWithQml(context.engine);
    app->build();
    return MerlowaveApp::rootUrl();
}

} // namespace AppMain
