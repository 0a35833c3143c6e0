// MERLOWAVE_TEST_NEEDS_X11
// MERLOWAVE_TEST_USES_WEB_ENGINE
// The card's two web views in the real panel with the real web engine: an MDict page served
// over "mdict-resource" through the panel model (an image, a missing one, the bridge, nothing
// from the web), and the online page staying on its site over loopback.
#include "fake_backend.h"
#include "gl_share_context.h"
#include "qml_items.h"
#include "screen_lookup_input_monitor.h"
#include "screen_lookup_panel_controller.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <unistd.h>

using namespace Qt::StringLiterals;
using TestSupport::findItem;

namespace {

struct FakeMonitor : ScreenLookupInputMonitor {
    bool running = false;
    bool start() override { return running = true; }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
};

QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString pageScript()
{
    QFile bridge(u":/assets/mdict/bridge.js"_s);
    return bridge.open(QIODevice::ReadOnly) ? QString::fromUtf8(bridge.readAll()) : QString();
}

} // namespace

class TestLookupWebViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void mdictPage();
    void onlinePageStaysOnItsSite();

private:
    QVariant evaluate(QQuickItem *view, const QString &script);
    bool click(QQuickItem *view, const QString &id);
    ScreenLookupPanelController *makePanel();
    ScreenLookupState state(const QVariantMap &extra);

    ScreenLookupPanelController *m_panel = nullptr;
    FakeBackend m_server;
    QList<std::pair<QString, QVariantMap>> m_sent;
    QStringList m_opened;
    QStringList m_resources;
};

void TestLookupWebViews::initTestCase()
{
    QVERIFY(!pageScript().isEmpty());
    QVERIFY(m_server.start());
    const std::string base = m_server.baseUrl().toStdString();
    const std::string other = "http://localhost:" + std::to_string(m_server.port());
    m_server.on("GET", "/word",
        FakeBackend::Reply::text("<html><body><p id=\"p\">coffee</p>"
                                 "<a id=\"same\" href=\""
                + base + "/same\">same</a><a id=\"out\" href=\"" + other
                + "/other\">other</a><a id=\"win\" target=\"_blank\" href=\"" + other
                + "/window\">window</a><a id=\"hop\" href=\"" + base + "/hop\">hop</a></body></html>",
            200, "text/html"));
    m_server.on(
        "GET", "/same", FakeBackend::Reply::text("<html><body>same site</body></html>", 200, "text/html"));
    m_server.on("GET", "/hop", FakeBackend::Reply::empty(302).withHeader("Location", other + "/landing"));
    m_server.on("GET", "/beacon.png", FakeBackend::Reply::text("x", 200, "image/png"));

    m_panel = makePanel();
}

ScreenLookupPanelController *TestLookupWebViews::makePanel()
{
    // Lives to the end of the process: Qt WebEngine 6.4's teardown trips AddressSanitizer.
    auto *panel = new ScreenLookupPanelController(nullptr, std::make_unique<FakeMonitor>());
    ScreenLookupPanelModel *model = panel->model();
    model->setSendHandler([this](const QString &method, const QVariantMap &args) {
        m_sent.append({ method, args });
    });
    model->setOpenUrlHandler([this](const QString &url) { m_opened.append(url); });
    static const QByteArray image = png(10, 12);
    model->setResourceLoader(
        [this](const QString &url, const ScreenLookupPanelModel::ResourceCompletion &done) {
            m_resources.append(url);
            if (url == u"mdict-resource://b1/img/a.png"_s)
                done(image, u"image/png"_s);
            else
                done(std::nullopt, std::nullopt);
        });
    return panel;
}

ScreenLookupState TestLookupWebViews::state(const QVariantMap &extra)
{
    QVariantMap map { { u"word"_s, u"coffee"_s }, { u"status"_s, u"entry"_s } };
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        map.insert(it.key(), it.value());
    return ScreenLookupState::fromMap(map);
}

QVariant TestLookupWebViews::evaluate(QQuickItem *view, const QString &script)
{
    QSignalSpy result(view, SIGNAL(evaluated(QVariant)));
    QMetaObject::invokeMethod(view, "evaluate", Q_ARG(QVariant, script));
    if (!result.wait(20000))
        return QVariant();
    return result.constFirst().constFirst();
}

// A real click on the element, through the card's window.
bool TestLookupWebViews::click(QQuickItem *view, const QString &id)
{
    const QVariantList box = evaluate(view,
        u"(function(){ const r = document.getElementById('%1').getBoundingClientRect(); return [r.x, r.y, r.width, r.height] })()"_s
            .arg(id))
                                 .toList();
    if (box.size() != 4)
        return false;
    const QPointF point = view->mapToScene(QPointF(
        box.at(0).toDouble() + box.at(2).toDouble() / 2, box.at(1).toDouble() + box.at(3).toDouble() / 2));
    QTest::mouseClick(view->window(), Qt::LeftButton, {}, point.toPoint());
    return true;
}

void TestLookupWebViews::mdictPage()
{
    const QString beacon = m_server.baseUrl() + u"/beacon.png"_s;
    const QString html = u"<html><body><p id=\"w\">coffee</p>"
                         "<img id=\"a\" src=\"mdict-resource://b1/img/a.png\">"
                         "<img id=\"m\" src=\"mdict-resource://b1/img/missing.png\">"
                         "<img id=\"web\" src=\""_s
        + beacon + u"\"><img id=\"other\" src=\"mdict-resource://b2/img/a.png\"><script>"_s + pageScript()
        + u"\nmdictBridge.post('lookup', 'caf%C3%A9');\nmdictBridge.post('top', true);\n</script></body></html>"_s;
    const QVariantMap mdict { { u"html"_s, html }, { u"baseUrl"_s, u"mdict-resource://b1/"_s },
        { u"bundleId"_s, u"b1"_s } };
    m_panel->present(state({ { u"mdict"_s, mdict } }), QPointF(200, 600));
    QQuickItem *view = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((view = findItem(m_panel->cardItem(), u"mdict-web-view"_s)), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(view->property("pageLoaded").toBool(), 30000);

    // The image came from the model, with its type; the page's text shows.
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(view, u"document.getElementById('a').naturalWidth"_s).toInt(), 10, 20000);
    QCOMPARE(evaluate(view, u"document.getElementById('a').naturalHeight"_s).toInt(), 12);
    QCOMPARE(evaluate(view, u"document.getElementById('w').textContent"_s).toString(), u"coffee"_s);

    // The bridge: the lookup as it came, "top" kept here; the missing image: one event.
    const auto events = [this](const QString &name) {
        int n = 0;
        for (const auto &[method, args] : std::as_const(m_sent))
            if (method == u"mdict"_s && args.value(u"event"_s) == name)
                ++n;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(events(u"lookup"_s), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(events(u"missing"_s), 1, 20000);
    for (const auto &[method, args] : std::as_const(m_sent))
        if (args.value(u"event"_s) == u"lookup"_s)
            QCOMPARE(args.value(u"value"_s), QVariant(u"caf%C3%A9"_s));
    QTest::qWait(300);
    QCOMPARE(events(u"missing"_s), 1);
    QCOMPARE(events(u"top"_s), 0);
    // Nothing left the engine: no web request, and another dictionary's file was never asked for.
    QVERIFY(m_server.requests("GET", "/beacon.png").empty());
    QVERIFY(!m_resources.contains(u"mdict-resource://b2/img/a.png"_s));
    QVERIFY(view->property("coordinator").value<QObject *>()->property("blocked").toInt() >= 1);

    // Re-rendered with the notice: the same page, not loaded again.
    QObject *page = view->property("coordinator").value<QObject *>();
    QCOMPARE(page->property("loads").toInt(), 1);
    QVariantMap withNotice = mdict;
    withNotice.insert(u"missing"_s, u"Some pictures could not be shown"_s);
    m_panel->update(state({ { u"mdict"_s, withNotice } }));
    QTest::qWait(300);
    QCOMPARE(page->property("loads").toInt(), 1);

    // The page may not navigate away, not even to its own dictionary's files.
    evaluate(view, u"location.href = 'mdict-resource://b1/other.html'; 1"_s);
    QTest::qWait(500);
    QCOMPARE(evaluate(view, u"location.href"_s).toString(), u"mdict-resource://b1/"_s);
    QCOMPARE(evaluate(view, u"document.getElementById('w').textContent"_s).toString(), u"coffee"_s);

    // Another entry of the same dictionary loads its own page.
    QVariantMap next = mdict;
    next.insert(u"html"_s, u"<html><body><p id=\"w\">tea</p></body></html>"_s);
    m_panel->update(state({ { u"mdict"_s, next } }));
    QTRY_COMPARE_WITH_TIMEOUT(page->property("loads").toInt(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(view, u"document.getElementById('w') ? document.getElementById('w').textContent : ''"_s)
            .toString(),
        u"tea"_s, 20000);
}

void TestLookupWebViews::onlinePageStaysOnItsSite()
{
    const QString word = m_server.baseUrl() + u"/word"_s;
    const QVariantList links { QVariantMap {
        { u"id"_s, u"iciba"_s }, { u"title"_s, u"iCIBA"_s }, { u"url"_s, word } } };
    // A card of its own: Qt WebEngine 6.4 frees part of a web view it takes down with a
    // mismatched delete, which AddressSanitizer reports; no view is taken down here.
    ScreenLookupPanelController *panel = makePanel();
    panel->present(state({ { u"links"_s, links } }), QPointF(200, 600));
    panel->model()->openLink(0);
    QQuickItem *view = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((view = findItem(panel->cardItem(), u"online-web-view"_s)), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(view->property("pageLoaded").toBool(), 30000);
    QCOMPARE(m_server.requests("GET", "/word").size(), size_t(1));
    QCOMPARE(evaluate(view, u"navigator.userAgent"_s).toString(),
        view->property("coordinator").value<QObject *>()->property("userAgent").toString());
    QCOMPARE(
        view->property("coordinator").value<QObject *>()->property("siteDomain").toString(), u"127.0.0.1"_s);

    // A link to another site opens the browser and leaves the page as it is.
    m_opened.clear();
    QVERIFY(click(view, u"out"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, 20000);
    QCOMPARE(m_opened.constFirst(), u"http://localhost:%1/other"_s.arg(m_server.port()));
    QTest::qWait(300);
    QCOMPARE(evaluate(view, u"location.pathname"_s).toString(), u"/word"_s);
    QVERIFY(m_server.requests("GET", "/other").empty());

    // A new-window link to another site opens outside too; no window is made.
    QVERIFY(click(view, u"win"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 2, 20000);
    QVERIFY(m_server.requests("GET", "/window").empty());

    // A script sending the page to another site, or clicking a link itself, long after the
    // user's last click: cancelled without opening anything.
    evaluate(view,
        u"setTimeout(function() { location.href = 'http://localhost:%1/script' }, 1200); 1"_s.arg(
            m_server.port()));
    QTest::qWait(2000);
    evaluate(view, u"document.getElementById('out').click(); 1"_s);
    QTest::qWait(500);
    QCOMPARE(m_opened.size(), 2);
    QVERIFY(m_server.requests("GET", "/script").empty());
    QCOMPARE(evaluate(view, u"location.pathname"_s).toString(), u"/word"_s);

    // A same-site link that the server redirects to another site: cancelled without a trace.
    QVERIFY(click(view, u"hop"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!m_server.requests("GET", "/hop").empty(), 20000);
    QTest::qWait(500);
    QVERIFY(m_server.requests("GET", "/landing").empty());
    QCOMPARE(m_opened.size(), 2);

    // The same site navigates in the page.
    view->setProperty("pageLoaded", false);
    QVERIFY(click(view, u"same"_s));
    QTRY_VERIFY_WITH_TIMEOUT(view->property("pageLoaded").toBool(), 30000);
    QCOMPARE(evaluate(view, u"location.pathname"_s).toString(), u"/same"_s);
    QCOMPARE(m_opened.size(), 2);
}

int main(int argc, char **argv)
{
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QGuiApplication app(argc, argv);
    GlShareContext shareContext;
    shareContext.install();
    TestLookupWebViews test;
    const int failures = QTest::qExec(&test, argc, argv);
    // Skips the engine's teardown (see initTestCase).
    std::_Exit(failures);
}

#include "tst_lookup_web_views.moc"
