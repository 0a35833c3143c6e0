/*
 * Starts the whole app against a temporary root with an in-memory secret store, then checks what
 * was registered, in which order the steps were logged, and how the menu channel answers. The test
 * owns the messenger and the secret store and lends them to AppMain through the context, so the
 * locator is reset before they go out of scope.
 */
#include "app/app_main.h"
#include "app/service_locator.h"
#include "channel_names.h"
#include "method_channel.h"
#include "services/logger/app_logger.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "services/window/macos_menu_channel_service.h"
#include "shell/localization/localization_service.h"
#include "support/test_support.h"

#include <QTest>

class TestAppMain : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUpRunsInOrder();
};

void TestAppMain::startUpRunsInOrder()
{
    TestSupport::TempAppRoot root;
    ServiceLocator::instance().resetForTests();
    ChannelMessenger messenger;
    MemorySecretStore secrets;
    AppHostContext context;
    context.messenger = &messenger;
    context.secretStore = &secrets;
    context.consoleLog = false;
    const QUrl page = AppMain::start(context);
    QCOMPARE(page, QUrl(QStringLiteral("qrc:/Merlowave/app/Root.qml")));

    auto &locator = ServiceLocator::instance();
    QVERIFY(locator.isRegistered<AppLogger>());
    // The locator has to hand back the caller's own object, not a copy or a default store.
    QCOMPARE(locator.find<SecretStore>(), &secrets);
    QVERIFY(locator.find<KeyValueStore>()->filePath().startsWith(root.path()));
    QVERIFY(locator.find<LocalizationService>()->isInitialised());

    QStringList steps;
    for (const AppLogRecord &r : locator.find<AppLogger>()->records()) {
        for (const QString &line : r.lines) {
            const int at = line.indexOf(QStringLiteral("[App] start-up: "));
            // 16 is the length of the searched prefix. section() then keeps the first two words,
            // so "logger ready" survives without any details logged behind it.
            if (at >= 0)
                steps << line.mid(at + 16).section(QLatin1Char(' '), 0, 1);
        }
    }
    QCOMPARE(steps,
        (QStringList { "logger ready", "key-value store", "playback database",
            "locale " + locator.find<LocalizationService>()->currentLocaleTag(), "app identity",
            "menu channel" }));

    // The menu channel answers the host and runs the installed About opener.
    int opened = 0;
    locator.find<MacosMenuChannelService>()->setAboutOpener([&opened] { ++opened; });
    MethodChannel host(&messenger, ChannelNames::macosMenu, ChannelSide::Host);
    bool answered = false;
    host.invokeMethod(QStringLiteral("openAboutPage"), {},
        [&answered](const MethodResult &r) { answered = r.isSuccess(); });
    // The reply may arrive later through the event loop, so the test waits for it before reading
    // the counter.
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QCOMPARE(opened, 1);
    answered = false;
    host.invokeMethod(QStringLiteral("somethingElse"), {},
        [&answered](const MethodResult &r) { answered = r.isSuccess(); });
    // An unknown method is still answered with success, but the opener does not run again.
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QCOMPARE(opened, 1);
    // Done while messenger and secrets are still alive, since the services were started with
    // pointers to them.
    ServiceLocator::instance().resetForTests();
}

QTEST_GUILESS_MAIN(TestAppMain)
#include "tst_app_main.moc"
