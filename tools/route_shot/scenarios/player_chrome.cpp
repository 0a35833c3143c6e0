// --player-chrome SHEET: replaces the registered player and subtitle controller with ones on a
// scripted engine and a few local sentences, lays a stand-in episode page with the pane bar over
// the window and opens SHEET ("bar", "speed", "sleep", "subtitles", "hud"); --expanded expands
// the player. The episode page itself is built elsewhere.

#include "app/service_locator.h"
#include "features/player/player_expansion.h"
#include "models/rss_episode.h"
#include "player_shot_rig.h"
#include "scenario.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/sleep_timer_service.h"
#include "services/queue/playback_store.h"
#include "services/subtitle/subtitle_controller.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace PlayerShotRig;

namespace {

QCoro::Task<QList<EpisodeTranscriptStatus>> readyStatus(QList<TranscriptRef> refs)
{
    QList<EpisodeTranscriptStatus> out;
    for (const TranscriptRef &ref : refs)
        out << EpisodeTranscriptStatus::fromJson(
            QJsonObject { { "show_id", ref.showId }, { "rss_guid", ref.rssGuid }, { "status", "ready" },
                { "episode_id", "demo" }, { "transcript_url", "https://cdn.invalid/demo/transcript.json" } });
    co_return out;
}

// Ignores its arguments and lays the lines out one after another in time. The first has eight
// words, so it runs from 0 to 8 * 350 = 2,800 ms, and the second starts 400 ms later at 3,200.
QCoro::Task<LoadedSubtitles> demoSentences(QString, std::optional<QString>, QStringList)
{
    const char *lines[] = { "Good morning and welcome back to the show.", "Today we talk about small habits.",
        "Each one takes less than a minute.", "Let us start with the first one." };
    LoadedSubtitles loaded;
    qint64 start = 0;
    int idx = 0;
    for (const char *line : lines) {
        QJsonArray words;
        qint64 t = start;
        for (const QString &w : QString::fromLatin1(line).split(u' ')) {
            words.append(QJsonObject { { "text", w }, { "start_ms", t }, { "end_ms", t + 300 } });
            // A word lasts 300 ms and the next starts after 350, which leaves a gap of 50 ms.
            t += 350;
        }
        const QJsonObject item { { "idx", idx++ }, { "start_ms", start }, { "end_ms", t }, { "text", line },
            { "words", words } };
        // The parser may reject an item; that line is then left out while the clock still moves
        // on.
        if (auto s = Sentence::fromTranscriptJson(item))
            loaded.sentences << *s;
        start = t + 400;
    }
    co_return loaded;
}

// Returns false when the page, the bar or a control it needs is missing; the caller only warns, so
// a picture is still taken.
bool showChrome(QQuickView &view, const QString &sheet, bool expanded)
{
    auto &locator = ServiceLocator::instance();
    auto *owner = QCoreApplication::instance();
    // The application object is passed as owner because the player and the controller have to
    // outlive this function.
    auto *player = PlayerShotRig::makePlayer(new UnavailablePlaybackStore, 1'754'000, owner);
    SubtitleController::Dependencies subtitleDeps;
    subtitleDeps.player = player;
    subtitleDeps.fetchStatuses = readyStatus;
    subtitleDeps.loadSentences = demoSentences;
    auto *subtitles = new SubtitleController(std::move(subtitleDeps), owner);
    // Initialised before play() below, so the controller is in place when the episode starts.
    subtitles->onInit();
    Swap swap;
    swap.player = player;
    swap.subtitles = subtitles;
    // Both go in together, so the app's player is the same one the subtitle controller follows.
    swapServices(swap);

    RssEpisode episode;
    episode.guid = u"demo-episode"_s;
    episode.title = u"Small habits"_s;
    // The .invalid domain is reserved and never resolves, so a stray request cannot reach a real
    // host.
    episode.audioUrl = u"https://cdn.invalid/demo.mp3"_s;
    bool loaded = false;
    play(player, episode, std::nullopt, u"demo-show"_s, u"Demo"_s, &loaded);
    // Playback and subtitles become ready separately, so both are awaited.
    waitUntil([&] { return loaded && subtitles->hasSubtitles(); });
    // 754,000 ms is 12:34 on the clock.
    reportPosition(player, 754'000);
    // Only the sleep sheet gets a running countdown; in the other pictures the timer is left
    // alone.
    if (auto *sleep = locator.find<SleepTimerService>(); sleep && sheet == u"sleep")
        sleep->startCountdown(25);
    if (auto *e = locator.find<PlayerExpansion>(); e && expanded)
        e->expand();

    // The guid in this QML must equal episode.guid above, since the bar belongs to that episode.
    // The URL only gives the inline source a name.
    QQuickItem *root = overlay(view, R"(
import QtQuick
import Merlowave

PlaybackShortcuts {
    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.pageBackground
        Rectangle {
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 60 }
            width: Math.min(parent.width * 0.4, 320)
            height: width
            radius: 24
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.tokens.accentLight }
                GradientStop { position: 1; color: Theme.tokens.accent }
            }
        }
        PaneControlBar {
            guid: "demo-episode"
            width: parent.width
            anchors { bottom: parent.bottom; bottomMargin: 12 }
            trailing: Component { PlayerExpandToggle {} }
        }
    }
}
)",
        QUrl(u"qrc:/tools/PlayerChromeShot.qml"_s));
    if (!root)
        return false;
    // Key events go to the item with active focus, and the hud case needs its key to reach
    // PlaybackShortcuts, the root here.
    root->forceActiveFocus();
    settle(500);
    QQuickItem *content = view.contentItem();
    QQuickItem *bar = findShown(content, u"pane-control-bar"_s);
    if (!bar) {
        // Logs whether the player holds the demo episode as current, the first thing to check when
        // the bar is missing.
        qWarning("no bar: shown=%d", int(player->isCurrent(u"demo-episode"_s)));
        return false;
    }
    // Opens a sheet by calling a function of the bar by name, with the control as its caller. A
    // control that is not shown may be folded away, so the more toggle is clicked first and given
    // 300 ms.
    auto open = [&](const char *function, const QString &control) {
        if (!findShown(content, control)) {
            // A study control: show them first.
            if (QQuickItem *more = findShown(content, u"bar-more-toggle"_s))
                QTest::mouseClick(&view, Qt::LeftButton, {},
                    more->mapToScene(QPointF(more->width() / 2, more->height() / 2)).toPoint());
            settle(300);
        }
        // Searched for again, as it may have appeared only after that click.
        QQuickItem *caller = findShown(content, control);
        // Functions written in QML without types take QVariant parameters, so the item is wrapped
        // in one. invokeMethod() returns false when no function matches, which leads to the same
        // warning as a missing control.
        const bool called = caller
            && QMetaObject::invokeMethod(bar, function, Q_ARG(QVariant, QVariant::fromValue(caller)));
        if (!called)
            qWarning("could not open from %s", qPrintable(control));
        return called;
    };
    // These three sheets return from here. Any other name falls through, and one that matches
    // nothing below, such as bar, leaves the plain bar in the picture.
    if (sheet == u"speed")
        return open("openSpeedSheet", u"bar-speed"_s);
    if (sheet == u"sleep")
        return open("openSleepSheet", u"bar-sleep-timer"_s);
    if (sheet == u"subtitles")
        return open("openSubtitleSettings", u"bar-subtitle-settings"_s);
    // No wait here, since the pill is short-lived; show() uses a shorter settle for this sheet.
    if (sheet == u"hud")
        QTest::keyClick(&view, Qt::Key_Right);
    if (sheet == u"tooltip" || sheet == u"tooltip-sheet") {
        // The pointer rests on the control at the window's right edge, long enough for its tooltip.
        QQuickItem *toggle = findShown(content, u"player-expand-toggle"_s);
        if (!toggle)
            return false;
        // The click point is the item's centre in scene coordinates: an unscaled 40 by 40 item at
        // (900, 700) gives (920, 720).
        const QPoint at = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint();
        // A press brings the hover with it (a synthetic move alone does not).
        QTest::mouseClick(&view, Qt::LeftButton, {}, at);
        settle(900);
        // Then a sheet opened from the control under it: the tooltip must not stay over it.
        if (sheet == u"tooltip-sheet") {
            // Unlike open(), this does not unfold the study controls, so the speed control must
            // already be shown.
            QQuickItem *speed = findShown(content, u"bar-speed"_s);
            if (!speed)
                return false;
            // The tap opens the sheet; the tooltip's delay runs out after it is open.
            QTest::mouseClick(&view, Qt::LeftButton, {},
                speed->mapToScene(QPointF(speed->width() / 2, speed->height() / 2)).toPoint());
            settle(900);
        }
    }
    return true;
}

class PlayerChromeScenario : public RouteShot::Scenario {
public:
    PlayerChromeScenario()
        : Scenario(u"player-chrome"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return {
            { u"player-chrome"_s,
                u"the pane bar over a stand-in episode page, with a sheet: bar, speed, sleep, "
                u"subtitles, hud, tooltip (the pointer on the right edge's control) or tooltip-sheet "
                u"(on the speed control, then its sheet)"_s,
                u"what"_s },
            { u"expanded"_s, u"with --player-chrome or --episode-feed: the player expanded"_s },
        };
    }

    // run.view is dereferenced without a check, so the window must exist by the time this is
    // called.
    void show(RouteShot::Run &run) override
    {
        const QString sheet = run.value(u"player-chrome"_s);
        if (!showChrome(*run.view, sheet, run.isSet(u"expanded"_s)))
            qWarning("player chrome: nothing to show");
        // The keyboard pill stays 700 ms after its key.
        RouteShot::settle(sheet == u"hud" ? 250 : 900);
    }
};

const RouteShot::Registrar<PlayerChromeScenario> registrar;

} // namespace
