#pragma once

#include "models/app_version_policy.h"

#include <QStringList>
#include <QUrl>
#include <optional>

// Where "Update now" may send the user: the disk image of the macOS build, the release page
// and the store links, chosen by distribution channel. Only https addresses are ever opened.
namespace UpdateUrls {

// Build settings (the maker's hosts), passed in so tests can use their own.
struct Settings {
    QString dmgDownloadBase; // https, path "/storage/apps/merlowave"
    QString downloadPage; // the product's download web page (macOS disk image channel)
    QString releasePage; // the Linux packages' release page
    QString appStoreId;
    QStringList appStoreHosts; // each with all of its subdomains

    static Settings fromBuild();
};

// base (trimmed, trailing slashes dropped) + "/" + version + "+" + build + ".dmg"; none without a
// policy, a version or a positive latest build, or when the base is empty.
std::optional<QString> macosDmgUrlForPolicy(
    const std::optional<AppVersionPolicy> &policy, const QString &base);

bool isAppStoreHost(const QString &host, const QStringList &hosts);
bool isAppStoreUrl(const QString &url, const QStringList &hosts);

// Candidates in order, repeats dropped: "dmg" the disk image then the download page; "deb" (and
// the other Linux channels) the release page; any other channel the store page, then the
// policy's own store links.
QStringList candidates(
    const QString &channel, const std::optional<AppVersionPolicy> &policy, const Settings &settings);

// Only an https address with a host is handed to the browser.
bool isOpenable(const QUrl &url);

} // namespace UpdateUrls
