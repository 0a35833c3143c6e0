#pragma once

#include "services/api/api_client.h"
#include "services/runtime_config/app_runtime_config.h"

#include <QObject>
#include <QPointer>

// The app's bootstrap call: the version policy for this build and the runtime configuration.
class AppVersionApi : public QObject {
    Q_OBJECT
public:
    explicit AppVersionApi(ApiClient *client, QObject *parent = nullptr)
        : QObject(parent)
        , m_client(client)
    { }

    // GET /api/v1/app/bootstrap; throws ApiException.
    QCoro::Task<AppBootstrapPayload> bootstrap();

private:
    QPointer<ApiClient> m_client;
};
