/*
 * Sits between callers and an AuthGateway, tidying the phone numbers and text they pass before
 * each call is forwarded. The phone helpers are static and keep no state, so they work without an
 * instance.
 */
#pragma once

#include "services/auth/auth_gateway.h"

#include <QString>

// Phone rules and the forwarding of sign-in and profile calls to the gateway.
class AuthService : public QObject {
    Q_OBJECT
public:
    explicit AuthService(AuthGateway *gateway, QObject *parent = nullptr);

    static QString formatPhoneNumber(
        const QString &phone, const QString &countryCode = QStringLiteral("+86"));
    static bool isValidPhoneNumber(const QString &phone, const QString &countryCode = QStringLiteral("+86"));
    static QString maskPhoneNumber(const QString &phone, const QString &countryCode = QStringLiteral("+86"));

    AuthGateway *gateway() const { return m_gateway; }
    QCoro::Task<> sendOtp(QString captchaToken, QString phone);
    QCoro::Task<AuthSessionPtr> verifyOtp(QString phone, QString code);
    QCoro::Task<AuthSessionPtr> signInWithPassword(QString captchaToken, QString password, QString phone);
    QCoro::Task<AuthSessionPtr> updateNickname(QString nickname);
    QCoro::Task<AuthSessionPtr> updateAvatarUrl(QString url);

private:
    // Not owned and used without a null check, so it must be set and outlive this service.
    AuthGateway *m_gateway;
};
