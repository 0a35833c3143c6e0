// The Vocabulary tab for a learner with 20,000 saved words and a year of study: the words, the
// due list and the activity come from a loopback backend through the real API client and
// controller; then the dashboard's first frame is timed (from creating the words section to
// the swap of the frame that shows it), and a word list over the controller's model is scrolled
// top to bottom and back next to a plain list of the same rows (a QStandardItemModel with the
// same delegate). Each frame is timed from the scroll step to its swap on the basic render
// loop; times include Xvfb's software GL.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_vocabulary_tab [--words 20000]
//       [--step 40] [--rounds 2] [--firsts 5]
#include "frame_recorder.h"

#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "fake_backend.h"
#include "features/vocabulary/vocab_words_model.h"
#include "features/vocabulary/vocabulary_controller.h"
#include "services/api/api_client.h"
#include "services/api/podcast_vocab_api.h"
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
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <algorithm>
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

const char *listQml = R"(
import QtQuick
import QtQuick.Controls
import Merlowave
ListView {
    id: list
    property var rows
    model: rows
    cacheBuffer: 400
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    delegate: Item {
        required property string word
        required property string phonetic
        required property string summary
        required property string showTitle
        width: list.width
        height: 74
        Column {
            x: 16; y: 12; width: parent.width - 44; spacing: 2
            Row {
                spacing: 8
                Label { text: word; font.pixelSize: 16; font.bold: true }
                Label { text: "/" + phonetic + "/"; font.pixelSize: 12; opacity: 0.6 }
            }
            Label { width: parent.width; text: summary; elide: Text.ElideRight; maximumLineCount: 2; opacity: 0.7 }
            Label { text: showTitle; font.pixelSize: 11; opacity: 0.6 }
        }
    }
}
)";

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
    VocabularyController::Services services;
    services.api = &api;
    auto *controller = new VocabularyController(services, &app);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    ServiceLocator::instance().put<VocabularyController>(controller);
    QElapsedTimer loadClock;
    loadClock.start();
    controller->load();
    while (controller->loading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double loadMs = loadClock.nsecsElapsed() / 1e6;
    if (controller->totalCount() != count) {
        std::fprintf(stderr, "loaded %d of %d words\n", controller->totalCount(), count);
        return 1;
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

    // Scrolling the word list: the controller's model, then a plain model of the same rows.
    VocabWordsModel words;
    words.setController(controller);
    QStandardItemModel plain;
    plain.setItemRoleNames(words.roleNames());
    for (int r = 0; r < words.rowCount(); ++r) {
        auto *item = new QStandardItem;
        for (int role : { int(VocabWordsModel::WordRole), int(VocabWordsModel::PhoneticRole),
                 int(VocabWordsModel::SummaryRole), int(VocabWordsModel::ShowTitleRole) })
            item->setData(words.data(words.index(r), role), role);
        plain.appendRow(item);
    }
    QQmlComponent listComponent(&engine);
    listComponent.setData(listQml, QUrl(u"qrc:/bench/VocabWordList.qml"_s));
    auto scroll = [&](QAbstractItemModel *model, std::vector<double> &first, std::vector<double> &warm) {
        auto *list = qobject_cast<QQuickItem *>(listComponent.create());
        if (!list) {
            std::fprintf(stderr, "%s\n", qPrintable(listComponent.errorString()));
            return false;
        }
        list->setParentItem(window.contentItem());
        list->setSize({ 700, 900 });
        list->setProperty("rows", QVariant::fromValue(static_cast<QObject *>(model)));
        settle(200);
        // 20,000 rows of 74 px: scroll the first 600 rows down and back at the step.
        const double end = std::min(600.0 * 74, list->property("contentHeight").toDouble() - list->height());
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
        delete list;
        FrameRecorder::deleteReleased();
        return true;
    };
    std::vector<double> modelFirst, modelWarm, plainFirst, plainWarm;
    if (!scroll(&words, modelFirst, modelWarm) || !scroll(&plain, plainFirst, plainWarm))
        return 1;

    std::printf("vocabulary: %d words, %d due, %lld activity days; load through the client %.0f ms\n", count,
        controller->dueCount(), static_cast<long long>(controller->activity().days.size()), loadMs);
    std::printf("dashboard first frame (700x900): first %.1f ms\n", firsts.front());
    FrameRecorder::print("first frame", firsts, 22);
    std::printf("word list, %g px per frame, 600 rows down and back:\n", step);
    FrameRecorder::print("model, first round", modelFirst, 22);
    FrameRecorder::print("model, warm", modelWarm, 22);
    FrameRecorder::print("plain, first round", plainFirst, 22);
    FrameRecorder::print("plain, warm", plainWarm, 22);
    return 0;
}
