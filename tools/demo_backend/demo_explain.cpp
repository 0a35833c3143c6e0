/*
 * Wraps a supplied answer generator in per-user explanation sessions with a limited number of
 * follow-ups. A request without a question opens a session or retries one; a request with a
 * question spends a round of an existing session. Either way withSession() puts the session's own
 * events around the generated stream. The session table is shared with the handler through a
 * shared_ptr and lives as long as the handler does.
 */
#include "demo_explain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <map>
#include <memory>
#include <mutex>
#include <string>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using Request = FakeBackend::Request;

namespace {

constexpr int followUps = 3;

struct Sessions {
    std::mutex mutex;
    std::map<std::string, std::map<QString, int>> roundsLeft; // user -> session -> rounds
    // Counts across all users, so two users do not get the same session id.
    int next = 1;
};

Reply errorEvent(int code, const QString &message)
{
    return Reply::eventStream(
        { { 0, Reply::sseEvent("error", QJsonObject { { "code", code }, { "message", message } }) } });
}

// A missing language is treated like Chinese; "zh-Hans" and "zh-Hant" both match by prefix.
QString suggestionFor(const QString &lang)
{
    if (lang == u"ja"_s)
        return u"別の例文を教えてください"_s;
    if (lang.isEmpty() || lang.startsWith(u"zh"_s))
        return u"能再举一个例句吗？"_s;
    return u"Can you give another example?"_s;
}

// The answer's stream with this session's event and a done event carrying `suggestion`.
Reply withSession(Reply reply, const QString &sessionId, int rounds, const QString &suggestion)
{
    std::vector<FakeBackend::Chunk> chunks;
    chunks.push_back({ 0,
        Reply::sseEvent("session", QJsonObject { { "session_id", sessionId }, { "rounds_left", rounds } }) });
    for (auto &c : reply.chunks) {
        // rfind(text, 0) == 0 tests for a prefix. The generator's own session and done events are
        // dropped, or the client would receive each of them twice.
        if (c.data.rfind("event: session", 0) == 0 || c.data.rfind("event: done", 0) == 0)
            continue;
        chunks.push_back(std::move(c));
    }
    chunks.push_back({ 60, Reply::sseEvent("done", QJsonObject { { "suggestion", suggestion } }) });
    reply.chunks = std::move(chunks);
    return reply;
}

} // namespace

void installDemoExplain(
    FakeBackend &backend, FakeAuthServer &auth, std::function<Reply(const Request &)> answer)
{
    auto sessions = std::make_shared<Sessions>();
    backend.on("POST", "/api/v1/podcast/explanations", [sessions, &auth, answer](const Request &req) {
        const std::string user = auth.userOf(req); // guests share one bucket
        const QJsonObject body = req.json();
        const QString lang = body.value("lang").toString();
        const QString sentence = body.value("context").toObject().value("sentence").toString().trimmed();
        const QString question = body.value("question").toString().trimmed();
        const QString sessionId = body.value("session_id").toString();
        static const QRegularExpression errorAsk(u"^/error (\\d{4})$"_s);
        // Tested before the sentence, so "/error 9185" yields that error even with no context, and
        // no round is spent.
        if (const auto m = errorAsk.match(question); m.hasMatch())
            return errorEvent(m.captured(1).toInt(), u"demo error"_s);
        if (sentence.isEmpty())
            return errorEvent(9181, u"nothing to explain"_s);

        // Held until the reply is built, so `answer` runs under this lock and must not re-enter
        // this handler.
        std::lock_guard lock(sessions->mutex);
        auto &mine = sessions->roundsLeft[user];
        if (question.isEmpty()) {
            // A retried first answer keeps its session.
            QString id = sessionId;
            // A retry with a known id skips this block and keeps the rounds it has left; they are
            // not reset to three.
            if (id.isEmpty() || !mine.count(id)) {
                id = u"demo-session-%1"_s.arg(sessions->next++);
                mine[id] = followUps;
            }
            return withSession(answer(req), id, mine[id], suggestionFor(lang));
        }
        const auto it = mine.find(sessionId);
        if (it == mine.end())
            return errorEvent(9184, u"session expired"_s);
        if (it->second < 1)
            return errorEvent(9185, u"no rounds left"_s);
        // Three follow-ups report 2, 1 and 0 rounds left; the last carries no suggestion, and a
        // fourth gets 9185.
        --it->second;
        return withSession(
            answer(req), sessionId, it->second, it->second > 0 ? suggestionFor(lang) : QString());
    });
}
