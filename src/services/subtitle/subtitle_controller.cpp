/*
 * Turns the playing episode into subtitle state that follows playback. Player signals drive it: a
 * change of episode resets everything and starts a load, and each position tick maps player time
 * to transcript time, applies the loops, and updates the sentence, word and ad break indexes.
 * Loads, polls and correction fetches are coroutines that can outlive their episode, so they carry
 * the guid and epoch they started with and compare them after waiting. The aligner reaches back
 * through a set of callbacks to place ad breaks and relocate. Connections are made in onInit and
 * undone in onClose.
 */
#include "subtitle_controller.h"

#include "services/audio/audio_player_service.h"
#include "services/dict/native_language_source.h"
#include "services/logger/log.h"
#include "services/subtitle/correction_applier.h"
#include "services/subtitle/fingerprint_channel.h"
#include "utils/clock.h"
#include "utils/error_text.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QUrl>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A missing path or a directory gives no value, while an existing empty file gives 0, so callers
// can tell the two apart.
QCoro::Task<std::optional<qint64>> defaultFileLength(QString path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        co_return std::nullopt;
    co_return info.size();
}

// The byte arrays are taken by value so the coroutine frame keeps them for as long as the match is
// awaited.
QCoro::Task<std::optional<FingerprintAlignment>> defaultMatch(bool fullRound, QByteArray peaks,
    std::optional<qint64> playerMs, QByteArray reference, std::optional<qint64> transcriptMs)
{
    auto future = matchFingerprint(fullRound, peaks, playerMs, reference, transcriptMs);
    co_return co_await future;
}

} // namespace

// For a URL path of /v1/transcripts/ep42/en.json the segments are "", "v1", "transcripts", "ep42"
// and "en.json"; "transcripts" is at 2, so the result is "ep42".
std::optional<QString> resolveEpisodeId(const EpisodeTranscriptStatus &status)
{
    if (status.episodeId)
        return status.episodeId;
    if (!status.transcriptUrl || status.transcriptUrl->isEmpty())
        return std::nullopt;
    const QUrl url(*status.transcriptUrl);
    if (!url.isValid())
        return std::nullopt;
    const QStringList segments = url.path().split(u'/');
    // Only a whole segment matches, and the first one wins. A path that ends in "transcripts" has
    // no next segment, and one that ends in "transcripts/" has an empty one, which the check after
    // trimming turns away.
    const qsizetype at = segments.indexOf(u"transcripts"_s);
    if (at < 0 || at + 1 >= segments.size())
        return std::nullopt;
    const QString id = segments.at(at + 1).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

// The initializers after the first read m_deps, not the moved-from parameter, which relies on
// m_deps being declared before the other members.
SubtitleController::SubtitleController(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_clock(m_deps.clock ? m_deps.clock : Clock::system())
    , m_player(m_deps.player)
    , m_source(m_deps.fetchStatuses, m_deps.loadSentences, m_deps.languageSettings)
{
    // Defaults go in before the aligner is built, because it is handed the file length and match
    // functions from m_deps there. The correction functions get no default: an empty
    // loadCorrections is skipped, and an empty sendCorrection makes submitCorrection throw.
    if (!m_deps.audioFileLength)
        m_deps.audioFileLength = defaultFileLength;
    if (!m_deps.loggedIn)
        m_deps.loggedIn = [] { return true; };
    if (!m_deps.translationWanted)
        m_deps.translationWanted = [] { return true; };
    if (!m_deps.isForeground)
        m_deps.isForeground = [] { return true; };
    if (!m_deps.currentUserId)
        m_deps.currentUserId = [] { return std::optional<QString>(); };
    if (!m_deps.match)
        m_deps.match = defaultMatch;
    SubtitleAligner::Host host;
    // These callbacks let the aligner check staleness and act on the sentences and ad breaks,
    // which stay owned here.
    host.isStale = [this](const QString &guid, quint64 epoch) { return isStale(guid, epoch); };
    host.current = [this] { return std::pair<QString, quint64>(m_guid, m_epoch); };
    host.hasSentences = [this] { return !m_sentences.isEmpty(); };
    host.applyAdRanges = [this](const QList<FingerprintAdRange> &ranges) { applyAdRanges(ranges); };
    host.relocate = [this] { relocateCurrent(); };
    m_aligner = new SubtitleAligner(
        { m_deps.player, m_deps.reportDrift, m_deps.peakExtractor, m_deps.loadFingerprint,
            m_deps.alignmentCache, m_deps.audioFileLength, m_deps.match, m_clock,
            m_deps.aligningGateTimeoutMs, m_deps.edgeWaitTimeoutMs },
        std::move(host), this);
    connect(m_aligner, &SubtitleAligner::mapperChanged, this, &SubtitleController::mapperChanged);
    connect(m_aligner, &SubtitleAligner::aligningChanged, this, &SubtitleController::aligningChanged);
    m_autoFollowTimer.setSingleShot(true);
    connect(&m_autoFollowTimer, &QTimer::timeout, this, [this] { setAutoFollow(true); });
}

SubtitleController::~SubtitleController()
{
    onClose();
}

// Does nothing without a player. Each connection is kept in m_workers so onClose can undo it; a
// second call without onClose between would connect everything twice.
void SubtitleController::onInit()
{
    if (!m_player)
        return;
    AudioPlayerService *player = m_player;
    // The user that handleSessionChanged compares against later.
    m_userId = m_deps.currentUserId();
    m_workers << connect(
        player, &AudioPlayerService::nowPlayingChanged, this, [this] { onEpisodeChanged(); });
    m_workers << connect(player, &AudioPlayerService::positionChanged, this, [this] { onPosition(); });
    m_workers << connect(
        player, &AudioPlayerService::engineDurationChanged, this, [this] { m_aligner->onEngineDuration(); });
    m_workers << connect(player, &AudioPlayerService::cacheProgressChanged, this, [this] {
        if (const auto p = m_player ? m_player->cacheProgress() : std::nullopt)
            m_aligner->onCacheProgress(*p);
    });
    // A pause of auto-follow made while playback is stopped starts no timer, so the start of
    // playback is what turns following on again.
    m_workers << connect(player, &AudioPlayerService::playingChanged, this, [this] {
        if (m_player && m_player->playing() && !m_autoFollow)
            resumeAutoFollow();
    });
    if (m_deps.languageSettings) {
        m_workers << connect(
            m_deps.languageSettings, &NativeLanguageSource::nativeLanguageChanged, this, [this] {
                if (m_player && m_player->nowPlaying())
                    retry();
            });
    }
    // Picks up an episode that was already playing before the signals were connected.
    onEpisodeChanged();
}

// Can be called more than once, as happens when the destructor follows an explicit close. The
// loaded sentences and the epoch are left as they are.
void SubtitleController::onClose()
{
    for (const auto &c : std::as_const(m_workers))
        disconnect(c);
    m_workers.clear();
    m_autoFollowTimer.stop();
    m_aligner->stopTimers();
}

void SubtitleController::handleSessionChanged()
{
    const std::optional<QString> user = m_deps.currentUserId();
    if (user == m_userId)
        return; // a token refresh: the alignment in force stays
    m_userId = user;
    if (m_player && m_player->nowPlaying()) {
        // Without this, onEpisodeChanged would see the guid it already has and return, and the new
        // user would keep the old user's subtitles.
        m_guid.clear();
        onEpisodeChanged();
    }
}

// Loads the playing episode again even when the guid is unchanged, which onEpisodeChanged would
// skip. A change of native language and a poll that finds a translation both come through here.
void SubtitleController::retry()
{
    if (!m_player || !m_player->nowPlaying())
        return;
    const NowPlaying np = *m_player->nowPlaying();
    m_guid = np.guid;
    reset();
    load(np.showId, np.guid, m_epoch);
}

void SubtitleController::onEpisodeChanged()
{
    if (!m_player || !m_player->nowPlaying()) {
        // Clearing the guid as well means the same episode is loaded afresh if it comes back.
        reset();
        m_guid.clear();
        return;
    }
    const NowPlaying np = *m_player->nowPlaying();
    if (np.guid == m_guid)
        return;
    // Must come before load, which is given the epoch that reset has just moved on.
    reset();
    m_guid = np.guid;
    load(np.showId, np.guid, m_epoch);
}

void SubtitleController::reset()
{
    // Moved first, so work still in flight counts as stale before any signal below can run other
    // code.
    ++m_epoch;
    m_autoFollowTimer.stop();
    m_lastPollAt = 0;
    m_rawSentences = {};
    m_corrections = {};
    m_translationLang.reset();
    // The returned flags tell what was in force before the clear, so aligningChanged and
    // mapperChanged can be emitted further down, once the sentences and indexes are cleared too.
    const SubtitleAligner::Cleared aligned = m_aligner->clear();

    setSentences({});
    if (!m_adBreaks.isEmpty()) {
        m_adBreaks.clear();
        Q_EMIT adBreaksChanged();
    }
    m_translationSource.reset();
    setCurrentIndex(std::nullopt);
    setCurrentWordIndex(std::nullopt);
    setCurrentAdBreak(std::nullopt);
    m_episodeId.reset();
    if (m_loops.clear())
        Q_EMIT loopChanged();
    if (aligned.wasAligning)
        Q_EMIT aligningChanged();
    setLoading(false);
    setLoadFailed(false);
    if (m_hasTranslation) {
        m_hasTranslation = false;
        Q_EMIT hasTranslationChanged();
    }
    if (m_hasWords) {
        m_hasWords = false;
        Q_EMIT hasWordsChanged();
    }
    if (m_translationRequested) {
        m_translationRequested = false;
        Q_EMIT translationRequestedChanged();
    }
    setAutoFollow(true);
    if (aligned.mapperWasSet)
        Q_EMIT mapperChanged();
}

// Runs unawaited, so errors are caught here and become loadFailed. After each wait it checks self
// first, since isStale reads members of an object that may be gone. Being signed out or having no
// ready transcript is not a failure: loading ends with no sentences.
QCoro::Task<> SubtitleController::load(QString showId, QString guid, quint64 epoch)
{
    QPointer<SubtitleController> self(this);
    if (!m_deps.loggedIn()) {
        setLoading(false);
        co_return;
    }
    setLoading(true);
    setLoadFailed(false);
    try {
        const std::optional<EpisodeTranscriptStatus> ready = co_await m_source.readyStatus(showId, guid);
        if (!self || isStale(guid, epoch))
            co_return;
        if (!ready) {
            setLoading(false);
            co_return;
        }
        const EpisodeTranscriptStatus status = *ready;
        // Not awaited, so corrections may arrive before or after the sentences. If before, they
        // wait in m_corrections and displaySentences below uses them; if after, reapplyCorrections
        // rebuilds the list.
        if (m_deps.loadCorrections)
            loadCorrections(showId, guid, epoch);

        const QString lang = m_source.nativeLanguage();
        SubtitleSource::Loaded loaded = co_await m_source.load(status, lang);
        if (!self || isStale(guid, epoch))
            co_return;

        m_rawSentences = std::move(loaded.sentences);
        m_translationLang = loaded.lang;
        m_translationSource = loaded.translationSource;
        setSentences(displaySentences());
        m_episodeId = resolveEpisodeId(status);
        // Set before startAlignment, which looks up the cache and starts the aligner for this
        // episode.
        m_aligner->setEpisode(
            { status.transcriptAudioDurationMs, status.fingerprintUrl, status.daiState, m_episodeId });

        // Judged on the sentences as displayed, with corrections applied. One translated sentence
        // is enough, and it also stops the translation polling.
        const bool translated = std::any_of(m_sentences.cbegin(), m_sentences.cend(),
            [](const Sentence &s) { return s.translation.has_value(); });
        if (translated != m_hasTranslation) {
            m_hasTranslation = translated;
            Q_EMIT hasTranslationChanged();
        }
        const bool worded = std::any_of(
            m_sentences.cbegin(), m_sentences.cend(), [](const Sentence &s) { return !s.words.isEmpty(); });
        if (worded != m_hasWords) {
            m_hasWords = worded;
            Q_EMIT hasWordsChanged();
        }
        setCurrentIndex(
            SubtitleTiming::locateSentenceIndex(m_sentences, mapper().playerToTranscript(positionMs())));

        // Loading stays on until the cache lookup inside has finished. A throw from there also
        // lands in the handler below.
        co_await startAlignment(showId, guid, epoch);
    } catch (const std::exception &) {
        // A late error from an earlier load must not mark the current episode as failed.
        if (!self || isStale(guid, epoch))
            co_return;
        Log::warning(
            u"Load subtitles failed guid="_s + guid + u": "_s + ErrorText::of(std::current_exception()));
        // Set before loading goes off, so a listener on loadingChanged already sees the failure.
        setLoadFailed(true);
        setLoading(false);
    }
}

// Corrections are optional: a failure is logged and the subtitles stay as they were, without
// touching loadFailed.
QCoro::Task<> SubtitleController::loadCorrections(QString showId, QString guid, quint64 epoch)
{
    QPointer<SubtitleController> self(this);
    try {
        const QList<SubtitleCorrection> corrections = co_await m_deps.loadCorrections(showId, guid);
        if (!self || isStale(guid, epoch))
            co_return;
        m_corrections = corrections;
        reapplyCorrections();
    } catch (const std::exception &) {
        if (self)
            Log::warning(u"Load subtitle corrections failed: "_s + ErrorText::of(std::current_exception()));
    }
}

// Rebuilds from the raw sentences each time, so a new set of corrections replaces the earlier one
// instead of piling on top of it. With no sentences yet there is nothing to do, as load applies
// the stored corrections itself.
void SubtitleController::reapplyCorrections()
{
    if (m_rawSentences.isEmpty())
        return;
    setSentences(displaySentences());
    const bool worded = std::any_of(
        m_sentences.cbegin(), m_sentences.cend(), [](const Sentence &s) { return !s.words.isEmpty(); });
    if (worded != m_hasWords) {
        m_hasWords = worded;
        Q_EMIT hasWordsChanged();
    }
    // The words of the current sentence may have changed, so the old word index can't be kept.
    setCurrentWordIndex(locateWord(m_currentIndex, transcriptNow()));
}

QList<Sentence> SubtitleController::displaySentences() const
{
    return applySubtitleCorrections(m_rawSentences, m_corrections, m_translationLang, m_translationSource);
}

// Only empty to empty is silent; any other call emits, even when the new list equals the old one.
void SubtitleController::setSentences(QList<Sentence> sentences)
{
    if (sentences.isEmpty() && m_sentences.isEmpty())
        return;
    m_sentences = std::move(sentences);
    Q_EMIT sentencesChanged();
}

// Like the setters below, emits only on a real change, so ticks within one sentence cause no
// updates.
void SubtitleController::setCurrentIndex(std::optional<qsizetype> index)
{
    if (index == m_currentIndex)
        return;
    m_currentIndex = index;
    Q_EMIT currentIndexChanged();
}

void SubtitleController::setCurrentWordIndex(std::optional<qsizetype> index)
{
    if (index == m_currentWordIndex)
        return;
    m_currentWordIndex = index;
    Q_EMIT currentWordIndexChanged();
}

void SubtitleController::setCurrentAdBreak(std::optional<qsizetype> index)
{
    if (index == m_currentAdBreak)
        return;
    m_currentAdBreak = index;
    Q_EMIT currentAdBreakChanged();
}

void SubtitleController::setAutoFollow(bool on)
{
    if (on == m_autoFollow)
        return;
    m_autoFollow = on;
    Q_EMIT autoFollowChanged();
}

void SubtitleController::setLoading(bool on)
{
    if (on == m_loading)
        return;
    m_loading = on;
    Q_EMIT loadingChanged();
}

void SubtitleController::setLoadFailed(bool on)
{
    if (on == m_loadFailed)
        return;
    m_loadFailed = on;
    Q_EMIT loadFailedChanged();
}

qint64 SubtitleController::positionMs() const
{
    return m_player ? m_player->position() : 0;
}

qint64 SubtitleController::transcriptNow() const
{
    return mapper().playerToTranscript(positionMs());
}

// Ad breaks are tested in player time with the end excluded: for a break from 60000 to 90000,
// 60000 is inside and 90000 is not. currentAdBreak is updated on every call, also to none.
std::optional<qsizetype> SubtitleController::locateCurrent(qint64 playerMs)
{
    std::optional<qsizetype> inBreak;
    for (qsizetype b = 0; b < m_adBreaks.size(); ++b) {
        if (m_adBreaks[b].startMs <= playerMs && playerMs < m_adBreaks[b].endMs) {
            inBreak = b;
            break;
        }
    }
    setCurrentAdBreak(inBreak);
    if (inBreak)
        return std::nullopt;
    const auto i = SubtitleTiming::locateSentenceIndex(m_sentences, mapper().playerToTranscript(playerMs));
    if (!i)
        return std::nullopt;
    // Outside the break's time span, a position can still map to a sentence the break covers. With
    // firstSentence 5 and endSentence 8, sentences 5, 6 and 7 give none.
    for (const SubtitleAdBreak &b : m_adBreaks) {
        if (*i >= b.firstSentence && *i < b.endSentence)
            return std::nullopt;
    }
    return i;
}

// The range check matters because the sentence list can be replaced while a caller still holds an
// older index.
std::optional<qsizetype> SubtitleController::locateWord(
    std::optional<qsizetype> sentence, qint64 transcriptMs) const
{
    if (!sentence || *sentence < 0 || *sentence >= m_sentences.size())
        return std::nullopt;
    return SubtitleTiming::locateWordIndex(m_sentences[*sentence].words, transcriptMs);
}

void SubtitleController::onPosition()
{
    if (m_sentences.isEmpty())
        return;
    m_aligner->updateAligning();
    const qint64 position = positionMs();
    const qint64 t = mapper().playerToTranscript(position);
    // A loop jump ends the tick, leaving the indexes to a later position report. A target equal to
    // the current time is ignored, as seeking there would only repeat itself.
    const std::optional<qint64> target = m_loops.jumpTarget(t, m_sentences);
    if (target && *target != t) {
        seekPlayerToTranscript(*target);
        return;
    }
    setCurrentIndex(locateCurrent(position));
    setCurrentWordIndex(locateWord(m_currentIndex, t));
    maybePollTranslation();
}

// The mapped time can't go below the start of the audio: if the mapper gives -300, the seek asks
// for 0.
void SubtitleController::seekPlayerToTranscript(qint64 transcriptMs)
{
    if (m_player)
        m_player->requestSeek(std::max<qint64>(0, mapper().transcriptToPlayer(transcriptMs)));
}

void SubtitleController::seekToSentence(int index)
{
    if (index < 0 || index >= m_sentences.size())
        return;
    // Index and loop first: the player may report the new position before the seek returns.
    resumeAutoFollow();
    setCurrentIndex(index);
    if (m_loops.moveTo(index))
        Q_EMIT loopChanged();
    seekPlayerToTranscript(m_sentences[index].startMs);
}

// When no sentence is found at the time, the current index stays, and the loop is checked against
// that one.
void SubtitleController::seekToMs(qint64 transcriptMs)
{
    resumeAutoFollow();
    if (const auto i = SubtitleTiming::locateSentenceIndex(m_sentences, transcriptMs))
        setCurrentIndex(i);
    relockLoop();
    seekPlayerToTranscript(transcriptMs);
}

void SubtitleController::relockLoop()
{
    if (m_loops.follow(m_currentIndex))
        Q_EMIT loopChanged();
}

void SubtitleController::prevSentence()
{
    if (const auto start = SubtitleTiming::prevSentenceStartMs(m_sentences, transcriptNow()))
        seekToMs(*start);
}

void SubtitleController::nextSentence()
{
    if (const auto start = SubtitleTiming::nextSentenceStartMs(m_sentences, transcriptNow()))
        seekToMs(*start);
}

void SubtitleController::toggleSentenceLoop()
{
    if (m_loops.toggleSentence(m_currentIndex))
        Q_EMIT loopChanged();
}

void SubtitleController::cycleAbLoop()
{
    m_loops.cycleAb(transcriptNow());
    Q_EMIT loopChanged();
}

// Each call restarts the delay: with 3000 ms, calls at 0 and 2000 resume following at 5000. When
// nothing is playing no timer runs, and following stays off until playback starts, a seek, a reset
// or an explicit resume.
void SubtitleController::pauseAutoFollow()
{
    setAutoFollow(false);
    m_autoFollowTimer.stop();
    if (m_player && m_player->playing())
        m_autoFollowTimer.start(m_deps.autoFollowDelayMs);
}

void SubtitleController::resumeAutoFollow()
{
    m_autoFollowTimer.stop();
    setAutoFollow(true);
}

void SubtitleController::markTranslationRequested()
{
    if (m_translationRequested)
        return;
    m_translationRequested = true;
    Q_EMIT translationRequestedChanged();
}

qint64 SubtitleController::displayMs(const Sentence &sentence) const
{
    return mapper().transcriptToPlayer(sentence.startMs);
}

// The transcript needs neither language nor source, since submitCorrection fills in "origin" and 0
// for it; a translation needs both.
bool SubtitleController::canCorrect(bool forTranscript) const
{
    return forTranscript || (m_translationSource && m_translationLang);
}

// As a coroutine it delivers its errors, those of sendCorrection included, when the returned task
// is awaited.
QCoro::Task<> SubtitleController::submitCorrection(
    QString from, bool forTranscript, SubtitleCorrectionScope scope, Sentence sentence, QString to)
{
    QPointer<SubtitleController> self(this);
    std::optional<QString> lang = forTranscript ? std::optional<QString>(u"origin"_s) : m_translationLang;
    std::optional<qint64> source = forTranscript ? std::optional<qint64>(0) : m_translationSource;
    if (!m_player || !m_player->nowPlaying() || !lang || !source || !m_deps.sendCorrection)
        throw std::logic_error("correction unavailable");
    // Copied before the wait, because the player may have moved to another episode by the time the
    // send completes.
    const NowPlaying np = *m_player->nowPlaying();
    PodcastCorrectionApi::Submission submission;
    submission.showId = np.showId;
    submission.rssGuid = np.guid;
    submission.scope = scope;
    submission.segIdx = sentence.idx;
    submission.lang = *lang;
    submission.source = *source;
    submission.k = from;
    submission.v = to;
    submission.startMs = sentence.startMs;
    submission.contextText = forTranscript ? sentence.text : sentence.translation.value_or(QString());
    co_await m_deps.sendCorrection(submission);
    if (!self || !m_deps.loadCorrections)
        co_return;
    // Takes the epoch as it is now, so a reload of the same episode during the send still gets the
    // corrections. If the episode changed instead, the guid no longer matches and the result is
    // dropped.
    co_await loadCorrections(np.showId, np.guid, m_epoch);
}

// Called on position ticks, so it is limited by time. With the default intervals and a last poll
// at 100000, the next is due at 160000, or at 120000 once a translation was requested.
void SubtitleController::maybePollTranslation()
{
    if (m_sentences.isEmpty() || m_hasTranslation || m_pollInFlight)
        return;
    const qint64 interval
        = m_translationRequested ? m_deps.translationPollAfterRequestMs : m_deps.translationPollIntervalMs;
    const qint64 now = m_clock->nowMs();
    if (now - m_lastPollAt < interval)
        return;
    // Returns without moving m_lastPollAt, so an overdue poll goes out on the first tick after the
    // app is back in the foreground.
    if (!m_deps.translationWanted() || !m_deps.isForeground())
        return;
    if (!m_player || !m_player->nowPlaying() || m_player->nowPlaying()->guid != m_guid)
        return;
    m_lastPollAt = now;
    pollTranslation(m_player->nowPlaying()->showId, m_guid, m_epoch);
}

QCoro::Task<> SubtitleController::pollTranslation(QString showId, QString guid, quint64 epoch)
{
    QPointer<SubtitleController> self(this);
    m_pollInFlight = true;
    bool reload = false;
    try {
        // A change of language reloads, so this poll's answer is stale then.
        const QString lang = m_source.nativeLanguage();
        const bool offered = co_await m_source.offersTranslation(showId, guid, lang);
        reload = offered && self && !isStale(guid, epoch) && !m_hasTranslation;
    } catch (const std::exception &) {
        // The next poll comes after the interval.
    }
    if (!self)
        co_return;
    // Reached after success and failure alike; leaving the flag set would end polling for good. It
    // is cleared before retry, which starts a new load.
    m_pollInFlight = false;
    if (reload)
        retry();
}

QCoro::Task<> SubtitleController::startAlignment(QString showId, QString guid, quint64 epoch)
{
    QPointer<SubtitleController> self(this);
    const bool current = co_await m_aligner->lookUpCache(showId, guid, epoch);
    if (!self || !current)
        co_return;
    setLoading(false);
    // Counts the first poll's interval from the end of the load, since reset had put this to 0.
    m_lastPollAt = m_clock->nowMs();
    m_aligner->start();
}

// The breaks hold indexes into the present sentence list. The current sentence and break are not
// updated here; relocateCurrent does that.
void SubtitleController::applyAdRanges(const QList<FingerprintAdRange> &ranges)
{
    m_adBreaks = SubtitleTiming::computeSubtitleAdBreaks(m_sentences, ranges);
    Q_EMIT adBreaksChanged();
}

// Refreshes the indexes without waiting for a position tick, and without the loop jump and polling
// that onPosition adds. The sentence goes first because the word lookup uses it.
void SubtitleController::relocateCurrent()
{
    setCurrentIndex(locateCurrent(positionMs()));
    setCurrentWordIndex(locateWord(m_currentIndex, transcriptNow()));
}
