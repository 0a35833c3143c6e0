#pragma once

#include "services/auth/auth_session.h"

#include <QObject>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class GoTrueClient;

struct ReactivationProfile {
    QString userId;
    std::optional<QString> nickname;
    std::optional<QString> avatarUrl;
};

// The few auth operations the app needs, as AuthSessions. Without an auth client (auth
// disabled) everything but currentSession and sessionChanged fails with
// "Supabase is not initialized".
class AuthGateway : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual AuthSessionPtr currentSession() const = 0;
    virtual QCoro::Task<> sendOtp(QString captchaToken, QString phone) = 0;
    virtual QCoro::Task<AuthSessionPtr> verifyOtp(QString phone, QString code) = 0;
    virtual QCoro::Task<AuthSessionPtr> signInWithPassword(
        QString captchaToken, QString password, QString phone)
        = 0;
    virtual QCoro::Task<> signOut() = 0;
    virtual QCoro::Task<AuthSessionPtr> updateNickname(QString nickname) = 0;
    virtual QCoro::Task<AuthSessionPtr> updateAvatarUrl(QString url) = 0;
    virtual QCoro::Task<> markAppAccountReactivated(std::optional<ReactivationProfile> profile) = 0;
    virtual QCoro::Task<> clearAppAccountStatus() = 0;

    // The session stream: the latest state at once (when one has arrived), then every later
    // one, delivered in `context`'s thread until `context` goes away.
    QMetaObject::Connection subscribe(QObject *context, std::function<void(AuthSessionPtr)> listener);
    bool hasLatest() const { return m_latest.has_value(); }

Q_SIGNALS:
    // Every auth state of the client, mapped (null when it has no session). Listeners that
    // come later use subscribe(), which replays the latest one.
    void sessionChanged(AuthSessionPtr session);

protected:
    void publishSession(AuthSessionPtr session);

private:
    std::optional<AuthSessionPtr> m_latest;
};

class SupabaseAuthGateway : public AuthGateway {
    Q_OBJECT
public:
    // `captchaProvider` gives "turnstile" or "zu_slider_captcha" for the last token, or none.
    SupabaseAuthGateway(GoTrueClient *client, std::function<std::optional<QString>()> captchaProvider,
        QObject *parent = nullptr);

    GoTrueClient *client() const { return m_client; }
    AuthSessionPtr currentSession() const override;
    QCoro::Task<> sendOtp(QString captchaToken, QString phone) override;
    QCoro::Task<AuthSessionPtr> verifyOtp(QString phone, QString code) override;
    QCoro::Task<AuthSessionPtr> signInWithPassword(
        QString captchaToken, QString password, QString phone) override;
    QCoro::Task<> signOut() override;
    QCoro::Task<AuthSessionPtr> updateNickname(QString nickname) override;
    QCoro::Task<AuthSessionPtr> updateAvatarUrl(QString url) override;
    QCoro::Task<> markAppAccountReactivated(std::optional<ReactivationProfile> profile) override;
    QCoro::Task<> clearAppAccountStatus() override;

    // The profile data of a user update for "ZuNickName" or "ZuAvatarUrl".
    static QJsonObject profileData(const QJsonObject &metadata, const QString &key, const QString &value);

private:
    GoTrueClient *requireClient() const;
    QCoro::Task<AuthSessionPtr> updateProfile(QString key, QString value);
    GoTrueClient *m_client;
    std::function<std::optional<QString>()> m_captchaProvider;
};

Q_DECLARE_METATYPE(AuthSessionPtr)
