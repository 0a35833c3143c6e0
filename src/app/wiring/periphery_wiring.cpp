/*
 * Assembles the app reset service from small callbacks that reach the database, the key-value
 * store, the image cache, the auth client and the preferences. Nothing is wiped while building;
 * the work happens when the service calls back.
 */
#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/wiring/graph.h"
#include "auth_client/gotrue_client.h"
#include "services/app_reset/app_reset_service.h"
#include "services/audio/audio_cache.h"
#include "services/images/cover_image_cache.h"
#include "services/queue/playback_storage.h"
#include "services/storage/key_value_store.h"
#include "services/storage/preferences_store.h"

#include <QDir>
#include <QPointer>

namespace Wiring {

AppResetService *buildAppReset(const Foundation &f)
{
    AppResetService::Dependencies deps;
    deps.databaseIsOpen = [] { return PlaybackStorage::isOpen(); };
    deps.openDatabase = [] { return PlaybackStorage::reopen(); };
    deps.wipeDatabase = [] { return PlaybackStorage::wipe(); };
    KeyValueStore *store = f.store;
    deps.store = store;
    deps.environmentName = [store] { return AppEnvs::name(AppEnvs::current(store)); };
    deps.saveEnvironment = [store](const QString &name) {
        // A name that matches no environment makes the callback return false, and nothing is
        // saved.
        const auto env = AppEnvs::fromName(name);
        return env && AppEnvs::save(store, *env);
    };
    deps.audioCacheDir = AudioCache(AppPaths::current()).playerCacheDir();
    QPointer<CoverImageCache> covers(f.covers);
    deps.clearImageCache = [covers] {
        if (covers)
            covers->clear();
    };
    QPointer<GoTrueClient> auth(f.authClient);
    // Without an auth client at build time the callback stays unset; a client destroyed later
    // makes it throw instead.
    if (f.authClient)
        deps.signOutLocally = [auth]() -> QCoro::Task<> {
            // A coroutine lambda's captures stay in the closure, not in the coroutine frame, so
            // the pointer is copied to a local before the first suspension.
            QPointer<GoTrueClient> client = auth;
            if (!client)
                throw std::runtime_error("the auth client is gone");
            co_await client->signOut();
        };
    // Start-up's store, or the same file opened here (a graph built on its own).
    QPointer<PreferencesStore> preferences(f.preferences);
    QObject *owner = f.owner;
    // The lambda is mutable so it can remember the store it opens: the next call returns the same
    // object, and one destroyed meanwhile is opened again.
    deps.preferences = [preferences, owner]() mutable -> PreferencesStore * {
        if (!preferences)
            preferences = new PreferencesStore(
                QDir(AppPaths::support()).filePath(QStringLiteral("preferences.ini")), owner);
        return preferences.data();
    };
    return new AppResetService(std::move(deps), f.owner);
}

} // namespace Wiring
