// --review MODE: the review and word pages over their own fake backend serving the demo's
// vocabulary to a signed-in user, opened the way the Vocabulary tab opens them. MODE is "front"
// (the first due card), "back" (it turned), "settled" (every due card rated: the settlement),
// "empty" (nothing due), "word" (the word page of a word saved from an episode) or "list" (the
// word list).

#include "app/service_locator.h"
#include "demo_vocab.h"
#include "fake_backend.h"
#include "scenario.h"
#include "services/auth/auth_controller.h"
#include "shell/navigation/app_nav.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<FakeBackend> g_backend;
std::unique_ptr<DemoVocab> g_vocab;

QQuickItem *find(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = find(child, name))
            return found;
    return nullptr;
}

// The word page's word, as saved from an episode: its sentence and moment.
QJsonObject sourcedWord()
{
    return QJsonObject { { u"id"_s, u"commute"_s }, { u"word"_s, u"commute"_s },
        { u"phonetic"_s, u"kəˈmjuːt"_s }, { u"definition"_s, u"n. 通勤 v. 通勤"_s },
        { u"word_status"_s, u"learning"_s },
        { u"next_review_at"_s, QDateTime::currentDateTimeUtc().addDays(2).toString(Qt::ISODate) },
        { u"created_at"_s, QDateTime::currentDateTimeUtc().addDays(-9).toString(Qt::ISODate) },
        { u"context_sentence"_s,
            u"My commute takes about forty minutes, so I listen to a podcast on the train."_s },
        { u"episode_title"_s, u"Morning Coffee, Slowly"_s }, { u"show_title"_s, u"Everyday English Walks"_s },
        { u"show_id"_s, u"demo-everyday-english"_s }, { u"rss_guid"_s, u"shot-guid-commute"_s },
        { u"audio_url"_s, u"http://127.0.0.1:9/commute.mp3"_s }, { u"timestamp_ms"_s, 95'000 },
        { u"episode_duration_ms"_s, 1'800'000 } };
}

QJsonObject commuteEntry()
{
    const auto sense = [](const char *pos, const char *definition, const char *example,
                           const char *translation) {
        return QJsonObject { { u"part_of_speech"_s, QString::fromUtf8(pos) },
            { u"definition"_s, QString::fromUtf8(definition) }, { u"example"_s, QString::fromUtf8(example) },
            { u"example_translation"_s, QString::fromUtf8(translation) } };
    };
    return QJsonObject { { u"word"_s, u"commute"_s },
        { u"content"_s,
            QJsonObject { { u"senses"_s,
                QJsonArray { sense("n.", "通勤；上下班路程", "My commute is an hour each way.",
                                 "我单程通勤要一个小时。"),
                    sense("v.", "通勤；乘车上下班", "She commutes to the city by train.",
                        "她坐火车去城里上班。") } } } } };
}

class ReviewScenario : public RouteShot::Scenario {
public:
    ReviewScenario()
        : Scenario(u"review"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"review"_s,
            u"the review and word pages over their own backend: front, back, settled, empty, word or list"_s,
            u"mode"_s } };
    }

    bool prepare(RouteShot::Run &run) override
    {
        m_mode = run.value(u"review"_s);
        g_backend = std::make_unique<FakeBackend>();
        if (!g_backend->start()) {
            qWarning("review: the fake backend did not start");
            return false;
        }
        g_backend->onPrefix("*", "/api/v1/", FakeBackend::Reply::envelope());
        g_backend->onPrefix("GET", "/api/v1/podcast/dict/", [](const FakeBackend::Request &req) {
            if (req.path.ends_with("/commute"))
                return FakeBackend::Reply::envelope(commuteEntry());
            return FakeBackend::Reply::envelope(QJsonObject(), 9043, u"Word not found"_s);
        });
        g_vocab = std::make_unique<DemoVocab>();
        g_vocab->install(
            *g_backend, [](const FakeBackend::Request &) { return std::string("shot-user"); }, {},
            m_mode != u"empty");
        // After the demo's routes, so this one answers for the word page's word.
        g_backend->on("GET", "/api/v1/podcast/vocab/commute", FakeBackend::Reply::envelope(sourcedWord()));
        qputenv("MERLOWAVE_API_URL", g_backend->baseUrl().toUtf8());
        // The lexicon's pictures (the demo's coffee has one) come from the same backend.
        qputenv("MERLOWAVE_DICT_URL", g_backend->baseUrl().toUtf8());
        return true;
    }

    void started(RouteShot::Run &) override { signIn(); }
    // Again once the shell shows: start-up may have restored "signed out" in between.
    void tabShown(RouteShot::Run &) override { signIn(); }

    void opened(RouteShot::Run &run) override
    {
        QQuickItem *root = run.view ? run.view->contentItem() : nullptr;
        if (m_mode == u"word") {
            AppNav::pushVocabDetail(u"commute"_s);
            return;
        }
        if (m_mode == u"list") {
            AppNav::pushInTab(u"/vocab-list"_s, 2, {}, true);
            return;
        }
        AppNav::openReview();
        if (m_mode == u"front" || m_mode == u"empty")
            return;
        RouteShot::waitFor(
            [&] { return controller(root) && controller(root)->property("total").toInt() > 0; }, 5000);
        QObject *c = controller(root);
        if (!c)
            return;
        if (m_mode == u"back") {
            QMetaObject::invokeMethod(c, "flip");
            return;
        }
        // Rate each card (after its turn) once the server has taken the last rating.
        for (int guard = 0; guard < 50 && !c->property("finished").toBool(); ++guard) {
            RouteShot::waitFor([&] { return !c->property("submitting").toBool(); }, 3000);
            QMetaObject::invokeMethod(c, "flip");
            const int rating = guard % 3 == 1 ? 1 : 2;
            QMetaObject::invokeMethod(c, "rate", Q_ARG(int, rating));
            RouteShot::waitFor([&] { return !c->property("submitting").toBool(); }, 3000);
        }
    }

private:
    static QObject *controller(QQuickItem *root)
    {
        QQuickItem *page = find(root, u"review-page"_s);
        return page ? page->property("controller").value<QObject *>() : nullptr;
    }

    static void signIn()
    {
        if (auto *auth = ServiceLocator::instance().find<AuthController>()) {
            auto session = std::make_shared<AuthSession>();
            session->accessToken = u"shot-token"_s;
            session->userId = u"shot-user"_s;
            session->nickname = u"Merle"_s;
            auth->setSession(session);
        }
    }

    QString m_mode;
};

const RouteShot::Registrar<ReviewScenario> registrar;

} // namespace
