#pragma once

#include "fake_auth_server.h"
#include "fake_backend.h"

#include <QJsonArray>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The subtitle correction review of developer mode: a few groups of proposals on the demo's
// episodes, approved or rejected per signed-in user for the life of the server. The calls need
// a debug token (any non-empty one); without it they answer 401, as the real service does.
class DemoCorrections {
public:
    // `base` is the server's own address (the episodes' audio lives there).
    void install(FakeBackend &backend, FakeAuthServer &auth, const std::string &base);

private:
    FakeBackend::Reply list(const std::string &user, const FakeBackend::Request &req);
    FakeBackend::Reply review(const std::string &user, const FakeBackend::Request &req);
    QJsonArray &groupsOf(const std::string &user);

    std::string m_base;
    std::mutex m_mutex;
    std::map<std::string, QJsonArray> m_groups; // user -> groups with their status
};
