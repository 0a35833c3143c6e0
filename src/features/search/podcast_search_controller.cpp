/*
 * Drives the podcast search page from typed text to an opened show. Typing, submitting, retrying
 * and picking a recent query all lead to search, which asks the Apple directory with the server as
 * fallback, or the server alone. Each search takes a new generation number, and an answer is used
 * only if its number is still the latest. body derives from query, error, results and flags what
 * the page shows, so code that changes them calls notifyBody afterwards. Opening a result may
 * first need its show id resolved.
 */
#include "features/search/podcast_search_controller.h"

#include "services/api/api_exception.h"
#include "services/catalog/apple_catalog_search.h"
#include "services/catalog/search_history_service.h"
#include "services/logger/log.h"
#include "utils/error_text.h"
#include "utils/text_spaces.h"

#include <QVariantMap>
#include <vector>

using namespace Qt::StringLiterals;

PodcastSearchController::PodcastSearchController(
    PodcastSearchServices services, std::unique_ptr<Ticker> debounce, QObject *parent)
    : SearchFieldController(parent)
    , m_services(std::move(services))
    , m_debounce(debounce ? std::move(debounce) : std::make_unique<QTimerTicker>())
{
    if (m_services.history)
        connect(m_services.history, &SearchHistoryService::revisionChanged, this,
            &PodcastSearchController::historyChanged);
    // Sets the starting point for notifyBody, so that bodyChanged first fires on a real change.
    m_lastBody = body();
}

PodcastSearchController::~PodcastSearchController()
{
    onClose();
}

void PodcastSearchController::setQuery(const QString &text)
{
    if (m_query == text)
        return;
    m_query = text;
    Q_EMIT queryChanged();
    notifyBody();
}

void PodcastSearchController::onQueryChanged(const QString &text, bool isComposing)
{
    setQuery(text);
    // Comes before the length and composing tests, so a search waiting for older text cannot fire
    // after the text has changed.
    m_debounce->stop();
    if (TextSpaces::trimmed(text).size() < minQueryLength) {
        reset();
        return;
    }
    // The field calls again with isComposing false when the input method commits.
    if (isComposing)
        return;
    // The text is captured by value, and the ticker is stopped from within its callback, so a
    // pause in typing leads to one search. Searches started by typing are not recorded in the
    // history.
    m_debounce->start(debounceMs, [this, text] {
        m_debounce->stop();
        search(text, false);
    });
}

// Searches at once instead of waiting for the pause, and asks for the query to be recorded.
void PodcastSearchController::submit()
{
    m_debounce->stop();
    if (TextSpaces::trimmed(m_query).size() < minQueryLength)
        return;
    search(m_query, true);
}

void PodcastSearchController::clearQuery()
{
    m_debounce->stop();
    setQuery(QString());
    reset();
}

void PodcastSearchController::retry()
{
    if (TextSpaces::trimmed(m_query).isEmpty())
        return;
    search(m_query, false);
}

void PodcastSearchController::searchRecent(const QString &entry)
{
    setQuery(entry);
    // Cancels a search still pending from typing, which would otherwise start later and take over
    // from this one.
    m_debounce->stop();
    search(entry, true);
}

void PodcastSearchController::clearHistory()
{
    if (m_services.history)
        m_services.history->clear();
}

void PodcastSearchController::rememberCurrentQuery()
{
    if (m_services.history)
        m_services.history->record(m_query);
}

void PodcastSearchController::onClose()
{
    m_debounce->stop();
}

// Returns to the state before any search but leaves the query alone. body then gives "recent" for
// a blank query and "nothing" for one that is too short to search.
void PodcastSearchController::reset()
{
    ++m_generation; // drops any search in flight
    const bool hadResults = !m_results.isEmpty();
    m_results.clear();
    m_errorText.reset();
    m_loading = false;
    m_searched = false;
    if (hadResults)
        Q_EMIT resultsChanged();
    Q_EMIT stateChanged();
    notifyBody();
}

QStringList PodcastSearchController::recentQueries() const
{
    return m_services.history ? m_services.history->entries() : QStringList();
}

// Explicit shows are filtered on reading while m_results keeps them all, so after a change of mode
// refreshVisible is enough and no new search is needed.
QList<SearchShowItem> PodcastSearchController::visibleResults() const
{
    if (!m_services.minorMode || !m_services.minorMode())
        return m_results;
    QList<SearchShowItem> out;
    for (const SearchShowItem &item : m_results)
        if (!item.isExplicit())
            out.append(item);
    return out;
}

QVariantList PodcastSearchController::visibleResultRows() const
{
    QVariantList rows;
    for (const SearchShowItem &item : visibleResults()) {
        // The id goes to QML as a double, the number type of JavaScript, and -1 stands for no
        // collection id.
        rows.append(QVariantMap {
            { u"showId"_s, item.showId },
            { u"title"_s, item.title },
            { u"author"_s, item.author },
            { u"coverUrl"_s, item.coverUrl },
            { u"cefrLevel"_s, item.cefrLevel.value_or(QString()) },
            { u"collectionId"_s, item.appleCollectionId ? double(*item.appleCollectionId) : -1.0 },
        });
    }
    return rows;
}

void PodcastSearchController::refreshVisible()
{
    Q_EMIT resultsChanged();
    notifyBody();
}

// The order of the tests is the precedence. An error hides results that are still held, while
// visible results hide loading, so the old list stays up during a new search. If the filter hides
// every hit of a finished search, the answer is "empty".
QString PodcastSearchController::body() const
{
    if (TextSpaces::trimmed(m_query).isEmpty())
        return u"recent"_s;
    if (m_errorText)
        return u"error"_s;
    const bool anyVisible = !visibleResults().isEmpty();
    if (m_loading && !anyVisible)
        return u"loading"_s;
    if (anyVisible)
        return u"results"_s;
    if (!m_searched)
        return u"nothing"_s;
    return u"empty"_s;
}

void PodcastSearchController::notifyBody()
{
    const QString now = body();
    if (now == m_lastBody)
        return;
    m_lastBody = now;
    Q_EMIT bodyChanged();
}

// The text is taken by value because the coroutine goes on after the caller has returned, when a
// reference could dangle. With record set, the query enters the history only if the search
// succeeds, even when it finds nothing.
QCoro::Task<> PodcastSearchController::search(QString text, bool record)
{
    QPointer<PodcastSearchController> self(this);
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_errorText.reset();
    Q_EMIT stateChanged();
    notifyBody();

    const QString trimmed = TextSpaces::trimmed(text);
    const bool directory = !m_services.source || m_services.source() == PodcastSearchSource::Apple;
    auto server = m_services.serverSearch;
    QList<SearchShowItem> answer;
    std::exception_ptr failure;
    // A failure is kept for later so that it passes the same test as an answer: an outdated search
    // that fails must not put its error over a newer one.
    try {
        if (directory) {
            answer = co_await directoryWithFallback(trimmed);
        } else {
            if (!server)
                throw ApiException(u"No backend search"_s);
            answer = co_await server(trimmed);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // self is tested first because m_generation may be read only while the controller exists.
    if (!self || generation != self->m_generation)
        co_return; // a newer search or a reset owns the state now

    if (failure) {
        Log::warning(u"Search shows failed q="_s + text + u": "_s + ErrorText::of(failure));
        self->m_errorText = self->m_services.translate(u"search.error"_s);
    } else {
        self->m_results = answer;
        Q_EMIT self->resultsChanged();
        if (record && self->m_services.history)
            self->m_services.history->record(text);
    }
    self->m_searched = true;
    self->m_loading = false;
    Q_EMIT self->stateChanged();
    self->notifyBody();
}

QCoro::Task<QList<SearchShowItem>> PodcastSearchController::directoryWithFallback(QString term)
{
    // Copies: the controller may go away while the requests run.
    const auto directorySearch = m_services.directorySearch;
    const auto server = m_services.serverSearch;
    const auto takenDown = m_services.collectionTakenDown;
    // Without a provider the language is zh-Hans; an empty answer from a provider is passed on as
    // it is.
    const std::optional<QString> native
        = m_services.nativeLanguage ? m_services.nativeLanguage() : std::optional<QString>(u"zh-Hans"_s);
    const QStringList storefronts = appleSearchStorefronts(native);

    // All storefronts at once, then each answer in storefront order.
    std::vector<QCoro::Task<QList<SearchShowItem>>> pending;
    // QCoro tasks start when they are called, not when awaited, so the requests run side by side
    // and the loop below merely collects them.
    if (directorySearch)
        for (const QString &storefront : storefronts)
            pending.push_back(directorySearch(term, storefront));
    QList<QList<SearchShowItem>> answered;
    for (size_t i = 0; i < pending.size(); ++i) {
        std::exception_ptr failure;
        // Caught for each storefront, so one failure costs only that storefront's hits.
        try {
            answered.append(co_await pending[i]);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            Log::warning(u"Apple search failed q="_s + term + u" storefront="_s + storefronts.at(qsizetype(i))
                + u": "_s + ErrorText::of(failure));
    }
    // This counts answers, not hits. If one storefront fails and another returns an empty list,
    // answered has one element and the server is not asked; the fallback is for the case where
    // none answered.
    if (answered.isEmpty()) {
        Log::warning(u"Apple search unavailable, fallback to server q="_s + term);
        if (!server)
            throw ApiException(u"No backend search"_s);
        QList<SearchShowItem> fallback = co_await server(term);
        co_return fallback;
    }
    QList<SearchShowItem> merged = mergeAppleSearchResults(answered);
    if (takenDown)
        merged.removeIf([&](const SearchShowItem &item) { return takenDown(item.appleCollectionId); });
    co_return merged;
}

void PodcastSearchController::setResolving(std::optional<qint64> id)
{
    if (m_resolving == id)
        return;
    m_resolving = id;
    Q_EMIT resolvingChanged();
}

// Has three outcomes: a show id, nothing when another resolution is already running, or an
// exception when the item lacks what is needed or the request fails. An item with its own show id
// needs no request.
QCoro::Task<std::optional<QString>> PodcastSearchController::resolveShowId(SearchShowItem item)
{
    if (!item.showId.isEmpty()) {
        std::optional<QString> own = item.showId;
        co_return own;
    }
    if (!item.appleCollectionId || !item.storefront)
        throw ApiException(u"Apple search item without collection id"_s);
    // One resolution runs at a time; a second tap meanwhile gets nothing, which openHit drops
    // silently.
    if (m_resolving)
        co_return std::nullopt;
    QPointer<PodcastSearchController> self(this);
    const qint64 collectionId = *item.appleCollectionId;
    const QString storefront = *item.storefront;
    setResolving(collectionId);
    auto resolve = m_services.resolveShow;
    QString showId;
    std::exception_ptr failure;
    try {
        if (!resolve)
            throw ApiException(u"No show resolution"_s);
        showId = co_await resolve(collectionId, storefront);
    } catch (...) {
        failure = std::current_exception();
    }
    // Done before the rethrow, so it happens on success and failure alike. If m_resolving stayed
    // set, later items that need resolving would get nothing.
    if (self)
        self->setResolving(std::nullopt);
    if (failure) {
        Log::warning(u"Resolve show failed collection="_s + QString::number(collectionId) + u" storefront="_s
            + storefront + u": "_s + ErrorText::of(failure));
        std::rethrow_exception(failure);
    }
    std::optional<QString> resolved = showId;
    co_return resolved;
}

// The row counts within the visible list, the same one visibleResultRows is built from; indexing
// m_results would open the wrong show when explicit items are hidden.
void PodcastSearchController::openResult(int row)
{
    const QList<SearchShowItem> visible = visibleResults();
    if (row < 0 || row >= visible.size())
        return;
    openHit(visible.at(row));
}

// openResult does not wait for this task, so failures are caught here and reported by openFailed.
// The item is a copy, since the result list may change while the request runs.
QCoro::Task<> PodcastSearchController::openHit(SearchShowItem item)
{
    QPointer<PodcastSearchController> self(this);
    std::optional<QString> showId;
    bool failed = false;
    try {
        showId = co_await resolveShowId(item);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return; // the page went away: open nothing
    if (failed) {
        Q_EMIT self->openFailed();
        co_return;
    }
    if (!showId)
        co_return;
    // Recorded before the signal, so nothing here touches the controller after openShow, even if a
    // slot closes the page.
    self->rememberCurrentQuery();
    Q_EMIT self->openShow(*showId);
}
