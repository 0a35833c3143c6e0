/*
 * Plays one episode at a time through a replaceable engine, mirrors the engine's signals into
 * observable properties and saves the position to the playback store. Starting an episode saves
 * the outgoing one, publishes the new one, waits for the media controls, then resolves, loads and
 * starts the audio. Each change of the playing episode raises m_generation, by which a suspended
 * start learns that it has been overtaken. Pointer guards tell resumed coroutines whether the
 * service still exists. The request methods at the end start an operation without waiting and log
 * its failure.
 */
#include "audio_player_service.h"

#include "services/audio/streaming_audio_engine.h"
#include "services/logger/log.h"
#include "services/queue/playback_record.h"
#include "services/queue/playback_store.h"
#include "utils/clock.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QString describe(const std::exception &error)
{
    // Engine errors carry their code in the text, as in "load failed (code -13)".
    if (const auto *engineError = dynamic_cast<const AudioEngineError *>(&error)) {
        QString text = engineError->message();
        if (engineError->code())
            text += u" (code "_s + QString::number(*engineError->code()) + u")"_s;
        return text;
    }
    return QString::fromUtf8(error.what());
}

// Runs an operation nobody waits for; its failure is only logged.
QCoro::Task<> detached(QCoro::Task<> task, QString what)
{
    // QCoro tasks start when they are called, so the operation is already under way here. Holding
    // the task by value keeps it until it ends, although the caller drops the returned one.
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        Log::warning(what + describe(error));
    }
}

} // namespace

AudioPlayerService::AudioPlayerService(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_clock(m_deps.clock ? m_deps.clock : Clock::system())
    , m_preferences(m_deps.preferences)
{
    // Dependencies left out get defaults: the streaming engine, and below an address resolver that
    // returns its input unchanged.
    if (!m_deps.engineFactory)
        m_deps.engineFactory = [paths = m_deps.paths] { return new StreamingAudioEngine(AudioCache(paths)); };
    if (!m_deps.resolvePlaybackUrl)
        m_deps.resolvePlaybackUrl = [](const QString &url) -> QCoro::Task<QString> { co_return url; };
    m_speed = m_preferences.readSpeed();
    m_skipBackSeconds = m_preferences.readSkipBackSeconds();
    m_skipForwardSeconds = m_preferences.readSkipForwardSeconds();
    // The cast gives null without a GUI application, and then no lifecycle saving is connected.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            switch (state) {
            case Qt::ApplicationSuspended:
                handleLifecycle(AppLifecycleState::Paused);
                break;
            case Qt::ApplicationHidden:
                handleLifecycle(AppLifecycleState::Hidden);
                break;
            case Qt::ApplicationInactive:
                handleLifecycle(AppLifecycleState::Inactive);
                break;
            case Qt::ApplicationActive:
                handleLifecycle(AppLifecycleState::Resumed);
                break;
            }
        });
        // The last chance to save the position before the application ends.
        connect(app, &QCoreApplication::aboutToQuit, this,
            [this] { handleLifecycle(AppLifecycleState::Detached); });
    }
}

AudioPlayerService::~AudioPlayerService()
{
    close();
}

void AudioPlayerService::close()
{
    // Unsubscribing first keeps signals sent during disposal from changing the state. A second
    // call finds no subscriptions and no engine and does nothing.
    unsubscribe();
    discardEngine();
}

RssEpisode AudioPlayerService::episodeFromRecord(const PlaybackRecord &record)
{
    // The show's id and title have no place in an episode, so playFromRecord passes them
    // separately.
    RssEpisode episode;
    episode.guid = record.rssGuid;
    episode.title = record.title;
    episode.audioUrl = record.audioUrl;
    episode.durationMs = record.durationMs;
    episode.imageUrl = record.coverUrl;
    episode.isExplicit = record.isExplicit;
    return episode;
}

QString AudioPlayerService::userId() const
{
    // Without a callback the records are read and written under an empty user id.
    return m_deps.currentUserId ? m_deps.currentUserId() : QString();
}

bool AudioPlayerService::isCurrent(const QString &guid) const
{
    return m_nowPlaying && m_nowPlaying->guid == guid;
}

// ---- observables ----

void AudioPlayerService::setPosition(qint64 ms)
{
    if (m_position == ms)
        return;
    m_position = ms;
    Q_EMIT positionChanged();
}

void AudioPlayerService::setDuration(std::optional<qint64> ms)
{
    if (m_duration == ms)
        return;
    m_duration = ms;
    Q_EMIT durationChanged();
}

void AudioPlayerService::setEngineDuration(std::optional<qint64> ms)
{
    if (m_engineDuration == ms)
        return;
    m_engineDuration = ms;
    Q_EMIT engineDurationChanged();
}

void AudioPlayerService::setCacheProgress(std::optional<double> progress)
{
    if (m_cacheProgress == progress)
        return;
    m_cacheProgress = progress;
    Q_EMIT cacheProgressChanged();
}

void AudioPlayerService::setPlaying(bool value)
{
    if (m_playing == value)
        return;
    m_playing = value;
    Q_EMIT playingChanged();
}

void AudioPlayerService::setBuffering(bool value)
{
    if (m_buffering == value)
        return;
    m_buffering = value;
    Q_EMIT bufferingChanged();
}

void AudioPlayerService::setNowPlaying(std::optional<NowPlaying> value)
{
    // Raised even when the value is the same or none, so stopping also cancels a playEpisode that
    // is still waiting.
    ++m_generation;
    m_nowPlaying = std::move(value);
    Q_EMIT nowPlayingChanged();
}

void AudioPlayerService::clearLoaded()
{
    // Cleared first: writeProgress returns early when nothing is playing, so the position zeroed
    // below cannot be saved over the real one.
    setNowPlaying(std::nullopt);
    setPlaying(false);
    setBuffering(false);
    setPosition(0);
    setDuration(std::nullopt);
    setEngineDuration(std::nullopt);
    setCacheProgress(std::nullopt);
}

// ---- engine ----

void AudioPlayerService::subscribe(AudioEngine *engine)
{
    m_subscriptions << connect(engine, &AudioEngine::positionChanged, this, [this](qint64 ms) {
        setPosition(ms);
        // Position signals come often, so a save starts only once saveIntervalMs has passed since
        // the last. The monotonic clock keeps changes of the wall clock out of this.
        const qint64 now = m_clock->monotonicMs();
        if (!m_lastSaveStartMono || now - *m_lastSaveStartMono >= saveIntervalMs)
            writeProgress();
    });
    m_subscriptions << connect(engine, &AudioEngine::durationChanged, this, [this](std::optional<qint64> ms) {
        // An engine that does not know the length yet must not erase the one given by the episode.
        if (!ms)
            return;
        setDuration(ms);
        setEngineDuration(ms);
    });
    // The playing flag follows what the engine reports, not the request to play or pause.
    m_subscriptions << connect(engine, &AudioEngine::playingChanged, this, &AudioPlayerService::setPlaying);
    m_subscriptions << connect(engine, &AudioEngine::soundDeviceMissing, this, [this] {
        Log::warning(u"[Audio] no sound device: playing silently"_s);
        Q_EMIT noticeRequested(
            m_nowPlaying ? m_nowPlaying->title : QString(), u"player.noSoundDevice"_s, 3000);
    });
    m_subscriptions << connect(engine, &AudioEngine::downloadProgressChanged, this,
        [this](double progress) { setCacheProgress(progress); });
    m_subscriptions << connect(engine, &AudioEngine::stateChanged, this, [this](AudioEngineState state) {
        setBuffering(state == AudioEngineState::Loading || state == AudioEngineState::Buffering);
        // Only the step into Completed counts, so a repeated signal does not raise the count
        // twice. Any other state in between, or a new episode, arms it again.
        if (state == AudioEngineState::Completed && m_lastState != AudioEngineState::Completed) {
            // The last reported position may fall short of the end; moving it to the full length
            // makes the record below show a finished episode.
            if (m_duration)
                setPosition(*m_duration);
            writeProgress();
            ++m_completionCount;
            Q_EMIT completionCountChanged();
        }
        m_lastState = state;
    });
}

void AudioPlayerService::unsubscribe()
{
    for (const auto &connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
}

void AudioPlayerService::discardEngine()
{
    AudioEngine *engine = m_engine;
    // Cleared before disposal starts, so no other method can pick up an engine that is going away.
    m_engine = nullptr;
    if (!engine)
        return;
    // The engine is a parameter and not a capture, because the lambda object is gone before its
    // coroutine resumes. Nothing in it touches the service, so it may finish after the service has
    // been destroyed.
    [](AudioEngine *engine) -> QCoro::Task<> {
        // The engine may be a child of the service and be deleted with it during the wait; the
        // guard then skips the second deletion.
        QPointer<AudioEngine> guard(engine);
        try {
            co_await engine->dispose();
        } catch (const std::exception &error) {
            Log::warning(u"[Player] engine dispose failed: "_s + describe(error));
        }
        if (guard)
            guard->deleteLater();
    }(engine);
}

// ---- progress ----

qint64 AudioPlayerService::resumePosition(const NowPlaying &np) const
{
    if (!m_deps.store)
        return 0;
    std::optional<PlaybackRecord> record;
    try {
        record = m_deps.store->find(userId(), np.showId, np.guid);
    } catch (const std::exception &error) {
        Log::warning(u"[Player] Read resume position failed guid="_s + np.guid + u": "_s + describe(error));
        // An unreadable record only costs the resume position; the episode plays from the start.
        return 0;
    }
    if (!record)
        return 0;
    const std::optional<double> progress = record->progress();
    // A finished episode starts over instead of resuming at its end.
    if ((progress && *progress >= PlaybackRecord::finishedRatio) || record->played)
        return 0;
    return std::max<qint64>(0, record->positionMs);
}

void AudioPlayerService::writeProgress()
{
    if (!m_nowPlaying || m_nowPlaying->guid.isEmpty())
        return;
    // Set before the write, so a failing store is retried once per interval and not on every
    // position signal.
    m_lastSaveStartMono = m_clock->monotonicMs();
    if (!m_deps.store)
        return;
    const NowPlaying &np = *m_nowPlaying;
    PlaybackRecord record;
    record.showId = np.showId;
    record.rssGuid = np.guid;
    record.title = np.title;
    record.audioUrl = np.audioUrl;
    record.showTitle = np.showTitle;
    record.coverUrl = np.coverUrl;
    record.isExplicit = np.isExplicit;
    // The length known to the player wins over the one that came with the episode.
    record.durationMs = m_duration ? m_duration : np.durationMs;
    record.positionMs = m_position;
    record.played = false;
    record.updatedAt = m_clock->now();
    record.deleted = false;
    try {
        m_deps.store->upsertProgress(userId(), record);
    } catch (const std::exception &error) {
        // A full disk or a broken database must not stop playback: log and go on.
        Log::warning(u"[Player] Save progress failed guid="_s + np.guid + u": "_s + describe(error));
        return;
    }
    // Counts successful writes only, so listeners can reread the store when it changes.
    ++m_progressWriteCount;
    Q_EMIT progressWriteCountChanged();
}

void AudioPlayerService::handleLifecycle(AppLifecycleState state)
{
    // The application may not get to run again after these states. Inactive and Resumed are passed
    // in too but save nothing.
    if (state == AppLifecycleState::Paused || state == AppLifecycleState::Hidden
        || state == AppLifecycleState::Detached)
        writeProgress();
}

// ---- media controls registration ----

QCoro::Task<> AudioPlayerService::runRegistration()
{
    QPointer<AudioPlayerService> self(this);
    try {
        if (m_deps.registerMediaControls)
            co_await m_deps.registerMediaControls();
    } catch (const std::exception &error) {
        Log::warning(u"Audio background handler init failed: "_s + describe(error));
    }
    // A timeout in awaitMediaControls may already have finished the registration; then the late
    // end is ignored and the signal is not sent twice.
    if (self && m_registration == Registration::Pending) {
        m_registration = Registration::Finished;
        Q_EMIT mediaControlsRegistrationDone();
    }
}

QCoro::Task<> AudioPlayerService::awaitMediaControls()
{
    if (m_registration == Registration::NotStarted) {
        m_registration = Registration::Pending;
        // Runs at once up to its first wait. If the registration ends within this call, the signal
        // has already been sent, and the test below returns instead of waiting for it until the
        // timeout.
        runRegistration();
    }
    if (m_registration == Registration::Finished)
        co_return;
    QPointer<AudioPlayerService> self(this);
    // Later callers that find the registration pending wait for the same signal. An empty result
    // means the time ran out.
    const auto done = co_await qCoro(this, &AudioPlayerService::mediaControlsRegistrationDone,
        std::chrono::milliseconds(registrationTimeoutMs));
    if (!self)
        co_return;
    // The first caller to time out marks the registration finished and its signal releases the
    // others.
    if (!done && m_registration == Registration::Pending) {
        Log::warning(u"Audio background handler init timed out; continuing playback"_s);
        m_registration = Registration::Finished; // never retried
        Q_EMIT mediaControlsRegistrationDone();
    }
}

// ---- operations ----

void AudioPlayerService::launchPlay(const QString &guid)
{
    if (!m_engine)
        return;
    // Not awaited: a failure to play is only logged and does not reach the retry in playEpisode.
    detached(m_engine->play(), u"Engine play failed guid="_s + guid + u": "_s);
}

QCoro::Task<> AudioPlayerService::playEpisode(RssEpisode episode, std::optional<QString> fallbackCoverUrl,
    QString showId, std::optional<QString> showTitle, std::optional<qint64> startAtMs)
{
    if (episode.audioUrl.isEmpty())
        co_return;
    QPointer<AudioPlayerService> self(this);

    // The same guid with an engine present is not loaded again: it seeks if a start is given, then
    // resumes. The show and the audio address are not compared.
    if (isCurrent(episode.guid) && m_engine) {
        if (startAtMs) {
            co_await seekTo(*startAtMs);
            if (!self)
                co_return;
        }
        co_await resume();
        co_return;
    }

    // This must come before setNowPlaying and setPosition, which replace the episode and position
    // being saved. Unsubscribing next keeps late signals of the old audio from being taken for the
    // new episode's.
    writeProgress();
    unsubscribe();
    m_lastState.reset();

    NowPlaying np;
    np.guid = episode.guid;
    np.showId = showId;
    np.title = episode.title;
    np.audioUrl = episode.audioUrl;
    np.showTitle = showTitle;
    np.coverUrl = episode.imageUrl ? episode.imageUrl : fallbackCoverUrl;
    np.durationMs = episode.durationMs;
    np.isExplicit = episode.isExplicit;
    np.guidIsFallback = episode.guidIsFallback;
    setNowPlaying(np);
    // Taken after setNowPlaying has raised it. If this call holds 7 and another start or a stop
    // raises it to 8, this one gives up at its next check.
    const quint64 generation = m_generation;
    setDuration(episode.durationMs);
    setEngineDuration(std::nullopt);
    setCacheProgress(std::nullopt);
    // A given start wins over the saved position, and a negative one becomes 0.
    const qint64 start = startAtMs ? std::max<qint64>(0, *startAtMs) : resumePosition(np);
    // Shown before loading, so the interface does not jump from the old position.
    setPosition(start);

    co_await awaitMediaControls();
    if (!self || generation != m_generation)
        co_return;

    for (int attempt = 0; attempt < 2; ++attempt) {
        // The engine is kept from one episode to the next; a new one is made only at first use or
        // after a discard.
        if (!m_engine) {
            m_engine = m_deps.engineFactory();
            // Ownership goes to the service unless the factory has set a parent.
            if (m_engine && !m_engine->parent())
                m_engine->setParent(this);
            if (m_engine)
                subscribe(m_engine);
        } else if (m_subscriptions.isEmpty()) {
            // A kept engine lost its subscriptions above and needs them back.
            subscribe(m_engine);
        }
        std::optional<QString> playbackUrl;
        std::exception_ptr failure;
        try {
            // Sends a factory that returned null down the ordinary failure path; the error has no
            // code, so there is no second attempt.
            if (!m_engine)
                throw AudioEngineError(u"no engine"_s);
            // Resolved again on each attempt, so the second does not reuse the first one's
            // address.
            playbackUrl = co_await m_deps.resolvePlaybackUrl(np.audioUrl);
            if (!self || generation != m_generation)
                co_return;
            // The member may be cleared or replaced during the waits below, so this call holds on
            // to the engine it started with.
            QPointer<AudioEngine> engine = m_engine;
            co_await engine->load(*playbackUrl, start);
            if (!self || generation != m_generation || !engine)
                co_return; // a newer call owns the engine now
            // Speed and volume are set between loading and playing, so the first sound already has
            // them. Reading the members here picks up changes made during the load.
            co_await engine->setSpeed(m_speed);
            if (!self || generation != m_generation || !engine)
                co_return;
            co_await engine->setVolume(m_volume);
            if (!self || generation != m_generation || !engine)
                co_return;
            launchPlay(np.guid);
            // Restarts the interval, so the first periodic save comes a full saveIntervalMs after
            // the start.
            m_lastSaveStartMono = m_clock->monotonicMs();
            if (m_deps.episodeStarted)
                m_deps.episodeStarted(np);
            co_return;
        } catch (...) {
            // Carried out of the handler so that it can be sorted below, after the check that the
            // service still exists.
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        std::optional<int> code;
        QString message;
        try {
            std::rethrow_exception(failure);
        } catch (const AudioEngineError &error) {
            code = error.code();
            message = describe(error);
        } catch (const std::exception &error) {
            message = describe(error);
        } catch (...) {
            message = u"unknown error"_s;
        }
        Log::warning(u"Play episode failed guid="_s + np.guid + u" attempt="_s + QString::number(attempt)
            + u" playbackUrl="_s + playbackUrl.value_or(u"none"_s) + u": "_s + message);
        // An overtaken call must not clear the newer episode or show a notice for the old one.
        if (generation != m_generation)
            co_return;
        // Negative codes come from the platform player, and its engine is given up. A code of -13
        // on the first attempt leads to a fresh engine and a second try; the same code again
        // discards that one too and ends the loop. Other errors keep the engine and are not
        // retried.
        if (code && *code < 0) {
            unsubscribe();
            discardEngine();
            if (attempt == 0)
                continue;
        }
        break;
    }
    clearLoaded();
    // The title comes from the local copy, as clearLoaded has just emptied m_nowPlaying.
    Q_EMIT noticeRequested(np.title, u"player.loadFailed"_s, 3000);
}

QCoro::Task<> AudioPlayerService::playFromRecord(PlaybackRecord record)
{
    // No start is passed, so the position comes from the store's current record and not from the
    // one given here.
    co_await playEpisode(episodeFromRecord(record), record.coverUrl, record.showId, record.showTitle);
}

QCoro::Task<> AudioPlayerService::pause()
{
    QPointer<AudioPlayerService> self(this);
    if (m_engine) {
        try {
            co_await m_engine->pause();
        } catch (const std::exception &error) {
            Log::warning(u"[Player] pause failed: "_s + describe(error));
        }
        if (!self)
            co_return;
    }
    // Saved even when the engine failed to pause.
    writeProgress();
}

QCoro::Task<> AudioPlayerService::resume()
{
    if (m_engine)
        co_await m_engine->play();
}

QCoro::Task<> AudioPlayerService::togglePlayPause()
{
    if (m_playing)
        co_await pause();
    else
        co_await resume();
}

QCoro::Task<> AudioPlayerService::stop()
{
    QPointer<AudioPlayerService> self(this);
    // Has to come before clearLoaded, which drops the episode and its position. The engine itself
    // stays for the next episode.
    writeProgress();
    if (m_engine) {
        try {
            co_await m_engine->stop();
        } catch (const std::exception &error) {
            Log::warning(u"[Player] stop failed: "_s + describe(error));
        }
        if (!self)
            co_return;
    }
    clearLoaded();
}

QCoro::Task<> AudioPlayerService::seekTo(qint64 positionMs)
{
    QPointer<AudioPlayerService> self(this);
    positionMs = std::max<qint64>(0, positionMs);
    // Set before the engine answers, so quick skips add up: two of 10 s from 60 s aim at 70 s and
    // then 80 s.
    setPosition(positionMs);
    if (m_engine) {
        try {
            co_await m_engine->seek(positionMs);
        } catch (const std::exception &error) {
            Log::warning(u"[Player] seek failed: "_s + describe(error));
        }
        if (!self)
            co_return;
    }
    writeProgress();
}

QCoro::Task<> AudioPlayerService::skipBackward(std::optional<qint64> stepMs)
{
    // A missing step uses the preference, kept in seconds: 15 becomes 15,000 ms.
    const qint64 step = stepMs.value_or(qint64(m_skipBackSeconds) * 1000);
    co_await seekTo(std::max<qint64>(0, m_position - step));
}

QCoro::Task<> AudioPlayerService::skipForward(std::optional<qint64> stepMs)
{
    const qint64 step = stepMs.value_or(qint64(m_skipForwardSeconds) * 1000);
    qint64 target = m_position + step;
    // At 595,000 ms of 600,000, a step of 30,000 lands on 600,000. With no known length the target
    // is not capped.
    if (m_duration)
        target = std::min(target, *m_duration);
    co_await seekTo(target);
}

QCoro::Task<> AudioPlayerService::volumeUp()
{
    // From 0.95 a step up gives 1.0. The signal is sent at the limit too, and without an engine
    // the value waits for the next load.
    m_volume = std::clamp(m_volume + 0.1, 0.0, 1.0);
    Q_EMIT volumeChanged();
    if (m_engine)
        co_await m_engine->setVolume(m_volume);
}

QCoro::Task<> AudioPlayerService::volumeDown()
{
    m_volume = std::clamp(m_volume - 0.1, 0.0, 1.0);
    Q_EMIT volumeChanged();
    if (m_engine)
        co_await m_engine->setVolume(m_volume);
}

QCoro::Task<> AudioPlayerService::setSpeed(double speed)
{
    const std::optional<double> clamped = PlaybackPreferences::clampSpeed(speed);
    if (!clamped)
        co_return; // NaN never reaches the engine
    QPointer<AudioPlayerService> self(this);
    // The signal is sent only on a change, while the engine and the preference get the value each
    // time.
    if (m_speed != *clamped) {
        m_speed = *clamped;
        Q_EMIT speedChanged();
    }
    if (m_engine) {
        co_await m_engine->setSpeed(m_speed);
        if (!self)
            co_return;
    }
    // Written after the engine has taken the speed; if that throws, the preference keeps its old
    // value.
    m_preferences.writeSpeed(m_speed);
}

QCoro::Task<> AudioPlayerService::setSkipBackSeconds(int seconds)
{
    // The limited value is what is kept, announced and written, so the property and the preference
    // agree.
    const int clamped = PlaybackPreferences::clampSkipSeconds(seconds);
    if (m_skipBackSeconds != clamped) {
        m_skipBackSeconds = clamped;
        Q_EMIT skipBackSecondsChanged();
    }
    m_preferences.writeSkipBackSeconds(clamped);
    co_return;
}

QCoro::Task<> AudioPlayerService::setSkipForwardSeconds(int seconds)
{
    const int clamped = PlaybackPreferences::clampSkipSeconds(seconds);
    if (m_skipForwardSeconds != clamped) {
        m_skipForwardSeconds = clamped;
        Q_EMIT skipForwardSecondsChanged();
    }
    m_preferences.writeSkipForwardSeconds(clamped);
    co_return;
}

QCoro::Task<std::optional<QString>> AudioPlayerService::cachedAudioFilePath(bool requireComplete)
{
    // Before the first playback, or after the engine was discarded, there is no file to name.
    if (!m_engine)
        co_return std::nullopt;
    co_return co_await m_engine->cachedAudioFilePath(requireComplete);
}

void AudioPlayerService::requestTogglePlayPause()
{
    // The operation runs up to its first wait before this returns; detached then follows it and
    // logs what it throws. The other request methods work the same way.
    detached(togglePlayPause(), u"[Player] play/pause failed: "_s);
}

void AudioPlayerService::requestPause()
{
    detached(pause(), u"[Player] pause failed: "_s);
}

void AudioPlayerService::requestResume()
{
    detached(resume(), u"[Player] resume failed: "_s);
}

void AudioPlayerService::requestSeek(qint64 positionMs)
{
    // seekTo logs engine failures itself, so only other errors get as far as this message.
    detached(seekTo(positionMs), u"[Player] seek failed: "_s);
}

void AudioPlayerService::requestSkipBackward()
{
    detached(skipBackward(), u"[Player] skip failed: "_s);
}

void AudioPlayerService::requestSkipForward()
{
    detached(skipForward(), u"[Player] skip failed: "_s);
}

void AudioPlayerService::requestSetSpeed(double speed)
{
    detached(setSpeed(speed), u"[Player] speed change failed: "_s);
}

void AudioPlayerService::requestVolumeUp()
{
    // volumeUp lets engine errors through, so this is where they are caught and logged.
    detached(volumeUp(), u"[Player] volume change failed: "_s);
}

void AudioPlayerService::requestVolumeDown()
{
    detached(volumeDown(), u"[Player] volume change failed: "_s);
}
