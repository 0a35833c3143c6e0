#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct GotrueRequestOptions {
    HeaderList headers; // empty: the client's defaults
    std::optional<QString> accessToken;
    std::optional<QByteArray> body; // JSON text; none sends "{}"
    QList<QPair<QString, QString>> query;
    bool raw = false;
};

// The one request routine of the auth client: headers, body, and the mapping of every
// failure to an AuthException kind.
class GotrueFetch {
public:
    static constexpr const char *apiVersion = "2024-01-01";

    GotrueFetch(QNetworkAccessManager *network, HeaderList defaultHeaders, int transferTimeoutMs = 30000);

    // The decoded JSON answer ({} for an empty body); with raw, the answer text as a string.
    QCoro::Task<QJsonValue> request(QUrl url, QByteArray method, GotrueRequestOptions options);

    const HeaderList &defaultHeaders() const { return m_defaultHeaders; }

    // Pure rules, exposed for tests.
    static std::optional<QDate> parseApiVersion(const QByteArray &header);
    [[noreturn]] static void throwForStatus(int status, const QByteArray &body, const QByteArray &contentType,
        const QByteArray &apiVersionHeader);

private:
    QPointer<QNetworkAccessManager> m_network;
    HeaderList m_defaultHeaders;
    int m_timeoutMs;
};

// Form encoding of browser URLs: unreserved as is, space as "+", the rest %XX.
QString formEncode(const QString &text);
