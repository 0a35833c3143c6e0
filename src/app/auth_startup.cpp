/*
 * Sets up the auth client at start-up and lets synchronous code wait for it. initialize gathers
 * the stores, registers a client over the configured address and then awaits the restore of the
 * stored session. initializeAndWait starts that coroutine and turns a local event loop until it
 * ends or the time is up, sharing one outcome record with it.
 */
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
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
#include <memory>

using namespace Qt::StringLiterals;

namespace AuthStartup {

QString sessionKeyFor(const QUrl &authUrl)
{
    return authSessionKey(authUrl);
}

QCoro::Task<bool> initialize(AppConfig config, QString envName)
{
    if (config.supabaseUrl.isEmpty()) {
        Log::info(u"Supabase config is empty; auth is disabled."_s);
        co_return false;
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
    // Registered before the await, so lookups find the client while its session is still being
    // restored, even after the caller's wait timed out.
    locator.put<GoTrueClient>(client);
    locator.put<AppAuthStorage>(storage);
    // Restores a stored session; a refresh it may need runs on in the background.
    QPointer<GoTrueClient> guard(client);
    co_await client->start(storage);
    // The client may be destroyed while the coroutine is suspended; the pointer is then null.
    if (!guard)
        co_return false;
    Log::info(u"[Auth] initialized env="_s + envName + u" url="_s + config.supabaseUrl.toString());
    co_return true;
}

bool initializeAndWait(const AppConfig &config, const QString &envName, int timeoutMs)
{
    struct Outcome {
        bool done = false;
        bool result = false;
        QEventLoop loop;
    };
    // Shared, because after a timeout this function returns while the coroutine still has to write
    // its outcome.
    auto outcome = std::make_shared<Outcome>();
    // Everything comes in as parameters, which are copied into the coroutine's frame; captures
    // would die with this temporary lambda.
    [](AppConfig c, QString name, std::shared_ptr<Outcome> o) -> QCoro::Task<> {
        try {
            o->result = co_await initialize(std::move(c), std::move(name));
        } catch (const std::exception &e) {
            Log::warning(u"[Auth] start-up failed: "_s + QString::fromUtf8(e.what()));
        }
        o->done = true;
        o->loop.quit();
    }(config, envName, outcome);
    // A coroutine that ended without suspending has already called quit(), which does nothing
    // before exec(); entering the loop then would wait out the whole timeout.
    if (!outcome->done) {
        QTimer::singleShot(timeoutMs, &outcome->loop, &QEventLoop::quit);
        outcome->loop.exec();
        if (!outcome->done) {
            Log::warning(u"[Auth] the stored session is still being read; start-up goes on"_s);
            return true;
        }
    }
    return outcome->result;
}

} // namespace AuthStartup
