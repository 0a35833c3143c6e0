#pragma once

#include "services/api/api_client.h"
#include "utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <exception>

// Small pieces shared by the API classes.
namespace ApiCall {

// A JSON body written in the given key order.
inline ApiRequest json(
    const QByteArray &method, const QString &path, const OrderedJson &body, const ApiPath::Query &query = {})
{
    ApiRequest r = ApiRequest::get(path, query);
    r.method = method;
    r.contentType = "application/json";
    r.body = body.toJson();
    return r;
}

inline void requireClient(const ApiClient *client)
{
    if (!client)
        throw ApiException(QStringLiteral("Request cancelled"));
}

// Runs a reader of the answer; a reading error reaches the caller as an ApiException with the
// error's text and no status or code.
template<typename F> auto read(F &&reader) -> decltype(reader())
{
    try {
        return reader();
    } catch (const ApiException &) {
        throw;
    } catch (const std::exception &e) {
        throw ApiException(QString::fromUtf8(e.what()));
    }
}

// Every JSON object of data[key] read by `fromJson`, in the server's order; nothing when the
// entry is not a list.
template<typename T, typename F> QList<T> readList(const QJsonObject &data, const QString &key, F fromJson)
{
    return read([&] {
        QList<T> out;
        const QJsonValue list = data.value(key);
        if (!list.isArray())
            return out;
        for (const QJsonValue &e : list.toArray())
            if (e.isObject())
                out.append(fromJson(e.toObject()));
        return out;
    });
}

} // namespace ApiCall
