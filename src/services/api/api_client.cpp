/*
 * Sends API requests and turns the answers into plain responses, open streams or exceptions. Each
 * request passes through run, which adds identity, network state and token headers during a queued
 * turn, then lets perform do the transfer outside it. Failed outcomes take a second queued turn,
 * where hooks are told of special statuses and a 401 may be answered by a fresh token and one
 * resend. send and openStream throw HttpFailure for what remains; the fetch methods above them
 * turn errors into ApiException.
 */
#include "services/api/api_client.h"

#include "models/json_read.h"
#include "services/logger/log.h"

#include <QDateTime>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace {

// Our own reason for aborting is left on the reply under this property, so perform can report it
// in place of Qt's general text for a cancelled operation.
const char *const failureTextProperty = "merlowave.failureText";
constexpr qint64 maxStreamErrorBodyBytes = 1024 * 1024;

// Parameters and case are ignored: "Application/JSON; charset=utf-8" becomes "application/json",
// and types such as "application/problem+json" match by their ending.
bool isJsonType(const QByteArray &contentType)
{
    const QByteArray mime = contentType.split(';').value(0).trimmed().toLower();
    return mime == "application/json" || mime.endsWith("+json");
}

QJsonValue decodeJson(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QString::fromUtf8(body)); // stays text: not an object in any rule
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return QJsonValue(QJsonValue::Null);
}

bool sameHeaderName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Used when the client was destroyed during a wait. It carries no status, so normalizeError passes
// its message on unchanged.
HttpFailure closedFailure()
{
    HttpFailure f;
    f.message = QStringLiteral("Request cancelled");
    return f;
}

} // namespace

// --- request and answer helpers -----------------------------------------------------------

ApiRequest ApiRequest::get(const QString &path, const ApiPath::Query &query)
{
    ApiRequest r;
    r.path = path;
    r.query = query;
    return r;
}

ApiRequest ApiRequest::del(const QString &path, const ApiPath::Query &query)
{
    ApiRequest r = get(path, query);
    r.method = "DELETE";
    return r;
}

// The body is written as an array or an object; any other JSON value, null included, becomes an
// empty object.
ApiRequest ApiRequest::withJson(
    const QByteArray &method, const QString &path, const QJsonValue &body, const ApiPath::Query &query)
{
    ApiRequest r = get(path, query);
    r.method = method;
    r.contentType = "application/json";
    r.body = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                            : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    return r;
}

QByteArray ApiRequest::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (sameHeaderName(k, name))
            return v;
    return {};
}

void ApiRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Names differing only in case are the same header, so the old entries go before the new one
    // is added and a single value is sent.
    headers.removeIf([&](const QPair<QByteArray, QByteArray> &h) { return sameHeaderName(h.first, name); });
    headers.append({ name, value });
}

QByteArray ApiResponse::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (sameHeaderName(k, name))
            return v;
    return {};
}

// --- the client ----------------------------------------------------------------------------

struct ApiClient::Outcome {
    bool ok = false;
    // Empty when no usable HTTP answer came, for example after a lost connection, a time-out or a
    // cancellation.
    std::optional<int> status;
    QByteArray body;
    QByteArray contentType;
    // Undefined until a JSON body has been decoded; toObject() on it gives an empty object, so the
    // checks in run need no special case.
    QJsonValue json = QJsonValue(QJsonValue::Undefined);
    HeaderList headers;
    QString message;
    bool streamed = false;
    // Set only for a streamed success; the shared pointer then passes the open reply on to the
    // caller.
    std::shared_ptr<QNetworkReply> stream;
    QUrl url;
    qint64 startedAtMs = 0;

    HttpFailure toFailure() const
    {
        HttpFailure f;
        f.status = status;
        f.body = body;
        f.json = json;
        f.message = message;
        f.streamed = streamed;
        return f;
    }
};

// Both managers are children of the client and go away with it. First attempts use m_nam, the
// resend after a 401 uses m_retryNam.
ApiClient::ApiClient(const QUrl &apiBaseUrl, NetStateValue netStateValue, IdentityHeaders identityHeaders,
    AccessTokenSource *tokens, QObject *parent)
    : QObject(parent)
    , m_baseUrl(apiBaseUrl)
    , m_netStateValue(std::move(netStateValue))
    , m_identityHeaders(std::move(identityHeaders))
    , m_tokens(tokens)
    , m_retryNam(new QNetworkAccessManager(this))
    , m_nam(new QNetworkAccessManager(this))
{ }

ApiClient::~ApiClient() = default;

void ApiClient::setUpgradeHook(const void *owner, std::function<void(const QJsonObject &)> hook)
{
    // The owner is kept only for comparison in clearUpgradeHook and is never dereferenced.
    m_upgradeHookOwner = owner;
    m_upgradeHook = std::move(hook);
}

void ApiClient::clearUpgradeHook(const void *owner)
{
    // An earlier owner that clears late must not remove the hook a newer owner has set since.
    if (m_upgradeHookOwner != owner)
        return;
    m_upgradeHookOwner = nullptr;
    m_upgradeHook = nullptr;
}

QUrl ApiClient::urlFor(const ApiRequest &request) const
{
    // Joined as encoded text: a base ending in "/api//" and the path "/users" give "/api/users".
    // The path must bring its own leading slash and any percent-encoding it needs; the query is
    // encoded here.
    QByteArray text = m_baseUrl.toEncoded();
    while (text.endsWith('/'))
        text.chop(1);
    text += request.path.toUtf8();
    if (!request.query.isEmpty())
        text += '?' + ApiPath::encodeQuery(request.query).toUtf8();
    return QUrl::fromEncoded(text);
}

void ApiClient::logFailureLine(
    const QString &name, const ApiRequest &request, const QUrl &url, const Outcome &out)
{
    // The wall clock can be set back while a request runs; the duration then shows as 0 instead of
    // a negative number.
    const qint64 duration = std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch() - out.startedAtMs);
    // Headers never reach the log: they carry the bearer token and other secrets.
    Log::warning(name + QStringLiteral(" failed ") + QString::fromLatin1(request.method) + QLatin1Char(' ')
        + url.toString(QUrl::FullyEncoded) + QStringLiteral(" status=")
        + (out.status ? QString::number(*out.status) : QStringLiteral("null"))
        + QStringLiteral(" duration_ms=") + QString::number(duration) + QStringLiteral(" message=")
        + (out.message.isEmpty() ? QStringLiteral("null") : out.message));
}

// Makes one attempt, without token handling or retry. Network errors and bad statuses come back in
// the Outcome, not as exceptions. The arguments are taken by value because the coroutine uses them
// after it has suspended.
QCoro::Task<ApiClient::Outcome> ApiClient::perform(
    ApiRequest request, QNetworkAccessManager *nam, QString name, bool streamed, bool logFailure)
{
    const QUrl url = urlFor(request);
    const QString method = QString::fromLatin1(request.method);
    QNetworkRequest qreq(url);
    for (const auto &[k, v] : std::as_const(request.headers))
        qreq.setRawHeader(k, v);
    // For multipart bodies Qt writes this header itself, since it must name the boundary Qt chose.
    if (!request.contentType.isEmpty() && request.multipart.isEmpty())
        qreq.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    // A redirect to another host must not take the token along.
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // A stream may stay open for long as long as data keeps coming, so it has its own limit for
    // silence.
    qreq.setTransferTimeout(streamed ? m_timeouts.streamIdleMs : m_timeouts.transferMs);
    const qint64 maxBody = streamed ? maxStreamErrorBodyBytes : m_timeouts.maxBodyBytes;

    Outcome out;
    out.url = url;
    out.streamed = streamed;
    out.startedAtMs = QDateTime::currentMSecsSinceEpoch();
    Log::debug(
        name + QStringLiteral(" request ") + method + QLatin1Char(' ') + url.toString(QUrl::FullyEncoded));

    // A token cancelled before this point would not emit its signal again, so it is checked before
    // anything is sent.
    if (request.cancel && request.cancel->isCancelled()) {
        out.message = QStringLiteral("Request cancelled");
        co_return out;
    }

    QNetworkReply *raw = nullptr;
    if (!request.multipart.isEmpty()) {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const MultipartField &field : std::as_const(request.multipart)) {
            QHttpPart part;
            QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(QString::fromUtf8(field.name));
            if (!field.fileName.isEmpty())
                disposition += QStringLiteral("; filename=\"%1\"").arg(field.fileName);
            part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
            if (!field.contentType.isEmpty())
                part.setHeader(QNetworkRequest::ContentTypeHeader, field.contentType);
            part.setBody(field.data);
            multi->append(part);
        }
        raw = nam->sendCustomRequest(qreq, request.method, multi);
        // Qt reads the parts while sending, so they must live as long as the reply and are deleted
        // with it.
        multi->setParent(raw);
    } else if (request.body.isEmpty()
        && (request.method == "GET" || request.method == "HEAD" || request.method == "DELETE")) {
        raw = nam->sendCustomRequest(qreq, request.method);
    } else {
        // An empty body too, so that a bodiless POST still carries "Content-Length: 0".
        raw = nam->sendCustomRequest(qreq, request.method, request.body);
    }
    // The manager owns its replies: if the client goes away first, the reply goes with it.
    const QPointer<QNetworkReply> guard(raw);
    // Dropping the last pointer ends the transfer. Signals are disconnected first, so that abort()
    // cannot call back into slots whose targets are being torn down, and deletion is left to the
    // event loop.
    std::shared_ptr<QNetworkReply> reply(raw, [guard](QNetworkReply *) {
        if (!guard)
            return;
        guard->disconnect();
        if (guard->isRunning())
            guard->abort();
        guard->deleteLater();
    });

    // Qt's transfer time-out covers silence; this bounds the connection set-up on its own.
    auto *connectTimer = new QTimer(raw);
    connectTimer->setSingleShot(true);
    connectTimer->setInterval(m_timeouts.connectMs);
    // Runs from the start of connecting until the request is sent or headers arrive. A request
    // that reuses an open connection does not start it.
    connect(raw, &QNetworkReply::socketStartedConnecting, connectTimer, qOverload<>(&QTimer::start));
    connect(raw, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
    connect(raw, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
    connect(connectTimer, &QTimer::timeout, raw, [raw] {
        // The text must be set before abort(), which emits finished() and can resume the waiting
        // coroutine at once.
        raw->setProperty(failureTextProperty, QStringLiteral("Connection timed out"));
        raw->abort();
    });
    if (request.cancel) {
        connect(request.cancel.get(), &ApiCancelToken::cancelled, raw, [raw] {
            raw->setProperty(failureTextProperty, QStringLiteral("Request cancelled"));
            raw->abort();
        });
    }
    if (!streamed) {
        connect(raw, &QNetworkReply::downloadProgress, raw, [raw, maxBody](qint64 received, qint64) {
            // A body of exactly maxBody bytes still passes; the first report above it aborts the
            // transfer.
            if (received > maxBody) {
                raw->setProperty(failureTextProperty, QStringLiteral("Answer too large"));
                raw->abort();
            }
        });
    }

    {
        // Both objects end with this block, `context` first. That cuts the connections before
        // `ready` is gone, so a later signal cannot reach a dead event.
        AsyncEvent ready;
        QObject context;
        connect(raw, &QNetworkReply::finished, &context, [&ready] { ready.set(); });
        if (streamed)
            connect(raw, &QNetworkReply::metaDataChanged, &context, [&ready, raw] {
                // A stream is ready as soon as its status is known, without waiting for the body.
                // Other requests wait for finished().
                if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                    ready.set();
            });
        co_await ready;
    }
    // The manager may have deleted the reply during the wait; `raw` would then dangle and must not
    // be touched.
    if (!guard) {
        out.message = QStringLiteral("Request cancelled");
        co_return out;
    }

    const auto httpStatus = [&] {
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = raw->error();
        // Network- and proxy-level errors (and a body cut short) mean no usable answer.
        const bool transport = error != QNetworkReply::NoError && int(error) < 200;
        return status.isValid() && !transport ? std::optional<int>(status.toInt()) : std::nullopt;
    };
    out.status = httpStatus();
    out.ok = out.status && *out.status >= 200 && *out.status <= 299 && raw->error() == QNetworkReply::NoError;
    if (streamed && !out.ok) {
        // A stream whose 2xx headers arrived is handed on even when it has already been cut
        // off: its reader delivers what came and then meets the error.
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() >= 200 && status.toInt() <= 299) {
            out.status = status.toInt();
            out.ok = true;
        }
    }
    out.contentType = raw->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    out.headers = raw->rawHeaderPairs();

    if (streamed && out.ok) {
        // Without this copy the reply would be aborted when perform returns and the local pointer
        // goes.
        out.stream = reply;
    } else {
        if (streamed && !raw->isFinished()) {
            // A failed streamed answer: read its (bounded) body for the error's code and message.
            connect(raw, &QNetworkReply::downloadProgress, raw, [raw](qint64 received, qint64) {
                // Going over the limit makes this a cancelled operation, so the status read again
                // below comes out empty.
                if (received > maxStreamErrorBodyBytes)
                    raw->abort();
            });
            AsyncEvent done;
            QObject context;
            connect(raw, &QNetworkReply::finished, &context, [&done] { done.set(); });
            co_await done;
            if (!guard) {
                out.ok = false;
                out.status.reset();
                out.message = QStringLiteral("Request cancelled");
                co_return out;
            }
        }
        out.body = raw->readAll();
        // A failure's body is always decoded: its code and message lead the error handling.
        if (!streamed && out.status && isJsonType(out.contentType) && !(request.undecodedJson && out.ok))
            out.json = decodeJson(out.body);
        // Asked again because the transfer may have broken while the body was being read. A status
        // that was already missing stays missing.
        out.status = out.status ? httpStatus() : std::nullopt;
        if (!out.status)
            out.ok = false;
    }

    if (!out.ok) {
        // Our own reason wins. After a connection time-out Qt would only say that the operation
        // was cancelled.
        out.message = raw->property(failureTextProperty).toString();
        if (out.message.isEmpty() && raw->error() != QNetworkReply::NoError)
            out.message = raw->errorString();
        // Off for the first attempt: run logs that one itself, and only if no resend rescued it.
        if (logFailure)
            logFailureLine(name, request, url, out);
    } else {
        const qint64 duration = std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch() - out.startedAtMs);
        Log::debug(name + QStringLiteral(" response ") + method + QLatin1Char(' ')
            + url.toString(QUrl::FullyEncoded) + QStringLiteral(" status=") + QString::number(*out.status)
            + QStringLiteral(" duration_ms=") + QString::number(duration));
    }
    co_return out;
}

namespace {
// The provider's token, the empty text when it fails.
QCoro::Task<QString> tokenFrom(AccessTokenSource *tokens, bool forced)
{
    // A failing provider does not stop the request: it is treated like having no token.
    QString token;
    try {
        if (forced)
            token = co_await tokens->refreshedAccessToken();
        else
            token = co_await tokens->accessToken();
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("[Api] token provider failed: ") + QString::fromUtf8(e.what()));
        token.clear();
    }
    co_return token;
}
} // namespace

// Ordinary failures are returned for the caller to turn into an exception. What run itself throws
// is the cancelled failure, when the client was destroyed during a wait; after each wait `self` is
// checked before members are used.
QCoro::Task<ApiClient::Outcome> ApiClient::run(ApiRequest request, bool streamed)
{
    QPointer<ApiClient> self(this);
    {
        // Held while the headers and token are gathered and released before the transfer, so a
        // slow answer does not hold up the preparation of other requests.
        SerialQueue::Turn turn = co_await m_preparation.acquire();
        if (!self)
            throw closedFailure();
        if (m_identityHeaders) {
            for (const auto &[k, v] : m_identityHeaders())
                request.setHeader(k, v);
        }
        // Set after the identity headers, so it replaces one of the same name among them. Without
        // a callback the value is "restricted".
        request.setHeader(
            "X-Net-State", m_netStateValue ? m_netStateValue().toUtf8() : QByteArrayLiteral("restricted"));
        // Deletion requests keep the authorization they came with, because the session's token may
        // belong to another user or be absent.
        if (!request.accountDeletionRequest && m_tokens) {
            const QString token = co_await tokenFrom(m_tokens, false);
            if (!self)
                throw closedFailure();
            // With an empty token no header is added and the request goes out as a guest's.
            if (!token.isEmpty())
                request.setHeader("Authorization", "Bearer " + token.toUtf8());
        }
    }

    Outcome out = co_await perform(request, m_nam, QStringLiteral("API"), streamed, false);
    if (!self)
        throw closedFailure();
    if (out.ok)
        co_return out;

    {
        // Held through the whole recovery. When several requests fail with 401 together, the later
        // ones find the token the first one obtained and need no refresh of their own.
        SerialQueue::Turn turn = co_await m_errorHandling.acquire();
        if (!self)
            throw closedFailure();
        const QJsonObject body = out.json.toObject();
        if (out.status == 426 && out.json.isObject() && body.value(QStringLiteral("data")).isObject()
            && m_upgradeHook) {
            // Called through a copy, since the hook may replace or clear the member while it is
            // running.
            const auto hook = m_upgradeHook;
            hook(body.value(QStringLiteral("data")).toObject());
        }
        if (out.status == 403 && out.json.isObject()
            && JsonRead::wholeNumber(body.value(QStringLiteral("code"))) == 1001 && m_accountDeletedHook) {
            const auto hook = m_accountDeletedHook;
            hook();
        }
        // A rejected deletion request goes straight back to its caller, without a refresh or a
        // resend under another token.
        if (out.status == 401 && !request.accountDeletionRequest) {
            std::optional<Outcome> recovered = co_await recoverFrom401(request, streamed);
            if (!self)
                throw closedFailure();
            if (recovered)
                co_return std::move(*recovered);
        }
    }
    // Describes the first attempt, which is also what the caller receives; a failed resend has
    // logged its own line.
    logFailureLine(QStringLiteral("API"), request, out.url, out);
    co_return out;
}

// Gives the outcome of a successful resend, or nothing, and then the first 401 stands. The caller
// holds the error turn throughout.
QCoro::Task<std::optional<ApiClient::Outcome>> ApiClient::recoverFrom401(ApiRequest request, bool streamed)
{
    QPointer<ApiClient> self(this);
    const QByteArray rejected = request.header("Authorization");
    if (rejected.isEmpty() || !m_tokens)
        co_return std::nullopt; // a guest request is simply rejected

    // Asks without forcing first. If this request was sent with token A and another has since
    // obtained B, B differs from the rejected header and is used directly; if A comes back, or
    // nothing, a refresh is forced.
    QString token = co_await tokenFrom(m_tokens, false);
    if (!self)
        co_return std::nullopt;
    if (token.isEmpty() || "Bearer " + token.toUtf8() == rejected) {
        token = co_await tokenFrom(m_tokens, true);
        if (!self)
            co_return std::nullopt;
    }
    // Even the forced refresh gave no token, so the session is reported as expired.
    if (token.isEmpty()) {
        if (m_sessionExpiredHook) {
            const auto hook = m_sessionExpiredHook;
            hook();
        }
        co_return std::nullopt;
    }
    // Uploads are never resent; the refreshed token serves the requests that follow.
    if (!request.multipart.isEmpty())
        co_return std::nullopt;

    // Replaces the rejected header, whatever the case of its name.
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    // Goes through perform and not run, so a second 401 cannot start another recovery, and the
    // queued turn held by the caller is not requested again.
    Outcome resend = co_await perform(request, m_retryNam, QStringLiteral("API-retry"), streamed, true);
    if (!self)
        co_return std::nullopt;
    if (resend.ok)
        co_return resend;
    // Only a fresh token that is rejected too ends the session. A resend that fails with, say, 500
    // leaves it alone.
    if (resend.status == 401 && m_sessionExpiredHook) {
        const auto hook = m_sessionExpiredHook;
        hook();
    }
    co_return std::nullopt; // the caller gets the first 401
}

QCoro::Task<ApiResponse> ApiClient::send(ApiRequest request)
{
    Outcome out = co_await run(std::move(request), false);
    if (!out.ok)
        throw out.toFailure();
    ApiResponse response;
    // Success implies a status, so reading the optional is valid here.
    response.status = *out.status;
    response.body = out.body;
    response.contentType = out.contentType;
    response.json = out.json;
    response.headers = out.headers;
    co_return response;
}

// Returns once the headers are in; the body is still arriving and is read from the reply by the
// caller. A failed status throws as in send.
QCoro::Task<ApiStream> ApiClient::openStream(ApiRequest request)
{
    Outcome out = co_await run(std::move(request), true);
    if (!out.ok)
        throw out.toFailure();
    ApiStream stream;
    stream.status = *out.status;
    stream.contentType = out.contentType;
    // From here the caller's copy keeps the transfer running; releasing the last one aborts it.
    stream.reply = out.stream;
    co_return stream;
}

QCoro::Task<ApiResponse> ApiClient::fetchUndecoded(ApiRequest request)
{
    // Leaves only a successful body as bytes, to be decoded later by readData. Failures are
    // decoded as usual, since their code and message are needed here.
    request.undecodedJson = true;
    std::exception_ptr error;
    try {
        ApiResponse response = co_await send(std::move(request));
        co_return response;
    } catch (...) {
        error = std::current_exception();
    }
    throw normalizeError(error);
}

QCoro::Task<QJsonObject> ApiClient::fetchData(ApiRequest request)
{
    std::exception_ptr error;
    try {
        const ApiResponse response = co_await send(std::move(request));
        // Inside the try, so an error code found in a successful answer takes the same way out as
        // a failed request.
        co_return unwrapData(response);
    } catch (...) {
        error = std::current_exception();
    }
    throw normalizeError(error);
}

namespace {
// A non-zero code is a failure even under a good HTTP status: code 1001 in a 200 answer throws
// with status 200 and code 1001. A code that is missing or not a whole number counts as success.
// Data that is not an object gives an empty one.
QJsonObject envelopeData(const QJsonValue &json, int status)
{
    if (!json.isObject())
        return {};
    const QJsonObject body = json.toObject();
    if (const auto code = JsonRead::wholeNumber(body.value(QStringLiteral("code"))); code && *code != 0) {
        const QJsonValue message = body.value(QStringLiteral("message"));
        throw ApiException(message.isNull() || message.isUndefined() ? QStringLiteral("Request failed")
                                                                     : JsonRead::text(message),
            status, int(*code));
    }
    const QJsonValue data = body.value(QStringLiteral("data"));
    return data.isObject() ? data.toObject() : QJsonObject();
}
} // namespace

QJsonObject ApiClient::unwrapData(const ApiResponse &response)
{
    return envelopeData(response.json, response.status);
}

bool ApiClient::hasJsonBody(const ApiResponse &response)
{
    return isJsonType(response.contentType);
}

// The late counterpart of unwrapData for answers from fetchUndecoded. It works from the response
// alone, which lets ApiCall::readOffThread run it on a worker thread. Other content types give an
// empty object.
QJsonObject ApiClient::readData(const ApiResponse &response)
{
    if (!isJsonType(response.contentType))
        return {};
    return envelopeData(decodeJson(response.body), response.status);
}

ApiException ApiClient::normalizeError(const HttpFailure &failure)
{
    const QJsonObject body = failure.json.toObject();
    const auto bodyCode = [&]() -> std::optional<int> {
        if (!failure.hasObjectBody())
            return std::nullopt;
        const auto code = JsonRead::wholeNumber(body.value(QStringLiteral("code")));
        return code ? std::optional<int>(int(*code)) : std::nullopt;
    };
    // Comes first, so a 503 gets the fixed text whatever its body says; a code in the body is
    // still kept.
    if (failure.status == 503)
        return ApiException(ApiException::serviceUnavailableText(), 503, bodyCode());
    // Without a JSON object there is no server message to show. A 502 with an HTML page keeps
    // status 502 and the transport's message, but has no code.
    if (!failure.status || !failure.hasObjectBody())
        return ApiException(failure.message.isEmpty() ? QStringLiteral("Network error") : failure.message,
            failure.status, std::nullopt);
    const QJsonValue message = body.value(QStringLiteral("message"));
    return ApiException(message.isNull() || message.isUndefined() ? QStringLiteral("Request failed")
                                                                  : JsonRead::text(message),
        failure.status, bodyCode());
}

// Rethrows the stored error to find its type. An ApiException passes unchanged, so an error
// already normalized keeps its status and code.
ApiException ApiClient::normalizeError(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e;
    } catch (const HttpFailure &f) {
        return normalizeError(f);
    } catch (const std::exception &e) {
        return ApiException(QString::fromUtf8(e.what()));
    } catch (...) { }
    // Reached for a null pointer and for thrown objects outside the types caught above.
    return ApiException(QStringLiteral("Unknown error"));
}
