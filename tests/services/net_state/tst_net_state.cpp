/*
 * Checks how the app decides whether the network is open or restricted, and when it asks again. A
 * probe fetches the target list, tries the targets and turns to open as soon as one answer is
 * enough to prove reach; otherwise it stays restricted. Some tests send real requests to local
 * fake backends, while others pass in a probe function, so that run sharing, age and fallback can
 * be tested without a network. Time for the age rule comes from a fake clock. Log lines are caught
 * through the global sink, which has to be cleared before the captured lists go away.
 */
#include "fake_backend.h"
#include "services/api/api_client.h"
#include "services/logger/log.h"
#include "services/net_state/net_state_service.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>

using TestSupport::awaitTask;
using TestSupport::startTask;
using Reply = FakeBackend::Reply;

namespace {

// The backend's target list, scripted; counts its calls.
struct Targets {
    QStringList list;
    bool fail = false;
    int calls = 0;
    int delayMs = 0;

    // The coroutine works on this object's members, so a Targets must outlive every task it hands
    // out. The tests declare it before the service for that reason.
    QCoro::Task<QStringList> fetch()
    {
        // Counted before any wait or throw, so calls that fail or are still pending are included.
        ++calls;
        if (delayMs)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (fail)
            throw ApiException(QStringLiteral("Network error"));
        QStringList copy = list; // co_return of a member would move from it
        co_return copy;
    }
};

// Fills the client's token parameter without any sign-in; both calls finish at once.
class NoTokens final : public AccessTokenSource {
public:
    QCoro::Task<QString> accessToken() override { co_return QString(); }
    QCoro::Task<QString> refreshedAccessToken() override { co_return QString(); }
};

} // namespace

class TestNetState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void requestsCarryRestrictedBeforeTheFirstProbe();
    void anyAnswerMeansReachable_data();
    void anyAnswerMeansReachable();
    void unreachableTargetsStayRestricted();
    void concurrentCallsShareOneRun();
    void staleness();
    void failingTargetListUsesBuiltIns();

private:
    std::unique_ptr<FakeBackend> m_backend;
    FakeClock m_clock;
};

void TestNetState::init()
{
    m_backend = std::make_unique<FakeBackend>();
    QVERIFY(m_backend->start());
    // Assigned in place, so the address passed to the services stays the same from test to test.
    m_clock = FakeClock();
}

void TestNetState::cleanup()
{
    m_backend.reset();
}

void TestNetState::requestsCarryRestrictedBeforeTheFirstProbe()
{
    Targets targets;
    NetStateService service([&targets] { return targets.fetch(); }, &m_clock);
    // Restricted is the starting state: before any probe has finished, nothing shows that the
    // network is open.
    QCOMPARE(service.headerValue(), QStringLiteral("restricted"));
    m_backend->on("GET", "/api/v1/x", Reply::envelope());
    NoTokens tokens;
    // The client gets a function rather than a fixed value, so the header can follow the service's
    // state.
    ApiClient client(
        QUrl(m_backend->baseUrl()), [&service] { return service.headerValue(); }, [] { return HeaderList(); },
        &tokens);
    const ApiRequest request = ApiRequest::get("/api/v1/x");
    QVERIFY(awaitTask(client.fetchData(request)).value);
    QCOMPARE(m_backend->lastRequest().header("X-Net-State"), std::string("restricted"));
}

// The status does not matter: an error page or a redirect proves that the host was reached just as
// well as content does.
void TestNetState::anyAnswerMeansReachable_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("404") << 404;
    QTest::newRow("redirect, not followed") << 302;
    QTest::newRow("206") << 206;
}

void TestNetState::anyAnswerMeansReachable()
{
    QFETCH(int, status);
    m_backend->on(
        "GET", "/probe", Reply::text("x", status).withHeader("Location", "http://127.0.0.1:1/elsewhere"));
    // Starting and stopping a backend gives a URL whose port was free a moment ago, so a
    // connection to it is refused.
    FakeBackend closed;
    QVERIFY(closed.start());
    const QString deadUrl = closed.baseUrl() + "/gone";
    closed.stop();

    Targets targets;
    // One dead target and one that answers: a single success is enough for open.
    targets.list = { deadUrl, m_backend->baseUrl() + "/probe" };
    NetStateService service([&targets] { return targets.fetch(); }, &m_clock);
    QSignalSpy changed(&service, &NetStateService::stateChanged);
    QStringList infos;
    Log::setSink([&](Log::Level level, const QString &line) {
        if (level == Log::Level::Info)
            infos << line;
    });
    QVERIFY(awaitTask(service.probe()).done);
    QCOMPARE(service.state(), NetState::Open);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(infos, QStringList { "Net state flipped restricted -> open (targets=2)" });

    const auto r = m_backend->lastRequest();
    QCOMPARE(r.header("User-Agent"), std::string("merlowave/1.0"));
    // Asks for the first two bytes only, which keeps the probe small when the target is a large
    // file.
    QCOMPARE(r.header("Range"), std::string("bytes=0-1"));
    QCOMPARE(r.header("Accept"), std::string("*/*"));
    QCOMPARE(m_backend->requestCount(), size_t(1)); // the redirect was not followed

    // The same result again: no log line, no notification.
    infos.clear();
    m_clock.advanceMs(NetStateService::staleAfterMs);
    QVERIFY(awaitTask(service.probe()).done);
    // The sink refers to local variables, so it must be removed before they go out of scope.
    Log::setSink({});
    QVERIFY2(infos.isEmpty(), qPrintable(infos.join('|')));
    QCOMPARE(changed.size(), 1);
}

void TestNetState::unreachableTargetsStayRestricted()
{
    m_backend->on("GET", "/stall", Reply::envelope().withFault(FakeBackend::Fault::Stall));
    FakeBackend closed;
    QVERIFY(closed.start());
    const QString deadUrl = closed.baseUrl() + "/";
    closed.stop();
    Targets targets;
    // Three ways to fail: a refused connection, a server that accepts but does not answer, and a
    // scheme that is not HTTP.
    targets.list = { deadUrl, m_backend->baseUrl() + "/stall", "ftp://127.0.0.1/" };
    NetStateService service([&targets] { return targets.fetch(); }, &m_clock);
    QSignalSpy changed(&service, &NetStateService::stateChanged);
    // The stalled target is given up after the 3 s limit.
    QVERIFY(awaitTask(service.probe(), 60000).done);
    QCOMPARE(service.state(), NetState::Restricted);
    // The state was restricted from the start, so a failed probe is no change and sends no signal.
    QCOMPARE(changed.size(), 0);
    m_backend->releaseStalled();
}

void TestNetState::concurrentCallsShareOneRun()
{
    Targets targets;
    targets.list = { "https://a.test/" };
    // The delay keeps the first run open long enough for the second call to arrive during it.
    targets.delayMs = 50;
    int probes = 0;
    NetStateService service([&targets] { return targets.fetch(); }, &m_clock,
        [&probes](QUrl, std::chrono::milliseconds) -> QCoro::Task<bool> {
            ++probes;
            // The task comes from an inner lambda without captures. A coroutine lambda reads its
            // captures from the closure object, which may be gone when it resumes, so the counting
            // is done in the outer, ordinary function.
            return []() -> QCoro::Task<bool> { co_return true; }();
        });
    // Both calls start before the event loop runs, so the second finds the first still waiting for
    // its list and joins it.
    auto first = startTask(service.probe());
    auto second = startTask(service.probe());
    QTRY_VERIFY_WITH_TIMEOUT(first->done && second->done, 30000);
    QCOMPARE(targets.calls, 1);
    QCOMPARE(probes, 1);
    QCOMPARE(service.state(), NetState::Open);
    // Once finished, the next call runs again.
    QVERIFY(awaitTask(service.probe()).done);
    QCOMPARE(targets.calls, 2);
}

void TestNetState::staleness()
{
    Targets targets;
    targets.list = { "https://a.test/" };
    NetStateService service([&targets] { return targets.fetch(); }, &m_clock,
        [](QUrl, std::chrono::milliseconds) -> QCoro::Task<bool> {
            // Every probe fails here, yet the run still counts as done: age depends on when a
            // probe ran, not on its result.
            return []() -> QCoro::Task<bool> { co_return false; }();
        });
    QVERIFY(awaitTask(service.probeIfStale()).done); // never probed: probes
    QCOMPARE(targets.calls, 1);
    m_clock.advanceMs(599'000);
    QVERIFY(awaitTask(service.probeIfStale()).done);
    QCOMPARE(targets.calls, 1);
    // Now 600,000 ms since the first probe, and that exact age already counts as stale. The
    // skipped call at 599,000 ms did not restart the count.
    m_clock.advanceMs(1'000);
    QVERIFY(awaitTask(service.probeIfStale()).done);
    QCOMPARE(targets.calls, 2);
}

void TestNetState::failingTargetListUsesBuiltIns()
{
    Targets targets;
    targets.fail = true;
    QStringList probed;
    NetStateService service([&targets] { return targets.fetch(); }, &m_clock,
        [&probed](QUrl url, std::chrono::milliseconds) -> QCoro::Task<bool> {
            // With every answer negative no target can end the run early, so the whole list is
            // recorded.
            probed << url.toString();
            return []() -> QCoro::Task<bool> { co_return false; }();
        });
    QStringList warnings;
    Log::setSink([&](Log::Level level, const QString &line) {
        if (level == Log::Level::Warning)
            warnings << line;
    });
    QVERIFY(awaitTask(service.probe()).done);
    Log::setSink({});
    // A failed fetch does not fail the probe: the built-in targets are tried in their own order,
    // and the error shows up only as one warning.
    QCOMPARE(probed, NetStateService::builtInTargets());
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings[0].startsWith("Load net probe targets failed"));
    // An empty list from the backend also falls back, without a warning.
    targets.fail = false;
    // Cleared so that the second run is compared alone; the list is still empty, but the fetch now
    // succeeds.
    probed.clear();
    QVERIFY(awaitTask(service.probe()).done);
    QCOMPARE(probed, NetStateService::builtInTargets());
}

QTEST_GUILESS_MAIN(TestNetState)
#include "tst_net_state.moc"
