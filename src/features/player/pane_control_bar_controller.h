#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "services/audio/audio_player_service.h"
#include "services/audio/sleep_timer_service.h"
#include "services/subtitle/subtitle_controller.h"

class PlayerExpansion;

// The state of one episode page's control bar: whether it is drawn (only while its episode
// is the loaded one), the seek position and labels, the study controls over the subtitle
// controller, and the two "more" flags. The services may be missing; their controls are then
// drawn disabled or inactive.
class PaneControlBarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PlayerScreens")
    Q_PROPERTY(QString guid READ guid WRITE setGuid NOTIFY shownChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY shownChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY fractionChanged)
    Q_PROPERTY(double trackWidth READ trackWidth WRITE setTrackWidth NOTIFY trackWidthChanged)
    Q_PROPERTY(bool canScrub READ canScrub NOTIFY seekChanged)
    Q_PROPERTY(bool scrubbing READ scrubbing NOTIFY seekChanged)
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY timeLabelChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playerChanged)
    Q_PROPERTY(double speed READ speed NOTIFY playerChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY playerChanged)
    Q_PROPERTY(int skipBackSeconds READ skipBackSeconds NOTIFY playerChanged)
    Q_PROPERTY(int skipForwardSeconds READ skipForwardSeconds NOTIFY playerChanged)
    Q_PROPERTY(bool hasSubtitleController READ hasSubtitleController CONSTANT)
    Q_PROPERTY(bool hasSubtitles READ hasSubtitles NOTIFY studyChanged)
    Q_PROPERTY(bool sentenceLoopOn READ sentenceLoopOn NOTIFY studyChanged)
    Q_PROPERTY(bool abOn READ abOn NOTIFY studyChanged)
    Q_PROPERTY(QString abText READ abText NOTIFY studyChanged)
    Q_PROPERTY(bool sleepAvailable READ sleepAvailable CONSTANT)
    Q_PROPERTY(bool sleepActive READ sleepActive NOTIFY sleepChanged)
    Q_PROPERTY(bool queueAvailable READ queueAvailable CONSTANT)
    Q_PROPERTY(bool extrasInline READ extrasInline NOTIFY moreChanged)
    Q_PROPERTY(bool extraRowOpen READ extraRowOpen NOTIFY moreChanged)
public:
    struct Services {
        AudioPlayerService *player = nullptr;
        SubtitleController *subtitles = nullptr;
        SleepTimerService *sleepTimer = nullptr;
        PlayerExpansion *expansion = nullptr;
    };
    static constexpr double wideMinWidth = 760;

    PaneControlBarController(Services services, QString guid, QObject *parent = nullptr);

    QString guid() const { return m_guid; }
    void setGuid(const QString &guid);
    bool shown() const;
    QString coverUrl() const;
    qint64 durationMs() const; // 0 when none
    double fraction() const;
    bool canScrub() const { return durationMs() > 0; }
    bool scrubbing() const { return m_scrub >= 0; }
    // The seek track's drawn length: `fraction` is announced only when its pixel on it changes.
    double trackWidth() const { return m_trackWidth; }
    void setTrackWidth(double width);
    QString timeLabel() const;
    bool playing() const;
    double speed() const;
    QString speedText() const;
    int skipBackSeconds() const;
    int skipForwardSeconds() const;
    bool hasSubtitleController() const { return m_subtitles != nullptr; }
    bool hasSubtitles() const;
    bool sentenceLoopOn() const;
    bool abOn() const; // armed or active
    QString abText() const; // "A·" while only A is set, else "A·B"
    bool sleepAvailable() const { return m_sleep != nullptr; }
    bool sleepActive() const;
    bool queueAvailable() const { return true; }
    bool extrasInline() const { return m_extrasInline; }
    bool extraRowOpen() const { return m_extraRowOpen; }

    // The one-row arrangement: a wide window and at least 760 px for the bar.
    Q_INVOKABLE static bool wideArrangement(bool wideWindow, double width);

    Q_INVOKABLE void scrubTo(double fraction);
    Q_INVOKABLE void endScrub(double fraction);
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void skipBackward();
    Q_INVOKABLE void skipForward();
    Q_INVOKABLE void setSpeed(double speed);
    Q_INVOKABLE void toggleSentenceLoop();
    Q_INVOKABLE void cycleAbLoop();
    Q_INVOKABLE void previousSentence();
    Q_INVOKABLE void nextSentence();
    Q_INVOKABLE void toggleMore(bool wide);

Q_SIGNALS:
    void shownChanged();
    void seekChanged();
    void fractionChanged();
    void timeLabelChanged();
    void trackWidthChanged();
    void playerChanged();
    void studyChanged();
    void sleepChanged();
    void moreChanged();

private:
    // Announces the fraction and the label only when what they draw changes; `force` after a
    // duration change or a scrub.
    void announceSeek(bool force);

    QPointer<AudioPlayerService> m_player;
    QPointer<SubtitleController> m_subtitles;
    QPointer<SleepTimerService> m_sleep;
    QString m_guid;
    double m_scrub = -1; // none
    double m_trackWidth = 0;
    qint64 m_drawnStep = -1;
    QString m_drawnLabel;
    bool m_extrasInline = false;
    bool m_extraRowOpen = true;
};
