/*
 * Asks a podcast directory for shows: searchUrl() builds the address, search() performs one GET
 * and parseResults() turns the JSON body into items. Failures of transport, size, time or format
 * leave search() as ApiException, so a returned list, even an empty one, means the directory gave
 * a readable answer. The two free functions frame a wider search: one names the storefronts to
 * ask, the other joins the lists they gave. Searches may overlap, since they share only the base
 * address and the network manager.
 */
#include "services/catalog/apple_catalog_search.h"

#include "services/api/api_exception.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTimer>

using namespace Qt::StringLiterals;

AppleCatalogSearch::AppleCatalogSearch(QUrl baseUrl, QObject *parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_network(std::make_shared<QNetworkAccessManager>())
{
    // Redirects are followed, but not from https to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

AppleCatalogSearch::~AppleCatalogSearch() = default;

QUrl AppleCatalogSearch::searchUrl(const QString &term, const QString &storefront) const
{
    QUrl url = m_baseUrl;
    QString path = url.path();
    // A base ending in slashes would otherwise give a double slash: "/x/" and "/x" both become
    // "/x/search".
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + u"/search"_s);
    // Every value percent-encoded, so a term with '&', '+' or '#' stays one value.
    QByteArray query;
    auto put = [&query](const char *name, const QString &value) {
        if (!query.isEmpty())
            query += '&';
        query += name;
        query += '=';
        query += QUrl::toPercentEncoding(value);
    };
    put("term", term);
    put("media", u"podcast"_s);
    put("entity", u"podcast"_s);
    put("limit", QString::number(pageSize));
    put("country", storefront);
    // The query is already encoded, so StrictMode takes it as it stands; for the term "a&b" it
    // holds term=a%26b.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QList<SearchShowItem> AppleCatalogSearch::parseResults(const QByteArray &body, const QString &storefront)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw ApiException(u"iTunes search response is not JSON: "_s + error.errorString());
    // A top level that is no object yields an undefined value, which the array check below rejects
    // like a missing list.
    const QJsonValue results = doc.isObject() ? doc.object().value(u"results"_s) : QJsonValue();
    if (!results.isArray())
        throw ApiException(u"iTunes search response has no results"_s);
    QList<SearchShowItem> out;
    for (const QJsonValue &v : results.toArray()) {
        if (!v.isObject())
            continue;
        // An entry that fromApple() can't turn into a show is left out instead of failing the
        // whole answer.
        if (auto item = SearchShowItem::fromApple(v.toObject(), storefront))
            out.append(*item);
    }
    return out;
}

QCoro::Task<QList<SearchShowItem>> AppleCatalogSearch::search(QString term, QString storefront)
{
    // The coroutine's own reference keeps the manager alive across the wait, as deleting the
    // manager would delete its reply too. Declared before the reply, it is also released after it.
    std::shared_ptr<QNetworkAccessManager> network = m_network;
    QNetworkRequest request(searchUrl(term, storefront));
    request.setTransferTimeout(receiveTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    // Nothing heard within the connect time: give up.
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
        [r = reply.get()](qint64 received, qint64 total) {
            // The total is -1 while the length is unknown, so the bytes received are checked as
            // well; a declared length over 8 MiB stops the download early.
            if (received > maxBodyBytes || total > maxBodyBytes)
                r->abort();
        });
    connectTimer.start(connectTimeoutMs);
    // An overall limit of 8000 + 6 * 10000 = 68000 ms, for a reply that keeps trickling and so
    // never trips the transfer timeout.
    co_await qCoro(reply.get())
        .waitForFinished(std::chrono::milliseconds(connectTimeoutMs + receiveTimeoutMs * 6));
    connectTimer.stop();
    if (!reply->isFinished())
        reply->abort();
    // Stays 0 when no HTTP answer came, and the exception then carries no status.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        const QString message = reply->errorString();
        throw ApiException(message.isEmpty() ? u"Network error"_s : message,
            status > 0 ? std::optional<int>(status) : std::nullopt);
    }
    const QByteArray body = reply->readAll();
    co_return parseResults(body, storefront);
}

QStringList appleSearchStorefronts(const std::optional<QString> &nativeLanguage)
{
    QStringList out { u"us"_s }; // the learning language's storefronts, always English
    QString native;
    if (nativeLanguage == u"zh-Hans"_s)
        native = u"cn"_s;
    else if (nativeLanguage == u"ja"_s)
        native = u"jp"_s;
    if (!native.isEmpty() && !out.contains(native))
        out.append(native);
    return out;
}

QList<SearchShowItem> mergeAppleSearchResults(const QList<QList<SearchShowItem>> &lists)
{
    QList<SearchShowItem> out;
    QSet<qint64> taken;
    for (const QList<SearchShowItem> &list : lists) {
        for (const SearchShowItem &item : list) {
            // Earlier lists take precedence: ids 1, 2 and then 2, 3 give 1, 2, 3, with 2 taken
            // from the first list.
            if (!item.appleCollectionId || taken.contains(*item.appleCollectionId))
                continue;
            taken.insert(*item.appleCollectionId);
            out.append(item);
            if (out.size() == maxMergedAppleResults)
                return out;
        }
    }
    return out;
}
