#pragma once

#include "services/api/api_client.h"
#include "utils/ordered_json.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>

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
        const QJsonArray items = list.toArray();
        out.reserve(items.size());
        for (const QJsonValue &e : items)
            if (e.isObject())
                out.append(fromJson(e.toObject()));
        return out;
    });
}

// What a worker read: its value, or the error it met, thrown again on the caller's thread. The
// value is held by a shared pointer: awaiting a future hands back a copy of its result, and a
// list of thousands shared with the future's own copy would be copied item by item at its first
// change; this way take() moves the one value out.
template<typename T> struct WorkerRead {
    std::shared_ptr<T> value;
    std::exception_ptr error;

    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

// Decodes an answer from ApiClient::fetchUndecoded and runs `reader` on its data on a worker
// thread, so a body of megabytes does not hold the window still. `direct` may read a JSON body
// straight from its bytes first: it gives what `reader` would, or none, and then `reader`
// does the work. The worker gets its own copy of the bytes (the caller's answer may be
// released while it reads) and hands back plain values; both readers must touch nothing
// shared (no statics, no QObjects).
template<typename T, typename F, typename D>
QFuture<WorkerRead<T>> readOffThread(const ApiResponse &response, F reader, D direct)
{
    ApiResponse own;
    own.status = response.status;
    own.body = QByteArray(response.body.constData(), response.body.size());
    own.contentType = QByteArray(response.contentType.constData(), response.contentType.size());
    return QtConcurrent::run(
        [own = std::move(own), reader = std::move(reader), direct = std::move(direct)]() mutable {
            WorkerRead<T> out;
            QJsonObject data;
            try {
                if (ApiClient::hasJsonBody(own))
                    if (std::optional<T> value = read([&] { return direct(QByteArrayView(own.body)); }))
                        out.value = std::make_shared<T>(std::move(*value));
                if (!out.value) {
                    data = ApiClient::readData(own);
                    out.value = std::make_shared<T>(read([&] { return reader(data); }));
                }
            } catch (...) {
                out.value.reset();
                out.error = std::current_exception();
            }
            // Freeing a decoded answer of megabytes takes a while: another worker does it,
            // after the caller has what it asked for. Nothing read from it still points into it.
            QFuture<void> freeing
                = QtConcurrent::run([data = std::move(data), body = std::move(own.body)]() mutable {
                      data = QJsonObject();
                      body.clear();
                  });
            Q_UNUSED(freeing);
            return out;
        });
}

} // namespace ApiCall
