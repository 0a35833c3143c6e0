#pragma once

#include "services/api/api_path.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

#include <QObject>

class QNetworkReply;

// Cancels the requests that carry it: one not yet sent is never sent, a running one is aborted
// (its caller gets a failure without status).
class ApiCancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isCancelled() const { return m_cancelled; }
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        Q_EMIT cancelled();
    }
Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct MultipartField {
    QByteArray name;
    QString fileName; // empty for a plain field
    QByteArray contentType;
    QByteArray data;
};

// One backend request. Build the path with ApiPath; the client encodes the query.
struct ApiRequest {
    QByteArray method = "GET";
    QString path; // "/api/v1/..." below the API base address, already encoded
    ApiPath::Query query;
    HeaderList headers;
    QByteArray body;
    QByteArray contentType;
    QList<MultipartField> multipart; // non-empty: a multipart/form-data body; never resent
    // The account deletion call: no bearer token is added and a 401 is not recovered.
    bool accountDeletionRequest = false;
    // A 2xx JSON body is left undecoded (ApiResponse::json stays undefined): its reader decodes
    // it off the UI thread (ApiClient::fetchUndecoded, readData).
    bool undecodedJson = false;
    std::shared_ptr<ApiCancelToken> cancel; // optional

    static ApiRequest get(const QString &path, const ApiPath::Query &query = {});
    static ApiRequest del(const QString &path, const ApiPath::Query &query = {});
    // A JSON body (object or list) with "application/json".
    static ApiRequest withJson(const QByteArray &method, const QString &path, const QJsonValue &body,
        const ApiPath::Query &query = {});
    static ApiRequest post(const QString &path, const QJsonValue &body = QJsonObject())
    {
        return withJson("POST", path, body);
    }

    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
    void setHeader(const QByteArray &name, const QByteArray &value); // replaces same-named ones
};

// A 2xx answer.
struct ApiResponse {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    // The decoded body when the answer declared a JSON type; undefined otherwise.
    QJsonValue json = QJsonValue(QJsonValue::Undefined);
    HeaderList headers;

    QByteArray header(const QByteArray &name) const;
};

// The HTTP layer's failure: a non-2xx answer, or none at all (status absent).
class HttpFailure : public std::exception {
public:
    std::optional<int> status;
    QByteArray body;
    QJsonValue json = QJsonValue(QJsonValue::Undefined); // as ApiResponse::json
    QString message; // the transport's own text; may be empty
    bool streamed = false; // the body was read raw from a stream and not decoded

    bool hasObjectBody() const { return json.isObject(); }
    const char *what() const noexcept override { return "HttpFailure"; }
};

// A 2xx answer still being received (event streams). Dropping it aborts the transfer.
struct ApiStream {
    int status = 0;
    QByteArray contentType;
    std::shared_ptr<QNetworkReply> reply; // read with readyRead/readAll; finished ends it
};
