#pragma once

#include "services/queue/playback_record.h"
#include "utils/drawn_step.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class AudioPlayerService;
class MiniPlayerShrink;
class PlayQueueService;
class TempPlaylistService;

// The mini player's state: the loaded episode, else the parked item (the temporary playlist's
// current record or the queue head, whichever is engaged), else nothing; the shrink gate's
// drag rule over the app-wide `MiniPlayerShrink`.
class MiniPlayerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PlayerScreens")
    Q_PROPERTY(QString mode READ mode NOTIFY contentChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY contentChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString showTitle READ showTitle NOTIFY contentChanged)
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY contentChanged)
    Q_PROPERTY(QString parkedSource READ parkedSource NOTIFY contentChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool shrinkAvailable READ shrinkAvailable CONSTANT)
    Q_PROPERTY(bool shrunk READ shrunk NOTIFY shrunkChanged)
    // The guid of the episode page on top, whose own bar stands in for the loaded episode.
    Q_PROPERTY(QString hiddenForGuid READ hiddenForGuid WRITE setHiddenForGuid NOTIFY contentChanged)
    // Whether the bar is on screen, and the length in pixels its progress is drawn over: while
    // playing, `progressChanged` follows the position only when the drawn progress moves.
    Q_PROPERTY(bool drawn READ drawn WRITE setDrawn NOTIFY drawnChanged)
    Q_PROPERTY(double progressPixels READ progressPixels WRITE setProgressPixels NOTIFY drawnChanged)
public:
    static constexpr double shrinkDistance = 48; // px, rightwards
    static constexpr double shrinkVelocity = 320; // px/s, rightwards

    struct Services {
        AudioPlayerService *player = nullptr; // none: the mini player shows nothing
        PlayQueueService *queue = nullptr;
        TempPlaylistService *tempPlaylist = nullptr;
        MiniPlayerShrink *shrink = nullptr; // none: no shrink button, no drag
        std::function<void()> openNowPlaying; // a tap on the loaded episode's bar
    };

    explicit MiniPlayerController(Services services, QObject *parent = nullptr);

    // "loaded", "parked" or "" (nothing to show: no space either).
    QString mode() const;
    bool shown() const { return !mode().isEmpty(); }
    QString title() const;
    QString showTitle() const;
    QString coverUrl() const;
    // "playlist" or "queue" for a parked item, else "".
    QString parkedSource() const;
    bool playing() const;
    double progress() const;
    bool shrinkAvailable() const;
    bool shrunk() const;
    std::optional<PlaybackRecord> parkedRecord() const { return m_parked; }
    QString hiddenForGuid() const { return m_hiddenForGuid; }
    void setHiddenForGuid(const QString &guid);
    bool drawn() const { return m_drawn; }
    void setDrawn(bool drawn);
    double progressPixels() const { return m_progressPixels; }
    void setProgressPixels(double pixels);

    // The play button: play/pause of the loaded episode, else the parked item's start.
    Q_INVOKABLE void playPressed();
    // A tap elsewhere on the bar: the loaded episode's page, else the parked item's start.
    Q_INVOKABLE void barTapped();
    Q_INVOKABLE void shrink();
    Q_INVOKABLE void expand();
    // The shrink gate's horizontal drag (rightwards positive); ends answer whether it shrank.
    Q_INVOKABLE void dragStarted();
    Q_INVOKABLE void dragMoved(double dx);
    Q_INVOKABLE bool dragEnded(double velocity);
    double dragDistance() const { return m_dragDistance; }

    // position / duration clamped to 0..1; 0 without a positive duration.
    static double fraction(qint64 positionMs, std::optional<qint64> durationMs);
    static bool shouldShrink(double distance, double velocity);

Q_SIGNALS:
    void contentChanged();
    void playingChanged();
    void progressChanged();
    void shrunkChanged();
    void drawnChanged();

private:
    void refresh();
    void start();
    void announceProgress();

    QPointer<AudioPlayerService> m_player;
    QPointer<PlayQueueService> m_queue;
    QPointer<TempPlaylistService> m_temp;
    QPointer<MiniPlayerShrink> m_shrink;
    std::function<void()> m_openNowPlaying;
    std::optional<PlaybackRecord> m_parked;
    DrawnStep m_progressStep;
    bool m_parkedFromPlaylist = false;
    double m_dragDistance = 0;
    QString m_hiddenForGuid;
    bool m_drawn = true;
    double m_progressPixels = 1000;
};
