#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <optional>

class KeyValueStore;

// The backend environment. Its name is what is stored and logged.
enum class AppEnv { Prod, Test1, Test2 };

namespace AppEnvs {
inline const QString storeKey = QStringLiteral("app_env.selected.v1");

QString name(AppEnv env);
std::optional<AppEnv> fromName(const QString &name); // exact names only
QString track(AppEnv env); // "prod" or "test"

// The stored choice; anything but an exact name (or no store) is prod.
AppEnv readStored(const KeyValueStore *store);
// The environment in use: read once from the store given here the first time, then kept.
AppEnv current(const KeyValueStore *store = nullptr);
// Stores the choice and flushes the store; the environment in use changes at the next start.
bool save(KeyValueStore *store, AppEnv env);
void resetForTests();
} // namespace AppEnvs

// The selected environment's endpoints. Built-in addresses come from the build settings
// (MERLOWAVE_<ENV>_API_URL etc.); MERLOWAVE_API_URL / MERLOWAVE_AUTH_URL override them at run
// time. Only https is accepted, or plain http to a loopback address; anything else is refused
// (an override falls back to the built-in address, a built-in address becomes empty).
struct AppConfig {
    AppEnv env = AppEnv::Prod;
    QUrl apiBaseUrl;
    QUrl supabaseUrl; // empty: no auth client
    QString anonKey;
    QUrl privacyPolicyUrl;
    // The dictionary download host (offline dictionary, Glimra media); MERLOWAVE_DICT_URL
    // overrides it at run time.
    QUrl dictHostUrl;
    // The public podcast directory that show search asks (MERLOWAVE_DIRECTORY_URL overrides).
    QUrl directoryUrl;
    // A PEM file of extra roots for https to loopback hosts only, such as the demo's local
    // server (MERLOWAVE_LOOPBACK_CA); every other host is checked against the system's roots.
    QString loopbackCaFile;

    static AppConfig resolved(); // from AppEnvs::current() and the process environment
    static AppConfig forEnv(AppEnv env, const QProcessEnvironment &environment);
    static QString appTrack();
    // The base of the web share links ("https://<host>/merlowave"): what "Copy link" gives and the
    // web links the app opens as its own.
    static QUrl shareLinkBase();

    // https, or http to 127.0.0.0/8, ::1 or "localhost"; with a host and no credentials.
    static bool isAcceptableEndpoint(const QUrl &url);
    static bool isLoopbackHost(const QString &host);
};
