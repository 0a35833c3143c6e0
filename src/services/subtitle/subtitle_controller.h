#pragma once

#include "models/sentence.h"
#include "models/subtitle_correction.h"
#include "models/transcript_status.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_correction_api.h"
#include "services/subtitle/subtitle_aligner.h"
#include "services/subtitle/subtitle_alignment_cache.h"
#include "services/subtitle/subtitle_loops.h"
#include "services/subtitle/subtitle_source.h"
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

// The subtitles of the episode that is playing: loads transcript, translation and corrections
// when the episode changes, maps each position tick to transcript time, keeps the sentence and
// A-B loops, and aligns the transcript to the audio actually played (end shift, then fingerprint
// rounds as more of the audio is cached) so inserted ads do not push the subtitles off the words.
// This class keeps what a load found and follows the position; the fetching is SubtitleSource,
// the loops SubtitleLoops, the alignment and the time map in force SubtitleAligner.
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
    using FetchStatuses = SubtitleSource::FetchStatuses;
    using LoadSentences = SubtitleSource::LoadSentences;
    using ReportDrift = SubtitleAligner::ReportDrift;
    using BytesOf = SubtitleAligner::BytesOf;
    using FileLength = SubtitleAligner::FileLength;
    using LoadCorrections = std::function<QCoro::Task<QList<SubtitleCorrection>>(QString, QString)>;
    using SendCorrection = std::function<QCoro::Task<>(PodcastCorrectionApi::Submission)>;
    using Match = SubtitleAligner::Match;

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

    using Round = SubtitleAligner::Round;

    static constexpr qint64 edgeMs = SubtitleAligner::edgeMs;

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
    bool aligning() const { return m_aligner->aligning(); }
    const QList<SubtitleAdBreak> &adBreaks() const { return m_adBreaks; }
    bool translationRequested() const { return m_translationRequested; }
    const std::optional<QString> &episodeId() const { return m_episodeId; }
    std::optional<qsizetype> loopSentenceIndex() const { return m_loops.sentenceIndex(); }
    std::optional<qint64> abStartMs() const { return m_loops.abStartMs(); }
    std::optional<qint64> abEndMs() const { return m_loops.abEndMs(); }
    bool autoFollow() const { return m_autoFollow; }
    const SubtitleTimeMapper &mapper() const { return m_aligner->mapper(); }
    SubtitleAlignMethod alignMethod() const { return m_aligner->alignMethod(); }
    bool provisional() const { return m_aligner->provisional(); }

    bool sentenceLoopOn() const { return m_loops.sentenceLoopOn(); }
    bool abArmed() const { return m_loops.abArmed(); }
    bool abActive() const { return m_loops.abActive(); }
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

    QCoro::Task<> startAlignment(QString showId, QString guid, quint64 epoch);
    void applyAdRanges(const QList<FingerprintAdRange> &ranges);
    void relocateCurrent();

    Dependencies m_deps;
    Clock *m_clock;
    QPointer<AudioPlayerService> m_player;
    SubtitleSource m_source;
    QList<QMetaObject::Connection> m_workers;
    QTimer m_autoFollowTimer;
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
    SubtitleAligner *m_aligner;
    SubtitleLoops m_loops;

    QList<Sentence> m_sentences;
    std::optional<qint64> m_translationSource;
    std::optional<qsizetype> m_currentIndex;
    std::optional<qsizetype> m_currentWordIndex;
    bool m_hasWords = false;
    bool m_loading = false;
    bool m_loadFailed = false;
    bool m_hasTranslation = false;
    QList<SubtitleAdBreak> m_adBreaks;
    std::optional<qsizetype> m_currentAdBreak;
    bool m_translationRequested = false;
    std::optional<QString> m_episodeId;
    bool m_autoFollow = true;
};

// The backend episode id: the status's own, else the path segment after "transcripts" in the
// transcript URL.
std::optional<QString> resolveEpisodeId(const EpisodeTranscriptStatus &status);
