#include "auth_startup.h"

#include "app/app_paths.h"
#include "app/service_locator.h"
#include "auth_client/gotrue_client.h"
#include "services/auth/app_auth_storage.h"
#include "services/logger/log.h"
#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>

using namespace Qt::StringLiterals;

namespace AuthStartup {

QString sessionKeyFor(const QUrl &authUrl)
{
    return authSessionKey(authUrl);
}

bool initialize(const AppConfig &config, const QString &envName)
{
    if (config.supabaseUrl.isEmpty()) {
        Log::info(u"Supabase config is empty; auth is disabled."_s);
        return false;
    }
    auto &locator = ServiceLocator::instance();
    QObject *owner = QCoreApplication::instance();
    auto *preferences = locator.find<PreferencesStore>();
    if (!preferences) {
        preferences = new PreferencesStore(QDir(AppPaths::support()).filePath(u"preferences.ini"_s), owner);
        locator.put<PreferencesStore>(preferences);
    }
    SecretStore *secrets = locator.find<SecretStore>();
    if (!secrets)
        secrets = new MemorySecretStore(owner);

    // The session itself is a secret: it lives in the secret store under the session key.
    auto *storage = new AppAuthStorage(secrets, preferences, config.supabaseUrl);
    GoTrueClient::Options options;
    options.authOrigin = config.supabaseUrl;
    options.anonKey = config.anonKey;
    options.network = new QNetworkAccessManager(owner);
    options.preferences = preferences;
    auto *client = new GoTrueClient(options, owner);
    locator.put<GoTrueClient>(client);
    locator.put<AppAuthStorage>(storage);
    // Restores a stored session without waiting for a refresh.
    client->start(storage);
    Log::info(u"[Auth] initialized env="_s + envName + u" url="_s + config.supabaseUrl.toString());
    return true;
}

} // namespace AuthStartup
