/*
 * Translates the state of one show's detail controller into what the page shows, and passes
 * scrolling, Play All, the author link and menu choices the other way. Its getters work out their
 * answer on every call from the detail controller and the service callbacks; just the scrolled
 * flag is stored here. The detail controller's three signals are merged into one changed(), on
 * which the page re-reads them.
 */
#include "features/show_detail/show_detail_page_controller.h"

#include "features/show_detail/show_detail_controller.h"
#include "features/show_detail/show_episode_actions.h"

using namespace Qt::StringLiterals;

ShowDetailPageController::ShowDetailPageController(ShowDetailController *detail, ShowEpisodeActions *actions,
    ShowDetailPageServices services, QObject *parent)
    : QObject(parent)
    , m_detail(detail)
    , m_actions(actions)
    , m_services(std::move(services))
{
    // Taking both as children ties their lifetime to this object, so the raw pointers used
    // throughout stay valid.
    m_detail->setParent(this);
    m_actions->setParent(this);
    connect(m_detail, &ShowDetailController::showChanged, this, &ShowDetailPageController::changed);
    connect(m_detail, &ShowDetailController::stateChanged, this, &ShowDetailPageController::changed);
    connect(m_detail, &ShowDetailController::episodesChanged, this, &ShowDetailPageController::changed);
}

QString ShowDetailPageController::body() const
{
    // A loaded show wins over an error, so a reload that fails keeps the page up.
    if (m_detail->hasShow())
        return u"loaded"_s;
    return m_detail->error().isEmpty() ? u"loading"_s : u"error"_s;
}

QString ShowDetailPageController::episodesState() const
{
    // Listed rows win over loading and error, so a refresh that is running or has failed does not
    // replace them.
    if (m_detail->listedCount() > 0)
        return u"rows"_s;
    if (m_detail->episodesLoading())
        return u"loading"_s;
    return m_detail->episodesError().isEmpty() ? u"empty"_s : u"error"_s;
}

bool ShowDetailPageController::playAllVisible() const
{
    // Shown with any feed episodes, even when minor mode leaves none to list.
    return m_services.playAll && m_detail->hasShow() && m_detail->episodeCount() > 0;
}

bool ShowDetailPageController::networkNoticeVisible() const
{
    return m_detail->needsOpenNetwork() && m_services.networkRestricted && m_services.networkRestricted();
}

QStringList ShowDetailPageController::menuEntries() const
{
    // Sharing waits for the share sheet; until then the menu holds feedback only.
    QStringList entries;
    if (m_services.openFeedback && !minorMode())
        entries.append(u"feedback"_s);
    return entries;
}

void ShowDetailPageController::scrollChanged(double offset, double remainingBelow)
{
    // With the limit at 400, 399 left below asks for more rows and exactly 400 does not.
    if (remainingBelow < loadMoreWithin)
        m_detail->showMoreEpisodes();
    const bool scrolled = offset > titleAfterScroll;
    // Signals just when the threshold is crossed, not on each scroll: 72 is still unscrolled, 73
    // is scrolled.
    if (scrolled != m_scrolled) {
        m_scrolled = scrolled;
        Q_EMIT scrolledChanged();
    }
}

void ShowDetailPageController::playAll()
{
    if (!m_services.playAll || !m_detail->show())
        return;
    const Show &show = *m_detail->show();
    auto given = [](const QString &t) { return t.isEmpty() ? std::nullopt : std::optional<QString>(t); };
    m_services.playAll(m_detail->listedEpisodes(), show.feedUrl, m_detail->newestFirst(),
        given(show.coverUrl), m_detail->showId(), given(show.title));
}

void ShowDetailPageController::openAuthor()
{
    const QString author = m_detail->author();
    if (!author.isEmpty() && m_services.openAuthor)
        m_services.openAuthor(author);
}

void ShowDetailPageController::chooseMenuEntry(const QString &id)
{
    // The entries are worked out again here, so a menu still open when minor mode comes on does
    // nothing. Finding the id also proves that openFeedback is set.
    if (id == u"feedback" && menuEntries().contains(id))
        m_services.openFeedback(m_detail->showId(), m_detail->title());
}

void ShowDetailPageController::minorModeChanged()
{
    // The list is refreshed before changed(), so whoever re-reads on the signal meets the new
    // list; menuEntries() needs the signal too.
    m_detail->refreshListing();
    Q_EMIT changed();
}

void ShowDetailPageController::networkChanged()
{
    Q_EMIT changed();
}
