/*
 * Checks how the client's runtime configuration is read from JSON, applied to the service, cached
 * in a key-value store and loaded again. Literal JSON goes through parse() into
 * AppRuntimeConfig::fromJson, and the result is compared with expected values or the built-in
 * defaults. A LogCapture created before the calls under test gathers their warnings, as a fallback
 * may be silent or logged. Service tests pass either a null store, to work in memory, or a store
 * opened in a temporary directory.
 */
#include "services/logger/log.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "services/storage/key_value_store.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Text that is not valid JSON, or whose top level is not an object, yields an empty object, so a
// typo in a test literal looks like an empty configuration.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Collects warnings while alive.
struct LogCapture {
    QStringList warnings;
    QStringList infos;
    LogCapture()
    {
        // The sink captures this, so the object must stay where it was built. Lines of other
        // levels are dropped.
        Log::setSink([this](Log::Level level, const QString &line) {
            if (level == Log::Level::Warning)
                warnings << line;
            else if (level == Log::Level::Info)
                infos << line;
        });
    }
    // Replaces the lambda, whose captured pointer would otherwise dangle once this object is gone.
    ~LogCapture() { Log::setSink({}); }
};
} // namespace

class TestRuntimeConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs each slot with the _data slot of the same name and runs it once per row, with
    // a fresh LogCapture each time.
    void ttl_data();
    void ttl();
    void contactMethods_data();
    void contactMethods();
    void extrasAndRoundTrip();
    void bootstrapPayloadDefaults();
    void cachedAcrossRestart();
    void unreadableCacheGivesDefaults_data();
    void unreadableCacheGivesDefaults();
    void captchaOverride();
};

// Accepted values are held between 3600 and 604800 seconds, so 60 becomes 3600 and 700000 becomes
// 604800. An absent or null field silently gives 86400, while an unusable value gives 86400 with
// one warning.
void TestRuntimeConfig::ttl_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("ttl");
    QTest::addColumn<int>("warnings");
    QTest::newRow("absent") << QByteArray("{}") << qint64(86400) << 0;
    QTest::newRow("null") << QByteArray(R"({"ttl_seconds":null})") << qint64(86400) << 0;
    QTest::newRow("60 clamps up") << QByteArray(R"({"ttl_seconds":60})") << qint64(3600) << 0;
    QTest::newRow("700000 clamps down") << QByteArray(R"({"ttl_seconds":700000})") << qint64(604800) << 0;
    QTest::newRow("text 7200") << QByteArray(R"({"ttl_seconds":"7200"})") << qint64(7200) << 0;
    // A fractional number is cut to 7200, but the same digits as text are refused in the last row:
    // text must be a whole number.
    QTest::newRow("7200.9 truncates") << QByteArray(R"({"ttl_seconds":7200.9})") << qint64(7200) << 0;
    QTest::newRow("true warns") << QByteArray(R"({"ttl_seconds":true})") << qint64(86400) << 1;
    QTest::newRow("text 7200.9 warns") << QByteArray(R"({"ttl_seconds":"7200.9"})") << qint64(86400) << 1;
}

void TestRuntimeConfig::ttl()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, ttl);
    QFETCH(int, warnings);
    LogCapture log;
    const AppRuntimeConfig config = AppRuntimeConfig::fromJson(parse(json));
    QCOMPARE(config.ttlSeconds, ttl);
    QCOMPARE(log.warnings.size(), warnings);
    // QCOMPARE leaves the function on a mismatch, so once the counts agree the first warning is
    // known to exist.
    if (warnings)
        QVERIFY(log.warnings[0].startsWith("[RuntimeConfig] failed to parse \"ttl_seconds\" as int: value="));
    if (warnings)
        QVERIFY(log.warnings[0].endsWith("; keeping fallback 86400"));
}

void TestRuntimeConfig::contactMethods_data()
{
    QTest::addColumn<QByteArray>("wechat");
    // When this is true, type and target are not looked at; those rows fill them with 0 and an
    // empty string.
    QTest::addColumn<bool>("keepsDefault");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("target"); // the target of its type

    // A url of spaces only counts as missing, and with empty text nothing is left to point at, so
    // the default stays without a warning.
    QTest::newRow("url type, blank url, empty text")
        << QByteArray(R"({"type":"url","url":"  ","text":""})") << true << 0 << 0 << "";
    QTest::newRow("unknown type warns")
        << QByteArray(R"({"type":"phone","text":"123"})") << true << 1 << 0 << "";
    // A usable url is not enough: with no type the entry is not guessed from its fields.
    QTest::newRow("url without type") << QByteArray(R"({"url":"https://x.test"})") << true << 0 << 0 << "";
    // The type is trimmed and matched without regard to case, and text serves as the address when
    // there is no email field.
    QTest::newRow("EMAIL with spaces, text only")
        << QByteArray(R"({"type":"  EMAIL ","text":"me@x.test"})") << false << 0
        << int(AppRuntimeContactType::Email) << "me@x.test";
    QTest::newRow("url type") << QByteArray(R"({"type":"url","url":" https://x.test/a "})") << false << 0
                              << int(AppRuntimeContactType::Url) << "https://x.test/a";
    QTest::newRow("not an object") << QByteArray(R"("wechat-id")") << true << 0 << 0 << "";
}

void TestRuntimeConfig::contactMethods()
{
    QFETCH(QByteArray, wechat);
    QFETCH(bool, keepsDefault);
    QFETCH(int, warnings);
    QFETCH(int, type);
    QFETCH(QString, target);
    LogCapture log;
    // The row's bytes are spliced in as they are, so each must be a valid JSON value. A broken one
    // would make parse() return an empty object and pass for a kept default.
    const QJsonObject json = parse("{\"contact\":{\"wechat\":" + wechat + "}}");
    const AppRuntimeConfig config = AppRuntimeConfig::fromJson(json);
    QCOMPARE(log.warnings.size(), warnings);
    if (warnings)
        QCOMPARE(log.warnings[0],
            QStringLiteral("[RuntimeConfig] unknown \"contact.wechat.type\": phone; keeping fallback"));
    if (keepsDefault) {
        // The entry is compared as a whole: a refused one must not leave some of its own fields
        // mixed into the default.
        QVERIFY(config.contact.wechat == AppRuntimeContactConfig::defaultWechat());
        return;
    }
    QCOMPARE(int(config.contact.wechat.type), type);
    const auto &m = config.contact.wechat;
    QCOMPARE(m.type == AppRuntimeContactType::Email ? m.emailTarget() : m.urlTarget(), target);
    // The JSON names only wechat, so its neighbour must still hold its own default.
    QVERIFY(config.contact.rednote == AppRuntimeContactConfig::defaultRednote());
}

void TestRuntimeConfig::extrasAndRoundTrip()
{
    const QJsonObject json = parse(
        R"({"config_version":7,"ttl_seconds":7200,"captcha_provider":"Turnstile", "contact":{"email":{"type":"email","email":"help@x.test"}}, "podcast":{"search_source":"server","categories":[1,2]},"feature_x":{"on":true}})");
    LogCapture log;
    AppRuntimeConfigService service(nullptr);
    const AppRuntimeConfig config = AppRuntimeConfig::fromJson(json);
    // The version arrives as the number 7 and is kept as text.
    QCOMPARE(config.configVersion, QStringLiteral("7"));
    QCOMPARE(config.captchaProvider(), CaptchaProvider::CloudflareTurnstile);
    // QJsonObject returns its keys sorted, hence feature_x before podcast. Both are kept as
    // extras, though only feature_x is reported below.
    QCOMPARE(config.extras.keys(), (QStringList { "feature_x", "podcast" }));
    service.applyRemoteConfig(config);
    // Comparing the full list also proves that neither parsing nor applying logged any other
    // warning, since the capture began before both.
    QCOMPARE(log.warnings,
        QStringList {
            "[RuntimeConfig] fields not recognized by this client version (kept in extras untouched): "
            "feature_x" });
    QVERIFY(log.infos.last().startsWith("[RuntimeConfig] applied {"));
    QVERIFY(AppRuntimeConfig::fromJson(config.toJson()) == config);

    // Only "podcast" among the extras: no warning.
    log.warnings.clear();
    service.applyRemoteConfig(AppRuntimeConfig::fromJson(parse(R"({"podcast":{}})")));
    QVERIFY(log.warnings.isEmpty());
    // Absent provider: the slider.
    QCOMPARE(service.captchaProvider(), CaptchaProvider::ZuSliderCaptcha);
}

void TestRuntimeConfig::bootstrapPayloadDefaults()
{
    // The policy is a list instead of an object and the runtime configuration is absent; each
    // falls back on its own.
    const AppBootstrapPayload payload
        = AppBootstrapPayload::fromJson(parse(R"({"version_policy":[1],"other":1})"));
    QCOMPARE(payload.versionPolicy.status, QStringLiteral("none"));
    QVERIFY(payload.runtimeConfig == AppRuntimeConfig());
    QVERIFY(payload.runtimeConfig.contact.email == AppRuntimeContactConfig::defaultEmail());
}

void TestRuntimeConfig::cachedAcrossRestart()
{
    // Declared first so that it is destroyed last: the directory must outlast both stores opened
    // in it.
    QTemporaryDir dir;
    const AppRuntimeConfig remote = AppRuntimeConfig::fromJson(parse(
        R"({"config_version":"v3","ttl_seconds":7200,"captcha_provider":"turnstile","podcast":{"a":1}})"));
    {
        // This scope ends the first run. The service is destroyed before the store it points to,
        // and both are gone before the directory is opened again.
        KeyValueStore store;
        QVERIFY(store.open(dir.path()));
        AppRuntimeConfigService service(&store);
        QVERIFY(service.config() == AppRuntimeConfig()); // nothing cached yet
        QSignalSpy changed(&service, &AppRuntimeConfigService::configChanged);
        service.applyRemoteConfig(remote);
        // Checked with no event loop turn in between, so the signal must be emitted within
        // applyRemoteConfig, and once only.
        QCOMPARE(changed.size(), 1);
        // The write is not awaited: it reaches the file on the next turn of the event loop.
        QTRY_VERIFY([&] {
            // Reads the file itself, not the store's memory. While it is missing or lacks the key
            // the lambda gives false, and QTRY_VERIFY processes events and tries again until its
            // timeout.
            QFile f(store.filePath());
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("app_runtime_config.cached");
        }());
    }
    KeyValueStore again;
    QVERIFY(again.open(dir.path()));
    AppRuntimeConfigService restarted(&again);
    // Nothing was applied to this service, so the values can only have come from the file.
    QVERIFY(restarted.config() == remote);
    QCOMPARE(restarted.bootstrapTtl(), std::chrono::seconds(7200));
    QCOMPARE(restarted.captchaProvider(), CaptchaProvider::CloudflareTurnstile);
    QCOMPARE(restarted.config().extras.value("podcast").toObject().value("a").toInt(), 1);
}

// The cached values are strings holding JSON text. An empty string counts as nothing cached and
// stays silent; broken text and a valid list both warn, as only an object will do.
void TestRuntimeConfig::unreadableCacheGivesDefaults_data()
{
    QTest::addColumn<QJsonValue>("cached");
    QTest::addColumn<int>("warnings");
    QTest::newRow("not JSON") << QJsonValue("{nope") << 1;
    QTest::newRow("JSON list") << QJsonValue("[1,2]") << 1;
    QTest::newRow("empty") << QJsonValue("") << 0;
}

void TestRuntimeConfig::unreadableCacheGivesDefaults()
{
    QFETCH(QJsonValue, cached);
    QFETCH(int, warnings);
    QTemporaryDir dir;
    KeyValueStore store;
    QVERIFY(store.open(dir.path()));
    // The value must be stored, and the capture begun, before the service is built, because the
    // cache is read during construction.
    store.setValue(AppRuntimeConfigService::cacheKey, cached);
    LogCapture log;
    AppRuntimeConfigService service(&store);
    QVERIFY(service.config() == AppRuntimeConfig());
    QCOMPARE(service.bootstrapTtl(), std::chrono::seconds(86400));
    QCOMPARE(log.warnings.size(), warnings);
}

void TestRuntimeConfig::captchaOverride()
{
    AppRuntimeConfigService service(nullptr);
    QCOMPARE(service.captchaProvider(), CaptchaProvider::ZuSliderCaptcha);
    QCOMPARE(service.toggleCaptchaProviderOverride(), CaptchaProvider::CloudflareTurnstile);
    QCOMPARE(service.toggleCaptchaProviderOverride(), CaptchaProvider::ZuSliderCaptcha);
    // Each toggle flips the provider in effect, starting from the slider. The third leaves
    // Turnstile forced, so the return to the slider below can only come from clearing the
    // override.
    QCOMPARE(service.toggleCaptchaProviderOverride(), CaptchaProvider::CloudflareTurnstile);
    // The next configuration clears the override.
    service.applyRemoteConfig(AppRuntimeConfig::fromJson(parse(R"({"captcha_provider":"slider"})")));
    QVERIFY(!service.captchaProviderOverride());
    QCOMPARE(service.captchaProvider(), CaptchaProvider::ZuSliderCaptcha);
    // Outer spaces and case are ignored but the hyphen is not, so this matches no provider and
    // falls back to the slider.
    QCOMPARE(CaptchaProviders::fromConfigValue(" Turn-Stile "), CaptchaProvider::ZuSliderCaptcha);
    QCOMPARE(CaptchaProviders::fromConfigValue(" TURNSTILE "), CaptchaProvider::CloudflareTurnstile);
}

// Creates a QCoreApplication, whose event loop the delayed store write needs. The moc include must
// follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRuntimeConfig)
#include "tst_runtime_config.moc"
