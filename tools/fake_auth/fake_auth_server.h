#pragma once

#include "fake_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

// The auth service's endpoints under /auth/v1 on a FakeBackend: password, refresh-token and
// PKCE grants, one-time codes, user get and update, sign-out and identities. Tokens are
// unsigned JWTs whose "exp" follows the server's clock (setNow). Tests override single routes
// on the backend (newest route wins) to script failures.
class FakeAuthServer {
public:
    explicit FakeAuthServer(FakeBackend &backend);

    void addUser(const std::string &phone, const std::string &password, const std::string &userId,
        const QJsonObject &userMetadata = {});
    void addIdentity(const std::string &userId, const QJsonObject &identity);
    void setExpectedOtp(const std::string &code);
    // Password sign-ins whose captcha token fails the check answer "captcha_failed" (runs on a
    // server thread); none: every token passes.
    void setCaptchaCheck(std::function<bool(const std::string &token)> check);
    // A user whose phone is not confirmed yet: a password sign-in answers "phone_not_confirmed".
    void setPhoneUnconfirmed(const std::string &phone);
    void setTokenLifetime(qint64 seconds);
    void setNow(qint64 secondsSinceEpoch); // 0: the real clock
    // Registers a PKCE code that exchanges for the user's session with the matching verifier.
    void addAuthCode(const std::string &code, const std::string &userId, const std::string &challenge);

    // Browser sign-in: "/authorize" answers 302 to https://<host>/authorize?state=<code>&...,
    // where the code exchanges (with the PKCE verifier) for `userId`'s session. The identity
    // link address points there too, with a code for the linking user, or for `linkUserId`
    // when set (a provider account that belongs to someone else).
    void setOAuthProvider(const std::string &provider, const std::string &host, const std::string &userId);
    void setLinkResultUser(const std::string &linkUserId);
    // Adding a phone to a signed-in user (PUT /user with a phone): the number waits for its code
    // (POST /verify, type "phone_change"); a number another user has is refused with
    // "phone_exists". `issue` gives the code for a number (none: the expected one-time code).
    void setPhoneChangeCodes(std::function<std::string(const std::string &phone)> issue);

    std::string accessTokenFor(const std::string &userId, qint64 exp) const;
    int refreshCount() const;
    QJsonObject userJson(const std::string &userId) const;
    // The user whose access token the request's Authorization header carries; empty for none.
    std::string userOf(const FakeBackend::Request &req) const { return userIdForToken(bearerOfRequest(req)); }
    static std::string bearerOfRequest(const FakeBackend::Request &req);

private:
    struct UserRecord {
        std::string id, phone, password;
        QJsonObject metadata;
        QJsonArray identities() const;
        QJsonArray identityList;
        bool phoneConfirmed = false; // a code reached the phone (sign-in or phone change)
    };
    FakeBackend::Reply sessionReply(const std::string &userId);
    FakeBackend::Reply userOrError(const FakeBackend::Request &req, bool update);
    qint64 now() const;
    std::string userIdForToken(const std::string &bearer) const;

    FakeBackend &m_backend;
    mutable std::mutex m_mutex;
    std::map<std::string, UserRecord> m_users; // by id
    std::map<std::string, std::string> m_refreshTokens; // token -> user id
    std::map<std::string, std::pair<std::string, std::string>> m_codes; // code -> user id, challenge
    std::map<std::string, std::pair<std::string, std::string>> m_oauth; // provider -> host, user id
    std::string m_linkUser;
    std::function<bool(const std::string &)> m_captchaCheck;
    std::set<std::string> m_unconfirmed;
    std::map<std::string, std::pair<std::string, std::string>> m_phoneChanges; // user -> phone, code
    std::function<std::string(const std::string &)> m_phoneChangeCodes;
    FakeBackend::Reply verifyPhoneChange(const FakeBackend::Request &req, const std::string &phone);
    std::string providerRedirect(const FakeBackend::Request &req, const std::string &userId);
    std::string m_otp = "123456";
    qint64 m_lifetime = 3600;
    qint64 m_now = 0;
    int m_refreshes = 0;
    int m_serial = 0;
    mutable std::atomic<int> m_tokenSerial { 0 }; // every token differs, even within one second
};
