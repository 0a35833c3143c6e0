// The Vocabulary tab for a learner with 20,000 saved words and a year of study: the words, the
// due list and the activity come from a loopback backend through the real API client and
// controller, timed against curl fetching the same three answers at once from the same backend
// (alternating); then the dashboard's first frame is timed (from creating the words section to
// the swap of the frame that shows it), and the real word list page ("/vocab-list") is scrolled
// top to bottom and back, over the controller's model and over a plain model of the same rows
// (a QStandardItemModel in the page's list). Each frame is timed from the scroll step to its
// swap on the basic render loop; times include Xvfb's software GL.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_vocabulary_tab [--words 20000]
//       [--step 40] [--rounds 2] [--firsts 5] [--loads 3]
#include "frame_recorder.h"

#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "fake_backend.h"
#include "features/vocabulary/vocab_words_model.h"
#include "features/vocabulary/vocabulary_controller.h"
#include "features/vocabulary/vocabulary_holder.h"
#include "features/vocabulary/vocabulary_screens.h"
#include "services/api/api_client.h"
#include "services/api/podcast_vocab_api.h"
#include "services/storage/key_value_store.h"
#include "shell/localization/localization_service.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

class Tokens final : public AccessTokenSource {
public:
    QCoro::Task<QString> accessToken() override
    {
        QString t = u"bench"_s;
        co_return t;
    }
    QCoro::Task<QString> refreshedAccessToken() override
    {
        QString t = u"bench"_s;
        co_return t;
    }
};

QJsonObject word(int i, const QDateTime &now)
{
    return { { u"id"_s, QString::number(100000 + i) }, { u"word"_s, u"word%1"_s.arg(i) },
        { u"phonetic"_s, u"/wɜːd/"_s },
        { u"senses"_s,
            QJsonArray {
                QJsonObject { { u"part_of_speech"_s, u"n."_s }, { u"definition"_s, u"单词 %1"_s.arg(i) } },
                QJsonObject { { u"part_of_speech"_s, u"v."_s }, { u"definition"_s, u"措辞"_s } } } },
        { u"word_status"_s,
            i % 3 == 0       ? u"mastered"_s
                : i % 3 == 1 ? u"learning"_s
                             : u"new"_s },
        { u"next_review_at"_s, now.addSecs(qint64(i % 240) * 3600 - 48 * 3600).toString(Qt::ISODate) },
        { u"show_title"_s, u"Show %1"_s.arg(i % 50) }, { u"episode_title"_s, u"Episode %1"_s.arg(i % 700) } };
}

const char *dataViewQml = R"(
import QtQuick
import Merlowave
VocabDataView { }
)";

const char *listPageQml = R"(
import QtQuick
import Merlowave
VocabListPage { }
)";

// curl fetching the answers at once, as the client does; the wall time in ms, or -1.
double curlMs(const QStringList &urls, const QByteArray &acceptEncoding)
{
    QStringList args { u"-s"_s, u"--fail"_s, u"-Z"_s, u"--parallel-immediate"_s, u"-H"_s,
        u"Authorization: Bearer bench"_s };
    if (!acceptEncoding.isEmpty())
        args << u"--compressed"_s << u"-H"_s << u"Accept-Encoding: "_s + QString::fromLatin1(acceptEncoding);
    for (const QString &url : urls)
        args << u"-o"_s << u"/dev/null"_s << url;
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(u"curl"_s, args);
    if (!curl.waitForFinished(120000) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    FrameRecorder::setUpEnvironment();
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({ u"words"_s, u"saved words"_s, u"n"_s, u"20000"_s });
    cli.addOption({ u"step"_s, u"pixels scrolled per frame"_s, u"px"_s, u"40"_s });
    cli.addOption({ u"rounds"_s, u"warm scroll rounds measured"_s, u"n"_s, u"2"_s });
    cli.addOption({ u"firsts"_s, u"first frames of the dashboard measured"_s, u"n"_s, u"5"_s });
    cli.addOption({ u"loads"_s, u"loads measured, each between two curl runs"_s, u"n"_s, u"3"_s });
    cli.process(app);
    const int count = cli.value(u"words"_s).toInt();
    const double step = cli.value(u"step"_s).toDouble();

    // The backend: all words, a due list, 371 days of activity.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonArray fresh, learning, mastered, due;
    for (int i = 0; i < count; ++i) {
        const QJsonObject w = word(i, now);
        (i % 3 == 0 ? mastered : i % 3 == 1 ? learning : fresh).append(w);
        if (i % 240 < 48)
            due.append(w);
    }
    QJsonArray days;
    for (int d = 0; d < 371; ++d)
        if (d % 3 != 1)
            days.append(QJsonObject { { u"date"_s, now.date().addDays(-d).toString(Qt::ISODate) },
                { u"added"_s, d % 7 }, { u"reviewed"_s, (d * 13) % 31 } });
    FakeBackend backend;
    if (!backend.start())
        return 1;
    backend.on("GET", "/api/v1/podcast/vocab",
        FakeBackend::Reply::envelope(
            QJsonObject { { u"new"_s, fresh }, { u"learning"_s, learning }, { u"mastered"_s, mastered } }));
    backend.on("GET", "/api/v1/podcast/vocab/due",
        FakeBackend::Reply::envelope(QJsonObject { { u"items"_s, due } }));
    backend.on("GET", "/api/v1/podcast/vocab/activity",
        FakeBackend::Reply::envelope(QJsonObject { { u"days"_s, days }, { u"current_streak"_s, 12 },
            { u"longest_streak"_s, 40 }, { u"active_days"_s, days.size() } }));

    QTemporaryDir dir;
    KeyValueStore store;
    store.open(dir.path());
    auto *localization = new LocalizationService(&store, &app);
    localization->init();
    ServiceLocator::instance().put<LocalizationService>(localization);
    LocalizationService::setInstance(localization);
    MerlowaveApp merlowave(&store, nullptr);

    Tokens tokens;
    ApiClient client(
        QUrl(backend.baseUrl()), [] { return u"open"_s; }, [] { return HeaderList {}; }, &tokens);
    PodcastVocabApi api(&client, {});
    // The tab's shared controller, as the graph's row and screens give it; its first load (made
    // on the first ask) finishes before the measured ones.
    VocabularyHolder::Inputs holderInputs;
    holderInputs.services.api = &api;
    VocabularyHolder holder(std::move(holderInputs));
    VocabularyScreens::Inputs screensInputs;
    screensInputs.vocabulary = &holder;
    VocabularyScreens screens(std::move(screensInputs));
    VocabularyScreens::install(&screens);
    VocabularyController *controller = holder.controller();
    while (controller->loading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The load through the client, alternating with curl on the same answers (plain, as curl asks
    // by default, and with the encodings the client asked for).
    const QStringList urls { backend.baseUrl() + u"/api/v1/podcast/vocab"_s,
        backend.baseUrl() + u"/api/v1/podcast/vocab/due"_s,
        backend.baseUrl() + u"/api/v1/podcast/vocab/activity"_s };
    std::vector<double> loads, curlPlain, curlEncoded, stalls;
    QByteArray clientEncoding;
    for (int i = 0; i < std::max(1, cli.value(u"loads"_s).toInt()); ++i) {
        curlPlain.push_back(curlMs(urls, {}));
        backend.clearRequests();
        const qint64 startedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
        QElapsedTimer loadClock;
        // The UI thread waits in its event loop, as in the app (a loop polling for the end
        // would take a core from the backend, the network thread and the readers); a 1 ms timer
        // tells the longest it was away from that loop meanwhile (a window would not draw for
        // that long).
        QEventLoop waiting;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1);
        double stall = 0;
        qint64 lastTurn = 0;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 turn = loadClock.nsecsElapsed();
            stall = std::max(stall, (turn - lastTurn) / 1e6);
            lastTurn = turn;
        });
        const QMetaObject::Connection ended
            = QObject::connect(controller, &VocabularyController::changed, &waiting, [&] {
                  if (!controller->loading())
                      waiting.quit();
              });
        loadClock.start();
        ticks.start();
        controller->load();
        if (controller->loading())
            waiting.exec();
        loads.push_back(loadClock.nsecsElapsed() / 1e6);
        ticks.stop();
        QObject::disconnect(ended);
        stall = std::max(stall, (loadClock.nsecsElapsed() - lastTurn) / 1e6);
        stalls.push_back(stall);
        // Where the time went: when each request reached the backend.
        for (const FakeBackend::Request &r : backend.requests())
            std::fprintf(stderr, "load %d: %s reached the backend after %lld ms\n", i + 1, r.path.c_str(),
                static_cast<long long>(r.receivedAtMs - startedAt));
        if (controller->totalCount() != count) {
            std::fprintf(stderr, "loaded %d of %d words\n", controller->totalCount(), count);
            return 1;
        }
        clientEncoding = QByteArray::fromStdString(backend.lastRequest().header("Accept-Encoding"));
        curlEncoded.push_back(curlMs(urls, clientEncoding));
    }

    QQmlEngine engine;
    merlowave.registerWithQml(&engine);
    QQuickWindow window;
    window.resize(700, 900);
    engine.setIncubationController(window.incubationController());
    window.show();
    settle(300);
    FrameRecorder recorder(&window);

    // The dashboard's first frame, made anew several times (the first one compiles the QML).
    QQmlComponent dataView(&engine);
    dataView.setData(dataViewQml, QUrl(u"qrc:/bench/VocabDataView.qml"_s));
    std::vector<double> firsts;
    for (int i = 0; i < cli.value(u"firsts"_s).toInt(); ++i) {
        QQuickItem *view = nullptr;
        const double ms = recorder.time([&] {
            view = qobject_cast<QQuickItem *>(dataView.create());
            if (!view)
                return;
            view->setParentItem(window.contentItem());
            view->setSize({ 700, 900 });
        });
        if (!view) {
            std::fprintf(stderr, "%s\n", qPrintable(dataView.errorString()));
            return 1;
        }
        firsts.push_back(ms);
        settle(100);
        delete view;
        FrameRecorder::deleteReleased();
        settle(50);
    }

    // Scrolling the word list page: its own model over the controller, then a plain model of the
    // same rows in the same list.
    VocabWordsModel words;
    words.setController(controller);
    QStandardItemModel plain;
    plain.setItemRoleNames(words.roleNames());
    const QList<int> roles = words.roleNames().keys();
    for (int r = 0; r < words.rowCount(); ++r) {
        auto *item = new QStandardItem;
        for (int role : roles)
            item->setData(words.data(words.index(r), role), role);
        plain.appendRow(item);
    }
    QQmlComponent listPage(&engine);
    listPage.setData(listPageQml, QUrl(u"qrc:/bench/VocabListPage.qml"_s));
    auto scroll = [&](QAbstractItemModel *model, std::vector<double> &first, std::vector<double> &warm) {
        auto *page = qobject_cast<QQuickItem *>(listPage.create());
        if (!page) {
            std::fprintf(stderr, "%s\n", qPrintable(listPage.errorString()));
            return false;
        }
        page->setParentItem(window.contentItem());
        page->setSize({ 700, 900 });
        auto *list = page->findChild<QQuickItem *>(u"vocab-list"_s);
        if (!list) {
            std::fprintf(stderr, "the page has no word list\n");
            return false;
        }
        if (model)
            list->setProperty("model", QVariant::fromValue(static_cast<QObject *>(model)));
        settle(200);
        if (!list->isVisible() || list->property("count").toInt() != count) {
            std::fprintf(
                stderr, "the word list shows %d of %d words\n", list->property("count").toInt(), count);
            return false;
        }
        // Scroll the first 600 rows' worth down and back at the step.
        const double rowHeight = list->property("contentHeight").toDouble() / count;
        const double end
            = std::min(600.0 * rowHeight, list->property("contentHeight").toDouble() - list->height());
        auto round = [&](std::vector<double> &into) {
            for (int direction : { 1, -1 }) {
                for (;;) {
                    const double y = list->property("contentY").toDouble();
                    const double next = std::clamp(y + direction * step, 0.0, end);
                    if (next == y)
                        break;
                    const double ms = recorder.time([&] { list->setProperty("contentY", next); });
                    if (ms >= 0)
                        into.push_back(ms);
                    FrameRecorder::deleteReleased();
                }
            }
        };
        round(first);
        for (int r = 0; r < cli.value(u"rounds"_s).toInt(); ++r)
            round(warm);
        delete page;
        FrameRecorder::deleteReleased();
        return true;
    };
    std::vector<double> modelFirst, modelWarm, plainFirst, plainWarm;
    if (!scroll(nullptr, modelFirst, modelWarm) || !scroll(&plain, plainFirst, plainWarm))
        return 1;

    const double loadMs = median(loads), plainMs = median(curlPlain), encodedMs = median(curlEncoded);
    std::printf("vocabulary: %d words, %d due, %lld activity days\n", count, controller->dueCount(),
        static_cast<long long>(controller->activity().days.size()));
    std::printf(
        "load through the client %.0f ms (median of %zu); curl on the same answers %.0f ms plain, %.0f ms "
        "with the client's encodings (%s)\n",
        loadMs, loads.size(), plainMs, encodedMs, clientEncoding.constData());
    // Like with like: curl asking for the same encodings as the client gets the same bytes.
    std::printf(
        "load through the client %.2fx curl with the client's encodings (goal at most 2x); %.2fx curl "
        "plain\n",
        loadMs / encodedMs, loadMs / plainMs);
    std::printf(
        "longest UI-thread stall during a load %.0f ms (median of the loads' longest)\n", median(stalls));
    std::printf("dashboard first frame (700x900): first %.1f ms\n", firsts.front());
    FrameRecorder::print("first frame", firsts, 22);
    std::printf(
        "word list page, %g px per frame, 600 rows down and back (goal: no frame of 16 ms or more):\n", step);
    FrameRecorder::print("model, first round", modelFirst, 22);
    FrameRecorder::print("model, warm", modelWarm, 22);
    FrameRecorder::print("plain, first round", plainFirst, 22);
    FrameRecorder::print("plain, warm", plainWarm, 22);
    return 0;
}
