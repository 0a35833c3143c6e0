#pragma once

#include "fake_backend.h"

#include <map>
#include <mutex>
#include <string>

class FakeAuthServer;

// The avatar upload: POST /api/v1/user/avatar (multipart, one file field "avatar") keeps the
// picture per user and answers its address; GET /demo/avatar/<user>/<n> serves it back. The
// nickname and the avatar address themselves live in the fake auth server's user metadata.
class DemoProfile {
public:
    void install(FakeBackend &backend, FakeAuthServer &auth);
    FakeBackend::Reply upload(const FakeBackend::Request &req, const std::string &user);
    FakeBackend::Reply picture(const std::string &rawPath) const;

    static constexpr size_t maxAvatarBytes = 2 * 1024 * 1024;

private:
    struct Stored {
        std::string bytes;
        std::string contentType;
    };
    mutable std::mutex m_mutex;
    std::string m_base;
    std::map<std::string, Stored> m_pictures; // "<user>/<n>"
    std::map<std::string, int> m_counts;
};
