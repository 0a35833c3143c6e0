/*
 * Turns an audio address into the resolver's answer, looking first in a table that is filled only
 * once a lookup has succeeded.
 */
#include "services/audio/audio_proxy_service.h"

#include <QPointer>

AudioProxyService::AudioProxyService(Resolver resolver, std::function<bool()> enabled, QObject *parent)
    : QObject(parent)
    , m_resolver(std::move(resolver))
    , m_enabled(std::move(enabled))
{ }

QCoro::Task<QString> AudioProxyService::resolve(QString url)
{
    if (url.isEmpty() || !m_enabled || !m_enabled() || !m_resolver)
        co_return url;
    const auto known = m_relayed.constFind(url);
    if (known != m_relayed.constEnd())
        co_return *known;
    QPointer<AudioProxyService> self(this);
    const QString relayed = co_await m_resolver(url);
    // The service may be destroyed during the wait; the caller still gets its answer.
    if (self)
        m_relayed.insert(url, relayed);
    co_return relayed;
}
