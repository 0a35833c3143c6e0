/*
 * Runs the API client against a scripted HTTP backend and checks what goes over the wire, what the
 * caller gets back and which hooks fire. A typical test registers replies for a path, builds a
 * client through makeClient, awaits fetchData and then inspects the requests the backend recorded.
 * The backend, token provider and hook counters are members shared by the tests, so init resets
 * them before each run. Token answers have to be in place before a request starts, because the
 * client asks for one while preparing an ordinary request and may ask again after a 401.
 */
#include "fake_backend.h"
#include "services/api/api_client.h"
#include "services/logger/log.h"
#include "support/task_wait.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using TestSupport::awaitTask;
using TestSupport::startTask;
using Reply = FakeBackend::Reply;

namespace {

// A scripted token provider. `accessAnswers` are used in turn (the last repeats); a forced
// refresh gives `refreshAnswer` and makes it the current token.
class FakeTokens final : public AccessTokenSource {
public:
    // The default single empty answer counts as having no token, so a test that sets nothing sends
    // no Authorization header. The list must keep at least one entry, or the index in accessToken
    // becomes -1.
    QStringList accessAnswers { QString() };
    QString refreshAnswer;
    // Milliseconds a call stays suspended. With 0 the calls finish without suspending and cannot
    // overlap, so tests about ordering or sharing set it above 0.
    int delayMs = 0;
    int accessCalls = 0;
    int refreshCalls = 0;
    int inFlight = 0;
    // Highest number of accessToken calls suspended at one moment; refreshes are not counted. A
    // value of 1 after parallel requests shows that tokens were asked for one at a time.
    int maxInFlight = 0;

    QCoro::Task<QString> accessToken() override
    {
        // The index is fixed before the suspension, so the order in which calls start decides who
        // gets which answer. With { "old", "good" } the first three calls take index 0, 1 and 1.
        const int index = std::min<int>(accessCalls, accessAnswers.size() - 1);
        ++accessCalls;
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        if (delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        --inFlight;
        co_return accessAnswers.at(index);
    }

    QCoro::Task<QString> refreshedAccessToken() override
    {
        ++refreshCalls;
        if (delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        // A successful refresh shrinks the list to one entry, so accessToken calls that start
        // later clamp to index 0 and return the new token. An empty answer leaves the old list in
        // place.
        if (!refreshAnswer.isEmpty())
            accessAnswers = { refreshAnswer };
        QString copy = refreshAnswer; // co_return of a member would move from it
        co_return copy;
    }
};

// preparationHeaders expects these values, and expects X-App-Name to win over one set by the
// caller.
HeaderList identity()
{
    return { { "X-Client-Type", "app" }, { "X-App-Name", "merlowave" }, { "Accept-Language", "en-US" } };
}

// 401 unless the bearer is "good".
FakeBackend::Handler acceptOnly(const std::string &token)
{
    // The token is captured by copy because the backend calls the handler after the argument is
    // gone.
    return [token](const FakeBackend::Request &r) {
        if (r.header("Authorization") == "Bearer " + token)
            return Reply::envelope(QJsonObject { { "ok", true } });
        return Reply::error(401, 401, "rejected");
    };
}

} // namespace

// Qt Test runs the private slots in order and feeds each slot from the _data slot of the same
// name. init and cleanup surround every data row, not just every function, so rows cannot see each
// other's requests or counters.
class TestApiClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void preparationHeaders();
    void recovery401_data();
    void recovery401();
    void hooksStillFail_data();
    void hooksStillFail();
    void envelope_data();
    void envelope();
    void preparationKeepsArrivalOrder();
    void concurrentRejectionsShareOneRefresh();
    void pathAndQueryAreEncoded();
    void timeoutsFreeTheQueue();
    void headersNeverReachTheLog();

private:
    // The backend must be running, since its address is read here. The client gets a pointer to
    // m_tokens and hooks that capture this, so it is kept in a local of the test and must not
    // outlive the test object.
    std::unique_ptr<ApiClient> makeClient();
    std::unique_ptr<FakeBackend> m_backend;
    FakeTokens m_tokens;
    // Raised once when a refresh gives no token or when the resent request is rejected with 401
    // again; other failed recoveries leave it at 0.
    int m_sessionExpired = 0;
    int m_accountDeleted = 0;
    QList<QJsonObject> m_upgrades;
};

void TestApiClient::init()
{
    m_backend = std::make_unique<FakeBackend>();
    QVERIFY(m_backend->start());
    // Assigning into the existing object keeps the address that makeClient passes on, while
    // answers, delay and counters return to their defaults.
    m_tokens = FakeTokens();
    m_sessionExpired = m_accountDeleted = 0;
    m_upgrades.clear();
}

void TestApiClient::cleanup()
{
    m_backend.reset();
}

std::unique_ptr<ApiClient> TestApiClient::makeClient()
{
    auto client = std::make_unique<ApiClient>(
        QUrl(m_backend->baseUrl()), [] { return QStringLiteral("open"); }, identity, &m_tokens);
    client->setSessionExpiredHook([this] { ++m_sessionExpired; });
    client->setAccountDeletedHook([this] { ++m_accountDeleted; });
    // This hook is registered with an owner, which has to be named again to clear it; the other
    // two take none.
    client->setUpgradeHook(this, [this](const QJsonObject &data) { m_upgrades << data; });
    return client;
}

void TestApiClient::preparationHeaders()
{
    m_backend->on("GET", "/api/v1/a", Reply::envelope());
    auto client = makeClient();
    // The first request uses up the empty answer and the second gets "tok", so one client shows
    // both the absent and the present header.
    m_tokens.accessAnswers = { QString(), QStringLiteral("tok") };

    ApiRequest guest = ApiRequest::get("/api/v1/a");
    // The name differs from the client's only in case. The client's value has to replace it rather
    // than travel beside it, hence the count of 1 below.
    guest.setHeader("x-app-name", "caller-set");
    QVERIFY(awaitTask(client->fetchData(guest)).value);
    auto r = m_backend->lastRequest();
    QVERIFY(!r.hasHeader("Authorization")); // empty token counts as none
    QCOMPARE(r.header("X-App-Name"), std::string("merlowave"));
    QCOMPARE(r.headers.count("X-App-Name"), size_t(1));
    QCOMPARE(r.header("X-Net-State"), std::string("open"));
    QCOMPARE(r.header("Accept-Language"), std::string("en-US"));

    QVERIFY(awaitTask(client->fetchData(ApiRequest::get("/api/v1/a"))).value);
    QCOMPARE(m_backend->lastRequest().header("Authorization"), std::string("Bearer tok"));

    // The deletion call keeps what its caller set and awaits no token.
    ApiRequest deletion = ApiRequest::get("/api/v1/a");
    deletion.accountDeletionRequest = true;
    deletion.setHeader("Authorization", "Bearer callers");
    const int callsBefore = m_tokens.accessCalls;
    QVERIFY(awaitTask(client->fetchData(deletion)).value);
    QCOMPARE(m_backend->lastRequest().header("Authorization"), std::string("Bearer callers"));
    QCOMPARE(m_tokens.accessCalls, callsBefore);
}

// Each row is one way a 401 can be handled. A requests value of 2 means the call was resent, and
// expectedStatus stays 401 even when the resend failed for another reason.
void TestApiClient::recovery401_data()
{
    QTest::addColumn<QStringList>("accessAnswers");
    QTest::addColumn<QString>("refreshAnswer");
    QTest::addColumn<QString>("resend"); // "accept", "401", "500", "drop"
    QTest::addColumn<bool>("multipart");
    QTest::addColumn<bool>("deletion");
    QTest::addColumn<int>("expectedStatus"); // 200: the resend's success
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<int>("expired");

    const QStringList old { QStringLiteral("old") };
    QTest::newRow("no Authorization") << QStringList { QString() } << "good"
                                      << "accept" << false << false << 401 << 1 << 0 << 0;
    // Asked again after the 401, the provider still answers "old", the token just rejected, so
    // only a forced refresh can yield another one.
    QTest::newRow("same token: forced refresh, resend") << old << "good"
                                                        << "accept" << false << false << 200 << 2 << 1 << 0;
    // The first send takes "old" at index 0. After the 401 the second question gives "good" at
    // index 1, which differs from the rejected token, so the request is resent with no refresh.
    QTest::newRow("fresh token: resend without refresh") << QStringList { "old", "good" } << "unused"
                                                         << "accept" << false << false << 200 << 2 << 0 << 0;
    QTest::newRow("refresh gives none") << old << ""
                                        << "accept" << false << false << 401 << 1 << 1 << 1;
    // A 401 for a freshly refreshed token expires the session. The 500 and the dropped body in the
    // next two rows say nothing about the token, so the hook stays uncalled there.
    QTest::newRow("resend 401") << old << "new"
                                << "401" << false << false << 401 << 2 << 1 << 1;
    QTest::newRow("resend 500") << old << "good"
                                << "500" << false << false << 401 << 2 << 1 << 0;
    QTest::newRow("resend transport failure") << old << "good"
                                              << "drop" << false << false << 401 << 2 << 1 << 0;
    // The refresh still runs, leaving the provider with "good", but the upload goes out once and
    // the caller gets the 401.
    QTest::newRow("multipart never resent") << old << "good"
                                            << "accept" << true << false << 401 << 1 << 1 << 0;
    QTest::newRow("deletion request not recovered") << old << "good"
                                                    << "accept" << false << true << 401 << 1 << 0 << 0;
}

void TestApiClient::recovery401()
{
    QFETCH(QStringList, accessAnswers);
    QFETCH(QString, refreshAnswer);
    QFETCH(QString, resend);
    QFETCH(bool, multipart);
    QFETCH(bool, deletion);
    QFETCH(int, expectedStatus);
    QFETCH(int, requests);
    QFETCH(int, refreshes);
    QFETCH(int, expired);

    // The two messages tell the answers apart: the caller must see "first" even when the resend
    // produced an error of its own.
    const Reply first = Reply::error(401, 401, "first");
    Reply second = Reply::envelope(QJsonObject { { "resent", true } });
    if (resend == "401")
        second = Reply::error(401, 401, "second");
    else if (resend == "500")
        second = Reply::error(500, 500, "second");
    else if (resend == "drop")
        second = Reply::envelope(QJsonObject { { "pad", QString(300, 'p') } })
                     .withFault(FakeBackend::Fault::DropMidBody);
    m_backend->onSequence("*", "/api/v1/r", { first, second });

    m_tokens.accessAnswers = accessAnswers;
    m_tokens.refreshAnswer = refreshAnswer;
    auto client = makeClient();
    ApiRequest req = ApiRequest::post("/api/v1/r", QJsonObject { { "k", 1 } });
    if (multipart)
        req.multipart = { { "avatar", "a.png", "image/png", "png" } };
    // The client adds no token to a deletion request, so the header is set by hand. Without it the
    // row would only repeat the "no Authorization" case.
    if (deletion) {
        req.accountDeletionRequest = true;
        req.setHeader("Authorization", "Bearer old");
    }
    const auto result = awaitTask(client->fetchData(req));
    QVERIFY(result.done);
    if (expectedStatus == 200) {
        QVERIFY(result.value);
        QCOMPARE(result.value->value("resent").toBool(), true);
    } else {
        const auto error = result.errorAs<ApiException>();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(expectedStatus));
        QCOMPARE(error->message(), QStringLiteral("first"));
    }
    QCOMPARE(int(m_backend->requestCount()), requests);
    QCOMPARE(m_tokens.refreshCalls, refreshes);
    QCOMPARE(m_sessionExpired, expired);
    // The resend must repeat the body exactly and carry the prepared headers again. Its token is
    // the refreshed one, or the second entry of accessAnswers, "good", when no refresh took place.
    if (requests == 2) {
        const auto all = m_backend->requests();
        QCOMPARE(all[0].header("Authorization"), std::string("Bearer old"));
        QCOMPARE(all[1].header("Authorization"),
            "Bearer " + (refreshes ? refreshAnswer : QString("good")).toStdString());
        QCOMPARE(all[1].body, all[0].body);
        QCOMPARE(all[1].header("X-Net-State"), std::string("open"));
    }
}

// Rows that fire a hook stand beside near misses: the upgrade hook needs data to be an object, and
// the deletion hook needs the number 1001, not the text.
void TestApiClient::hooksStillFail_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("upgrades");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("code"); // -1: none

    QTest::newRow("426 with a policy")
        << 426
        << QByteArray(R"({"code":426,"message":"upgrade","data":{"status":"force", "latest_build":9}})") << 1
        << 0 << 426;
    QTest::newRow("426 without data")
        << 426 << QByteArray(R"({"code":426,"message":"upgrade"})") << 0 << 0 << 426;
    QTest::newRow("426 data not an object")
        << 426 << QByteArray(R"({"message":"u","data":[1]})") << 0 << 0 << -1;
    QTest::newRow("403 code 1001") << 403 << QByteArray(R"({"code":1001,"message":"gone"})") << 0 << 1
                                   << 1001;
    QTest::newRow("403 code \"1001\" as text")
        << 403 << QByteArray(R"({"code":"1001","message":"gone"})") << 0 << 0 << -1;
    QTest::newRow("403 other code") << 403 << QByteArray(R"({"code":1002,"message":"no"})") << 0 << 0 << 1002;
}

void TestApiClient::hooksStillFail()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, upgrades);
    QFETCH(int, deleted);
    QFETCH(int, code);
    m_backend->on("GET", "/api/v1/h", Reply::text(body.toStdString(), status, "application/json"));
    auto client = makeClient();
    const auto result = awaitTask(client->fetchData(ApiRequest::get("/api/v1/h")));
    const auto error = result.errorAs<ApiException>();
    QVERIFY(error);
    QCOMPARE(error->statusCode(), std::optional<int>(status));
    QCOMPARE(error->code(), code < 0 ? std::nullopt : std::optional<int>(code));
    QCOMPARE(m_upgrades.size(), upgrades);
    if (upgrades)
        QCOMPARE(m_upgrades[0].value("latest_build").toInt(), 9);
    QCOMPARE(m_accountDeleted, deleted);

    // Its owner clears the upgrade hook only while it is still its own.
    client->clearUpgradeHook(nullptr);
    client->clearUpgradeHook(this);
    // The same answer after the hook is cleared must not add an entry: in the policy row the list
    // stays at 1 instead of growing to 2.
    awaitTask(client->fetchData(ApiRequest::get("/api/v1/h")));
    QCOMPARE(m_upgrades.size(), upgrades);
}

// An empty message marks a success row, in which dataKey is checked; failure rows never read
// dataKey.
void TestApiClient::envelope_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("dataKey"); // success: a key expected in data, "" for an empty map
    QTest::addColumn<QString>("message"); // failure: the message ("*": any transport text)
    QTest::addColumn<int>("code"); // -1: none
    const QByteArray json = "application/json";

    QTest::newRow("code 0") << 200 << json << QByteArray(R"({"code":0,"data":{"x":1}})") << "x"
                            << "" << -1;
    QTest::newRow("code \"0\" as text") << 200 << json << QByteArray(R"({"code":"0","data":{"x":1}})") << "x"
                                        << "" << -1;
    // Only a JSON number counts as a code. The text "5" is taken as no code, so the 200 stands as
    // a success, and the text "7" in the 400 row likewise yields none.
    QTest::newRow("code as text 5 is success")
        << 200 << json << QByteArray(R"({"code":"5","data":{"x":1}})") << "x"
        << "" << -1;
    QTest::newRow("no code") << 200 << json << QByteArray(R"({"data":{"x":1}})") << "x"
                             << "" << -1;
    QTest::newRow("text body") << 200 << QByteArray("text/plain") << QByteArray("hello") << ""
                               << "" << -1;
    // The content type decides, not the content: parsed as JSON this body would fail with code 3,
    // but as text it gives an empty map.
    QTest::newRow("JSON text under a text type")
        << 200 << QByteArray("text/plain") << QByteArray(R"({"code":3,"data":{"x":1}})") << ""
        << "" << -1;
    QTest::newRow("list as data") << 200 << json << QByteArray(R"({"code":0,"data":[1,2]})") << ""
                                  << "" << -1;
    QTest::newRow("list body") << 200 << json << QByteArray(R"([{"code":7}])") << ""
                               << "" << -1;
    QTest::newRow("code 0 without data") << 200 << json << QByteArray(R"({"code":0})") << ""
                                         << "" << -1;
    QTest::newRow("non-zero code") << 200 << json << QByteArray(R"({"code":9041,"message":"limit"})") << ""
                                   << "limit" << 9041;
    // A null message gives the fallback text, whereas the number 42 in the next row becomes the
    // text "42".
    QTest::newRow("non-zero code, no message")
        << 200 << json << QByteArray(R"({"code":12,"message":null})") << ""
        << "Request failed" << 12;
    QTest::newRow("number as message") << 200 << json << QByteArray(R"({"code":12,"message":42})") << ""
                                       << "42" << 12;
    QTest::newRow("503 page") << 503 << QByteArray("text/html") << QByteArray("<html>down</html>") << ""
                              << ApiException::serviceUnavailableText() << -1;
    // A 503 swaps the server's message for the fixed text but keeps the code: "busy" is dropped
    // and 9042 survives.
    QTest::newRow("503 with code") << 503 << json << QByteArray(R"({"code":9042,"message":"busy"})") << ""
                                   << ApiException::serviceUnavailableText() << 9042;
    QTest::newRow("500 envelope") << 500 << json << QByteArray(R"({"code":5000,"message":"boom"})") << ""
                                  << "boom" << 5000;
    QTest::newRow("404 text") << 404 << QByteArray("text/plain") << QByteArray("nope") << ""
                              << "*" << -1;
    QTest::newRow("400 envelope, code as text") << 400 << json << QByteArray(R"({"code":"7"})") << ""
                                                << "Request failed" << -1;
}

void TestApiClient::envelope()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, dataKey);
    QFETCH(QString, message);
    QFETCH(int, code);
    m_backend->on("GET", "/api/v1/e", Reply::text(body.toStdString(), status, contentType.toStdString()));
    auto client = makeClient();
    const auto result = awaitTask(client->fetchData(ApiRequest::get("/api/v1/e")));
    QVERIFY(result.done);
    if (message.isEmpty()) {
        // The exception text is passed along so that a failing row shows what was thrown; the
        // check before it covers errors of another type.
        QVERIFY2(result.value, result.errorAs<ApiException>() ? result.errorAs<ApiException>()->what() : "");
        if (dataKey.isEmpty())
            QVERIFY(result.value->isEmpty());
        else
            QVERIFY(result.value->contains(dataKey));
        return;
    }
    const auto error = result.errorAs<ApiException>();
    QVERIFY(error);
    if (message == "*")
        QVERIFY(!error->message().isEmpty());
    else
        QCOMPARE(error->message(), message);
    QCOMPARE(error->statusCode(), std::optional<int>(status));
    QCOMPARE(error->code(), code < 0 ? std::nullopt : std::optional<int>(code));
}

void TestApiClient::preparationKeepsArrivalOrder()
{
    m_backend->onPrefix("GET", "/api/v1/n/", Reply::envelope());
    const int n = 16;
    QStringList tokens;
    for (int i = 0; i < n; ++i)
        tokens << QStringLiteral("t%1").arg(i);
    // One token per request, t0 to t15, so the token a request carries tells when it was prepared.
    m_tokens.accessAnswers = tokens;
    // Every token call suspends, so the loop below starts all 16 requests while the first still
    // waits. Preparations running side by side would push maxInFlight above 1.
    m_tokens.delayMs = 15;
    auto client = makeClient();
    std::vector<std::shared_ptr<TestSupport::TaskResult<QJsonObject>>> results;
    for (int i = 0; i < n; ++i)
        results.push_back(
            startTask(client->fetchData(ApiRequest::get(ApiPath::v1({ "n", QString::number(i) })))));
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(results.begin(), results.end(), [](auto &r) { return r->done; }), 60000);
    for (const auto &r : results)
        QVERIFY(r->value);
    QCOMPARE(m_tokens.maxInFlight, 1);
    // Request i was prepared i-th: it carries the i-th token.
    for (const auto &r : m_backend->requests()) {
        // Requests may reach the backend out of order, so the match is by path and not by
        // position: "/api/v1/n/7" gives "7" and requires "Bearer t7".
        const std::string index = r.rawPath.substr(std::string("/api/v1/n/").size());
        QCOMPARE(r.header("Authorization"), "Bearer t" + index);
    }
}

void TestApiClient::concurrentRejectionsShareOneRefresh()
{
    m_backend->onPrefix("GET", "/api/v1/c/", acceptOnly("good"));
    m_tokens.accessAnswers = { QStringLiteral("old") };
    m_tokens.refreshAnswer = QStringLiteral("good");
    // The suspended refresh gives other rejected requests time to come back and ask for one too.
    m_tokens.delayMs = 20;
    auto client = makeClient();
    const int n = 10;
    std::vector<std::shared_ptr<TestSupport::TaskResult<QJsonObject>>> results;
    for (int i = 0; i < n; ++i)
        results.push_back(
            startTask(client->fetchData(ApiRequest::get(ApiPath::v1({ "c", QString::number(i) })))));
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(results.begin(), results.end(), [](auto &r) { return r->done; }), 60000);
    for (const auto &r : results)
        QVERIFY(r->value);
    // Requests rejected together are recovered one after another: the first refreshes, the
    // later ones find its token.
    QCOMPARE(m_tokens.refreshCalls, 1);
    QCOMPARE(m_sessionExpired, 0);
    // Every request succeeded exactly once with the fresh token; each rejected one was resent once.
    int fresh = 0, rejected = 0;
    for (const auto &r : m_backend->requests()) {
        fresh += r.header("Authorization") == "Bearer good";
        rejected += r.header("Authorization") == "Bearer old";
    }
    QCOMPARE(fresh, n);
    // How many requests leave with "old" depends on timing: one rejection makes 11 requests in
    // all, ten make 20. The sum below rules out requests carrying any other token.
    QVERIFY(rejected >= 1);
    QCOMPARE(int(m_backend->requestCount()), fresh + rejected);
}

void TestApiClient::pathAndQueryAreEncoded()
{
    m_backend->onPrefix("GET", "/api/v1/podcast/", Reply::envelope());
    auto client = makeClient();
    // The last segment holds characters that would end the path, open a query or fragment, or
    // start an escape, and it must remain one segment. In the query a space turns into %20 and a
    // plus sign into %2B, so the two cannot be confused.
    const ApiRequest req = ApiRequest::get(
        ApiPath::v1({ "podcast", "shows", "a/b?c#d %" }), { { "q", "c++ & co=1" }, { "lang", "日本" } });
    QVERIFY(awaitTask(client->fetchData(req)).value);
    const auto r = m_backend->lastRequest();
    QCOMPARE(r.rawPath, std::string("/api/v1/podcast/shows/a%2Fb%3Fc%23d%20%25"));
    QCOMPARE(r.query, std::string("q=c%2B%2B%20%26%20co%3D1&lang=%E6%97%A5%E6%9C%AC"));
    QCOMPARE(r.param("q"), std::string("c++ & co=1"));

    // URL handling resolves "." and ".." away and an empty segment changes the path's shape, so v1
    // throws before there is a request. "..." and "a.b" have no special meaning and pass
    // unchanged.
    for (const QString &bad : { QString(), QStringLiteral("."), QStringLiteral("..") }) {
        bool thrown = false;
        try {
            ApiPath::v1({ "podcast", "shows", bad });
        } catch (const ApiException &) {
            thrown = true;
        }
        QVERIFY2(thrown, qPrintable(bad));
    }
    QCOMPARE(
        ApiPath::v1({ "podcast", "shows", "...", "a.b" }), QStringLiteral("/api/v1/podcast/shows/.../a.b"));
}

void TestApiClient::timeoutsFreeTheQueue()
{
    m_backend->on("GET", "/api/v1/stall", Reply::envelope().withFault(FakeBackend::Fault::Stall));
    m_backend->on("GET", "/api/v1/ok", Reply::envelope(QJsonObject { { "x", 1 } }));
    m_tokens.accessAnswers = { QStringLiteral("tok") };
    auto client = makeClient();
    ApiClient::Timeouts t;
    // Short enough for the stalled transfer to give up well within the 30 seconds waited below. It
    // is set before either request starts.
    t.transferMs = 300;
    client->setTimeouts(t);
    auto stalled = startTask(client->fetchData(ApiRequest::get("/api/v1/stall")));
    auto next = startTask(client->fetchData(ApiRequest::get("/api/v1/ok")));
    QTRY_VERIFY_WITH_TIMEOUT(stalled->done && next->done, 30000);
    QVERIFY(next->value);
    const auto error = stalled->errorAs<ApiException>();
    QVERIFY(error);
    // A timeout is a transport failure, so the exception has a message but no status code.
    QCOMPARE(error->statusCode(), std::nullopt);
    QVERIFY(!error->message().isEmpty());
    m_backend->releaseStalled();
}

void TestApiClient::headersNeverReachTheLog()
{
    QStringList lines;
    QMutex mutex;
    Log::setSink([&](Log::Level, const QString &line) {
        QMutexLocker lock(&mutex);
        lines << line;
    });
    m_backend->on("GET", "/api/v1/s", acceptOnly("secret-fresh-token"));
    m_backend->on("GET", "/api/v1/down", Reply::error(500, 1, "down"));
    // Each confidential value contains the word "secret" and the paths do not, so one search finds
    // a leak. This token is rejected first, which makes the client log a retry as well as the
    // later failure.
    m_tokens.accessAnswers = { QStringLiteral("secret-old-token") };
    m_tokens.refreshAnswer = QStringLiteral("secret-fresh-token");
    auto client = makeClient();
    ApiRequest req = ApiRequest::get("/api/v1/s");
    req.setHeader("apikey", "secret-apikey");
    req.setHeader("X-Internal-Debug-Token", "secret-debug");
    req.setHeader("X-Account-Deletion-Token", "secret-deletion");
    QVERIFY(awaitTask(client->fetchData(req)).value);
    // The copy keeps the confidential headers and changes just the path, so the failure is logged
    // for a request that carries them.
    ApiRequest failing = req;
    failing.path = "/api/v1/down";
    QVERIFY(awaitTask(client->fetchData(failing)).error);
    Log::setSink({});
    // An empty log would pass the search below without proving anything, so the expected lines are
    // required first.
    QVERIFY(lines.size() >= 4);
    QVERIFY(lines.join('\n').contains("API-retry response GET"));
    QVERIFY(lines.join('\n').contains("API failed GET"));
    for (const QString &line : std::as_const(lines))
        QVERIFY2(!line.contains("secret"), qPrintable(line));
}

// Provides a QCoreApplication, whose event loop drives the timers, sockets and coroutines without
// a display.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
