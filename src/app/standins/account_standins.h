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


} // namespace Standin

using MinorModeService = Standin::MinorModeService;
