// The explanation sheet on a long answer: the real sheet (ExplainSheet.qml over the real
// controller and its stream from a loopback backend) in a window of the real size, while the
// answer streams in as a list of `--items` items, one piece per item every `--piece-ms` ms (an
// ordinary model's pace). On the basic render loop, each frame is timed from the controller's
// first change after the last frame to the swap of the frame that shows it; the process's
// resident memory is read after every frame. Goals: every frame under 16 ms, and memory under
// 50 MB above what it was when the sheet had opened. A frame past `--give-up-ms` ends the run
// (the items shown by then are printed). Times include Xvfb's software GL: halfway between two
// pieces the unchanged page is drawn again and timed the same way, the floor beside the figure.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_explain_sheet
//       [--items 3000] [--piece-ms 30] [--width 1280] [--height 800] [--give-up-ms 5000] [--redraws 1]
#include "frame_recorder.h"

#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "fake_backend.h"
#include "features/explain/explain_controller.h"
#include "features/explain/explain_sheet_flow.h"
#include "features/notes/note_controller.h"
#include "services/api/api_client.h"
#include "services/api/podcast_explain_api.h"
#include "services/api/podcast_note_api.h"
#include "services/storage/key_value_store.h"
#include "shell/localization/localization_service.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

class FixedTokens final : public AccessTokenSource {
public:
    QCoro::Task<QString> accessToken() override
    {
        QString token = u"tok"_s;
        co_return token;
    }
    QCoro::Task<QString> refreshedAccessToken() override
    {
        QString token = u"tok"_s;
        co_return token;
    }
};

double residentMb()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
                             : 0;
}

template<typename F> bool waitUntil(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        FrameRecorder::deleteReleased();
    }
    return done();
}

double loadAverage()
{
    QFile f(u"/proc/loadavg"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : 0;
}

// With MERLOWAVE_FRAME_SPLIT=1: where each frame's time went, to find what the long ones did.
// The JS heap's collections are read from its own statistics (a log category; the timings
// include its slot maps, which it prints only then).
struct GcRun {
    qint64 at = 0;
    double markUs = 0, sweepUs = 0;
    bool byUnmanaged = false;
};
QElapsedTimer *gcClock = nullptr;
std::vector<GcRun> *gcRuns = nullptr;
QtMessageHandler previousHandler = nullptr;

double numberAfter(const QString &message, QLatin1StringView key)
{
    const qsizetype at = message.indexOf(key);
    return at < 0 ? 0
                  : QStringView(message).sliced(at + key.size()).trimmed().split(u' ').value(0).toDouble();
}

void gcMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!context.category || qstrcmp(context.category, "qt.qml.gc.allocatorStats") != 0) {
        previousHandler(type, context, message);
        return;
    }
    if (message.contains(u"========== GC"_s))
        gcRuns->push_back({ gcClock->nsecsElapsed() });
    else if (gcRuns->empty())
        return;
    else if (message.contains(u"triggered by unmanaged heap"_s))
        gcRuns->back().byUnmanaged = true;
    else if (message.startsWith(u"Marked object in"_s))
        gcRuns->back().markUs = numberAfter(message, "Marked object in"_L1);
    else if (message.startsWith(u"Sweeped object in"_s))
        gcRuns->back().sweepUs = numberAfter(message, "Sweeped object in"_L1);
}

struct ThreadUsage {
    qint64 cpuNs = 0;
    long involuntary = 0, voluntary = 0, minorFaults = 0;
    static ThreadUsage now()
    {
        ThreadUsage u;
        timespec ts {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        u.cpuNs = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        rusage r {};
        getrusage(RUSAGE_THREAD, &r);
        u.involuntary = r.ru_nivcsw;
        u.voluntary = r.ru_nvcsw;
        u.minorFaults = r.ru_minflt;
        return u;
    }
};

std::string item(int i)
{
    static const char *words[] = { "habit", "daylight", "routine", "minute", "water", "clock", "difference" };
    return "- Item " + std::to_string(i + 1) + ": a point of the answer about the **" + words[i % 7]
        + "** in the line, with a few more words.\n";
}

} // namespace

int main(int argc, char **argv)
{
    FrameRecorder::setUpEnvironment();
    QGuiApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    // Where each frame went (MERLOWAVE_FRAME_SPLIT=1): the marks of the window's signals, the
    // main thread's CPU time, context switches and page faults, the collections and the list's
    // items made and dropped in it. The heap reads its statistics switch when the engine is made.
    const bool split = qEnvironmentVariableIntValue("MERLOWAVE_FRAME_SPLIT") > 0;
    std::vector<GcRun> runs;
    if (split) {
        gcClock = &clock;
        gcRuns = &runs;
        previousHandler = qInstallMessageHandler(gcMessages);
        QLoggingCategory::setFilterRules(u"qt.qml.gc.allocatorStats.debug=true"_s);
    }
    QCommandLineParser cli;
    cli.addOption({ u"items"_s, u"list items in the answer"_s, u"n"_s, u"3000"_s });
    cli.addOption({ u"piece-ms"_s, u"time between two pieces"_s, u"ms"_s, u"30"_s });
    cli.addOption({ u"width"_s, u"window width"_s, u"px"_s, u"1280"_s });
    cli.addOption({ u"height"_s, u"window height"_s, u"px"_s, u"800"_s });
    cli.addOption({ u"give-up-ms"_s, u"a frame this long ends the run"_s, u"ms"_s, u"5000"_s });
    cli.addOption({ u"redraws"_s, u"1: the unchanged page drawn again halfway between two pieces; 0: not"_s,
        u"0|1"_s, u"1"_s });
    cli.process(app);
    const int items = std::max(1, cli.value(u"items"_s).toInt());
    const int pieceMs = std::max(0, cli.value(u"piece-ms"_s).toInt());
    const QSize size(cli.value(u"width"_s).toInt(), cli.value(u"height"_s).toInt());
    const double giveUpMs = cli.value(u"give-up-ms"_s).toDouble();

    QTemporaryDir dir;
    KeyValueStore store;
    store.open(dir.path());
    auto *localization = new LocalizationService(&store, &app);
    localization->init();
    ServiceLocator::instance().put<LocalizationService>(localization);
    MerlowaveApp merlowave(&store, nullptr);
    merlowave.metrics()->setSize(size);

    FakeBackend backend;
    if (!backend.start()) {
        std::fprintf(stderr, "no loopback backend\n");
        return 1;
    }
    std::vector<FakeBackend::Chunk> chunks;
    chunks.push_back({ 0,
        FakeBackend::Reply::sseEvent(
            "session", QJsonObject { { "session_id", "s1" }, { "rounds_left", 2 } }) });
    for (int i = 0; i < items; ++i)
        chunks.push_back({ i == 0 ? 1500 : pieceMs,
            FakeBackend::Reply::sseEvent(
                "delta", QJsonObject { { "text", QString::fromStdString(item(i)) } }) });
    chunks.push_back(
        { pieceMs, FakeBackend::Reply::sseEvent("done", QJsonObject { { "suggestion", "More?" } }) });
    backend.on("POST", "/api/v1/podcast/explanations", FakeBackend::Reply::eventStream(chunks));

    FixedTokens tokens;
    ApiClient client(
        QUrl(backend.baseUrl()), [] { return u"open"_s; }, [] { return HeaderList {}; }, &tokens);
    PodcastExplainApi explainApi(&client);
    PodcastNoteApi noteApi(&client);
    NoteController notes(&noteApi);

    QQmlEngine qml;
    merlowave.registerWithQml(&qml);
    QQuickWindow window;
    window.resize(size);
    auto *page = new QQuickItem(window.contentItem());
    page->setSize(QSizeF(size));
    qml.setObjectOwnership(page, QQmlEngine::CppOwnership);
    QQmlEngine::setContextForObject(page, qml.rootContext());
    window.show();
    waitUntil([] { return false; }, 300);

    QPointer<ExplainController> controller;
    ExplainSheetFlow::Deps deps;
    deps.api = &explainApi;
    deps.notes = &notes;
    deps.present = [&controller](QObject *context, ExplainController *c) -> QCoro::Task<> {
        controller = c;
        co_await ExplainSheetFlow::presentSheet(context, c);
    };
    ExplainSubject subject;
    subject.episodeId = u"ep1"_s;
    subject.sentence = u"Morning habits make the difference."_s;
    subject.target = ExplainTarget::Sentence;
    auto flow = ExplainSheetFlow::show(page, subject, std::move(deps));

    auto conversation = [&]() -> QQuickItem * {
        return window.contentItem()->findChild<QQuickItem *>(u"explain-conversation"_s);
    };
    if (!waitUntil([&] { return controller && conversation() && conversation()->isVisible(); }, 10000)) {
        std::fprintf(stderr, "the sheet did not open\n");
        return 1;
    }
    waitUntil([] { return false; }, 800); // the sheet's entry animation
    const double startMb = residentMb();
    const double loadAtStart = loadAverage();

    std::vector<double> frames;
    double peakMb = startMb;
    qint64 changedAt = -1;
    bool gaveUp = false;
    // Halfway between two pieces the same page is drawn again with nothing changed: the floor of
    // what drawing this picture costs here (renderer, display server), at the same time and load.
    const bool interleave = cli.value(u"redraws"_s).toInt() > 0;
    bool redrawing = false;
    std::vector<double> redraws;

    const double splitFrom = qEnvironmentVariableIsSet("MERLOWAVE_FRAME_SPLIT_MS")
        ? qEnvironmentVariableIntValue("MERLOWAVE_FRAME_SPLIT_MS")
        : 14.0;
    // The basic loop's order: events and polish (the list's layout, its new items), the follow to
    // the end (in afterAnimating), the frame's begin, sync, the renderer's preparation, its draw
    // calls, and the swap (where the software rasteriser does its work).
    enum Mark {
        Changed,
        Animated,
        FrameBegins,
        SyncBegins,
        Synced,
        RenderBegins,
        Rendered,
        Swapped,
        MarkCount
    };
    static constexpr const char *markNames[]
        = { "events+polish", "follow", "begin", "sync", "prepare", "render", "swap" };
    struct Frame {
        int index = 0, rows = 0, made = 0, dropped = 0, gcs = 0;
        double ms = 0, cpuMs = 0, gcUs = 0, movedPx = 0;
        long involuntary = 0, voluntary = 0, faults = 0;
        bool gcUnmanaged = false;
        qint64 marks[MarkCount] = {};
    };
    std::vector<Frame> details, redrawDetails;
    Frame current;
    ThreadUsage usageAtChange;
    double contentYAtChange = 0;
    std::vector<QQuickItem *> rowItems;
    QQuickItem *listContent = nullptr;
    QAbstractItemModel *rows = nullptr;
    if (split) {
        listContent = conversation()->property("contentItem").value<QQuickItem *>();
        rows = qvariant_cast<QAbstractItemModel *>(conversation()->property("model"));
        const std::pair<void (QQuickWindow::*)(), Mark> marks[] = {
            { &QQuickWindow::beforeFrameBegin, FrameBegins },
            { &QQuickWindow::afterAnimating, Animated },
            { &QQuickWindow::beforeSynchronizing, SyncBegins },
            { &QQuickWindow::afterSynchronizing, Synced },
            { &QQuickWindow::beforeRendering, RenderBegins },
            { &QQuickWindow::afterRendering, Rendered },
        };
        for (const auto &[signal, mark] : marks)
            QObject::connect(&window, signal, &window, [&, m = mark] {
                if (changedAt >= 0)
                    current.marks[m] = clock.nsecsElapsed();
            });
    }
    const auto itemsOfList = [&] {
        std::vector<QQuickItem *> items;
        if (listContent) {
            const QList<QQuickItem *> children = listContent->childItems();
            items.assign(children.begin(), children.end());
        }
        std::sort(items.begin(), items.end());
        return items;
    };
    if (split)
        rowItems = itemsOfList();
    const auto frameAsked = [&](bool redraw) {
        if (changedAt >= 0) {
            if (redraw || !redrawing)
                return;
            // A piece came while a redraw was asked for: the frame shows the piece.
        }
        redrawing = redraw;
        changedAt = clock.nsecsElapsed();
        if (split) {
            current = {};
            current.marks[Changed] = changedAt;
            usageAtChange = ThreadUsage::now();
            contentYAtChange = conversation()->property("contentY").toDouble();
        }
    };
    QObject::connect(controller, &ExplainController::changed, &window, [&] { frameAsked(false); });
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        peakMb = std::max(peakMb, residentMb());
        if (changedAt < 0)
            return;
        const qint64 now = clock.nsecsElapsed();
        const double ms = (now - changedAt) / 1e6;
        if (split) {
            const ThreadUsage usage = ThreadUsage::now();
            current.index = int((redrawing ? redraws : frames).size());
            current.ms = ms;
            current.marks[Swapped] = now;
            current.cpuMs = (usage.cpuNs - usageAtChange.cpuNs) / 1e6;
            current.involuntary = usage.involuntary - usageAtChange.involuntary;
            current.voluntary = usage.voluntary - usageAtChange.voluntary;
            current.faults = usage.minorFaults - usageAtChange.minorFaults;
            current.rows = rows ? rows->rowCount() : 0;
            current.movedPx = conversation()->property("contentY").toDouble() - contentYAtChange;
            for (const GcRun &run : runs)
                if (run.at >= changedAt && run.at <= now) {
                    ++current.gcs;
                    current.gcUs += run.markUs + run.sweepUs;
                    current.gcUnmanaged = current.gcUnmanaged || run.byUnmanaged;
                }
            std::vector<QQuickItem *> items = itemsOfList();
            std::vector<QQuickItem *> diff;
            std::set_difference(
                items.begin(), items.end(), rowItems.begin(), rowItems.end(), std::back_inserter(diff));
            current.made = int(diff.size());
            diff.clear();
            std::set_difference(
                rowItems.begin(), rowItems.end(), items.begin(), items.end(), std::back_inserter(diff));
            current.dropped = int(diff.size());
            rowItems = std::move(items);
            (redrawing ? redrawDetails : details).push_back(current);
        }
        changedAt = -1;
        if (redrawing) {
            redrawing = false;
            redraws.push_back(ms);
            return;
        }
        frames.push_back(ms);
        if (ms > giveUpMs)
            gaveUp = true;
        if (interleave)
            QTimer::singleShot(std::max(1, pieceMs / 2), &window, [&] {
                if (changedAt < 0 && controller && controller->isStreaming()) {
                    frameAsked(true);
                    window.update();
                }
            });
    });
    // Counted on from where the last count stopped: a scan of the whole answer between two
    // events would be the bench's own cost in every frame.
    qsizetype counted = 0;
    int lines = 0;
    const auto shown = [&] {
        if (!controller)
            return lines;
        const QString text = controller->streamingText();
        if (text.size() < counted)
            counted = lines = 0;
        lines += int(QStringView(text).sliced(counted).count(u'\n'));
        counted = text.size();
        return lines;
    };
    int itemsShown = 0;
    const bool ended = waitUntil(
        [&] {
            if (controller && controller->isStreaming())
                itemsShown = std::max(itemsShown, shown());
            return gaveUp || !controller || !controller->isStreaming();
        },
        items * (pieceMs + 20) + 60000);
    if (controller && !controller->isStreaming())
        itemsShown = items;
    // The frames of the finished answer.
    waitUntil([] { return false; }, 500);

    std::printf("explanation sheet, %d list items, a piece every %d ms, window %dx%d\n", items, pieceMs,
        size.width(), size.height());
    FrameRecorder::print("stream", frames);
    // What a piece costs must not grow with the answer: the first and the last fifth side by side.
    if (frames.size() >= 10) {
        const auto fifth = std::ptrdiff_t(frames.size() / 5);
        FrameRecorder::print("first fifth", std::vector<double>(frames.begin(), frames.begin() + fifth));
        FrameRecorder::print("last fifth", std::vector<double>(frames.end() - fifth, frames.end()));
    }
    FrameRecorder::print("redrawn", redraws);
    const double worst = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    const double worstRedraw = redraws.empty() ? 0 : *std::max_element(redraws.begin(), redraws.end());
    std::printf("worst frame     %8.2f ms   goal: under 16 ms%s   (the unchanged page redrawn: %.2f ms)\n",
        worst, worst < 16 ? "" : "   (missed)", worstRedraw);
    std::printf("peak memory     %8.1f MB above the sheet's start (%.1f MB then)   goal: under 50 MB%s\n",
        peakMb - startMb, startMb, peakMb - startMb < 50 ? "" : "   (missed)");
    std::printf("items shown     %5d of %d%s\n", itemsShown, items,
        gaveUp      ? "   (a frame over the give-up time ended the run)"
            : ended ? ""
                    : "   (timed out)");
    std::printf("load average    %.2f at the start, %.2f at the end\n", loadAtStart, loadAverage());
    if (split) {
        qInstallMessageHandler(previousHandler);
        int gcs = 0, made = 0;
        double gcUs = 0;
        for (const Frame &f : details) {
            gcs += f.gcs;
            gcUs += f.gcUs;
            made += f.made;
        }
        std::printf("split: %d collections in timed frames (%zu in all), %.2f ms each on average; %d row "
                    "items made\n",
            gcs, runs.size(), gcs ? gcUs / gcs / 1000 : 0.0, made);
        const auto line = [&](const char *label, const std::vector<Frame> &set, auto keep) {
            double sum[MarkCount - 1] = {}, cpu = 0;
            int n = 0;
            for (const Frame &f : set) {
                if (!keep(f))
                    continue;
                ++n;
                cpu += f.cpuMs;
                for (int m = 1; m < MarkCount; ++m)
                    if (f.marks[m] > 0 && f.marks[m - 1] > 0)
                        sum[m - 1] += (f.marks[m] - f.marks[m - 1]) / 1e6;
            }
            std::printf("split %-15s %5d frames, mean ms:", label, n);
            for (int m = 0; m < MarkCount - 1; ++m)
                std::printf(" %s %.2f", markNames[m], n ? sum[m] / n : 0.0);
            std::printf("  cpu %.2f\n", n ? cpu / n : 0.0);
        };
        const auto all = [](const Frame &) { return true; };
        const auto slow = [](const Frame &f) { return f.ms >= 16; };
        line("all", details, all);
        line(">=16 ms", details, slow);
        line("redrawn", redrawDetails, all);
        line("redrawn >=16 ms", redrawDetails, slow);
        for (const auto &[label, set] :
            { std::pair { "frame", &details }, std::pair { "redraw", &redrawDetails } })
            for (const Frame &f : *set) {
                if (f.ms < splitFrom)
                    continue;
                std::printf("  %s %4d (%4d rows) %6.2f ms:", label, f.index, f.rows, f.ms);
                for (int m = 1; m < MarkCount; ++m)
                    std::printf(" %s %.2f", markNames[m - 1],
                        f.marks[m] > 0 && f.marks[m - 1] > 0 ? (f.marks[m] - f.marks[m - 1]) / 1e6 : -1.0);
                std::printf(
                    " | cpu %.2f, switches %ld+%ld, faults %ld, made %d, dropped %d, moved %.0f px, gc %d "
                    "(%.2f ms%s)\n",
                    f.cpuMs, f.voluntary, f.involuntary, f.faults, f.made, f.dropped, f.movedPx, f.gcs,
                    f.gcUs / 1000, f.gcUnmanaged ? ", unmanaged" : "");
            }
    }
    return 0;
}
