#pragma once

#include "auth_client/auth_exception.h"
#include "auth_client/auth_records.h"
#include "auth_client/gotrue_client.h"
#include "models/provider_revocation_result.h"
#include "services/auth/auth_gateway.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class ChannelMessenger;
class MethodChannel;

// What a fresh sign-in with `provider` reveals of the user (name and picture of its identity).
ReactivationProfile reactivationProfileFrom(const User &user, OAuthProvider provider);

// A browser sign-in waiting for the browser to come back. `ended` turns true once, whatever
// the outcome; cancel() ends the browser session, and the sign-in then ends as cancelled.
class BrowserSignInWait : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ended READ isEnded NOTIFY endedChanged)
public:
    explicit BrowserSignInWait(std::function<void()> cancel, QObject *parent = nullptr)
        : QObject(parent)
        , m_cancel(std::move(cancel))
    { }
    bool isEnded() const { return m_ended; }
    Q_INVOKABLE void cancel()
    {
        if (!m_ended && m_cancel)
            m_cancel();
    }
    // The service's side: the browser answered, gave up or the sign-in ended.
    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        m_cancel = {};
        Q_EMIT endedChanged();
    }

Q_SIGNALS:
    void endedChanged();

private:
    std::function<void()> m_cancel;
    bool m_ended = false;
};

struct SocialAuthOptions {
    bool link = false;
    std::function<void(const ReactivationProfile &)> onReactivationProfile;
    // Called once the system browser shows the provider's page and the sign-in waits for it;
    // the wait lives until the sign-in ends (ended is then true).
    std::function<void(BrowserSignInWait *)> onWaiting;
};

// The sign-in host each provider's authorization address must have.
struct SocialAuthHosts {
    QString apple;
    QString google;
    QString wechat;
    QString forProvider(OAuthProvider provider) const;
    // The providers' own hosts; MERLOWAVE_OAUTH_<APPLE|GOOGLE|WECHAT>_HOST replace them (demo runs).
    static SocialAuthHosts builtIn();
};

// Sign-in and account linking through the system browser (the host's "merlowave/oauth_web_auth"
// session), identity unlinking and phone linking. One authentication at a time.
class SocialAuthService : public QObject {
    Q_OBJECT
public:
    static inline const QString callbackUrl = QStringLiteral("merlowave-auth://callback");
    static constexpr int providerAddressTimeoutMs = 15000;
    // How long a sign-in waits for the browser to come back before it ends as timed out.
    static constexpr int browserTimeLimitMs = 5 * 60 * 1000;

    SocialAuthService(GoTrueClient *client, ChannelMessenger *messenger, SocialAuthHosts hosts,
        Translator translate = {}, QObject *parent = nullptr);
    ~SocialAuthService() override;

    bool isBusy() const { return m_busy; }
    void setBrowserTimeLimitMs(int ms) { m_browserTimeLimitMs = ms; }
    bool supportsProvider(OAuthProvider) const { return true; }

    using Options = SocialAuthOptions;
    // True when signed in (or linked). False when another authentication runs, the user
    // cancelled or declined, linking has no signed-in user, or the screen went away
    // (`isActive` false). Other failures throw (AuthException, or the host's error); a browser
    // that does not come back in time ends with the code "browser_auth_timeout".
    QCoro::Task<bool> authenticate(
        OAuthProvider provider, std::function<bool()> isActive, Options options = {});

    QCoro::Task<ProviderRevocationResult> unlink(QString identityId);
    static bool canUnlink(const User &user, const QString &identityId);
    QCoro::Task<User> refreshUser();
    QCoro::Task<> sendPhoneLinkCode(QString phone);
    QCoro::Task<> verifyPhoneLink(QString phone, QString code);

    // The translation key of the text shown for a failure of any of these operations.
    static QString socialAuthErrorKey(std::exception_ptr error);
    QString socialAuthError(std::exception_ptr error) const;

    // Scopes and extra query parameters of each provider.
    static std::optional<QString> scopesFor(OAuthProvider provider);
    static QList<QPair<QString, QString>> extraQueryFor(OAuthProvider provider);
    // https, no user information, port 443 (or none), and exactly the expected host.
    static bool isExpectedProviderAddress(const QUrl &url, const QString &host);
    // The callback's parameters: the query's, then the fragment's over them.
    static QMap<QString, QString> callbackParameters(const QUrl &callback);

private:
    QCoro::Task<bool> run(OAuthProvider provider, std::function<bool()> isActive, Options options);
    QCoro::Task<QUrl> resolveProviderAddress(QUrl signInUrl);
    // The host's callback text, or none (cancelled or no callback). Other errors throw.
    QCoro::Task<std::optional<QString>> browserSession(QUrl url, Options *options);
    std::optional<QString> currentUserId() const;

    QPointer<GoTrueClient> m_client;
    MethodChannel *m_channel = nullptr;
    SocialAuthHosts m_hosts;
    Translator m_translate;
    bool m_busy = false;
    int m_browserTimeLimitMs = browserTimeLimitMs;
};

// A failure of the host's browser session other than a cancel ("UNAVAILABLE", "FAILED").
class BrowserSessionError : public std::exception {
public:
    BrowserSessionError(QString code, QString message)
        : m_code(std::move(code))
        , m_message(std::move(message))
        , m_what((m_code + u": " + m_message).toUtf8())
    { }
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_message;
    QByteArray m_what;
};
