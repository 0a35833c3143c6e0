#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>
#include <optional>

class ChannelMessenger;
class MethodChannel;

// Free and total bytes of the volume the host keeps our data on.
struct DiskSpace {
    qint64 freeBytes = 0;
    qint64 totalBytes = 0;
};

// The library end of "merlowave/storage": "diskSpace" answers {"free", "total"}. An error, a
// missing host end or an answer without a positive total gives nothing.
class DiskSpaceReader : public QObject {
    Q_OBJECT
public:
    explicit DiskSpaceReader(ChannelMessenger *messenger, QObject *parent = nullptr);

    QCoro::Task<std::optional<DiskSpace>> readDiskSpace();
    static std::optional<DiskSpace> parse(const QVariant &reply);

private:
    MethodChannel *m_channel = nullptr;
};
