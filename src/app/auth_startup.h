#pragma once

#include "app/app_config.h"

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

// Step 9 of start-up: the auth client over the selected environment's auth address.
namespace AuthStartup {
// "sb-" + the host's first label + "-auth-token" (the whole host when it has no dot).
QString sessionKeyFor(const QUrl &authUrl);
// Logs and gives whether an auth client was set up (none without an auth address). Ends
// once the stored session is restored or known to be absent, so that nothing after it sees
// a guest first.
QCoro::Task<bool> initialize(AppConfig config, QString envName);
// Runs initialize to its end on a local event loop (start-up is synchronous), for at most
// `timeoutMs`; a restore still running then goes on in the background.
bool initializeAndWait(const AppConfig &config, const QString &envName, int timeoutMs = 20000);
} // namespace AuthStartup
