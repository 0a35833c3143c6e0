/*
 * Stages the subtitle area over canned lines and a fake audio engine. play() is the shared core:
 * it sets up the session, display mode and show flag, builds a player and a subtitle controller
 * fed by statuses() and sentences(), swaps both in for the app's own, then starts the episode and
 * moves it to a fixed position. showStage() calls it first and then lays a bare stage over the
 * window. The state string runs through all of them and decides what each one fakes.
 */
#include "subtitle_stage.h"

#include "app/service_locator.h"
#include "fake_audio_engine.h"
#include "models/rss_episode.h"
#include "player_shot_rig.h"
#include "scenario.h"
#include "services/audio/audio_player_service.h"
#include "services/auth/auth_controller.h"
#include "services/queue/playback_store.h"
#include "services/storage/key_value_store.h"
#include "services/subtitle/show_transcribable_store.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/subtitle_settings_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

using namespace Qt::StringLiterals;

namespace {

struct DemoLine {
    const char *text;
    const char *zh;
    const char *ja;
};

// Order matters: sentences() lays these lines end to end in time, and their word counts decide
// which one is current at the position play() reports. The strings are UTF-8 and have to be read
// with fromUtf8().
const DemoLine demo[] = {
    { "Good morning, and welcome back to Small Habits.", "早上好，欢迎回到《小习惯》。",
        "おはようございます。「小さな習慣」へようこそ。" },
    { "Today we're talking about habits that take less than a minute.",
        "今天我们聊聊不到一分钟就能完成的习惯。", "今日は一分もかからない習慣について話します。" },
    { "Let's start with the first one: drinking a glass of water.", "先从第一个开始：喝一杯水。",
        "まず一つ目、コップ一杯の水を飲むことから。" },
    { "It sounds simple, but most of us don't do it.", "听起来很简单，但我们大多数人都做不到。",
        "簡単に聞こえますが、ほとんどの人はやっていません。" },
    { "Our guest today is a sleep researcher from Boston.", "今天的嘉宾是一位来自波士顿的睡眠研究者。",
        "今日のゲストはボストンの睡眠研究者です。" },
    { "She's spent twelve years studying the morning routine.", "她花了十二年研究早晨的习惯。",
        "彼女は十二年間、朝の習慣を研究してきました。" },
    { "So, what's the single best thing we can do?", "那么，我们能做的最好的一件事是什么？",
        "では、私たちにできる一番いいことは何でしょう？" },
    { "Honestly? Get some daylight in the first hour.", "说实话？在起床后的第一个小时里晒晒太阳。",
        "正直に言うと、最初の一時間に日光を浴びることです。" },
    { "Even ten minutes on a cloudy day makes a difference.", "即使是阴天，十分钟也会有所不同。",
        "曇りの日でも十分で違いが出ます。" },
    { "Your body clock resets itself every single morning.", "你的生物钟每天早上都会自我重置。",
        "体内時計は毎朝リセットされます。" },
    { "That's why consistency matters more than intensity.", "这就是为什么坚持比强度更重要。",
        "だからこそ、強さより継続が大切なのです。" },
    { "We'll be right back after a short break.", "稍作休息，我们马上回来。",
        "短い休憩のあと、すぐに戻ります。" },
};

QString demoShowId()
{
    return u"demo-show"_s;
}

// Arguments are taken by value because a coroutine keeps its own copies, while a reference could
// dangle once it is suspended.
QCoro::Task<QList<EpisodeTranscriptStatus>> statuses(QString state, QList<TranscriptRef> refs)
{
    QList<EpisodeTranscriptStatus> out;
    for (const TranscriptRef &ref : refs) {
        QJsonObject json { { "show_id", ref.showId }, { "rss_guid", ref.rssGuid }, { "episode_id", "demo" } };
        // Both states answer "none"; what tells them apart is the flag play() stores for the show
        // when the state is "unsupported".
        if (state == u"request" || state == u"unsupported") {
            json.insert("status", "none");
        } else {
            json.insert("status", "ready");
            json.insert("transcript_url", "https://cdn.invalid/demo/transcript.json");
            // The fake engine reports 1,754,000 ms. "aligning" claims a transcript made for audio
            // 54 seconds shorter and adds a fingerprint address; the other ready states match the
            // engine exactly.
            json.insert("transcript_audio_duration_ms", state == u"aligning" ? 1'700'000 : 1'754'000);
            if (state == u"aligning")
                json.insert("fingerprint_url", "https://cdn.invalid/demo/ref.zufp");
        }
        out << EpisodeTranscriptStatus::fromJson(json);
    }
    co_return out;
}

QCoro::Task<LoadedSubtitles> sentences(
    QString state, QString uiLanguage, QString, std::optional<QString>, QStringList)
{
    if (state == u"loading") {
        QObject never;
        // The awaited object lives in this coroutine's own frame, so it can't be destroyed while
        // the coroutine is waiting on it, and the load stays pending.
        co_await qCoro(&never, &QObject::destroyed); // never completes
    }
    if (state == u"failed")
        throw TranscriptLoadError(u"demo failure"_s, 503);
    LoadedSubtitles loaded;
    qint64 start = 742'000;
    int idx = 0;
    // "hint" leaves the translations out while play() sets the Translation mode, so the stage is
    // asked for text that isn't there.
    const bool translated = state != u"hint";
    for (const DemoLine &line : demo) {
        const QString text = QString::fromUtf8(line.text);
        QJsonArray words;
        // Each word lasts 280 ms and the next starts 320 ms after it began. The first line has 8
        // words, so it runs from 742,000 to 744,560, and after the 500 ms gap the second starts at
        // 745,060.
        qint64 t = start;
        for (const QString &w : text.split(u' ')) {
            words.append(QJsonObject { { "text", w }, { "start_ms", t }, { "end_ms", t + 280 } });
            t += 320;
        }
        const QJsonObject item { { "idx", idx++ }, { "start_ms", start }, { "end_ms", t }, { "text", text },
            { "words", words } };
        // An item the parser rejects is skipped, but its index and time are still used up, so the
        // later lines keep their places.
        if (auto s = Sentence::fromTranscriptJson(item)) {
            // Anything but a language starting with "ja" gets the Chinese text, an empty one
            // included.
            if (translated)
                s->translation = QString::fromUtf8(uiLanguage.startsWith(u"ja") ? line.ja : line.zh);
            loaded.sentences << *s;
        }
        start = t + 500;
    }
    co_return loaded;
}

} // namespace

void SubtitleStageShot::play(const QString &state, const QString &uiLanguage, const RssEpisode &episode,
    const QString &showId, const QString &showTitle)
{
    auto &locator = ServiceLocator::instance();
    auto *owner = QCoreApplication::instance();
    // "login" is the state that needs no user, so the session is left as it was.
    if (state != u"login") {
        if (auto *auth = locator.find<AuthController>()) {
            auto session = std::make_shared<AuthSession>();
            session->userId = u"demo-user"_s;
            session->accessToken = u"demo"_s;
            auth->setSession(session);
        }
    }
    // The mode is set for every state, so one left over in the stored settings can't change the
    // picture. States without a mode of their own, such as "loading", get Bilingual.
    if (auto *settings = locator.find<SubtitleSettingsService>()) {
        if (state == u"original")
            settings->setMode(SubtitleDisplayMode::Original);
        else if (state == u"translation" || state == u"hint")
            settings->setMode(SubtitleDisplayMode::Translation);
        else if (state == u"off")
            settings->setMode(SubtitleDisplayMode::Off);
        else
            settings->setMode(SubtitleDisplayMode::Bilingual);
    }
    if (auto *store = locator.find<ShowTranscribableStore>(); store && state == u"unsupported")
        store->put(showId, false);

    AudioPlayerService::Dependencies deps;
    deps.store = new UnavailablePlaybackStore;
    deps.preferences = locator.find<KeyValueStore>();
    deps.engineFactory = [] {
        auto *engine = new FakeAudioEngine;
        engine->durationOnLoad = 1'754'000;
        return engine;
    };
    auto *player = new AudioPlayerService(std::move(deps), owner);
    SubtitleController::Dependencies d;
    d.player = player;
    // The callbacks copy the state and language, since the controller goes on living under the
    // application object after play() has returned.
    d.fetchStatuses = [state](QList<TranscriptRef> refs) { return statuses(state, refs); };
    d.loadSentences = [state, uiLanguage](QString url, std::optional<QString> t, QStringList f) {
        return sentences(state, uiLanguage, url, t, f);
    };
    if (state == u"aligning") {
        // Both steps finish at once with no data, so "aligning" neither decodes audio nor fetches
        // the fingerprint address given by statuses().
        d.peakExtractor = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
        d.loadFingerprint = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    }
    auto *subtitles = new SubtitleController(std::move(d), owner);
    // The controller is initialised and swapped in before playback starts, so it is already in
    // place when the episode loads.
    subtitles->onInit();
    PlayerShotRig::Swap swap;
    swap.player = player;
    swap.subtitles = subtitles;
    PlayerShotRig::swapServices(swap);

    bool loaded = false;
    // The lambda captures nothing and takes its values as parameters: captures would die with the
    // temporary lambda while the coroutine was still suspended.
    [](AudioPlayerService *p, RssEpisode e, QString show, QString title, bool *done) -> QCoro::Task<> {
        co_await p->playEpisode(e, std::nullopt, show, title);
        *done = true;
    }(player, episode, showId, showTitle, &loaded);
    RouteShot::waitFor([&] { return loaded; }, 5000);
    RouteShot::settle(200);
    // The third line runs from 749,080 to 752,600 ms, so 750,000 falls inside it, with two lines
    // before it and more after.
    if (auto *engine = qobject_cast<FakeAudioEngine *>(player->engine()))
        engine->emitPosition(750'000);
}

namespace {

// The stage alone over the window.
bool showStage(QQuickView &view, const QString &state, const QString &uiLanguage)
{
    RssEpisode episode;
    episode.guid = u"demo-episode"_s;
    episode.title = u"Small habits"_s;
    episode.audioUrl = u"https://cdn.invalid/demo.mp3"_s;
    // The services have to be swapped before the QML below is created, so that the stage comes up
    // over the demo ones.
    SubtitleStageShot::play(state, uiLanguage, episode, demoShowId(), u"Demo"_s);

    QQmlComponent component(view.engine());
    component.setData(R"(
import QtQuick
import Merlowave

Rectangle {
    color: Theme.tokens.pageBackground
    SubtitleStage {
        anchors.fill: parent
    }
}
)",
        QUrl(u"qrc:/tools/SubtitleStageShot.qml"_s));
    auto *root = qobject_cast<QQuickItem *>(component.create(view.engine()->rootContext()));
    if (!root) {
        qWarning("%s", qPrintable(component.errorString()));
        return false;
    }
    // An item without a visual parent isn't drawn. The root has no anchors, so it takes the
    // window's size once, here.
    root->setParentItem(view.contentItem());
    root->setSize(view.size());
    RouteShot::settle(600);
    return true;
}

class SubtitleStageScenario : public RouteShot::Scenario {
public:
    SubtitleStageScenario()
        : Scenario(u"subtitle-stage"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"subtitle-stage"_s,
            u"the subtitle stage alone over demo lines: bilingual, original, translation, hint, login, "
            u"aligning, request, unsupported, loading, failed or off"_s,
            u"state"_s } };
    }

    void show(RouteShot::Run &run) override
    {
        if (!showStage(*run.view, run.value(u"subtitle-stage"_s), run.value(u"lang"_s)))
            qWarning("subtitle stage: nothing to show");
        RouteShot::settle(900);
    }
};

// Nothing else here refers to the scenario; this static object is constructed before main() runs.
const RouteShot::Registrar<SubtitleStageScenario> registrar;

} // namespace
