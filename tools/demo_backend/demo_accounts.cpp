/*
 * Answers the demo's account calls: link refusals, phone codes, status, reactivation and deletion.
 * install() registers the handlers; those for status, reactivation and deletion turn the bearer
 * into a user id through the auth server and pass it to a method that works on the account map
 * under one mutex. A refusal armed over POST sits in a single slot until a matching call uses it
 * up. The handlers keep `this` and the auth server by reference, so both must outlive them.
 */
#include "demo_accounts.h"

#include "fake_auth_server.h"

#include <QDateTime>
#include <QJsonObject>
#include <QRandomGenerator>

using Reply = FakeBackend::Reply;

namespace {
Reply authRefusal(int status, const QString &code, const QString &message)
{
    auto r = Reply::json(
        QJsonObject { { QStringLiteral("code"), code }, { QStringLiteral("msg"), message } }, status);
    r.withHeader("x-supabase-api-version", "2024-01-01");
    return r;
}
} // namespace

void DemoAccounts::addDemoIdentities(FakeAuthServer &auth, const std::string &userId)
{
    // User "u1" gets the ids "u1-wechat" and "u1-google"; identity_id leaves the user out, so it
    // is the same text for each demo user.
    const QString user = QString::fromStdString(userId);
    for (const char *name : { "wechat", "google" }) {
        const QString provider = QString::fromLatin1(name);
        auth.addIdentity(userId,
            QJsonObject { { QStringLiteral("id"), QString(user + QLatin1Char('-') + provider) },
                { QStringLiteral("identity_id"), QString(QStringLiteral("demo-") + provider) },
                { QStringLiteral("user_id"), user }, { QStringLiteral("provider"), provider } });
    }
}

void DemoAccounts::install(
    FakeBackend &backend, FakeAuthServer &auth, Print print, std::map<std::string, std::string> refusals)
{
    backend.on(
        "GET", "/auth/v1/user/identities/authorize", [&auth, refusals](const FakeBackend::Request &req) {
            if (auth.userOf(req).empty())
                return authRefusal(401, QStringLiteral("no_authorization"),
                    QStringLiteral("This endpoint requires a Bearer token"));
            // A provider without an entry in `refusals` gets the 422; one mapped to another code
            // gets a 400 carrying that code.
            const auto it = refusals.find(req.param("provider"));
            if (it == refusals.end() || it->second == "identity_already_exists")
                return authRefusal(422, QStringLiteral("identity_already_exists"),
                    QStringLiteral("Identity is already linked to another user"));
            return authRefusal(400, QString::fromStdString(it->second),
                QStringLiteral("Unsupported provider: provider is not enabled"));
        });
    auth.setPhoneChangeCodes([print](const std::string &phone) {
        // Built as text so that leading zeros survive: bounded(10) yields 0 to 9, and "004217"
        // keeps its six digits.
        std::string code;
        for (int i = 0; i < 6; ++i)
            code += char('0' + QRandomGenerator::global()->bounded(10));
        // `print` is empty by default, and calling an empty std::function throws.
        if (print)
            print("phone link code for " + phone + ": " + code);
        return code;
    });
    backend.on("GET", "/api/v1/user/status",
        [this, &auth](const FakeBackend::Request &req) { return status(auth.userOf(req)); });
    backend.on("POST", "/api/v1/user/reactivate",
        [this, &auth](const FakeBackend::Request &req) { return reactivate(auth.userOf(req)); });
    backend.on("DELETE", "/api/v1/user/account",
        [this, &auth](const FakeBackend::Request &req) { return remove(req, auth.userOf(req)); });
    backend.on("POST", "/demo/accounts/refuse", [this](const FakeBackend::Request &req) {
        std::lock_guard lock(m_mutex);
        // A body without a numeric code gives 0, which disarms a waiting refusal; a new code
        // replaces the old one.
        m_refuseNext = req.json().value(QStringLiteral("code")).toInt();
        return Reply::envelope();
    });
}

Reply DemoAccounts::status(const std::string &user)
{
    if (user.empty())
        return Reply::error(401, 401, QStringLiteral("Login required"));
    std::lock_guard lock(m_mutex);
    if (m_refuseNext == 1001) {
        m_refuseNext = 0;
        return Reply::error(403, 1001, QStringLiteral("Account deleted"));
    }
    // operator[] creates the record on first sight, so an unknown user reads as not deleted, with
    // reactivated_at_ms 0.
    const Account &a = m_accounts[user];
    return Reply::envelope(QJsonObject { { QStringLiteral("deletion_in_progress"), false },
        { QStringLiteral("is_deleted"), a.deleted },
        { QStringLiteral("reactivated_at_ms"), a.reactivatedAtMs } });
}

Reply DemoAccounts::reactivate(const std::string &user)
{
    if (user.empty())
        return Reply::error(401, 401, QStringLiteral("Login required"));
    std::lock_guard lock(m_mutex);
    Account &a = m_accounts[user];
    a.deleted = false;
    a.token.clear();
    a.reactivatedAtMs = QDateTime::currentMSecsSinceEpoch();
    return Reply::envelope();
}

Reply DemoAccounts::remove(const FakeBackend::Request &req, const std::string &bearerUser)
{
    const std::string token = req.header("X-Account-Deletion-Token");
    // Lengths 32 and 128 both pass. This runs before the armed refusal is looked at, so a
    // malformed token does not use it up.
    if (token.size() < 32 || token.size() > 128)
        return Reply::error(400, 40000, QStringLiteral("X-Account-Deletion-Token is required"));
    std::lock_guard lock(m_mutex);
    if (m_refuseNext == 1003) {
        m_refuseNext = 0;
        return Reply::error(403, 1003, QStringLiteral("Deletion not accepted"));
    }
    // A token accepted earlier names its user by itself and takes precedence over the bearer,
    // which is how a retry works once the session is gone.
    const auto known = m_tokenOwner.find(token);
    std::string user = known != m_tokenOwner.end() ? known->second : bearerUser;
    if (user.empty()) // an unknown token without a bearer: nobody to delete
        return Reply::error(403, 1003, QStringLiteral("Deletion not accepted"));
    Account &a = m_accounts[user];
    // With token A recorded, A passes again and rewrites the same values, while B stops here.
    if (a.deleted && a.token != token)
        return Reply::error(403, 1003, QStringLiteral("Deletion not accepted"));
    a.deleted = true;
    a.token = token;
    m_tokenOwner[token] = user;
    return Reply::envelope(QJsonObject { { QStringLiteral("apple_manual_revoke_required"), false },
        { QStringLiteral("google_manual_revoke_required"), false } });
}
