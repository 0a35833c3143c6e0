/*
 * Holds a chart section and a picks section per genre and fills them on demand. Selecting a tab,
 * starting up, closing the editor and invalidating all end in ensureLoadedForTab, which turns the
 * tab into a genre and starts two independent loads. Each load marks its section as loading,
 * awaits the service call, then stores the result and emits changed, so views watch the section
 * and not the load. The loads run as coroutines and can resume after the controller is gone, which
 * is why they hold guarded pointers.
 */
#include "features/discover/discover_controller.h"

#include "services/catalog/discover_nav_prefs_service.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/language/language_settings_service.h"
#include "services/logger/log.h"
#include "services/net_state/net_state_service.h"
#include "utils/error_text.h"

#include <exception>

using namespace Qt::StringLiterals;

DiscoverController::DiscoverController(DiscoverServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Not kept in m_workers, so the tab strip goes on following the preferences after onClose.
    if (m_services.prefs)
        connect(m_services.prefs, &DiscoverNavPrefsService::categoriesChanged, this,
            &DiscoverController::tabsChanged);
}

DiscoverController::~DiscoverController()
{
    onClose();
}

void DiscoverController::onInit()
{
    // m_selectedTab starts at 1, so a fresh controller loads the first visible category and not
    // the Library.
    ensureLoadedForTab(m_selectedTab);
    // Drops connections from an earlier onInit; without this a second call would make every
    // network or language change invalidate twice.
    onClose();
    if (m_services.netState)
        m_workers << connect(
            m_services.netState, &NetStateService::stateChanged, this, &DiscoverController::invalidateCharts);
    if (m_services.language)
        m_workers << connect(m_services.language, &LanguageSettingsService::nativeLanguageChanged, this,
            &DiscoverController::invalidateCharts);
}

void DiscoverController::onClose()
{
    for (const auto &c : std::as_const(m_workers))
        disconnect(c);
    m_workers.clear();
}

QList<PodcastCategory> DiscoverController::categories() const
{
    return m_services.prefs ? m_services.prefs->visibleCategories() : QList<PodcastCategory>();
}

std::optional<QString> DiscoverController::genreIdForTab(int tab) const
{
    // Tab numbers run one ahead of list indexes because the Library takes 0. With three
    // categories, tab 3 reads index 2 and tab 4 has no genre.
    if (tab <= 0)
        return std::nullopt;
    const QList<PodcastCategory> list = categories();
    if (tab - 1 >= list.size())
        return std::nullopt;
    return list.at(tab - 1).genreId;
}

QVariantList DiscoverController::tabs() const
{
    QVariantList out;
    out << QVariantMap { { u"index"_s, 0 }, { u"label"_s, m_services.translate(u"discover.tab.mine"_s) },
        { u"genreId"_s, QString() } };
    const QLocale locale = m_services.translate.currentLocale();
    const QList<PodcastCategory> list = categories();
    for (int k = 0; k < list.size(); ++k)
        out << QVariantMap { { u"index"_s, k + 1 }, { u"label"_s, list.at(k).localizedName(locale) },
            { u"genreId"_s, list.at(k).genreId } };
    return out;
}

int DiscoverController::tabAfterEdit(const std::optional<QString> &rememberedGenre) const
{
    if (!rememberedGenre)
        return 0;
    const QList<PodcastCategory> list = categories();
    for (int k = 0; k < list.size(); ++k)
        if (list.at(k).genreId == *rememberedGenre)
            return k + 1;
    // Also reached when no category is visible; genreIdForTab(1) then finds nothing and no load
    // starts.
    return 1;
}

void DiscoverController::editorClosed(const std::optional<QString> &rememberedGenre)
{
    const int tab = tabAfterEdit(rememberedGenre);
    // Selects first, so a slot on navEditClosed already reads the new selectedTab.
    syncTabAfterPrefsChange(tab);
    Q_EMIT navEditClosed(tab);
}

DiscoverChartSection *DiscoverController::sectionFor(const QString &genreId)
{
    // A reference into the hash: operator[] inserts a null pointer for a new genre, and the
    // assignment below stores the section in that slot. The section is a child of the controller,
    // which deletes it.
    auto *&section = m_charts[genreId];
    if (!section)
        section = new DiscoverChartSection(this);
    return section;
}

DiscoverEpisodeSection *DiscoverController::episodeSectionFor(const QString &genreId)
{
    auto *&section = m_episodes[genreId];
    if (!section)
        section = new DiscoverEpisodeSection(this);
    return section;
}

QString DiscoverController::storefront() const
{
    return m_services.devMode ? m_services.devMode->chartStorefront() : u"us"_s;
}

std::optional<QString> DiscoverController::nativeLang() const
{
    if (!m_services.language)
        return std::nullopt;
    const QString lang = m_services.language->nativeLang();
    return lang.isEmpty() ? std::nullopt : std::optional<QString>(lang);
}

QCoro::Task<> DiscoverController::loadChart(QString genreId, bool force)
{
    QPointer<DiscoverChartSection> section = sectionFor(genreId);
    // Tested before force, so even a forced refresh is dropped while a request runs.
    if (section->m_loading)
        co_return;
    // m_loaded can still be true from an earlier success when a later refresh failed; the error
    // test lets such a chart load again without force.
    if (section->m_loaded && !force && !section->m_error)
        co_return;
    section->m_error.reset();
    section->m_loading = true;
    Q_EMIT section->changed();
    QPointer<DiscoverController> self(this);
    // Kept for later instead of being handled in the catch block, so success and failure both pass
    // the lifetime check first.
    std::exception_ptr failure;
    QList<ChartItem> items;
    try {
        if (!m_services.listChart)
            throw std::runtime_error("no catalog API");
        const std::optional<QString> lang = nativeLang();
        const QString store = storefront();
        items = co_await m_services.listChart(genreId, lang, store);
    } catch (...) {
        failure = std::current_exception();
    }
    // The await may have outlasted the controller or the section. Logging the failure is harmless,
    // but m_services and the section must not be touched before this test.
    if (!self || !section)
        co_return;
    if (failure) {
        Log::warning(u"Load discover chart failed genre="_s + genreId + u": "_s + ErrorText::of(failure));
        // The items and m_loaded stay as they were, so rows from an earlier load remain next to
        // the error.
        section->m_error = m_services.translate(u"discover.chart.error"_s);
    } else {
        section->m_items = items;
        section->m_loaded = true;
        Log::info(u"Discover chart loaded genre="_s + genreId + u" count="_s + QString::number(items.size()));
    }
    section->m_loading = false;
    Q_EMIT section->changed();
}

QCoro::Task<> DiscoverController::loadCategoryEpisodes(QString genreId, bool force)
{
    QPointer<DiscoverEpisodeSection> section = episodeSectionFor(genreId);
    // This section has no error to consult: after a failed first load m_loaded is still false, and
    // that alone makes the next selection try again.
    if (section->m_loading || (section->m_loaded && !force))
        co_return;
    section->m_loading = true;
    Q_EMIT section->changed();
    QPointer<DiscoverController> self(this);
    std::exception_ptr failure;
    QList<CategoryEpisodeItem> items;
    try {
        if (!m_services.listCategoryEpisodes)
            throw std::runtime_error("no catalog API");
        const std::optional<QString> lang = nativeLang();
        const QString store = storefront();
        items = co_await m_services.listCategoryEpisodes(genreId, lang, store);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !section)
        co_return;
    if (failure) {
        // Failure is only logged. The section keeps the items it had, and clearing m_loading below
        // lets a later request through.
        Log::warning(u"Load discover episodes failed genre="_s + genreId + u": "_s + ErrorText::of(failure));
    } else {
        section->m_items = items;
        section->m_loaded = true;
        Log::info(
            u"Discover episodes loaded genre="_s + genreId + u" count="_s + QString::number(items.size()));
    }
    section->m_loading = false;
    Q_EMIT section->changed();
}

void DiscoverController::selectTab(int tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
    ensureLoadedForTab(tab);
}

void DiscoverController::syncTabAfterPrefsChange(int tab)
{
    const bool changed = tab != m_selectedTab;
    m_selectedTab = tab;
    if (changed)
        Q_EMIT selectedTabChanged();
    // Runs even when the number is unchanged, unlike selectTab: after an edit, tab 2 may stand for
    // another genre that has not been loaded.
    ensureLoadedForTab(tab);
}

void DiscoverController::invalidateCharts()
{
    for (auto *s : std::as_const(m_charts)) {
        // Chart rows stay visible while marked stale, whereas the picks below are emptied at once.
        // Only the selected tab reloads now; the others wait until they are selected.
        s->m_loaded = false;
        Q_EMIT s->changed();
    }
    for (auto *s : std::as_const(m_episodes)) {
        s->m_loaded = false;
        s->m_items.clear();
        Q_EMIT s->changed();
    }
    ensureLoadedForTab(m_selectedTab);
}

void DiscoverController::ensureLoadedForTab(int tab)
{
    const auto genre = genreIdForTab(tab);
    if (!genre)
        return;
    // Neither task is awaited, so both requests run side by side. Errors from the service calls
    // are caught inside the tasks and do not surface here.
    loadChart(*genre);
    loadCategoryEpisodes(*genre);
}
