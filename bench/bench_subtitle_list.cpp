// The subtitle list over a long transcript (4,000 bilingual sentences of ten timed words) under
// Xvfb, on the basic render loop so all of it runs on one thread:
// - open: from creating the list over a controller that already holds the transcript
//   (playback in the middle) to the swap of its first frame with rows;
// - arrive: the list is up while the transcript loads; from the load's end to the first frame
//   with rows;
// - follow: playback moves on every frame (a new current word each frame, a new current
//   sentence every `--ticks` frames, each starting the follow scroll), ticks at most one per
//   display interval (`--frame-ms`, 16 ms: a sentence every 0.4 s); each frame is timed from
//   the position tick to the frame's swap (model, highlights, the scroll, polish, render);
// - seek: six jumps of 500 sentences; the jump's frame and every frame of the follow scroll.
// Times include Xvfb's software GL.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/bench_subtitle_list [--count 4000]
//       [--opens 5] [--sentences 60] [--ticks 25] [--frame-ms 16]
// It prints the open times (the process's first, cold open apart from the later ones), the
// arrive times and the frame times (median, 95th and 99th percentile, maximum, frames over 16 ms),
// then runs itself twice more, for the first opens a listener meets:
// - --after-page: the window has drawn a page before the list (in the app the list is never the
//   first thing a window draws, so fonts, glyphs and the common draw pipelines are ready), and
//   no warm-up ran: the list is the stage's first view;
// - --warm-up: the stage showed another view first and its idle warm-up (SubtitleListWarmUp) ran.
#include "frame_recorder.h"

#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "fake_audio_engine.h"
#include "features/subtitle/subtitle_screens.h"
#include "services/audio/audio_player_service.h"
#include "services/queue/playback_store.h"
#include "services/storage/key_value_store.h"
#include "services/subtitle/subtitle_controller.h"
#include "shell/localization/localization_service.h"

#include <QCommandLineParser>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 stepMs = 5000; // one sentence every 5 s
constexpr int wordsPerSentence = 10;

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

template<typename F> bool waitUntil(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

QList<Sentence> transcript(int count)
{
    static const char *words[] = { "morning", "habits", "daylight", "minute", "researcher", "routine",
        "consistency", "water", "clock", "difference", "really", "simple" };
    QList<Sentence> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        Sentence s;
        s.idx = i;
        s.startMs = i * stepMs;
        s.endMs = s.startMs + stepMs * 9 / 10;
        QStringList text;
        for (int w = 0; w < wordsPerSentence; ++w) {
            const QString word = QString::fromLatin1(words[(i * 7 + w * 3) % 12]);
            text << word;
            const qint64 at = s.startMs + w * (stepMs * 9 / 10) / wordsPerSentence;
            s.words.append({ word, at, at + (stepMs * 9 / 10) / wordsPerSentence - 20 });
        }
        s.text = text.join(u' ') + u'.';
        s.translation = u"这是第%1句的翻译，比原文略短一些。"_s.arg(i + 1);
        out << s;
    }
    return out;
}

// Sentences that arrive when `gate` fires (or at once without one).
QCoro::Task<LoadedSubtitles> loadWhen(QObject *gate, QList<Sentence> sentences)
{
    if (gate)
        co_await qCoro(gate, &QObject::objectNameChanged);
    co_return LoadedSubtitles { sentences, std::nullopt };
}

QCoro::Task<QList<EpisodeTranscriptStatus>> readyStatus(QList<TranscriptRef> refs, qint64 durationMs)
{
    QList<EpisodeTranscriptStatus> out;
    for (const TranscriptRef &ref : refs) {
        EpisodeTranscriptStatus s;
        s.showId = ref.showId;
        s.rssGuid = ref.rssGuid;
        s.status = TranscriptStatus::Ready;
        s.episodeId = u"ep"_s;
        s.transcriptUrl = u"https://cdn.example/t.json"_s;
        s.transcriptAudioDurationMs = durationMs;
        out << s;
    }
    co_return out;
}

QCoro::Task<QList<SubtitleCorrection>> noCorrections()
{
    co_return QList<SubtitleCorrection> {};
}

// True once the list has rows and the row it opens at lies in view.
bool showsInitialRow(QQuickItem *list)
{
    if (list->property("count").toInt() == 0)
        return false;
    auto *model = list->property("listModel").value<QObject *>();
    const int row = std::max(0, model ? model->property("initialRow").toInt() : 0);
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    if (!item)
        return false;
    const double top = item->y() - list->property("contentY").toDouble();
    return top >= 0 && top < list->height();
}

// What the subtitle stage makes at idle before the first list of a run.
const char *warmUpQml = R"(
import QtQuick
import Merlowave
SubtitleListWarmUp {}
)";

// The episode page's subtitle area before playback (the parts EpisodeSubtitleSection shows then)
// under a title and a line of show notes in two scripts.
const char *pageQml = R"(
import QtQuick
import QtQuick.Controls
import Merlowave
Rectangle {
    width: 700
    height: 800
    color: Theme.tokens.pageBackground
    Column {
        x: 24
        y: 24
        width: 652
        spacing: 14
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Morning habits that stick: daylight, water and a simple routine"
            font.pixelSize: 22
            font.weight: Font.Bold
        }
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: "A researcher on why consistency beats intensity. 研究者谈为什么坚持比强度更重要。"
            font.pixelSize: 14
            color: Theme.tokens.textSecondary
        }
        Rectangle {
            width: parent.width
            height: 220
            radius: 14
            color: Theme.alpha(Theme.tokens.accent, 0.08)
            Column {
                anchors.centerIn: parent
                spacing: 14
                PlayerIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "captions"
                    size: 44
                    color: Theme.tokens.textSecondary
                    opacity: 0.6
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("episodeDetail.subtitle.notPlaying")
                    font.pixelSize: 15
                    color: Theme.tokens.textSecondary
                }
                EpisodePillButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("episodeDetail.subtitle.playCta")
                }
            }
        }
    }
}
)";

const char *listQml = R"(
import QtQuick
import Merlowave
SubtitleList {
    mode: 0
}
)";

} // namespace

int main(int argc, char **argv)
{
    FrameRecorder::setUpEnvironment();
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({ u"count"_s, u"sentences in the transcript"_s, u"n"_s, u"4000"_s });
    cli.addOption({ u"opens"_s, u"times the list is opened"_s, u"n"_s, u"5"_s });
    cli.addOption({ u"sentences"_s, u"sentences followed"_s, u"n"_s, u"60"_s });
    cli.addOption({ u"ticks"_s, u"position ticks (frames) per sentence"_s, u"n"_s, u"25"_s });
    cli.addOption({ u"frame-ms"_s, u"display interval: the shortest time from one tick to the next"_s,
        u"ms"_s, u"16"_s });
    cli.addOption({ u"warm-up"_s, u"only the opens, after the stage's idle warm-up"_s });
    cli.addOption({ u"after-page"_s, u"only the opens, in a window that has drawn a page"_s });
    cli.addOption({ u"no-warm-up-run"_s, u"skip the runs after a page and after the warm-up"_s });
    cli.process(app);
    const int count = cli.value(u"count"_s).toInt();
    const int ticks = std::max(1, cli.value(u"ticks"_s).toInt());
    const QList<Sentence> sentences = transcript(count);
    const qint64 durationMs = count * stepMs;

    QTemporaryDir dir;
    KeyValueStore store;
    store.open(dir.path());
    auto *localization = new LocalizationService(&store, &app);
    localization->init();
    ServiceLocator::instance().put<LocalizationService>(localization);
    LocalizationService::setInstance(localization);
    MerlowaveApp merlowave(&store, nullptr);

    UnavailablePlaybackStore playbackStore;
    FakeAudioEngine *engine = nullptr;
    AudioPlayerService::Dependencies deps;
    deps.store = &playbackStore;
    deps.preferences = &store;
    deps.engineFactory = [&] {
        engine = new FakeAudioEngine;
        engine->durationOnLoad = durationMs;
        return engine;
    };
    AudioPlayerService player(std::move(deps));
    ServiceLocator::instance().put<AudioPlayerService>(&player);

    std::unique_ptr<QObject> gate; // set while the transcript is held back
    SubtitleController::Dependencies d;
    d.player = &player;
    d.fetchStatuses = [durationMs](QList<TranscriptRef> refs) { return readyStatus(refs, durationMs); };
    d.loadSentences
        = [&](QString, std::optional<QString>, QStringList) { return loadWhen(gate.get(), sentences); };
    d.loadCorrections = [](QString, QString) { return noCorrections(); };
    auto controller = std::make_unique<SubtitleController>(std::move(d));
    controller->onInit();
    ServiceLocator::instance().put<SubtitleController>(controller.get());
    // The list's model over this player and transcript, as the graph's screens give it.
    SubtitleScreens::Inputs screensInputs;
    screensInputs.player = &player;
    screensInputs.subtitles = controller.get();
    SubtitleScreens screens(std::move(screensInputs));
    SubtitleScreens::install(&screens);

    auto play = [&](const QString &guid) {
        RssEpisode episode;
        episode.guid = guid;
        episode.title = guid;
        episode.audioUrl = u"https://cdn.example/%1.mp3"_s.arg(guid);
        auto task = player.playEpisode(episode, std::nullopt, u"show"_s, u"Show"_s);
        waitUntil([&] { return task.isReady(); }, 10'000);
    };
    play(u"g"_s);
    if (!waitUntil([&] { return controller->hasSubtitles() && !controller->loading(); }, 10'000)) {
        std::fprintf(stderr, "the transcript did not load\n");
        return 1;
    }
    qint64 position = (count / 2) * stepMs + 100;
    engine->emitPosition(position);

    QQmlEngine qml;
    merlowave.registerWithQml(&qml);
    QQuickWindow window;
    window.resize(700, 800);
    window.show();
    settle(300);

    FrameRecorder recorder(&window);
    QQuickItem *list = nullptr;
    // The first swap that shows rows.
    auto showsRows = [&] { return list && showsInitialRow(list); };

    QQmlComponent component(&qml);
    component.setData(listQml, QUrl(u"qrc:/bench/SubtitleList.qml"_s));
    auto create = [&] {
        auto *made = qobject_cast<QQuickItem *>(component.create());
        if (!made) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(1);
        }
        made->setParentItem(window.contentItem());
        made->setSize({ 700, 800 });
        return made;
    };

    // As the stage does at idle, before any list: one row made and drawn, then let go.
    const bool warmUp = cli.isSet(u"warm-up"_s);
    if (warmUp) {
        QQmlComponent warm(&qml);
        warm.setData(warmUpQml, QUrl(u"qrc:/bench/SubtitleListWarmUp.qml"_s));
        QElapsedTimer t;
        t.start();
        auto *item = qobject_cast<QQuickItem *>(warm.create());
        if (!item) {
            std::fprintf(stderr, "%s\n", qPrintable(warm.errorString()));
            return 1;
        }
        item->setParentItem(window.contentItem());
        if (!waitUntil([&] { return item->property("done").toBool(); }, 5000)) {
            std::fprintf(stderr, "the warm-up did not finish\n");
            return 1;
        }
        const double warmMs = t.nsecsElapsed() / 1e6;
        delete item;
        settle(400);
        std::printf("warm-up (ms, at idle): %.1f\n", warmMs);
    }

    // As on the episode page before playback: a page drawn for a few frames, then taken down.
    const bool afterPage = cli.isSet(u"after-page"_s);
    if (afterPage) {
        QQmlComponent page(&qml);
        page.setData(pageQml, QUrl(u"qrc:/bench/EpisodePage.qml"_s));
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(page.create()));
        if (!item) {
            std::fprintf(stderr, "%s\n", qPrintable(page.errorString()));
            return 1;
        }
        item->setParentItem(window.contentItem());
        settle(500);
        item.reset();
        settle(300);
    }

    // Open: the transcript is there; the list is made and drawn.
    std::vector<double> opens;
    for (int i = 0; i < cli.value(u"opens"_s).toInt(); ++i) {
        opens.push_back(recorder.time([&] { list = create(); }, 5000, showsRows));
        settle(400);
        delete list;
        list = nullptr;
        settle(100);
    }

    if (warmUp || afterPage) {
        std::printf("open after %s (ms): first %.1f; later", warmUp ? "the warm-up" : "a page",
            opens.empty() ? -1.0 : opens.front());
        for (size_t i = 1; i < opens.size(); ++i)
            std::printf(" %.1f", opens[i]);
        std::printf("\n");
        return 0;
    }

    // Arrive: the list is up while another episode's transcript loads.
    std::vector<double> arrivals;
    list = create();
    for (int i = 0; i < 3; ++i) {
        gate = std::make_unique<QObject>();
        play(u"a%1"_s.arg(i));
        if (!waitUntil([&] { return controller->loading(); }, 5000) || list->property("count").toInt() != 0) {
            std::fprintf(stderr, "the list did not empty for the next episode\n");
            return 1;
        }
        settle(300);
        arrivals.push_back(recorder.time([&] { gate->setObjectName(u"go"_s); }, 5000, showsRows));
        gate.reset();
        settle(400);
    }
    engine->emitPosition(position);
    settle(600);

    // Follow: a position tick per frame, at most one frame per display interval. Unpaced, a
    // sentence would pass in a few milliseconds and the list would never catch up with its own
    // follow scroll (320 ms), which playback at any real speed does not ask of it.
    std::vector<double> follow;
    const int followed = cli.value(u"sentences"_s).toInt();
    const int frameMs = cli.value(u"frame-ms"_s).toInt();
    const qint64 tickMs = stepMs / ticks;
    QElapsedTimer paced;
    for (int i = 0; i < followed * ticks; ++i) {
        paced.start();
        position += tickMs;
        const double ms = recorder.time([&] { engine->emitPosition(position); });
        if (ms >= 0)
            follow.push_back(ms);
        if (const qint64 left = frameMs - paced.elapsed(); left > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }

    // Seek: six jumps of 500 sentences back and forth; the jump's frame (the list laid out at
    // the new row) and each frame of the follow scroll after it.
    std::vector<double> seekFrames;
    for (int j = 0; j < 6; ++j) {
        position += (j % 2 ? -1 : 1) * 500 * stepMs;
        seekFrames.push_back(recorder.time([&] { engine->emitPosition(position); }));
        while (list->property("following").toBool()) {
            if (const double ms = recorder.time([] {}); ms >= 0)
                seekFrames.push_back(ms);
        }
        settle(300);
    }
    std::printf(
        "subtitle list: %d sentences in a 700x800 list, %d rows\n", count, list->property("count").toInt());
    // The first open in the process also loads the list's types and fonts and draws its parts
    // for the first time in a window that drew nothing before (software GL compiles a pipeline
    // per new kind of draw); later opens are warm.
    std::printf("open (ms):    first %.1f (in a bare window); later", opens.empty() ? -1.0 : opens.front());
    for (size_t i = 1; i < opens.size(); ++i)
        std::printf(" %.1f", opens[i]);
    std::printf("\narrive (ms): ");
    for (double v : arrivals)
        std::printf(" %.1f", v);
    std::printf("\n");
    FrameRecorder::print("follow", follow);
    FrameRecorder::print("seek", seekFrames);
    delete list;
    list = nullptr;

    // A first open is cold once a process: each other kind of first open needs a run of its own.
    if (!cli.isSet(u"no-warm-up-run"_s)) {
        for (const QString &kind : { u"--after-page"_s, u"--warm-up"_s }) {
            std::fflush(stdout);
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                { kind, u"--count"_s, QString::number(count), u"--opens"_s, cli.value(u"opens"_s) });
            if (!child.waitForFinished(120'000) || child.exitCode() != 0) {
                std::fprintf(stderr, "the %s run failed\n", qPrintable(kind.mid(2)));
                return 1;
            }
        }
    }
    return 0;
}
