/*
 * Sends one HTTP request to the auth server and turns the outcome into a JSON value or a thrown
 * AuthException. GotrueFetch::request builds the address, headers and body, waits for the reply
 * and sorts the result: no HTTP status is retryable, a status outside 200 to 299 goes to
 * throwForStatus, and the rest is decoded. throwForStatus picks the exception kind from the
 * status, the body and the API version the server answered with.
 */
#include "auth_client/gotrue_fetch.h"

#include "auth_client/auth_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrlQuery>
#include <qcoro/qcoronetworkreply.h>

namespace {

QString decodeInCharset(const QByteArray &body, const QByteArray &contentType)
{
    static const QRegularExpression charsetRe(
        QStringLiteral("charset\\s*=\\s*\"?([A-Za-z0-9._:-]+)"), QRegularExpression::CaseInsensitiveOption);
    const auto m = charsetRe.match(QString::fromLatin1(contentType));
    if (m.hasMatch()) {
        QStringDecoder decoder(m.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

// Takes the first of the four keys that is present, even if its value is null or not text: with
// msg null and error "x" the message is "null". With none of the keys, the whole object becomes
// the message.
QString messageOf(const QJsonValue &body)
{
    if (!body.isObject()) {
        if (body.isString())
            return body.toString();
        // QJsonDocument holds only an object or an array, so a bare value is wrapped in an array
        // and the brackets are cut off again: 42 becomes [42], then 42.
        return QString::fromUtf8(QJsonDocument(QJsonArray { body }).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    }
    const QJsonObject o = body.toObject();
    for (const char *key : { "msg", "message", "error_description", "error" }) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            continue;
        if (v.isString())
            return v.toString();
        if (v.isNull())
            return QStringLiteral("null");
        return QString::fromUtf8(QJsonDocument(QJsonArray { v }).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// nullopt means there is no usable list, while an empty result means the server sent an empty one.
// A single non-text entry discards the whole list.
std::optional<QStringList> textReasons(const QJsonValue &weak)
{
    if (!weak.isObject())
        return std::nullopt;
    const QJsonValue reasons = weak.toObject().value(QLatin1String("reasons"));
    if (!reasons.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &r : reasons.toArray()) {
        if (!r.isString())
            return std::nullopt;
        out << r.toString();
    }
    return out;
}

} // namespace

GotrueFetch::GotrueFetch(QNetworkAccessManager *network, HeaderList defaultHeaders, int transferTimeoutMs)
    : m_network(network)
    , m_defaultHeaders(std::move(defaultHeaders))
    , m_timeoutMs(transferTimeoutMs)
{ }

std::optional<QDate> GotrueFetch::parseApiVersion(const QByteArray &header)
{
    // The pattern has no end anchor, so text after the day is accepted. It also lets 2024-02-30
    // through, which QDate::isValid then turns down.
    static const QRegularExpression re(
        QStringLiteral("^(2[0-9]{3})-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])"));
    const auto m = re.match(QString::fromLatin1(header));
    if (!m.hasMatch())
        return std::nullopt;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid())
        return std::nullopt;
    return d;
}

void GotrueFetch::throwForStatus(
    int status, const QByteArray &body, const QByteArray &contentType, const QByteArray &apiVersionHeader)
{
    // Tested before the body is parsed: a 5xx answer may be a proxy's HTML page, which would
    // otherwise end as an unknown error instead of a retryable one.
    if (status >= 500)
        throw AuthException::retryable(decodeInCharset(body, contentType), status);
    if (body.isEmpty())
        throw AuthException::unknown(
            QStringLiteral("Received an empty response with status code %1").arg(status), status, QString());
    QJsonParseError err {};
    // Wrap so that a bare JSON value (a string, a number) also counts as JSON.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &err);
    // The size test catches bodies that are valid only inside the added brackets: 1,2 gives two
    // elements and a lone space gives none.
    if (err.error != QJsonParseError::NoError || doc.array().size() != 1)
        throw AuthException::unknown(
            QStringLiteral("Failed to decode error response"), std::nullopt, err.errorString());
    const QJsonValue json = doc.array().first();
    const QJsonObject obj = json.toObject();

    const auto version = parseApiVersion(apiVersionHeader);
    // The version in the answer decides where the code is read: "code" from 2024-01-01 on,
    // "error_code" before that or without a valid header.
    const bool newCodes = version && *version >= QDate(2024, 1, 1);
    std::optional<QString> code;
    const QJsonValue codeValue = obj.value(newCodes ? QLatin1String("code") : QLatin1String("error_code"));
    if (json.isObject() && codeValue.isString())
        code = codeValue.toString();

    const QString message = messageOf(json);
    if (json.isObject()) {
        const QJsonValue weak = obj.value(QLatin1String("weak_password"));
        // Without a code, only a non-empty list of reasons marks a weak password. With the code
        // weak_password the kind is settled, and missing reasons become an empty list.
        if (!code) {
            const auto reasons = textReasons(weak);
            if (reasons && !reasons->isEmpty())
                throw AuthException::weakPassword(message, status, *reasons);
        } else if (*code == QLatin1String("weak_password")) {
            throw AuthException::weakPassword(message, status, textReasons(weak).value_or(QStringList {}));
        }
    }
    throw AuthException::api(message, status, code);
}

// The parameters are taken by value so that they live in the coroutine frame during the wait.
// After the co_await the code uses them and the reply, but no member.
QCoro::Task<QJsonValue> GotrueFetch::request(QUrl url, QByteArray method, GotrueRequestOptions options)
{
    if (!m_network)
        throw AuthException::retryable(QStringLiteral("Network unavailable"), std::nullopt);

    // An entry in options.query replaces a same-named one already in the address; if options.query
    // repeats a key, the last value wins.
    QUrlQuery merged(url);
    for (const auto &[k, v] : options.query) {
        merged.removeAllQueryItems(k);
        merged.addQueryItem(k, v);
    }
    url.setQuery(merged);

    QNetworkRequest req(url);
    req.setTransferTimeout(m_timeoutMs);
    // Redirects are not followed, so a 302 reaches throwForStatus like other non-2xx answers.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The caller's headers replace the defaults as a whole. Headers set further down override
    // same-named entries from either list.
    const HeaderList &headers = options.headers.isEmpty() ? m_defaultHeaders : options.headers;
    for (const auto &[name, value] : headers)
        req.setRawHeader(name, value);
    req.setRawHeader("x-supabase-api-version", apiVersion);
    if (options.accessToken)
        req.setRawHeader("Authorization", "Bearer " + options.accessToken->toUtf8());
    const QByteArray body = options.body.value_or(QByteArrayLiteral("{}"));
    if (method != "GET")
        req.setRawHeader("Content-Type", "application/json");

    QNetworkReply *reply
        = method == "GET" ? m_network->get(req) : m_network->sendCustomRequest(req, method, body);
    co_await reply;
    // Deletion waits for the event loop and nothing below suspends, so the reply can still be read
    // until the coroutine ends.
    reply->deleteLater();

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid())
        throw AuthException::retryable(reply->errorString(), std::nullopt);
    const int status = statusAttr.toInt();
    const QByteArray answer = reply->readAll();
    if (status < 200 || status > 299)
        throwForStatus(
            status, answer, reply->rawHeader("Content-Type"), reply->rawHeader("x-supabase-api-version"));
    // A 2xx status can still come with an error, such as a connection lost halfway through the
    // body.
    if (reply->error() != QNetworkReply::NoError)
        throw AuthException::retryable(reply->errorString(), std::nullopt);

    if (options.raw)
        co_return QJsonValue(QString::fromUtf8(answer));
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = toUtf16.decode(answer);
    if (toUtf16.hasError())
        throw AuthException::retryable(QStringLiteral("Answer is not UTF-8"), std::nullopt);
    if (text.isEmpty())
        co_return QJsonValue(QJsonObject {});
    QJsonParseError err {};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &err);
    if (err.error != QJsonParseError::NoError || doc.array().size() != 1)
        throw AuthException::retryable(err.errorString(), std::nullopt);
    co_return doc.array().first();
}

// Works on UTF-8 bytes, so one character can give several escapes: é becomes %C3%A9, while /
// becomes %2F.
QString formEncode(const QString &text)
{
    QString out;
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
            || u == '_' || u == '~')
            out += QLatin1Char(c);
        else if (u == ' ')
            out += u'+';
        else
            out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}
