/*
 * Checks how the environment, endpoint addresses, version label, channel, device id and request
 * headers are worked out from stored values, process variables and injected sources. Qt Test calls
 * init() before each test function and each data row, which gives them a cleared store and reset
 * global state. The _data functions fill a table whose columns the matching test fetches by name.
 * Expected values are literals or are worked out a second way, so a changed rule shows up as a
 * failing row.
 */
#include "app/app_config.h"
#include "services/app_info/app_info_service.h"
#include "services/storage/key_value_store.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestAppIdentity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void storedEnvironment_data();
    void storedEnvironment();
    void savedEnvironmentWaitsForRestart();
    void endpoints_data();
    void endpoints();
    void builtInEndpointsAreHttps();
    void packageInfo_data();
    void packageInfo();
    void channel_data();
    void channel();
    void deviceIdFromGuidIsStable();
    void deviceIdFallbackIsStored();
    void headers();

private:
    // One directory serves the whole run, so init() has to clear what the previous test saved.
    // Members are destroyed in reverse order, so the store goes before the directory it lives in.
    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_store;
};

void TestAppIdentity::init()
{
    // Both keep process-wide state: the environment is fixed once it has been read, and the
    // service is a single shared instance. Without these resets a test would depend on the ones
    // run before it.
    AppEnvs::resetForTests();
    AppInfoService::instance().resetForTests();
    // The assignment destroys the previous store before open() uses the same directory again.
    m_store = std::make_unique<KeyValueStore>();
    QVERIFY(m_store->open(m_dir.path()));
    m_store->clear();
}

void TestAppIdentity::storedEnvironment_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QString>("expected");
    // This row writes a JSON null under the key instead of leaving the key out.
    QTest::newRow("absent") << QJsonValue() << "prod";
    QTest::newRow("test1") << QJsonValue(QStringLiteral("test1")) << "test1";
    QTest::newRow("test2") << QJsonValue(QStringLiteral("test2")) << "test2";
    // Text outside the known names, an empty string and a number end up as prod instead of raising
    // an error.
    QTest::newRow("staging") << QJsonValue(QStringLiteral("staging")) << "prod";
    QTest::newRow("upper case") << QJsonValue(QStringLiteral("PROD")) << "prod";
    QTest::newRow("empty") << QJsonValue(QString()) << "prod";
    QTest::newRow("not text") << QJsonValue(2) << "prod";
}

void TestAppIdentity::storedEnvironment()
{
    QFETCH(QJsonValue, stored);
    QFETCH(QString, expected);
    m_store->setValue(AppEnvs::storeKey, stored);
    // readStored() is asked directly because current() keeps its first answer.
    QCOMPARE(AppEnvs::name(AppEnvs::readStored(m_store.get())), expected);
}

void TestAppIdentity::savedEnvironmentWaitsForRestart()
{
    // This first call fixes Prod for the process, so it has to come before save().
    QCOMPARE(AppEnvs::current(m_store.get()), AppEnv::Prod);
    QVERIFY(AppEnvs::save(m_store.get(), AppEnv::Test1));
    // The store now holds Test1, but the running process stays on Prod and does not mix two
    // environments.
    QCOMPARE(AppEnvs::current(m_store.get()), AppEnv::Prod);
    QCOMPARE(AppConfig::appTrack(), QStringLiteral("prod"));
    // A second store has to load the value itself, whereas m_store could answer from memory.
    KeyValueStore reopened;
    QVERIFY(reopened.open(m_dir.path())); // flushed to disk
    AppEnvs::resetForTests(); // "next start"
    QCOMPARE(AppEnvs::current(&reopened), AppEnv::Test1);
    // appTrack() takes no store and follows the environment that current() has just fixed. Test1
    // gives the track "test", not "test1".
    QCOMPARE(AppConfig::appTrack(), QStringLiteral("test"));
}

void TestAppIdentity::endpoints_data()
{
    QTest::addColumn<QString>("apiOverride");
    QTest::addColumn<QString>("expectedApi"); // "builtin": the build's prod address
    QTest::newRow("https override") << "https://api.example.test/"
                                    << "https://api.example.test/";
    QTest::newRow("loopback http") << "http://127.0.0.1:8080"
                                   << "http://127.0.0.1:8080";
    QTest::newRow("loopback v6") << "http://[::1]:9000"
                                 << "http://[::1]:9000";
    QTest::newRow("localhost") << "http://localhost:1234"
                               << "http://localhost:1234";
    // Plain http is accepted for loopback hosts, as in the rows above, but not for other hosts.
    QTest::newRow("plain http elsewhere refused") << "http://api.example.test"
                                                  << "builtin";
    QTest::newRow("loopback look-alike refused") << "http://127.0.0.1.example.test"
                                                 << "builtin";
    // A loopback host does not make up for a scheme other than http or https.
    QTest::newRow("other scheme refused") << "ftp://127.0.0.1"
                                          << "builtin";
    QTest::newRow("credentials refused") << "https://user:pw@api.example.test"
                                         << "builtin";
    // Three spaces count as no override, so the built-in address stays.
    QTest::newRow("blank means none") << "   "
                                      << "builtin";
}

void TestAppIdentity::endpoints()
{
    QFETCH(QString, apiOverride);
    QFETCH(QString, expectedApi);
    // A hand-made environment keeps variables set on the machine out of the result.
    QProcessEnvironment env;
    env.insert(QStringLiteral("MERLOWAVE_API_URL"), apiOverride);
    const AppConfig config = AppConfig::forEnv(AppEnv::Prod, env);
    const AppConfig builtIn = AppConfig::forEnv(AppEnv::Prod, QProcessEnvironment());
    QCOMPARE(
        config.apiBaseUrl, expectedApi == QLatin1String("builtin") ? builtIn.apiBaseUrl : QUrl(expectedApi));
    // Overriding the API address must leave the other endpoint as built.
    QCOMPARE(config.supabaseUrl, builtIn.supabaseUrl);
}

void TestAppIdentity::builtInEndpointsAreHttps()
{
    for (AppEnv e : { AppEnv::Prod, AppEnv::Test1, AppEnv::Test2 }) {
        const AppConfig c = AppConfig::forEnv(e, QProcessEnvironment());
        // An endpoint may be empty, but one that is set has to pass the same check the function
        // offers for addresses in general.
        for (const QUrl &u : { c.apiBaseUrl, c.supabaseUrl })
            QVERIFY2(u.isEmpty() || AppConfig::isAcceptableEndpoint(u), qPrintable(u.toString()));
    }
    QProcessEnvironment env;
    // The auth variable feeds supabaseUrl, is honoured for Test2 as well, and keeps its path.
    env.insert(QStringLiteral("MERLOWAVE_AUTH_URL"), QStringLiteral("http://127.0.0.1:5555/auth"));
    QCOMPARE(AppConfig::forEnv(AppEnv::Test2, env).supabaseUrl,
        QUrl(QStringLiteral("http://127.0.0.1:5555/auth")));
}

void TestAppIdentity::packageInfo_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("label");
    QTest::newRow("normal") << true << "1.4.2"
                            << "57"
                            << "1.4.2 (57)";
    QTest::newRow("trimmed") << true << " 2.0.0 "
                             << " 7 "
                             << "2.0.0 (7)";
    // A build below 1 or one that is not a number becomes 1: "0", "-3" and "abc" are all shown as
    // "1.0 (1)".
    QTest::newRow("zero build") << true << "1.0"
                                << "0"
                                << "1.0 (1)";
    QTest::newRow("negative build") << true << "1.0"
                                    << "-3"
                                    << "1.0 (1)";
    QTest::newRow("text build") << true << "1.0"
                                << "abc"
                                << "1.0 (1)";
    // A version that is blank after trimming becomes 0.1.0, while its valid build 2 is kept.
    QTest::newRow("spaces version") << true << "   "
                                    << "2"
                                    << "0.1.0 (2)";
    QTest::newRow("none") << false << ""
                          << ""
                          << "0.1.0 (1)";
}

void TestAppIdentity::packageInfo()
{
    QFETCH(bool, present);
    QFETCH(QString, version);
    QFETCH(QString, build);
    QFETCH(QString, label);
    auto &info = AppInfoService::instance();
    // The values are captured by copy because the shared service holds the function and could call
    // it after this test has returned. The return type is spelled out since the two branches
    // return different types.
    info.setPackageInfoSource([=]() -> std::optional<AppInfoService::PackageInfo> {
        if (!present)
            return std::nullopt;
        return AppInfoService::PackageInfo { version, build };
    });
    // No platform id is offered, so the result does not depend on the machine running the test.
    info.setDeviceIdSource([] { return std::nullopt; });
    // Both sources have to be in place before init(), which the label relies on.
    info.init(m_store.get());
    QCOMPARE(info.currentVersionLabel(), label);
}

void TestAppIdentity::channel_data()
{
    QTest::addColumn<QString>("constant");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "dmg"
                           << "dmg";
    // The constant is trimmed and lower-cased, so " DEB " becomes "deb".
    QTest::newRow("case and spaces") << " DEB "
                                     << "deb";
    QTest::newRow("empty") << ""
                           << "default";
    QTest::newRow("default") << "Default"
                             << "default";
}

void TestAppIdentity::channel()
{
    QFETCH(QString, constant);
    QFETCH(QString, expected);
    QCOMPARE(AppInfoService::channelFromConstant(constant), expected);
}

void TestAppIdentity::deviceIdFromGuidIsStable()
{
    // FIPS 180-2 style check of the digest path: a known input gives a known prefix.
    const QString id = AppInfoService::hashDeviceId(QStringLiteral("macos"), QStringLiteral("GUID-1"));
    // Pins the exact digest input, joined with colons, and the cut to 32 hex digits (16 of the 32
    // digest bytes). A change to either would give existing devices a new id.
    const QByteArray expected
        = QCryptographicHash::hash("zuhandle:r2:macos:GUID-1", QCryptographicHash::Sha256).toHex().left(32);
    QCOMPARE(id, QString::fromLatin1(expected));
    auto source = [] {
        return std::optional<AppInfoService::PlatformDeviceId>(
            { QStringLiteral("linux"), QStringLiteral("abc") });
    };
    const QString first = AppInfoService::resolveDeviceId(m_store.get(), source);
    QCOMPARE(AppInfoService::resolveDeviceId(m_store.get(), source), first);
    // The id has to be exactly 32 lower-case hex digits, as the anchors at both ends demand.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch());
    QVERIFY(!m_store->contains(AppInfoService::deviceIdKey)); // only the fallback is stored
}

void TestAppIdentity::deviceIdFallbackIsStored()
{
    auto none = [] { return std::optional<AppInfoService::PlatformDeviceId>(); };
    const QString first = AppInfoService::resolveDeviceId(m_store.get(), none);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch());
    // The drawn id is written under this key, which is what lets the next call return the same
    // one.
    QCOMPARE(m_store->string(AppInfoService::deviceIdKey), first);
    QCOMPARE(AppInfoService::resolveDeviceId(m_store.get(), none), first);
    m_store->clear(); // after a full reset a new id is drawn
    QVERIFY(AppInfoService::resolveDeviceId(m_store.get(), none) != first);
}

void TestAppIdentity::headers()
{
    auto &info = AppInfoService::instance();
    info.setPackageInfoSource([] {
        return AppInfoService::PackageInfo { QStringLiteral("1.4.2"), QStringLiteral("57") };
    });
    info.setDeviceIdSource([] {
        return std::optional<AppInfoService::PlatformDeviceId>(
            { QStringLiteral("linux"), QStringLiteral("m") });
    });
    // Before init: no device id header.
    HeaderList before = info.buildRequestHeaders(QStringLiteral("en-US"));
    for (const auto &h : before)
        QVERIFY(h.first != "X-Device-Id");
    info.init(m_store.get());
    const HeaderList headers = info.buildRequestHeaders(QStringLiteral("ja-JP"));
    QStringList names;
    for (const auto &h : headers)
        names << QString::fromLatin1(h.first);
    // Comparing the whole list pins the order as well as the names. The index checks below depend
    // on it: 4 is the track, 7 the device id and 8 the language.
    QCOMPARE(names,
        (QStringList { "X-Client-Type", "X-App-Name", "X-App-Platform", "X-App-Channel", "X-App-Track",
            "X-App-Version", "X-App-Build", "X-Device-Id", "Accept-Language" }));
    QCOMPARE(headers.at(0).second, QByteArray("app"));
    QCOMPARE(headers.at(1).second, QByteArray("merlowave"));
    QCOMPARE(headers.at(4).second, QByteArray("prod"));
    QCOMPARE(headers.at(5).second, QByteArray("1.4.2"));
    QCOMPARE(headers.at(6).second, QByteArray("57"));
    QCOMPARE(headers.at(7).second,
        AppInfoService::hashDeviceId(QStringLiteral("linux"), QStringLiteral("m")).toUtf8());
    QCOMPARE(headers.at(8).second, QByteArray("ja-JP"));
    // A second init() may replace the track: " Test " is trimmed and lower-cased to "test", where
    // the first call gave "prod".
    info.init(m_store.get(), QStringLiteral(" Test "));
    QCOMPARE(info.buildRequestHeaders(QStringLiteral("ja-JP")).at(4).second, QByteArray("test"));
}

// Runs the tests without a GUI. The .moc include after it is needed because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestAppIdentity)
#include "tst_app_identity.moc"
