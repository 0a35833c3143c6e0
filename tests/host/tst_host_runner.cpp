/*
 * Starts HostRunner on throwaway app roots and checks the order in which a window start unfolds:
 * the launch view first, then the library, then the shared GL context if one was asked for.
 * start() returns before the library is up, so the tests check the early state at once and only
 * then let a QTRY wait turn the event loop. Method calls are made from the library's side of the
 * runner's messenger and answered through callbacks. ServiceLocator is shared by the whole process
 * and is emptied between tests. The geometry rules are also checked alone, with fixed rectangles
 * and no window.
 */
#include "app/app_paths.h"
#include "app/service_locator.h"
#include "channel_names.h"
#include "gl_share_context.h"
#include "host_runner.h"
#include "method_channel.h"
#include "oauth_web_auth_host.h"
#include "services/logger/app_logger.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "shell/theme/qml_theme.h"
#include "support/qml_items.h"
#include "support/test_support.h"
#include "window_geometry.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using TestSupport::findItem;

// An absent item gives an empty rectangle, so callers can test isEmpty() instead of guarding each
// lookup.
static QRectF sceneRect(QQuickItem *item)
{
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

// Pixels that differ between two grabs of the same size, outside `skip` (device pixels).
static int changedPixels(const QImage &a, const QImage &b, const QRect &skip)
{
    // The bounds come from `a` alone, so the caller must check that both sizes match before
    // calling.
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!skip.contains(x, y) && a.pixel(x, y) != b.pixel(x, y))
                ++changed;
    return changed;
}

// Qt Test runs these slots in declaration order, and a slot ending in _data supplies the rows for
// the slot it is named after. The order matters here because a global share context, once made,
// would still be there for later tests.
class TestHostRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test and each data row, even a failed one. The test's local runner is
    // already destroyed by then.
    void cleanup() { ServiceLocator::instance().resetForTests(); }
    void startsTheWindowAndTheLibrary();
    void handOffFromTheLaunchViewShowsNoChange_data();
    void handOffFromTheLaunchViewShowsNoChange();
    void forwardedStartsDuringTheLaunchView();
    void startsTheLibraryWhenTheWindowDrawsNothing();
    void keepsGeometryUnderMainWindow();
    void fittedGeometry_data();
    void fittedGeometry();
    void firstFrameFitsTheScreen_data();
    void firstFrameFitsTheScreen();
    void forwardedCallbackCompletesSignIn();
    // Last: it installs the process's one share context.
    void laterShareContextIsMadeOnlyAfterTheLibrary();
};

void TestHostRunner::startsTheWindowAndTheLibrary()
{
    TestSupport::TempAppRoot root;
    // Declared before the runner, which is handed its address, so that it is destroyed after the
    // runner.
    MemorySecretStore secrets;
    HostRunner runner({ false, root.path() + QStringLiteral("/host.ini"), &secrets, false });
    QVERIFY(runner.start());
    QQuickWindow *window = runner.window();
    QVERIFY(window->isVisible());
    QCOMPARE(window->minimumSize(), QSize(360, 600));
    // No saved frame: the first one fits the screen.
    const QRect available = window->screen()->availableGeometry();
    QCOMPARE(window->size(), WindowGeometry::firstFrame(available, QSize(1280, 800), QSize(360, 600)).size());
    // The larger of screen and minimum is the limit: a screen 320 wide still gets a window 360
    // wide.
    QVERIFY(window->width() <= std::max(available.width(), 360));
    QVERIFY(window->height() <= std::max(available.height(), 600));
    // First the launch view alone: the library starts once it is on screen.
    QVERIFY(!runner.isLibraryStarted());
    // These checks must stay ahead of the first QTRY wait, because that wait runs the event loop
    // in which the library starts.
    QVERIFY(!ServiceLocator::instance().isRegistered<AppLogger>());
    QVERIFY(findItem(window->contentItem(), QStringLiteral("bootstrap-logo")));
    QTRY_VERIFY_WITH_TIMEOUT(runner.isLibraryStarted(), 20000);
    QVERIFY(findItem(window->contentItem(), QStringLiteral("app-root")));
    QVERIFY(ServiceLocator::instance().isRegistered<AppLogger>());
    const QString log = ServiceLocator::instance().find<AppLogger>()->copyText();
    QVERIFY(log.contains(QStringLiteral("[App] start-up: menu channel ready")));

    // The library's start-up found the host ends already open.
    MethodChannel storage(runner.messenger(), ChannelNames::storage, ChannelSide::Library);
    // The callback writes here by reference, so this must outlive the call. An empty optional
    // means no reply has come yet.
    std::optional<MethodResult> result;
    storage.invokeMethod(QStringLiteral("diskSpace"), {}, [&result](const MethodResult &r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    QVERIFY(result->value.toMap().contains(QStringLiteral("free")));
}

void TestHostRunner::handOffFromTheLaunchViewShowsNoChange_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << QStringLiteral("light") << false;
    QTest::newRow("dark") << QStringLiteral("dark") << true;
}

void TestHostRunner::handOffFromTheLaunchViewShowsNoChange()
{
    QFETCH(QString, mode);
    QFETCH(bool, dark);
    TestSupport::TempAppRoot root;
    {
        // The inner block saves the theme mode and ends this store's life before the runner is
        // built, so the launch view's very first frame can already use the mode.
        KeyValueStore seed;
        QVERIFY(seed.open(AppPaths::support()));
        seed.setValue(QStringLiteral("app_theme_mode.v2.guest"), mode);
        QVERIFY(seed.save());
    }
    MemorySecretStore secrets;
    HostRunner runner({ false, root.path() + QStringLiteral("/host.ini"), &secrets, false });
    QVERIFY(runner.start());
    QQuickWindow *window = runner.window();
    // Where the launch view drew: its first synchronised (laid out) scene.
    QRectF launchLogo, spinner;
    connect(window, &QQuickWindow::afterSynchronizing, this, [&] {
        // Keeps the first non-empty rectangle. If the logo is not found yet, the rectangle stays
        // empty and the next synchronisation tries again.
        if (launchLogo.isEmpty()) {
            launchLogo = sceneRect(findItem(window->contentItem(), QStringLiteral("bootstrap-logo")));
            spinner = sceneRect(findItem(window->contentItem(), QStringLiteral("bootstrap-progress")));
        }
    });
    // When the library has started: the screen still shows the launch view's last frame, and
    // the window's scene is the root's first.
    QImage launch, rootFrame;
    QRectF rootLogo;
    QQuickItem *launchView = nullptr;
    // Both pictures must be taken inside the signal. The screen grab reads what has already been
    // presented, while the window's own grab renders the current scene; after another frame the
    // two would no longer show the two sides of the hand-off. RGB32 gives both the same pixel
    // format for an exact comparison.
    connect(&runner, &HostRunner::libraryStarted, this, [&] {
        launch
            = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        rootFrame = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        QQuickItem *appRoot = findItem(window->contentItem(), QStringLiteral("app-root"));
        // Searched from the app root, not the whole window, because the launch view has a logo of
        // the same name.
        rootLogo = sceneRect(findItem(appRoot, QStringLiteral("bootstrap-logo")));
        launchView = findItem(window->contentItem(), QStringLiteral("launch-view"));
    });
    // The slot fills all its captures in one run, so a non-null root frame means the other values
    // are set too.
    QTRY_VERIFY_WITH_TIMEOUT(!rootFrame.isNull(), 20000);
    QVERIFY(!launchLogo.isEmpty() && !spinner.isEmpty());

    const QColor page = QmlTheme::instance()->tokens().pageBackground;
    // Lightness runs from 0 to 255, so 128 splits dark pages from light ones and proves that the
    // seeded mode took effect.
    QCOMPARE(page.lightness() < 128, dark);
    QCOMPARE(window->color(), page);
    QCOMPARE(launch.pixelColor(2, 2), page);
    QCOMPARE(rootLogo, launchLogo);
    QVERIFY(launchView && !launchView->property("item").value<QObject *>()); // gone with the hand-off
    // The same picture but for the spinner, which turns on its own.
    QCOMPARE(rootFrame.size(), launch.size());
    const qreal dpr = window->devicePixelRatio();
    // Item rectangles are in logical units and the grabs in device pixels. At a ratio of 1.5, a
    // spinner at x 100 and 33 wide covers 150 to 199.5, aligned to 50 pixels from 150, then
    // widened by one pixel on each side to 52 from 149 to take in smoothed edges.
    const QRect spinnerPixels
        = QRectF(spinner.topLeft() * dpr, spinner.size() * dpr).toAlignedRect().adjusted(-1, -1, 1, 1);
    QCOMPARE(changedPixels(launch, rootFrame, spinnerPixels), 0);
    // Without this, two blank pictures would also pass as equal.
    QVERIFY(launch.pixelColor((launchLogo.center() * dpr).toPoint()) != page); // the logo is drawn
}

void TestHostRunner::forwardedStartsDuringTheLaunchView()
{
    TestSupport::TempAppRoot root;
    MemorySecretStore secrets;
    HostRunner runner({ false, root.path() + QStringLiteral("/host.ini"), &secrets, false });
    QVERIFY(runner.start());
    QSignalSpy links(&runner, &HostRunner::linkReceived);
    runner.window()->hide();
    // Before the library is up: no sign-in waits for the callback, a link still passes on.
    runner.handleForwardedArguments(
        { QStringLiteral("merlowave-auth://callback?code=xyz"), QStringLiteral("merlowave://show/12") });
    // Nothing has run the event loop since start(), so the library cannot have started in between.
    QVERIFY(!runner.isLibraryStarted());
    // One signal for two arguments: the sign-in callback is not reported as a link.
    QCOMPARE(links.count(), 1);
    QCOMPARE(links.at(0).at(0).toString(), QStringLiteral("merlowave://show/12"));
    QVERIFY(!runner.window()->isVisible());
    // An empty argument list stands for a plain second start, which shows the hidden window
    // without starting the library on the spot.
    runner.handleForwardedArguments({});
    QVERIFY(runner.window()->isVisible());
    QVERIFY(!runner.isLibraryStarted());
    QTRY_VERIFY_WITH_TIMEOUT(runner.isLibraryStarted(), 20000);
    QVERIFY(findItem(runner.window()->contentItem(), QStringLiteral("app-root")));
}

void TestHostRunner::startsTheLibraryWhenTheWindowDrawsNothing()
{
    TestSupport::TempAppRoot root;
    MemorySecretStore secrets;
    HostRunner runner({ false, root.path() + QStringLiteral("/host.ini"), &secrets, false });
    QVERIFY(runner.start());
    QSignalSpy frames(runner.window(), &QQuickWindow::frameSwapped);
    runner.window()->hide(); // before its first frame: it never draws
    QTRY_VERIFY_WITH_TIMEOUT(runner.isLibraryStarted(), 20000);
    // No frame was swapped, so the start did not depend on the window drawing.
    QCOMPARE(frames.count(), 0);
    QVERIFY(ServiceLocator::instance().isRegistered<AppLogger>());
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
        // cleanup() runs only after the whole test, so the services are cleared here for the
        // second runner.
        ServiceLocator::instance().resetForTests();
    } // saved when the runner goes away
    // Only the size is compared, since a platform may place the window elsewhere than asked.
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
    // Grows to the minimum of 360 by 600 and keeps its top left corner.
    QTest::newRow("too small grows") << QRect(10, 10, 200, 300) << QRect(10, 10, 360, 600);
    // Touches no screen, so it is centred on the 1920 by 1080 one: (1920 - 400) / 2 = 760 and
    // (1080 - 600) / 2 = 240.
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
    // Each side is cut on its own: the width falls from 1280 to 800, the height stays 800, and the
    // spare 100 pixels put y at 50.
    QTest::newRow("narrow and tall screen") << QRect(0, 0, 800, 900) << QRect(0, 50, 800, 800);
    QTest::newRow("menu bar takes the top") << QRect(0, 25, 1280, 775) << QRect(0, 25, 1280, 775);
    QTest::newRow("second screen") << QRect(1920, 0, 1024, 768) << QRect(1920, 0, 1024, 768);
    // The minimum wins over the screen, and centring then gives negative offsets: (320 - 360) / 2
    // = -20 and (480 - 600) / 2 = -60.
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
    // Reports success without opening a browser, so the sign-in stays pending until the callback
    // is forwarded.
    runner.oauth()->setUrlOpener([](const QUrl &) { return true; });
    MethodChannel library(runner.messenger(), ChannelNames::oauthWebAuth, ChannelSide::Library);
    std::optional<MethodResult> result;
    library.invokeMethod(QStringLiteral("authenticate"),
        QVariantMap { { QStringLiteral("url"), QStringLiteral("https://auth.example.test/authorize") } },
        [&result](const MethodResult &r) { result = r; });
    // The callback must wait for this: with no sign-in running it would complete nothing.
    QTRY_VERIFY_WITH_TIMEOUT(runner.oauth()->isRunning(), 20000);
    runner.window()->hide();
    runner.handleForwardedArguments({ QStringLiteral("merlowave-auth://callback?code=xyz") });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    QCOMPARE(result->value, QVariant(QStringLiteral("merlowave-auth://callback?code=xyz")));
    QVERIFY(!runner.window()->isVisible()); // a callback does not reopen the window by itself
    runner.handleForwardedArguments({}); // a plain second start brings it back
    QVERIFY(runner.window()->isVisible());
}

void TestHostRunner::laterShareContextIsMadeOnlyAfterTheLibrary()
{
    // As for a window drawn in software: the GL driver stays out of the first frames.
    TestSupport::TempAppRoot root;
    MemorySecretStore secrets;
    // Outlives the runner, which holds its address through the options.
    GlShareContext share(GlShareContext::Start::Later);
    HostRunner::Options options { false, root.path() + QStringLiteral("/host.ini"), &secrets, false };
    options.shareContext = &share;
    HostRunner runner(options);
    QVERIFY(runner.start());
    QSignalSpy started(&runner, &HostRunner::libraryStarted);
    // The signal needs the event loop, so it cannot have fired before the spy was attached.
    QVERIFY(started.wait(20000));
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY(!share.isDone());
    QTest::qWait(HostRunner::shareContextDelayMs / 2);
    QVERIFY(!share.isDone());
    QVERIFY(!QOpenGLContext::globalShareContext());
    // isDone() says that the attempt is over, not that a context exists; the check below tells the
    // two apart.
    QTRY_VERIFY_WITH_TIMEOUT(share.isDone(), HostRunner::shareContextDelayMs + 20000);
    // The 50 ms of slack covers a delay that began slightly before this timer did.
    QVERIFY(sinceStart.elapsed() >= HostRunner::shareContextDelayMs - 50);
    // The offscreen platform has no OpenGL to make it with.
    if (!QOpenGLContext::globalShareContext())
        QSKIP("no OpenGL context can be made on this platform");
    QCOMPARE(QOpenGLContext::globalShareContext()->thread(), QThread::currentThread());
}

int main(int argc, char **argv)
{
    // Must be set before Qt Quick picks its backend for the first window. Software drawing needs
    // no GL context, so the global one stays null until the share context makes it.
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    TestHostRunner test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_host_runner.moc"
