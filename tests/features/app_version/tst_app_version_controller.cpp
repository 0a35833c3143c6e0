/*
 * Runs a real AppVersionController through start-up, resume, manual check and update opening, and
 * compares the pages, prompts, notices, links and requests that come out. Rig joins the controller
 * to the real API client, version check and store, with a fake backend and clock at the edges and
 * UI callbacks that record what they are asked to do. Most tests set the backend reply first, then
 * await a controller task, then read the records. Only the logger lives outside Rig, renewed
 * around each test. The disk image address test works on UpdateUrls directly and needs no
 * controller.
 */
#include "channel_names.h"
#include "fake_backend.h"
#include "features/app_version/app_version_controller.h"
#include "method_channel.h"
#include "services/api/api_client.h"
#include "services/api/api_path.h"
#include "services/app_version/app_version_api.h"
#include "services/logger/app_logger.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "services/storage/key_value_store.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using TestSupport::awaitTask;
using TestSupport::startTask;
using Reply = FakeBackend::Reply;

namespace {

// Malformed or non-object JSON gives an empty object, not an error, so a typo in a literal shows
// up as a policy without fields.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Both calls finish at once with an empty token, so no request in these tests waits for a sign-in.
class NoTokens final : public AccessTokenSource {
public:
    QCoro::Task<QString> accessToken() override { co_return QString(); }
    QCoro::Task<QString> refreshedAccessToken() override { co_return QString(); }
};

// The controller on the real API client against the fake backend, with a recorded screen.
struct Rig {
    // Members are destroyed from the bottom up, so the controller goes before the check, the check
    // before the api and client, and those before the tokens, clock and store whose addresses they
    // were given.
    QTemporaryDir dir;
    FakeBackend backend;
    KeyValueStore store;
    FakeClock clock;
    NoTokens tokens;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<AppVersionApi> api;
    std::unique_ptr<AppRuntimeConfigService> runtime;
    std::unique_ptr<AppVersionCheck> check;
    std::unique_ptr<AppVersionController> controller;
    ChannelMessenger messenger;
    std::unique_ptr<MethodChannel> updaterHost;

    // The page the controller believes is showing. replaceStack moves it, and a test sets it by
    // hand to imitate navigation from elsewhere.
    QString route = u"/"_s;
    QStringList stacks; // every replaceStack
    // A running total of prompts opened; closing one does not lower it.
    int prompts = 0;
    QStringList notices;
    QList<QUrl> opened;
    // The answer given for each link. With false the controller goes on to its next candidate, so
    // opened then shows the whole search.
    bool openResult = true;

    // Build 50 is the yardstick for the policies below: a latest_build of 60 is ahead of it and 50
    // is already satisfied. The callbacks capture this and the services hold member addresses, so
    // a Rig has to stay where it was built.
    explicit Rig(const QString &channel = u"deb"_s, qint64 build = 50, UpdateUrls::Settings urls = testUrls())
    {
        store.open(dir.path());
        backend.start();
        client = std::make_unique<ApiClient>(
            QUrl(backend.baseUrl()), [] { return u"open"_s; }, [] { return HeaderList(); }, &tokens);
        api = std::make_unique<AppVersionApi>(client.get());
        runtime = std::make_unique<AppRuntimeConfigService>(&store);
        check = std::make_unique<AppVersionCheck>(
            [this] { return api->bootstrap(); }, &store, &clock, build, runtime.get());
        AppVersionController::Dependencies deps;
        deps.check = check.get();
        deps.store = &store;
        deps.messenger = &messenger;
        deps.channel = channel;
        deps.urls = std::move(urls);
        // The address is recorded before the answer is given, so refused links are listed too.
        deps.openUrl = [this](const QUrl &url) {
            opened << url;
            return openResult;
        };
        deps.ui.currentRoute = [this] { return route; };
        // Moving route here lets the controller find itself on the new page at its next look. The
        // null test covers a call made while the controller is still being constructed.
        deps.ui.replaceStack = [this](const QString &name) {
            stacks << name;
            route = name;
            if (controller)
                controller->promptEnded(); // a new stack takes any dialog with it
        };
        // Nothing reports the end of the prompt by itself: it counts as showing until a test
        // dismisses it, calls promptEnded() or the stack is replaced.
        deps.ui.showPrompt = [this](AppVersionController *, const QString &, const QString &) { ++prompts; };
        // Reports the end within the same call, so promptShowing() is already false when
        // dismissOptionalUpdate() returns.
        deps.ui.closePrompt = [this] { controller->promptEnded(); };
        deps.ui.notice = [this](const QString &, const QString &message) { notices << message; };
        controller = std::make_unique<AppVersionController>(std::move(deps));
        // Ties the controller to the client, which is how a 426 on an unrelated request can reach
        // it. It comes after the assignment above because the callbacks use the controller
        // pointer.
        controller->onInit(client.get());
    }
    // Static, so that it can be a default argument and a test can change a copy before building
    // its Rig.
    static UpdateUrls::Settings testUrls()
    {
        UpdateUrls::Settings s;
        s.dmgDownloadBase = u"https://files.example.org/storage/apps/merlowave/"_s;
        s.downloadPage = u"https://example.org/download"_s;
        s.releasePage = u"https://example.org/download/linux"_s;
        s.appStoreId = u"123"_s;
        s.appStoreHosts = { u"apps.apple.com"_s, u"itunes.apple.com"_s };
        return s;
    }
    // May be called again in the middle of a test; the next check that reaches the backend then
    // gets the new policy.
    void serve(const char *policyJson, const char *runtimeJson = "{}")
    {
        QJsonObject data;
        data.insert(u"version_policy"_s, parse(policyJson));
        data.insert(u"runtime_config"_s, parse(runtimeJson));
        backend.on("GET", "/api/v1/app/bootstrap", Reply::envelope(data));
    }
    // Counts requests that reached the backend, so a check answered from the cached copy leaves it
    // unchanged.
    int bootstrapCalls() { return backend.requestCount("GET", "/api/v1/app/bootstrap"); }
    // The prompt is scheduled for the next turn of the event loop.
    void settle()
    {
        // Two passes, so that work queued during the first also gets its turn.
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }
};

} // namespace

// Qt Test calls init() before and cleanup() after each data row, and a function ending in _data
// fills the table for its namesake.
class TestAppVersionController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // The new logger starts without records from earlier rows, which the search for a warning
        // in futureCheckTimeIsNotTrusted() depends on.
        m_logger = std::make_unique<AppLogger>(false);
        m_logger->installAsLogSink();
    }
    void cleanup() { m_logger.reset(); }

    void forcePolicyAtStartShowsTheForcePageOnce()
    {
        Rig rig;
        rig.serve(R"({"status":"force","latest_build":60})");
        QVERIFY(awaitTask(rig.controller->bootstrap()).done);
        QCOMPARE(rig.stacks, QStringList { u"/force-upgrade"_s });
        QVERIFY(!rig.controller->isBootstrapping());
        // Back at "/" (a refused restart): the known policy applies again, no second check.
        rig.route = u"/"_s;
        QVERIFY(awaitTask(rig.controller->bootstrap()).done);
        QCOMPARE(rig.stacks, (QStringList { u"/force-upgrade"_s, u"/force-upgrade"_s }));
        QCOMPARE(rig.bootstrapCalls(), 1);
        // While a force policy is known every resume asks; a lifted block starts over at "/".
        rig.serve(R"({"status":"none"})");
        QVERIFY(awaitTask(rig.controller->handleAppResumed()).done);
        QCOMPARE(rig.bootstrapCalls(), 2);
        // The route was still the force page, left there by replaceStack, so lifting the block
        // appears as a third stack.
        QCOMPARE(rig.stacks.last(), u"/"_s);
    }

    void optionalPolicyPromptsUntilPutOff()
    {
        Rig rig(u"deb"_s, 40);
        // The 3600 seconds match the clock steps of 3600'000 ms below. The resume before the first
        // step uses the cached copy and the one after it asks again, which with the start-up check
        // makes two requests.
        rig.serve(R"({"status":"optional","latest_build":42})", R"({"ttl_seconds":3600})");
        awaitTask(rig.controller->bootstrap());
        rig.settle();
        QCOMPARE(rig.prompts, 1);
        QVERIFY(rig.controller->promptShowing());
        // "Later" stores the build and closes the prompt.
        rig.controller->dismissOptionalUpdate();
        QVERIFY(!rig.controller->promptShowing());
        QCOMPARE(rig.store.number(AppVersionController::dismissedBuildKey), 42.0);
        // Resume within the time to live (the cached copy) and after it (a backend check): 42
        // is not offered again.
        awaitTask(rig.controller->handleAppResumed());
        rig.clock.advanceMs(3600'000);
        awaitTask(rig.controller->handleAppResumed());
        QCOMPARE(rig.bootstrapCalls(), 2);
        QCOMPARE(rig.prompts, 1);
        // The manual check offers it regardless.
        awaitTask(rig.controller->checkUpdateManually());
        QCOMPARE(rig.prompts, 2);
        // Ends the manual prompt without putting anything off. Left open, it would keep the resume
        // below from showing build 43.
        rig.controller->promptEnded();
        // A higher build is offered by the next check that receives it.
        rig.serve(R"({"status":"optional","latest_build":43})");
        rig.clock.advanceMs(3600'000);
        awaitTask(rig.controller->handleAppResumed());
        QCOMPARE(rig.prompts, 3);
        // One prompt at a time.
        rig.clock.advanceMs(3600'000);
        // Build 43 was never put off and its time to live is over, so only the prompt still open
        // holds the count at 3.
        awaitTask(rig.controller->handleAppResumed());
        QCOMPARE(rig.prompts, 3);
        // Optional updates have left the page stack alone through all these steps.
        QVERIFY(rig.stacks.isEmpty());
    }

    // Put off in an earlier run: the next start does not offer the same build.
    void dismissedBuildIsNotOfferedAtStart()
    {
        Rig rig(u"deb"_s, 40);
        // Written before bootstrap(), which has to find it in the store as a previous run would
        // have left it.
        rig.store.setValue(AppVersionController::dismissedBuildKey, 42.0);
        rig.serve(R"({"status":"optional","latest_build":42})");
        awaitTask(rig.controller->bootstrap());
        rig.settle();
        QCOMPARE(rig.prompts, 0);
        // Only the prompt is held back; the policy itself is still received and kept.
        QVERIFY(rig.controller->policy() && rig.controller->policy()->isOptional());
    }

    // A 426 from any request, whatever the status of its policy, opens the force page; with a
    // "none" policy the next resume goes back to "/".
    void upgradeRequiredFromAnyRequest()
    {
        Rig rig;
        // Starting from "none" leaves the stacks empty, so the force page seen later can only come
        // from the 426.
        rig.serve(R"({"status":"none"})");
        awaitTask(rig.controller->bootstrap());
        rig.route = u"/home"_s;
        rig.backend.on("GET", "/api/v1/podcast/charts",
            Reply::error(426, 426, "upgrade", parse(R"({"message":"too old"})")));
        const ApiRequest request = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"charts"_s }));
        // Sent through the client directly, with no controller call involved.
        auto failed = awaitTask(rig.client->fetchData(request));
        QVERIFY(failed.error);
        QCOMPARE(rig.stacks, QStringList { u"/force-upgrade"_s });
        // The page opened although the policy still says "none": the 426 alone was enough.
        QCOMPARE(rig.controller->policy()->status, u"none"_s);
        // The page is there already: a second 426 does not push it again.
        awaitTask(rig.client->fetchData(request));
        QCOMPARE(rig.stacks.size(), 1);
        awaitTask(rig.controller->handleAppResumed());
        QCOMPARE(rig.stacks.last(), u"/"_s);
    }

    void resumeWhileTheStartupCheckRunsDoesNothing()
    {
        Rig rig;
        // Built by hand because serve() has no way to add the stall.
        QJsonObject data { { u"version_policy"_s, parse(R"({"status":"force","latest_build":60})") } };
        rig.backend.on(
            "GET", "/api/v1/app/bootstrap", Reply::envelope(data).withFault(FakeBackend::Fault::Stall));
        // Before the start-up check ever ran, a resume does nothing either.
        QVERIFY(awaitTask(rig.controller->handleAppResumed()).done);
        // Started without waiting, since the reply is held until releaseStalled() and awaiting it
        // here would block the steps that follow.
        auto startup = startTask(rig.controller->bootstrap());
        QTRY_COMPARE(rig.backend.stalledCount(), 1);
        QVERIFY(rig.controller->isBootstrapping());
        // Joins the check already running: the request count stays at 1, both tasks end on the one
        // reply, and the force page opens once.
        auto second = startTask(rig.controller->bootstrap());
        QVERIFY(awaitTask(rig.controller->handleAppResumed()).done);
        QCOMPARE(rig.bootstrapCalls(), 1);
        rig.backend.releaseStalled();
        QTRY_VERIFY(startup->done && second->done);
        QCOMPARE(rig.bootstrapCalls(), 1);
        QCOMPARE(rig.stacks, (QStringList { u"/force-upgrade"_s }));
    }

    // A stored check time far in the future is not trusted: the check runs, and offline only a
    // cached hard block locks the app.
    void futureCheckTimeIsNotTrusted_data()
    {
        // aheadMs is how far the stored check time lies past the fake clock, checks whether a
        // request is expected, and warned whether the log mentions the future time.
        QTest::addColumn<qint64>("aheadMs");
        QTest::addColumn<QByteArray>("cached");
        QTest::addColumn<bool>("checks");
        QTest::addColumn<bool>("forcePage");
        QTest::addColumn<bool>("warned");
        // A lead of 200 s is tolerated and the cached copy counts as fresh, while 400 s in the
        // next row is not; the limit lies between them.
        QTest::newRow("200 s ahead, fresh")
            << qint64(200'000) << QByteArray(R"({"status":"optional","latest_build":60})") << false << false
            << false;
        QTest::newRow("400 s ahead") << qint64(400'000)
                                     << QByteArray(R"({"status":"optional","latest_build":60})") << true
                                     << false << true;
        // A known force policy is always checked; offline, only a hard block keeps the page.
        QTest::newRow("force for a newer build")
            << qint64(400'000) << QByteArray(R"({"status":"force","latest_build":60})") << true << false
            << false;
        // The block names build 50, the Rig's own. The row above has "force" without a block, so
        // the failed check leaves that app open.
        QTest::newRow("hard block") << qint64(400'000)
                                    << QByteArray(R"({"status":"force","blocked":true,"build_number":50})")
                                    << true << true << false;
    }
    void futureCheckTimeIsNotTrusted()
    {
        QFETCH(qint64, aheadMs);
        QFETCH(QByteArray, cached);
        QFETCH(bool, checks);
        QFETCH(bool, forcePage);
        QFETCH(bool, warned);
        Rig rig;
        // The 503 plays the part of being offline: the request goes out but brings no policy,
        // leaving only the cached one to decide.
        rig.backend.on("GET", "/api/v1/app/bootstrap", Reply::empty(503));
        rig.store.setValue(AppVersionCheck::lastCheckedAtKey, double(rig.clock.nowMs() + aheadMs));
        rig.store.setValue(AppVersionCheck::cachedPolicyKey, QString::fromUtf8(cached));
        awaitTask(rig.controller->bootstrap());
        rig.settle();
        // Asks only whether a request was made, so the number of attempts after the 503 does not
        // matter.
        QCOMPARE(rig.bootstrapCalls() > 0, checks);
        QCOMPARE(!rig.stacks.isEmpty(), forcePage);
        bool warning = false;
        for (const auto &r : m_logger->records())
            warning = warning || r.text().contains(u"last check time is in the future"_s);
        QCOMPARE(warning, warned);
    }

    void manualCheckNotices_data()
    {
        QTest::addColumn<QByteArray>("policy");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::newRow("none") << QByteArray(R"({"status":"none"})") << 200
                              << u"settings.checkUpdate.latest"_s;
        // Build 50 equals the running build, so an optional policy has nothing to offer and gives
        // the same notice as "none".
        QTest::newRow("satisfied") << QByteArray(R"({"status":"optional","latest_build":50})") << 200
                                   << u"settings.checkUpdate.latest"_s;
        QTest::newRow("failed") << QByteArray("{}") << 500 << u"settings.checkUpdate.failed"_s;
    }
    void manualCheckNotices()
    {
        QFETCH(QByteArray, policy);
        QFETCH(int, status);
        QFETCH(QString, notice);
        Rig rig;
        QJsonObject data { { u"version_policy"_s, QJsonDocument::fromJson(policy).object() } };
        rig.backend.on("GET", "/api/v1/app/bootstrap", Reply::envelope(data, 0, "ok", status));
        awaitTask(rig.controller->checkUpdateManually());
        // Comparing the whole list also proves that one check gives exactly one notice.
        QCOMPARE(rig.notices, QStringList { notice });
        QVERIFY(!rig.controller->isCheckingManually());
    }

    // Only https addresses reach the browser; the first that opens ends the search.
    void openUpdate_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("releasePage");
        QTest::addColumn<QByteArray>("policy");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<bool>("failedNotice");
        // The primary link is on a host outside appStoreHosts and the fallback on one inside it,
        // so one policy serves all three rows.
        const QByteArray foreign = R"({"status":"optional","latest_build":60,"latest_version":"1.2.0",
            "primary_url":"https://evil.example.net/app/id1","fallback_urls":["https://apps.apple.com/app/id9"]})";
        QTest::newRow("linux release page")
            << u"deb"_s << u"https://example.org/download/linux"_s << foreign
            << QStringList { u"https://example.org/download/linux"_s } << false;
        // The policy's own links do not step in on this channel: nothing is opened and the user
        // gets the failure notice.
        QTest::newRow("http release page refused")
            << u"deb"_s << u"http://example.org/download/linux"_s << foreign << QStringList {} << true;
        // The first address is built from appStoreId "123", the second is the policy's fallback.
        // Both are refused by openResult, so the search runs to its end and the notice follows.
        QTest::newRow("store channel: no foreign host, no deep link")
            << u"ios"_s << QString() << foreign
            << QStringList { u"https://apps.apple.com/app/id123"_s, u"https://apps.apple.com/app/id9"_s }
            << true;
    }
    void openUpdate()
    {
        QFETCH(QString, channel);
        QFETCH(QString, releasePage);
        QFETCH(QByteArray, policy);
        QFETCH(QStringList, opened);
        QFETCH(bool, failedNotice);
        auto urls = Rig::testUrls();
        urls.releasePage = releasePage;
        Rig rig(channel, 50, urls);
        // Refusing links makes the store row try each candidate. The release page row needs true,
        // so that its one link opens and no notice appears.
        rig.openResult = false;
        if (!opened.isEmpty() && channel == u"deb")
            rig.openResult = true;
        QJsonObject data { { u"version_policy"_s, QJsonDocument::fromJson(policy).object() } };
        rig.backend.on("GET", "/api/v1/app/bootstrap", Reply::envelope(data));
        // Loads the policy that openUpdate() takes its links from.
        awaitTask(rig.controller->checkUpdateManually());
        awaitTask(rig.controller->openUpdate());
        QStringList got;
        for (const QUrl &u : rig.opened)
            got << u.toString();
        QCOMPARE(got, opened);
        QCOMPARE(rig.notices.contains(u"upgrade.openStoreFailed"_s), failedNotice);
        QVERIFY(!rig.controller->isOpeningUpdate());
    }

    // The disk image channel asks the host's updater first; a true answer opens no link, and
    // a second tap while it runs does nothing.
    void dmgChannelAsksTheUpdaterFirst()
    {
        for (const bool updaterStarts : { true, false }) {
            Rig rig(u"dmg"_s);
            int calls = 0;
            // Keeps the updater's reply open, so the first openUpdate() is still running when the
            // second is tried.
            MethodReply held;
            // The host end of the messenger given to the controller. It is declared after calls
            // and held, which its handler captures by reference, so it is destroyed before them.
            MethodChannel host(&rig.messenger, ChannelNames::sparkle, ChannelSide::Host);
            host.setMethodCallHandler([&](const QString &method, const QVariant &, const MethodReply &reply) {
                QCOMPARE(method, u"checkForUpdates"_s);
                ++calls;
                held = reply;
            });
            rig.serve(R"({"status":"force","latest_build":70,"latest_version":"1.2.0"})");
            awaitTask(rig.controller->bootstrap());
            auto first = startTask(rig.controller->openUpdate());
            QTRY_COMPARE(calls, 1);
            QVERIFY(rig.controller->isOpeningUpdate());
            // The second call returns while the first still waits, and the handler count checked
            // below stays at 1.
            QVERIFY(awaitTask(rig.controller->openUpdate()).done);
            // True ends the update there. False falls back to the disk image link, where version
            // 1.2.0 and build 70 give the file name 1.2.0+70.dmg.
            held(MethodResult::success(updaterStarts));
            QTRY_VERIFY(first->done);
            QCOMPARE(calls, 1);
            const QList<QUrl> expected = updaterStarts
                ? QList<QUrl> {}
                : QList<QUrl> { QUrl(u"https://files.example.org/storage/apps/merlowave/1.2.0+70.dmg"_s) };
            QCOMPARE(rig.opened, expected);
        }
    }

    void dmgAddress_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint64>("build");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        // Blanks around the version are trimmed and the two trailing slashes become one: " 1.2.0 "
        // with build 7 ends in /1.2.0+7.dmg.
        QTest::newRow("plain") << u" 1.2.0 "_s << qint64(7) << u"https://h.example/storage//"_s
                               << u"https://h.example/storage/1.2.0+7.dmg"_s;
        // This row and the two below each spoil one ingredient, the build, the version or the
        // base, and each is enough to leave no address.
        QTest::newRow("build 0") << u"1.2.0"_s << qint64(0) << u"https://h.example"_s << QString();
        QTest::newRow("no version") << u" "_s << qint64(7) << u"https://h.example"_s << QString();
        QTest::newRow("only slashes") << u"1.2.0"_s << qint64(7) << u"///"_s << QString();
    }
    void dmgAddress()
    {
        QFETCH(QString, version);
        QFETCH(qint64, build);
        QFETCH(QString, base);
        QFETCH(QString, expected);
        AppVersionPolicy p;
        p.latestVersion = version;
        p.latestBuild = build;
        // A missing result is turned into an empty string, so an empty expected value means that
        // no address was made.
        QCOMPARE(UpdateUrls::macosDmgUrlForPolicy(p, base).value_or(QString()), expected);
        // Without a disk image the download page is the only candidate.
        if (expected.isEmpty()) {
            auto s = Rig::testUrls();
            // Uses the row's base here too, so candidates() meets the same input that gave no disk
            // image above.
            s.dmgDownloadBase = base;
            QCOMPARE(UpdateUrls::candidates(u"dmg"_s, p, s), QStringList { s.downloadPage });
        }
    }

private:
    std::unique_ptr<AppLogger> m_logger;
};

// Supplies main() with an application object and event loop support. The moc include after it is
// needed because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAppVersionController)
#include "tst_app_version_controller.moc"
