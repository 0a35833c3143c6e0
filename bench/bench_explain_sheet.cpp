// The explanation sheet on a long answer: the real sheet (ExplainSheet.qml over the real
// controller and its stream from a loopback backend) in a window of the real size, while the
// answer streams in as a list of `--items` items, one piece per item every `--piece-ms` ms (an
// ordinary model's pace). On the basic render loop, each frame is timed from the controller's
// first change after the last frame to the swap of the frame that shows it; the process's
// resident memory is read after every frame. Goals: every frame under 16 ms, and memory under
// 50 MB above what it was when the sheet had opened. A frame past `--give-up-ms` ends the run
// (the items shown by then are printed). Times include Xvfb's software GL.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_explain_sheet
//       [--items 3000] [--piece-ms 30] [--width 1280] [--height 800] [--give-up-ms 5000]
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
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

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
    QCommandLineParser cli;
    cli.addOption({ u"items"_s, u"list items in the answer"_s, u"n"_s, u"3000"_s });
    cli.addOption({ u"piece-ms"_s, u"time between two pieces"_s, u"ms"_s, u"30"_s });
    cli.addOption({ u"width"_s, u"window width"_s, u"px"_s, u"1280"_s });
    cli.addOption({ u"height"_s, u"window height"_s, u"px"_s, u"800"_s });
    cli.addOption({ u"give-up-ms"_s, u"a frame this long ends the run"_s, u"ms"_s, u"5000"_s });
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

    std::vector<double> frames;
    double peakMb = startMb;
    QElapsedTimer clock;
    clock.start();
    qint64 changedAt = -1;
    bool gaveUp = false;
    QObject::connect(controller, &ExplainController::changed, &window, [&] {
        if (changedAt < 0)
            changedAt = clock.nsecsElapsed();
    });
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        peakMb = std::max(peakMb, residentMb());
        if (changedAt < 0)
            return;
        const double ms = (clock.nsecsElapsed() - changedAt) / 1e6;
        changedAt = -1;
        frames.push_back(ms);
        if (ms > giveUpMs)
            gaveUp = true;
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
    const double worst = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    std::printf("worst frame     %8.2f ms   goal: under 16 ms%s\n", worst, worst < 16 ? "" : "   (missed)");
    std::printf("peak memory     %8.1f MB above the sheet's start (%.1f MB then)   goal: under 50 MB%s\n",
        peakMb - startMb, startMb, peakMb - startMb < 50 ? "" : "   (missed)");
    std::printf("items shown     %5d of %d%s\n", itemsShown, items,
        gaveUp      ? "   (a frame over the give-up time ended the run)"
            : ended ? ""
                    : "   (timed out)");
    return 0;
}
