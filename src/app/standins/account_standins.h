#pragma once

#include "app/standins/standin.h"
#include "services/auth/auth_gateway.h"

#include <QCoro/QCoroTask>

class AuthController;
class AuthService;
class UserApi;

namespace Standin {

class ProfileController : public QObject {
public:
    ProfileController(AuthController *, UserApi *, QObject *parent = nullptr)
        : QObject(parent)
    { }
};

} // namespace Standin

using ProfileController = Standin::ProfileController;
