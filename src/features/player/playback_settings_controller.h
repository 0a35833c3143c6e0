#pragma once

#include "services/audio/playback_preferences.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class AudioPlayerService;
class EpisodeDownloadService;
class KeyValueStore;
class SubtitleSettingsService;

// The playback settings page: the stored default speed, the skip steps and the open mode are
// copied when the page opens and follow only the page's own changes; the subtitle mode and
// the cellular switch follow their services. Each value goes to the service that owns it.
class PlaybackSettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PlayerScreens")
    Q_PROPERTY(double defaultSpeed READ defaultSpeed NOTIFY copiesChanged)
    Q_PROPERTY(QString speedLabel READ speedLabel NOTIFY copiesChanged)
    Q_PROPERTY(int skipBack READ skipBack NOTIFY copiesChanged)
    Q_PROPERTY(int skipForward READ skipForward NOTIFY copiesChanged)
    Q_PROPERTY(bool openFullscreen READ openFullscreen NOTIFY copiesChanged)
    Q_PROPERTY(bool subtitleModeAvailable READ subtitleModeAvailable CONSTANT)
    Q_PROPERTY(QString subtitleMode READ subtitleMode NOTIFY subtitleModeChanged)
    Q_PROPERTY(QString subtitleModeLabelKey READ subtitleModeLabelKey NOTIFY subtitleModeChanged)
    Q_PROPERTY(bool cellularAvailable READ cellularAvailable CONSTANT)
    Q_PROPERTY(bool cellularAllowed READ cellularAllowed NOTIFY cellularAllowedChanged)
    Q_PROPERTY(bool storageAvailable READ storageAvailable CONSTANT)
public:
    static constexpr int skipMin = 5;
    static constexpr int skipMax = 60;

    struct Services {
        KeyValueStore *preferences = nullptr; // the page's own handle on the playback preferences
        AudioPlayerService *player = nullptr; // none: skip steps go straight to the preferences
        SubtitleSettingsService *subtitles = nullptr;
        EpisodeDownloadService *downloads = nullptr; // none: no cellular row
        bool storageAvailable = false;
    };

    explicit PlaybackSettingsController(Services services, QObject *parent = nullptr);

    double defaultSpeed() const { return m_defaultSpeed; }
    QString speedLabel() const;
    int skipBack() const { return m_skipBack; }
    int skipForward() const { return m_skipForward; }
    bool openFullscreen() const { return m_openFullscreen; }
    bool subtitleModeAvailable() const;
    QString subtitleMode() const; // the stored value ("bilingual", ...)
    QString subtitleModeLabelKey() const;
    bool cellularAvailable() const;
    bool cellularAllowed() const;
    bool storageAvailable() const { return m_storageAvailable; }

    // The speed sheet's report: stored (clamped and rounded); the player's speed is untouched.
    Q_INVOKABLE void setDefaultSpeed(double speed);
    // The skip sheets' reports: through the player when there is one (applied at once and
    // stored there), else written to the preferences.
    Q_INVOKABLE void setSkipBack(int seconds);
    Q_INVOKABLE void setSkipForward(int seconds);
    Q_INVOKABLE void setOpenFullscreen(bool fullscreen);
    // The mode sheet's choice, by stored value; the current mode changes nothing.
    Q_INVOKABLE void setSubtitleMode(const QString &mode);
    Q_INVOKABLE void setCellularAllowed(bool allowed);
    // [{label (translation key), value, selected}] for the option sheets.
    Q_INVOKABLE QVariantList subtitleModeOptions() const;
    Q_INVOKABLE QVariantList openModeOptions() const;

    // The skip sheet's rules: its starting value, a slider position to whole seconds, and
    // which of the 56 tick positions carry a mark (5, 10, ... 60 s).
    Q_INVOKABLE static int clampSkip(int seconds);
    Q_INVOKABLE static int sliderSeconds(double position);
    Q_INVOKABLE static bool tickDrawn(double offset, double trackWidth);

Q_SIGNALS:
    void copiesChanged();
    void subtitleModeChanged();
    void cellularAllowedChanged();

private:
    PlaybackPreferences m_preferences;
    QPointer<AudioPlayerService> m_player;
    QPointer<SubtitleSettingsService> m_subtitles;
    QPointer<EpisodeDownloadService> m_downloads;
    bool m_storageAvailable;
    double m_defaultSpeed;
    int m_skipBack;
    int m_skipForward;
    bool m_openFullscreen;
};
