#pragma once

#include "services/api/api_client.h"

#include <QObject>
#include <QPointer>

// Asks the backend for an address through which an episode's audio can be streamed.
class PodcastProxyApi : public QObject {
    Q_OBJECT
public:
    explicit PodcastProxyApi(ApiClient *client, QObject *parent = nullptr);

    // The proxy address; ApiException "proxy_url missing" when the answer has none.
    QCoro::Task<QString> resolveAudioUrl(QString audioUrl);

private:
    QPointer<ApiClient> m_client;
};
