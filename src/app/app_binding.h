#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "method_channel.h"
#include "services/auth/auth_controller.h"
class ApiClient;
struct AppConfig;
class KeyValueStore;

// Observable flag the screen lookup controller reads: whether a session is present.
class SignedInFlag : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool value READ value NOTIFY valueChanged)
public:
    explicit SignedInFlag(bool initial, QObject *parent = nullptr)
        : QObject(parent)
        , m_value(initial)
    { }
    bool value() const { return m_value; }
    void set(bool v)
    {
        if (v == m_value)
            return;
        m_value = v;
        Q_EMIT valueChanged();
    }
Q_SIGNALS:
    void valueChanged();

private:
    bool m_value;
};

// Builds the whole service graph once, in its fixed order, and the listeners that keep
// per-user data in step with the signed-in user.
class AppBinding : public QObject {
    Q_OBJECT
public:
    // `owner` owns every service (they live for the process).
    AppBinding(KeyValueStore *store, ChannelMessenger *messenger, QObject *owner);

    // Runs the rows and listeners to their end; a second call does nothing.
    void dependencies();
    bool hasRun() const { return m_ran; }
    // The app came back to the foreground: a stale probe, the takedown list and the version
    // check run again.
    void appResumed();

    std::optional<QString> currentUserId() const;
    SignedInFlag *signedInFlag() const { return m_signedIn; }

    static constexpr const char *userAgent = "merlowave/1.0";
    static constexpr int feedTimeoutMs = 20'000;
    // Whether the storage page's service is registered (the playback settings link to it).
    static bool storageServiceRegistered();

private:
    struct Auth;
    struct Catalog;
    struct Apis;
    struct Feeds;
    struct Settings;
    struct Playback;
    struct Dictionary;
    // One function per area, in registration order; each gets what it uses from the areas
    // before it and returns what the later ones use.
    Auth buildAuth();
    ApiClient *buildApi(const AppConfig &config, const Auth &auth);
    void buildAppVersion(ApiClient *api);
    Catalog buildCatalog(ApiClient *api);
    Apis buildApis(ApiClient *api, const Auth &auth);
    Feeds buildFeeds(const Catalog &catalog);
    Settings buildSettings();
    Playback buildPlayback(ApiClient *api, const Feeds &feeds, const Settings &settings);
    void buildSubtitles(
        const Catalog &catalog, const Apis &apis, const Settings &settings, const Playback &playback);
    Dictionary buildDictionary(
        const AppConfig &config, const Apis &apis, const Settings &settings, const Playback &playback);
    void buildScreenLookup(
        const Apis &apis, const Settings &settings, const Playback &playback, const Dictionary &dictionary);
    void buildHistoryAndSync(ApiClient *api, const Settings &settings, const Playback &playback);
    void buildLocaleAndTheme();
    void userSwitch();

    QPointer<KeyValueStore> m_store;
    QPointer<ChannelMessenger> m_messenger;
    QObject *m_owner;
    bool m_ran = false;
    QPointer<AuthController> m_auth;
    QPointer<SignedInFlag> m_signedIn;
};
