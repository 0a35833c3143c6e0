/*
 * Sends transcription requests for the playing episode and follows the unfinished ones until they
 * are ready or dropped. requestForCurrent() puts an unfinished request into the pending store
 * under the user's id; a ticker then drives pollOnce(), and runPoll() asks for the statuses,
 * removes settled entries and announces ready ones. resync() derives the ticker's interval from
 * the store, the open page and the application state, so it has to run after a change to one of
 * these. Coroutines check a QPointer to the controller after awaiting a dependency, because it may
 * be destroyed meanwhile.
 */
#include "services/subtitle/transcription_controller.h"

#include "services/api/api_exception.h"
#include "services/logger/log.h"
#include "services/subtitle/show_transcribable_store.h"
#include "services/subtitle/transcript_status_store.h"
#include "utils/clock.h"
#include "utils/error_text.h"
#include "utils/user_id.h"

#include <QCoroSignal>
#include <QGuiApplication>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace TranscriptionRequestErrors {

QString name(TranscriptionRequestError error)
{
    switch (error) {
    case TranscriptionRequestError::MissingGuid:
        return u"missingGuid"_s;
    case TranscriptionRequestError::NotInFeed:
        return u"notInFeed"_s;
    case TranscriptionRequestError::FeedFetchFailed:
        return u"feedFetchFailed"_s;
    case TranscriptionRequestError::NotSupported:
        return u"notSupported"_s;
    case TranscriptionRequestError::Generic:
        // Generic leaves the switch and shares the final return with values outside the enum.
        break;
    }
    return u"generic"_s;
}

QString messageKey(TranscriptionRequestError error)
{
    switch (error) {
    case TranscriptionRequestError::MissingGuid:
        return u"transcription.error.missingGuid"_s;
    case TranscriptionRequestError::NotInFeed:
        return u"transcription.error.notInFeed"_s;
    case TranscriptionRequestError::FeedFetchFailed:
        return u"transcription.error.feedFetch"_s;
    case TranscriptionRequestError::NotSupported:
        return u"transcription.error.notSupported"_s;
    case TranscriptionRequestError::Generic:
        break;
    }
    return u"transcription.error.generic"_s;
}

TranscriptionRequestError fromBackendCode(std::optional<int> code)
{
    // A missing code becomes 0, which matches no case and so ends up as Generic.
    switch (code.value_or(0)) {
    case 9020:
        return TranscriptionRequestError::NotInFeed;
    case 9021:
        return TranscriptionRequestError::FeedFetchFailed;
    case 9022:
        return TranscriptionRequestError::NotSupported;
    default:
        return TranscriptionRequestError::Generic;
    }
}

} // namespace TranscriptionRequestErrors

TranscriptionController::TranscriptionController(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_player(m_deps.player)
    , m_clock(m_deps.clock ? m_deps.clock : Clock::system())
{
    // onClose() and resync() use the ticker without a null check, so one must exist from here on.
    if (!m_deps.ticker)
        m_deps.ticker = std::make_unique<QTimerTicker>();
}

TranscriptionController::~TranscriptionController()
{
    onClose();
}

void TranscriptionController::onInit()
{
    // Drops the connections of an earlier onInit(), so that a second call does not handle each
    // signal twice.
    onClose();
    if (m_player) {
        // Both properties are computed by comparing with the playing episode, so they can change
        // with it although no request moved. The interval can change too, when the new episode is
        // or is not a pending one.
        m_connections << connect(m_player, &AudioPlayerService::nowPlayingChanged, this, [this] {
            Q_EMIT requestingChanged();
            Q_EMIT currentStatusChanged();
            resync();
        });
    }
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_connections << connect(app, &QGuiApplication::applicationStateChanged, this,
            &TranscriptionController::handleApplicationState);
    resync();
}

void TranscriptionController::onClose()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_deps.ticker->stop();
    // Clearing the interval along with the ticker keeps the two in step; the signal is sent only
    // if there was an interval to clear.
    if (m_pollInterval) {
        m_pollInterval.reset();
        Q_EMIT pollIntervalChanged();
    }
}

QString TranscriptionController::userId() const
{
    return UserId::orEmpty(m_deps.currentUserId).trimmed();
}

bool TranscriptionController::isRequestingCurrent() const
{
    // A request for another episode may still be running after a switch; it does not count as the
    // current one.
    return m_requestingGuid && m_player && m_player->nowPlaying()
        && m_player->nowPlaying()->guid == *m_requestingGuid;
}

TranscriptStatus TranscriptionController::currentRequestStatus() const
{
    if (!m_player || !m_player->nowPlaying())
        return TranscriptStatus::None;
    return m_pendingStatuses.value(m_player->nowPlaying()->guid, TranscriptStatus::None);
}

QString TranscriptionController::errorName() const
{
    return m_error ? TranscriptionRequestErrors::name(*m_error) : QString();
}

QString TranscriptionController::errorMessageKey() const
{
    return m_error ? TranscriptionRequestErrors::messageKey(*m_error) : QString();
}

void TranscriptionController::setError(std::optional<TranscriptionRequestError> error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void TranscriptionController::clearError()
{
    setError(std::nullopt);
}

void TranscriptionController::setStatus(const QString &guid, TranscriptStatus status)
{
    const auto it = m_pendingStatuses.constFind(guid);
    // Polls often repeat the same status, so an unchanged one sends no signal. A first None is
    // still stored, since a missing entry is not treated as equal to it.
    if (it != m_pendingStatuses.constEnd() && *it == status)
        return;
    m_pendingStatuses.insert(guid, status);
    Q_EMIT currentStatusChanged();
}

void TranscriptionController::setPlayerActive(bool active)
{
    if (m_playerActive == active)
        return;
    m_playerActive = active;
    resync();
}

std::optional<qint64> TranscriptionController::desiredInterval() const
{
    // No interval means no polling: in the background, without a store, or with nothing pending
    // for this user.
    if (!m_resumed || !m_deps.store)
        return std::nullopt;
    const QList<PendingTranscription> entries = m_deps.store->entries(userId());
    if (entries.isEmpty())
        return std::nullopt;
    // The fast rate needs both the open page and a pending entry for the playing episode. With the
    // defaults, A pending and A on the open page gives 20000 ms; A pending while B plays, or with
    // the page closed, gives 60000 ms.
    if (m_playerActive && m_player && m_player->nowPlaying()) {
        const QString guid = m_player->nowPlaying()->guid;
        if (std::any_of(entries.begin(), entries.end(), [&](const auto &e) { return e.rssGuid == guid; }))
            return m_deps.fastIntervalMs;
    }
    return m_deps.slowIntervalMs;
}

void TranscriptionController::resync()
{
    // Comparing the ticker's state as well as the interval restarts a ticker that has stopped
    // although an interval is still recorded.
    const std::optional<qint64> desired = desiredInterval();
    // Same interval: the running ticker keeps its phase.
    if (desired == m_pollInterval && m_deps.ticker->isActive() == desired.has_value())
        return;
    m_deps.ticker->stop();
    m_pollInterval = desired;
    if (desired) {
        QPointer<TranscriptionController> self(this);
        m_deps.ticker->start(*desired, [self] {
            if (self)
                self->pollOnce();
        });
    }
    Q_EMIT pollIntervalChanged();
}

void TranscriptionController::handleApplicationState(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        didChangeAppLifecycleState(AppLifecycleState::Resumed);
        break;
    case Qt::ApplicationInactive:
        didChangeAppLifecycleState(AppLifecycleState::Inactive);
        break;
    case Qt::ApplicationHidden:
        didChangeAppLifecycleState(AppLifecycleState::Hidden);
        break;
    case Qt::ApplicationSuspended:
        didChangeAppLifecycleState(AppLifecycleState::Paused);
        break;
    }
}

void TranscriptionController::didChangeAppLifecycleState(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::Paused:
    case AppLifecycleState::Hidden:
    case AppLifecycleState::Detached:
        // Once this is false desiredInterval() has no value, so resync() stops the ticker. A poll
        // already under way is not cancelled.
        m_resumed = false;
        resync();
        break;
    case AppLifecycleState::Resumed:
        // Only a return to the foreground polls; the first activation at start does not.
        if (m_resumed)
            break;
        // Set before resync(), which reads it through desiredInterval(). The direct poll then
        // brings the statuses up to date without waiting a full interval, up to 60 s by default.
        m_resumed = true;
        resync();
        pollOnce();
        break;
    // Losing focus alone leaves polling as it is, and a following Resumed does not trigger an
    // extra poll.
    case AppLifecycleState::Inactive:
        break;
    }
}

void TranscriptionController::handleSessionChanged()
{
    // The statuses are keyed by guid without a user, so those of the previous session must go
    // before the next user's arrive.
    if (!m_pendingStatuses.isEmpty()) {
        m_pendingStatuses.clear();
        Q_EMIT currentStatusChanged();
    }
    pollOnce();
}

QCoro::Task<> TranscriptionController::requestForCurrent()
{
    if (!m_player || !m_player->nowPlaying() || m_requestingGuid)
        co_return;
    // A copy, because the player can change its episode while the sign-in is awaited.
    const NowPlaying first = *m_player->nowPlaying();
    // Clearing first also lets the same error notify again on a second try, since setError()
    // ignores an equal value.
    setError(std::nullopt);
    if (first.guidIsFallback) {
        setError(TranscriptionRequestError::MissingGuid);
        co_return;
    }
    QPointer<TranscriptionController> self(this);
    if (m_deps.requireLogin) {
        const bool allowed = co_await m_deps.requireLogin();
        if (!self || !allowed)
            co_return;
    }
    // The listener may have switched episodes while signing in.
    if (!m_player || !m_player->nowPlaying() || m_player->nowPlaying()->guid != first.guid)
        co_return;
    if (m_requestingGuid)
        co_return; // another tap got through the sign-in first
    // Episode and user are read after the sign-in, so a guest who has just signed in gets the
    // entry under the new id. Both copies then stay fixed while the request runs.
    const NowPlaying np = *m_player->nowPlaying();
    const QString user = userId();
    m_requestingGuid = np.guid;
    Q_EMIT requestingChanged();

    std::optional<TranscriptStatus> answer;
    std::exception_ptr failure;
    try {
        answer = co_await m_deps.requestTranscription(np.showId, np.guid);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Released before the result is handled, so that success and failure alike allow the next
    // request.
    m_requestingGuid.reset();
    Q_EMIT requestingChanged();

    // Without an answer the await must have thrown, so failure is set for the rethrow below.
    if (answer) {
        setStatus(np.guid, *answer);
        // A ready transcript needs no polling and is not stored. Other answers are kept as
        // pending, and polls follow them.
        if (*answer == TranscriptStatus::Ready) {
            if (m_deps.onReady)
                m_deps.onReady();
        } else if (m_deps.store) {
            // The requested episode and the user who asked, whatever plays now.
            m_deps.store->add(user, PendingTranscription::fromNowPlaying(np, m_clock->now()));
        }
        // The new entry may start the ticker or speed it up: the first pending episode, with its
        // page open, takes the interval from none to 20000 ms.
        resync();
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        const TranscriptionRequestError error = TranscriptionRequestErrors::fromBackendCode(e.code());
        // An error with a backend code is a regular refusal shown through setError(); one without
        // a code is also logged.
        if (!e.code())
            Log::warning(u"Request transcription failed guid="_s + np.guid + u": "_s + e.toString());
        // The refusal is recorded for the whole show, not just for this episode.
        if (error == TranscriptionRequestError::NotSupported && m_deps.transcribable)
            m_deps.transcribable->put(np.showId, false);
        setError(error);
    } catch (...) {
        Log::warning(u"Request transcription failed guid="_s + np.guid + u": "_s + ErrorText::of(failure));
        setError(TranscriptionRequestError::Generic);
    }
}

QCoro::Task<> TranscriptionController::pollOnce()
{
    QPointer<TranscriptionController> self(this);
    const QString user = userId();
    // The caller still waits until the running poll has settled, including the extra round when
    // the user differs.
    if (m_polling) {
        // One poll at a time: join the running one; a poll for another user follows it.
        if (user != m_pollUser)
            m_pollAgain = true;
        co_await qCoro(this, &TranscriptionController::pollSettled);
        co_return;
    }
    m_polling = true;
    do {
        // Reset before the round, so a user change during it is noticed at the loop's end. The
        // user is read afresh, since it may have changed again since the flag was set.
        m_pollAgain = false;
        m_pollUser = userId();
        co_await runPoll(m_pollUser);
        if (!self)
            co_return;
    } while (m_pollAgain);
    // Cleared before the signal, so a slot or waiter that calls pollOnce() starts a new poll
    // instead of waiting on this one.
    m_polling = false;
    Q_EMIT pollSettled();
}

QCoro::Task<> TranscriptionController::runPoll(QString user)
{
    QPointer<TranscriptionController> self(this);
    const QList<PendingTranscription> entries
        = m_deps.store ? m_deps.store->entries(user) : QList<PendingTranscription> {};
    // With an empty list resync() also stops the ticker, as there is nothing left to follow.
    if (entries.isEmpty() || !m_deps.fetchStatuses) {
        resync();
        co_return;
    }
    QList<TranscriptRef> refs;
    refs.reserve(entries.size());
    for (const PendingTranscription &e : entries)
        refs.append({ e.showId, e.rssGuid });
    std::exception_ptr failure;
    try {
        const QList<EpisodeTranscriptStatus> answers = co_await m_deps.fetchStatuses(refs);
        if (!self)
            co_return;
        // Answers for a user who has since signed out (or switched) are not this user's.
        if (userId() == user) {
            // Answers are matched by show and guid, not by position, because refs can be left out.
            // An entry without an answer stays pending for the next poll.
            QHash<TranscriptRef, EpisodeTranscriptStatus> byRef;
            for (const EpisodeTranscriptStatus &s : answers)
                byRef.insert(s.ref(), s);
            for (const PendingTranscription &entry : entries) {
                const auto it = byRef.constFind(TranscriptRef { entry.showId, entry.rssGuid });
                if (it == byRef.constEnd())
                    continue;
                setStatus(entry.rssGuid, it->status);
                if (m_deps.statuses)
                    m_deps.statuses->put(entry.showId, entry.rssGuid, it->status, it->translationLangs());
                if (it->status == TranscriptStatus::Ready) {
                    // Removed before it is announced, so later polls do not report the same
                    // transcript again.
                    m_deps.store->remove(user, entry.rssGuid);
                    handleReady(entry);
                } else if (it->status == TranscriptStatus::None) {
                    // None ends the wait without a notice; queued and processing entries stay in
                    // the store.
                    m_deps.store->remove(user, entry.rssGuid);
                }
            }
        }
    } catch (...) {
        // A failed fetch removes no entries, so the next tick asks for them again.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        Log::warning(u"Poll transcript statuses failed count="_s + QString::number(entries.size()) + u": "_s
            + ErrorText::of(failure));
    // When the last entry was settled this stops the ticker; when only the playing episode was, it
    // drops to the slow rate.
    resync();
}

void TranscriptionController::handleReady(const PendingTranscription &entry)
{
    // The page must be open and show this very episode. If B becomes ready while the page shows A,
    // the banner is raised for B.
    const bool onScreen = m_playerActive && m_player && m_player->nowPlaying()
        && m_player->nowPlaying()->guid == entry.rssGuid;
    if (onScreen) {
        if (m_deps.onReady)
            m_deps.onReady();
        return;
    }
    if (m_deps.showReadyBanner)
        m_deps.showReadyBanner(entry);
}
