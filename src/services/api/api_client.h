#pragma once

#include "services/api/access_token_source.h"
#include "services/api/api_exception.h"
#include "services/api/api_types.h"
#include "services/api/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

// The one gateway to the backend's REST API. Every request is prepared one at a time in
// arrival order (identity headers, X-Net-State, bearer token), and failures are handled one at
// a time in arrival order (426 upgrade hook, 403/1001 account-deleted hook, one resend after a
// rejected token). The resend goes through a second client, "API-retry", that only logs.
//
// Calling convention: every operation is a QCoro::Task started at once; co_await it. Failures
// arrive as exceptions: fetchData() and the API classes throw only ApiException; send() and
// openStream() throw HttpFailure for HTTP-level failures (normalizeError turns it into an
// ApiException).
class ApiClient : public QObject {
    Q_OBJECT
public:
    using IdentityHeaders = std::function<HeaderList()>;
    using NetStateValue = std::function<QString()>;

    struct Timeouts {
        int connectMs = 15000; // from starting the connection to the request being sent
        int transferMs = 30000; // no bytes moving for this long aborts a request
        int streamIdleMs = 60000; // the same for event streams
        qint64 maxBodyBytes = 32 * 1024 * 1024;
    };

    // `identityHeaders` gives the app's identity headers (Accept-Language included);
    // `netStateValue` the X-Net-State value; `tokens` must outlive the client.
    ApiClient(const QUrl &apiBaseUrl, NetStateValue netStateValue, IdentityHeaders identityHeaders,
        AccessTokenSource *tokens, QObject *parent = nullptr);
    ~ApiClient() override;
    // The network state is probed through this client, so its value arrives after both exist.
    void setNetStateValue(NetStateValue netStateValue) { m_netStateValue = std::move(netStateValue); }

    QUrl baseUrl() const { return m_baseUrl; }
    void setTimeouts(const Timeouts &t) { m_timeouts = t; }
    Timeouts timeouts() const { return m_timeouts; }

    // Hooks; each is called without being awaited and the failure still reaches the caller.
    // The upgrade hook takes an owner so that its owner can clear it only while it is its own.
    void setUpgradeHook(const void *owner, std::function<void(const QJsonObject &)> hook);
    void clearUpgradeHook(const void *owner);
    void setAccountDeletedHook(std::function<void()> hook) { m_accountDeletedHook = std::move(hook); }
    void setSessionExpiredHook(std::function<void()> hook) { m_sessionExpiredHook = std::move(hook); }

    // The whole pipeline; a 2xx answer, or HttpFailure.
    QCoro::Task<ApiResponse> send(ApiRequest request);
    // send() + the envelope: the "data" object, or ApiException.
    QCoro::Task<QJsonObject> fetchData(ApiRequest request);
    // send() with fetchData()'s errors, the 2xx body left undecoded for readData() on a worker.
    QCoro::Task<ApiResponse> fetchUndecoded(ApiRequest request);
    // The pipeline for an answer read as a stream: returns once a 2xx status and headers have
    // arrived; a failed answer's body is read whole (undecoded) into the HttpFailure.
    QCoro::Task<ApiStream> openStream(ApiRequest request);

    // The envelope: a non-object body gives {}; an integer "code" other than 0 throws; a
    // non-object "data" gives {}.
    static QJsonObject unwrapData(const ApiResponse &response);
    // The same from the raw body (fetchUndecoded); touches nothing shared, so it runs on any
    // thread given a response of its own.
    static QJsonObject readData(const ApiResponse &response);
    // Whether readData() would decode the body at all (a JSON content type).
    static bool hasJsonBody(const ApiResponse &response);
    // Any error as ApiException (an ApiException passes unchanged).
    static ApiException normalizeError(std::exception_ptr error);
    static ApiException normalizeError(const HttpFailure &failure);

private:
    struct Outcome;
    QCoro::Task<Outcome> run(ApiRequest request, bool streamed);
    QCoro::Task<Outcome> perform(
        ApiRequest request, QNetworkAccessManager *nam, QString name, bool streamed, bool logFailure);
    QCoro::Task<std::optional<Outcome>> recoverFrom401(ApiRequest request, bool streamed);
    QUrl urlFor(const ApiRequest &request) const;
    static void logFailureLine(
        const QString &name, const ApiRequest &request, const QUrl &url, const Outcome &out);

    QUrl m_baseUrl;
    NetStateValue m_netStateValue;
    IdentityHeaders m_identityHeaders;
    AccessTokenSource *m_tokens;
    QNetworkAccessManager *m_retryNam;
    QNetworkAccessManager *m_nam;
    Timeouts m_timeouts;
    SerialQueue m_preparation;
    SerialQueue m_errorHandling;

    const void *m_upgradeHookOwner = nullptr;
    std::function<void(const QJsonObject &)> m_upgradeHook;
    std::function<void()> m_accountDeletedHook;
    std::function<void()> m_sessionExpiredHook;
};
