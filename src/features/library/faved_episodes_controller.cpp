/*
 * Keeps the current user's favourite episodes and turns them into the rows a QML list shows.
 * load() fetches the items, sorts them into m_items and calls refreshRows(), which filters out
 * explicit ones if asked, resolves an episode for the rest and hands the result to m_rows.
 * Changing the filter rebuilds the rows from m_items without a fetch. m_epoch ties a running fetch
 * to the user it was started for, so a late answer can't fill another user's list.
 */
#include "features/library/faved_episodes_controller.h"

#include "features/library/library_refresh.h"
#include "services/logger/log.h"
#include "utils/labels.h"

#include <QPointer>
#include <exception>

using namespace Qt::StringLiterals;

FavedEpisodesController::FavedEpisodesController(LibraryServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_rows(new LibraryRowsModel(this))
{
    // viewState() is computed from the rows, the loading flag and the error, so a change in these
    // has to be announced as a view state change as well.
    auto viewState = [this] { Q_EMIT viewStateChanged(); };
    connect(this, &FavedEpisodesController::itemsChanged, this, viewState);
    connect(this, &FavedEpisodesController::isLoadingChanged, this, viewState);
    connect(this, &FavedEpisodesController::errorTextChanged, this, viewState);
    connect(this, &FavedEpisodesController::hideExplicitChanged, this, viewState);
}

QCoro::Task<> FavedEpisodesController::load()
{
    // Set before the loading check, so a call that is otherwise ignored still marks the list as in
    // use for setUserId().
    m_used = true;
    if (m_isLoading)
        co_return;
    setIsLoading(true);
    setErrorText(std::nullopt);
    const quint64 epoch = m_epoch;
    // The controller may be destroyed while the fetch is awaited, so members are touched again
    // only after this pointer has been checked.
    QPointer<FavedEpisodesController> self(this);
    try {
        if (!m_services.listFaves)
            throw std::runtime_error("no favourites API");
        QList<FaveItem> fetched = co_await m_services.listFaves(FaveTargetType::Episode);
        // The loading flag is left alone here: setUserId() has already reset it, and a newer fetch
        // may have set it again.
        if (!self || m_epoch != epoch)
            co_return;
        m_items = LibraryOrder::byCreatedAtDesc(fetched);
        refreshRows();
        Q_EMIT itemsChanged();
        Log::info(u"Faved episodes loaded count="_s + QString::number(m_items.size()));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        Log::warning(u"Load faved episodes failed: "_s + QString::fromUtf8(e.what()));
        // A failure from a former user's fetch is logged but not shown. Items loaded earlier stay
        // in place.
        if (m_epoch == epoch)
            setErrorText(m_services.translate(u"discover.mine.followsError"_s));
    }
    if (self && m_epoch == epoch)
        setIsLoading(false);
}

void FavedEpisodesController::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    Q_EMIT refreshingChanged();
    std::function<void()> finished = [this] {
        m_refreshing = false;
        Q_EMIT refreshingChanged();
    };
    // QCoro tasks start eagerly, so the fetch begins while this argument is evaluated. The
    // callback can hold a bare `this` because run() checks the owner before calling it.
    LibraryRefresh::run(this, load(), m_services.refreshStatuses, std::move(finished));
}

void FavedEpisodesController::setHideExplicit(bool hide)
{
    if (hide == m_hideExplicit)
        return;
    m_hideExplicit = hide;
    refreshRows();
    Q_EMIT hideExplicitChanged();
}

int FavedEpisodesController::viewState() const
{
    // Rows win over loading and error, so a reload keeps the old list visible. The count is taken
    // after filtering: three items, all explicit and hidden, give Empty once idle without an
    // error.
    if (m_rows->count() > 0)
        return List;
    if (m_isLoading)
        return Loading;
    return m_errorText ? Error : Empty;
}

std::optional<RssEpisode> FavedEpisodesController::snapshotEpisode(const FaveItem &item)
{
    if (!item.audioUrl || item.audioUrl->isEmpty())
        return std::nullopt;
    RssEpisode e;
    e.guid = item.rssGuid;
    e.title = item.title;
    e.audioUrl = *item.audioUrl;
    e.durationMs = item.durationMs;
    if (!item.coverUrl.isEmpty())
        e.imageUrl = item.coverUrl;
    return e;
}

std::optional<RssEpisode> FavedEpisodesController::resolve(const FaveItem &item) const
{
    if (m_services.cachedFeed) {
        for (const RssEpisode &e : m_services.cachedFeed(item.showId))
            if (e.guid == item.rssGuid)
                return e;
    }
    // Reached without a cache function, or when the cached feed has no entry with this guid.
    return snapshotEpisode(item);
}

void FavedEpisodesController::setUserId(const QString &userId)
{
    if (userId == m_userId)
        return;
    m_userId = userId;
    ++m_epoch;
    const bool used = m_used;
    m_used = false;
    m_items.clear();
    refreshRows();
    setErrorText(std::nullopt);
    // Must come before load() below, which returns at once while the flag is still set by the
    // former user's fetch.
    setIsLoading(false);
    Q_EMIT itemsChanged();
    if (used && !userId.isEmpty())
        load();
}

void FavedEpisodesController::openRow(int row)
{
    // row() gives null for an index out of range, and a row that resolved to no episode has no
    // target; both make the call do nothing.
    if (const LibraryRow *r = m_rows->row(row); r && r->target && m_services.openEpisode)
        m_services.openEpisode(*r->target);
}

void FavedEpisodesController::playRow(int row)
{
    if (const LibraryRow *r = m_rows->row(row); r && r->target && m_services.playEpisode)
        m_services.playEpisode(*r->target);
}

void FavedEpisodesController::openShow(const QString &showId)
{
    if (!showId.isEmpty() && m_services.openShow)
        m_services.openShow(showId);
}

void FavedEpisodesController::requestStatus(int row)
{
    if (const LibraryRow *r = m_rows->row(row); r && m_services.requestStatus)
        m_services.requestStatus(r->showId, r->guid);
}

void FavedEpisodesController::setIsLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void FavedEpisodesController::setErrorText(std::optional<QString> text)
{
    if (text == m_errorText)
        return;
    m_errorText = std::move(text);
    Q_EMIT errorTextChanged();
}

void FavedEpisodesController::refreshRows()
{
    auto given = [](const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
    QList<LibraryRow> rows;
    for (const FaveItem &item : std::as_const(m_items)) {
        if (m_hideExplicit && item.isExplicit())
            continue;
        LibraryRow row;
        // Show "s1" with guid "g1" gives "fav-s1-g1".
        row.key = u"fav-"_s + item.showId + u'-' + item.rssGuid;
        row.showId = item.showId;
        row.guid = item.rssGuid;
        row.title = item.title;
        row.coverUrl = item.coverUrl;
        row.showTitle = item.showTitle.value_or(QString());
        row.infoLine
            = Labels::episodeDurationLabel(item.durationMs, m_services.translate).value_or(QString());
        row.transcriptBadge = true;
        if (const auto episode = resolve(item)) {
            row.target = LibraryEpisodeTarget { *episode, item.showId, row.showTitle, given(item.author),
                given(item.coverUrl) };
        } else {
            row.playable = false;
        }
        rows.append(std::move(row));
    }
    m_rows->setRows(std::move(rows));
    // Sent without comparing, since the new row count alone can switch viewState() between List
    // and another state.
    Q_EMIT viewStateChanged();
}
