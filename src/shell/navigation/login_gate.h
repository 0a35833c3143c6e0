#pragma once

#include <QCoro/QCoroTask>

#include <functional>

class NavRoute;

// The sign-in gate in front of actions that need a user: true at once when one is signed
// in; otherwise the sign-in page "/login" opens as a modal and the answer is true when that
// page answered true or a user is signed in once it closed.
namespace LoginGate {
struct Hooks {
    std::function<bool()> signedIn;
    std::function<NavRoute *()> openLogin; // none: AppNav::pushModal("/login")
};
QCoro::Task<bool> requireLogin(Hooks hooks);
} // namespace LoginGate
