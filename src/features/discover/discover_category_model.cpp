/*
 * Supplies the page of one discover category with two lists, its show chart and its picked
 * episodes. The controller's sections hold the loaded data; whenever either reports a change,
 * refilter rebuilds both lists, dropping explicit items in minor mode, and announces the new
 * state. Refresh and retry only ask the controller to load, so their results come back along that
 * same path. Taps on a row go out through the service callbacks, with episodes first resolved to
 * an RssEpisode.
 */
#include "features/discover/discover_category_model.h"

#include "features/discover/discover_controller.h"
#include "utils/clock.h"
#include "utils/labels.h"

#include <QCoro/QCoroSignal>

using namespace Qt::StringLiterals;

int DiscoverEpisodeListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent yields zero, as Qt expects of list
    // models.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DiscoverEpisodeListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case ShowIdRole:
        return r.item.showId;
    case RssGuidRole:
        return r.item.rssGuid;
    case Qt::DisplayRole:
    case TitleRole:
        return r.item.title;
    case ShowTitleRole:
        return r.item.showTitle;
    case CoverUrlRole:
        return r.item.coverUrl;
    case CefrLevelRole:
        return r.item.cefrLevel.value_or(QString());
    case MetaRole:
        return r.meta;
    }
    return {};
}

QHash<int, QByteArray> DiscoverEpisodeListModel::roleNames() const
{
    return { { ShowIdRole, "showId" }, { RssGuidRole, "rssGuid" }, { TitleRole, "title" },
        { ShowTitleRole, "showTitle" }, { CoverUrlRole, "coverUrl" }, { CefrLevelRole, "cefrLevel" },
        { MetaRole, "meta" } };
}

// Gives QML a whole row as a map keyed by the role names, so a role added to roleNames and data
// appears here as well. An index out of range gives an empty map.
QVariantMap DiscoverEpisodeListModel::get(int row) const
{
    QVariantMap out;
    if (row < 0 || row >= m_rows.size())
        return out;
    const QModelIndex i = index(row);
    const auto names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        out.insert(QString::fromUtf8(it.value()), data(i, it.key()));
    return out;
}

void DiscoverEpisodeListModel::setRows(QList<Row> rows)
{
    // A reset makes views rebuild their delegates, so equal rows are left alone.
    if (rows == m_rows)
        return;
    // Taken before the move replaces m_rows. Swapping 20 rows for 20 others resets the model but
    // emits no countChanged.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

DiscoverCategoryModel::DiscoverCategoryModel(
    DiscoverController *controller, QString genreId, DiscoverCategoryServices services, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_genreId(std::move(genreId))
    , m_services(std::move(services))
    , m_chart(new ShowListModel(this))
    , m_episodes(new DiscoverEpisodeListModel(this))
{
    if (controller) {
        connect(controller->sectionFor(m_genreId), &DiscoverChartSection::changed, this,
            &DiscoverCategoryModel::refilter);
        connect(controller->episodeSectionFor(m_genreId), &DiscoverEpisodeSection::changed, this,
            &DiscoverCategoryModel::refilter);
    }
    // Shows what the sections already hold, without waiting for their next change. With a null
    // controller it leaves both lists empty.
    refilter();
}

bool DiscoverCategoryModel::hideExplicit() const
{
    // Asked on every refilter, so a switch of the mode shows at the next one. Without the callback
    // nothing is hidden.
    return m_services.minorMode && m_services.minorMode();
}

// Joins the parts that exist, so a missing duration or date leaves no stray dot, and with neither
// the line is empty. The relative time is worked out during refilter and stays as it was until the
// next one.
QString DiscoverCategoryModel::metaLine(const CategoryEpisodeItem &item) const
{
    QStringList parts;
    if (const auto d = Labels::episodeDurationLabel(item.durationMs, m_services.translate))
        parts << *d;
    if (item.publishedAt)
        parts << Labels::formatRelativeTime(
            *item.publishedAt, m_services.clock ? *m_services.clock : *Clock::system(), m_services.translate);
    return parts.join(u" · "_s);
}

void DiscoverCategoryModel::refilter()
{
    const bool hide = hideExplicit();
    QList<ShowListEntry> shows;
    QList<DiscoverEpisodeListModel::Row> rows;
    if (m_controller) {
        for (const auto &item : m_controller->sectionFor(m_genreId)->items())
            if (!hide || !item.isExplicit())
                shows << ShowListEntry::fromChart(item);
        for (const auto &item : m_controller->episodeSectionFor(m_genreId)->items())
            if (!hide || !item.isExplicit())
                rows << DiscoverEpisodeListModel::Row { item, metaLine(item) };
    }
    m_chart->setEntries(std::move(shows));
    m_episodes->setRows(std::move(rows));
    // Comes after both lists are filled, so a listener that reads chartState sees the new count.
    // It is emitted even when the rows are unchanged, since loading or error may have changed.
    Q_EMIT stateChanged();
}

QString DiscoverCategoryModel::chartState() const
{
    const DiscoverChartSection *section = m_controller ? m_controller->sectionFor(m_genreId) : nullptr;
    // Rows win over loading and error, so a refresh or a failed reload keeps the old chart on
    // screen. The count is taken after filtering: ten explicit shows in minor mode give "empty"
    // once loading is over without an error.
    if (m_chart->count() > 0)
        return u"rows"_s;
    if (section && section->loading())
        return u"loading"_s;
    if (section && section->error())
        return u"error"_s;
    return u"empty"_s;
}

QString DiscoverCategoryModel::errorText() const
{
    return m_controller ? m_controller->sectionFor(m_genreId)->errorText() : QString();
}

void DiscoverCategoryModel::refresh()
{
    refreshTask();
}

QCoro::Task<> DiscoverCategoryModel::refreshTask()
{
    // A second pull during a running refresh is ignored, so the flag is not cleared while the
    // first still loads.
    if (!m_controller || m_refreshing)
        co_return;
    QPointer<DiscoverCategoryModel> self(this);
    m_refreshing = true;
    Q_EMIT refreshingChanged();
    // Both side by side; the refresh ends when both have.
    QCoro::Task<> chart = m_controller->loadChart(m_genreId, true);
    QCoro::Task<> picks = m_controller->loadCategoryEpisodes(m_genreId, true);
    // QCoro tasks start when they are created, so both loads are already under way and awaiting
    // one after the other costs no more than the slower of them.
    co_await chart;
    co_await picks;
    // The model may be destroyed with its page during the loads; its members must not be touched
    // then.
    if (!self)
        co_return;
    m_refreshing = false;
    Q_EMIT refreshingChanged();
}

void DiscoverCategoryModel::retry()
{
    // Reloads the chart alone, the section whose error chartState and errorText report. The
    // returned task is dropped, and the result arrives through the section's changed signal.
    if (m_controller)
        m_controller->loadChart(m_genreId, true);
}

void DiscoverCategoryModel::openShow(int row) const
{
    const auto &entries = m_chart->entries();
    if (row < 0 || row >= entries.size() || !m_services.openShow)
        return;
    m_services.openShow(entries.at(row).showId);
}

// Prefers the cached feed episode with the row's guid and otherwise builds one from the row
// itself. A row that is not cached and has no audio address gives nullopt, on which openEpisode
// and playEpisode do nothing.
std::optional<RssEpisode> DiscoverCategoryModel::resolveEpisode(const CategoryEpisodeItem &item) const
{
    if (m_services.cachedEpisodes) {
        const QList<RssEpisode> cached = m_services.cachedEpisodes(item.showId);
        for (const auto &e : cached)
            if (e.guid == item.rssGuid)
                return e;
    }
    if (item.audioUrl.isEmpty())
        return std::nullopt;
    RssEpisode e;
    e.guid = item.rssGuid;
    e.title = item.title;
    e.audioUrl = item.audioUrl;
    e.publishedAt = item.publishedAt;
    e.durationMs = item.durationMs;
    // Left unset for an empty address, so that a missing cover stays distinct from a given one.
    if (!item.coverUrl.isEmpty())
        e.imageUrl = item.coverUrl;
    e.isExplicit = item.isExplicit();
    e.guidIsFallback = false;
    return e;
}

void DiscoverCategoryModel::openEpisode(int index) const
{
    const auto &rows = m_episodes->rows();
    if (index < 0 || index >= rows.size() || !m_services.openEpisodePage)
        return;
    const CategoryEpisodeItem &item = rows.at(index).item;
    const auto episode = resolveEpisode(item);
    if (!episode)
        return;
    // The row stores missing texts as empty strings, while the page arguments take optionals: ""
    // becomes nullopt and "News" stays "News".
    auto given = [](const QString &t) { return t.isEmpty() ? std::nullopt : std::optional<QString>(t); };
    m_services.openEpisodePage(EpisodeDetailArguments::forCatalogRow(
        *episode, item.showId, given(item.showTitle), given(item.author), given(item.coverUrl)));
}

void DiscoverCategoryModel::playEpisode(int index) const
{
    const auto &rows = m_episodes->rows();
    // Rows can be replaced between the tap and this call, so the index is checked against the
    // current list.
    if (index < 0 || index >= rows.size() || !m_services.play)
        return;
    const CategoryEpisodeItem &item = rows.at(index).item;
    const auto episode = resolveEpisode(item);
    if (!episode)
        return;
    m_services.play(*episode, item.coverUrl, item.showId, item.showTitle);
}
