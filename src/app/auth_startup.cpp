#include "auth_startup.h"

#include "services/logger/log.h"

using namespace Qt::StringLiterals;

namespace AuthStartup {

QString sessionKeyFor(const QUrl &authUrl)
{
    const QString host = authUrl.host();
    const QString firstLabel = host.section(u'.', 0, 0);
    return u"sb-"_s + firstLabel + u"-auth-token"_s;
}

bool initialize(const AppConfig &config, const QString &envName)
{
    if (config.supabaseUrl.isEmpty()) {
        Log::info(u"Supabase config is empty; auth is disabled."_s);
        return false;
    }
    // The session storage key; the auth client itself joins here when it lands.
    const QString key = sessionKeyFor(config.supabaseUrl);
    Q_UNUSED(key);
    Log::info(u"[Auth] initialized env="_s + envName + u" url="_s + config.supabaseUrl.toString());
    return true;
}

} // namespace AuthStartup
