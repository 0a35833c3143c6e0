/*
 * Loads a chart through the injected fetch and fills the show model with it. reload() marks the
 * state as loading and starts the run() coroutine with a new generation number; run() turns a
 * failure into error text and publishes its result if no newer reload has begun. The cover
 * addresses are worked out from the model's rows on demand.
 */
#include "catalog_gallery_controller.h"

#include <QPointer>
#include <QUrl>
#include <exception>

CatalogGalleryController::CatalogGalleryController(Fetch fetch, QObject *parent)
    : QObject(parent)
    , m_fetch(std::move(fetch))
    , m_shows(new ShowListModel(this))
{ }

QString CatalogGalleryController::sampleCoverUrl() const
{
    for (const ShowListEntry &e : m_shows->entries()) {
        const QUrl url(e.coverUrl);
        if (url.scheme() == u"http" || url.scheme() == u"https")
            return e.coverUrl;
    }
    return {};
}

QString CatalogGalleryController::failingCoverUrl() const
{
    // The last path segment is replaced on the same host: a/b.jpg becomes a/no-such-cover.jpg.
    const QString sample = sampleCoverUrl();
    return sample.isEmpty() ? QString()
                            : QUrl(sample).resolved(QUrl(QStringLiteral("no-such-cover.jpg"))).toString();
}

void CatalogGalleryController::reload()
{
    m_loading = true;
    m_error.clear();
    Q_EMIT stateChanged();
    run(++m_generation);
}

QCoro::Task<> CatalogGalleryController::run(int generation)
{
    QPointer<CatalogGalleryController> self(this);
    QList<ShowListEntry> entries;
    QString error;
    try {
        if (!m_fetch)
            throw std::runtime_error("no catalog");
        const QList<ChartItem> items = co_await m_fetch();
        for (const ChartItem &item : items)
            entries.append(ShowListEntry::fromChart(item));
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // Only the newest reload reaches the page.
    if (!self || generation != self->m_generation)
        co_return;
    // Rows go in before stateChanged(), because the cover properties are read from them on that
    // signal. A failed fetch leaves `entries` empty and so clears the list.
    self->m_shows->setEntries(entries);
    self->m_error = error;
    self->m_loading = false;
    Q_EMIT self->stateChanged();
}
