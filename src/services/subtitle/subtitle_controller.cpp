#include "subtitle_controller.h"

#include "services/audio/audio_player_service.h"
#include "services/dict/native_language_source.h"
#include "services/logger/log.h"
#include "services/subtitle/correction_applier.h"
#include "services/subtitle/fingerprint_channel.h"
#include "utils/clock.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QUrl>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Runs a task nobody waits for; a failure is only logged.
QCoro::Task<> detached(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        Log::warning(what + u": "_s + describe(error));
    }
}

QString roundName(SubtitleController::Round round)
{
    switch (round) {
    case SubtitleController::Round::Head:
        return u"head"_s;
    case SubtitleController::Round::Prefix:
        return u"prefix"_s;
    case SubtitleController::Round::Full:
        break;
    }
    return u"full"_s;
}

QString flag(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QCoro::Task<std::optional<qint64>> defaultFileLength(QString path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        co_return std::nullopt;
    co_return info.size();
}

QCoro::Task<std::optional<FingerprintAlignment>> defaultMatch(bool fullRound, QByteArray peaks,
    std::optional<qint64> playerMs, QByteArray reference, std::optional<qint64> transcriptMs)
{
    auto future = matchFingerprint(fullRound, peaks, playerMs, reference, transcriptMs);
    co_return co_await future;
}

} // namespace

QString SubtitleAlignMethods::wireValue(SubtitleAlignMethod method)
{
    switch (method) {
    case SubtitleAlignMethod::None:
        return u"none"_s;
    case SubtitleAlignMethod::EndAlign:
        return u"end_align"_s;
    case SubtitleAlignMethod::Fingerprint:
        break;
    }
    return u"fingerprint"_s;
}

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
    const qsizetype at = segments.indexOf(u"transcripts"_s);
    if (at < 0 || at + 1 >= segments.size())
        return std::nullopt;
    const QString id = segments.at(at + 1).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

SubtitleController::SubtitleController(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_clock(m_deps.clock ? m_deps.clock : Clock::system())
    , m_player(m_deps.player)
{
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
    for (QTimer *timer : { &m_autoFollowTimer, &m_gateTimer, &m_edgeTimer })
        timer->setSingleShot(true);
    connect(&m_autoFollowTimer, &QTimer::timeout, this, [this] { setAutoFollow(true); });
    connect(&m_gateTimer, &QTimer::timeout, this, [this] { releaseAligningGate(); });
    connect(&m_edgeTimer, &QTimer::timeout, this, [this] { releaseEdgeWaits(); });
}

SubtitleController::~SubtitleController()
{
    onClose();
}

void SubtitleController::onInit()
{
    if (!m_player)
        return;
    AudioPlayerService *player = m_player;
    m_userId = m_deps.currentUserId();
    m_workers << connect(
        player, &AudioPlayerService::nowPlayingChanged, this, [this] { onEpisodeChanged(); });
    m_workers << connect(player, &AudioPlayerService::positionChanged, this, [this] { onPosition(); });
    m_workers << connect(
        player, &AudioPlayerService::engineDurationChanged, this, [this] { maybeApplyEndAlignment(); });
    m_workers << connect(player, &AudioPlayerService::cacheProgressChanged, this, [this] {
        if (const auto p = m_player ? m_player->cacheProgress() : std::nullopt) {
            if (const auto round = roundForProgress(*p))
                maybeStartFingerprint(round);
        }
    });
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
    onEpisodeChanged();
}

void SubtitleController::onClose()
{
    for (const auto &c : std::as_const(m_workers))
        disconnect(c);
    m_workers.clear();
    m_autoFollowTimer.stop();
    m_gateTimer.stop();
    m_edgeTimer.stop();
}

void SubtitleController::handleSessionChanged()
{
    const std::optional<QString> user = m_deps.currentUserId();
    if (user == m_userId)
        return; // a token refresh: the alignment in force stays
    m_userId = user;
    if (m_player && m_player->nowPlaying()) {
        m_guid.clear();
        onEpisodeChanged();
    }
}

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
        reset();
        m_guid.clear();
        return;
    }
    const NowPlaying np = *m_player->nowPlaying();
    if (np.guid == m_guid)
        return;
    reset();
    m_guid = np.guid;
    load(np.showId, np.guid, m_epoch);
}

void SubtitleController::reset()
{
    ++m_epoch;
    m_autoFollowTimer.stop();
    m_gateTimer.stop();
    m_edgeTimer.stop();
    m_lastPollAt = 0;
    m_rawSentences = {};
    m_corrections = {};
    m_translationLang.reset();
    m_transcriptMs = 0;
    m_fingerprintUrl.reset();
    m_referenceBytes.reset();
    m_endAligned = false;
    m_lastRound.reset();
    m_queuedRound.reset();
    const bool mapperWasSet = !m_mapper.isEmpty();
    m_mapper = SubtitleTimeMapper::empty();
    m_alignMethod = SubtitleAlignMethod::None;
    m_pendingCached.reset();
    m_provisional = false;
    m_aligningGate = m_headWait = m_tailWait = false;
    m_daiState = ShowDaiState::Unknown;
    m_daiPossible = true;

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
    const bool loopWasSet = m_loopSentenceIndex || m_abStartMs || m_abEndMs;
    m_loopSentenceIndex.reset();
    m_abStartMs.reset();
    m_abEndMs.reset();
    if (loopWasSet)
        Q_EMIT loopChanged();
    if (m_aligning) {
        m_aligning = false;
        Q_EMIT aligningChanged();
    }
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
    if (mapperWasSet)
        Q_EMIT mapperChanged();
}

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
        QList<TranscriptRef> refs { TranscriptRef { showId, guid } };
        const QList<EpisodeTranscriptStatus> statuses = co_await m_deps.fetchStatuses(refs);
        if (!self || isStale(guid, epoch))
            co_return;
        if (statuses.isEmpty() || statuses.first().status != TranscriptStatus::Ready
            || !statuses.first().transcriptUrl || statuses.first().transcriptUrl->isEmpty()) {
            setLoading(false);
            co_return;
        }
        const EpisodeTranscriptStatus status = statuses.first();
        if (m_deps.loadCorrections)
            loadCorrections(showId, guid, epoch);

        const QString lang = m_deps.languageSettings
            ? m_deps.languageSettings->nativeLanguage().value_or(QString())
            : QString();
        QStringList candidates = status.translationCandidates(lang);
        std::optional<QString> preferred;
        if (!candidates.isEmpty())
            preferred = candidates.takeFirst();
        const QString transcriptUrl = *status.transcriptUrl;
        const LoadedSubtitles loaded = co_await m_deps.loadSentences(transcriptUrl, preferred, candidates);
        if (!self || isStale(guid, epoch))
            co_return;

        m_rawSentences = loaded.sentences;
        m_translationLang = lang;
        m_translationSource.reset();
        if (loaded.translationUrl) {
            for (const TranslationSourceUrl &source : status.translationSourcesOf(lang)) {
                if (source.url == *loaded.translationUrl) {
                    m_translationSource = source.source;
                    break;
                }
            }
        }
        setSentences(displaySentences());
        m_episodeId = resolveEpisodeId(status);
        m_transcriptMs = status.transcriptAudioDurationMs;
        m_fingerprintUrl = status.fingerprintUrl;
        if (m_fingerprintUrl && m_fingerprintUrl->isEmpty())
            m_fingerprintUrl.reset();
        m_daiState = status.daiState;
        m_daiPossible = status.daiState != ShowDaiState::No;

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
            SubtitleTiming::locateSentenceIndex(m_sentences, m_mapper.playerToTranscript(positionMs())));

        co_await startAlignment(showId, guid, epoch);
    } catch (const std::exception &error) {
        if (!self || isStale(guid, epoch))
            co_return;
        Log::warning(u"Load subtitles failed guid="_s + guid + u": "_s + describe(error));
        setLoadFailed(true);
        setLoading(false);
    }
}

QCoro::Task<> SubtitleController::loadCorrections(QString showId, QString guid, quint64 epoch)
{
    QPointer<SubtitleController> self(this);
    try {
        const QList<SubtitleCorrection> corrections = co_await m_deps.loadCorrections(showId, guid);
        if (!self || isStale(guid, epoch))
            co_return;
        m_corrections = corrections;
        reapplyCorrections();
    } catch (const std::exception &error) {
        if (self)
            Log::warning(u"Load subtitle corrections failed: "_s + describe(error));
    }
}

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
    setCurrentWordIndex(locateWord(m_currentIndex, transcriptNow()));
}

QList<Sentence> SubtitleController::displaySentences() const
{
    return applySubtitleCorrections(m_rawSentences, m_corrections, m_translationLang, m_translationSource);
}

void SubtitleController::setSentences(QList<Sentence> sentences)
{
    if (sentences.isEmpty() && m_sentences.isEmpty())
        return;
    m_sentences = std::move(sentences);
    Q_EMIT sentencesChanged();
}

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
    return m_mapper.playerToTranscript(positionMs());
}

std::optional<qint64> SubtitleController::engineDuration() const
{
    return m_player ? m_player->engineDuration() : std::nullopt;
}

double SubtitleController::cacheProgress() const
{
    return m_player ? m_player->cacheProgress().value_or(0.0) : 0.0;
}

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
    const auto i = SubtitleTiming::locateSentenceIndex(m_sentences, m_mapper.playerToTranscript(playerMs));
    if (!i)
        return std::nullopt;
    for (const SubtitleAdBreak &b : m_adBreaks) {
        if (*i >= b.firstSentence && *i < b.endSentence)
            return std::nullopt;
    }
    return i;
}

std::optional<qsizetype> SubtitleController::locateWord(
    std::optional<qsizetype> sentence, qint64 transcriptMs) const
{
    if (!sentence || *sentence < 0 || *sentence >= m_sentences.size())
        return std::nullopt;
    return SubtitleTiming::locateWordIndex(m_sentences[*sentence].words, transcriptMs);
}

void SubtitleController::relocateCurrent()
{
    setCurrentIndex(locateCurrent(positionMs()));
    setCurrentWordIndex(locateWord(m_currentIndex, transcriptNow()));
}

void SubtitleController::onPosition()
{
    if (m_sentences.isEmpty())
        return;
    updateAligning();
    const qint64 position = positionMs();
    const qint64 t = m_mapper.playerToTranscript(position);
    std::optional<qint64> target;
    if (m_abStartMs && m_abEndMs) {
        if (t >= std::max(*m_abStartMs, *m_abEndMs))
            target = std::min(*m_abStartMs, *m_abEndMs);
    } else if (m_loopSentenceIndex && *m_loopSentenceIndex >= 0
        && *m_loopSentenceIndex < m_sentences.size()) {
        const Sentence &s = m_sentences[*m_loopSentenceIndex];
        if (t >= s.endMs)
            target = s.startMs;
    }
    if (target && *target != t) {
        seekPlayerToTranscript(*target);
        return;
    }
    setCurrentIndex(locateCurrent(position));
    setCurrentWordIndex(locateWord(m_currentIndex, t));
    maybePollTranslation();
}

void SubtitleController::seekPlayerToTranscript(qint64 transcriptMs)
{
    if (m_player)
        m_player->requestSeek(std::max<qint64>(0, m_mapper.transcriptToPlayer(transcriptMs)));
}

void SubtitleController::seekToSentence(int index)
{
    if (index < 0 || index >= m_sentences.size())
        return;
    // Index and loop first: the player may report the new position before the seek returns.
    resumeAutoFollow();
    setCurrentIndex(index);
    if (m_loopSentenceIndex) {
        m_loopSentenceIndex = index;
        Q_EMIT loopChanged();
    }
    seekPlayerToTranscript(m_sentences[index].startMs);
}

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
    if (m_loopSentenceIndex && m_currentIndex && *m_loopSentenceIndex != *m_currentIndex) {
        m_loopSentenceIndex = m_currentIndex;
        Q_EMIT loopChanged();
    }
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
    if (m_loopSentenceIndex) {
        m_loopSentenceIndex.reset();
    } else {
        if (!m_currentIndex)
            return;
        m_abStartMs.reset();
        m_abEndMs.reset();
        m_loopSentenceIndex = m_currentIndex;
    }
    Q_EMIT loopChanged();
}

void SubtitleController::cycleAbLoop()
{
    const qint64 t = transcriptNow();
    if (!m_abStartMs) {
        m_loopSentenceIndex.reset();
        m_abStartMs = t;
    } else if (m_abEndMs) {
        m_abStartMs.reset();
        m_abEndMs.reset();
    } else if (std::abs(t - *m_abStartMs) >= 500) {
        const qint64 a = *m_abStartMs;
        m_abStartMs = std::min(t, a);
        m_abEndMs = std::max(t, a);
    } else {
        m_abStartMs = t;
    }
    Q_EMIT loopChanged();
}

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
    return m_mapper.transcriptToPlayer(sentence.startMs);
}

bool SubtitleController::canCorrect(bool forTranscript) const
{
    return forTranscript || (m_translationSource && m_translationLang);
}

QCoro::Task<> SubtitleController::submitCorrection(
    QString from, bool forTranscript, SubtitleCorrectionScope scope, Sentence sentence, QString to)
{
    QPointer<SubtitleController> self(this);
    std::optional<QString> lang = forTranscript ? std::optional<QString>(u"origin"_s) : m_translationLang;
    std::optional<qint64> source = forTranscript ? std::optional<qint64>(0) : m_translationSource;
    if (!m_player || !m_player->nowPlaying() || !lang || !source || !m_deps.sendCorrection)
        throw std::logic_error("correction unavailable");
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
    co_await loadCorrections(np.showId, np.guid, m_epoch);
}

void SubtitleController::maybePollTranslation()
{
    if (m_sentences.isEmpty() || m_hasTranslation || m_pollInFlight)
        return;
    const qint64 interval
        = m_translationRequested ? m_deps.translationPollAfterRequestMs : m_deps.translationPollIntervalMs;
    const qint64 now = m_clock->nowMs();
    if (now - m_lastPollAt < interval)
        return;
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
        QList<TranscriptRef> refs { TranscriptRef { showId, guid } };
        const QList<EpisodeTranscriptStatus> statuses = co_await m_deps.fetchStatuses(refs);
        if (self && !isStale(guid, epoch) && !m_hasTranslation && !statuses.isEmpty()
            && statuses.first().status == TranscriptStatus::Ready) {
            const QString lang = m_deps.languageSettings
                ? m_deps.languageSettings->nativeLanguage().value_or(QString())
                : QString();
            reload = !statuses.first().translationCandidates(lang).isEmpty();
        }
    } catch (const std::exception &) {
        // The next poll comes after the interval.
    }
    if (!self)
        co_return;
    m_pollInFlight = false;
    if (reload)
        retry();
}

// --- Alignment ---

QCoro::Task<> SubtitleController::startAlignment(QString showId, QString guid, quint64 epoch)
{
    QPointer<SubtitleController> self(this);
    std::optional<CachedSubtitleAlignment> entry;
    if (m_fingerprintUrl && m_deps.alignmentCache) {
        entry = m_deps.alignmentCache->read(showId, guid);
        if (entry && (entry->fingerprintUrl != *m_fingerprintUrl || entry->transcriptMs != m_transcriptMs))
            entry.reset();
    }
    std::optional<qint64> bytes;
    if (entry && entry->audioBytes) {
        bytes = co_await completeAudioBytes();
        if (!self || isStale(guid, epoch))
            co_return;
    }
    setLoading(false);
    m_lastPollAt = m_clock->nowMs();

    if (entry && (!entry->audioBytes || bytes == entry->audioBytes)) {
        applyCachedAlignment(*entry, false);
        co_return;
    }
    m_pendingCached = entry;
    if (m_daiPossible && m_fingerprintUrl && m_deps.peakExtractor) {
        m_headWait = m_tailWait = true;
        m_edgeTimer.start(m_deps.edgeWaitTimeoutMs);
        updateAligning();
    }
    maybeApplyEndAlignment();
    prefetchReference();
    maybeStartFingerprint(roundForProgress(cacheProgress()));
}

QCoro::Task<std::optional<qint64>> SubtitleController::completeAudioBytes()
{
    QPointer<SubtitleController> self(this);
    if (!m_player)
        co_return std::nullopt;
    const std::optional<QString> path = co_await m_player->cachedAudioFilePath(true);
    if (!self || !path)
        co_return std::nullopt;
    const QString file = *path;
    const std::optional<qint64> length = co_await m_deps.audioFileLength(file);
    co_return length;
}

void SubtitleController::installMapper(SubtitleTimeMapper mapper, SubtitleAlignMethod method)
{
    m_mapper = std::move(mapper);
    m_alignMethod = method;
    Q_EMIT mapperChanged();
}

void SubtitleController::applyCachedAlignment(const CachedSubtitleAlignment &entry, bool provisional)
{
    installMapper(SubtitleTimeMapper::piecewise(entry.alignment.pieces, entry.alignment.adRanges),
        SubtitleAlignMethod::Fingerprint);
    applyAdRanges(entry.alignment.adRanges);
    relocateCurrent();
    m_endAligned = true;
    m_provisional = provisional;
    if (!provisional)
        m_lastRound = Round::Full;
    releaseAligningGate();
    Log::info(u"Cached alignment applied provisional="_s + flag(provisional) + u" segments="_s
        + QString::number(entry.alignment.pieces.size()));
}

void SubtitleController::maybeApplyEndAlignment()
{
    const std::optional<qint64> p = engineDuration();
    if (m_endAligned || m_sentences.isEmpty() || m_transcriptMs <= 0 || !p)
        return;
    const qint64 d = *p - m_transcriptMs;
    const bool mismatch = std::abs(d) >= 2'000 && std::abs(d) <= 1'200'000;
    m_endAligned = true;
    const bool fingerprintPossible = m_fingerprintUrl && bool(m_deps.peakExtractor);
    if (mismatch && !m_daiPossible) {
        m_daiPossible = true;
        prefetchReference();
        maybeStartFingerprint(roundForProgress(cacheProgress()));
    }
    const std::optional<CachedSubtitleAlignment> pending = std::exchange(m_pendingCached, std::nullopt);
    if (pending && m_daiPossible && fingerprintPossible && m_alignMethod != SubtitleAlignMethod::Fingerprint
        && pending->playerMs > 0 && std::abs(*p - pending->playerMs) <= 1'000) {
        applyCachedAlignment(*pending, true);
        return;
    }
    if (mismatch && m_alignMethod != SubtitleAlignMethod::Fingerprint) {
        installMapper(SubtitleTimeMapper::single(-d), SubtitleAlignMethod::EndAlign);
        relocateCurrent();
        if (std::abs(d) > 5'000 && m_daiPossible && fingerprintPossible) {
            m_aligningGate = true;
            m_gateTimer.start(m_deps.aligningGateTimeoutMs);
            updateAligning();
        }
    }
    reportDrift(mismatch, d, mismatch ? SubtitleAlignMethod::EndAlign : SubtitleAlignMethod::None, *p, 0.0,
        std::nullopt);
}

void SubtitleController::prefetchReference()
{
    if (!m_fingerprintUrl || !m_daiPossible || m_referenceBytes || !m_deps.loadFingerprint)
        return;
    const QString url = *m_fingerprintUrl;
    const QString guid = m_guid;
    const quint64 epoch = m_epoch;
    QPointer<SubtitleController> self(this);
    auto fetch = [](QPointer<SubtitleController> self, BytesOf load, QString url, QString guid,
                     quint64 epoch) -> QCoro::Task<> {
        try {
            const std::optional<QByteArray> bytes = co_await load(url);
            if (self && bytes && !self->isStale(guid, epoch))
                self->m_referenceBytes = bytes;
        } catch (const std::exception &) {
            // A round fetches it again.
        }
    };
    fetch(self, m_deps.loadFingerprint, url, guid, epoch);
}

std::optional<SubtitleController::Round> SubtitleController::roundForProgress(double p) const
{
    if (p >= 1.0)
        return Round::Full;
    if (m_transcriptMs > 0) {
        const double prefix = 600'000.0 / double(m_transcriptMs);
        if (prefix < 1.0 && p >= prefix)
            return Round::Prefix;
        const double head = 180'000.0 / double(m_transcriptMs);
        if (head < 1.0 && p >= head)
            return Round::Head;
    }
    return std::nullopt;
}

void SubtitleController::maybeStartFingerprint(std::optional<Round> round)
{
    if (!round)
        return;
    if ((m_lastRound && *m_lastRound >= *round) || m_sentences.isEmpty() || !m_daiPossible
        || !m_fingerprintUrl || !m_deps.peakExtractor)
        return;
    if (m_roundRunning) {
        if (!m_queuedRound || *m_queuedRound < *round)
            m_queuedRound = round;
        return;
    }
    m_roundRunning = true;
    m_lastRound = round;
    driveRound(*round);
}

QCoro::Task<> SubtitleController::driveRound(Round round)
{
    QPointer<SubtitleController> self(this);
    const QString guid = m_guid;
    const quint64 epoch = m_epoch;
    bool failed = false;
    try {
        co_await runFingerprint(round, guid, epoch);
    } catch (const std::exception &error) {
        failed = true;
        if (self)
            Log::warning(u"Fingerprint alignment failed: "_s + describe(error));
    }
    if (!self)
        co_return;
    if (failed && !isStale(guid, epoch))
        releaseAligningGate();
    m_roundRunning = false;
    maybeStartFingerprint(std::exchange(m_queuedRound, std::nullopt));
}

QCoro::Task<> SubtitleController::runFingerprint(Round round, QString guid, quint64 epoch)
{
    QPointer<SubtitleController> self(this);
    const bool full = round == Round::Full;
    // A stale round only logs: the gate and waits belong to the episode now loaded.
    const auto skip = [&](const QString &message) {
        Log::info(message);
        if (self && !isStale(guid, epoch))
            releaseAligningGate();
    };
    if (!m_player)
        co_return;
    const std::optional<QString> path = co_await m_player->cachedAudioFilePath(full);
    if (!self)
        co_return;
    if (!path || !m_fingerprintUrl) {
        Log::info(u"Fingerprint skipped: audioPath="_s + flag(path.has_value()) + u", url="_s
            + flag(m_fingerprintUrl.has_value()));
        if (!m_fingerprintUrl && !isStale(guid, epoch))
            releaseAligningGate();
        co_return;
    }
    if (isStale(guid, epoch)) {
        Log::info(u"Fingerprint skipped: guidMatch=false"_s);
        co_return;
    }
    std::optional<QByteArray> reference = m_referenceBytes;
    if (!reference) {
        const QString url = *m_fingerprintUrl;
        reference = co_await m_deps.loadFingerprint(url);
        if (!self)
            co_return;
    }
    if (!reference || isStale(guid, epoch)) {
        skip(u"Fingerprint skipped: reference="_s + flag(reference.has_value()) + u" guidMatch="_s
            + flag(!isStale(guid, epoch)));
        co_return;
    }
    m_referenceBytes = reference;
    const QString audioPath = *path;
    const std::optional<QByteArray> peaks = co_await m_deps.peakExtractor(audioPath);
    if (!self)
        co_return;
    if (!peaks || isStale(guid, epoch)) {
        skip(u"Fingerprint skipped: peaks="_s + flag(peaks.has_value()) + u" guidMatch="_s
            + flag(!isStale(guid, epoch)));
        co_return;
    }
    const std::optional<qint64> playerMs = engineDuration();
    const std::optional<qint64> transcriptMs
        = m_transcriptMs >= 1 ? std::optional<qint64>(m_transcriptMs) : std::nullopt;
    const QByteArray peakBytes = *peaks;
    const QByteArray referenceBytes = *reference;
    const std::optional<FingerprintAlignment> alignment
        = co_await m_deps.match(full, peakBytes, playerMs, referenceBytes, transcriptMs);
    if (!self)
        co_return;
    if (!alignment || isStale(guid, epoch)) {
        skip(u"Fingerprint skipped: alignment="_s + flag(alignment.has_value()) + u" guidMatch="_s
            + flag(!isStale(guid, epoch)));
        co_return;
    }
    QStringList ranges;
    for (const FingerprintAdRange &r : alignment->adRanges)
        ranges << QString::number(r.startMs) + u'-' + QString::number(r.endMs);
    Log::info(u"Fingerprint "_s + roundName(round) + u" matched: coverage="_s
        + QString::number(alignment->coverage, 'f', 2) + u" segments="_s
        + QString::number(alignment->pieces.size()) + u" adRanges="_s + ranges.join(u','));

    const bool accepted = alignment->coverage >= 0.35 && !alignment->pieces.isEmpty();
    if (accepted && m_provisional && !full) {
        if (agreesWithMapper(*alignment)) {
            Log::info(u"Cached alignment confirmed by "_s + roundName(round));
            co_return;
        }
        Log::info(u"Cached alignment rejected by "_s + roundName(round));
    }
    if (accepted) {
        m_provisional = false;
        installMapper(SubtitleTimeMapper::piecewise(alignment->pieces, alignment->adRanges),
            SubtitleAlignMethod::Fingerprint);
        applyAdRanges(alignment->adRanges);
        relocateCurrent();
        m_gateTimer.stop();
        m_aligningGate = false;
        m_headWait = false;
        if (full)
            m_tailWait = false;
        updateAligning();
    } else if (full) {
        releaseAligningGate();
    }
    if (!full)
        co_return;
    const qint64 p0 = engineDuration().value_or(0);
    const qint64 delta = p0 - m_transcriptMs;
    const std::optional<qint64> knownDelta = engineDuration() ? std::optional<qint64>(delta) : std::nullopt;
    reportDrift(accepted, delta, accepted ? SubtitleAlignMethod::Fingerprint : m_alignMethod, p0,
        alignment->coverage, daiVote(*alignment, accepted, knownDelta));
    if (accepted)
        co_await saveAlignment(guid, epoch, *alignment, p0);
}

bool SubtitleController::agreesWithMapper(const FingerprintAlignment &alignment) const
{
    return std::all_of(
        alignment.pieces.cbegin(), alignment.pieces.cend(), [this](const FingerprintPiece &piece) {
            return std::abs(m_mapper.playerToTranscript(piece.playerStartMs)
                       - (piece.playerStartMs + piece.offsetMs))
                <= 1'000;
        });
}

void SubtitleController::applyAdRanges(const QList<FingerprintAdRange> &ranges)
{
    m_adBreaks = SubtitleTiming::computeSubtitleAdBreaks(m_sentences, ranges);
    Q_EMIT adBreaksChanged();
}

void SubtitleController::updateAligning()
{
    const qint64 position = positionMs();
    const std::optional<qint64> p = engineDuration();
    const bool on
        = m_aligningGate || (m_headWait && position < edgeMs) || (m_tailWait && p && position >= *p - edgeMs);
    if (on == m_aligning)
        return;
    m_aligning = on;
    Q_EMIT aligningChanged();
}

void SubtitleController::releaseAligningGate()
{
    m_gateTimer.stop();
    m_aligningGate = false;
    releaseEdgeWaits();
}

void SubtitleController::releaseEdgeWaits()
{
    m_edgeTimer.stop();
    m_headWait = m_tailWait = false;
    updateAligning();
}

void SubtitleController::reportDrift(bool applied, qint64 delta, SubtitleAlignMethod method, qint64 playerMs,
    double coverage, std::optional<bool> vote)
{
    if (!m_episodeId || !m_deps.reportDrift)
        return;
    PodcastApi::DriftReport report;
    report.episodeId = *m_episodeId;
    report.playerDurationMs = playerMs;
    report.transcriptDurationMs = m_transcriptMs;
    report.deltaMs = delta;
    report.applied = applied;
    report.method = SubtitleAlignMethods::wireValue(method);
    report.coverage = coverage;
    report.dai = vote;
    detached(m_deps.reportDrift(report), u"Report subtitle drift failed"_s);
}

std::optional<bool> SubtitleController::daiVote(
    const FingerprintAlignment &alignment, bool accepted, std::optional<qint64> delta) const
{
    if (m_daiState != ShowDaiState::Unknown || !delta)
        return std::nullopt;
    if (std::abs(*delta) >= 2'000)
        return true;
    if (!accepted)
        return std::nullopt;
    if (!alignment.adRanges.isEmpty())
        return true;
    return std::any_of(alignment.pieces.cbegin(), alignment.pieces.cend(),
        [](const FingerprintPiece &piece) { return std::abs(piece.offsetMs) >= 1'000; });
}

QCoro::Task<> SubtitleController::saveAlignment(
    QString guid, quint64 epoch, FingerprintAlignment alignment, qint64 playerMs)
{
    QPointer<SubtitleController> self(this);
    if (!m_fingerprintUrl || !m_deps.alignmentCache || !m_player || !m_player->nowPlaying()
        || m_player->nowPlaying()->guid != guid)
        co_return;
    const QString showId = m_player->nowPlaying()->showId;
    const std::optional<qint64> bytes = co_await completeAudioBytes();
    if (!self || isStale(guid, epoch))
        co_return;
    CachedSubtitleAlignment entry;
    entry.fingerprintUrl = *m_fingerprintUrl;
    entry.transcriptMs = m_transcriptMs;
    entry.playerMs = playerMs;
    entry.audioBytes = bytes;
    entry.alignment = alignment;
    entry.savedAt = m_clock->now();
    auto write = m_deps.alignmentCache->write(showId, guid, entry);
    co_await write;
}
