#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The backend's verdict on the running build: update forced, offered or not needed.
struct AppVersionPolicy {
    QString status = QStringLiteral("none"); // "force", "optional", "none" (compared exactly)
    qint64 buildNumber = 0; // the build `blocked` refers to
    QString latestVersion;
    qint64 latestBuild = 0;
    qint64 minSupportedBuild = 0; // builds below must update; 0 or less: no minimum
    bool blocked = false;
    QString title;
    QString message;
    QString primaryUrl;
    QStringList fallbackUrls;

    static AppVersionPolicy fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool isForce() const { return status == QLatin1String("force"); }
    bool isOptional() const { return status == QLatin1String("optional"); }
    bool requiresUpdateForBuild(qint64 build) const;
    // primaryUrl then fallbackUrls, trimmed, empty ones and repeats dropped.
    QStringList allUrls() const;

    bool operator==(const AppVersionPolicy &) const = default;
};
