// MERLOWAVE_TEST_NEEDS_X11
// The takedown page and the take-down dialog in QML under real input, over the fake backend.
#include "../../services/api/api_test_fixture.h"
#include "app/merlowave_app.h"
#include "app/wiring/gates.h"
#include "features/moderation/link_screens.h"
#include "qml_fixture.h"
#include "services/api/podcast_debug_api.h"
#include "services/catalog/takedown_service.h"
#include "services/links/podcast_link_service.h"
#include "services/storage/key_value_store.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using TestSupport::findShown;

namespace {
const std::string list = "/api/v1/internal/podcast/takedowns";

// Compares the token header when a request arrives, so a token corrected in mid-test is accepted
// on the next try.
FakeBackend::Handler guarded(Reply ok)
{
    return [ok](const FakeBackend::Request &req) {
        return req.header("X-Internal-Debug-Token") == "tok" ? ok : Reply::error(401, 401, u"no"_s);
    };
}

// The show has no guid and the episode has no title, so both optional fields are missing once. The
// rows appear as "takedown-show-s1-" and "takedown-episode-s2-g2".
QJsonArray twoItems()
{
    return { QJsonObject { { u"kind"_s, u"show"_s }, { u"show_id"_s, u"s1"_s }, { u"title"_s, u"Show one"_s },
                 { u"reason"_s, u"spam"_s } },
        QJsonObject { { u"kind"_s, u"episode"_s }, { u"show_id"_s, u"s2"_s }, { u"rss_guid"_s, u"g2"_s },
            { u"show_title"_s, u"Show two"_s } } };
}
} // namespace

// Loads real QML into a window and drives it with mouse and key events, while the services behind
// it talk to a fake backend. init() builds the app, the services and the link screens anew for
// each test; show() then creates the page, which has to come after LinkScreens::install(). m_token
// and m_opened are the levers: the first decides whether guarded routes answer, the second records
// what a tap opened.
class TestTakedownScreensQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    ApiTest::Fixture m_f;
    QString m_token = u"tok"_s;
    std::unique_ptr<PodcastDebugApi> m_api;
    std::unique_ptr<TakedownService> m_takedowns;
    std::unique_ptr<PodcastLinkService> m_links;
    std::unique_ptr<LinkScreens> m_screens;
    QStringList m_opened;
    int m_refreshes = 0;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *item(const QString &name) const { return findShown(m_window->contentItem(), name); }
    QPoint centreOf(QQuickItem *i) const
    {
        // Scene coordinates are what the mouse helpers expect, because they send events to the
        // window and not to an item.
        return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    }
    void click(QQuickItem *i) { QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(i)); }
    // Moves in twelve small steps with a delay, since a single jump would not look like a drag to
    // the gesture handling. Multiplying before dividing makes the last step land exactly on the
    // target: for 260 pixels the first move is about 22 and the twelfth is 260.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(m_window.get(), from + (to - from) * i / steps, 10);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, to, 10);
    }
    void show(const QByteArray &qml)
    {
        const QString error = TestSupport::showInWindow(
            m_engine.get(), qml, QUrl(u"qrc:/test/Takedowns.qml"_s), { 800, 900 }, m_window, m_root);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        QVERIFY(m_f.start());
        // A catch-all for the API, so requests a test does not care about get an empty success.
        // The routes registered later by the tests take precedence for the take-down list.
        m_f.backend->onPrefix("*", "/api/v1/", Reply::envelope());
        m_api = std::make_unique<PodcastDebugApi>(m_f.client.get(), [this] { return m_token; });
        m_refreshes = 0;
        auto fetch = [this](QString) -> QCoro::Task<std::optional<TakedownList>> {
            ++m_refreshes;
            co_return std::nullopt;
        };
        m_takedowns = std::make_unique<TakedownService>(fetch, m_store.get(), [] { return true; });
        PodcastLinkService::Dependencies deps;
        // Only shows are recorded: a tap on the show row must arrive here through the link service
        // as "show:s1".
        deps.openShow = [this](QString id) { m_opened << u"show:"_s + id; };
        m_links = std::make_unique<PodcastLinkService>(QUrl(u"https://l.test/merlowave"_s), nullptr, deps);
        // The link screens over this test's services, as the graph builds them; this test's engine
        // has not asked for them yet.
        m_screens = std::make_unique<LinkScreens>(LinkScreens::Inputs {
            m_links.get(), m_api.get(), m_takedowns.get(), nullptr, Gates::translator() });
        LinkScreens::install(m_screens.get());
        m_opened.clear();
    }
    // The order matters. The QML items and their window go first because their bindings use the
    // screens, then the screens, then the services they point to. The engine, the app and the
    // store come last, as the objects above were built on them.
    void cleanup()
    {
        m_root.reset();
        m_window.reset();
        m_screens.reset();
        m_links.reset();
        m_takedowns.reset();
        m_api.reset();
        m_f.stop();
        m_engine.reset();
        m_app.reset();
        m_store.reset();
    }

    // Rows, a tap that opens, and a swipe from the end that restores without a question.
    void pageListsOpensAndRestores()
    {
        m_f.backend->on("GET", list, guarded(Reply::envelope(QJsonObject { { u"items"_s, twoItems() } })));
        m_f.backend->on("DELETE", list, guarded(Reply::envelope()));
        show("import Merlowave\nTakedownManagementPage {}");
        QTRY_VERIFY(item(u"takedown-show-s1-"_s));
        QQuickItem *episodeRow = item(u"takedown-episode-s2-g2"_s);
        QVERIFY(episodeRow);
        click(item(u"takedown-show-s1-"_s));
        // Polled rather than compared at once, as the tap is handled through the event loop.
        QTRY_COMPARE(m_opened, QStringList { u"show:s1"_s });
        // A short sideways move is a tap guard, not a swipe; a long one opens the action.
        const QPoint start = episodeRow->mapToScene(QPointF(episodeRow->width() - 30, 30)).toPoint();
        // Starts 30 pixels inside the right edge and moves left by 40 percent of the width. For a
        // row 800 wide that is 320 pixels, from x 770 to 450.
        drag(start, start - QPoint(int(episodeRow->width() * 0.4), 0));
        QTRY_VERIFY(item(u"takedown-restore-takedown-episode-s2-g2"_s));
        // Counted after the swipe and before the click, so the difference below covers the restore
        // alone.
        const int before = int(m_f.backend->requests().size());
        click(item(u"takedown-restore-takedown-episode-s2-g2"_s));
        QTRY_VERIFY(!item(u"takedown-episode-s2-g2"_s));
        // The other row is still there, so the restore took out one entry and did not clear the
        // list.
        QVERIFY(item(u"takedown-show-s1-"_s));
        // One DELETE, no reload of the list, and no question asked.
        QTRY_COMPARE(int(m_f.backend->requests().size()), before + 1);
        QCOMPARE(m_f.last().method, std::string("DELETE"));
        QVERIFY(!item(u"confirm-dialog-confirm"_s));
    }

    // 401: the token text where the list would be; fixing the token and pulling down loads again.
    void pageShowsTheTokenErrorAndPullsAgain()
    {
        // Set before the page exists, so its very first load is the one refused.
        m_token = u"bad"_s;
        m_f.backend->on("GET", list, guarded(Reply::envelope(QJsonObject { { u"items"_s, twoItems() } })));
        show("import Merlowave\nTakedownManagementPage {}");
        QTRY_VERIFY(item(u"takedown-message"_s));
        QCOMPARE(
            item(u"takedown-message"_s)->property("text").toString(), u"Debug token invalid or missing"_s);
        // Nothing tells the page about the change; the API asks for the token again when the pull
        // starts a new load.
        m_token = u"tok"_s;
        QQuickItem *area = item(u"takedown-message-area"_s);
        const QPoint top = area->mapToScene(QPointF(area->width() / 2, 40)).toPoint();
        // The pull begins 40 pixels below the top of the message area and goes down 260, so it
        // works with no list on screen to drag.
        drag(top, top + QPoint(0, 260));
        QTRY_VERIFY(item(u"takedown-show-s1-"_s));
    }

    // The dialog: typed text stops at 200; a 401 shows under the field and keeps the text.
    void dialogKeepsTheReasonOnFailure()
    {
        m_token = u"bad"_s;
        m_f.backend->on("POST", list, guarded(Reply::envelope()));
        show(R"(import QtQuick
import Merlowave
Item {
    TakedownDialogBody { kind: "episode"; showId: "s1"; rssGuid: "g1"; itemTitle: "Ep" }
})");
        QQuickItem *reason = item(u"takedown-reason"_s);
        QTRY_VERIFY(reason);
        // The click gives the field keyboard focus; without it the key events below would not
        // reach it.
        click(reason);
        // Five presses more than the limit allows, so the last five must be swallowed.
        for (int i = 0; i < 205; ++i)
            QTest::keyClick(m_window.get(), Qt::Key_A);
        QTRY_COMPARE(reason->property("text").toString().size(), 200);
        click(item(u"takedown-submit"_s));
        QTRY_VERIFY(item(u"takedown-error"_s));
        QCOMPARE(item(u"takedown-error"_s)->property("text").toString(), u"Debug token invalid or missing"_s);
        QCOMPARE(reason->property("text").toString().size(), 200);
        // The backend received the shortened text, 200 times "a", so the field and the request
        // agree even though the answer was 401.
        QCOMPARE(m_f.last().json().value(u"reason"_s).toString(), QString(200, u'a'));
    }
};

QTEST_MAIN(TestTakedownScreensQml)
#include "tst_takedown_screens_qml.moc"
