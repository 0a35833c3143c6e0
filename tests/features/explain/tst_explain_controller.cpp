/*
 * Runs ExplainController against a scripted HTTP backend, so the request body, the parsing of the
 * event stream and the controller's state are checked together. A test first registers a reply for
 * explainPath, because make() starts the request at once; it then waits for streaming to end and
 * reads the phase, messages, error key or notice. Follow-up questions, retries and saves go
 * through the same backend, whose recorded requests show what was really sent. init() and
 * cleanup() build and drop the API objects around each test in matching order.
 */
#include "../../services/api/api_test_fixture.h"
#include "features/explain/explain_controller.h"
#include "features/notes/note_controller.h"
#include "services/api/podcast_explain_api.h"
#include "services/api/podcast_note_api.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

using Reply = FakeBackend::Reply;
using Chunk = FakeBackend::Chunk;
using Phase = ExplainController::Phase;
using TestSupport::waitTask;

namespace {

const std::string explainPath = "/api/v1/podcast/explanations";
const std::string notesPath = "/api/v1/podcast/notes";

// The scripts use four events: "session" brings the session id and the rounds left, "delta" a
// piece of text, "done" the suggested next question, and "error" a code.
std::string sse(const std::string &event, const QJsonObject &data)
{
    return Reply::sseEvent(event, data);
}

// One complete round with its text in a single delta. The default of two rounds left means a
// follow-up is allowed afterwards; pass 0 to end the conversation.
Reply answer(const QString &text, int roundsLeft = 2, const QString &suggestion = QStringLiteral("Why?"))
{
    return Reply::eventStream(
        { { 0, sse("session", { { "session_id", "s1" }, { "rounds_left", roundsLeft } }) },
            { 0, sse("delta", { { "text", text } }) },
            { 0, sse("done", { { "suggestion", suggestion } }) } });
}

// The request checks compare against these values. The one sentence before and two after make the
// sides of the context easy to tell apart.
ExplainSubject wordSubject()
{
    ExplainSubject s;
    s.episodeId = QStringLiteral("ep1");
    s.startMs = 4200;
    s.sentence = QStringLiteral("The cat sat.");
    s.target = ExplainTarget::Word;
    s.targetText = QStringLiteral("cat");
    s.before = { QStringLiteral("One.") };
    s.after = { QStringLiteral("Two."), QStringLiteral("Three.") };
    return s;
}

// The keys of a raw JSON object body, in the order they were written.
QStringList keyOrder(const std::string &body)
{
    // QJsonObject hands out its keys sorted, so the written order has to be recovered from the raw
    // text. Each top-level key is placed by the first spot where it appears in quotes with a
    // colon; a nested key of the same name written earlier would be found instead.
    QStringList keys;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    QList<QPair<qsizetype, QString>> at;
    const QString text = QString::fromStdString(body);
    for (const QString &k : o.keys())
        at.append({ text.indexOf(u'"' + k + u"\":"), k });
    // Pairs compare by position first, which gives the written order.
    std::sort(at.begin(), at.end());
    for (const auto &p : at)
        keys << p.second;
    return keys;
}

// The last request sent to one route.
FakeBackend::Request lastTo(const FakeBackend &backend, const std::string &method, const std::string &path)
{
    // The loop runs to the end so that a later match replaces an earlier one; with no match the
    // result is a default request. A save is followed by a GET on the same path, so the last
    // request overall may not be the POST a test wants.
    FakeBackend::Request found;
    for (const auto &r : backend.requests())
        if (r.method == method && r.path == path)
            found = r;
    return found;
}

} // namespace

class TestExplainController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void streamsAcrossSplitChunksAndAsksFollowUps();
    void requestForWholeSentenceHasNoTargetText();
    void failures_data();
    void failures();
    void retryRepeatsTheFirstRequestWithTheSession();
    void noSessionEventAllowsNoFollowUp();
    void questionIsCutWithoutSplittingAPair();
    void saveTakesAnsweredPartAndRefusesARepeat();
    void disposeCancelsTheStream();
    void serverFaultsSayWhatHappened_data();
    void serverFaultsSayWhatHappened();
    void longAnswerEndsAtTheCapAndIsKept();
    void deadlineEndsASlowAnswer_data();
    void deadlineEndsASlowAnswer();

private:
    std::unique_ptr<ExplainController> make(ExplainSubject subject = wordSubject());
    void waitIdle(ExplainController *c);

    ApiTest::Fixture m_fx;
    std::unique_ptr<PodcastExplainApi> m_api;
    std::unique_ptr<PodcastNoteApi> m_noteApi;
    std::unique_ptr<NoteController> m_notes;
};

// The note controller uses the note API, and both APIs use the fixture's client, so the fixture
// has to start first.
void TestExplainController::init()
{
    QVERIFY(m_fx.start());
    m_api = std::make_unique<PodcastExplainApi>(m_fx.client.get());
    m_noteApi = std::make_unique<PodcastNoteApi>(m_fx.client.get());
    m_notes = std::make_unique<NoteController>(m_noteApi.get());
}

// Reverse of init(): each object goes before the one it points to, and the fixture stops last.
void TestExplainController::cleanup()
{
    m_notes.reset();
    m_noteApi.reset();
    m_api.reset();
    m_fx.stop();
}

// run() returns while the answer is still on its way, so a test can look at the streaming phase
// right after this call. Replies and timeouts must be set up before it.
std::unique_ptr<ExplainController> TestExplainController::make(ExplainSubject subject)
{
    auto c = std::make_unique<ExplainController>(
        m_api.get(), m_notes.get(), std::move(subject), QStringLiteral("zh-Hans"));
    c->run();
    return c;
}

// Streaming can end in Idle or in Failed, so callers check which one they got.
void TestExplainController::waitIdle(ExplainController *c)
{
    QTRY_VERIFY_WITH_TIMEOUT(c->phase() != Phase::Streaming, 30000);
}

// Two rounds in one session. The first reply arrives in pieces 20 ms apart and leaves one round;
// the second leaves none, which closes the conversation.
void TestExplainController::streamsAcrossSplitChunksAndAsksFollowUps()
{
    // "é" (C3 A9) and "猫" (E7 8C AB) are cut between chunks, and so are the lines themselves.
    const QByteArray delta = "event: delta\ndata: {\"text\":\"caf\xC3\xA9 \xE7\x8C\xAB\"}\n\n";
    std::atomic<int> calls { 0 };
    m_fx.backend->on("POST", explainPath, [&](const FakeBackend::Request &) {
        if (calls++ == 0)
            return Reply::eventStream({
                { 0, sse("session", { { "session_id", "s1" }, { "rounds_left", 1 } }).substr(0, 17) },
                { 20, sse("session", { { "session_id", "s1" }, { "rounds_left", 1 } }).substr(17) },
                { 20, delta.left(27).toStdString() }, // ends inside "é"
                { 20, delta.mid(27, 5).toStdString() }, // ends inside "猫"
                { 20, delta.mid(32).toStdString() },
                { 20, sse("done", { { "suggestion", "And the dog?" } }) },
            });
        return answer(QStringLiteral("**Dog**: no."), 0, QString());
    });
    auto c = make();
    QCOMPARE(c->phase(), Phase::Streaming);
    QVERIFY(!c->canAsk());
    waitIdle(c.get());
    QCOMPARE(c->phase(), Phase::Idle);
    QCOMPARE(c->messages().size(), 1);
    QCOMPARE(c->messages().at(0).content, QStringLiteral("café 猫"));
    QCOMPARE(c->suggestion(), QStringLiteral("And the dog?"));
    QCOMPARE(c->roundsLeft(), 1);
    QVERIFY(c->canAsk());

    // Taken before the follow-up is sent, since last() moves on with each request.
    const auto first = m_fx.last();
    // The first request has no session_id, messages or question key at all.
    QCOMPARE(keyOrder(first.body),
        QStringList({ "episode_id", "start_ms", "target_type", "target_text", "lang", "context" }));
    const QJsonObject firstJson = first.json();
    QCOMPARE(firstJson.value("target_type").toString(), QStringLiteral("word"));
    QCOMPARE(firstJson.value("start_ms").toInteger(), 4200);
    QCOMPARE(firstJson.value("lang").toString(), QStringLiteral("zh-Hans"));
    // Compared as raw text, because a parsed object would lose the order of before, sentence and
    // after.
    QVERIFY(QString::fromStdString(first.body)
                .contains(QStringLiteral("\"context\":{\"before\":[\"One.\"],\"sentence\":\"The cat "
                                         "sat.\",\"after\":[\"Two.\",\"Three.\"]}")));

    // An empty field asks the suggestion.
    c->ask(QStringLiteral("   "));
    // These checks run straight after ask() returns: the suggestion is already used up and the
    // question already listed, before a reply has come.
    QCOMPARE(c->phase(), Phase::Streaming);
    QCOMPARE(c->suggestion(), QString());
    QCOMPARE(c->messages().last().role, QStringLiteral("user"));
    QCOMPARE(c->messages().last().content, QStringLiteral("And the dog?"));
    // Dropped, not queued: the list stays at the first answer and the pending question.
    c->ask(QStringLiteral("ignored while streaming"));
    QCOMPARE(c->messages().size(), 2);
    waitIdle(c.get());
    QCOMPARE(c->phase(), Phase::Idle);
    QCOMPARE(c->messages().size(), 3);
    QCOMPARE(c->messages().last().content, QStringLiteral("**Dog**: no."));

    const auto second = m_fx.last();
    // A follow-up repeats the six fields of the first request in the same order, then adds its own
    // three.
    QCOMPARE(keyOrder(second.body),
        QStringList({ "episode_id", "start_ms", "target_type", "target_text", "lang", "context", "session_id",
            "messages", "question" }));
    const QJsonObject secondJson = second.json();
    QCOMPARE(secondJson.value("session_id").toString(), QStringLiteral("s1"));
    QCOMPARE(secondJson.value("question").toString(), QStringLiteral("And the dog?"));
    // The history holds the conversation before the question. The question travels in its own
    // field, so there is one entry here although messages() held two when the request went out.
    const QJsonArray history = secondJson.value("messages").toArray();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.at(0).toObject().value("role").toString(), QStringLiteral("assistant"));
    QCOMPARE(history.at(0).toObject().value("content").toString(), QStringLiteral("café 猫"));

    // No rounds left: the session is finished.
    QCOMPARE(c->roundsLeft(), 0);
    QVERIFY(!c->canAsk());
    QVERIFY(c->roundsExhausted());
    c->ask(QStringLiteral("more?"));
    QCOMPARE(c->messages().size(), 3);
    // Still two requests: the question asked with no rounds left never reached the backend.
    QCOMPARE(calls.load(), 2);
}

// For a whole sentence the key must be missing, not present with an empty string.
void TestExplainController::requestForWholeSentenceHasNoTargetText()
{
    m_fx.backend->on("POST", explainPath, answer(QStringLiteral("ok")));
    ExplainSubject s = wordSubject();
    s.target = ExplainTarget::Sentence;
    s.targetText.clear();
    auto c = make(s);
    waitIdle(c.get());
    const QJsonObject body = m_fx.last().json();
    QVERIFY(!body.contains("target_text"));
    QCOMPARE(body.value("target_type").toString(), QStringLiteral("sentence"));
}

// "kind" picks the reply that failures() scripts; the other columns are the expected error state.
// The dropped connection is the one row that counts as offline, since in the others the server's
// reply ends on its own.
void TestExplainController::failures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("retryable");
    QTest::addColumn<bool>("offline");
    QTest::newRow("9185 no rounds") << 0 << "explain.error.rounds" << false << false;
    QTest::newRow("9183 rate limited") << 1 << "explain.error.rateLimited" << true << false;
    QTest::newRow("9180 unsupported") << 2 << "explain.error.unsupported" << false << false;
    QTest::newRow("blank answer") << 3 << "explain.error.failed" << true << false;
    QTest::newRow("stream ends early") << 4 << "explain.error.failed" << true << false;
    QTest::newRow("http 500 without code") << 5 << "explain.error.failed" << true << false;
    QTest::newRow("dropped connection") << 6 << "explain.error.offline" << true << true;
    QTest::newRow("http 429 with 9182") << 7 << "explain.error.quota" << false << false;
}

// Whatever goes wrong, the outcome has the same shape: phase Failed, the partial text gone, no
// message added, and neither asking nor saving allowed.
void TestExplainController::failures()
{
    QFETCH(int, kind);
    QFETCH(QString, key);
    QFETCH(bool, retryable);
    QFETCH(bool, offline);
    // Sent ahead of the failure in kinds 0 to 2, 4 and 6, so the checks below prove that text
    // already received is thrown away.
    const std::string partial = sse("delta", { { "text", "Half an ans" } });
    Reply reply;
    switch (kind) {
    case 0:
    case 1:
    case 2: {
        const int code = kind == 0 ? 9185 : kind == 1 ? 9183 : 9180;
        reply = Reply::eventStream(
            { { 0, partial }, { 0, sse("error", { { "code", code }, { "message", "no" } }) } });
        break;
    }
    case 3:
        // Space, newline, U+3000 and U+FEFF count as a blank answer even though a done event
        // follows. Qt does not class U+FEFF as a space, so trimming alone would leave it behind.
        reply = Reply::eventStream({ { 0, sse("delta", { { "text", " \n\u3000\uFEFF " } }) },
            { 0, sse("done", { { "suggestion", "x" } }) } });
        break;
    case 4:
        // The stream closes in the normal way but without a done event, so the half answer may not
        // pass for a whole one.
        reply = Reply::eventStream({ { 0, partial } });
        break;
    case 5:
        reply = Reply::text("oops", 500);
        break;
    case 6: {
        // A body with a length, cut in the middle: the reader cannot take it for an ending.
        std::string body = partial + partial + partial + sse("done", { { "suggestion", "" } });
        reply = Reply::text(body, 200, "text/event-stream").withFault(FakeBackend::Fault::DropMidBody);
        break;
    }
    case 7:
        // The code inside the body decides, not the HTTP status: 9182 gives the quota key and no
        // retry, where 9183 in kind 1 gives the rate limit key and allows one.
        reply = Reply::text("{\"code\":9182,\"message\":\"quota\"}", 429, "application/json");
        break;
    }
    m_fx.backend->on("POST", explainPath, reply);
    auto c = make();
    waitIdle(c.get());
    QCOMPARE(c->phase(), Phase::Failed);
    QCOMPARE(c->errorKey(), key);
    QCOMPARE(c->retryable(), retryable);
    QCOMPARE(c->offline(), offline);
    QCOMPARE(c->streamingText(), QString());
    QVERIFY(c->messages().isEmpty()); // a failure is never an answer
    QVERIFY(!c->canAsk());
    QVERIFY(!c->canSave());
    // No reply in this test carries 9186; the controller sets it itself when a stream ends without
    // a usable answer.
    if (kind == 3 || kind == 4)
        QCOMPARE(c->errorCode(), std::optional<int>(9186));

    // Read before retry(), so exactly one more request has to arrive when retrying is allowed.
    const size_t sent = m_fx.backend->requestCount();
    c->retry();
    // Where retrying is not allowed, retry() leaves the phase at Failed.
    QCOMPARE(c->phase(), retryable ? Phase::Streaming : Phase::Failed);
    if (retryable) {
        // Waits for the request to arrive and then for its outcome, so no stream is still open
        // when cleanup() runs.
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.backend->requestCount(), sent + 1, 30000);
        waitIdle(c.get());
    }
}

// The first attempt delivers session "s9" and then fails with 9183, which may be retried. The
// retry has to carry that session id, or the server would see an unrelated conversation.
void TestExplainController::retryRepeatsTheFirstRequestWithTheSession()
{
    std::atomic<int> calls { 0 };
    m_fx.backend->on("POST", explainPath, [&](const FakeBackend::Request &) {
        if (calls++ == 0)
            return Reply::eventStream(
                { { 0, sse("session", { { "session_id", "s9" }, { "rounds_left", 3 } }) },
                    { 0, sse("error", { { "code", 9183 } }) } });
        return answer(QStringLiteral("Fine."));
    });
    auto c = make();
    waitIdle(c.get());
    QCOMPARE(c->phase(), Phase::Failed);
    c->retry();
    waitIdle(c.get());
    QCOMPARE(c->phase(), Phase::Idle);
    // This body was sent before the second reply named session "s1", so it still shows "s9".
    const QJsonObject body = m_fx.last().json();
    QCOMPARE(body.value("session_id").toString(), QStringLiteral("s9"));
    // Nothing has been answered yet, so the retry is the opening request again, without history or
    // question.
    QVERIFY(!body.contains("messages"));
    QVERIFY(!body.contains("question"));
    QCOMPARE(c->messages().size(), 1);
}

// With no session event there is no session id for a follow-up to continue, so the suggestion "Q"
// cannot be asked and ask() adds no message.
void TestExplainController::noSessionEventAllowsNoFollowUp()
{
    m_fx.backend->on("POST", explainPath,
        Reply::eventStream(
            { { 0, sse("delta", { { "text", "A." } }) }, { 0, sse("done", { { "suggestion", "Q" } }) } }));
    auto c = make();
    waitIdle(c.get());
    QCOMPARE(c->phase(), Phase::Idle);
    QVERIFY(!c->canAsk());
    c->ask(QStringLiteral("Q"));
    QCOMPARE(c->messages().size(), 1);
}

void TestExplainController::questionIsCutWithoutSplittingAPair()
{
    // A code point outside the basic plane takes a surrogate pair in a QString, and the limit of
    // 200 counts UTF-16 units.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    QCOMPARE(ExplainController::cutQuestion(QString(250, u'a')), QString(200, u'a'));
    // 199 letters plus the pair make 201 units. Cutting at 200 would keep half a pair, so the
    // whole emoji goes and 199 units remain.
    QCOMPARE(ExplainController::cutQuestion(QString(199, u'a') + emoji + u"bcd"), QString(199, u'a'));
    // 198 letters plus the pair make exactly 200, so the emoji stays and "bcd" is dropped.
    QCOMPARE(ExplainController::cutQuestion(QString(198, u'a') + emoji + u"bcd"), QString(198, u'a') + emoji);

    // A long suggestion asked with an empty field goes out as its first 200 units.
    m_fx.backend->on("POST", explainPath, answer(QStringLiteral("ok"), 2, QString(250, u'q')));
    auto c = make();
    waitIdle(c.get());
    c->ask(QString());
    // The message shown is cut as well, so the user sees the same question that the server
    // receives.
    QCOMPARE(c->messages().last().content, QString(200, u'q'));
    waitIdle(c.get());
    QCOMPARE(m_fx.last().json().value("question").toString(), QString(200, u'q'));
}

// Follows one conversation: an answer, a follow-up that fails, a save, a refused second save, then
// a retry that succeeds and makes saving possible again.
void TestExplainController::saveTakesAnsweredPartAndRefusesARepeat()
{
    std::atomic<int> explains { 0 };
    m_fx.backend->on("POST", explainPath, [&](const FakeBackend::Request &) {
        // Chosen by request number: the opening question is answered, the follow-up fails with
        // 9183, and its retry is answered.
        switch (explains++) {
        case 0:
            return answer(QStringLiteral("First."));
        case 1:
            return Reply::eventStream({ { 0, sse("error", { { "code", 9183 } }) } });
        default:
            return answer(QStringLiteral("Second."));
        }
    });
    std::atomic<int> notes { 0 };
    m_fx.backend->on("POST", notesPath, [&](const FakeBackend::Request &) {
        // Notes are numbered from 1, so the id "n1" shows that the first POST was the one
        // answered.
        const int n = ++notes;
        return Reply::envelope(QJsonObject { { "note",
            QJsonObject { { "id", QStringLiteral("n%1").arg(n) }, { "episode_id", "ep1" },
                { "sentence", "The cat sat." }, { "annotation", "mine" }, { "start_ms", 4200 },
                { "session_id", "s1" } } } });
    });
    // A save refreshes the episode's notes.
    m_fx.backend->on("GET", notesPath, Reply::envelope(QJsonObject { { "items", QJsonArray() } }));
    auto c = make();
    QVERIFY(!c->canSave()); // streaming
    waitIdle(c.get());
    c->ask(QStringLiteral("Follow?"));
    waitIdle(c.get());
    // The failed follow-up does not take away the right to save the first answer.
    QCOMPARE(c->phase(), Phase::Failed);
    QVERIFY(c->canSave());

    const auto saved = waitTask(c->save(QStringLiteral("mine")));
    QVERIFY(saved);
    QCOMPARE(saved->id, QStringLiteral("n1"));
    const QJsonObject body = lastTo(*m_fx.backend, "POST", notesPath).json();
    QCOMPARE(body.value("session_id").toString(), QStringLiteral("s1"));
    QCOMPARE(body.value("target_type").toString(), QStringLiteral("word"));
    const QJsonArray snap = body.value("snapshot").toArray();
    QCOMPARE(snap.size(), 1); // the unanswered question is not kept
    QCOMPARE(snap.at(0).toObject().value("content").toString(), QStringLiteral("First."));
    // Counts the messages covered by the last save, not the notes: 1 here, and 3 after the second
    // save although only two notes exist.
    QCOMPARE(c->savedCount(), 1);
    QVERIFY(c->hasSavedNote());

    // Nothing new was answered: a second save sends nothing.
    QVERIFY(!c->canSave());
    // An empty result means that nothing was saved, and the counter below confirms that no request
    // was made.
    QVERIFY(!waitTask(c->save(QStringLiteral("again"))));
    QCOMPARE(notes.load(), 1);

    // The retried follow-up answers; the longer conversation may be saved again.
    c->retry();
    waitIdle(c.get());
    QCOMPARE(c->phase(), Phase::Idle);
    // "First.", "Follow?" and "Second.": the retry reuses the question already in the list and
    // does not add it again.
    QCOMPARE(c->messages().size(), 3);
    QVERIFY(c->canSave());
    QVERIFY(waitTask(c->save(QStringLiteral("mine"))));
    QCOMPARE(notes.load(), 2);
    QCOMPARE(lastTo(*m_fx.backend, "POST", notesPath).json().value("snapshot").toArray().size(), 3);
    QCOMPARE(c->savedCount(), 3);
    QVERIFY(!c->canSave());

    // The sheet's flow: the dialog opens with the last annotation; a cancel sends nothing.
    QString initialSeen = u"unset"_qs;
    ExplainController::SheetHooks hooks;
    hooks.askAnnotation = [&](QObject *, QString initial) -> QCoro::Task<std::optional<QString>> {
        initialSeen = initial;
        co_return std::nullopt;
    };
    c->setSheetHooks(hooks);
    c->saveFromSheet(this);
    QCOMPARE(initialSeen, u"unset"_qs); // nothing to save: no dialog
    // The refresh after a save runs on its own; waiting for it keeps it from being in flight when
    // cleanup() drops the note controller.
    QTRY_VERIFY_WITH_TIMEOUT(m_notes->episodeLoaded(QStringLiteral("ep1")), 30000);
}

// The reply sends "Par" and then stays open, so the stream is certainly still active when
// dispose() is called.
void TestExplainController::disposeCancelsTheStream()
{
    m_fx.backend->on("POST", explainPath,
        Reply::eventStream({ { 0, sse("delta", { { "text", "Par" } }) } }, FakeBackend::StreamEnd::Hang));
    auto c = make();
    QTRY_COMPARE_WITH_TIMEOUT(c->streamingText(), QStringLiteral("Par"), 30000);
    // Created once "Par" has arrived, so it counts nothing but signals sent from here on.
    QSignalSpy spy(c.get(), &ExplainController::changed);
    c->dispose();
    // Lets the backend finish the held reply; the wait after it gives a late signal time to show
    // up before the count is checked.
    m_fx.backend->releaseStalled();
    QTest::qWait(100);
    QCOMPARE(spy.count(), 0);
    // dispose() leaves the phase as it was, so a disposed controller still reads Streaming and
    // callers cannot take that as a sign of activity.
    QCOMPARE(c->phase(), Phase::Streaming);
    c->retry();
    c->ask(QStringLiteral("x"));
    // Neither retry() nor ask() sends anything after dispose(), so the opening request is the only
    // one.
    QCOMPARE(m_fx.backend->requestCount(), size_t(1));
}

void TestExplainController::serverFaultsSayWhatHappened_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("key");
    QTest::newRow("one event past its bound") << 0 << "explain.error.tooLarge";
    QTest::newRow("one line past its bound") << 1 << "explain.error.tooLarge";
    QTest::newRow("bytes that are not UTF-8") << 2 << "explain.error.encoding";
    QTest::newRow("a server that falls silent") << 3 << "explain.error.silence";
}

// Each reply starts with a session and the text "Begun", so the fault strikes in the middle of an
// answer. That text must not end up in messages().
void TestExplainController::serverFaultsSayWhatHappened()
{
    QFETCH(int, kind);
    QFETCH(QString, key);
    const std::string head = sse("session", { { "session_id", "s1" }, { "rounds_left", 2 } })
        + sse("delta", { { "text", "Begun" } });
    std::vector<Chunk> chunks { { 0, head } };
    auto end = FakeBackend::StreamEnd::Close;
    switch (kind) {
    case 0: {
        // Five data lines of 1,000,000 characters: each line fits, the event does not.
        std::string big = "event: delta\n";
        for (int i = 0; i < 5; ++i)
            big += "data: " + std::string(1000000, 'x') + "\n";
        chunks.push_back({ 0, big + "\n" });
        break;
    }
    case 1:
        // Both size rows expect the same key, so their sizes alone decide which limit is met: this
        // single line has 1,200,006 bytes, against 1,000,006 for each line in case 0.
        chunks.push_back({ 0, "event: delta\ndata: " + std::string(1200000, 'y') + "\n\n" });
        break;
    case 2:
        // FF, FE and C0 never occur in UTF-8, and AF cannot stand without a lead byte. The JSON
        // around them is well formed, so the encoding is the sole reason to fail.
        chunks.push_back({ 0, "event: delta\ndata: {\"text\":\"\xFF\xFE\xC0\xAF\"}\n\n" });
        break;
    case 3: {
        // Starts from the current timeouts so that just the idle limit changes. It has to be set
        // before make(), which sends the request.
        ApiClient::Timeouts t = m_fx.client->timeouts();
        t.streamIdleMs = 400;
        m_fx.client->setTimeouts(t);
        end = FakeBackend::StreamEnd::Hang;
        break;
    }
    }
    m_fx.backend->on("POST", explainPath, Reply::eventStream(chunks, end));
    auto c = make();
    waitIdle(c.get());
    // Called after the failure has been reached, so it is the idle limit and not a closing
    // connection that ended the stream. Kinds 0 to 2 close on their own.
    m_fx.backend->releaseStalled();
    QCOMPARE(c->phase(), Phase::Failed);
    QCOMPARE(c->errorKey(), key);
    QVERIFY(!c->offline()); // the server answered: not "No connection"
    QVERIFY(c->retryable());
    QVERIFY(c->messages().isEmpty());
}

// The cap is 262,144 bytes. 32 pieces give 256,000 and the 33rd would make 264,000, so 6,144 bytes
// of it, 1,536 code points, are kept and the rest is dropped.
void TestExplainController::longAnswerEndsAtTheCapAndIsKept()
{
    // 40 pieces of 8,000 bytes (2,000 four-byte code points in two UTF-16 units each) cross the
    // cap inside a piece; the stream would go on, and a done event would follow.
    const QString piece = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(2000);
    std::vector<Chunk> chunks { { 0, sse("session", { { "session_id", "s1" }, { "rounds_left", 2 } }) } };
    for (int i = 0; i < 40; ++i)
        chunks.push_back({ 0, sse("delta", { { "text", piece } }) });
    chunks.push_back({ 0, sse("done", { { "suggestion", "More?" } }) });
    // The reply hangs at the end, so the controller has to stop by itself when the cap is reached.
    m_fx.backend->on("POST", explainPath, Reply::eventStream(chunks, FakeBackend::StreamEnd::Hang));
    auto c = make();
    waitIdle(c.get());
    m_fx.backend->releaseStalled();
    QCOMPARE(c->phase(), Phase::Idle);
    QCOMPARE(c->noticeKey(), QStringLiteral("explain.notice.tooLong"));
    QCOMPARE(c->messages().size(), 1);
    const QString kept = c->messages().at(0).content;
    QCOMPARE(kept.toUtf8().size(), ExplainController::maxAnswerBytes); // 65,536 whole code points
    // A high surrogate at the end would mean that the last pair had been cut in half.
    QVERIFY(!kept.back().isHighSurrogate());
    QCOMPARE(c->suggestion(), QString()); // the done event never counted
    QVERIFY(c->canSave());
    // A capped answer counts as a real one: the session event left two rounds, so the conversation
    // can go on.
    QVERIFY(c->canAsk());
    // The next answer clears the notice.
    m_fx.backend->on("POST", explainPath, answer(QStringLiteral("Short.")));
    c->ask(QStringLiteral("Shorter?"));
    // The notice goes as soon as the question is asked, before the new answer arrives.
    QCOMPARE(c->noticeKey(), QString());
    waitIdle(c.get());
    QCOMPARE(c->noticeKey(), QString());
    QCOMPARE(c->messages().last().content, QStringLiteral("Short."));
}

// The two rows differ in whether there is text worth keeping when the time runs out.
void TestExplainController::deadlineEndsASlowAnswer_data()
{
    QTest::addColumn<bool>("withText");
    QTest::newRow("part of an answer") << true;
    QTest::newRow("nothing yet") << false;
}

void TestExplainController::deadlineEndsASlowAnswer()
{
    QFETCH(bool, withText);
    // A piece every 100 ms keeps the idle limit from ever ending it.
    std::vector<Chunk> chunks { { 0, sse("session", { { "session_id", "s1" }, { "rounds_left", 2 } }) } };
    // 100 pieces at 100 ms each would take 10 seconds, far beyond the 1500 ms deadline set below.
    // Without text the pieces are lines starting with a colon, which an event stream treats as
    // comments: traffic, but no content.
    for (int i = 0; i < 100; ++i)
        chunks.push_back({ 100, withText ? sse("delta", { { "text", "word " } }) : std::string(": ping\n") });
    m_fx.backend->on("POST", explainPath, Reply::eventStream(chunks));
    ApiClient::Timeouts t = m_fx.client->timeouts();
    // Above both the 100 ms gap between pieces and the whole 1500 ms deadline, so the idle limit
    // cannot fire first.
    t.streamIdleMs = 2000;
    m_fx.client->setTimeouts(t);
    // Built by hand because make() calls run() at once, and the limits have to be in place before
    // that.
    auto c = std::make_unique<ExplainController>(
        m_api.get(), m_notes.get(), wordSubject(), QStringLiteral("zh-Hans"));
    // The size cap keeps its normal value, so the deadline is what ends this answer.
    c->setLimits(ExplainController::maxAnswerBytes, 1500);
    c->run();
    waitIdle(c.get());
    // Text received in time is kept as an answer with a notice. With no text there is nothing to
    // keep, so the same deadline becomes a failure that can be retried.
    if (withText) {
        QCOMPARE(c->phase(), Phase::Idle);
        QCOMPARE(c->noticeKey(), QStringLiteral("explain.notice.tooSlow"));
        // How many pieces arrive within 1500 ms varies from run to run, so the check asks for just
        // the first two.
        QVERIFY(c->messages().at(0).content.startsWith(QStringLiteral("word word")));
    } else {
        QCOMPARE(c->phase(), Phase::Failed);
        QCOMPARE(c->errorKey(), QStringLiteral("explain.error.tooSlow"));
        QVERIFY(!c->offline());
        QVERIFY(c->retryable());
    }
}

QTEST_GUILESS_MAIN(TestExplainController)
#include "tst_explain_controller.moc"
