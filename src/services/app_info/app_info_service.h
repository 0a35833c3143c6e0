#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

class KeyValueStore;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The app's identity: version, build, channel, track, platform and a stable device id, and
// the identity headers the API client adds to every backend request. One per process
// (instance()), outside the service graph.
class AppInfoService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString versionName READ versionName CONSTANT)
    Q_PROPERTY(int buildNumber READ buildNumber CONSTANT)
    Q_PROPERTY(QString currentVersionLabel READ currentVersionLabel CONSTANT)
public:
    struct PackageInfo {
        QString version;
        QString build;
    };
    struct PlatformDeviceId {
        QString platform;
        QString guid;
    };
    using PackageInfoSource = std::function<std::optional<PackageInfo>()>;
    using DeviceIdSource = std::function<std::optional<PlatformDeviceId>()>;

    static inline const QString deviceIdKey = QStringLiteral("stat_device_id");
    static inline const QString deviceIdPrefix = QStringLiteral("zuhandle:r2:");

    static AppInfoService &instance();

    explicit AppInfoService(QObject *parent = nullptr);

    // Sources, replaceable by tests; defaults: the build's version and build number, and the
    // machine id of /etc/machine-id.
    void setPackageInfoSource(PackageInfoSource source) { m_packageSource = std::move(source); }
    void setDeviceIdSource(DeviceIdSource source) { m_deviceSource = std::move(source); }
    // Reads package information (once), resolves the device id and takes the environment's
    // release track ("prod" when empty).
    void init(KeyValueStore *store, const QString &track = {});

    QString versionName() const;
    int buildNumber() const;
    QString currentVersionLabel() const;
    QString platform() const { return QStringLiteral("linux"); }
    QString resolveChannel() const;
    QString track() const;
    std::optional<QString> deviceId() const { return m_deviceId; }

    // Identity headers in their fixed order; X-Device-Id only once known.
    HeaderList buildRequestHeaders(const QString &acceptLanguage) const;

    static QString hashDeviceId(const QString &platform, const QString &guid);
    static QString resolveDeviceId(KeyValueStore *store, const DeviceIdSource &source);
    static std::optional<PlatformDeviceId> readPlatformDeviceId();
    static QString channelFromConstant(const QString &constant);
    static QString versionFrom(const std::optional<PackageInfo> &info);
    static int buildFrom(const std::optional<PackageInfo> &info);

    void resetForTests();

private:
    PackageInfoSource m_packageSource;
    DeviceIdSource m_deviceSource;
    std::optional<PackageInfo> m_package;
    bool m_packageLoaded = false;
    std::optional<QString> m_deviceId;
    QString m_track;
};
