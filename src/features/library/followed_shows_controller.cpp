/*
 * Presents the timeline controller's follows as a sorted list of shows. It stores no follows
 * itself: rebuild() reads them again from m_timeline whenever the follows, the explicit filter or
 * the sort order change. Loading and error states are also read through from the timeline, whose
 * view state signal is forwarded.
 */
#include "features/library/followed_shows_controller.h"

#include <algorithm>

FollowedShowsController::FollowedShowsController(
    MineTimelineController *timeline, std::function<void(const QString &)> openShow, QObject *parent)
    : QObject(parent)
    , m_timeline(timeline)
    , m_openShow(std::move(openShow))
    , m_rows(new ShowListModel(this))
{
    if (timeline) {
        connect(timeline, &MineTimelineController::followsChanged, this, &FollowedShowsController::rebuild);
        connect(
            timeline, &MineTimelineController::hideExplicitChanged, this, &FollowedShowsController::rebuild);
        connect(timeline, &MineTimelineController::viewStateChanged, this,
            &FollowedShowsController::viewStateChanged);
    }
    rebuild();
}

void FollowedShowsController::toggleSort()
{
    m_sortByUpdated = !m_sortByUpdated;
    rebuild();
    Q_EMIT sortByUpdatedChanged();
}

void FollowedShowsController::rebuild()
{
    // Without a timeline the list is empty, so the loop below can use m_timeline unchecked.
    QList<FaveItem> follows = m_timeline ? m_timeline->shownFollows() : QList<FaveItem>();
    struct Keyed {
        qint64 key;
        FaveItem follow;
    };
    QList<Keyed> keyed;
    for (const FaveItem &f : follows)
        keyed.append(
            { LibraryOrder::sortKey(m_sortByUpdated ? m_timeline->lastUpdatedAt(f.showId) : f.createdAt),
                f });
    // Largest key first, and equal keys keep the timeline's order: A=5, B=9, C=5 becomes B, A, C.
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.key > b.key; });
    QList<ShowListEntry> rows;
    for (const Keyed &k : keyed)
        rows.append({ k.follow.showId, k.follow.title, k.follow.author, k.follow.coverUrl, QString(),
            k.follow.isExplicit() });
    m_rows->setEntries(rows);
    Q_EMIT viewStateChanged();
}

int FollowedShowsController::viewState() const
{
    if (m_rows->count() > 0)
        return List;
    if (m_timeline && m_timeline->isLoading())
        return Loading;
    return errorText().isEmpty() ? Empty : Error;
}

QString FollowedShowsController::errorText() const
{
    return m_timeline ? m_timeline->errorTextOrEmpty() : QString();
}

void FollowedShowsController::retry()
{
    // The timeline does the loading; its signals then bring the new follows and state back here.
    if (m_timeline)
        m_timeline->reload(true);
}

void FollowedShowsController::open(const QString &showId)
{
    if (!showId.isEmpty() && m_openShow)
        m_openShow(showId);
}
