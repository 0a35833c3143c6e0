/*
 * Answers a channel call with the space on a disk volume: the handler picks the folder, ignoring
 * the caller's arguments, and diskSpace() measures the volume that holds it, with a null value for
 * whatever cannot be read.
 */
#include "storage_channel_host.h"

#include "channel_names.h"
#include "method_channel.h"

#include <QDir>
#include <QStorageInfo>
#include <QVariantMap>

StorageChannelHost::StorageChannelHost(ChannelMessenger *messenger, QObject *parent)
    : QObject(parent)
    , m_channel(new MethodChannel(messenger, ChannelNames::storage, ChannelSide::Host, this))
{
    m_channel->setMethodCallHandler(
        [this](const QString &method, const QVariant &, const MethodReply &reply) {
            if (method != QLatin1String("diskSpace")) {
                reply(MethodResult::notImplemented());
                return;
            }
            reply(MethodResult::success(diskSpace(m_home ? m_home() : QDir::homePath())));
        });
}

QVariant StorageChannelHost::diskSpace(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    const QStorageInfo volume(path);
    if (!volume.isValid() || !volume.isReady())
        return {};
    const qint64 free = volume.bytesAvailable();
    const qint64 total = volume.bytesTotal();
    // Both sizes are -1 when unknown. A full disk (free 0) is still an answer; a total of 0 is
    // not.
    if (free < 0 || total <= 0)
        return {};
    return QVariantMap { { QStringLiteral("free"), free }, { QStringLiteral("total"), total } };
}
