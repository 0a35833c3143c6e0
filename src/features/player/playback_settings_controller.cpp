/*
 * Holds the state behind the playback settings page and passes each edit on to where it is stored.
 * Speed, skip steps and open mode are read once in the constructor; their setters write the new
 * value out, update the copy and then emit the shared copiesChanged. Subtitle mode and the
 * cellular switch are never copied: getters ask the service each time, and the service's own
 * signal is forwarded to the page. The static functions at the end do the arithmetic of the skip
 * slider and need no instance.
 */
#include "features/player/playback_settings_controller.h"

#include "features/player/player_tasks.h"
#include "services/audio/audio_player_service.h"
#include "services/download/episode_download_service.h"
#include "services/subtitle/subtitle_settings_service.h"
#include "utils/player_labels.h"

#include <QJsonValue>
#include <QVariantMap>

#include <cmath>

// The four reads depend on m_preferences being built first, which holds because it is declared
// before the copies in the class.
PlaybackSettingsController::PlaybackSettingsController(Services services, QObject *parent)
    : QObject(parent)
    , m_preferences(services.preferences)
    , m_player(services.player)
    , m_subtitles(services.subtitles)
    , m_downloads(services.downloads)
    , m_storageAvailable(services.storageAvailable)
    , m_defaultSpeed(m_preferences.readSpeed())
    , m_skipBack(m_preferences.readSkipBackSeconds())
    , m_skipForward(m_preferences.readSkipForwardSeconds())
    , m_openFullscreen(m_preferences.readPlayerOpenFullscreen())
{
    // Signal to signal: the page rereads the mode however it was changed, even from outside this
    // page.
    if (m_subtitles)
        connect(m_subtitles, &SubtitleSettingsService::modeChanged, this,
            &PlaybackSettingsController::subtitleModeChanged);
    if (m_downloads)
        connect(m_downloads, &EpisodeDownloadService::cellularAllowedChanged, this,
            &PlaybackSettingsController::cellularAllowedChanged);
}

bool PlaybackSettingsController::subtitleModeAvailable() const
{
    return m_subtitles != nullptr;
}

bool PlaybackSettingsController::cellularAvailable() const
{
    return m_downloads != nullptr;
}

QString PlaybackSettingsController::speedLabel() const
{
    return PlayerLabels::trimSpeedLabel(m_defaultSpeed) + u'x';
}

QString PlaybackSettingsController::subtitleMode() const
{
    return m_subtitles ? SubtitleDisplayModes::storedValue(m_subtitles->mode()) : QString();
}

QString PlaybackSettingsController::subtitleModeLabelKey() const
{
    return m_subtitles ? SubtitleDisplayModes::labelKey(m_subtitles->mode()) : QString();
}

bool PlaybackSettingsController::cellularAllowed() const
{
    return m_downloads && m_downloads->cellularAllowed();
}

void PlaybackSettingsController::setDefaultSpeed(double speed)
{
    // NaN and infinities are dropped before the write, so neither the store nor the copy changes.
    if (!std::isfinite(speed))
        return;
    // Clamping yields an optional; if it comes back empty, the previous copy stays.
    m_preferences.writeSpeed(speed);
    // The label shows what is stored: the preferences clamp and round.
    m_defaultSpeed = PlaybackPreferences::clampSpeed(speed).value_or(m_defaultSpeed);
    Q_EMIT copiesChanged();
}

void PlaybackSettingsController::setSkipBack(int seconds)
{
    // Clamped before anything else, so the stored step and the page's copy are the same number.
    seconds = clampSkip(seconds);
    // The player's setter is a task whose failure is logged under this text; the copy below is
    // updated without waiting for its outcome.
    if (m_player)
        PlayerTasks::runLogged(m_player->setSkipBackSeconds(seconds), QStringLiteral("Set skip back failed"));
    else
        m_preferences.writeSkipBackSeconds(seconds);
    m_skipBack = seconds;
    Q_EMIT copiesChanged();
}

void PlaybackSettingsController::setSkipForward(int seconds)
{
    seconds = clampSkip(seconds);
    // Same split as setSkipBack: one route or the other, so the step is not written twice from
    // here.
    if (m_player)
        PlayerTasks::runLogged(
            m_player->setSkipForwardSeconds(seconds), QStringLiteral("Set skip forward failed"));
    else
        m_preferences.writeSkipForwardSeconds(seconds);
    m_skipForward = seconds;
    Q_EMIT copiesChanged();
}

void PlaybackSettingsController::setOpenFullscreen(bool fullscreen)
{
    m_preferences.writePlayerOpenFullscreen(fullscreen);
    m_openFullscreen = fullscreen;
    Q_EMIT copiesChanged();
}

void PlaybackSettingsController::setSubtitleMode(const QString &mode)
{
    if (!m_subtitles)
        return;
    // Only the four stored values name a mode; anything else is ignored, not made bilingual.
    for (SubtitleDisplayMode m : { SubtitleDisplayMode::Bilingual, SubtitleDisplayMode::Original,
             SubtitleDisplayMode::Translation, SubtitleDisplayMode::Off }) {
        if (SubtitleDisplayModes::storedValue(m) == mode) {
            // No signal is emitted here; the page hears of the change through the service's
            // modeChanged.
            m_subtitles->setMode(m);
            return;
        }
    }
}

void PlaybackSettingsController::setCellularAllowed(bool allowed)
{
    if (m_downloads)
        m_downloads->setCellularAllowed(allowed);
}

// The list is a snapshot with one flag per entry worked out from the mode at the time of the call,
// so a caller has to ask again after the mode changes.
QVariantList PlaybackSettingsController::subtitleModeOptions() const
{
    QVariantList options;
    const QString current = subtitleMode();
    for (SubtitleDisplayMode m : { SubtitleDisplayMode::Bilingual, SubtitleDisplayMode::Original,
             SubtitleDisplayMode::Translation, SubtitleDisplayMode::Off }) {
        const QString value = SubtitleDisplayModes::storedValue(m);
        options.append(QVariantMap { { QStringLiteral("label"), SubtitleDisplayModes::labelKey(m) },
            { QStringLiteral("value"), value }, { QStringLiteral("selected"), value == current } });
    }
    return options;
}

// Both flags come from the same bool, one negated, so exactly one entry is selected.
QVariantList PlaybackSettingsController::openModeOptions() const
{
    return { QVariantMap { { QStringLiteral("label"), QStringLiteral("player.openMode.half") },
                 { QStringLiteral("value"), false }, { QStringLiteral("selected"), !m_openFullscreen } },
        QVariantMap { { QStringLiteral("label"), QStringLiteral("player.openMode.full") },
            { QStringLiteral("value"), true }, { QStringLiteral("selected"), m_openFullscreen } } };
}

int PlaybackSettingsController::clampSkip(int seconds)
{
    return PlaybackPreferences::clampSkipSeconds(seconds);
}

int PlaybackSettingsController::sliderSeconds(double position)
{
    // NaN and infinities have no whole-second value and fall back to the shortest step.
    if (!std::isfinite(position))
        return skipMin;
    // The wide bound comes before rounding so that the result fits an int: 3e9 becomes 1000000 and
    // only then goes to clampSkip. Halves round away from zero, so 12.4 gives 12 and 12.5 gives
    // 13.
    return clampSkip(int(std::lround(std::clamp(position, -1e6, 1e6))));
}

bool PlaybackSettingsController::tickDrawn(double offset, double trackWidth)
{
    // Written as a negated comparison so that a NaN width is refused along with zero and negative
    // ones.
    if (!(trackWidth > 0) || !std::isfinite(offset))
        return false;
    // The 55 gaps are the seconds between 5 and 60, with index 0 standing for 5 s. On a track 275
    // wide a gap is 5, so offset 50 gives index 10 (15 s) and is drawn, while offset 55 gives
    // index 11 and is not.
    const long index = std::lround(offset / (trackWidth / 55.0));
    return index >= 0 && index <= 55 && index % 5 == 0;
}
