// --explain MODE: the explanation sheet over route_shot's own backend, opened over the notes
// page. MODE "streaming" (a selection; the answer stops halfway and the stream stays open),
// "done" (a word; the answer, one follow-up and its answer, the next suggestion in the composer)
// or "failed" (the whole line; the backend says too many requests, so Retry shows). The notice
// strip under an answer the app stopped: "too-long" and "too-slow" (the word's answer, then a
// follow-up cut at a small answer cap or at a short deadline, with what arrived kept), and
// "fault" (the whole line; the server sends bytes that are not UTF-8, the error with Retry).

#include "app/service_locator.h"
#include "fake_backend.h"
#include "features/explain/explain_controller.h"
#include "features/explain/explain_sheet_flow.h"
#include "features/notes/note_controller.h"
#include "scenario.h"
#include "services/api/podcast_explain_api.h"
#include "services/auth/auth_controller.h"
#include "services/language/language_settings_service.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>

#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {

// Global because the app talks to this server long after prepare() has returned; destroying it
// earlier would cut the open streams.
std::unique_ptr<FakeBackend> g_backend;

// The parts of one scripted talk, in the order they are sent. The first answer is split inside a
// list item, so it reads whole only when both deltas are joined. The pointers refer to string
// literals, so nothing here needs freeing.
struct Texts {
    const char *firstHalf;
    const char *secondHalf;
    const char *suggestion;
    const char *followUpAnswer;
    const char *nextSuggestion;
};

// The answers in the learner's language, as the request's "lang" asks.
const Texts &textsFor(const QString &lang)
{
    static const Texts zh {
        "### 意思\n**grab** 在这里是“顺手拿、快速买”的意思，语气很随意。\n\n- *grab a coffee*：",
        "买杯咖啡（通常边走边喝）\n- *on my way to*：在去……的路上\n\n> 口语里常用，比 `buy` 更轻松。",
        "还能怎么用 grab？", "常见搭配：\n1. **grab a bite**：随便吃点东西\n2. **grab a seat**：找个位子坐下",
        "能再举一个例句吗？"
    };
    static const Texts ja {
        "### 意味\nここでの **grab** は「さっと手に入れる、買う」という意味で、くだけた言い方です。\n\n- "
        "*grab a coffee*：",
        "コーヒーを買う（歩きながら飲むことが多い）\n- *on my way to*：〜へ行く途中で\n\n> "
        "会話でよく使われ、`buy` より軽い響きです。",
        "grab の他の使い方は？",
        "よくある組み合わせ：\n1. **grab a bite**：軽く食べる\n2. **grab a seat**：席に着く",
        "別の例文を教えてください"
    };
    static const Texts en {
        "### Meaning\nHere **grab** means to get something quickly and casually.\n\n- *grab a coffee*: ",
        "buy a coffee, often to drink on the go\n- *on my way to*: while going to\n\n> Common in speech; "
        "lighter than `buy`.",
        "How else can I use grab?",
        "Common pairs:\n1. **grab a bite**: eat something quick\n2. **grab a seat**: sit down",
        "Can you give another example?"
    };
    // Matching by prefix lets "zh-Hans" or a bare "zh" take the same texts. Other languages, and
    // an empty one, fall through to English.
    if (lang.startsWith(u"zh"_s))
        return zh;
    if (lang.startsWith(u"ja"_s))
        return ja;
    return en;
}

// The streaming answer (about the selection), cut off halfway.
const char *streamingFor(const QString &lang)
{
    if (lang.startsWith(u"zh"_s))
        return "### 意思\n**take it easy** 是“放轻松、别太紧张”的意思。\n\n- 常用于安慰别人\n- "
               "也可以用来道别：";
    if (lang.startsWith(u"ja"_s))
        return "### 意味\n**take it easy** は「気楽にね、無理しないで」という意味です。\n\n- "
               "人を励ますときによく使います\n- 別れのあいさつにも：";
    return "### Meaning\n**take it easy** means relax and don't worry too much.\n\n- Often said to calm "
           "someone down\n- Also a casual goodbye: ";
}

std::string sse(const std::string &event, const QJsonObject &data)
{
    return Reply::sseEvent(event, data);
}

// Must run before the app exists, because the app is pointed at this server through the
// environment. The handlers keep their own copy of the mode, as they run after this function has
// returned.
bool startBackend(const QString &mode)
{
    g_backend = std::make_unique<FakeBackend>();
    if (!g_backend->start())
        return false;
    g_backend->on("GET", "/api/v1/podcast/notes", [](const FakeBackend::Request &) {
        return Reply::envelope(QJsonObject { { u"items"_s, QJsonArray() } });
    });
    // The vocabulary tab behind the sheet: empty rather than failed.
    g_backend->onPrefix("*", "/api/v1/", Reply::envelope());
    // The order of the tests matters. "failed" and "fault" answer every request their own way,
    // while "too-long" and "too-slow" change only the follow-up; their first question falls
    // through to the complete answer at the end, which the follow-up needs before it.
    g_backend->on("POST", "/api/v1/podcast/explanations", [mode](const FakeBackend::Request &req) {
        const QJsonObject body = req.json();
        const Texts &t = textsFor(body.value(u"lang"_s).toString());
        if (mode == u"failed")
            return Reply::eventStream(
                { { 0, sse("error", { { "code", 9183 }, { "message", "too many requests" } }) } });
        // A request with a question is the follow-up. It also lowers the rounds left from 3 to 2,
        // as one has been used.
        const bool followUp = !body.value(u"question"_s).toString().isEmpty();
        const std::string session
            = sse("session", { { "session_id", "shot-session" }, { "rounds_left", followUp ? 2 : 3 } });
        // 0xC3 opens a two-byte character but 0x28 cannot continue it, and 0xA0 and 0xA1 have no
        // lead byte. The event is written by hand because a QJsonObject would write valid UTF-8.
        if (mode == u"fault")
            return Reply::eventStream({ { 0, session }, { 0, sse("delta", { { "text", t.firstHalf } }) },
                { 0, "event: delta\ndata: {\"text\": \"\xC3\x28\xA0\xA1\"}\n\n" } });
        // The answer is sent twice with a blank line between, so that the cap set in opened()
        // falls inside the second copy.
        if (followUp && mode == u"too-long")
            return Reply::eventStream({ { 0, session }, { 0, sse("delta", { { "text", t.followUpAnswer } }) },
                { 0,
                    sse("delta",
                        QJsonObject {
                            { u"text"_s, QString(u"\n\n"_s + QString::fromUtf8(t.followUpAnswer)) } }) },
                { 0, sse("done", { { "suggestion", t.nextSuggestion } }) } });
        // The text arrives but "done" never does, so only the app's own deadline can end this
        // answer.
        if (followUp && mode == u"too-slow")
            return Reply::eventStream(
                { { 0, session }, { 0, sse("delta", { { "text", t.followUpAnswer } }) } },
                FakeBackend::StreamEnd::Hang);
        // The open stream keeps the sheet in its streaming state until the picture is taken.
        if (mode == u"streaming")
            return Reply::eventStream(
                { { 0, session },
                    { 0, sse("delta", { { "text", streamingFor(body.value(u"lang"_s).toString()) } }) } },
                FakeBackend::StreamEnd::Hang);
        if (followUp)
            return Reply::eventStream({ { 0, session }, { 0, sse("delta", { { "text", t.followUpAnswer } }) },
                { 0, sse("done", { { "suggestion", t.nextSuggestion } }) } });
        return Reply::eventStream({ { 0, session }, { 0, sse("delta", { { "text", t.firstHalf } }) },
            { 0, sse("delta", { { "text", t.secondHalf } }) },
            { 0, sse("done", { { "suggestion", t.suggestion } }) } });
    });
    // The address is known only once the server has started.
    qputenv("MERLOWAVE_API_URL", g_backend->baseUrl().toUtf8());
    return true;
}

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

// The subject has to fit the scripted answer: the texts explain "grab" and "take it easy".
// "failed" and "fault", like a mode not known here, take the whole sentence and leave targetText
// empty.
ExplainSubject subjectFor(const QString &mode)
{
    ExplainSubject s;
    s.episodeId = u"ep-shot"_s;
    s.startMs = 12'400;
    s.before = { u"Morning! Did you sleep well?"_s };
    s.after = { u"The trains were late again today."_s };
    if (mode == u"streaming") {
        s.sentence = u"She told me to take it easy and not to worry about the test."_s;
        s.target = ExplainTarget::Selection;
        s.targetText = u"take it easy"_s;
    } else if (mode == u"done" || mode == u"too-long" || mode == u"too-slow") {
        s.sentence = u"I usually grab a coffee on my way to the station."_s;
        s.target = ExplainTarget::Word;
        s.targetText = u"grab"_s;
    } else {
        s.sentence = u"We ran out of milk, so I popped into the corner shop."_s;
        s.target = ExplainTarget::Sentence;
    }
    return s;
}

// prepare() starts the server, the next two steps sign in, and opened() opens the sheet and
// carries the talk to the state the mode names. opened() runs only on the /home route and expects
// the notes page to have been pushed there.
class ExplainScenario : public RouteShot::Scenario {
public:
    ExplainScenario()
        : Scenario(u"explain"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"explain"_s,
            u"the explanation sheet over its own backend: streaming, done, failed, too-long, too-slow or fault"_s,
            u"mode"_s } };
    }

    bool prepare(RouteShot::Run &run) override
    {
        m_mode = run.value(u"explain"_s);
        if (startBackend(m_mode))
            return true;
        qWarning("explain: the fake backend did not start");
        return false;
    }

    void started(RouteShot::Run &) override { signIn(); }
    // Sets a fresh session with the same values, whatever the app did with the first one while
    // starting.
    void tabShown(RouteShot::Run &) override { signIn(); }

    static void signIn()
    {
        if (auto *auth = ServiceLocator::instance().find<AuthController>()) {
            // The values are made up; the handlers above answer without looking at the token.
            auto session = std::make_shared<AuthSession>();
            session->accessToken = u"shot-token"_s;
            session->userId = u"shot-user"_s;
            session->nickname = u"Merle"_s;
            auth->setSession(session);
        }
    }

    void opened(RouteShot::Run &run) override
    {
        // Without a view the root is null, find() returns null and the step ends with the warning
        // below.
        QQuickItem *root = run.view ? run.view->contentItem() : nullptr;
        RouteShot::waitFor([&] { return find(root, u"notes-list-page"_s) != nullptr; }, 5000);
        QQuickItem *page = find(root, u"notes-list-page"_s);
        if (!page) {
            qWarning("explain: no notes page to open the sheet over");
            return;
        }
        auto &locator = ServiceLocator::instance();
        ExplainSheetFlow::Deps deps;
        deps.api = locator.find<PodcastExplainApi>();
        deps.notes = locator.find<NoteController>();
        if (auto *language = locator.find<LanguageSettingsService>()) {
            // The sheet may ask for the language later than this function runs. The QPointer turns
            // a destroyed service into an empty language, which the server answers in English.
            QPointer<LanguageSettingsService> l(language);
            deps.nativeLang = [l] { return l ? l->nativeLang() : QString(); };
        }
        ExplainSheetFlow::show(page, subjectFor(m_mode), std::move(deps));

        QObject *sheet = nullptr;
        // The assignment inside the condition leaves the found sheet in `sheet`, or null after a
        // time-out.
        RouteShot::waitFor(
            [&] { return (sheet = root->findChild<QObject *>(u"explain-sheet"_s)) != nullptr; }, 5000);
        auto *controller = sheet ? sheet->property("controller").value<ExplainController *>() : nullptr;
        if (!controller) {
            qWarning("explain: the sheet did not open");
            return;
        }
        if (m_mode == u"streaming") {
            // Waits for the first text rather than for an end, because this stream stays open.
            RouteShot::waitFor([&] { return !controller->streamingText().isEmpty(); }, 5000);
        } else if (m_mode == u"done") {
            // The first answer has to be finished before the follow-up, since its "done" event
            // brings the suggestion that the empty question stands for.
            RouteShot::waitFor([&] { return controller->phase() == ExplainController::Phase::Idle; }, 5000);
            controller->ask(QString()); // the suggestion
            // The three messages are the first answer, the follow-up question and its answer.
            RouteShot::waitFor(
                [&] { return controller->messages().size() == 3 && !controller->isStreaming(); }, 5000);
        } else if (m_mode == u"too-long" || m_mode == u"too-slow") {
            RouteShot::waitFor([&] { return controller->phase() == ExplainController::Phase::Idle; }, 5000);
            // The follow-up's answer (its text twice over) stops at a cap a little past the first
            // copy, or after a second and a half.
            auto *language = locator.find<LanguageSettingsService>();
            // The cap is counted in bytes, so it must be measured on the text the server will
            // send: the follow-up answer is 82 bytes in English but 95 in Chinese.
            const QString lang
                = language && !language->nativeLang().isEmpty() ? language->nativeLang() : u"zh-Hans"_s;
            // The limits are set only now because the first answer is itself longer than the cap.
            // In English the cap is 82 + 24 = 106 bytes: the first copy fits, but both copies with
            // the blank line make 166. Each mode leaves the other limit at its usual value, so
            // that only one of them stops the answer.
            if (m_mode == u"too-long")
                controller->setLimits(qsizetype(std::strlen(textsFor(lang).followUpAnswer)) + 24,
                    ExplainController::answerDeadlineMs);
            else
                controller->setLimits(ExplainController::maxAnswerBytes, 1500);
            controller->ask(QString()); // the suggestion
            // Eight seconds leaves room for the 1.5 second deadline to pass and the notice to
            // appear.
            RouteShot::waitFor([&] { return !controller->noticeKey().isEmpty(); }, 8000);
        } else {
            // An unknown mode also ends up here; its answer succeeds, so this wait simply runs
            // out.
            RouteShot::waitFor([&] { return controller->isFailed(); }, 5000);
        }
    }

private:
    // Read once in prepare(), so that the server's answers and the steps in opened() follow the
    // same mode.
    QString m_mode;
};

const RouteShot::Registrar<ExplainScenario> registrar;

} // namespace
