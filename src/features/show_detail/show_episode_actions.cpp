/*
 * Carries out what a user asks of an episode row and makes the row's texts. The QML entry points
 * take a guid, look the episode up in the show controller's current feed and hand a copy to a
 * builder or a coroutine, whose result goes out through the service callbacks. The two coroutines
 * can outlive the row, this object or the controller, so they hold guarded pointers and check them
 * again after waiting.
 */
#include "features/show_detail/show_episode_actions.h"

#include "features/show_detail/show_detail_controller.h"
#include "utils/clock.h"
#include "utils/highlight_text.h"
#include "utils/labels.h"

using namespace Qt::StringLiterals;

namespace {
// Turns "" into no value, so receivers can tell an unknown title or cover by the missing optional.
std::optional<QString> given(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}
} // namespace

ShowEpisodeActions::ShowEpisodeActions(
    ShowDetailController *controller, ShowEpisodeActionServices services, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_services(std::move(services))
{ }

const Clock &ShowEpisodeActions::clock() const
{
    return m_services.clock ? *m_services.clock : *Clock::system();
}

EpisodeDetailArguments ShowEpisodeActions::detailArguments(const RssEpisode &episode) const
{
    const ShowDetailController *c = m_controller;
    // The show id is known before the show is loaded, so it is passed either way; title, author
    // and cover are left out until then.
    const bool loaded = c && c->hasShow();
    return EpisodeDetailArguments::forCatalogRow(episode, c ? c->showId() : QString(),
        loaded ? given(c->title()) : std::nullopt, loaded ? given(c->author()) : std::nullopt,
        loaded ? given(c->coverUrl()) : std::nullopt);
}

// Unlike the other two builders, this one passes missing show texts on as empty strings, not as
// absent values.
AppNav::EpisodePlayerRequest ShowEpisodeActions::playerRequest(const RssEpisode &episode) const
{
    const ShowDetailController *c = m_controller;
    AppNav::EpisodePlayerRequest r;
    r.episode = episode;
    if (c) {
        r.showId = c->showId();
        r.coverUrl = c->coverUrl();
        r.showTitle = c->title();
        r.showAuthor = c->author();
    }
    return r;
}

PlaybackRecord ShowEpisodeActions::playbackRecord(const RssEpisode &episode) const
{
    const ShowDetailController *c = m_controller;
    PlaybackRecord r;
    r.showId = c ? c->showId() : QString();
    r.rssGuid = episode.guid;
    r.title = episode.title;
    r.audioUrl = episode.audioUrl;
    r.showTitle = c && c->hasShow() ? given(c->title()) : std::nullopt;
    // The episode's own image comes first, then the show's cover, then none. An imageUrl that is
    // set counts even when it is an empty string.
    r.coverUrl = episode.imageUrl ? episode.imageUrl : (c ? given(c->coverUrl()) : std::nullopt);
    r.durationMs = episode.durationMs;
    r.isExplicit = episode.isExplicit;
    r.updatedAt = clock().now().toUTC();
    return r;
}

// Episode and row are taken by value because the coroutine's frame must keep them across the wait,
// after the caller's copies are gone.
QCoro::Task<> ShowEpisodeActions::playNextEpisode(RssEpisode episode, QPointer<QObject> row)
{
    QPointer<ShowEpisodeActions> self(this);
    if (!m_services.playNext)
        co_return;
    PlaybackRecord record = playbackRecord(episode);
    bool queued = false;
    try {
        // False is not treated as an error: it leads to the "queueNowPlaying" message below.
        // Failures arrive as exceptions and end without a notice.
        queued = co_await m_services.playNext(std::move(record));
    } catch (const std::exception &) {
        // The queue reports its own store failures; nothing was queued.
        co_return;
    }
    // Either object may have been destroyed during the wait. The queueing stands; just the notice
    // is dropped.
    if (!self || !row || !m_services.notify)
        co_return;
    const QString message
        = m_services.translate(queued ? u"showDetail.queuedNext"_s : u"showDetail.queueNowPlaying"_s);
    m_services.notify(row, episode.title, message, queuedNoticeMs, true);
}

QCoro::Task<> ShowEpisodeActions::saveEpisode(RssEpisode episode, QPointer<QObject> row)
{
    QPointer<ShowEpisodeActions> self(this);
    QPointer<ShowDetailController> controller = m_controller;
    if (!controller)
        co_return;
    // The controller does the saving and the result picks the notice. The service members may be
    // touched again only after the check of self below.
    const EpisodeFaveResult result = co_await controller->faveEpisode(episode);
    if (!self || !row || !m_services.notify)
        co_return;
    switch (result) {
    case EpisodeFaveResult::Success:
        m_services.notify(
            row, episode.title, m_services.translate(u"showDetail.episodeFaved"_s), 3000, false);
        break;
    case EpisodeFaveResult::Failed:
        m_services.notify(row, QString(), m_services.translate(u"showDetail.faveFailed"_s), 3000, false);
        break;
    // Listed so that the case is plainly handled: a guest who did not sign in gets neither the
    // saved nor the failed notice.
    case EpisodeFaveResult::NeedsLogin:
        break;
    }
}

void ShowEpisodeActions::open(const QString &guid)
{
    if (!m_controller || !m_services.openEpisode)
        return;
    // The feed may have changed since the row was built; a guid no longer in it does nothing.
    if (const auto e = m_controller->episodeByGuid(guid))
        m_services.openEpisode(detailArguments(*e));
}

void ShowEpisodeActions::play(const QString &guid)
{
    if (!m_controller || !m_services.openPlayer)
        return;
    if (const auto e = m_controller->episodeByGuid(guid))
        m_services.openPlayer(playerRequest(*e));
}

void ShowEpisodeActions::playNext(const QString &guid, QObject *row)
{
    if (!m_controller)
        return;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    if (const auto e = m_controller->episodeByGuid(guid))
        playNextEpisode(*e, row);
}

void ShowEpisodeActions::save(const QString &guid, QObject *row)
{
    if (!m_controller)
        return;
    if (const auto e = m_controller->episodeByGuid(guid))
        saveEpisode(*e, row);
}

QString ShowEpisodeActions::timeLabel(const QVariant &publishedAt) const
{
    const QDateTime at = publishedAt.toDateTime();
    // A missing date arrives as undefined, converts to an invalid QDateTime and gives an empty
    // label.
    if (!at.isValid())
        return {};
    return Labels::formatRelativeTime(at, clock(), m_services.translate);
}

QString ShowEpisodeActions::durationLabel(const QVariant &durationMs) const
{
    // Undefined and null stop here, so a missing length is not shown as zero; a value that does
    // not convert, such as "abc", is caught by ok below.
    if (!durationMs.isValid() || durationMs.isNull())
        return {};
    bool ok = false;
    const qint64 ms = durationMs.toLongLong(&ok);
    if (!ok)
        return {};
    return Labels::episodeDurationLabel(ms, m_services.translate).value_or(QString());
}

QString ShowEpisodeActions::highlighted(
    const QString &text, const QString &pattern, const QString &color) const
{
    // The pattern is regular expression syntax, not literal text: "a.c" also hits "ABC". Callers
    // with plain text must escape it first.
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    return HighlightText::styled(HighlightText::spans(text, re), color);
}
