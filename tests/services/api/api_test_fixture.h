#pragma once

#include "fake_backend.h"
#include "services/api/api_client.h"
#include "task_wait.h"

#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <optional>

// A client on a fresh fake backend, for the API class tests.
namespace ApiTest {

class FixedTokens final : public AccessTokenSource {
public:
    QString current = QStringLiteral("tok");
    // Copied first: co_return of a member would move from it.
    QCoro::Task<QString> accessToken() override
    {
        QString token = current;
        co_return token;
    }
    QCoro::Task<QString> refreshedAccessToken() override
    {
        QString token = current;
        co_return token;
    }
};

struct Fixture {
    std::unique_ptr<FakeBackend> backend;
    FixedTokens tokens;
    std::unique_ptr<ApiClient> client;

    bool start()
    {
        backend = std::make_unique<FakeBackend>();
        if (!backend->start())
            return false;
        client = std::make_unique<ApiClient>(
            QUrl(backend->baseUrl()), [] { return QStringLiteral("open"); }, [] { return HeaderList {}; },
            &tokens);
        return true;
    }
    void stop()
    {
        client.reset();
        if (backend)
            backend->stop();
        backend.reset();
    }
    FakeBackend::Request last() const { return backend->lastRequest(); }
};

// Runs the task; its ApiException, or none when it succeeded. Other failures fail the test.
template<typename T> std::optional<ApiException> errorOf(QCoro::Task<T> task)
{
    try {
        TestSupport::waitTask(std::move(task));
    } catch (const ApiException &e) {
        return e;
    }
    return std::nullopt;
}

inline QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

inline QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace ApiTest

// Method, raw (encoded) path, raw query and raw body of a recorded request.
#define API_CHECK_REQUEST(r_, method_, path_, query_, body_)                                                 \
    do {                                                                                                     \
        QCOMPARE(ApiTest::q((r_).method), QString(method_));                                                 \
        QCOMPARE(ApiTest::q((r_).rawPath), QString(path_));                                                  \
        QCOMPARE(ApiTest::q((r_).query), QString(query_));                                                   \
        QCOMPARE(ApiTest::q((r_).body), QString(body_));                                                     \
    } while (false)
