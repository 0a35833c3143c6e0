/*
 * Holds the state behind one episode's page: its layout, open section, shownote, saved flag and
 * menu. The view calls start() once and then firstFrameDrawn(), which begins autoplay. Data is
 * read through arguments(), where a backfilled copy takes over from the route's own once a feed
 * supplies the missing description. Changes in the player, subtitles and expansion pane arrive as
 * signals and may move the pager, expand or collapse the pane, or replace the page with the next
 * episode's. Coroutines guard themselves with a QPointer, since the page can close while they
 * wait.
 */
#include "features/episode_detail/episode_detail_controller.h"

#include "features/player/player_expansion.h"
#include "models/episode_snapshot.h"
#include "models/transcript_status.h"
#include "services/api/podcast_fave_api.h"
#include "services/audio/audio_player_service.h"
#include "services/catalog/takedown_service.h"
#include "services/links/podcast_link_target.h"
#include "services/logger/log.h"
#include "services/podcast/podcast_feed_service.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/transcript_status_store.h"
#include "utils/clock.h"
#include "utils/labels.h"

#include <QCoro/QCoroFuture>
#include <QTimer>
#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The episode record the page makes from the now-playing value: no description (the new page
// backfills it), no image, no publication time.
RssEpisode episodeFromNowPlaying(const NowPlaying &value)
{
    RssEpisode e;
    e.guid = value.guid;
    e.title = value.title;
    e.audioUrl = value.audioUrl;
    e.durationMs = value.durationMs;
    e.isExplicit = value.isExplicit;
    e.guidIsFallback = false;
    return e;
}

} // namespace

// The first match wins, so an expandable wide window is settled before the tabletop posture is
// looked at. The second value is true just in that wide case. Wide, expanded and in book posture
// gives Book with true; narrow, in tabletop posture and playing another episode gives Docked with
// false.
EpisodeDetailController::LayoutChoice EpisodeDetailController::chooseLayout(bool hasArguments,
    bool expansionRegistered, bool wide, bool expanded, Posture posture, bool playerRegistered,
    bool playingThis)
{
    if (!hasArguments)
        return { Empty, false };
    if (expansionRegistered && wide) {
        if (!expanded)
            return { Docked, true };
        return { posture == BookPosture ? Book : FullScreen, true };
    }
    if (posture == TabletopPosture && playerRegistered)
        return { playingThis ? Tabletop : Docked, false };
    return { Docked, false };
}

// These connections only forward changes to the view and last as long as the page. Those that act
// on the page's state are made in start() and waitForSubtitles().
EpisodeDetailController::EpisodeDetailController(
    EpisodeDetailServices services, std::optional<EpisodeDetailArguments> arguments, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_routeArgs(std::move(arguments))
{
    if (m_services.statuses)
        connect(m_services.statuses, &TranscriptStatusStore::revisionChanged, this,
            &EpisodeDetailController::transcriptStatusChanged);
    if (m_services.takedowns)
        connect(
            m_services.takedowns, &TakedownService::listChanged, this, &EpisodeDetailController::menuChanged);
    if (m_services.expansion)
        connect(m_services.expansion, &PlayerExpansion::subtitleSplitChanged, this,
            &EpisodeDetailController::splitChanged);
    if (m_services.subtitles) {
        // folioCounter() reads both the sentence list and the current index, so either change has
        // to reach the view.
        for (auto signal :
            { &SubtitleController::sentencesChanged, &SubtitleController::currentIndexChanged })
            connect(m_services.subtitles, signal, this, &EpisodeDetailController::stageChanged);
    }
}

// Polling is switched back only if start() switched it on, so a page that was never started leaves
// it alone.
EpisodeDetailController::~EpisodeDetailController()
{
    // Playback goes on after the page closes; only the page's own listeners end.
    if (m_playerActiveSet && m_services.setPlayerActive)
        m_services.setPlayerActive(false);
    // Ended while the members still exist; ~QObject would drop the connections only after the
    // members are destroyed.
    disconnect(m_expansionWorker);
    disconnect(m_nowPlayingWorker);
    for (const auto &c : std::as_const(m_subtitleWaiters))
        disconnect(c);
}

// Gives a reference to a member, not a copy. One taken before applyBackfill() sets the override
// still points at the route's arguments, so fetch it anew after a backfill.
const std::optional<EpisodeDetailArguments> &EpisodeDetailController::arguments() const
{
    return m_argsOverride ? m_argsOverride : m_routeArgs;
}

// Points into the current arguments and is null for a page without any; test it before use and do
// not keep it across a backfill.
const RssEpisode *EpisodeDetailController::episode() const
{
    const auto &args = arguments();
    return args ? &args->episode : nullptr;
}

QString EpisodeDetailController::guid() const
{
    return episode() ? episode()->guid : QString();
}

QString EpisodeDetailController::showId() const
{
    return arguments() ? arguments()->showId : QString();
}

QString EpisodeDetailController::title() const
{
    return episode() ? episode()->title : QString();
}

QString EpisodeDetailController::showTitle() const
{
    return arguments() ? arguments()->showTitle.value_or(QString()) : QString();
}

QString EpisodeDetailController::showAuthor() const
{
    return arguments() ? arguments()->showAuthor.value_or(QString()).trimmed() : QString();
}

QString EpisodeDetailController::coverUrl() const
{
    if (!episode())
        return {};
    // An image that is set but empty counts as missing and falls back to the show's cover.
    if (episode()->imageUrl && !episode()->imageUrl->isEmpty())
        return *episode()->imageUrl;
    return showCoverUrl();
}

QString EpisodeDetailController::showCoverUrl() const
{
    return arguments() ? arguments()->coverUrl.value_or(QString()) : QString();
}

// Missing parts are skipped, so no separator stands alone: without a publication time the text is
// just the duration.
QString EpisodeDetailController::metaText() const
{
    const RssEpisode *e = episode();
    if (!e)
        return {};
    QStringList parts;
    if (e->publishedAt)
        parts << Labels::formatRelativeTime(
            *e->publishedAt, m_services.clock ? *m_services.clock : *Clock::system(), m_services.translate);
    if (const auto label = Labels::episodeDurationLabel(e->durationMs, m_services.translate))
        parts << *label;
    return parts.join(u" · "_s);
}

// The keys are those EpisodeCacheController::episodeFromVariant() reads, so a renamed key must
// change in both places. A missing duration or image is left out instead of being stored as null.
QVariantMap EpisodeDetailController::episodeRecord() const
{
    const RssEpisode *e = episode();
    if (!e)
        return {};
    QVariantMap out { { u"guid"_s, e->guid }, { u"title"_s, e->title }, { u"audioUrl"_s, e->audioUrl },
        { u"explicit"_s, e->isExplicit }, { u"guidIsFallback"_s, e->guidIsFallback },
        { u"description"_s, e->description } };
    if (e->durationMs)
        out.insert(u"durationMs"_s, *e->durationMs);
    if (e->imageUrl)
        out.insert(u"imageUrl"_s, *e->imageUrl);
    return out;
}

QVariantList EpisodeDetailController::shownoteBlocks() const
{
    QVariantList out;
    for (const ShownoteBlock &block : m_shownote) {
        QVariantList segments;
        for (const ShownoteSpan &span : block.spans) {
            QVariantMap segment { { u"text"_s, span.text } };
            // The key is present only for links, so its absence marks plain text.
            if (span.linkUrl)
                segment.insert(u"linkUrl"_s, *span.linkUrl);
            segments << segment;
        }
        out << QVariantMap { { u"bullet"_s, block.bullet }, { u"segments"_s, segments } };
    }
    return out;
}

bool EpisodeDetailController::nowPlayingMatches(const NowPlaying &value) const
{
    // A guid alone is not an episode: two shows can share one.
    return episode() && value.guid == guid() && value.showId == showId();
}

bool EpisodeDetailController::isPlayingThisEpisode() const
{
    if (!m_services.player || !m_services.player->nowPlaying())
        return false;
    return nowPlayingMatches(*m_services.player->nowPlaying());
}

bool EpisodeDetailController::showSubtitleStage() const
{
    return m_services.subtitles && isPlayingThisEpisode();
}

// Without a subtitle service there is nothing to wait for, hence true. Otherwise this episode must
// be the one playing: an idle subtitle service during another episode does not count as settled.
bool EpisodeDetailController::subtitlesSettled() const
{
    if (!m_services.subtitles)
        return true;
    return isPlayingThisEpisode() && !m_services.subtitles->loading() && !m_services.subtitles->aligning();
}

bool EpisodeDetailController::showAligningChip() const
{
    return waitingForSubtitles() && m_services.subtitles && m_services.subtitles->aligning();
}

void EpisodeDetailController::setWide(bool wide)
{
    if (m_wide == wide)
        return;
    m_wide = wide;
    Q_EMIT layoutChanged();
}

// The value arrives as a plain int and is range-checked here because currentLayout() casts it to
// Posture. The new layout is announced at once, while the pane follows on a later turn of the
// event loop.
void EpisodeDetailController::setPosture(int posture)
{
    if (posture < NoPosture || posture > TabletopPosture || posture == m_posture)
        return;
    m_posture = posture;
    Q_EMIT layoutChanged();
    // Applied once the current frame is drawn.
    QTimer::singleShot(0, this, &EpisodeDetailController::applyBookPosture);
}

EpisodeDetailController::LayoutChoice EpisodeDetailController::currentLayout() const
{
    return chooseLayout(hasArguments(), m_services.expansion != nullptr, m_wide,
        m_services.expansion && m_services.expansion->expanded(), Posture(m_posture),
        m_services.player != nullptr, isPlayingThisEpisode());
}

double EpisodeDetailController::subtitleSplit() const
{
    return m_services.expansion ? m_services.expansion->subtitleSplit()
                                : PlaybackPreferences::defaultSubtitleSplit;
}

// An empty string covers no service, no episode, an unknown status and None alike.
QString EpisodeDetailController::transcriptStatus() const
{
    if (!m_services.statuses || !episode())
        return {};
    const auto status = m_services.statuses->statusOf(showId(), guid());
    if (!status || *status == TranscriptStatus::None)
        return {};
    return TranscriptStatuses::wireValue(*status);
}

bool EpisodeDetailController::transcriptOriginalOnly() const
{
    if (!m_services.statuses || !episode() || !m_services.nativeLang)
        return false;
    return m_services.statuses->isOriginalOnly(showId(), guid(), m_services.nativeLang());
}

bool EpisodeDetailController::episodeTakenDown() const
{
    return m_services.takedowns && episode() && m_services.takedowns->isEpisodeTakenDown(showId(), guid());
}

// A takedown of the whole show counts here but not in episodeTakenDown(). The share row goes by
// this wider test; the takedown row's label and action go by the episode alone.
bool EpisodeDetailController::takenDown() const
{
    return episodeTakenDown() || (m_services.takedowns && m_services.takedowns->isShowTakenDown(showId()));
}

bool EpisodeDetailController::takedownManaging() const
{
    return m_services.takedowns && m_services.takedowns->managing();
}

// The rows keep this order, and runMenuRow() matches on the same keys. A row appears only if its
// callback is set.
QVariantList EpisodeDetailController::menuRows() const
{
    QVariantList rows;
    if (!hasArguments())
        return rows;
    auto row = [this](const QString &key, const QString &textKey) {
        return QVariantMap { { u"key"_s, key }, { u"label"_s, m_services.translate(textKey) } };
    };
    // No share row for an episode whose link the link reader would refuse.
    const auto &args = arguments();
    if (!takenDown() && m_services.share && args
        && !PodcastLinks::buildEpisodeLink({}, args->showId, args->episode.guid, {}).isEmpty())
        rows << row(u"share"_s, u"share.title"_s);
    // A missing minorMode callback counts as off, so the row is shown.
    if ((!m_services.minorMode || !m_services.minorMode()) && m_services.openFeedback)
        rows << row(u"feedback"_s, u"feedback.title"_s);
    if (takedownManaging() && m_services.toggleTakedown)
        rows << row(u"takedown"_s, episodeTakenDown() ? u"takedown.restore"_s : u"takedown.action"_s);
    return rows;
}

QString EpisodeDetailController::folioCounter() const
{
    if (!m_services.subtitles || m_services.subtitles->sentences().isEmpty())
        return {};
    const int current = m_services.subtitles->currentIndexOrMinus();
    // Counts from 1, and shows 1 while no sentence is current: index -1 of 40 gives "1 / 40",
    // index 4 gives "5 / 40".
    return u"\u2014 %1 / %2 \u2014"_s.arg(current < 0 ? 1 : current + 1)
        .arg(m_services.subtitles->sentences().size());
}

// Later calls do nothing. The description is parsed before backfillEpisode() runs, so the
// backfill's shownote replaces the parsed one and not the other way round. The closing signals
// come after the section and shownote are set.
void EpisodeDetailController::start()
{
    if (m_started)
        return;
    m_started = true;
    // The route's own arguments, since no backfill can have happened yet.
    const auto &args = m_routeArgs;
    // 1. The shownote.
    m_shownote = Shownote::parseShownote(args ? args->episode.description : QString());
    // 2. The transcript badge's status.
    if (args && m_services.statuses)
        m_services.statuses->requestStatus(args->showId, args->episode.guid);
    // 3. Faster polls of pending transcriptions while the page shows.
    if (m_services.setPlayerActive) {
        m_services.setPlayerActive(true);
        // Remembered so that the destructor undoes the switch.
        m_playerActiveSet = true;
    }
    // 4. The opening section.
    m_section = args ? args->openingSection() : 0;
    if (args && args->waitsForSubtitles()) {
        // Waiting makes sense only if this episode plays or is about to. Otherwise the wait would
        // have nothing to end it, so the subtitles section opens directly.
        if (args->autoplay || isPlayingThisEpisode()) {
            if (subtitlesSettled())
                m_section = EpisodeDetailArguments::Subtitles;
            else
                waitForSubtitles();
        } else {
            m_section = EpisodeDetailArguments::Subtitles;
        }
    }
    // 6. The backfill, not awaited (5, the pager, is the page's).
    backfillEpisode();
    // 8. The pane's expanded flag.
    if (m_services.expansion)
        m_expansionWorker = connect(m_services.expansion, &PlayerExpansion::expandedChanged, this,
            &EpisodeDetailController::onExpandedChanged);
    // 9. The now-playing episode.
    if (m_services.player) {
        // The baseline for onNowPlayingChanged(), which needs the previous episode to tell whether
        // playback moved on from this page's own.
        const auto &now = m_services.player->nowPlaying();
        m_lastNowPlayingGuid = now ? std::optional(now->guid) : std::nullopt;
        m_lastNowPlayingShowId = now ? std::optional(now->showId) : std::nullopt;
        m_nowPlayingWorker = connect(m_services.player, &AudioPlayerService::nowPlayingChanged, this,
            [this] { onNowPlayingChanged(m_services.player->nowPlaying()); });
    }
    // 10. The saved flag, not awaited.
    loadFaveState();
    Q_EMIT shownoteChanged();
    Q_EMIT sectionChanged();
}

// Calls before start() are ignored without using up the one chance. It calls startPlayback() and
// not play(), because start() has already chosen the section or begun the wait.
void EpisodeDetailController::firstFrameDrawn()
{
    if (!m_started || m_autoplayDone)
        return;
    m_autoplayDone = true;
    if (m_routeArgs && m_routeArgs->autoplay)
        startPlayback();
}

void EpisodeDetailController::setSection(int index)
{
    if (m_section == index)
        return;
    m_section = index;
    Q_EMIT sectionChanged();
    // Sent with a section change too, although m_titleInBar itself is changed only by
    // setShownoteOffset().
    Q_EMIT titleInBarChanged();
}

// Any earlier wait is dropped first so that no signal is connected twice. The loading, aligning
// and now-playing signals are watched because subtitlesSettled() depends on those three.
void EpisodeDetailController::waitForSubtitles()
{
    stopSubtitleWait();
    if (m_services.subtitles) {
        m_subtitleWaiters << connect(m_services.subtitles, &SubtitleController::loadingChanged, this,
            &EpisodeDetailController::queueSubtitleCheck);
        m_subtitleWaiters << connect(
            m_services.subtitles, &SubtitleController::aligningChanged, this, [this] {
                queueSubtitleCheck();
                Q_EMIT waitChanged(); // the aligning chip
            });
    }
    if (m_services.player)
        m_subtitleWaiters << connect(m_services.player, &AudioPlayerService::nowPlayingChanged, this,
            &EpisodeDetailController::queueSubtitleCheck);
    // The empty connection stands in as an entry: stopSubtitleWait() takes an empty list to mean
    // that no wait is on and would return early.
    if (m_subtitleWaiters.isEmpty()) {
        // Nothing to listen to: the check settles it at once.
        m_subtitleWaiters << QMetaObject::Connection();
        queueSubtitleCheck();
    }
    Q_EMIT waitChanged();
}

void EpisodeDetailController::stopSubtitleWait()
{
    if (m_subtitleWaiters.isEmpty())
        return;
    for (const auto &c : std::as_const(m_subtitleWaiters))
        disconnect(c);
    // Cleared before the signal, so handlers find the list already empty.
    m_subtitleWaiters.clear();
    Q_EMIT waitChanged();
}

void EpisodeDetailController::queueSubtitleCheck()
{
    // After every listener of this change has run, so the check sees their state.
    if (m_checkQueued)
        return;
    // Merges a burst: if loading and aligning both change in one turn, one check runs.
    m_checkQueued = true;
    QMetaObject::invokeMethod(this, &EpisodeDetailController::checkSubtitleWait, Qt::QueuedConnection);
}

void EpisodeDetailController::checkSubtitleWait()
{
    // Reset first, so a change caused by this check can queue another.
    m_checkQueued = false;
    // The wait may have ended between queueing and running, for instance by a swipe; the pager
    // must then stay where the user put it.
    if (!waitingForSubtitles())
        return;
    if (subtitlesSettled())
        goToSection(EpisodeDetailArguments::Subtitles, true);
}

// Ends any wait, so that subtitles arriving later do not pull the user away. The pager is asked to
// move even if the section is unchanged, and an index outside 0 to 2 is ignored.
void EpisodeDetailController::goToSection(int index, bool slow)
{
    if (index < 0 || index > 2)
        return;
    stopSubtitleWait();
    setSection(index);
    Q_EMIT pagerMoveRequested(index, slow ? slowSlideMs : quickSlideMs, slow);
}

// The pager has already moved by itself, so unlike goToSection() this sends no move request back.
void EpisodeDetailController::swipedToSection(int index)
{
    if (index < 0 || index > 2)
        return;
    stopSubtitleWait();
    setSection(index);
}

void EpisodeDetailController::onExpandedChanged()
{
    if (!m_services.expansion)
        return;
    if (m_services.expansion->expanded()) {
        // The expanded layouts have no shownote.
        if (m_section == EpisodeDetailArguments::Shownote) {
            stopSubtitleWait();
            setSection(EpisodeDetailArguments::Subtitles);
        }
    } else {
        QPointer<EpisodeDetailController> self(this);
        // Deferred until after the layoutChanged below, so the docked pager is positioned once the
        // view has been told of its layout. The section is read when the timer fires, and the move
        // takes 0 ms without a slide.
        QTimer::singleShot(0, this, [self] {
            if (self)
                Q_EMIT self->pagerMoveRequested(self->m_section, 0, false);
        });
    }
    Q_EMIT layoutChanged();
}

// Entering book posture expands the pane only on a wide window that plays this episode and is the
// current route. m_autoExpanded records that the posture did it, so that leaving the posture
// collapses just that.
void EpisodeDetailController::applyBookPosture()
{
    if (!m_services.expansion)
        return;
    if (m_posture == BookPosture) {
        // A missing isCurrentRoute counts as current here, whereas onNowPlayingChanged() needs the
        // callback before it replaces the page.
        if (m_wide && isPlayingThisEpisode() && !m_services.expansion->expanded()
            && (!m_services.isCurrentRoute || m_services.isCurrentRoute())) {
            m_autoExpanded = true;
            m_services.expansion->expand();
        }
        return;
    }
    // A pane the user expanded stays expanded.
    if (m_autoExpanded && m_services.expansion->expanded())
        m_services.expansion->collapse();
    // Cleared even if the pane was already collapsed, so a later expansion by the user is not
    // taken for an automatic one.
    m_autoExpanded = false;
}

// Leaving this episode either replaces the page with the next one's or collapses the pane;
// arriving at it in book posture may expand the pane.
void EpisodeDetailController::onNowPlayingChanged(const std::optional<NowPlaying> &value)
{
    // Kept before the update, since the player already holds the new value.
    const std::optional<QString> previousGuid = m_lastNowPlayingGuid;
    const std::optional<QString> previousShowId = m_lastNowPlayingShowId;
    m_lastNowPlayingGuid = value ? std::optional(value->guid) : std::nullopt;
    m_lastNowPlayingShowId = value ? std::optional(value->showId) : std::nullopt;
    Q_EMIT nowPlayingChanged();
    Q_EMIT layoutChanged();
    if (!episode() || guid().isEmpty())
        return;
    if (!value || !nowPlayingMatches(*value)) {
        // Following needs this page's episode to have been the one playing. On the page of episode
        // 1, a change from 1 to 2 of the same show follows; a change from 3 to 2 does not. A stop
        // carries no value and so does not follow either.
        const bool wasThis = previousGuid == guid() && previousShowId == showId();
        if (value && wasThis && m_services.isCurrentRoute && m_services.isCurrentRoute()
            && m_services.replacePage) {
            followNowPlaying(*value);
            // Replacing may end this page, so nothing more is done with it.
            return;
        }
        if (m_services.expansion && m_services.expansion->expanded())
            m_services.expansion->collapse();
        return;
    }
    if (m_posture == BookPosture)
        applyBookPosture();
}

void EpisodeDetailController::followNowPlaying(const NowPlaying &value)
{
    // During a wait m_section is not where the page is heading, so no section is handed on.
    // Otherwise the new page receives the one now open.
    const std::optional<int> keep = waitingForSubtitles() ? std::nullopt : std::optional(m_section);
    m_services.replacePage(EpisodeDetailArguments::followingNowPlaying(
        episodeFromNowPlaying(value), value.showId, value.showTitle, value.coverUrl, keep));
}

// Runs only if the route came without a description. On failure a warning is logged and the page
// stays as it was.
QCoro::Task<> EpisodeDetailController::backfillEpisode()
{
    if (!m_routeArgs || !m_routeArgs->episode.description.isEmpty() || !m_services.getShow
        || !m_services.feeds)
        co_return;
    QPointer<EpisodeDetailController> self(this);
    // Copied, because the page and its arguments may be gone when the show arrives.
    const QString showId = m_routeArgs->showId;
    try {
        const Show show = co_await m_services.getShow(showId);
        if (!self || show.feedUrl.isEmpty())
            co_return;
        // Can be called after this coroutine has ended, so it carries its own guarded pointer and
        // a copy of the show.
        auto onEpisodes = [self, show](const QList<RssEpisode> &list) {
            if (self)
                self->applyBackfill(list, show);
        };
        auto onError = [](const PodcastFeedException &e) {
            Log::warning(u"Backfill episode detail failed: "_s + QString::fromUtf8(e.what()));
        };
        SwrFeedRead read = m_services.feeds->readEpisodes(showId, show.feedUrl, onEpisodes, {}, onError);
        m_backfillRevalidation = read.revalidation;
        // The cached list is tried at once; a fresh one goes through the same method by way of
        // onEpisodes.
        applyBackfill(read.cached, show);
    } catch (const std::exception &e) {
        Log::warning(u"Backfill episode detail failed: "_s + describe(e));
    }
}

// The first list with a description for this episode wins and later ones are ignored. If the
// cached list lacks the episode or its description, the override stays unset and a fresh list gets
// its turn.
void EpisodeDetailController::applyBackfill(const QList<RssEpisode> &list, const Show &show)
{
    if (m_argsOverride || !m_routeArgs)
        return;
    const QString wanted = m_routeArgs->episode.guid;
    // The guid alone is enough here, because the list comes from a single show's feed.
    const auto it
        = std::find_if(list.begin(), list.end(), [&](const RssEpisode &e) { return e.guid == wanted; });
    if (it == list.end() || it->description.isEmpty())
        return;
    m_argsOverride = m_routeArgs->backfilled(*it, show);
    m_shownote = Shownote::parseShownote(it->description);
    Q_EMIT argumentsChanged();
    Q_EMIT shownoteChanged();
}

// Needs a signed-in session. The ids are copied before the request so that the answer is matched
// against what was asked for.
QCoro::Task<> EpisodeDetailController::loadFaveState()
{
    if (!m_services.faves || !m_services.signedIn || !m_services.signedIn() || !episode())
        co_return;
    QPointer<EpisodeDetailController> self(this);
    QPointer<PodcastFaveApi> faves(m_services.faves);
    const QString wantedGuid = guid();
    const QString wantedShow = showId();
    try {
        const QList<FaveItem> items = co_await faves->listFaves(FaveTargetType::Episode);
        // If the user toggled while the list was on its way, the answer may predate that tap and
        // must not overwrite it.
        if (!self || self->m_faveTouched)
            co_return;
        // (show id, guid): the same guid in another show is another episode.
        const bool saved = std::any_of(items.begin(), items.end(),
            [&](const FaveItem &f) { return f.rssGuid == wantedGuid && f.showId == wantedShow; });
        if (saved != self->m_faved) {
            self->m_faved = saved;
            Q_EMIT self->faveChanged();
        }
    } catch (const std::exception &e) {
        Log::warning(u"Load episode fave state failed: "_s + describe(e));
    }
}

// The flag flips before the server answers and flips back on failure: from unsaved, a tap shows
// saved at once, and a failed request returns it to unsaved with a notice.
QCoro::Task<> EpisodeDetailController::toggleFaveTask()
{
    if (m_faveBusy || !m_services.faves || !episode())
        co_return;
    QPointer<EpisodeDetailController> self(this);
    if (m_services.requireLogin) {
        const bool allowed = co_await m_services.requireLogin();
        // Busy is tested again because two taps can both wait at the login gate; the second must
        // not start another request.
        if (!allowed || !self || self->m_faveBusy)
            co_return;
    }
    const bool target = !m_faved;
    m_faveTouched = true;
    m_faveBusy = true;
    m_faved = target;
    Q_EMIT faveChanged();
    QPointer<PodcastFaveApi> faves(m_services.faves);
    // Ids and snapshot are taken before the request, while the page is known to exist.
    const QString showIdNow = showId();
    const std::optional<QString> guidNow = guid();
    const std::optional<EpisodeSnapshot> snapshot = EpisodeSnapshot::fromEpisode(*episode(), showCoverUrl());
    bool failed = false;
    try {
        // Thrown into the catch below, so a vanished API is rolled back like a failed request.
        if (!faves)
            throw std::runtime_error("no fave API");
        if (target)
            co_await faves->addFave(showIdNow, FaveTargetType::Episode, guidNow, snapshot);
        else
            co_await faves->removeFave(showIdNow, FaveTargetType::Episode, guidNow);
    } catch (const std::exception &e) {
        Log::warning(u"Toggle episode fave failed: "_s + describe(e));
        // Only noted here; members are touched after the `self` test, as the page may have closed
        // during the request.
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        m_faved = !target;
        if (m_services.notify)
            m_services.notify(m_services.translate(u"showDetail.faveFailed"_s));
    }
    // Cleared before the signal, so one faveChanged reports both the final value and the end of
    // the busy state.
    m_faveBusy = false;
    Q_EMIT faveChanged();
}

void EpisodeDetailController::toggleFave()
{
    toggleFaveTask();
}

void EpisodeDetailController::startPlayback()
{
    const auto &args = arguments();
    if (!args || !m_services.player)
        return;
    // Goes through arguments(), so a backfilled episode is passed in its completed form.
    m_services.player->playEpisode(
        args->episode, args->coverUrl, args->showId, args->showTitle, args->startAtMs);
}

// Playback is requested before the check, because subtitlesSettled() looks at what is playing. If
// the player or subtitles have not caught up, the wait moves the pager later.
void EpisodeDetailController::play()
{
    startPlayback();
    if (subtitlesSettled())
        goToSection(EpisodeDetailArguments::Subtitles);
    else
        waitForSubtitles();
    if (m_services.applyPreferredPlayerMode)
        m_services.applyPreferredPlayerMode();
}

// Seeks if this episode is playing, otherwise starts it at the position, which then replaces the
// route's startAtMs. Unlike play(), it opens the subtitles without waiting for them to settle.
void EpisodeDetailController::jumpTo(qint64 positionMs)
{
    const auto &args = arguments();
    if (!args || !m_services.player)
        return;
    if (isPlayingThisEpisode())
        m_services.player->seekTo(positionMs);
    else
        m_services.player->playEpisode(
            args->episode, args->coverUrl, args->showId, args->showTitle, positionMs);
    goToSection(EpisodeDetailArguments::Subtitles);
}

void EpisodeDetailController::openLink(const QString &url)
{
    // Feed HTML is third-party: only web and mail links reach the system opener.
    if (!Shownote::isOpenableLink(url) || !m_services.openUrl)
        return;
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    if (parsed.isValid())
        m_services.openUrl(parsed);
}

void EpisodeDetailController::openShow()
{
    if (arguments() && m_services.openShow)
        m_services.openShow(showId());
}

void EpisodeDetailController::openAuthor()
{
    const QString author = showAuthor();
    // The name is already trimmed, so one made of spaces opens nothing.
    if (!author.isEmpty() && m_services.openAuthor)
        m_services.openAuthor(author);
}

// The share and takedown conditions are tested again, since the takedown list may change while the
// menu is open. An unknown key is ignored.
void EpisodeDetailController::runMenuRow(const QString &key)
{
    const auto &args = arguments();
    if (!args)
        return;
    if (key == u"share" && m_services.share && !takenDown())
        m_services.share(*args);
    else if (key == u"feedback" && m_services.openFeedback)
        m_services.openFeedback(*args);
    else if (key == u"takedown" && m_services.toggleTakedown && takedownManaging())
        m_services.toggleTakedown(*args, episodeTakenDown());
}

// Signals only when the threshold is crossed, not on each scroll step; an offset equal to it still
// counts as not in the bar.
void EpisodeDetailController::setShownoteOffset(double offset)
{
    const bool inBar = offset > titleScrollThreshold;
    if (inBar == m_titleInBar)
        return;
    m_titleInBar = inBar;
    Q_EMIT titleInBarChanged();
}

// Adds to the current split, so `distance` must be the movement since the previous call, not since
// the drag began. From 0.5, moving 100 across a width of 1000 gives 0.6. A width of 0 would divide
// by zero and is refused.
void EpisodeDetailController::dragSplit(double distance, double availableWidth)
{
    if (!m_services.expansion || availableWidth <= 0)
        return;
    m_services.expansion->setSubtitleSplit(m_services.expansion->subtitleSplit() + distance / availableWidth);
}

// Sends the current split once more with the second argument set, which the steps in dragSplit()
// leave at its default.
void EpisodeDetailController::endSplitDrag()
{
    if (m_services.expansion)
        m_services.expansion->setSubtitleSplit(m_services.expansion->subtitleSplit(), true);
}

void EpisodeDetailController::toggleExpanded()
{
    if (m_services.expansion)
        m_services.expansion->toggle();
}
