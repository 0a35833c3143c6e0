#pragma once

#include "fake_backend.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

class FakeAuthServer;

// The account's status, reactivation and deletion, per user. A deletion needs its token
// header; the same token answers again (a retry), another one while the first is recorded is
// refused with 403/1003. POST /demo/accounts/refuse {"code":1003} makes the next deletion answer
// 403 with that code, {"code":1001} makes the next user request answer 403/1001.
//
// Account links: linking a browser provider is refused as `refusals` says (the demo has no
// provider), "identity_already_exists" by default; a phone is added with a code printed on the
// console.
class DemoAccounts {
public:
    using Print = std::function<void(const std::string &line)>;
    void install(FakeBackend &backend, FakeAuthServer &auth, Print print = {},
        std::map<std::string, std::string> refusals = {});
    // Linked providers for a demo user (after it was added).
    static void addDemoIdentities(FakeAuthServer &auth, const std::string &userId);

private:
    struct Account {
        bool deleted = false;
        std::string token; // the accepted deletion token
        long long reactivatedAtMs = 0;
    };
    FakeBackend::Reply status(const std::string &user);
    FakeBackend::Reply reactivate(const std::string &user);
    FakeBackend::Reply remove(const FakeBackend::Request &req, const std::string &user);

    std::mutex m_mutex;
    std::map<std::string, Account> m_accounts;
    std::map<std::string, std::string> m_tokenOwner; // token -> user, for bearer-less retries
    int m_refuseNext = 0;
};
