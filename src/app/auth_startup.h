#pragma once

#include "app/app_config.h"

#include <QString>
#include <QUrl>

// Step 9 of start-up: the auth client over the selected environment's auth address.
namespace AuthStartup {
// "sb-" + the host's first label + "-auth-token" (the whole host when it has no dot).
QString sessionKeyFor(const QUrl &authUrl);
// Logs and returns whether an auth client was set up (none without an auth address).
bool initialize(const AppConfig &config, const QString &envName);
} // namespace AuthStartup
