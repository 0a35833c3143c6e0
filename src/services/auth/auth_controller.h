#pragma once

#include "auth_client/auth_exception.h"
#include "services/auth/auth_service.h"

#include <QObject>
#include <QPointer>

// The long-lived sign-in controller: one observable session (notified on every assignment,
// token refreshes included), a busy flag and a translated error text.
class AuthController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loggedIn READ isLoggedIn NOTIFY sessionChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY sessionChanged)
    Q_PROPERTY(QString nickname READ nickname NOTIFY sessionChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY sessionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    // `translate` turns an error key into the user's text.
    AuthController(AuthService *service, std::function<QString(const QString &)> translate = {},
        QObject *parent = nullptr);

    AuthSessionPtr session() const { return m_session; }
    AuthSessionPtr currentSession() const { return m_session; }
    bool signedIn() const { return m_session != nullptr; }
    // The function every per-user store is handed.
    std::optional<QString> currentUserId() const
    {
        return m_session ? std::optional<QString>(m_session->userId) : std::nullopt;
    }
    void setSession(AuthSessionPtr session);
    bool isLoggedIn() const { return m_session != nullptr; }
    QString userId() const { return m_session ? m_session->userId : QString(); }
    QString nickname() const { return m_session ? m_session->nickname.value_or(QString()) : QString(); }
    QString avatarUrl() const { return m_session ? m_session->avatarUrl.value_or(QString()) : QString(); }
    bool busy() const { return m_busy; }
    QString error() const { return m_error ? translated(*m_error) : QString(); }
    std::optional<QString> errorKey() const { return m_error; }
    // The sign-in screens' own refusals (an invalid number, no captcha) and clearing the text.
    void setErrorKey(std::optional<QString> key) { setError(std::move(key)); }

    QCoro::Task<bool> sendOtp(QString captchaToken, QString phone);
    QCoro::Task<bool> verifyOtp(QString code, QString phone);
    QCoro::Task<bool> signInWithPhonePassword(QString captchaToken, QString password, QString phone);
    QCoro::Task<> logout();
    QCoro::Task<bool> updateNickname(QString nickname);
    QCoro::Task<bool> updateAvatarUrl(QString url);

    Q_INVOKABLE bool isValidPhoneNumber(const QString &phone) const
    {
        return AuthService::isValidPhoneNumber(phone);
    }
    Q_INVOKABLE QString formatPhoneNumber(const QString &phone) const
    {
        return AuthService::formatPhoneNumber(phone);
    }
    Q_INVOKABLE QString maskPhoneNumber(
        const QString &phone, const QString &code = QStringLiteral("+86")) const
    {
        return AuthService::maskPhoneNumber(phone, code);
    }

    // The error key for a failed password sign-in.
    static QString passwordErrorKey(const AuthException &e);
    // A failure's text for the log with every secret of the request (code, password, captcha
    // token) cut out: an auth service may echo what it was sent.
    static QString loggable(const QString &detail, const QStringList &secrets);

Q_SIGNALS:
    void sessionChanged();
    void busyChanged();
    void errorChanged();

private:
    void begin();
    void end();
    void setError(std::optional<QString> key);
    QString translated(const QString &key) const { return m_translate ? m_translate(key) : key; }
    QString masked(const QString &phone) const { return maskPhoneNumber(phone, QStringLiteral("+86")); }

    AuthService *m_service;
    std::function<QString(const QString &)> m_translate;
    AuthSessionPtr m_session;
    bool m_assigned = false;
    bool m_busy = false;
    std::optional<QString> m_error;
};
