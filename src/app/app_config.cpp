/*
 * Works out which backend environment the process uses and at which addresses. The choice is read
 * from the store once, by the first AppEnvs::current(), and kept in inUse(); saving another choice
 * leaves that value alone. AppConfig::forEnv() picks the environment's built-in addresses and
 * passes the service addresses through endpoint(), where a run-time variable may replace one and
 * isAcceptableEndpoint() decides. So the first call to current() must bring the store, before
 * resolved() or appTrack() ask without one.
 */
#include "app_config.h"

#include "services/logger/log.h"
#include "services/storage/key_value_store.h"

#include <QHostAddress>

#ifndef MERLOWAVE_PROD_API_URL
// One guard covers all six addresses: a build that defines this macro must define the other five
// too, or builtIn() does not compile.
#define MERLOWAVE_PROD_API_URL ""
#define MERLOWAVE_PROD_AUTH_URL ""
#define MERLOWAVE_TEST1_API_URL ""
#define MERLOWAVE_TEST1_AUTH_URL ""
#define MERLOWAVE_TEST2_API_URL ""
#define MERLOWAVE_TEST2_AUTH_URL ""
#endif
#ifndef MERLOWAVE_AUTH_ANON_KEY
#define MERLOWAVE_AUTH_ANON_KEY ""
#endif
#ifndef MERLOWAVE_DICT_HOST_URL
#define MERLOWAVE_DICT_HOST_URL ""
#endif
#ifndef MERLOWAVE_DIRECTORY_URL
#define MERLOWAVE_DIRECTORY_URL ""
#endif
#ifndef MERLOWAVE_PRIVACY_POLICY_URL
#define MERLOWAVE_PRIVACY_POLICY_URL "https://assets.merlowave.app/merlowave/privacy.html"
#endif

QUrl AppConfig::shareLinkBase()
{
    // Unlike the addresses above, this macro gets no empty default here.
    return QUrl(QString::fromUtf8(MERLOWAVE_SHARE_BASE_URL));
}

namespace {
std::optional<AppEnv> &inUse()
{
    static std::optional<AppEnv> env;
    return env;
}

struct BuiltIn {
    const char *api;
    const char *auth;
};

BuiltIn builtIn(AppEnv env)
{
    switch (env) {
    case AppEnv::Prod:
        return { MERLOWAVE_PROD_API_URL, MERLOWAVE_PROD_AUTH_URL };
    case AppEnv::Test1:
        return { MERLOWAVE_TEST1_API_URL, MERLOWAVE_TEST1_AUTH_URL };
    case AppEnv::Test2:
        return { MERLOWAVE_TEST2_API_URL, MERLOWAVE_TEST2_AUTH_URL };
    }
    return { "", "" };
}

QUrl endpoint(const char *builtInValue, const QString &overrideVar, const QProcessEnvironment &environment)
{
    // Trimmed, so a variable holding only spaces counts as unset and the built-in address is used
    // without a warning.
    const QString override = environment.value(overrideVar).trimmed();
    if (!override.isEmpty()) {
        const QUrl url(override, QUrl::StrictMode);
        if (AppConfig::isAcceptableEndpoint(url))
            return url;
        Log::warning(QStringLiteral("[AppConfig] ") + overrideVar
            + QStringLiteral(" ignored: only https, or http to a loopback address"));
    }
    const QString value = QString::fromUtf8(builtInValue).trimmed();
    if (value.isEmpty())
        return {};
    const QUrl url(value, QUrl::StrictMode);
    if (AppConfig::isAcceptableEndpoint(url))
        return url;
    Log::warning(
        QStringLiteral("[AppConfig] built-in endpoint refused: only https, or http to a loopback address"));
    // Callers see the same empty URL for a missing built-in address and for a refused one; only
    // the refusal is logged.
    return {};
}
} // namespace

namespace AppEnvs {

QString name(AppEnv env)
{
    switch (env) {
    case AppEnv::Prod:
        return QStringLiteral("prod");
    case AppEnv::Test1:
        return QStringLiteral("test1");
    case AppEnv::Test2:
        return QStringLiteral("test2");
    }
    return QStringLiteral("prod");
}

std::optional<AppEnv> fromName(const QString &value)
{
    // Compares through name(), so reading accepts exactly what save() writes: "test1" gives Test1,
    // "Test1" gives nothing. A new environment must join this list as well as the switches.
    for (AppEnv env : { AppEnv::Prod, AppEnv::Test1, AppEnv::Test2 }) {
        if (name(env) == value)
            return env;
    }
    return std::nullopt;
}

QString track(AppEnv env)
{
    return env == AppEnv::Prod ? QStringLiteral("prod") : QStringLiteral("test");
}

AppEnv readStored(const KeyValueStore *store)
{
    if (!store)
        return AppEnv::Prod;
    return fromName(store->string(storeKey)).value_or(AppEnv::Prod);
}

AppEnv current(const KeyValueStore *store)
{
    // Only the first call reads. Made without a store it settles Prod for the process, and a store
    // passed later is ignored.
    if (!inUse())
        inUse() = readStored(store);
    return *inUse();
}

bool save(KeyValueStore *store, AppEnv env)
{
    if (!store)
        return false;
    store->setValue(storeKey, name(env));
    return store->save();
}

void resetForTests()
{
    inUse().reset();
}

} // namespace AppEnvs

AppConfig AppConfig::resolved()
{
    return forEnv(AppEnvs::current(), QProcessEnvironment::systemEnvironment());
}

AppConfig AppConfig::forEnv(AppEnv env, const QProcessEnvironment &environment)
{
    const BuiltIn b = builtIn(env);
    AppConfig config;
    config.env = env;
    // The variables apply whatever env is: with MERLOWAVE_API_URL set to an accepted address, all
    // three environments get that one address.
    config.apiBaseUrl = endpoint(b.api, QStringLiteral("MERLOWAVE_API_URL"), environment);
    config.supabaseUrl = endpoint(b.auth, QStringLiteral("MERLOWAVE_AUTH_URL"), environment);
    config.anonKey = QString::fromUtf8(MERLOWAVE_AUTH_ANON_KEY);
    config.privacyPolicyUrl = QUrl(QString::fromUtf8(MERLOWAVE_PRIVACY_POLICY_URL));
    config.dictHostUrl = endpoint(MERLOWAVE_DICT_HOST_URL, QStringLiteral("MERLOWAVE_DICT_URL"), environment);
    config.directoryUrl
        = endpoint(MERLOWAVE_DIRECTORY_URL, QStringLiteral("MERLOWAVE_DIRECTORY_URL"), environment);
    config.loopbackCaFile = environment.value(QStringLiteral("MERLOWAVE_LOOPBACK_CA")).trimmed();
    return config;
}

QString AppConfig::appTrack()
{
    return AppEnvs::track(AppEnvs::current());
}

bool AppConfig::isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // setAddress() only parses literal addresses, so a host name other than localhost is refused
    // without a DNS lookup.
    return address.setAddress(host) && address.isLoopback();
}

bool AppConfig::isAcceptableEndpoint(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    // QUrl keeps the scheme in lower case, so an exact comparison is enough.
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}
