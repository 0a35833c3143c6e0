#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

// Relays episode audio through the backend while the developer switch is on. Each audio
// address is asked for once per process; the answer is kept in memory, a failure is not.
class AudioProxyService : public QObject {
    Q_OBJECT
public:
    // The backend's relay (PodcastProxyApi::resolveAudioUrl) and the developer switch.
    using Resolver = std::function<QCoro::Task<QString>(QString)>;
    AudioProxyService(Resolver resolver, std::function<bool()> enabled, QObject *parent = nullptr);

    // The address to load: unchanged while the switch is off; failures reach the caller.
    QCoro::Task<QString> resolve(QString url);

private:
    Resolver m_resolver;
    std::function<bool()> m_enabled;
    QHash<QString, QString> m_relayed;
};
