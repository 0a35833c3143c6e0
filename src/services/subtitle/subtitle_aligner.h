#pragma once

#include "models/transcript_status.h"
#include "services/api/podcast_api.h"
#include "services/subtitle/fingerprint_matcher.h"
#include "services/subtitle/subtitle_alignment_cache.h"
#include "services/subtitle/subtitle_time_mapper.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>

class AudioPlayerService;
class Clock;

enum class SubtitleAlignMethod { None, EndAlign, Fingerprint };

namespace SubtitleAlignMethods {
QString wireValue(SubtitleAlignMethod method); // "none", "end_align", "fingerprint"
}

// Aligns one episode's transcript to the audio actually played, so inserted ads do not push the
// subtitles off the words: a cached alignment when it still fits, else an end shift from the
// durations, then fingerprint rounds (head, prefix, full) as more of the audio is cached. Holds
// the time map in force and the "aligning" state (a gate after a large shift, waits at the
// edges until a round lands), reports the drift and keeps the final alignment.
class SubtitleAligner : public QObject {
    Q_OBJECT

public:
    enum class Round { Head, Prefix, Full };

    // The edges where playback waits for a round: ads sit at the start and the end.
    static constexpr qint64 edgeMs = 180'000;

    using ReportDrift = std::function<QCoro::Task<>(PodcastApi::DriftReport)>;
    using BytesOf = std::function<QCoro::Task<std::optional<QByteArray>>(QString)>;
    using FileLength = std::function<QCoro::Task<std::optional<qint64>>(QString)>;
    using Match = std::function<QCoro::Task<std::optional<FingerprintAlignment>>(
        bool, QByteArray, std::optional<qint64>, QByteArray, std::optional<qint64>)>;

    struct Dependencies {
        AudioPlayerService *player = nullptr;
        ReportDrift reportDrift;
        BytesOf peakExtractor; // empty: no fingerprint alignment
        BytesOf loadFingerprint;
        SubtitleAlignmentCache *alignmentCache = nullptr;
        FileLength audioFileLength; // required
        Match match; // required
        Clock *clock = nullptr; // required
        int aligningGateTimeoutMs = 90000;
        int edgeWaitTimeoutMs = 30000;
    };

    // What the aligner asks of the episode's owner.
    struct Host {
        // Whether a load, round or fetch begun for (guid, epoch) is out of date.
        std::function<bool(const QString &, quint64)> isStale;
        std::function<std::pair<QString, quint64>()> current; // guid, epoch
        std::function<bool()> hasSentences;
        // An alignment with these ad ranges is in force: rebuild the ad breaks.
        std::function<void(const QList<FingerprintAdRange> &)> applyAdRanges;
        // The time map changed: find the sentence and word again.
        std::function<void()> relocate;
    };

    // What the loaded status says.
    struct Episode {
        qint64 transcriptMs = 0;
        std::optional<QString> fingerprintUrl;
        ShowDaiState daiState = ShowDaiState::Unknown;
        std::optional<QString> episodeId; // the drift report's; none: no report
    };

    SubtitleAligner(Dependencies deps, Host host, QObject *parent = nullptr);

    // Forgets the episode without a signal; a round under way finishes (stale) and keeps the
    // next one waiting. Answers what was set, for the owner to notify.
    struct Cleared {
        bool mapperWasSet = false;
        bool wasAligning = false;
    };
    Cleared clear();
    void stopTimers();
    void setEpisode(Episode episode);
    // Reads the alignment cache for the episode; false when (guid, epoch) went stale meanwhile.
    QCoro::Task<bool> lookUpCache(QString showId, QString guid, quint64 epoch);
    // After lookUpCache: the cached alignment when it fits, else waits, the end shift and the
    // first round the cached share of the audio allows.
    void start();
    void onEngineDuration() { maybeApplyEndAlignment(); }
    void onCacheProgress(double progress);
    void updateAligning();

    const SubtitleTimeMapper &mapper() const { return m_mapper; }
    SubtitleAlignMethod alignMethod() const { return m_alignMethod; }
    bool provisional() const { return m_provisional; }
    bool aligning() const { return m_aligning; }
    // The round the cached share of the audio allows: head after 3 min, prefix after 10, full.
    std::optional<Round> roundForProgress(double progress) const;

Q_SIGNALS:
    void mapperChanged();
    void aligningChanged();

private:
    QCoro::Task<std::optional<qint64>> completeAudioBytes();
    void applyCachedAlignment(const CachedSubtitleAlignment &entry, bool provisional);
    void maybeApplyEndAlignment();
    void prefetchReference();
    void maybeStartFingerprint(std::optional<Round> round);
    QCoro::Task<> driveRound(Round round);
    QCoro::Task<> runFingerprint(Round round, QString guid, quint64 epoch);
    bool agreesWithMapper(const FingerprintAlignment &alignment) const;
    void installMapper(SubtitleTimeMapper mapper, SubtitleAlignMethod method);
    void releaseAligningGate();
    void releaseEdgeWaits();
    void reportDrift(bool applied, qint64 delta, SubtitleAlignMethod method, qint64 playerMs, double coverage,
        std::optional<bool> vote);
    std::optional<bool> daiVote(
        const FingerprintAlignment &alignment, bool accepted, std::optional<qint64> delta) const;
    QCoro::Task<> saveAlignment(QString guid, quint64 epoch, FingerprintAlignment alignment, qint64 playerMs);
    qint64 positionMs() const;
    std::optional<qint64> engineDuration() const;
    double cacheProgress() const;
    bool isStale(const QString &guid, quint64 epoch) const { return m_host.isStale(guid, epoch); }

    Dependencies m_deps;
    Host m_host;
    QPointer<AudioPlayerService> m_player;
    QTimer m_gateTimer;
    QTimer m_edgeTimer;
    qint64 m_transcriptMs = 0;
    std::optional<QString> m_fingerprintUrl;
    std::optional<QString> m_episodeId;
    std::optional<QByteArray> m_referenceBytes;
    std::optional<CachedSubtitleAlignment> m_cacheEntry; // from lookUpCache
    bool m_cacheFits = false;
    bool m_endAligned = false;
    std::optional<Round> m_lastRound;
    std::optional<Round> m_queuedRound;
    // Outlives a clear: a round still matching for the old episode keeps the next one waiting
    // in the queue.
    bool m_roundRunning = false;
    SubtitleTimeMapper m_mapper;
    SubtitleAlignMethod m_alignMethod = SubtitleAlignMethod::None;
    std::optional<CachedSubtitleAlignment> m_pendingCached;
    bool m_provisional = false;
    bool m_aligningGate = false;
    bool m_headWait = false;
    bool m_tailWait = false;
    bool m_aligning = false;
    ShowDaiState m_daiState = ShowDaiState::Unknown;
    bool m_daiPossible = true;
};
