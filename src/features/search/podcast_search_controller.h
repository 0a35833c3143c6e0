#pragma once

#include "features/search/search_field_controller.h"
#include "models/catalog_models.h"
#include "utils/ticker.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class SearchHistoryService;

// What one search page's controller works with; the wiring fills it from the service graph.
struct PodcastSearchServices {
    using Hits = QList<SearchShowItem>;
    // One storefront of the public directory (AppleCatalogSearch::search).
    std::function<QCoro::Task<Hits>(QString term, QString storefront)> directorySearch;
    // The backend's own search (PodcastApi::searchShows).
    std::function<QCoro::Task<Hits>(QString query)> serverSearch;
    // PodcastApi::resolveShow.
    std::function<QCoro::Task<QString>(qint64 collectionId, QString storefront)> resolveShow;
    // Where searches go; none: the directory.
    std::function<PodcastSearchSource()> source;
    // The native language of the language settings; none: "zh-Hans".
    std::function<std::optional<QString>()> nativeLanguage;
    // TakedownService::isAppleCollectionTakenDown; none: nothing is hidden.
    std::function<bool(std::optional<qint64>)> collectionTakenDown;
    SearchHistoryService *history = nullptr;
    // Minor mode hides explicit hits; the wiring calls refreshVisible() when it changes.
    std::function<bool()> minorMode;
    Translator translate;
};

// The state of one search page: the query, the debounced search (600 ms, at least two
// characters, never while an input method composes), the hits, loading / error / searched,
// the history chips and opening a hit. Every search and every reset takes a new generation;
// only the newest answer is applied.
class PodcastSearchController : public SearchFieldController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("SearchScreens.createSearch makes it")
    Q_PROPERTY(QVariantList results READ visibleResultRows NOTIFY resultsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool searched READ searched NOTIFY stateChanged)
    Q_PROPERTY(double resolvingCollectionId READ resolvingCollectionIdValue NOTIFY resolvingChanged)
    Q_PROPERTY(QStringList recentQueries READ recentQueries NOTIFY historyChanged)
    Q_PROPERTY(QString body READ body NOTIFY bodyChanged)
public:
    static constexpr int debounceMs = 600;
    static constexpr int minQueryLength = 2;

    // `debounce` null: a QTimer.
    explicit PodcastSearchController(
        PodcastSearchServices services, std::unique_ptr<Ticker> debounce = {}, QObject *parent = nullptr);
    ~PodcastSearchController() override;

    QString query() const override { return m_query; }
    void onQueryChanged(const QString &text, bool isComposing = false) override;
    void submit() override;
    void clearQuery() override;
    Q_INVOKABLE void retry();
    Q_INVOKABLE void searchRecent(const QString &entry);
    Q_INVOKABLE void clearHistory();
    Q_INVOKABLE void rememberCurrentQuery();
    // Cancels the debounce timer (also on destruction).
    Q_INVOKABLE void onClose();
    // Minor mode changed: the visible hits follow without a new search.
    Q_INVOKABLE void refreshVisible();
    // Opens the visible hit at `row`: resolves it, records the query, then emits openShow, or
    // openFailed when the resolution failed. Nothing while another hit is being resolved.
    Q_INVOKABLE void openResult(int row);

    const QList<SearchShowItem> &results() const { return m_results; }
    QList<SearchShowItem> visibleResults() const;
    QVariantList visibleResultRows() const;
    bool loading() const { return m_loading; }
    QString errorText() const { return m_errorText.value_or(QString()); }
    bool hasError() const { return m_errorText.has_value(); }
    bool searched() const { return m_searched; }
    std::optional<qint64> resolvingCollectionId() const { return m_resolving; }
    double resolvingCollectionIdValue() const { return m_resolving ? double(*m_resolving) : -1; }
    QStringList recentQueries() const;
    bool debouncePending() const { return m_debounce->isActive(); }
    // What the page shows: "recent", "error", "loading", "results", "nothing" or "empty".
    QString body() const;

    // Searches the text now (trimmed); records it in the history when it succeeds.
    QCoro::Task<> search(QString text, bool record);
    // The backend show id of a hit: its own, or the directory's collection resolved. None while
    // another resolution runs.
    QCoro::Task<std::optional<QString>> resolveShowId(SearchShowItem item);

Q_SIGNALS:
    void resultsChanged();
    void stateChanged();
    void resolvingChanged();
    void historyChanged();
    void bodyChanged();
    void openShow(const QString &showId);
    void openFailed();

private:
    QCoro::Task<QList<SearchShowItem>> directoryWithFallback(QString term);
    QCoro::Task<> openHit(SearchShowItem item);
    void reset();
    void setQuery(const QString &text);
    void setResolving(std::optional<qint64> id);
    void notifyBody();

    PodcastSearchServices m_services;
    std::unique_ptr<Ticker> m_debounce;
    QString m_query;
    QList<SearchShowItem> m_results;
    bool m_loading = false;
    std::optional<QString> m_errorText;
    bool m_searched = false;
    std::optional<qint64> m_resolving;
    quint64 m_generation = 0;
    QString m_lastBody;
};
