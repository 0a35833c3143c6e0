/*
 * Reads an update policy from JSON, writes it back under the same keys, and decides from it
 * whether a given build must be updated. Reading doesn't fail as a whole: a number that can't be
 * read becomes 0, which the decision treats as "no limit", and an unreadable status leaves the
 * default under which no update is asked for.
 */
#include "models/app_version_policy.h"

#include "models/json_read.h"

#include <QJsonArray>

AppVersionPolicy AppVersionPolicy::fromJson(const QJsonObject &json)
{
    AppVersionPolicy p;
    if (const auto status = JsonRead::optionalText(json.value(QStringLiteral("status"))))
        p.status = *status;
    p.buildNumber = JsonRead::truncatedInt(json.value(QStringLiteral("build_number"))).value_or(0);
    p.latestVersion = JsonRead::text(json.value(QStringLiteral("latest_version")));
    p.latestBuild = JsonRead::truncatedInt(json.value(QStringLiteral("latest_build"))).value_or(0);
    p.minSupportedBuild
        = JsonRead::truncatedInt(json.value(QStringLiteral("min_supported_build"))).value_or(0);
    // Only the JSON boolean true blocks; 1, "true" or a missing key leave it false.
    p.blocked = json.value(QStringLiteral("blocked")) == QJsonValue(true);
    p.title = JsonRead::text(json.value(QStringLiteral("title")));
    p.message = JsonRead::text(json.value(QStringLiteral("message")));
    p.primaryUrl = JsonRead::text(json.value(QStringLiteral("primary_url")));
    const QJsonValue fallbacks = json.value(QStringLiteral("fallback_urls"));
    if (fallbacks.isArray()) {
        for (const QJsonValue &v : fallbacks.toArray()) {
            const QString url = JsonRead::text(v);
            if (!url.isEmpty())
                p.fallbackUrls << url;
        }
    }
    return p;
}

QJsonObject AppVersionPolicy::toJson() const
{
    return QJsonObject {
        { QStringLiteral("status"), status },
        { QStringLiteral("build_number"), buildNumber },
        { QStringLiteral("latest_version"), latestVersion },
        { QStringLiteral("latest_build"), latestBuild },
        { QStringLiteral("min_supported_build"), minSupportedBuild },
        { QStringLiteral("blocked"), blocked },
        { QStringLiteral("title"), title },
        { QStringLiteral("message"), message },
        { QStringLiteral("primary_url"), primaryUrl },
        { QStringLiteral("fallback_urls"), QJsonArray::fromStringList(fallbackUrls) },
    };
}

// The order of the tests is the rule: status first, then the reasons to update, then the reason
// not to. With status "optional", minimum 10 and latest 20, builds 9 and 15 get true and build 20
// false; if build 20 is the blocked one, it gets true, because that test comes before the
// comparison with the latest build.
bool AppVersionPolicy::requiresUpdateForBuild(qint64 build) const
{
    if (!isForce() && !isOptional())
        return false;
    // An unknown build number counts as outdated.
    if (build <= 0)
        return true;
    if (blocked && build == buildNumber)
        return true;
    if (minSupportedBuild > 0 && build < minSupportedBuild)
        return true;
    if (latestBuild > 0 && build >= latestBuild)
        return false;
    return true;
}

QStringList AppVersionPolicy::allUrls() const
{
    QStringList urls;
    // Compares after trimming, so " a" and "a" count as one. The first occurrence keeps its place,
    // which leaves the primary address in front.
    auto add = [&urls](const QString &url) {
        const QString trimmed = url.trimmed();
        if (!trimmed.isEmpty() && !urls.contains(trimmed))
            urls << trimmed;
    };
    add(primaryUrl);
    for (const QString &url : fallbackUrls)
        add(url);
    return urls;
}
