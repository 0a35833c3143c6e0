// Two starts of the sign-in part of start-up against the fake auth service, with no secret
// service on the session bus: the session survives in the owner-only fallback file.
#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/auth_startup.h"
#include "app/service_locator.h"
#include "auth_test_rig.h"
#include "support/task_wait.h"
#include "services/auth/auth_controller.h"
#include "services/auth/auth_gateway.h"
#include "services/auth/auth_service.h"
#include "services/storage/secret_store.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Returns only the permission bits, or -1 when stat fails, so a missing file can never compare
// equal to 0600.
static int modeOf(const QString &path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

class TestAuthRestart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void staysSignedInAcrossRestartsWithoutSecretService();
};

void TestAuthRestart::staysSignedInAcrossRestartsWithoutSecretService()
{
    TestSupport::TempAppRoot root;
    AuthTestRig rig;
    QVERIFY(rig.start());
    AppConfig config;
    config.supabaseUrl = QUrl(rig.backend->baseUrl());
    config.anonKey = u"anon"_s;
    const QString file = QDir(AppPaths::support()).filePath(KeychainSecretStore::fallbackFileName);
    auto &locator = ServiceLocator::instance();

    // Empties the locator and registers a new secret store on the same file, so the file is what
    // links one start to the next. The owner must outlive the use of that store.
    auto startOnce = [&](QObject *owner) {
        locator.resetForTests();
        locator.put<SecretStore>(new KeychainSecretStore(u"MerlowaveTest"_s, file, owner));
        return AuthStartup::initializeAndWait(config, u"test"_s);
    };

    {
        QObject run;
        QVERIFY(startOnce(&run));
        auto *client = locator.find<GoTrueClient>();
        QVERIFY(client);
        // Proves that the first start finds no session, so the one seen later must come from the
        // sign-in below.
        QVERIFY(!client->currentSession());
        TestSupport::waitTask(
            client->signInWithPassword(u"+8613800000000"_s, u"secret"_s, u"cap"_s, std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 10000);
        // A file that exists may not hold the session yet. The lambda opens and reads it again on
        // each try until the token's field appears.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile f(file);
                return f.open(QIODevice::ReadOnly) && f.readAll().contains("access_token");
            }(),
            10000);
    }
    QCOMPARE(modeOf(file), 0600);

    // The next start: signed in as soon as start-up has passed the auth step.
    QObject run;
    // Nothing is waited for after this call: the session must already be restored when it returns.
    QVERIFY(startOnce(&run));
    auto *client = locator.find<GoTrueClient>();
    QVERIFY(client->currentSession());
    QCOMPARE(client->currentSession()->user.id, u"u1"_s);
    // Built by hand on the restored client, to show that the session also reaches the controller
    // through the gateway and the service.
    SupabaseAuthGateway gateway(client, {});
    AuthService service(&gateway);
    AuthController controller(&service);
    QVERIFY(controller.isLoggedIn());
    QCOMPARE(controller.userId(), u"u1"_s);
    // The second start must not have loosened the mode either.
    QCOMPARE(modeOf(file), 0600);
    // The locator lets go of the secret store before run, its owner, leaves scope.
    locator.resetForTests();
    rig.stop();
}

int main(int argc, char **argv)
{
    // No session bus, so no secret service.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/merlowave-test-bus");
    QCoreApplication app(argc, argv);
    TestAuthRestart test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_auth_restart.moc"
