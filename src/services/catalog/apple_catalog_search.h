#pragma once

#include "models/catalog_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;

// Client of the public podcast directory's search: its own connection (base address from the
// settings, 8 s to connect, 10 s to receive), none of the backend's headers.
class AppleCatalogSearch : public QObject {
    Q_OBJECT
public:
    static constexpr int pageSize = 25;
    static constexpr int connectTimeoutMs = 8000;
    static constexpr int receiveTimeoutMs = 10000;
    static constexpr qint64 maxBodyBytes = 8 * 1024 * 1024;

    explicit AppleCatalogSearch(QUrl baseUrl, QObject *parent = nullptr);
    ~AppleCatalogSearch() override;

    QUrl baseUrl() const { return m_baseUrl; }
    // The hits of one storefront in the directory's order; fails with ApiException.
    QCoro::Task<QList<SearchShowItem>> search(QString term, QString storefront);
    // The request address for a term and storefront.
    QUrl searchUrl(const QString &term, const QString &storefront) const;
    // A body of the directory's search answer; throws ApiException when it has no results list.
    static QList<SearchShowItem> parseResults(const QByteArray &body, const QString &storefront);

private:
    QUrl m_baseUrl;
    // Shared with requests in flight, which may outlive this object.
    std::shared_ptr<QNetworkAccessManager> m_network;
};

// The storefronts to ask for a native language: "us", then "cn" for "zh-Hans" or "jp" for "ja".
QStringList appleSearchStorefronts(const std::optional<QString> &nativeLanguage);
// The answered lists in storefront order into one: the first hit of a collection id wins, hits
// without one are dropped, at most 50.
QList<SearchShowItem> mergeAppleSearchResults(const QList<QList<SearchShowItem>> &lists);
constexpr int maxMergedAppleResults = 50;
