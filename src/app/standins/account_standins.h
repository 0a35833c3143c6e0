#pragma once

#include "app/standins/standin.h"
#include "services/auth/auth_gateway.h"

#include <QCoro/QCoroTask>

class AuthController;
class AuthService;
class UserApi;

namespace Standin {

class MinorModeService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
public:
    explicit MinorModeService(QObject *parent = nullptr)
        : QObject(parent)
    { }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e)
    {
        if (e == m_enabled)
            return;
        m_enabled = e;
        Q_EMIT isEnabledChanged();
    }
    // Minor mode off and the launch prompt not suppressed (suppressed until its page lands).
    bool shouldPrompt() const { return false; }

Q_SIGNALS:
    void isEnabledChanged();

private:
    bool m_enabled = false;
};

// The API client's two guards: both return at once and do nothing until accounts land.
namespace DeletedAccountGuard {
inline void handleAccountDeletedResponse()
{
    CallLog::record(QStringLiteral("DeletedAccountGuard.handleAccountDeletedResponse"));
}
inline void checkAfterStartup() { }
// Every account passes until the account guards land (a deleted or deleting one included).
inline QCoro::Task<bool> ensureUsableAfterLogin(std::optional<ReactivationProfile> = std::nullopt)
{
    CallLog::record(QStringLiteral("DeletedAccountGuard.ensureUsableAfterLogin"));
    co_return true;
}
} // namespace DeletedAccountGuard
namespace SessionExpiredGuard {
inline void handleSessionExpiredResponse()
{
    CallLog::record(QStringLiteral("SessionExpiredGuard.handleSessionExpiredResponse"));
}
} // namespace SessionExpiredGuard

class AccountDeletionService : public QObject {
public:
    AccountDeletionService(UserApi *, AuthService *, QObject *parent = nullptr)
        : QObject(parent)
    { }
    bool hasPendingDeletion() const { return false; }
};

} // namespace Standin

using MinorModeService = Standin::MinorModeService;
namespace DeletedAccountGuard = Standin::DeletedAccountGuard;
namespace SessionExpiredGuard = Standin::SessionExpiredGuard;
using AccountDeletionService = Standin::AccountDeletionService;
