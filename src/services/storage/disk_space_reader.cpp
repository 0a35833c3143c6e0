/*
 * Asks the host for its disk figures over the storage channel and turns the reply into a
 * DiskSpace, or into nothing when the call or the figures are unusable.
 */
#include "services/storage/disk_space_reader.h"

#include "channel_names.h"
#include "payload.h"
#include "services/window/channel_call.h"

#include <QPointer>

DiskSpaceReader::DiskSpaceReader(ChannelMessenger *messenger, QObject *parent)
    : QObject(parent)
    , m_channel(messenger ? new MethodChannel(messenger, ChannelNames::storage, ChannelSide::Library, this)
                          : nullptr)
{ }

std::optional<DiskSpace> DiskSpaceReader::parse(const QVariant &reply)
{
    const QVariantMap map = Payload::asMap(reply);
    const auto free = Payload::integer(map, QStringLiteral("free"));
    const auto total = Payload::integer(map, QStringLiteral("total"));
    // Zero free bytes is a valid answer for a full volume, while a total of zero is refused.
    if (!free || !total || *total <= 0 || *free < 0)
        return std::nullopt;
    return DiskSpace { *free, *total };
}

QCoro::Task<std::optional<DiskSpace>> DiskSpaceReader::readDiskSpace()
{
    const MethodResult result
        = co_await ChannelCall::invoke(QPointer<MethodChannel>(m_channel), QStringLiteral("diskSpace"));
    // Covers an error as well as an unimplemented method, so callers get nullopt for both.
    if (!result.isSuccess())
        co_return std::nullopt;
    co_return parse(result.value);
}
