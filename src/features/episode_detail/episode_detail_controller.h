#pragma once

#include "models/catalog_models.h"
#include "models/episode_detail_arguments.h"
#include "services/podcast/shownote_parser.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class AudioPlayerService;
class Clock;
class PlayerExpansion;
class PodcastFaveApi;
class PodcastFeedService;
class SubtitleController;
class TakedownService;
class TranscriptStatusStore;
struct NowPlaying;

// What one episode page works with. Every member may be missing: the feature that needs it is
// then absent (no error, no message).
struct EpisodeDetailServices {
    AudioPlayerService *player = nullptr;
    SubtitleController *subtitles = nullptr;
    PlayerExpansion *expansion = nullptr;
    TakedownService *takedowns = nullptr;
    TranscriptStatusStore *statuses = nullptr;
    PodcastFaveApi *faves = nullptr;
    PodcastFeedService *feeds = nullptr;
    std::function<QCoro::Task<Show>(QString showId)> getShow; // the catalog API
    std::function<void(bool active)> setPlayerActive; // the transcription controller
    std::function<bool()> signedIn; // none: the sign-in state is unknown (no faves)
    std::function<QCoro::Task<bool>()> requireLogin; // none: always allowed
    std::function<QString()> nativeLang; // for the badge's original-only flag
    // The page's route is the top of its navigator and is "/episode".
    std::function<bool()> isCurrentRoute;
    // Replaces the page's route by "/episode" with these arguments.
    std::function<void(const EpisodeDetailArguments &)> replacePage;
    std::function<void()> applyPreferredPlayerMode;
    std::function<void(const QString &showId)> openShow;
    std::function<void(const QString &author)> openAuthor;
    std::function<void(const QUrl &url)> openUrl;
    std::function<void(const EpisodeDetailArguments &)> openFeedback;
    // The share popover; none until episode share links exist (the row is left out).
    std::function<void(const EpisodeDetailArguments &)> share;
    // Take down / restore; none until the moderation dialogs exist (the row is left out).
    std::function<void(const EpisodeDetailArguments &, bool restore)> toggleTakedown;
    std::function<bool()> minorMode;
    std::function<void(const QString &message)> notify;
    Clock *clock = nullptr; // for the relative publication time; none: the system clock
    Translator translate;
};

// The episode page's state and actions: start-up, the wait for subtitles, the backfill of an
// empty shownote, the saved flag, following the now-playing episode, the layout and the menu.
// Episodes are (show id, guid) except where noted: the player's now-playing value is matched
// on show id and guid too, since guids repeat across shows.
class EpisodeDetailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("EpisodeScreens.createEpisodeDetail makes it")
    Q_PROPERTY(bool hasArguments READ hasArguments CONSTANT)
    Q_PROPERTY(QString guid READ guid NOTIFY argumentsChanged)
    Q_PROPERTY(QString showId READ showId NOTIFY argumentsChanged)
    Q_PROPERTY(QString title READ title NOTIFY argumentsChanged)
    Q_PROPERTY(QString showTitle READ showTitle NOTIFY argumentsChanged)
    Q_PROPERTY(QString showAuthor READ showAuthor NOTIFY argumentsChanged)
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY argumentsChanged)
    Q_PROPERTY(QString showCoverUrl READ showCoverUrl NOTIFY argumentsChanged)
    Q_PROPERTY(QString metaText READ metaText NOTIFY argumentsChanged)
    Q_PROPERTY(QVariantMap episodeRecord READ episodeRecord NOTIFY argumentsChanged)
    Q_PROPERTY(QVariantList shownote READ shownoteBlocks NOTIFY shownoteChanged)
    Q_PROPERTY(int section READ section NOTIFY sectionChanged)
    Q_PROPERTY(bool waitingForSubtitles READ waitingForSubtitles NOTIFY waitChanged)
    Q_PROPERTY(bool showAligningChip READ showAligningChip NOTIFY waitChanged)
    Q_PROPERTY(bool titleInBar READ titleInBar NOTIFY titleInBarChanged)
    Q_PROPERTY(bool barShowsTitle READ barShowsTitle NOTIFY titleInBarChanged)
    Q_PROPERTY(bool faved READ faved NOTIFY faveChanged)
    Q_PROPERTY(bool faveBusy READ faveBusy NOTIFY faveChanged)
    Q_PROPERTY(bool playingThisEpisode READ isPlayingThisEpisode NOTIFY nowPlayingChanged)
    Q_PROPERTY(bool hasPlayer READ hasPlayer CONSTANT)
    Q_PROPERTY(bool showSubtitleStage READ showSubtitleStage NOTIFY nowPlayingChanged)
    Q_PROPERTY(bool wide READ wide WRITE setWide NOTIFY layoutChanged)
    Q_PROPERTY(int posture READ posture WRITE setPosture NOTIFY layoutChanged)
    Q_PROPERTY(int layout READ layout NOTIFY layoutChanged)
    Q_PROPERTY(bool barHasToggle READ barHasToggle NOTIFY layoutChanged)
    Q_PROPERTY(double subtitleSplit READ subtitleSplit NOTIFY splitChanged)
    Q_PROPERTY(QString transcriptStatus READ transcriptStatus NOTIFY transcriptStatusChanged)
    Q_PROPERTY(bool transcriptOriginalOnly READ transcriptOriginalOnly NOTIFY transcriptStatusChanged)
    Q_PROPERTY(QVariantList menuRows READ menuRows NOTIFY menuChanged)
    Q_PROPERTY(QString folioCounter READ folioCounter NOTIFY stageChanged)
public:
    enum Layout { Empty, Docked, FullScreen, Book, Tabletop };
    Q_ENUM(Layout)
    // Fold postures as a fold scope reports them; desktop windows have no hinge, so this stays
    // None and only the docked and full-screen layouts occur.
    enum Posture { NoPosture, Flat, BookPosture, TabletopPosture };
    Q_ENUM(Posture)

    static constexpr int titleScrollThreshold = 220;
    static constexpr int slowSlideMs = 700;
    static constexpr int quickSlideMs = 260;

    // The layout for a build: the first row of the rules that applies. `toggle` tells whether
    // the bar carries the full-screen toggle (only through the expansion row).
    struct LayoutChoice {
        Layout layout = Empty;
        bool toggle = false;
        friend bool operator==(const LayoutChoice &, const LayoutChoice &) = default;
    };
    static LayoutChoice chooseLayout(bool hasArguments, bool expansionRegistered, bool wide, bool expanded,
        Posture posture, bool playerRegistered, bool playingThis);

    EpisodeDetailController(EpisodeDetailServices services, std::optional<EpisodeDetailArguments> arguments,
        QObject *parent = nullptr);
    ~EpisodeDetailController() override;

    // Start-up (once, when the page is first inserted); the autoplay waits for firstFrameDrawn.
    Q_INVOKABLE void start();
    Q_INVOKABLE void firstFrameDrawn();

    const std::optional<EpisodeDetailArguments> &arguments() const;
    bool hasArguments() const { return m_routeArgs.has_value(); }
    QString guid() const;
    QString showId() const;
    QString title() const;
    QString showTitle() const;
    QString showAuthor() const;
    QString coverUrl() const; // the episode's image, else the show's cover
    QString showCoverUrl() const;
    QString metaText() const;
    // The episode's fields for the download button (guid, title, audioUrl, durationMs, ...).
    QVariantMap episodeRecord() const;
    const QList<ShownoteBlock> &shownote() const { return m_shownote; }
    // [{bullet, segments: [{text, linkUrl?}]}] for the lookup text view.
    QVariantList shownoteBlocks() const;
    int section() const { return m_section; }
    bool waitingForSubtitles() const { return !m_subtitleWaiters.isEmpty(); }
    bool showAligningChip() const;
    bool titleInBar() const { return m_titleInBar; }
    bool barShowsTitle() const { return m_section != 0 || m_titleInBar; }
    bool faved() const { return m_faved; }
    bool faveBusy() const { return m_faveBusy; }
    bool faveTouched() const { return m_faveTouched; }
    bool isPlayingThisEpisode() const;
    bool hasPlayer() const { return m_services.player != nullptr; }
    bool showSubtitleStage() const;
    bool subtitlesSettled() const;
    bool wide() const { return m_wide; }
    void setWide(bool wide);
    int posture() const { return m_posture; }
    void setPosture(int posture);
    int layout() const { return currentLayout().layout; }
    bool barHasToggle() const { return currentLayout().toggle; }
    LayoutChoice currentLayout() const;
    double subtitleSplit() const;
    QString transcriptStatus() const;
    bool transcriptOriginalOnly() const;
    bool autoExpanded() const { return m_autoExpanded; }
    bool backfilled() const { return m_argsOverride.has_value(); }
    // The backfill's feed fetch, once it started.
    std::optional<QFuture<void>> backfillRevalidation() const { return m_backfillRevalidation; }

    bool episodeTakenDown() const;
    bool takenDown() const;
    bool takedownManaging() const;
    // [{key: "share"|"feedback"|"takedown", label}] in menu order; empty: the menu does not open.
    QVariantList menuRows() const;

    // The book folio's counter: "— 3 / 40 —" (1 before a current sentence); "" without sentences.
    QString folioCounter() const;

    // Actions.
    QCoro::Task<> toggleFaveTask();
    QCoro::Task<> loadFaveState();
    QCoro::Task<> backfillEpisode();
    Q_INVOKABLE void play();
    Q_INVOKABLE void startPlayback();
    Q_INVOKABLE void jumpTo(qint64 positionMs);
    Q_INVOKABLE void goToSection(int index, bool slow = false);
    // The pager settled on a page after a swipe.
    Q_INVOKABLE void swipedToSection(int index);
    Q_INVOKABLE void openLink(const QString &url);
    Q_INVOKABLE void toggleFave();
    Q_INVOKABLE void openShow();
    Q_INVOKABLE void openAuthor();
    Q_INVOKABLE void runMenuRow(const QString &key);
    // The shownote list's own offset; the flag flips above 220.
    Q_INVOKABLE void setShownoteOffset(double offset);
    // The split handle: live while dragging, stored when the drag ends.
    Q_INVOKABLE void dragSplit(double distance, double availableWidth);
    Q_INVOKABLE void endSplitDrag();
    Q_INVOKABLE void toggleExpanded();

    // The now-playing handler (also reached from the player's signal).
    void onNowPlayingChanged(const std::optional<NowPlaying> &value);

Q_SIGNALS:
    void argumentsChanged();
    void shownoteChanged();
    void sectionChanged();
    // The pager should move to `index` (animated unless durationMs is 0).
    void pagerMoveRequested(int index, int durationMs, bool slow);
    void waitChanged();
    void titleInBarChanged();
    void faveChanged();
    void nowPlayingChanged();
    void layoutChanged();
    void splitChanged();
    void transcriptStatusChanged();
    void menuChanged();
    void stageChanged();

private:
    const RssEpisode *episode() const;
    void setSection(int index);
    void waitForSubtitles();
    void stopSubtitleWait();
    void queueSubtitleCheck();
    void checkSubtitleWait();
    void onExpandedChanged();
    void applyBookPosture();
    void followNowPlaying(const NowPlaying &value);
    void applyBackfill(const QList<RssEpisode> &list, const Show &show);
    bool nowPlayingMatches(const NowPlaying &value) const;

    EpisodeDetailServices m_services;
    std::optional<EpisodeDetailArguments> m_routeArgs;
    std::optional<EpisodeDetailArguments> m_argsOverride;
    QList<ShownoteBlock> m_shownote;
    bool m_faved = false;
    bool m_faveBusy = false;
    bool m_faveTouched = false;
    int m_section = 0;
    QList<QMetaObject::Connection> m_subtitleWaiters;
    bool m_checkQueued = false;
    bool m_titleInBar = false;
    QMetaObject::Connection m_expansionWorker;
    QMetaObject::Connection m_nowPlayingWorker;
    std::optional<QString> m_lastNowPlayingGuid;
    std::optional<QString> m_lastNowPlayingShowId;
    int m_posture = NoPosture;
    bool m_autoExpanded = false;
    bool m_started = false;
    bool m_autoplayDone = false;
    bool m_wide = false;
    bool m_playerActiveSet = false;
    std::optional<QFuture<void>> m_backfillRevalidation;
};
