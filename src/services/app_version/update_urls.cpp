/*
 * Turns a distribution channel and a version policy into an ordered list of addresses where the
 * update may be found. The channel picks the branch: a disk image address built from the policy, a
 * configured page, or store links, of which the policy's own must first pass the store host and
 * path tests. The functions keep no state; the build's settings are passed in. Whether an address
 * may be opened is a separate test that building the list does not apply.
 */
#include "services/app_version/update_urls.h"

using namespace Qt::StringLiterals;

namespace UpdateUrls {

Settings Settings::fromBuild()
{
    Settings s;
    s.dmgDownloadBase = QString::fromUtf8(MERLOWAVE_DMG_DOWNLOAD_BASE);
    s.downloadPage = QString::fromUtf8(MERLOWAVE_DOWNLOAD_PAGE_URL);
    s.releasePage = QString::fromUtf8(MERLOWAVE_RELEASE_PAGE_URL);
    s.appStoreId = QString::fromUtf8(MERLOWAVE_APP_STORE_ID);
    // Comma-separated; empty parts vanish, so "a,,b" gives two hosts. Spaces around a name are
    // trimmed where it is used.
    s.appStoreHosts = QString::fromUtf8(MERLOWAVE_APP_STORE_HOSTS).split(u',', Qt::SkipEmptyParts);
    return s;
}

std::optional<QString> macosDmgUrlForPolicy(
    const std::optional<AppVersionPolicy> &policy, const QString &base)
{
    if (!policy)
        return std::nullopt;
    const QString version = policy->latestVersion.trimmed();
    if (version.isEmpty() || policy->latestBuild <= 0)
        return std::nullopt;
    QString root = base.trimmed();
    // All trailing slashes go, so base "b/x//" with version 1.2.3 and build 45 gives
    // "b/x/1.2.3+45.dmg".
    while (root.endsWith(u'/'))
        root.chop(1);
    if (root.isEmpty())
        return std::nullopt;
    return root + u'/' + version + u'+' + QString::number(policy->latestBuild) + u".dmg"_s;
}

bool isAppStoreHost(const QString &host, const QStringList &hosts)
{
    const QString h = host.toLower();
    for (const QString &name : hosts) {
        const QString n = name.trimmed().toLower();
        // The added dot keeps the match on whole labels: for "store.test", "x.store.test" passes
        // and "mystore.test" does not. Blank entries are skipped because an empty name would equal
        // an empty host.
        if (!n.isEmpty() && (h == n || h.endsWith(u'.' + n)))
            return true;
    }
    return false;
}

bool isAppStoreUrl(const QString &text, const QStringList &hosts)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !isAppStoreHost(url.host(), hosts))
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"itms-apps")
        return true;
    // An https link must also look like an app page, as the host serves other pages too; the store
    // scheme above needs only the host.
    return scheme == u"https" && (url.path().contains(u"/app/") || url.path().contains(u"/id"));
}

QStringList candidates(
    const QString &channel, const std::optional<AppVersionPolicy> &policy, const Settings &settings)
{
    QStringList out;
    auto add = [&out](const QString &url) {
        if (!url.isEmpty() && !out.contains(url))
            out << url;
    };
    const QString c = channel.trimmed().toLower();
    if (c == u"dmg") {
        if (const auto dmg = macosDmgUrlForPolicy(policy, settings.dmgDownloadBase))
            add(*dmg);
        add(settings.downloadPage.trimmed());
    } else if (c == u"deb" || c == u"rpm" || c == u"appimage" || c == u"flatpak" || c == u"linux") {
        add(settings.releasePage.trimmed());
    } else {
        // Only the first host builds links; the whole list serves to recognise links from the
        // policy.
        const QString host = settings.appStoreHosts.value(0).trimmed();
        if (!host.isEmpty() && !settings.appStoreId.isEmpty()) {
            add(u"itms-apps://"_s + host + u"/app/id"_s + settings.appStoreId);
            add(u"https://"_s + host + u"/app/id"_s + settings.appStoreId);
        }
        if (policy)
            for (const QString &url : policy->allUrls())
                if (isAppStoreUrl(url, settings.appStoreHosts))
                    add(url);
    }
    return out;
}

bool isOpenable(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

} // namespace UpdateUrls
