#pragma once

#include "auth_client/auth_exception.h"
#include "auth_client/auth_records.h"
#include "auth_client/gotrue_fetch.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Clock;
class PreferencesStore;
class QNetworkAccessManager;

enum class AuthChangeEvent {
    initialSession,
    passwordRecovery,
    signedIn,
    signedOut,
    tokenRefreshed,
    userUpdated,
    userDeleted,
    mfaChallengeVerified
};

struct AuthState {
    AuthChangeEvent event = AuthChangeEvent::initialSession;
    std::optional<Session> session;
    bool fromBroadcast = false;
};

enum class OtpType { sms, phoneChange };
enum class OAuthProvider { apple, google, wechat };
QString wireName(OtpType type);
QString wireName(OAuthProvider provider);

// Where the client keeps the session text between runs (AppAuthStorage fills it).
class SessionStore {
public:
    virtual ~SessionStore() = default;
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<bool> hasAccessToken() = 0;
    virtual QCoro::Task<std::optional<QString>> accessToken() = 0;
    virtual QCoro::Task<> persistSession(QString sessionText) = 0;
    virtual QCoro::Task<> removePersistedSession() = 0;
};

// The refresh retry plan: with failures that return at once, attempts start at about
// 0, 0.4, 1.2, 2.8 and 6.0 s, and a sixth would start past the 10 s window.
namespace RefreshRetry {
constexpr int windowMs = 10000;
constexpr int maxAttempts = 999;
// Wait before attempt n + 1, after attempt n (n >= 1) failed.
qint64 delayAfterAttempt(int n, int unitMs = 200);
// Whether attempt n + 1 may follow a failure of attempt n at elapsedMs into the loop.
bool mayRetry(int n, qint64 elapsedMs, int unitMs = 200);
} // namespace RefreshRetry

struct PkcePair {
    QString verifier; // 75 characters from 56 random bytes
    QString challenge; // 43 characters
    static PkcePair generate();
    static QString challengeFor(const QString &verifier);
};

class GoTrueClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl authOrigin; // the environment's auth address; the base is origin + "/auth/v1"
        QString anonKey; // the backend's public anonymous key
        QNetworkAccessManager *network = nullptr;
        PreferencesStore *preferences = nullptr; // PKCE verifier
        Clock *clock = nullptr;
        int transferTimeoutMs = 30000;
        int backoffUnitMs = 200;
        bool autoRefresh = true;
    };
    static constexpr const char *verifierKey = "supabase.auth.token-code-verifier";

    explicit GoTrueClient(Options options, QObject *parent = nullptr);
    ~GoTrueClient() override;

    QUrl baseUrl() const { return m_base; }
    const std::optional<Session> &currentSession() const { return m_session; }
    const std::optional<AuthState> &latestState() const { return m_latest; }

    // Delivers the latest state (if any) first, then every later one, always queued.
    QMetaObject::Connection onAuthStateChange(
        QObject *context, std::function<void(const AuthState &)> callback);

    // Start-up: persistence listener, store initialise, initial session, resume hook, then
    // recovery in the background.
    QCoro::Task<> start(SessionStore *store);

    QCoro::Task<std::optional<Session>> signInWithPassword(
        QString phone, QString password, QString captchaToken, std::optional<QString> captchaProvider);
    QCoro::Task<> signInWithOtp(QString phone, QString captchaToken, std::optional<QString> captchaProvider);
    QCoro::Task<std::optional<Session>> verifyOTP(QString phone, QString code, OtpType type);
    QCoro::Task<std::optional<Session>> refreshSession();
    QCoro::Task<std::optional<User>> getUser(std::optional<QString> accessToken = std::nullopt);
    QCoro::Task<std::optional<User>> updateUser(UserAttributes attributes);
    QCoro::Task<> signOut();
    QCoro::Task<QUrl> getOAuthSignInUrl(OAuthProvider provider, QList<QPair<QString, QString>> extraQuery,
        QString redirectTo, std::optional<QString> scopes = std::nullopt);
    QCoro::Task<QUrl> getLinkIdentityUrl(OAuthProvider provider, QList<QPair<QString, QString>> extraQuery,
        QString redirectTo, std::optional<QString> scopes = std::nullopt);
    // With `adopt` false the session is returned without becoming the current one (a link
    // flow checks its user first, then calls adoptSession).
    QCoro::Task<Session> exchangeCodeForSession(QString authCode, bool adopt = true);
    void adoptSession(const Session &session);
    // The headers every auth request carries (the browser sign-in address is fetched with them).
    const HeaderList &requestHeaders() const { return m_fetch.defaultHeaders(); }
    QCoro::Task<QJsonObject> unlinkIdentityWithResult(UserIdentity identity);
    QCoro::Task<> setInitialSession(QString storedText);
    QCoro::Task<std::optional<Session>> recoverSession(QString storedText);

    void startAutoRefresh();
    void stopAutoRefresh();
    bool autoRefreshRunning() const { return m_timer.isActive(); }
    // One auto-refresh tick (the timer calls it every 10 s).
    void tick();

Q_SIGNALS:
    void authStateChanged(const AuthState &state);
    void authStateError(const AuthException &error);

private:
    struct PendingRefresh;
    QCoro::Task<std::optional<Session>> refreshWith(QString refreshToken);
    // Parses a stored session; signs out when it lacks data (throws either way on failure).
    QCoro::Task<Session> readStoredSession(QString storedText, QString missingMessage);
    QCoro::Task<> runRefresh(QString refreshToken, std::shared_ptr<PendingRefresh> pending);
    QCoro::Task<QJsonValue> call(const QString &path, QByteArray method, GotrueRequestOptions options);
    QUrl browserUrl(const QString &path, OAuthProvider provider, const QList<QPair<QString, QString>> &extra,
        const QString &redirectTo, const std::optional<QString> &scopes, const QString &challenge,
        bool link) const;
    void save(const Session &session) { m_session = session; }
    void publish(AuthChangeEvent event);
    void publishError(const AuthException &error);
    qint64 nowSecs() const;

    Options m_options;
    QUrl m_base;
    GotrueFetch m_fetch;
    std::optional<Session> m_session;
    std::optional<AuthState> m_latest;
    std::shared_ptr<PendingRefresh> m_pending;
    QTimer m_timer;
    SessionStore *m_store = nullptr;
};

Q_DECLARE_METATYPE(AuthState)
