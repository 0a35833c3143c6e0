// A show page's episode list: 1,000 ShowEpisodeRow delegates (time, two-line title, length,
// transcript badge in its four looks, play button) in a ListView scrolled top to bottom and
// back under Xvfb. Each frame is timed from the scroll step to the frame's swap (polish,
// delegates, sync, render) on the basic render loop, so all of it runs on one thread. The
// first round creates every delegate for the first time; the rounds after it are measured
// apart. Times include Xvfb's software GL.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/bench_episode_rows [--step 40]
//       [--rounds 3] [--count 1000] [--page]
// --page: the rows as the show page makes them (a download button each, rows reused).
// It prints the frame times (median, 95th and 99th percentile, maximum, frames over 16 ms).
#include "frame_recorder.h"

#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "features/show_detail/show_episode_model.h"
#include "services/storage/key_value_store.h"
#include "shell/localization/localization_service.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

const char *listQml = R"(
import QtQuick
import Merlowave
ListView {
    id: list
    property var rows
    readonly property var looks: ["ready", "processing", "queued", "none"]
    property bool page: false
    model: rows
    cacheBuffer: 400
    reuseItems: page
    boundsBehavior: Flickable.StopAtBounds
    delegate: ShowEpisodeRow {
        required property int index
        required property var model
        width: list.width
        guid: model.guid
        title: model.title
        timeLabel: "Sep " + (1 + index % 28) + ", 2019"
        durationLabel: (30 + index % 150) + " min"
        transcriptStatus: list.looks[index % 4]
        originalOnly: index % 8 === 0
        divider: index < list.count - 1
        showId: "bench"
        downloadEpisode: list.page ? ({ guid: model.guid, title: model.title, audioUrl: model.audioUrl,
            durationMs: model.durationMs, imageUrl: model.episodeImageUrl, explicit: model.explicit }) : null
    }
}
)";
} // namespace

int main(int argc, char **argv)
{
    FrameRecorder::setUpEnvironment();
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({ u"step"_s, u"pixels scrolled per frame"_s, u"px"_s, u"40"_s });
    cli.addOption({ u"rounds"_s, u"warm rounds measured"_s, u"n"_s, u"3"_s });
    cli.addOption({ u"count"_s, u"episodes"_s, u"n"_s, u"1000"_s });
    cli.addOption({ u"page"_s, u"rows as on the show page: download buttons, rows reused"_s });
    cli.process(app);
    const int count = cli.value(u"count"_s).toInt();
    const double step = cli.value(u"step"_s).toDouble();

    QTemporaryDir dir;
    KeyValueStore store;
    store.open(dir.path());
    auto *localization = new LocalizationService(&store, &app);
    localization->init();
    ServiceLocator::instance().put<LocalizationService>(localization);
    LocalizationService::setInstance(localization);
    MerlowaveApp merlowave(&store, nullptr);

    QList<RssEpisode> episodes;
    for (int i = 0; i < count; ++i) {
        RssEpisode e;
        e.guid = u"g"_s + QString::number(i);
        e.title = u"Episode %1: a title long enough to wrap onto a second line in the row"_s.arg(i);
        e.audioUrl = u"https://cdn.example.org/%1.mp3"_s.arg(i);
        episodes.append(e);
    }
    ShowEpisodeModel model;
    model.setEpisodes(episodes, QString(), {});

    QQmlEngine engine;
    merlowave.registerWithQml(&engine);
    QQuickWindow window;
    window.resize(700, 800);
    QQmlComponent component(&engine);
    component.setData(listQml, QUrl(u"qrc:/bench/EpisodeRows.qml"_s));
    auto *list = qobject_cast<QQuickItem *>(component.create());
    if (!list) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    list->setParentItem(window.contentItem());
    list->setSize({ 700, 800 });
    list->setProperty("page", cli.isSet(u"page"_s));
    list->setProperty("rows", QVariant::fromValue(static_cast<QObject *>(&model)));
    // As in the app, whose QML window hands its engine the window's incubation controller:
    // rows in the view's cache buffer are then made between frames, not inside one.
    engine.setIncubationController(window.incubationController());
    window.show();
    settle(500);

    FrameRecorder recorder(&window);
    auto round = [&](std::vector<double> &into) {
        for (int direction : { 1, -1 }) {
            for (;;) {
                const double end = list->property("contentHeight").toDouble() - list->height()
                    + list->property("originY").toDouble();
                const double y = list->property("contentY").toDouble();
                const double next
                    = std::clamp(y + direction * step, list->property("originY").toDouble(), end);
                if (next == y)
                    break;
                const double ms = recorder.time([&] { list->setProperty("contentY", next); });
                if (ms >= 0)
                    into.push_back(ms);
            }
        }
    };
    std::vector<double> first, warm;
    round(first);
    for (int r = 0; r < cli.value(u"rounds"_s).toInt(); ++r)
        round(warm);
    std::printf("episode rows: %d in a 700x800 list, %g px per frame, %d rows built%s\n", count, step,
        list->property("count").toInt(), cli.isSet(u"page"_s) ? " (as on the show page)" : "");
    FrameRecorder::print("first round", first);
    FrameRecorder::print("warm", warm);
    delete list;
    return 0;
}
