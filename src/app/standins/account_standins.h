/*
 * Names three account classes for use through pointers and references.
 */
#pragma once

#include "app/standins/standin.h"
#include "services/auth/auth_gateway.h"

#include <QCoro/QCoroTask>

class AuthController;
class AuthService;
class UserApi;

namespace Standin {

} // namespace Standin
