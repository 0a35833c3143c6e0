#pragma once

#include "models/sentence.h"
#include "models/subtitle_correction.h"
#include "models/transcript_status.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_correction_api.h"
#include "services/subtitle/subtitle_alignment_cache.h"
#include "services/subtitle/subtitle_time_mapper.h"
#include "services/subtitle/transcript_loader.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class AudioPlayerService;
class Clock;
class NativeLanguageSource;

enum class SubtitleAlignMethod { None, EndAlign, Fingerprint };

namespace SubtitleAlignMethods {
QString wireValue(SubtitleAlignMethod method); // "none", "end_align", "fingerprint"
}

// The subtitles of the episode that is playing: loads transcript, translation and corrections
// when the episode changes, maps each position tick to transcript time, keeps the sentence and
// A-B loops, and aligns the transcript to the audio actually played (end shift, then fingerprint
// rounds as more of the audio is cached) so inserted ads do not push the subtitles off the words.
class SubtitleController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int sentenceCount READ sentenceCount NOTIFY sentencesChanged)
    Q_PROPERTY(int currentIndex READ currentIndexOrMinus NOTIFY currentIndexChanged)
    Q_PROPERTY(int currentWordIndex READ currentWordIndexOrMinus NOTIFY currentWordIndexChanged)
    Q_PROPERTY(int currentAdBreak READ currentAdBreakOrMinus NOTIFY currentAdBreakChanged)
    Q_PROPERTY(bool hasWords READ hasWords NOTIFY hasWordsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadFailedChanged)
    Q_PROPERTY(bool hasTranslation READ hasTranslation NOTIFY hasTranslationChanged)
    Q_PROPERTY(bool aligning READ aligning NOTIFY aligningChanged)
    Q_PROPERTY(bool translationRequested READ translationRequested NOTIFY translationRequestedChanged)
    Q_PROPERTY(bool autoFollow READ autoFollow NOTIFY autoFollowChanged)
    Q_PROPERTY(bool sentenceLoopOn READ sentenceLoopOn NOTIFY loopChanged)
    Q_PROPERTY(bool abArmed READ abArmed NOTIFY loopChanged)
    Q_PROPERTY(bool abActive READ abActive NOTIFY loopChanged)
    Q_PROPERTY(bool hasSubtitles READ hasSubtitles NOTIFY sentencesChanged)

public:
    using FetchStatuses = std::function<QCoro::Task<QList<EpisodeTranscriptStatus>>(QList<TranscriptRef>)>;
    using LoadSentences
        = std::function<QCoro::Task<LoadedSubtitles>(QString, std::optional<QString>, QStringList)>;
    using ReportDrift = std::function<QCoro::Task<>(PodcastApi::DriftReport)>;
    using BytesOf = std::function<QCoro::Task<std::optional<QByteArray>>(QString)>;
    using FileLength = std::function<QCoro::Task<std::optional<qint64>>(QString)>;
    using LoadCorrections = std::function<QCoro::Task<QList<SubtitleCorrection>>(QString, QString)>;
    using SendCorrection = std::function<QCoro::Task<>(PodcastCorrectionApi::Submission)>;
    using Match = std::function<QCoro::Task<std::optional<FingerprintAlignment>>(
        bool, QByteArray, std::optional<qint64>, QByteArray, std::optional<qint64>)>;

    struct Dependencies {
        AudioPlayerService *player = nullptr;
        FetchStatuses fetchStatuses;
        LoadSentences loadSentences;
        NativeLanguageSource *languageSettings = nullptr;
        ReportDrift reportDrift;
        BytesOf peakExtractor; // empty: no fingerprint alignment
        BytesOf loadFingerprint;
        SubtitleAlignmentCache *alignmentCache = nullptr;
        FileLength audioFileLength; // default: the file's length, none on any error
        LoadCorrections loadCorrections;
        SendCorrection sendCorrection;
        std::function<bool()> loggedIn; // default: true
        std::function<bool()> translationWanted; // default: true
        std::function<bool()> isForeground; // default: true
        // The signed-in user; a session change reloads only when it changes. Default: none.
        std::function<std::optional<QString>()> currentUserId;
        Match match; // default: matchFingerprint on a worker thread
        Clock *clock = nullptr; // default: the system clock
        int autoFollowDelayMs = 3000;
        int aligningGateTimeoutMs = 90000;
        int edgeWaitTimeoutMs = 30000;
        qint64 translationPollIntervalMs = 60000;
        qint64 translationPollAfterRequestMs = 20000;
    };

    enum class Round { Head, Prefix, Full };

    static constexpr qint64 edgeMs = 180'000;

    explicit SubtitleController(Dependencies deps, QObject *parent = nullptr);
    ~SubtitleController() override;

    void onInit();
    void onClose();

    const QList<Sentence> &sentences() const { return m_sentences; }
    int sentenceCount() const { return int(m_sentences.size()); }
    std::optional<qint64> translationSource() const { return m_translationSource; }
    std::optional<qsizetype> currentIndex() const { return m_currentIndex; }
    std::optional<qsizetype> currentWordIndex() const { return m_currentWordIndex; }
    std::optional<qsizetype> currentAdBreak() const { return m_currentAdBreak; }
    int currentIndexOrMinus() const { return m_currentIndex ? int(*m_currentIndex) : -1; }
    int currentWordIndexOrMinus() const { return m_currentWordIndex ? int(*m_currentWordIndex) : -1; }
    int currentAdBreakOrMinus() const { return m_currentAdBreak ? int(*m_currentAdBreak) : -1; }
    bool hasWords() const { return m_hasWords; }
    bool loading() const { return m_loading; }
    bool loadFailed() const { return m_loadFailed; }
    bool hasTranslation() const { return m_hasTranslation; }
    bool aligning() const { return m_aligning; }
    const QList<SubtitleAdBreak> &adBreaks() const { return m_adBreaks; }
    bool translationRequested() const { return m_translationRequested; }
    const std::optional<QString> &episodeId() const { return m_episodeId; }
    std::optional<qsizetype> loopSentenceIndex() const { return m_loopSentenceIndex; }
    std::optional<qint64> abStartMs() const { return m_abStartMs; }
    std::optional<qint64> abEndMs() const { return m_abEndMs; }
    bool autoFollow() const { return m_autoFollow; }
    const SubtitleTimeMapper &mapper() const { return m_mapper; }
    SubtitleAlignMethod alignMethod() const { return m_alignMethod; }
    bool provisional() const { return m_provisional; }

    bool sentenceLoopOn() const { return m_loopSentenceIndex.has_value(); }
    bool abArmed() const { return m_abStartMs && !m_abEndMs; }
    bool abActive() const { return m_abStartMs && m_abEndMs; }
    bool hasSubtitles() const { return !m_sentences.isEmpty(); }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void seekToSentence(int index);
    Q_INVOKABLE void prevSentence();
    Q_INVOKABLE void nextSentence();
    Q_INVOKABLE void toggleSentenceLoop();
    Q_INVOKABLE void cycleAbLoop();
    Q_INVOKABLE void pauseAutoFollow();
    Q_INVOKABLE void resumeAutoFollow();
    Q_INVOKABLE void markTranslationRequested();
    qint64 displayMs(const Sentence &sentence) const;
    bool canCorrect(bool forTranscript) const;
    // Throws std::logic_error "correction unavailable" without an episode, language or source.
    QCoro::Task<> submitCorrection(
        QString from, bool forTranscript, SubtitleCorrectionScope scope, Sentence sentence, QString to);

    // The sentence under a player position (none inside an ad break); sets currentAdBreak.
    std::optional<qsizetype> locateCurrent(qint64 playerMs);
    // The word of the current sentence at a transcript time.
    std::optional<qsizetype> locateWord(std::optional<qsizetype> sentence, qint64 transcriptMs) const;

    // The session changed (sign-in, sign-out, token refresh): reloads when the user differs.
    void handleSessionChanged();

Q_SIGNALS:
    void sentencesChanged();
    void currentIndexChanged();
    void currentWordIndexChanged();
    void currentAdBreakChanged();
    void hasWordsChanged();
    void loadingChanged();
    void loadFailedChanged();
    void hasTranslationChanged();
    void aligningChanged();
    void adBreaksChanged();
    void translationRequestedChanged();
    void autoFollowChanged();
    void loopChanged();
    void mapperChanged();

private:
    void onEpisodeChanged();
    void onPosition();
    void reset();
    QCoro::Task<> load(QString showId, QString guid, quint64 epoch);
    QCoro::Task<> loadCorrections(QString showId, QString guid, quint64 epoch);
    void reapplyCorrections();
    QList<Sentence> displaySentences() const;
    void setSentences(QList<Sentence> sentences);
    void setCurrentIndex(std::optional<qsizetype> index);
    void setCurrentWordIndex(std::optional<qsizetype> index);
    void setCurrentAdBreak(std::optional<qsizetype> index);
    void setAutoFollow(bool on);
    void setLoading(bool on);
    void setLoadFailed(bool on);
    void seekPlayerToTranscript(qint64 transcriptMs);
    void seekToMs(qint64 transcriptMs);
    void relockLoop();
    qint64 transcriptNow() const;
    qint64 positionMs() const;
    bool isStale(const QString &guid, quint64 epoch) const { return m_guid != guid || m_epoch != epoch; }
    void maybePollTranslation();
    QCoro::Task<> pollTranslation(QString showId, QString guid, quint64 epoch);

    // Alignment.
    QCoro::Task<> startAlignment(QString showId, QString guid, quint64 epoch);
    QCoro::Task<std::optional<qint64>> completeAudioBytes();
    void applyCachedAlignment(const CachedSubtitleAlignment &entry, bool provisional);
    void maybeApplyEndAlignment();
    void prefetchReference();
    std::optional<Round> roundForProgress(double progress) const;
    void maybeStartFingerprint(std::optional<Round> round);
    QCoro::Task<> driveRound(Round round);
    QCoro::Task<> runFingerprint(Round round, QString guid, quint64 epoch);
    bool agreesWithMapper(const FingerprintAlignment &alignment) const;
    void installMapper(SubtitleTimeMapper mapper, SubtitleAlignMethod method);
    void applyAdRanges(const QList<FingerprintAdRange> &ranges);
    void relocateCurrent();
    void updateAligning();
    void releaseAligningGate();
    void releaseEdgeWaits();
    void reportDrift(bool applied, qint64 delta, SubtitleAlignMethod method, qint64 playerMs, double coverage,
        std::optional<bool> vote);
    std::optional<bool> daiVote(
        const FingerprintAlignment &alignment, bool accepted, std::optional<qint64> delta) const;
    QCoro::Task<> saveAlignment(QString guid, quint64 epoch, FingerprintAlignment alignment, qint64 playerMs);
    std::optional<qint64> engineDuration() const;
    double cacheProgress() const;

    Dependencies m_deps;
    Clock *m_clock;
    QPointer<AudioPlayerService> m_player;
    QList<QMetaObject::Connection> m_workers;
    QTimer m_autoFollowTimer;
    QTimer m_gateTimer;
    QTimer m_edgeTimer;
    // Outlives a reset: the poll that set it clears it, so polls never overlap.
    bool m_pollInFlight = false;
    qint64 m_lastPollAt = 0;
    QString m_guid;
    // Moves on every reset: a load, poll or round of an earlier one (same guid after a user
    // change or a reload included) writes nothing.
    quint64 m_epoch = 0;
    std::optional<QString> m_userId;
    QList<Sentence> m_rawSentences;
    QList<SubtitleCorrection> m_corrections;
    std::optional<QString> m_translationLang;
    qint64 m_transcriptMs = 0;
    std::optional<QString> m_fingerprintUrl;
    std::optional<QByteArray> m_referenceBytes;
    bool m_endAligned = false;
    std::optional<Round> m_lastRound;
    std::optional<Round> m_queuedRound;
    // Outlives a reset like the poll flag: a round still matching for the old episode keeps
    // the next one waiting in the queue.
    bool m_roundRunning = false;
    SubtitleTimeMapper m_mapper;
    SubtitleAlignMethod m_alignMethod = SubtitleAlignMethod::None;
    std::optional<CachedSubtitleAlignment> m_pendingCached;
    bool m_provisional = false;
    bool m_aligningGate = false;
    bool m_headWait = false;
    bool m_tailWait = false;
    ShowDaiState m_daiState = ShowDaiState::Unknown;
    bool m_daiPossible = true;

    QList<Sentence> m_sentences;
    std::optional<qint64> m_translationSource;
    std::optional<qsizetype> m_currentIndex;
    std::optional<qsizetype> m_currentWordIndex;
    bool m_hasWords = false;
    bool m_loading = false;
    bool m_loadFailed = false;
    bool m_hasTranslation = false;
    bool m_aligning = false;
    QList<SubtitleAdBreak> m_adBreaks;
    std::optional<qsizetype> m_currentAdBreak;
    bool m_translationRequested = false;
    std::optional<QString> m_episodeId;
    std::optional<qsizetype> m_loopSentenceIndex;
    std::optional<qint64> m_abStartMs;
    std::optional<qint64> m_abEndMs;
    bool m_autoFollow = true;
};

// The backend episode id: the status's own, else the path segment after "transcripts" in the
// transcript URL.
std::optional<QString> resolveEpisodeId(const EpisodeTranscriptStatus &status);
