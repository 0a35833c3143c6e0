/*
 * Keeps uploaded pictures in memory and serves them from the same server. upload checks the user
 * and the file, stores the bytes under "<user>/<n>" and answers an address that ends in this key;
 * picture cuts the key back out of the path. Both run under m_mutex when they touch the maps.
 * install must come first, as it sets the base of the addresses.
 */
#include "demo_profile.h"

#include "fake_auth_server.h"

#include <QJsonObject>
#include <QString>

namespace {
const std::string picturePrefix = "/demo/avatar/";

// User ids from the fake auth server are plain tokens; anything else is not used in a path.
bool plainId(const std::string &id)
{
    // The id becomes part of a key that picture compares with the raw, undecoded path, so a
    // character that needs percent-encoding would not match.
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
            return false;
    return true;
}
} // namespace

void DemoProfile::install(FakeBackend &backend, FakeAuthServer &auth)
{
    m_base = backend.baseUrl().toStdString();
    backend.on("POST", "/api/v1/user/avatar",
        [this, &auth](const FakeBackend::Request &req) { return upload(req, auth.userOf(req)); });
    backend.onPrefix(
        "GET", picturePrefix, [this](const FakeBackend::Request &req) { return picture(req.rawPath); });
}

FakeBackend::Reply DemoProfile::upload(const FakeBackend::Request &req, const std::string &user)
{
    using Reply = FakeBackend::Reply;
    if (user.empty())
        return Reply::error(401, 401, QStringLiteral("Sign in first"));
    if (!plainId(user))
        return Reply::error(400, 40000, QStringLiteral("bad user"));
    const FakeBackend::Part *file = nullptr;
    // If several parts are named "avatar", the last one counts.
    for (const auto &part : req.parts)
        if (part.name == "avatar")
            file = &part;
    if (!file || file->content.empty())
        return Reply::error(400, 40000, QStringLiteral("avatar is required"));
    if (file->content.size() > maxAvatarBytes)
        return Reply::error(413, 40013, QStringLiteral("Avatar too large"));
    if (file->contentType != "image/png" && file->contentType != "image/jpeg")
        return Reply::error(415, 40015, QStringLiteral("PNG or JPEG only"));
    std::string key;
    {
        std::lock_guard lock(m_mutex);
        // Each upload gets a new address, such as u1/1 and then u1/2, so a client that caches by
        // address loads the new picture.
        key = user + "/" + std::to_string(++m_counts[user]);
        m_pictures[key] = { file->content, file->contentType };
    }
    return Reply::envelope(QJsonObject {
        { QStringLiteral("avatar_url"), QString::fromStdString(m_base + picturePrefix + key) } });
}

FakeBackend::Reply DemoProfile::picture(const std::string &rawPath) const
{
    using Reply = FakeBackend::Reply;
    std::string key = rawPath.substr(picturePrefix.size());
    // Without a '?' find returns npos and the whole key stays.
    key = key.substr(0, key.find('?'));
    std::lock_guard lock(m_mutex);
    const auto it = m_pictures.find(key);
    if (it == m_pictures.end())
        return Reply::error(404, 404, QStringLiteral("no such picture"));
    return Reply::text(it->second.bytes, 200, it->second.contentType);
}
