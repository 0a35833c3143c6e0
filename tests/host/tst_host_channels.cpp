/*
 * Drives the host ends of several method channels from the other side: a library end sends a
 * method over a ChannelMessenger and the test checks the answer. Each channel test builds its own
 * messenger and host and, where needed, replaces the outside world with functions and counters:
 * home path, updater, URL opener, quit function. Requests with a single answer to wait for go
 * through call(); a session that must stay open gets a library end of its own, so that other
 * requests can reach the host meanwhile. The last test uses no channel and passes arguments
 * between two SingleInstance objects.
 */
#include "channel_names.h"
#include "menu_host.h"
#include "method_channel.h"
#include "oauth_web_auth_host.h"
#include "single_instance.h"
#include "storage_channel_host.h"
#include "updater_channel_host.h"
#include "window_close_host.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

namespace {
// Calls the host end from the library end and waits for the answer.
MethodResult call(
    ChannelMessenger *messenger, const QString &channel, const QString &method, const QVariant &args = {})
{
    MethodChannel library(messenger, channel, ChannelSide::Library);
    std::optional<MethodResult> result;
    library.invokeMethod(method, args, [&result](const MethodResult &r) { result = r; });
    // The wait runs the event loop, so an answer that arrives later can still come in. On a
    // timeout the made-up code stands out in checks that compare error codes.
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 20000))
        return MethodResult::error(QStringLiteral("TEST_TIMEOUT"));
    return *result;
}

// The host takes ownership of the updater, so the count lives with the test and is reached through
// a pointer; it has to outlive the host.
class FakeUpdater : public Updater {
public:
    explicit FakeUpdater(int *checks)
        : m_checks(checks)
    { }
    bool start(QString *) override { return true; }
    void checkForUpdates() override { ++*m_checks; }
    int *m_checks;
};
} // namespace

class TestHostChannels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void diskSpaceMeasuresTheHomeVolume();
    void diskSpaceUnreadableIsNull();
    void unknownMethodsAreNotImplemented_data();
    void unknownMethodsAreNotImplemented();
    void updaterThatCannotStartAnswersFalse();
    void updaterStartsOnceAndIsReused();
    void updaterAfterWindowIsGone();
    void authenticateRefuses_data();
    void authenticateRefuses();
    void authenticateCompletesWithTheCallback();
    void authenticateOpenFailureAndCancel();
    void authenticateTimesOut();
    void windowCloseFollowsBehaviour_data();
    void windowCloseFollowsBehaviour();
    void windowCloseHideQuitAndBadConfigure();
    void helpKeyOpensAboutPage();
    void secondStartForwardsItsArguments();
};

void TestHostChannels::diskSpaceMeasuresTheHomeVolume()
{
    ChannelMessenger messenger;
    StorageChannelHost host(&messenger);
    // The path the library sends is ignored: the home volume is measured.
    const MethodResult r = call(&messenger, ChannelNames::storage, QStringLiteral("diskSpace"),
        QVariantMap { { QStringLiteral("path"), QStringLiteral("/no/such/place") } });
    QVERIFY(r.isSuccess());
    const QVariantMap map = r.value.toMap();
    QCOMPARE(map.keys(), (QStringList { QStringLiteral("free"), QStringLiteral("total") }));
    // The stored type is checked first because toLongLong() would also convert an int, a double or
    // a numeric string.
    QCOMPARE(map.value(QStringLiteral("free")).typeId(), int(QMetaType::LongLong));
    QCOMPARE(map.value(QStringLiteral("total")).typeId(), int(QMetaType::LongLong));
    QVERIFY(map.value(QStringLiteral("total")).toLongLong() > 0);
    QVERIFY(
        map.value(QStringLiteral("free")).toLongLong() <= map.value(QStringLiteral("total")).toLongLong());
}

// A home volume that cannot be measured is a successful answer with a null value, not an error of
// the call.
void TestHostChannels::diskSpaceUnreadableIsNull()
{
    ChannelMessenger messenger;
    StorageChannelHost host(&messenger);
    host.setHomePath([] { return QStringLiteral("/no/such/home"); });
    const MethodResult r = call(&messenger, ChannelNames::storage, QStringLiteral("diskSpace"));
    QVERIFY(r.isSuccess());
    QVERIFY(r.value.isNull());
}

void TestHostChannels::unknownMethodsAreNotImplemented_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("method");
    QTest::newRow("storage") << ChannelNames::storage << "freeSpace";
    QTest::newRow("sparkle") << ChannelNames::sparkle << "installNow";
    QTest::newRow("oauth") << ChannelNames::oauthWebAuth << "login";
    QTest::newRow("window close") << ChannelNames::windowClose << "minimize";
}

// All four hosts are registered for each row, so the method has to be turned down on the channel
// it was sent to while the others are present.
void TestHostChannels::unknownMethodsAreNotImplemented()
{
    QFETCH(QString, channel);
    QFETCH(QString, method);
    ChannelMessenger messenger;
    QWindow window;
    StorageChannelHost storage(&messenger);
    UpdaterChannelHost updater(&messenger, &window);
    OAuthWebAuthHost oauth(&messenger, &window);
    WindowCloseHost close(&messenger, &window);
    QVERIFY(call(&messenger, channel, method).isNotImplemented());
}

void TestHostChannels::updaterThatCannotStartAnswersFalse()
{
    ChannelMessenger messenger;
    QWindow window;
    UpdaterChannelHost host(&messenger, &window); // the Linux updater never starts
    for (int i = 0; i < 2; ++i) {
        // ignoreMessage() expects one message and fails the test if it does not come. Set again in
        // each round, it shows that a failed start is tried and reported anew on the next request.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Sparkle updater failed to start: .+")));
        const MethodResult r = call(&messenger, ChannelNames::sparkle, QStringLiteral("checkForUpdates"));
        QVERIFY(r.isSuccess());
        QCOMPARE(r.value, QVariant(false));
    }
}

void TestHostChannels::updaterStartsOnceAndIsReused()
{
    ChannelMessenger messenger;
    QWindow window;
    int created = 0, checks = 0;
    UpdaterChannelHost host(&messenger, &window, [&] {
        ++created;
        return std::make_unique<FakeUpdater>(&checks);
    });
    for (int i = 0; i < 2; ++i)
        QCOMPARE(
            call(&messenger, ChannelNames::sparkle, QStringLiteral("checkForUpdates")).value, QVariant(true));
    QCOMPARE(created, 1);
    QCOMPARE(checks, 2);
}

// The host outlives the window it was given and has to notice that it is gone; it then answers as
// if the method did not exist.
void TestHostChannels::updaterAfterWindowIsGone()
{
    ChannelMessenger messenger;
    auto window = std::make_unique<QWindow>();
    UpdaterChannelHost host(&messenger, window.get());
    window.reset();
    QVERIFY(call(&messenger, ChannelNames::sparkle, QStringLiteral("checkForUpdates")).isNotImplemented());
}

// The URL must be an https one in a text value, inside a map whose values are all text: the row
// with a number beside a good url is refused as a whole, and so is a url given as a QUrl instead
// of a string.
void TestHostChannels::authenticateRefuses_data()
{
    QTest::addColumn<QVariant>("args");
    const auto url = [](const QString &u) { return QVariant(QVariantMap { { QStringLiteral("url"), u } }); };
    QTest::newRow("plain http") << url(QStringLiteral("http://auth.example.test/authorize"));
    QTest::newRow("other scheme") << url(QStringLiteral("file:///etc/passwd"));
    QTest::newRow("custom scheme") << url(QStringLiteral("merlowave-auth://callback"));
    QTest::newRow("does not parse") << url(QStringLiteral("https://exa mple.test/%zz"));
    QTest::newRow("no url") << QVariant(QVariantMap { { QStringLiteral("other"), QStringLiteral("x") } });
    QTest::newRow("not a map") << QVariant(QStringLiteral("https://auth.example.test"));
    QTest::newRow("non-text value") << QVariant(QVariantMap {
        { QStringLiteral("url"), QStringLiteral("https://a.test") }, { QStringLiteral("n"), 1 } });
    QTest::newRow("url not text") << QVariant(
        QVariantMap { { QStringLiteral("url"), QUrl(QStringLiteral("https://a.test")) } });
}

void TestHostChannels::authenticateRefuses()
{
    QFETCH(QVariant, args);
    ChannelMessenger messenger;
    QWindow window;
    OAuthWebAuthHost host(&messenger, &window);
    int opened = 0;
    // The opener would succeed and counts its calls, so 0 at the end shows that the refusal came
    // before anything was opened.
    host.setUrlOpener([&opened](const QUrl &) { return ++opened > 0; });
    const MethodResult r = call(&messenger, ChannelNames::oauthWebAuth, QStringLiteral("authenticate"), args);
    QVERIFY(r.isError());
    QCOMPARE(r.errorCode, QStringLiteral("UNAVAILABLE"));
    QCOMPARE(r.errorMessage, QStringLiteral("Authorization unavailable"));
    QVERIFY(r.errorDetails.isNull());
    QCOMPARE(opened, 0);
}

// One session from start to end: the request stays unanswered after the URL is opened,
// deliverCallback() tells by its return value whether it took a URL, and the one it takes answers
// the first request with the whole callback URL as text.
void TestHostChannels::authenticateCompletesWithTheCallback()
{
    ChannelMessenger messenger;
    QWindow window;
    OAuthWebAuthHost host(&messenger, &window);
    QList<QUrl> opened;
    host.setUrlOpener([&opened](const QUrl &u) {
        opened << u;
        return true;
    });
    MethodChannel library(&messenger, ChannelNames::oauthWebAuth, ChannelSide::Library);
    std::optional<MethodResult> first;
    library.invokeMethod(QStringLiteral("authenticate"),
        QVariantMap { { QStringLiteral("url"), QStringLiteral("https://auth.example.test/authorize?x=1") } },
        [&first](const MethodResult &r) { first = r; });
    // The second request must meet a running session, so wait until the opener has been called.
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 20000);
    QCOMPARE(opened.constFirst(), QUrl(QStringLiteral("https://auth.example.test/authorize?x=1")));

    // A second session while one runs is refused at once; the first one goes on.
    const MethodResult second = call(&messenger, ChannelNames::oauthWebAuth, QStringLiteral("authenticate"),
        QVariantMap { { QStringLiteral("url"), QStringLiteral("https://auth.example.test/") } });
    QCOMPARE(second.errorCode, QStringLiteral("UNAVAILABLE"));
    QVERIFY(host.isRunning());

    // A URL of another scheme is turned down and leaves the session open; after the match a late
    // callback finds no session and is turned down too.
    QVERIFY(!host.deliverCallback(QUrl(QStringLiteral("https://evil.test/callback?code=1"))));
    QVERIFY(host.deliverCallback(QUrl(QStringLiteral("merlowave-auth://callback?code=abc&state=s"))));
    QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), 20000);
    QVERIFY(first->isSuccess());
    QCOMPARE(first->value, QVariant(QStringLiteral("merlowave-auth://callback?code=abc&state=s")));
    QVERIFY(!host.isRunning());
    QVERIFY(!host.deliverCallback(QUrl(QStringLiteral("merlowave-auth://callback?code=late"))));
}

void TestHostChannels::authenticateOpenFailureAndCancel()
{
    ChannelMessenger messenger;
    auto window = std::make_unique<QWindow>();
    OAuthWebAuthHost host(&messenger, window.get());
    const QVariantMap args { { QStringLiteral("url"), QStringLiteral("https://auth.example.test/") } };
    host.setUrlOpener([](const QUrl &) { return false; });
    MethodResult r = call(&messenger, ChannelNames::oauthWebAuth, QStringLiteral("authenticate"), args);
    QCOMPARE(r.errorCode, QStringLiteral("FAILED"));
    QCOMPARE(r.errorMessage, QStringLiteral("Unable to start authorization"));
    // A failed opening must free the host, or the next request would be refused as a second
    // session.
    QVERIFY(!host.isRunning());

    host.setUrlOpener([](const QUrl &) { return true; });
    MethodChannel library(&messenger, ChannelNames::oauthWebAuth, ChannelSide::Library);
    std::optional<MethodResult> pending;
    library.invokeMethod(
        QStringLiteral("authenticate"), args, [&pending](const MethodResult &x) { pending = x; });
    // Cancel has to find the session running, so wait for that first. The cancel call gets its own
    // success, while the pending request is the one that ends with the CANCELED error.
    QTRY_VERIFY_WITH_TIMEOUT(host.isRunning(), 20000);
    QVERIFY(call(&messenger, ChannelNames::oauthWebAuth, QStringLiteral("cancel")).isSuccess());
    QTRY_VERIFY_WITH_TIMEOUT(pending.has_value(), 20000);
    QCOMPARE(pending->errorCode, QStringLiteral("CANCELED"));
    QCOMPARE(pending->errorMessage, QStringLiteral("Authorization ended"));

    // The opener still returns true here, so the refusal comes from the missing window alone.
    window.reset();
    r = call(&messenger, ChannelNames::oauthWebAuth, QStringLiteral("authenticate"), args);
    QCOMPARE(r.errorCode, QStringLiteral("UNAVAILABLE"));
}

// Nobody delivers a callback, so the 50 ms limit ends the session, far inside the 20 s that call()
// waits. The message is the one a cancel gives; only the code, FAILED instead of CANCELED, tells
// them apart.
void TestHostChannels::authenticateTimesOut()
{
    ChannelMessenger messenger;
    QWindow window;
    OAuthWebAuthHost host(&messenger, &window);
    host.setUrlOpener([](const QUrl &) { return true; });
    host.setTimeLimitMs(50);
    const MethodResult r = call(&messenger, ChannelNames::oauthWebAuth, QStringLiteral("authenticate"),
        QVariantMap { { QStringLiteral("url"), QStringLiteral("https://auth.example.test/") } });
    QCOMPARE(r.errorCode, QStringLiteral("FAILED"));
    QCOMPARE(r.errorMessage, QStringLiteral("Authorization ended"));
    QVERIFY(!host.isRunning());
}

void TestHostChannels::windowCloseFollowsBehaviour_data()
{
    QTest::addColumn<QString>("behaviour"); // empty: never configured
    QTest::addColumn<bool>("lookupActive");
    // A minimised window still counts as visible, hence true in the tray row; in the quit row the
    // window stays because the replaced quit function only counts.
    QTest::addColumn<bool>("visibleAfter");
    QTest::addColumn<bool>("quits");
    QTest::addColumn<bool>("asks");
    QTest::newRow("unconfigured closes") << "" << false << false << false << false;
    QTest::newRow("unconfigured with screen lookup hides") << "" << true << false << false << false;
    // Without a tray (no status-notifier watcher here) "tray" minimises; tst_tray_icon covers one.
    QTest::newRow("tray without a tray minimises") << "tray" << false << true << false << false;
    QTest::newRow("quit quits") << "quit" << false << true << true << false;
    QTest::newRow("ask asks the library") << "ask" << false << true << false << true;
}

void TestHostChannels::windowCloseFollowsBehaviour()
{
    QFETCH(QString, behaviour);
    QFETCH(bool, lookupActive);
    QFETCH(bool, visibleAfter);
    QFETCH(bool, quits);
    QFETCH(bool, asks);
    ChannelMessenger messenger;
    QWindow window;
    window.resize(400, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 20000));
    WindowCloseHost host(&messenger, &window);
    int quitCalls = 0;
    host.setQuitFunction([&quitCalls] { ++quitCalls; });
    host.setScreenLookupActive([lookupActive] { return lookupActive; });
    if (!behaviour.isEmpty())
        QVERIFY(
            call(&messenger, ChannelNames::windowClose, QStringLiteral("configure"), behaviour).isSuccess());
    QCOMPARE(host.behaviour(), behaviour);
    // The library's end that receives "closeRequested" (after call()'s own end is gone).
    MethodChannel library(&messenger, ChannelNames::windowClose, ChannelSide::Library);
    int asked = 0;
    // Counts only a closeRequested without arguments, and answers it: with nobody listening the
    // window would close after all, as the next test shows.
    library.setMethodCallHandler(
        [&asked](const QString &method, const QVariant &args, const MethodReply &reply) {
            if (method == QLatin1String("closeRequested") && args.isNull())
                ++asked;
            reply(MethodResult::success());
        });

    const bool closed = window.close();
    // close() returns true just in the first row, unconfigured and without a lookup. With a lookup
    // the window also disappears, but it is hidden and the close itself is refused.
    QCOMPARE(closed, !visibleAfter && !lookupActive && behaviour.isEmpty());
    if (asks)
        QTRY_COMPARE_WITH_TIMEOUT(asked, 1, 20000);
    // In the rows that must not ask, this lets a stray request arrive before the count is compared
    // with 0.
    QCoreApplication::processEvents();
    QCOMPARE(window.isVisible(), visibleAfter);
    QCOMPARE(bool(window.windowStates() & Qt::WindowMinimized), behaviour == QLatin1String("tray"));
    QCOMPARE(quitCalls, quits ? 1 : 0);
    QCOMPARE(asked, asks ? 1 : 0);
}

void TestHostChannels::windowCloseHideQuitAndBadConfigure()
{
    ChannelMessenger messenger;
    QWindow window;
    window.show();
    WindowCloseHost host(&messenger, &window);
    int quitCalls = 0;
    host.setQuitFunction([&quitCalls] { ++quitCalls; });
    QVERIFY(call(&messenger, ChannelNames::windowClose, QStringLiteral("hide")).isSuccess());
    QVERIFY(window.windowStates() & Qt::WindowMinimized); // no tray here to hide behind
    QCOMPARE(
        call(&messenger, ChannelNames::windowClose, QStringLiteral("trayAvailable")).value, QVariant(false));
    QVERIFY(call(&messenger, ChannelNames::windowClose, QStringLiteral("quit")).isSuccess());
    QCOMPARE(quitCalls, 1);
    // A behaviour that is not text is an error and leaves the stored one as it was, here empty.
    QVERIFY(call(&messenger, ChannelNames::windowClose, QStringLiteral("configure"), 3).isError());
    QCOMPARE(host.behaviour(), QString());

    // "ask" with nobody listening on the library's side does not keep the window open.
    window.show();
    QVERIFY(call(&messenger, ChannelNames::windowClose, QStringLiteral("configure"), QStringLiteral("ask"))
                .isSuccess());
    // Each call() took its library end with it, so the question finds no listener. The window may
    // go only after close() has returned, hence the wait.
    window.close();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 20000);
}

void TestHostChannels::helpKeyOpensAboutPage()
{
    ChannelMessenger messenger;
    QWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 20000));
    MenuHost host(&messenger, &window);
    MethodChannel library(&messenger, ChannelNames::macosMenu, ChannelSide::Library);
    int opened = 0;
    library.setMethodCallHandler(
        [&opened](const QString &method, const QVariant &, const MethodReply &reply) {
            if (method == QLatin1String("openAboutPage"))
                ++opened;
            reply(MethodResult::success());
        });
    // Hidden first, so that the check at the end proves the key also brings the window back.
    window.hide();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // sendEvent() delivers before it returns and does not take ownership, so an event on the stack
    // is fine; the channel call it sets off may arrive later, hence the wait.
    QCoreApplication::sendEvent(&window, &press);
    QTRY_COMPARE_WITH_TIMEOUT(opened, 1, 20000);
    QVERIFY(window.isVisible());
}

void TestHostChannels::secondStartForwardsItsArguments()
{
    // Both instances are given the same directory, which is how the second finds the first.
    QTemporaryDir dir;
    SingleInstance running(dir.path());
    // Nobody listens yet: the first start becomes the running instance.
    QCOMPARE(running.claim({ QStringLiteral("merlowave-auth://callback?code=0") }),
        SingleInstance::Outcome::Running);
    QSignalSpy spy(&running, &SingleInstance::argumentsReceived);
    const QStringList args { QStringLiteral("merlowave-auth://callback?code=1") };
    // The forwarding side blocks while waiting for the answer, so run it in its own thread.
    std::atomic<int> delivered { -1 };
    std::thread client([&] {
        // 1 for forwarded, 0 for another outcome; -1 means the claim has not returned yet.
        delivered = SingleInstance(dir.path()).claim(args) == SingleInstance::Outcome::Forwarded ? 1 : 0;
    });
    // The waits keep this thread's event loop running so that the first instance can receive and
    // answer. Joining before them would block that loop while the client still waits for the
    // answer.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(delivered != -1, 20000);
    client.join();
    QCOMPARE(delivered.load(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), args);
}

// The tests create windows, so the main function has to set up a GUI application, not just a core
// one.
QTEST_MAIN(TestHostChannels)
#include "tst_host_channels.moc"
