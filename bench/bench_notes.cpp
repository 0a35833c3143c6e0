// The notes list over 5,000 notes paged in 50s by the fake backend: the real note controller,
// note API and NotesListPage in a 700x800 window under Xvfb, scrolled from the top to the last
// note at a fixed step per frame while the list asks for its pages near the end. Each frame is
// timed from the scroll step to its swap on the basic render loop. Then the saved marks of a
// 4,000-sentence subtitle list: isSentenceSaved once per sentence, against an episode holding
// 1,000 notes.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_notes [--step 40] [--count 5000]
#include "frame_recorder.h"

#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "fake_backend.h"
#include "features/notes/note_controller.h"
#include "services/api/access_token_source.h"
#include "services/api/api_client.h"
#include "services/storage/key_value_store.h"
#include "shell/localization/localization_service.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
class FixedToken final : public AccessTokenSource {
public:
    QCoro::Task<QString> accessToken() override { co_return QStringLiteral("bench"); }
    QCoro::Task<QString> refreshedAccessToken() override { co_return QStringLiteral("bench"); }
};

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QJsonObject noteJson(int i, const QString &episode, qint64 startMs)
{
    return QJsonObject { { u"id"_s, u"n%1"_s.arg(i) }, { u"episode_id"_s, episode },
        { u"start_ms"_s, double(startMs) },
        { u"sentence"_s,
            u"Sentence %1 of the episode, long enough to take a second line in a card."_s.arg(i) },
        { u"target_type"_s, i % 3 == 0 ? u"word"_s : u""_s }, { u"target_text"_s, u"episode"_s },
        { u"annotation"_s, i % 2 ? u"An annotation the learner wrote about this line."_s : QString() },
        { u"has_snapshot"_s, i % 5 == 0 }, { u"episode_title"_s, u"Episode %1"_s.arg(i / 40) },
        { u"show_title"_s, u"Bench Show"_s } };
}

const char *pageQml = R"(
import QtQuick
import Merlowave
NotesListPage { bottomPadding: 0 }
)";
} // namespace

int main(int argc, char **argv)
{
    FrameRecorder::setUpEnvironment();
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({ u"step"_s, u"pixels scrolled per frame"_s, u"px"_s, u"40"_s });
    cli.addOption({ u"count"_s, u"notes"_s, u"n"_s, u"5000"_s });
    cli.process(app);
    const int count = cli.value(u"count"_s).toInt();
    const double step = cli.value(u"step"_s).toDouble();

    // The backend's pages, newest first; the cursor is the next page's position.
    QJsonArray all;
    for (int i = 0; i < count; ++i)
        all.append(noteJson(i, u"ep%1"_s.arg(i / 40), (i % 40) * 5000));
    FakeBackend backend;
    if (!backend.start())
        return 1;
    backend.on("GET", "/api/v1/podcast/notes", [all](const FakeBackend::Request &req) {
        const int from = QString::fromStdString(req.param("cursor")).toInt();
        QJsonArray items;
        for (int i = from; i < std::min<int>(from + 50, int(all.size())); ++i)
            items.append(all[i]);
        QJsonObject data { { u"items"_s, items } };
        if (from + 50 < all.size())
            data.insert(u"next_cursor"_s, QString::number(from + 50));
        return FakeBackend::Reply::envelope(data);
    });

    QTemporaryDir dir;
    KeyValueStore store;
    store.open(dir.path());
    auto *localization = new LocalizationService(&store, &app);
    localization->init();
    ServiceLocator::instance().put<LocalizationService>(localization);
    LocalizationService::setInstance(localization);
    MerlowaveApp merlowave(&store, nullptr);
    FixedToken tokens;
    ApiClient client(
        QUrl(backend.baseUrl()), [] { return u"open"_s; }, [] { return HeaderList {}; }, &tokens);
    PodcastNoteApi api(&client);
    NoteController notes(&api);
    ServiceLocator::instance().put<NoteController>(&notes);

    QQmlEngine engine;
    merlowave.registerWithQml(&engine);
    QQuickWindow window;
    window.resize(700, 800);
    QQmlComponent component(&engine);
    component.setData(pageQml, QUrl(u"qrc:/bench/NotesList.qml"_s));
    auto *page = qobject_cast<QQuickItem *>(component.create());
    if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    page->setParentItem(window.contentItem());
    page->setSize({ 700, 800 });
    engine.setIncubationController(window.incubationController());
    window.show();
    QElapsedTimer firstPage;
    firstPage.start();
    while (!notes.loaded() && firstPage.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle(300);
    QQuickItem *list = nullptr;
    for (QQuickItem *child : page->childItems())
        if (child->objectName() == u"notes-list"_s)
            list = child;
    if (!list)
        return 1;

    // To the end: a step per frame; at the end, frames go on (unmeasured) until the next page
    // has come or the list holds everything.
    FrameRecorder recorder(&window);
    std::vector<double> frames;
    QElapsedTimer total;
    total.start();
    int waits = 0;
    while (total.elapsed() < 600'000) {
        const double end = list->property("contentHeight").toDouble() - list->height()
            + list->property("originY").toDouble() + list->property("bottomMargin").toDouble();
        const double y = list->property("contentY").toDouble();
        const double next = std::min(y + step, end);
        if (next <= y) {
            if (!notes.hasMore() && !notes.loadingMore())
                break;
            ++waits;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            continue;
        }
        const double ms = recorder.time([&] { list->setProperty("contentY", next); });
        if (ms >= 0)
            frames.push_back(ms);
    }
    std::printf("notes list: %d notes in pages of 50, 700x800, %g px per frame, %lld notes listed, "
                "%d idle turns waiting for a page at the end, %.1f s in all\n",
        count, step, static_cast<long long>(notes.notes().size()), waits, total.elapsed() / 1000.0);
    FrameRecorder::print("scroll", frames);

    // The saved marks: 4,000 lines, one call each, against an episode with 1,000 notes.
    QJsonArray episode;
    for (int i = 0; i < 1000; ++i)
        episode.append(noteJson(i, u"big"_s, qint64(i) * 8000));
    backend.on("GET", "/api/v1/podcast/notes",
        FakeBackend::Reply::envelope(QJsonObject { { u"items"_s, episode } }));
    bool loaded = false;
    [](NoteController *n, bool *done) -> QCoro::Task<> {
        co_await n->ensureEpisode(u"big"_s);
        *done = true;
    }(&notes, &loaded);
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::vector<double> passes;
    int saved = 0;
    for (int pass = 0; pass < 200; ++pass) {
        QElapsedTimer t;
        t.start();
        for (int line = 0; line < 4000; ++line)
            saved += notes.isSentenceSaved(u"big"_s, qint64(line) * 2000) ? 1 : 0;
        passes.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(passes.begin(), passes.end());
    std::printf("isSentenceSaved: 4000 lines against 1000 notes: median %.3f ms, max %.3f ms per list "
                "(%d saved per pass)\n",
        passes[passes.size() / 2], passes.back(), saved / 200);
    delete page;
    return 0;
}
