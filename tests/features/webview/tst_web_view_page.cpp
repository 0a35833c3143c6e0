// MERLOWAVE_TEST_NEEDS_X11
// MERLOWAVE_TEST_USES_WEB_ENGINE
// The in-app web page on a real web engine against a loopback server: the veil, the error view,
// Retry and refresh, and the schemes it follows.
#include "app/merlowave_app.h"
#include "fake_backend.h"
#include "features/webview/web_view_page_controller.h"
#include "gl_share_context.h"
#include "qml_fixture.h"
#include "qml_items.h"
#include "services/storage/key_value_store.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

using namespace Qt::StringLiterals;
using TestSupport::findItem;

namespace {
// The image is answered with a 404 by m_server, which makes this a page that loads well with one
// failed part.
const char *goodPage = "<html><body><h1>Policy</h1><img src=\"/missing.png\">"
                       "<a id=\"next\" href=\"/next\">next</a></body></html>";

// Port 0 lets the system pick a port. The probe closes when the function returns, so a connection
// to that port is refused until a server is started on it, which is what failureAndRetry needs.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
} // namespace

// The slots that need a page build a new one through show() on the shared QML engine, so none
// depends on the page of another. The rules for addresses and for load events are tested on a bare
// controller, without a view, where each call takes effect at once and nothing has to be waited
// for.
class TestWebViewPage : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_page;
    FakeBackend m_server;

    // Replaces the current page and window, the page first because it lives in the window. The
    // address is pasted into QML source between quotes, so it must hold no quote or backslash. A
    // page that cannot be built is logged and gives null, as does a page whose controller is of
    // another type; callers see it at their QVERIFY.
    WebViewPageController *show(const QString &url)
    {
        m_page.reset();
        m_window.reset();
        const QByteArray qml
            = "import Merlowave\nZuWebViewPage { title: \"Privacy\"; url: \"" + url.toUtf8() + "\" }";
        const QString error = TestSupport::showInWindow(
            m_engine.get(), qml, QUrl(u"qrc:/test/web.qml"_s), QSize(800, 600), m_window, m_page);
        if (!error.isEmpty())
            qWarning() << error;
        return m_page
            ? qobject_cast<WebViewPageController *>(m_page->property("controller").value<QObject *>())
            : nullptr;
    }
    // False both for an item that does not exist and for one that is hidden, itself or through a
    // parent. A test that needs the item to be absent has to use findItem.
    bool shown(const char *name) const
    {
        QQuickItem *item = findItem(m_page.get(), QString::fromLatin1(name));
        return item && item->isVisible();
    }
    QQuickItem *refreshButton() const { return findItem(m_page.get(), u"webview-refresh-button"_s); }
    QString viewUrl() const
    {
        QQuickItem *view = findItem(m_page.get(), u"webview-view"_s);
        return view ? view->property("url").toUrl().toString() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_root.path(), this, m_store, m_app, m_engine));
        // The answer is held back for 300 ms, so the loading state and the veil can still be seen
        // right after show() returns.
        m_server.on("GET", "/policy", FakeBackend::Reply::text(goodPage, 200, "text/html").withDelay(300));
        m_server.on(
            "GET", "/next", FakeBackend::Reply::text("<html><body>next</body></html>", 200, "text/html"));
        m_server.on("GET", "/missing.png", FakeBackend::Reply::text("nope", 404));
        QVERIFY(m_server.start());
    }
    void cleanupTestCase()
    {
        m_page.reset();
        m_window.reset();
    }

    void veilUntilTheFirstLoadStops()
    {
        WebViewPageController *c = show(m_server.baseUrl() + u"/policy"_s);
        QVERIFY(c);
        QVERIFY(c->available());
        QVERIFY(c->loading());
        QVERIFY(shown("webview-veil"));
        // Waits of up to 20 seconds leave room for the web engine to start its processes; QTRY
        // ends as soon as the condition holds.
        QTRY_VERIFY_WITH_TIMEOUT(c->canReload(), 20000);
        QVERIFY(refreshButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!c->loading(), 20000);
        QVERIFY(!shown("webview-veil"));
        // The missing image is no failure of the page.
        QTest::qWait(300);
        // Looked at after a pause, because the 404 of the image may be reported later than the end
        // of the page's load.
        QVERIFY(!c->failed());
        QVERIFY(!shown("webview-error"));
    }

    // A failure shows the error view; Retry loads the page's own address again, also after
    // the user went elsewhere.
    void failureAndRetry()
    {
        // Nothing listens on this port yet, so the first load is refused and fails without any
        // help from a server.
        const int port = freePort();
        const QString url = u"http://127.0.0.1:%1/policy"_s.arg(port);
        WebViewPageController *c = show(url);
        QVERIFY(c);
        QTRY_VERIFY_WITH_TIMEOUT(c->failed(), 20000);
        QVERIFY(shown("webview-error"));
        QVERIFY(!shown("webview-veil"));
        QVERIFY(!c->error().isEmpty());
        QVERIFY(shown("webview-retry"));

        FakeBackend late;
        late.on("GET", "/policy", FakeBackend::Reply::text(goodPage, 200, "text/html"));
        // The server comes up on the very port that failed, so the unchanged address of the page
        // now works.
        QVERIFY(late.start(port));
        // The controller lives in this thread, so the call runs directly and its effect on loading
        // and on the error view can be checked on the next lines, before any event is handled.
        QMetaObject::invokeMethod(c, "reload");
        QVERIFY(c->loading());
        QVERIFY(!shown("webview-error"));
        QTRY_VERIFY_WITH_TIMEOUT(!c->loading() && !c->failed(), 20000);
        // The first attempt never reached this server, so the one request is the retry's, and it
        // was not sent twice.
        QCOMPARE(late.requestCount("GET", "/policy"), size_t(1));
    }

    void onlyWebAddressesAreFollowed_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("navigation");
        using N = WebViewPageController::Navigation;
        QTest::newRow("https") << u"https://127.0.0.1/a"_s << int(N::Load);
        QTest::newRow("http") << u"http://127.0.0.1/a"_s << int(N::Load);
        QTest::newRow("mail") << u"mailto:help@example.org"_s << int(N::ToSystem);
        QTest::newRow("phone") << u"tel:+100"_s << int(N::ToSystem);
        QTest::newRow("file") << u"file:///etc/passwd"_s << int(N::Drop);
        QTest::newRow("script") << u"javascript:alert(1)"_s << int(N::Drop);
        QTest::newRow("data") << u"data:text/html,hi"_s << int(N::Drop);
        QTest::newRow("app link") << u"merlowave://open"_s << int(N::Drop);
        // The scheme alone is not enough: this address is http but has an empty host, so it is
        // dropped.
        QTest::newRow("no host") << u"http:///x"_s << int(N::Drop);
    }
    // Checks the decision and then what is done with it. navigationFor only sorts the address;
    // allowNavigation lets the view go on for Load alone, and passes a ToSystem address to
    // openExternally once while refusing it to the view. A dropped address is refused and handed
    // to nobody.
    void onlyWebAddressesAreFollowed()
    {
        QFETCH(QString, url);
        QFETCH(int, navigation);
        QCOMPARE(int(WebViewPageController::navigationFor(QUrl(url))), navigation);
        QList<QUrl> handed;
        WebViewPageController::Options o;
        o.url = QUrl(u"https://127.0.0.1/"_s);
        o.openExternally = [&](const QUrl &u) { handed << u; };
        WebViewPageController c(o);
        QCOMPARE(c.allowNavigation(QUrl(url)), navigation == int(WebViewPageController::Navigation::Load));
        QCOMPARE(handed.size(), navigation == int(WebViewPageController::Navigation::ToSystem) ? 1 : 0);
    }

    // The view itself refuses to leave for a file.
    void theViewStaysOnTheWeb()
    {
        WebViewPageController *c = show(m_server.baseUrl() + u"/policy"_s);
        QTRY_VERIFY_WITH_TIMEOUT(c->canReload() && !c->loading(), 20000);
        QQuickItem *view = findItem(m_page.get(), u"webview-view"_s);
        QVERIFY(view);
        // Sets the address on the view itself, past the controller, so the refusal has to happen
        // when the view tries to navigate.
        view->setProperty("url", QUrl(u"file:///etc/hostname"_s));
        // A refused navigation gives the test no change to wait for, so it waits a fixed time and
        // then checks that nothing has moved.
        QTest::qWait(500);
        QVERIFY(viewUrl().startsWith(m_server.baseUrl()));
        QVERIFY(!c->failed());
    }

    // Plays the view's part by calling the controller's event methods by hand, in orders that a
    // real engine would not produce reliably.
    void eventRules()
    {
        WebViewPageController::Options o;
        o.url = QUrl(u"https://127.0.0.1/p"_s);
        o.loadFailedText = u"Failed to load page"_s;
        WebViewPageController c(o);
        QSignalSpy loads(&c, &WebViewPageController::loadRequested);
        c.reload(); // no view yet: nothing
        QCOMPARE(loads.size(), 0);
        c.viewCreated();
        // Code 0 leaves the page as it was, while the codes -1 and 1 below count as failures of
        // the page.
        c.loadFailed(0, u"image gone"_s); // a sub-resource
        QVERIFY(!c.failed());
        // The engine's text is trimmed before use: this one becomes empty and gives way to
        // loadFailedText, while " refused " further down is shown as "refused".
        c.loadFailed(-1, u"  \n "_s);
        QCOMPARE(c.error(), u"Failed to load page"_s);
        c.loadStopped(); // the error stays up
        QVERIFY(c.failed());
        c.loadStarted(); // any navigation hides it
        QVERIFY(!c.failed() && c.loading());
        c.loadFailed(1, u" refused "_s);
        QCOMPARE(c.error(), u"refused"_s);
        c.reload();
        // Still one: the reload made before viewCreated was dropped, not kept for later.
        QCOMPARE(loads.size(), 1);
        QCOMPARE(loads.at(0).at(0).toUrl(), o.url);
        // The reload itself clears the error and sets loading, without waiting for a loadStarted
        // from the view.
        QVERIFY(c.loading() && !c.failed());
    }

    // No web address, or no engine: the address alone, without buttons.
    void withoutAnEngineOnlyTheAddressShows()
    {
        WebViewPageController *c = show(u"ftp://127.0.0.1/file"_s);
        QVERIFY(c);
        QVERIFY(!c->available());
        QVERIFY(shown("webview-address"));
        QVERIFY(!shown("webview-refresh"));
        QVERIFY(!shown("webview-veil"));
        // Asks for the item and not just for its visibility: no view may be created at all for an
        // address that is not of the web.
        QVERIFY(!findItem(m_page.get(), u"webview-view"_s));
    }
};

// The engine's network stack frees one of its own objects through a base of another size
// (inside the engine's library); that report is not ours.
extern "C" const char *__asan_default_options()
{
    // AddressSanitizer calls this function at startup to get its default options; a build without
    // it never does. It turns off just the comparison of the size given to delete with the size
    // allocated, and the other checks stay on.
    return "new_delete_type_mismatch=0";
}

// Written out instead of using QTEST_MAIN, because the share context is installed after the
// application exists and before a test creates a window, and because the process leaves through
// _Exit. That runs no destructors, so the page and window are released in cleanupTestCase, which
// qExec still calls.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    GlShareContext shareContext;
    shareContext.install();
    TestWebViewPage test;
    const int failures = QTest::qExec(&test, argc, argv);
    // The web engine's teardown at exit is skipped, as the program does.
    std::_Exit(failures);
}

#include "tst_web_view_page.moc"
