#include "app/service_locator.h"
#include "channel_names.h"
#include "host_runner.h"
#include "method_channel.h"
#include "oauth_web_auth_host.h"
#include "services/logger/app_logger.h"
#include "services/storage/secret_store.h"
#include "support/test_support.h"
#include "window_geometry.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

class TestHostRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { ServiceLocator::instance().resetForTests(); }
    void startsTheWindowAndTheLibrary();
    void keepsGeometryUnderMainWindow();
    void fittedGeometry_data();
    void fittedGeometry();
    void firstFrameFitsTheScreen_data();
    void firstFrameFitsTheScreen();
    void forwardedCallbackCompletesSignIn();
};

void TestHostRunner::startsTheWindowAndTheLibrary()
{
    TestSupport::TempAppRoot root;
    MemorySecretStore secrets;
    HostRunner runner({ false, root.path() + QStringLiteral("/host.ini"), &secrets, false });
    QVERIFY(runner.start());
    QQuickWindow *window = runner.window();
    QVERIFY(window->isVisible());
    QCOMPARE(window->minimumSize(), QSize(360, 600));
    // No saved frame: the first one fits the screen.
    const QRect available = window->screen()->availableGeometry();
    QCOMPARE(window->size(), WindowGeometry::firstFrame(available, QSize(1280, 800), QSize(360, 600)).size());
    QVERIFY(window->width() <= std::max(available.width(), 360));
    QVERIFY(window->height() <= std::max(available.height(), 600));
    QVERIFY(ServiceLocator::instance().isRegistered<AppLogger>());
    const QString log = ServiceLocator::instance().find<AppLogger>()->copyText();
    QVERIFY(log.contains(QStringLiteral("[App] start-up: menu channel ready")));

    // The library's start-up found the host ends already open.
    MethodChannel storage(runner.messenger(), ChannelNames::storage, ChannelSide::Library);
    std::optional<MethodResult> result;
    storage.invokeMethod(QStringLiteral("diskSpace"), {}, [&result](const MethodResult &r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    QVERIFY(result->value.toMap().contains(QStringLiteral("free")));
}

void TestHostRunner::keepsGeometryUnderMainWindow()
{
    TestSupport::TempAppRoot root;
    MemorySecretStore secrets;
    const QString ini = root.path() + QStringLiteral("/host.ini");
    {
        HostRunner runner({ false, ini, &secrets, false });
        QVERIFY(runner.start());
        runner.window()->setGeometry(QRect(40, 50, 700, 800));
        ServiceLocator::instance().resetForTests();
    } // saved when the runner goes away
    QCOMPARE(
        QSettings(ini, QSettings::IniFormat).value(QStringLiteral("MainWindow/geometry")).toRect().size(),
        QSize(700, 800));
    HostRunner again({ false, ini, &secrets, false });
    QVERIFY(again.start());
    QCOMPARE(again.window()->size(), QSize(700, 800));
}

void TestHostRunner::fittedGeometry_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("kept") << QRect(10, 10, 800, 900) << QRect(10, 10, 800, 900);
    QTest::newRow("too small grows") << QRect(10, 10, 200, 300) << QRect(10, 10, 360, 600);
    QTest::newRow("off screen is centred") << QRect(5000, 5000, 400, 600) << QRect(760, 240, 400, 600);
}

void TestHostRunner::fittedGeometry()
{
    QFETCH(QRect, saved);
    QFETCH(QRect, expected);
    QCOMPARE(WindowGeometry::fitted(saved, { QRect(0, 0, 1920, 1080) }, QSize(360, 600)), expected);
}

void TestHostRunner::firstFrameFitsTheScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("room for the preferred size") << QRect(0, 0, 1920, 1080) << QRect(320, 140, 1280, 800);
    QTest::newRow("narrow and tall screen") << QRect(0, 0, 800, 900) << QRect(0, 50, 800, 800);
    QTest::newRow("menu bar takes the top") << QRect(0, 25, 1280, 775) << QRect(0, 25, 1280, 775);
    QTest::newRow("second screen") << QRect(1920, 0, 1024, 768) << QRect(1920, 0, 1024, 768);
    QTest::newRow("never below the minimum") << QRect(0, 0, 320, 480) << QRect(-20, -60, 360, 600);
}

void TestHostRunner::firstFrameFitsTheScreen()
{
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(WindowGeometry::firstFrame(available, QSize(1280, 800), QSize(360, 600)), expected);
}

void TestHostRunner::forwardedCallbackCompletesSignIn()
{
    TestSupport::TempAppRoot root;
    MemorySecretStore secrets;
    HostRunner runner({ false, root.path() + QStringLiteral("/host.ini"), &secrets, false });
    QVERIFY(runner.start());
    runner.oauth()->setUrlOpener([](const QUrl &) { return true; });
    MethodChannel library(runner.messenger(), ChannelNames::oauthWebAuth, ChannelSide::Library);
    std::optional<MethodResult> result;
    library.invokeMethod(QStringLiteral("authenticate"),
        QVariantMap { { QStringLiteral("url"), QStringLiteral("https://auth.example.test/authorize") } },
        [&result](const MethodResult &r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(runner.oauth()->isRunning(), 20000);
    runner.window()->hide();
    runner.handleForwardedArguments({ QStringLiteral("merlowave-auth://callback?code=xyz") });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    QCOMPARE(result->value, QVariant(QStringLiteral("merlowave-auth://callback?code=xyz")));
    QVERIFY(!runner.window()->isVisible()); // a callback does not reopen the window by itself
    runner.handleForwardedArguments({}); // a plain second start brings it back
    QVERIFY(runner.window()->isVisible());
}

int main(int argc, char **argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    TestHostRunner test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_host_runner.moc"
