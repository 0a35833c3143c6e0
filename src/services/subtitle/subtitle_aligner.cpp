/*
 * Moves one episode through alignment: clear, setEpisode, lookUpCache and start are meant to run
 * in that order, after which engine durations and cache progress feed maybeApplyEndAlignment and
 * maybeStartFingerprint. A saved or duration-based time map can go in first, and an accepted
 * fingerprint round may replace it. Each result ends in m_mapper and m_alignMethod, and the host
 * then finds its sentence again. Episode work that suspends carries the (guid, epoch) pair it
 * began with and checks it after waiting, because clear() cancels nothing. The gate and the two
 * edge waits feed a single aligning flag, computed in updateAligning.
 */
#include "services/subtitle/subtitle_aligner.h"

#include "services/audio/audio_player_service.h"
#include "services/logger/log.h"
#include "utils/clock.h"
#include "utils/error_text.h"

#include <QCoroFuture>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Runs a task nobody waits for; a failure is only logged.
QCoro::Task<> detached(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
        Log::warning(what + u": "_s + ErrorText::of(std::current_exception()));
    }
}

QString roundName(SubtitleAligner::Round round)
{
    switch (round) {
    case SubtitleAligner::Round::Head:
        return u"head"_s;
    case SubtitleAligner::Round::Prefix:
        return u"prefix"_s;
    case SubtitleAligner::Round::Full:
        break;
    }
    return u"full"_s;
}

QString flag(bool value)
{
    return value ? u"true"_s : u"false"_s;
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

SubtitleAligner::SubtitleAligner(Dependencies deps, Host host, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_host(std::move(host))
    , m_player(m_deps.player)
{
    for (QTimer *timer : { &m_gateTimer, &m_edgeTimer })
        timer->setSingleShot(true);
    connect(&m_gateTimer, &QTimer::timeout, this, [this] { releaseAligningGate(); });
    connect(&m_edgeTimer, &QTimer::timeout, this, [this] { releaseEdgeWaits(); });
}

SubtitleAligner::Cleared SubtitleAligner::clear()
{
    // Taken before the reset, since the lines below overwrite both values and no signal tells the
    // owner about the change.
    Cleared was { !m_mapper.isEmpty(), m_aligning };
    stopTimers();
    m_transcriptMs = 0;
    m_fingerprintUrl.reset();
    m_episodeId.reset();
    m_referenceBytes.reset();
    m_cacheEntry.reset();
    m_cacheFits = false;
    m_endAligned = false;
    m_lastRound.reset();
    m_queuedRound.reset();
    m_mapper = SubtitleTimeMapper::empty();
    m_alignMethod = SubtitleAlignMethod::None;
    m_pendingCached.reset();
    m_provisional = false;
    m_aligningGate = m_headWait = m_tailWait = false;
    m_aligning = false;
    m_daiState = ShowDaiState::Unknown;
    m_daiPossible = true;
    return was;
}

void SubtitleAligner::stopTimers()
{
    m_gateTimer.stop();
    m_edgeTimer.stop();
}

void SubtitleAligner::setEpisode(Episode episode)
{
    m_transcriptMs = episode.transcriptMs;
    m_fingerprintUrl = episode.fingerprintUrl;
    // An empty URL counts as none, so the rest of the class only has to test whether the optional
    // is set.
    if (m_fingerprintUrl && m_fingerprintUrl->isEmpty())
        m_fingerprintUrl.reset();
    m_daiState = episode.daiState;
    // Only an explicit No rules out fingerprint work; Unknown still allows it. A duration mismatch
    // found later can turn this back on in maybeApplyEndAlignment.
    m_daiPossible = episode.daiState != ShowDaiState::No;
    m_episodeId = episode.episodeId;
}

qint64 SubtitleAligner::positionMs() const
{
    return m_player ? m_player->position() : 0;
}

std::optional<qint64> SubtitleAligner::engineDuration() const
{
    return m_player ? m_player->engineDuration() : std::nullopt;
}

double SubtitleAligner::cacheProgress() const
{
    return m_player ? m_player->cacheProgress().value_or(0.0) : 0.0;
}

void SubtitleAligner::onCacheProgress(double progress)
{
    if (const auto round = roundForProgress(progress))
        maybeStartFingerprint(round);
}

QCoro::Task<bool> SubtitleAligner::lookUpCache(QString showId, QString guid, quint64 epoch)
{
    QPointer<SubtitleAligner> self(this);
    std::optional<CachedSubtitleAlignment> entry;
    if (m_fingerprintUrl && m_deps.alignmentCache) {
        entry = m_deps.alignmentCache->read(showId, guid);
        // The key covers only show and guid, so an entry made from another reference URL or a
        // transcript of another length has to be dropped here.
        if (entry && (entry->fingerprintUrl != *m_fingerprintUrl || entry->transcriptMs != m_transcriptMs))
            entry.reset();
    }
    std::optional<qint64> bytes;
    // The file is measured only when the entry recorded a size to compare with; otherwise the
    // lookup finishes without suspending.
    if (entry && entry->audioBytes) {
        bytes = co_await completeAudioBytes();
        if (!self || isStale(guid, epoch))
            co_return false;
    }
    // An entry without a recorded size fits at once. With one, the sizes must be equal: if
    // 50,000,000 was saved and the audio is not completely cached, bytes is empty and the entry
    // does not fit. It is kept all the same, and start() turns it into the pending candidate.
    m_cacheFits = entry && (!entry->audioBytes || bytes == entry->audioBytes);
    m_cacheEntry = std::move(entry);
    co_return true;
}

void SubtitleAligner::start()
{
    // Taken out of the member so that a second start() cannot apply the same lookup again.
    const std::optional<CachedSubtitleAlignment> entry = std::exchange(m_cacheEntry, std::nullopt);
    if (entry && std::exchange(m_cacheFits, false)) {
        applyCachedAlignment(*entry, false);
        return;
    }
    m_pendingCached = entry;
    if (m_daiPossible && m_fingerprintUrl && m_deps.peakExtractor) {
        // The waits must be raised before maybeApplyEndAlignment, which may apply the pending
        // entry and release them. Raised afterwards, they would stay up until a round or the timer
        // ended them.
        m_headWait = m_tailWait = true;
        m_edgeTimer.start(m_deps.edgeWaitTimeoutMs);
        updateAligning();
    }
    maybeApplyEndAlignment();
    prefetchReference();
    // The audio may already be cached, so the present share is checked now instead of waiting for
    // a progress event.
    maybeStartFingerprint(roundForProgress(cacheProgress()));
}

QCoro::Task<std::optional<qint64>> SubtitleAligner::completeAudioBytes()
{
    QPointer<SubtitleAligner> self(this);
    if (!m_player)
        co_return std::nullopt;
    const std::optional<QString> path = co_await m_player->cachedAudioFilePath(true);
    if (!self || !path)
        co_return std::nullopt;
    const QString file = *path;
    const std::optional<qint64> length = co_await m_deps.audioFileLength(file);
    co_return length;
}

// Both fields are set before the signal, so a slot that reads mapper() and alignMethod() sees a
// matching pair. Callers relocate afterwards.
void SubtitleAligner::installMapper(SubtitleTimeMapper mapper, SubtitleAlignMethod method)
{
    m_mapper = std::move(mapper);
    m_alignMethod = method;
    Q_EMIT mapperChanged();
}

void SubtitleAligner::applyCachedAlignment(const CachedSubtitleAlignment &entry, bool provisional)
{
    installMapper(SubtitleTimeMapper::piecewise(entry.alignment.pieces, entry.alignment.adRanges),
        SubtitleAlignMethod::Fingerprint);
    m_host.applyAdRanges(entry.alignment.adRanges);
    m_host.relocate();
    // Keeps a later engine duration from replacing this map with a plain end shift.
    m_endAligned = true;
    m_provisional = provisional;
    // Marking Full as done makes maybeStartFingerprint refuse every round. A provisional map
    // leaves m_lastRound alone, so rounds still run to confirm or replace it.
    if (!provisional)
        m_lastRound = Round::Full;
    releaseAligningGate();
    Log::info(u"Cached alignment applied provisional="_s + flag(provisional) + u" segments="_s
        + QString::number(entry.alignment.pieces.size()));
}

// Runs from start() and on each engine duration, but acts once per episode. While the sentences,
// the transcript length or the duration are missing it returns without setting m_endAligned, so a
// later call can try again.
void SubtitleAligner::maybeApplyEndAlignment()
{
    const std::optional<qint64> p = engineDuration();
    if (m_endAligned || !m_host.hasSentences() || m_transcriptMs <= 0 || !p)
        return;
    // With 3,660,000 ms of audio and a 3,600,000 ms transcript, d is 60,000 and the shift
    // installed below is -60,000, which takes the end of the audio to the end of the transcript.
    // Differences under 2 seconds or over 20 minutes are not treated as a mismatch.
    const qint64 d = *p - m_transcriptMs;
    const bool mismatch = std::abs(d) >= 2'000 && std::abs(d) <= 1'200'000;
    m_endAligned = true;
    const bool fingerprintPossible = m_fingerprintUrl && bool(m_deps.peakExtractor);
    // The durations outweigh a show state of No. The earlier prefetch and round were turned away
    // by that state, so both are requested again here.
    if (mismatch && !m_daiPossible) {
        m_daiPossible = true;
        prefetchReference();
        maybeStartFingerprint(roundForProgress(cacheProgress()));
    }
    const std::optional<CachedSubtitleAlignment> pending = std::exchange(m_pendingCached, std::nullopt);
    // The file size could not vouch for this entry, so a close duration has to: saved at
    // 3,660,000, it is accepted at 3,660,400 but not at 3,662,000. A saved duration of 0 means it
    // was unknown and never qualifies. The candidate is used up either way.
    if (pending && m_daiPossible && fingerprintPossible && m_alignMethod != SubtitleAlignMethod::Fingerprint
        && pending->playerMs > 0 && std::abs(*p - pending->playerMs) <= 1'000) {
        applyCachedAlignment(*pending, true);
        return;
    }
    // A fingerprint map already in force is more precise than one shift and must not be
    // overwritten.
    if (mismatch && m_alignMethod != SubtitleAlignMethod::Fingerprint) {
        installMapper(SubtitleTimeMapper::single(-d), SubtitleAlignMethod::EndAlign);
        m_host.relocate();
        // A 3-second shift goes in without a gate, a 60-second one raises it. The gate needs a
        // possible fingerprint round, as otherwise only the timer could lower it.
        if (std::abs(d) > 5'000 && m_daiPossible && fingerprintPossible) {
            m_aligningGate = true;
            m_gateTimer.start(m_deps.aligningGateTimeoutMs);
            updateAligning();
        }
    }
    reportDrift(mismatch, d, mismatch ? SubtitleAlignMethod::EndAlign : SubtitleAlignMethod::None, *p, 0.0,
        std::nullopt);
}

void SubtitleAligner::prefetchReference()
{
    if (!m_fingerprintUrl || !m_daiPossible || m_referenceBytes || !m_deps.loadFingerprint)
        return;
    const QString url = *m_fingerprintUrl;
    const std::pair<QString, quint64> current = m_host.current();
    const QString guid = current.first;
    const quint64 epoch = current.second;
    QPointer<SubtitleAligner> self(this);
    // Everything is passed as a parameter because the coroutine can outlive this local lambda;
    // captures would dangle after the first suspension, while parameters live in the coroutine's
    // own frame.
    auto fetch = [](QPointer<SubtitleAligner> self, BytesOf load, QString url, QString guid,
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

// Tests the largest round first. For a 3,600,000 ms transcript, Head starts at 0.05 and Prefix at
// about 0.167, so 0.1 gives Head. At 480,000 ms the prefix share would be 1.25, so Prefix is left
// out and Head is followed by Full. Without a transcript length only Full is possible.
std::optional<SubtitleAligner::Round> SubtitleAligner::roundForProgress(double p) const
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

void SubtitleAligner::maybeStartFingerprint(std::optional<Round> round)
{
    if (!round)
        return;
    // Relies on the enum order Head, Prefix, Full. m_lastRound is set when a round starts, not
    // when it succeeds, so a failed round is not repeated and only a larger one can follow.
    if ((m_lastRound && *m_lastRound >= *round) || !m_host.hasSentences() || !m_daiPossible
        || !m_fingerprintUrl || !m_deps.peakExtractor)
        return;
    // One round runs at a time, and the single queue slot keeps the largest request: Prefix
    // replaces a waiting Head, never the reverse.
    if (m_roundRunning) {
        if (!m_queuedRound || *m_queuedRound < *round)
            m_queuedRound = round;
        return;
    }
    // Must be set before driveRound, which runs at once up to its first suspension and may even
    // finish there. Set afterwards, the flag could stay true and block later rounds.
    m_roundRunning = true;
    m_lastRound = round;
    driveRound(*round);
}

QCoro::Task<> SubtitleAligner::driveRound(Round round)
{
    QPointer<SubtitleAligner> self(this);
    const std::pair<QString, quint64> current = m_host.current();
    const QString guid = current.first;
    const quint64 epoch = current.second;
    bool failed = false;
    try {
        co_await runFingerprint(round, guid, epoch);
    } catch (const std::exception &) {
        failed = true;
        if (self)
            Log::warning(u"Fingerprint alignment failed: "_s + ErrorText::of(std::current_exception()));
    }
    if (!self)
        co_return;
    // A failure in a round for an earlier episode must not lower the gate of the present one.
    if (failed && !isStale(guid, epoch))
        releaseAligningGate();
    // Cleared for stale rounds too, since clear() leaves this flag alone. The queued round then
    // passes through all the checks again, against the episode now loaded.
    m_roundRunning = false;
    maybeStartFingerprint(std::exchange(m_queuedRound, std::nullopt));
}

// Fetches the audio path, the reference, the peaks and the match in turn. After each wait self is
// tested before any member is touched, then staleness before any result is stored or applied.
QCoro::Task<> SubtitleAligner::runFingerprint(Round round, QString guid, quint64 epoch)
{
    QPointer<SubtitleAligner> self(this);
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
        // A missing path leaves the gate and waits up, for a later round or the timers to end.
        // Without a URL no round can succeed, so they are released now.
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
    // Kept so that the larger rounds of this episode need not load the reference again.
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
    // An unknown length, held as 0, goes to the matcher as no value rather than as a real
    // duration.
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

    // A coverage of 0.35 with at least one piece is enough; 0.34, or a match without pieces,
    // leaves the map in force.
    const bool accepted = alignment->coverage >= 0.35 && !alignment->pieces.isEmpty();
    // A head or prefix round that agrees leaves the cached map in place, since that map came from
    // a full round. One that disagrees falls through and installs its own. A full round skips this
    // test and replaces the map whenever it is accepted.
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
        m_host.applyAdRanges(alignment->adRanges);
        m_host.relocate();
        m_gateTimer.stop();
        m_aligningGate = false;
        // Any accepted round settles the start of the episode, but the wait at the end stays until
        // a full round has seen the whole audio.
        m_headWait = false;
        if (full)
            m_tailWait = false;
        updateAligning();
    } else if (full) {
        // No larger round can follow a rejected full one, so nothing is left to wait for. A
        // rejected partial round keeps the gate up for the next.
        releaseAligningGate();
    }
    if (!full)
        co_return;
    const qint64 p0 = engineDuration().value_or(0);
    const qint64 delta = p0 - m_transcriptMs;
    // p0 falls back to 0 when the duration is unknown, which would make delta a large negative
    // number. The optional keeps daiVote from counting that as a real mismatch.
    const std::optional<qint64> knownDelta = engineDuration() ? std::optional<qint64>(delta) : std::nullopt;
    reportDrift(accepted, delta, accepted ? SubtitleAlignMethod::Fingerprint : m_alignMethod, p0,
        alignment->coverage, daiVote(*alignment, accepted, knownDelta));
    if (accepted)
        co_await saveAlignment(guid, epoch, *alignment, p0);
}

// A piece's offset is added to player time to get transcript time. A piece at 60,000 with offset
// -30,000 expects 30,000; a map answering 30,800 agrees, one answering 31,200 does not. One piece
// off by more than a second rejects the map. An empty list would pass, so the caller checks for
// pieces first.
bool SubtitleAligner::agreesWithMapper(const FingerprintAlignment &alignment) const
{
    return std::all_of(
        alignment.pieces.cbegin(), alignment.pieces.cend(), [this](const FingerprintPiece &piece) {
            return std::abs(m_mapper.playerToTranscript(piece.playerStartMs)
                       - (piece.playerStartMs + piece.offsetMs))
                <= 1'000;
        });
}

void SubtitleAligner::updateAligning()
{
    const qint64 position = positionMs();
    const std::optional<qint64> p = engineDuration();
    // The result depends on the position, so this has to be called again as playback moves. With a
    // 3,600,000 ms duration the tail wait counts from 3,420,000 on, and without a known duration
    // it does not count.
    const bool on
        = m_aligningGate || (m_headWait && position < edgeMs) || (m_tailWait && p && position >= *p - edgeMs);
    if (on == m_aligning)
        return;
    m_aligning = on;
    Q_EMIT aligningChanged();
}

// Lowers the gate and both waits before the one updateAligning call, so listeners get at most one
// signal.
void SubtitleAligner::releaseAligningGate()
{
    m_gateTimer.stop();
    m_aligningGate = false;
    releaseEdgeWaits();
}

void SubtitleAligner::releaseEdgeWaits()
{
    m_edgeTimer.stop();
    m_headWait = m_tailWait = false;
    updateAligning();
}

void SubtitleAligner::reportDrift(bool applied, qint64 delta, SubtitleAlignMethod method, qint64 playerMs,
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
    // The report is not awaited, so a slow or failing request cannot hold up or break the
    // alignment.
    detached(m_deps.reportDrift(report), u"Report subtitle drift failed"_s);
}

// An empty result means no vote, which differs from false. Two seconds of difference vote true
// even for a rejected match; a rejected match with a smaller difference proves nothing. An
// accepted one without ad ranges is decided by its offsets: 0 and 200 give false, 0 and 1,500 give
// true.
std::optional<bool> SubtitleAligner::daiVote(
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

QCoro::Task<> SubtitleAligner::saveAlignment(
    QString guid, quint64 epoch, FingerprintAlignment alignment, qint64 playerMs)
{
    QPointer<SubtitleAligner> self(this);
    // The show id is taken from the item now playing, so that item must be the episode that was
    // matched.
    if (!m_fingerprintUrl || !m_deps.alignmentCache || !m_player || !m_player->nowPlaying()
        || m_player->nowPlaying()->guid != guid)
        co_return;
    // Copied before the wait below, during which the item playing can change.
    const QString showId = m_player->nowPlaying()->showId;
    const std::optional<qint64> bytes = co_await completeAudioBytes();
    if (!self || isStale(guid, epoch))
        co_return;
    CachedSubtitleAlignment entry;
    entry.fingerprintUrl = *m_fingerprintUrl;
    entry.transcriptMs = m_transcriptMs;
    entry.playerMs = playerMs;
    // May be empty when the size could not be read; lookUpCache then accepts the entry without
    // comparing sizes.
    entry.audioBytes = bytes;
    entry.alignment = alignment;
    entry.savedAt = m_deps.clock->now();
    auto write = m_deps.alignmentCache->write(showId, guid, entry);
    co_await write;
}
