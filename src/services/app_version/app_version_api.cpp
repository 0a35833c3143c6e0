#include "services/app_version/app_version_api.h"

QCoro::Task<AppBootstrapPayload> AppVersionApi::bootstrap()
{
    if (!m_client)
        throw ApiException(QStringLiteral("Request cancelled"));
    // Built before the co_await: GCC 12 rejects an initializer list inside a co_await expression.
    const ApiRequest request = ApiRequest::get(ApiPath::v1({QStringLiteral("app"), QStringLiteral("bootstrap")}));
    const QJsonObject data = co_await m_client->fetchData(request);
    co_return AppBootstrapPayload::fromJson(data);
}
