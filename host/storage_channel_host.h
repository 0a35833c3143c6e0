#pragma once

#include <QObject>
#include <QVariant>
#include <functional>

class ChannelMessenger;
class MethodChannel;

// Host end of "merlowave/storage": "diskSpace" answers {"free", "total"} in bytes for the
// volume of the home folder (whatever path the caller sends), or null when unreadable.
class StorageChannelHost : public QObject {
    Q_OBJECT
public:
    explicit StorageChannelHost(ChannelMessenger *messenger, QObject *parent = nullptr);
    // The folder whose volume is measured; the home folder unless a test replaces it.
    void setHomePath(std::function<QString()> home) { m_home = std::move(home); }
    static QVariant diskSpace(const QString &path);

private:
    MethodChannel *m_channel;
    std::function<QString()> m_home;
};
