#pragma once

#include "services/auth/social_auth_service.h"

#include <QtQml/qqmlregistration.h>

// The browser sign-in's wait as a QML type, for the wait dialog.
struct BrowserSignInWaitForeign {
    Q_GADGET
    QML_FOREIGN(BrowserSignInWait)
    QML_NAMED_ELEMENT(BrowserSignInWait)
    QML_UNCREATABLE("made by the browser sign-in")
};
