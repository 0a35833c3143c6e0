#pragma once

#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QVariant>

// The checks screens and services ask of the app: who is signed in, the sign-in gate, minor
// mode, the user's texts, and QML's arguments. Each reads the service registered when it is
// called, so a check made before its service exists answers as "none".
namespace Gates {
// A session is present. Without an auth controller there is no session.
bool signedIn();
// The signed-in user's id; empty for a guest and without an auth controller.
QString currentUserId();
// True at once when signed in; otherwise "/login" opens as a modal and the answer is whether
// that page answered true or a user is signed in once it closed.
QCoro::Task<bool> requireLogin();
// Minor mode is on (off without its service).
bool minorMode();
// Key to text and the locale in force; the keys themselves and en_US before the locale service.
Translator translator();
// A QML argument (a JavaScript object or array arrives as a QJSValue) as a plain QVariant.
QVariant unwrap(const QVariant &value);
} // namespace Gates
