/*
 * Turns the state of the player, subtitle and sleep services into values that one episode page's
 * control bar binds to, and passes the bar's clicks and drags back as requests. The constructor
 * wires service signals to a few grouped change signals here; the getters mostly keep no copy and
 * read the service when asked. Two things are held locally: the drag value, which replaces the
 * player's position while it is 0 or more, and the last announced step and label, with which
 * announceSeek() drops updates that would look the same.
 */
#include "pane_control_bar_controller.h"

#include "player_expansion.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/sleep_timer_service.h"
#include "services/subtitle/subtitle_controller.h"
#include "utils/player_labels.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

PaneControlBarController::PaneControlBarController(Services services, QString guid, QObject *parent)
    : QObject(parent)
    , m_player(services.player)
    , m_subtitles(services.subtitles)
    , m_sleep(services.sleepTimer)
    , m_guid(std::move(guid))
{
    if (m_player) {
        auto *p = m_player.data();
        connect(p, &AudioPlayerService::nowPlayingChanged, this, [this] {
            Q_EMIT shownChanged();
            announceSeek(true);
        });
        // Position updates come every 50-100 ms; each would redraw the window for a move of
        // less than a pixel, so only visible changes are announced.
        connect(p, &AudioPlayerService::positionChanged, this, [this] { announceSeek(false); });
        // canScrub depends on the duration, so seekChanged goes out together with the forced
        // fraction and label.
        connect(p, &AudioPlayerService::durationChanged, this, [this] {
            Q_EMIT seekChanged();
            announceSeek(true);
        });
        // The loop works only while the four signals share one signature, because the braced list
        // needs a single element type.
        for (auto signal :
            { &AudioPlayerService::playingChanged, &AudioPlayerService::speedChanged,
                &AudioPlayerService::skipBackSecondsChanged, &AudioPlayerService::skipForwardSecondsChanged })
            connect(p, signal, this, &PaneControlBarController::playerChanged);
    }
    if (m_subtitles) {
        connect(m_subtitles, &SubtitleController::sentencesChanged, this,
            &PaneControlBarController::studyChanged);
        connect(m_subtitles, &SubtitleController::loopChanged, this, &PaneControlBarController::studyChanged);
    }
    if (m_sleep) {
        connect(m_sleep, &SleepTimerService::remainingChanged, this, &PaneControlBarController::sleepChanged);
        connect(
            m_sleep, &SleepTimerService::endOfEpisodeChanged, this, &PaneControlBarController::sleepChanged);
    }
    // The expansion is not kept as a member. The lambda may hold the raw pointer because it runs
    // only when that same object emits.
    if (PlayerExpansion *expansion = services.expansion) {
        m_extrasInline = expansion->expanded();
        // Every expand or collapse decides, whatever the toggle did before.
        connect(expansion, &PlayerExpansion::expandedChanged, this, [this, expansion] {
            m_extrasInline = expansion->expanded();
            Q_EMIT moreChanged();
        });
    }
}

void PaneControlBarController::setGuid(const QString &guid)
{
    if (m_guid == guid)
        return;
    m_guid = guid;
    // One signal serves guid, shown and coverUrl, since all three depend on m_guid.
    Q_EMIT shownChanged();
}

bool PaneControlBarController::shown() const
{
    return m_player && m_player->nowPlaying() && m_player->nowPlaying()->guid == m_guid;
}

QString PaneControlBarController::coverUrl() const
{
    // shown() has already checked the player and its loaded episode, so both can be dereferenced
    // here.
    return shown() ? m_player->nowPlaying()->coverUrl.value_or(QString()) : QString();
}

qint64 PaneControlBarController::durationMs() const
{
    // An unknown or negative duration becomes 0, which turns off scrubbing and keeps fraction()
    // from dividing by it.
    return m_player ? std::max<qint64>(0, m_player->duration().value_or(0)) : 0;
}

double PaneControlBarController::fraction() const
{
    // A drag wins over the player, so position updates that arrive meanwhile do not pull the
    // handle away.
    if (m_scrub >= 0)
        return m_scrub;
    const qint64 duration = durationMs();
    if (duration <= 0 || !m_player)
        return 0;
    return std::clamp(double(m_player->position()) / double(duration), 0.0, 1.0);
}

QString PaneControlBarController::timeLabel() const
{
    // During a drag the label shows the target time: 0.25 of 200000 ms gives 50000 ms. A duration
    // of 0 that is known still prints as a clock; only a missing one gives the dashes.
    const qint64 elapsed = m_scrub >= 0 ? qint64(std::llround(m_scrub * double(durationMs())))
                                        : (m_player ? m_player->position() : 0);
    const bool hasDuration = m_player && m_player->duration().has_value();
    return PlayerLabels::formatClock(elapsed) + u" / "_s
        + (hasDuration ? PlayerLabels::formatClock(durationMs()) : u"--:--"_s);
}

bool PaneControlBarController::playing() const
{
    return m_player && m_player->playing();
}

double PaneControlBarController::speed() const
{
    return m_player ? m_player->speed() : 1.0;
}

QString PaneControlBarController::speedText() const
{
    return PlayerLabels::trimSpeedLabel(speed()) + u'x';
}

int PaneControlBarController::skipBackSeconds() const
{
    return m_player ? m_player->skipBackSeconds() : PlaybackPreferences::defaultSkipBackSeconds;
}

int PaneControlBarController::skipForwardSeconds() const
{
    return m_player ? m_player->skipForwardSeconds() : PlaybackPreferences::defaultSkipForwardSeconds;
}

bool PaneControlBarController::hasSubtitles() const
{
    return m_subtitles && m_subtitles->hasSubtitles();
}

bool PaneControlBarController::sentenceLoopOn() const
{
    return m_subtitles && m_subtitles->sentenceLoopOn();
}

bool PaneControlBarController::abOn() const
{
    return m_subtitles && (m_subtitles->abArmed() || m_subtitles->abActive());
}

QString PaneControlBarController::abText() const
{
    return m_subtitles && m_subtitles->abArmed() ? u"A·"_s : u"A·B"_s;
}

bool PaneControlBarController::sleepActive() const
{
    return m_sleep && (m_sleep->countdownActive() || m_sleep->endOfEpisode());
}

void PaneControlBarController::setTrackWidth(double width)
{
    // NaN, infinite and negative widths become 0, which announceSeek() treats as an unknown track.
    width = std::isfinite(width) ? std::max(0.0, width) : 0.0;
    // qFuzzyCompare is relative and useless against 0, the starting width, hence the 1 added to
    // both sides.
    if (qFuzzyCompare(width + 1, m_trackWidth + 1))
        return;
    m_trackWidth = width;
    Q_EMIT trackWidthChanged();
    announceSeek(true);
}

void PaneControlBarController::announceSeek(bool force)
{
    // Without a known track, a thousandth of the episode is the step.
    const double steps = m_trackWidth >= 1 ? m_trackWidth : 1000.0;
    // With a 300 px track and a 600000 ms episode one step is 2000 ms: positions 100000 and 100100
    // both round to step 50, so the second sends no fractionChanged. The label is compared
    // separately because its text can change within one step.
    const qint64 step = qint64(std::llround(fraction() * steps));
    if (force || step != m_drawnStep) {
        m_drawnStep = step;
        Q_EMIT fractionChanged();
    }
    QString label = timeLabel();
    if (force || label != m_drawnLabel) {
        m_drawnLabel = std::move(label);
        Q_EMIT timeLabelChanged();
    }
}

bool PaneControlBarController::wideArrangement(bool wideWindow, double width)
{
    return wideWindow && width >= wideMinWidth;
}

// Moves only the drawn position. The player is not asked to seek before endScrub(), so a long drag
// costs one seek.
void PaneControlBarController::scrubTo(double f)
{
    if (!canScrub() || !std::isfinite(f))
        return;
    m_scrub = std::clamp(f, 0.0, 1.0);
    Q_EMIT seekChanged();
    announceSeek(true);
}

void PaneControlBarController::endScrub(double f)
{
    if (!canScrub() || !std::isfinite(f)) {
        // The duration can vanish in mid-drag. The drag must still end, or fraction() would stay
        // at the old drag value; the exchange keeps this quiet when no drag was running.
        if (std::exchange(m_scrub, -1) >= 0) {
            Q_EMIT seekChanged();
            announceSeek(true);
        }
        return;
    }
    const double value = std::clamp(f, 0.0, 1.0);
    m_scrub = -1;
    Q_EMIT seekChanged();
    announceSeek(true);
    // Uses the local value, as m_scrub is already cleared: 0.5 of 180000 ms requests 90000.
    m_player->requestSeek(qint64(std::llround(value * double(durationMs()))));
}

// Only sends a request; the bar changes when the player's own signal comes back as playerChanged.
void PaneControlBarController::togglePlayPause()
{
    if (m_player)
        m_player->requestTogglePlayPause();
}

void PaneControlBarController::skipBackward()
{
    if (m_player)
        m_player->requestSkipBackward();
}

void PaneControlBarController::skipForward()
{
    if (m_player)
        m_player->requestSkipForward();
}

void PaneControlBarController::setSpeed(double speed)
{
    if (m_player)
        m_player->requestSetSpeed(speed);
}

void PaneControlBarController::toggleSentenceLoop()
{
    if (m_subtitles)
        m_subtitles->toggleSentenceLoop();
}

void PaneControlBarController::cycleAbLoop()
{
    // Cycles even without sentences (the label is only greyed).
    if (m_subtitles)
        m_subtitles->cycleAbLoop();
}

void PaneControlBarController::previousSentence()
{
    if (hasSubtitles())
        m_subtitles->prevSentence();
}

void PaneControlBarController::nextSentence()
{
    if (hasSubtitles())
        m_subtitles->nextSentence();
}

void PaneControlBarController::toggleMore(bool wide)
{
    // The two arrangements keep separate flags, so toggling one leaves the other as it was. Only
    // the inline flag is overwritten by the expansion's signal.
    if (wide)
        m_extrasInline = !m_extrasInline;
    else
        m_extraRowOpen = !m_extraRowOpen;
    Q_EMIT moreChanged();
}
