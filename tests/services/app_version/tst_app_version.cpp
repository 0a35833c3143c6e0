/*
 * Exercises the app's version rules from JSON to decision. Policies are parsed and asked whether a
 * build needs an update, then an AppVersionCheck for build 50 combines a temporary store, a fake
 * clock and a scripted bootstrap call, so each case decides what was cached, when the last check
 * ran and what the backend answers. The API case instead runs an ApiClient against a local fake
 * server, to cover envelopes and HTTP errors. Store contents and clock must be set before the
 * check is asked, because its answer depends on both.
 */
#include "fake_backend.h"
#include "services/app_version/android_apk_update_service.h"
#include "services/app_version/app_version_api.h"
#include "services/app_version/app_version_check.h"
#include "services/logger/log.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "services/storage/key_value_store.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using TestSupport::awaitTask;
using Reply = FakeBackend::Reply;

namespace {

// Malformed text gives an empty object, not an error, so a typo in a test literal shows up as
// default values.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A bootstrap call that answers from a script, or fails as if offline.
class ScriptedBootstrap {
public:
    // Read on each fetch, so a test can go offline between two checks on the same object.
    bool offline = false;
    AppBootstrapPayload payload;
    // Raised before the offline throw, so failed attempts count as well.
    int calls = 0;

    // The exception is kept in the task and rethrown to whoever awaits it, as a failed network
    // call would be.
    QCoro::Task<AppBootstrapPayload> fetch()
    {
        ++calls;
        if (offline)
            throw ApiException(QStringLiteral("Network error"));
        AppBootstrapPayload copy = payload; // co_return of a member would move from it
        co_return copy;
    }
};

class NoTokens final : public AccessTokenSource {
public:
    QCoro::Task<QString> accessToken() override { co_return QString(); }
    QCoro::Task<QString> refreshedAccessToken() override { co_return QString(); }
};

} // namespace

class TestAppVersion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs each _data slot with the slot of the same name and runs the latter once per
    // row; the _data slots are not run as tests themselves.
    void policyFromJson_data();
    void policyFromJson();
    void requiresUpdate_data();
    void requiresUpdate();
    void allUrls();
    void gate_data();
    void gate();
    void offlineKeepsOnlyAHardBlock_data();
    void offlineKeepsOnlyAHardBlock();
    void backendCheckStoresAndApplies();
    void upgradePayload();
    void bootstrapApi();
    void apkProgressLabel_data();
    void apkProgressLabel();
};

// Streamed values must have exactly the column's type, hence the explicit QByteArray and qint64; a
// plain C string literal is stored as a QString and fits the status column.
void TestAppVersion::policyFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("buildNumber");
    QTest::addColumn<QString>("status");
    QTest::newRow("empty") << QByteArray("{}") << qint64(0) << "none";
    QTest::newRow("text 42") << QByteArray(R"({"build_number":"42"})") << qint64(42) << "none";
    // The fraction is cut off, not rounded, so 42.9 gives 42 and not 43. A null status reads like
    // a missing one.
    QTest::newRow("42.9") << QByteArray(R"({"build_number":42.9,"status":null})") << qint64(42) << "none";
    // Text that is not a number as a whole gives 0; neither the leading 4 nor the digits 42 are
    // picked out. The bad number leaves the status untouched.
    QTest::newRow("text 4x2") << QByteArray(R"({"build_number":"4x2","status":"force"})") << qint64(0)
                              << "force";
}

void TestAppVersion::policyFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, buildNumber);
    QFETCH(QString, status);
    const AppVersionPolicy p = AppVersionPolicy::fromJson(parse(json));
    QCOMPARE(p.buildNumber, buildNumber);
    QCOMPARE(p.status, status);
    // Reading back what was written must give an equal policy, since the cached copy goes through
    // the same JSON form.
    QVERIFY(AppVersionPolicy::fromJson(p.toJson()) == p);
    // The ten keys are written even for the "{}" row, so defaults are not left out. A field added
    // to the JSON changes this count.
    QCOMPARE(p.toJson().size(), 10);
}

void TestAppVersion::requiresUpdate_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("build");
    QTest::addColumn<bool>("required");
    // With latest_build 100, build 99 is older and must update, while 100 and 120 already satisfy
    // the policy.
    const QByteArray force100 = R"({"status":"force","latest_build":100})";
    QTest::newRow("force, older build") << force100 << qint64(99) << true;
    QTest::newRow("force, latest build") << force100 << qint64(100) << false;
    QTest::newRow("force, newer build") << force100 << qint64(120) << false;
    QTest::newRow("force, build 0") << force100 << qint64(0) << true;
    // The status is only "optional" here, yet an update is still required in three ways. Build 120
    // is newer than the latest but is the blocked one, 89 is below the minimum of 90, and 95
    // passes the minimum but is below the latest, 100.
    const QByteArray blocked
        = R"({"status":"optional","latest_build":100,"min_supported_build":90, "blocked":true,"build_number":120})";
    QTest::newRow("blocked newer build") << blocked << qint64(120) << true;
    QTest::newRow("below minimum") << blocked << qint64(89) << true;
    QTest::newRow("between minimum and latest") << blocked << qint64(95) << true;
    // Status values are case-sensitive, so "Force" is not taken for "force".
    QTest::newRow("Force is neither") << QByteArray(R"({"status":"Force"})") << qint64(1) << false;
    QTest::newRow("none") << QByteArray("{}") << qint64(0) << false;
    // Only a JSON boolean blocks. If the text "true" counted, build 7 would match build_number 7
    // and be blocked; as it is, 7 is above the latest build 5 and nothing is required.
    QTest::newRow("blocked only as text")
        << QByteArray(R"({"status":"force","latest_build":5,"blocked":"true", "build_number":7})")
        << qint64(7) << false;
}

void TestAppVersion::requiresUpdate()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, build);
    QFETCH(bool, required);
    QCOMPARE(AppVersionPolicy::fromJson(parse(json)).requiresUpdateForBuild(build), required);
}

// The primary URL comes first, entries are trimmed before they are compared, and blanks and
// repeats are dropped. The padded primary therefore equals the first fallback, and four candidates
// besides it shrink to one more URL.
void TestAppVersion::allUrls()
{
    const AppVersionPolicy p = AppVersionPolicy::fromJson(parse(
        R"({"primary_url":"  https://a.test/x  ","fallback_urls":["https://a.test/x","", "  ","https://b.test"]})"));
    QCOMPARE(p.allUrls(), (QStringList { "https://a.test/x", "https://b.test" }));
    // A bare string in place of the array is ignored, not treated as a list of one.
    const QJsonObject single = parse(R"({"fallback_urls":"https://a.test"})");
    QVERIFY(AppVersionPolicy::fromJson(single).allUrls().isEmpty());
}

// Each row places the last check relative to the fake clock's present. A time up to 300 s ahead is
// tolerated as clock drift; 400 s ahead makes the check due and logs a warning. In the past, the
// check is due as soon as the age reaches the ttl, so exactly 60 minutes with a ttl of 3600 s is
// due and 59 is not.
void TestAppVersion::gate_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<qint64>("agoSeconds"); // negative: in the future
    QTest::addColumn<qint64>("ttl");
    QTest::addColumn<bool>("due");
    QTest::addColumn<bool>("warns");
    QTest::newRow("never checked") << false << qint64(0) << qint64(86400) << true << false;
    QTest::newRow("200 s in the future") << true << qint64(-200) << qint64(86400) << false << false;
    QTest::newRow("300 s in the future") << true << qint64(-300) << qint64(86400) << false << false;
    QTest::newRow("400 s in the future") << true << qint64(-400) << qint64(86400) << true << true;
    QTest::newRow("59 min ago, ttl 1 h") << true << qint64(59 * 60) << qint64(3600) << false << false;
    QTest::newRow("60 min ago, ttl 1 h") << true << qint64(60 * 60) << qint64(3600) << true << false;
    QTest::newRow("61 min ago, ttl 1 h") << true << qint64(61 * 60) << qint64(3600) << true << false;
}

void TestAppVersion::gate()
{
    QFETCH(bool, stored);
    QFETCH(qint64, agoSeconds);
    QFETCH(qint64, ttl);
    QFETCH(bool, due);
    QFETCH(bool, warns);
    QTemporaryDir dir;
    KeyValueStore store;
    QVERIFY(store.open(dir.path()));
    FakeClock clock;
    AppRuntimeConfigService runtime(&store);
    // The check takes its ttl from this service. The rows stay at 3600 or above because fromJson
    // raises smaller values, as bootstrapApi() shows with 60.
    runtime.applyRemoteConfig(AppRuntimeConfig::fromJson(QJsonObject { { "ttl_seconds", ttl } }));
    // A negative agoSeconds is subtracted, so -400 stores a time 400,000 ms ahead of the clock.
    if (stored)
        store.setValue(AppVersionCheck::lastCheckedAtKey, double(clock.nowMs() - agoSeconds * 1000));
    ScriptedBootstrap backend;
    // A successful check applies the config in the reply, so the reply repeats the row's config
    // and leaves the ttl as it was.
    backend.payload.runtimeConfig = runtime.config();
    AppVersionCheck check([&backend] { return backend.fetch(); }, &store, &clock, 50, &runtime);

    QStringList warnings;
    // Installed before the gate is first asked, so that warnings from both calls below are
    // collected.
    Log::setSink([&](Log::Level level, const QString &line) {
        if (level == Log::Level::Warning)
            warnings << line;
    });
    // The gate is asked directly first; the number of backend calls below must then agree with its
    // answer.
    QCOMPARE(check.shouldCheckVersionOnOpen(), due);
    const auto result = awaitTask(check.resolvePolicyForOpen("startup"));
    Log::setSink({});
    QVERIFY(result.done);
    QCOMPARE(backend.calls, due ? 1 : 0);
    QCOMPARE(
        warnings.join("\n").contains("[AppVersion] last check time is in the future; refreshing now"), warns);
    // In the row 400 s ahead, this replaces the future time, so the next start is measured from
    // the present again.
    if (due) // a successful check records its time
        QCOMPARE(qint64(store.number(AppVersionCheck::lastCheckedAtKey)), clock.nowMs());
}

// The running build is 50 in all rows, and the backend cannot be reached. Only a block on build 50
// itself or a minimum above it, such as 51, still locks the app. A newer latest build, 60, is not
// enough to lock, but the copy stays for a later start. With latest build 40 the policy no longer
// concerns build 50, so the copy is removed without asking.
void TestAppVersion::offlineKeepsOnlyAHardBlock_data()
{
    QTest::addColumn<QByteArray>("cached");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("copyStays");
    QTest::addColumn<int>("asks"); // backend calls: a known force policy always asks
    QTest::newRow("blocked for this build")
        << QByteArray(R"({"status":"force","blocked":true,"build_number":50,"latest_build":60})") << true
        << true << 1;
    QTest::newRow("below the minimum")
        << QByteArray(R"({"status":"force","min_supported_build":51})") << true << true << 1;
    QTest::newRow("only a newer latest build")
        << QByteArray(R"({"status":"force","latest_build":60})") << false << true << 1;
    QTest::newRow("no longer applies")
        << QByteArray(R"({"status":"force","latest_build":40})") << false << false << 0;
    // Unreadable text counts as having no policy: the recent check time holds, so nothing is
    // asked, and the text is left in the store.
    QTest::newRow("unreadable copy") << QByteArray("{oops") << false << true << 0;
}

void TestAppVersion::offlineKeepsOnlyAHardBlock()
{
    QFETCH(QByteArray, cached);
    QFETCH(bool, locked);
    QFETCH(bool, copyStays);
    QFETCH(int, asks);
    QTemporaryDir dir;
    KeyValueStore store;
    QVERIFY(store.open(dir.path()));
    FakeClock clock;
    // Checked a minute ago: the cached force policy still makes the start ask the backend.
    store.setValue(AppVersionCheck::lastCheckedAtKey, double(clock.nowMs() - 60'000));
    store.setValue(AppVersionCheck::cachedPolicyKey, QString::fromUtf8(cached));
    ScriptedBootstrap backend;
    backend.offline = true;
    // Without a runtime config the default ttl applies. It is longer than the minute since the
    // last check, which is why the last two rows make no call.
    AppVersionCheck check([&backend] { return backend.fetch(); }, &store, &clock, 50, nullptr);
    const auto result = awaitTask(check.resolvePolicyForOpen("startup"));
    // The outer optional is the task's result and the inner one the policy. The offline error must
    // not escape here, even when no policy is left.
    QVERIFY(result.done && result.value);
    const std::optional<AppVersionPolicy> policy = *result.value;
    QCOMPARE(policy.has_value(), locked);
    // The policy kept by the check has to match the one returned, so both callers see the same
    // lock.
    QCOMPARE(check.policy().has_value(), locked);
    if (locked)
        QVERIFY(policy->isForce());
    QCOMPARE(store.contains(AppVersionCheck::cachedPolicyKey), copyStays);
    QCOMPARE(backend.calls, asks);
}

// bootstrapBackend() is called directly, so the last check time plays no part. The three answers
// go through one check object in sequence, each starting from the state the one before left
// behind.
void TestAppVersion::backendCheckStoresAndApplies()
{
    QTemporaryDir dir;
    KeyValueStore store;
    QVERIFY(store.open(dir.path()));
    FakeClock clock;
    AppRuntimeConfigService runtime(&store);
    ScriptedBootstrap backend;
    backend.payload = AppBootstrapPayload::fromJson(parse(
        R"({"version_policy":{"status":"optional","latest_build":60},"runtime_config":{"config_version":"c9","ttl_seconds":7200}})"));
    AppVersionCheck check([&backend] { return backend.fetch(); }, &store, &clock, 50, &runtime);
    auto result = awaitTask(check.bootstrapBackend("manual", false));
    QVERIFY(result.value && result.value->has_value());
    QCOMPARE((*result.value)->status, QStringLiteral("optional"));
    QCOMPARE(runtime.config().configVersion, QStringLiteral("c9"));
    // The policy read back from the store must equal the one held in memory.
    QVERIFY(check.readCachedPolicy() == check.policy());

    // A policy that does not apply removes the stored copy; "none" is kept as an answer.
    backend.payload.versionPolicy
        = AppVersionPolicy::fromJson(parse(R"({"status":"optional","latest_build":50})"));
    // Latest build 50 equals the running build, so the "optional" policy does not apply and the
    // result is an empty optional, not an error.
    result = awaitTask(check.bootstrapBackend("manual", false));
    QVERIFY(!result.value->has_value());
    QVERIFY(!store.contains(AppVersionCheck::cachedPolicyKey));
    backend.payload.versionPolicy = AppVersionPolicy();
    result = awaitTask(check.bootstrapBackend("manual", false));
    QCOMPARE((*result.value)->status, QStringLiteral("none"));

    // Without the cache fall-back a failure reaches the caller.
    backend.offline = true;
    result = awaitTask(check.bootstrapBackend("manual", false));
    QVERIFY(result.errorAs<ApiException>());
}

void TestAppVersion::upgradePayload()
{
    QTemporaryDir dir;
    KeyValueStore store;
    QVERIFY(store.open(dir.path()));
    FakeClock clock;
    ScriptedBootstrap backend;
    // The backend is never called here; a payload that came with another response is handed over
    // directly.
    AppVersionCheck check([&backend] { return backend.fetch(); }, &store, &clock, 50, nullptr);
    // A 426 without status is a "none" policy: adopted (the force page opens for it).
    const auto none = check.adoptUpgradePayload(QJsonObject { { "message", "update" } });
    QVERIFY(none && none->status == "none");
    QVERIFY(check.readCachedPolicy() == none);
    // A force policy this build already satisfies is not adopted.
    const QJsonObject satisfied = parse(R"({"status":"force","latest_build":50})");
    // Latest build 50 is not newer than the running build 50, even though the status is "force".
    QVERIFY(!check.adoptUpgradePayload(satisfied));
}

void TestAppVersion::bootstrapApi()
{
    FakeBackend backend;
    QVERIFY(backend.start());
    NoTokens tokens;
    ApiClient client(
        QUrl(backend.baseUrl()), [] { return QStringLiteral("restricted"); }, [] { return HeaderList(); },
        &tokens);
    QList<QJsonObject> upgrades;
    // The hook is set before the first request, so the single entry expected at the end also shows
    // that the first three replies did not trigger it.
    client.setUpgradeHook(this, [&](const QJsonObject &data) { upgrades << data; });
    AppVersionApi api(&client);

    backend.on("GET", "/api/v1/app/bootstrap",
        Reply::envelope(parse(
            R"({"version_policy":{"status":"force","latest_build":3}, "runtime_config":{"ttl_seconds":60}})")));
    auto result = awaitTask(api.bootstrap());
    QVERIFY(result.value);
    QVERIFY(result.value->versionPolicy.isForce());
    // The server sent 60 s, and the ttl is raised to the lower limit of 3600 s, which keeps a
    // small value from causing constant checks.
    QCOMPARE(result.value->runtimeConfig.ttlSeconds, qint64(3600));

    // Registering the same route again replaces its reply. Empty data is valid and gives the
    // default policy and config.
    backend.on("GET", "/api/v1/app/bootstrap", Reply::envelope(QJsonObject {}));
    result = awaitTask(api.bootstrap());
    QVERIFY(result.value);
    QCOMPARE(result.value->versionPolicy.status, QStringLiteral("none"));
    QVERIFY(result.value->runtimeConfig == AppRuntimeConfig());

    // A nonzero code in the envelope becomes an ApiException that carries it, so the caller never
    // receives a payload.
    backend.on("GET", "/api/v1/app/bootstrap", Reply::envelope(QJsonObject {}, 4001, "maintenance"));
    result = awaitTask(api.bootstrap());
    auto error = result.errorAs<ApiException>();
    QVERIFY(error);
    QCOMPARE(error->code(), std::optional<int>(4001));

    // A 426 does two things: the hook receives the policy data, and the request still fails for
    // its caller with the status code.
    backend.on("GET", "/api/v1/app/bootstrap",
        Reply::error(426, 426, "upgrade", parse(R"({"status":"force","latest_build":9})")));
    result = awaitTask(api.bootstrap());
    error = result.errorAs<ApiException>();
    QVERIFY(error);
    QCOMPARE(error->statusCode(), std::optional<int>(426));
    QCOMPARE(upgrades.size(), 1);
    QCOMPARE(upgrades[0].value("latest_build").toInt(), 9);
}

void TestAppVersion::apkProgressLabel_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("label");
    QTest::newRow("no stage") << QString() << 0.5 << QString();
    QTest::newRow("stage only") << u"upgrade.preparingApk"_s << 0.0 << u"T(upgrade.preparingApk)"_s;
    QTest::newRow("rounded") << u"upgrade.downloadingApk"_s << 0.426 << u"T(upgrade.downloadingApk) 43%"_s;
    QTest::newRow("capped") << u"upgrade.installingApk"_s << 1.7 << u"T(upgrade.installingApk) 100%"_s;
    QTest::newRow("not a number") << u"upgrade.apkInstallFailed"_s << qQNaN() << u"T(upgrade.apkInstallFailed)"_s;
}

void TestAppVersion::apkProgressLabel()
{
    QFETCH(QString, stage);
    QFETCH(double, progress);
    QFETCH(QString, label);
    // Wrapping the key shows in the result which key was looked up, without loading translations.
    const auto translate = [](const QString &key) -> QString { return u"T("_s + key + u')'; };
    QCOMPARE(AndroidApkUpdateService::progressLabel(stage, progress, translate), label);
    // Nothing starts the installer on the desktop.
    AndroidApkUpdateService idle;
    QVERIFY(!idle.busy());
    QCOMPARE(idle.progress(), 0.0);
    QVERIFY(idle.stageKey().isEmpty());
}

// Needs no display, but still creates the application object whose event loop the awaited tasks
// and the local server use.
QTEST_GUILESS_MAIN(TestAppVersion)
#include "tst_app_version.moc"
