/*
 * Works out the values that identify this installation and turns them into request headers. init()
 * stores the track, loads the package information once and resolves the device id; the getters
 * derive their results from those members on every call. Before init() they give the fallbacks,
 * and the device header is left out. Replacement sources have to be set before init(), since that
 * is where they are called.
 */
#include "app_info_service.h"

#include "services/storage/key_value_store.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#ifndef MERLOWAVE_VERSION
#define MERLOWAVE_VERSION ""
#endif
#ifndef MERLOWAVE_BUILD_NUMBER
#define MERLOWAVE_BUILD_NUMBER ""
#endif
#ifndef MERLOWAVE_APP_CHANNEL
#define MERLOWAVE_APP_CHANNEL "default"
#endif

AppInfoService &AppInfoService::instance()
{
    static AppInfoService service;
    return service;
}

AppInfoService::AppInfoService(QObject *parent)
    : QObject(parent)
{ }

void AppInfoService::init(KeyValueStore *store, const QString &track)
{
    m_track = track;
    // The flag marks the load as done, not m_package, because a source may answer nullopt. A
    // second init() keeps the first package answer but takes the track and the device id anew.
    if (!m_packageLoaded) {
        m_package = m_packageSource
            ? m_packageSource()
            : std::optional<PackageInfo>(PackageInfo {
                QString::fromUtf8(MERLOWAVE_VERSION), QString::fromUtf8(MERLOWAVE_BUILD_NUMBER) });
        m_packageLoaded = true;
    }
    m_deviceId
        = resolveDeviceId(store, m_deviceSource ? m_deviceSource : DeviceIdSource(&readPlatformDeviceId));
}

QString AppInfoService::versionFrom(const std::optional<PackageInfo> &info)
{
    const QString v = info ? info->version.trimmed() : QString();
    return v.isEmpty() ? QStringLiteral("0.1.0") : v;
}

int AppInfoService::buildFrom(const std::optional<PackageInfo> &info)
{
    if (!info)
        return 1;
    bool ok = false;
    // " 42 " gives 42; "0", "-3", "12a" and a number too large for an int all give 1.
    const int build = info->build.trimmed().toInt(&ok, 10);
    return ok && build > 0 ? build : 1;
}

QString AppInfoService::versionName() const
{
    return versionFrom(m_package);
}

int AppInfoService::buildNumber() const
{
    return buildFrom(m_package);
}

QString AppInfoService::currentVersionLabel() const
{
    return versionName() + QStringLiteral(" (") + QString::number(buildNumber()) + QLatin1Char(')');
}

QString AppInfoService::channelFromConstant(const QString &constant)
{
    const QString c = constant.trimmed().toLower();
    return c.isEmpty() ? QStringLiteral("default") : c;
}

QString AppInfoService::resolveChannel() const
{
    return channelFromConstant(QString::fromUtf8(MERLOWAVE_APP_CHANNEL));
}

QString AppInfoService::track() const
{
    const QString t = m_track.trimmed().toLower();
    return t.isEmpty() ? QStringLiteral("prod") : t;
}

HeaderList AppInfoService::buildRequestHeaders(const QString &acceptLanguage) const
{
    HeaderList headers {
        { "X-Client-Type", "app" },
        { "X-App-Name", "merlowave" },
        { "X-App-Platform", platform().toUtf8() },
        { "X-App-Channel", resolveChannel().toUtf8() },
        { "X-App-Track", track().toUtf8() },
        { "X-App-Version", versionName().toUtf8() },
        { "X-App-Build", QByteArray::number(buildNumber()) },
    };
    if (m_deviceId)
        headers.append({ "X-Device-Id", m_deviceId->toUtf8() });
    headers.append({ "Accept-Language", acceptLanguage.toUtf8() });
    return headers;
}

QString AppInfoService::hashDeviceId(const QString &platform, const QString &guid)
{
    // The prefix and the platform are part of the hashed text, so changing either gives every
    // device a new id. The 64 hex digits are cut to the first 32, the length a random id has too.
    const QByteArray digest = QCryptographicHash::hash(
        (deviceIdPrefix + platform + QLatin1Char(':') + guid).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex()).left(32);
}

// The platform's id wins over a stored one and is not written to the store, as the same hash comes
// out each time. A random id is the last resort; without a store it differs on each call.
QString AppInfoService::resolveDeviceId(KeyValueStore *store, const DeviceIdSource &source)
{
    std::optional<PlatformDeviceId> platformId;
    if (source)
        platformId = source();
    if (platformId && !platformId->guid.isEmpty())
        return hashDeviceId(platformId->platform, platformId->guid);
    if (store) {
        const QString stored = store->string(deviceIdKey);
        if (!stored.isEmpty())
            return stored;
    }
    // fillRange counts 32-bit words, not bytes: 4 words fill all 16 uninitialized bytes.
    QByteArray bytes(16, Qt::Uninitialized);
    // QRandomGenerator::system() draws from the OS's secure source.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 4);
    const QString id = QString::fromLatin1(bytes.toHex());
    if (store)
        store->setValue(deviceIdKey, id);
    return id;
}

std::optional<AppInfoService::PlatformDeviceId> AppInfoService::readPlatformDeviceId()
{
    for (const char *path : { "/etc/machine-id", "/var/lib/dbus/machine-id" }) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Trimming drops the line end, which would otherwise change the hash. A blank file counts
        // as missing and the next path is tried.
        const QString id = QString::fromLatin1(file.read(256)).trimmed();
        if (!id.isEmpty())
            return PlatformDeviceId { QStringLiteral("linux"), id };
    }
    return std::nullopt;
}

void AppInfoService::resetForTests()
{
    m_package.reset();
    m_packageLoaded = false;
    m_deviceId.reset();
    m_track.clear();
    m_packageSource = {};
    m_deviceSource = {};
}
