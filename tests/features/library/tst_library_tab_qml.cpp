// MERLOWAVE_TEST_NEEDS_X11
// The library tab under real input: the guest guide, signing in, the sub-tabs switched by
// taps (keeping their scroll), the strip's show filter, row taps, and a change of user.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "features/library/library_screens.h"
#include "library_fakes.h"
#include "qml_fixture.h"
#include "services/auth/auth_controller.h"
#include "services/auth/auth_gateway.h"
#include "services/auth/auth_service.h"
#include "services/storage/key_value_store.h"
#include "support/qml_items.h"
#include "support/test_support.h"
#include "utils/clock.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace LibraryFakes;
using TestSupport::findItem;
using TestSupport::findShown;
using namespace Qt::StringLiterals;

namespace {

// Only the token and the user id are filled in, both made from the argument: "alice" gives
// "token-alice" and "alice". Different users therefore also differ in their token.
AuthSessionPtr sessionOf(const QString &userId)
{
    auto s = std::make_shared<AuthSession>();
    s->accessToken = u"token-"_s + userId;
    s->userId = userId;
    return s;
}

const char *fixture = R"(
import QtQuick
import Merlowave
MineView { }
)";

} // namespace

// Qt Test runs the slots in the order they are declared, and here they share one app, one view and
// one session. guestThenSignIn has to come first, because the later tests work with the user it
// signs in; userSwitchShowsError comes last, because it changes the user and signs out. The tests
// that scroll go back to the top for the next one.
class TestLibraryTabQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    // Members are destroyed in reverse order, so the engine goes before the app and the store, and
    // the auth controller before the service and gateway it was built on.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<SupabaseAuthGateway> m_gateway;
    std::unique_ptr<AuthService> m_authService;
    std::unique_ptr<AuthController> m_auth;
    std::unique_ptr<LibraryScreens> m_screens;
    std::unique_ptr<FakeFeeds> m_feeds;
    FakeFaves m_faves;
    FakeClock m_clock { day(40) };
    // Filled by the openEpisode and openShow hooks and not cleared between tests, so the counts in
    // rowTaps hold only while no earlier test opens something.
    QList<LibraryEpisodeTarget> m_opened;
    QStringList m_shows;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *shown(const QString &name) const { return findShown(m_window->contentItem(), name); }
    // The point is in the item's own coordinates; a negative x stands for the centre. The item is
    // used unchecked, so it must not be null.
    void click(QQuickItem *i, QPointF at = { -1, -1 })
    {
        if (at.x() < 0)
            at = QPointF(i->width() / 2, i->height() / 2);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, i->mapToScene(at).toPoint());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        m_gateway = std::make_unique<SupabaseAuthGateway>(nullptr, std::function<std::optional<QString>()>());
        m_authService = std::make_unique<AuthService>(m_gateway.get());
        m_auth = std::make_unique<AuthController>(m_authService.get());
        ServiceLocator::instance().put<AuthController>(m_auth.get());

        // Two shows, a page and a half of episodes for the first; two saved episodes.
        m_feeds = std::make_unique<FakeFeeds>();
        QList<RssEpisode> a;
        // a0 is dated day 100 and a44 day 56, so a0 heads the timeline and b0, on day 10, is its
        // 46th and last row. It therefore stays off the first page of 30 until paging asks for
        // more.
        for (int i = 0; i < 45; ++i)
            a.append(episode(u"a"_s + QString::number(i), 100 - i));
        m_feeds->cached.insert(u"a"_s, a);
        m_feeds->cached.insert(u"b"_s, { episode(u"b0"_s, 10) });
        // No cover addresses: nothing to fetch.
        FaveItem followA = follow(u"a"_s, 1);
        FaveItem followB = follow(u"b"_s, 2);
        followA.coverUrl.clear();
        followB.coverUrl.clear();
        // The fake's answers do not depend on the user: bob sees the same lists as alice once his
        // load succeeds.
        m_faves.answers.insert(int(FaveTargetType::Show), { followA, followB });
        FaveItem saved;
        saved.showId = u"a"_s;
        saved.rssGuid = u"a3"_s;
        saved.title = u"Saved one"_s;
        saved.showTitle = u"Show a"_s;
        saved.audioUrl = u"https://cdn.example/a3.mp3"_s;
        saved.createdAt = day(5);
        m_faves.answers.insert(int(FaveTargetType::Episode), { saved });

        LibraryServices s;
        s.listFaves = m_faves.function();
        s.feeds = m_feeds.get();
        s.clock = &m_clock;
        s.openEpisode = [this](const LibraryEpisodeTarget &t) { m_opened.append(t); };
        s.openShow = [this](const QString &id) { m_shows.append(id); };
        // The library's screens over this session, holding controllers over the fakes.
        LibraryScreens::Inputs inputs;
        AuthController *auth = m_auth.get();
        inputs.auth = auth;
        inputs.signedIn = [auth] { return auth->signedIn(); };
        inputs.currentUserId = [auth] { return auth->userId(); };
        m_screens = std::make_unique<LibraryScreens>(std::move(inputs));
        LibraryScreens::install(m_screens.get());
        auto *timeline = new MineTimelineController(s, this);
        auto *faved = new FavedEpisodesController(s, this);
        m_screens->setControllersForTests(timeline, faved);
        for (auto *c : std::initializer_list<QObject *> { timeline, faved }) {
            // The controllers do not follow the session by themselves; this passes the new user id
            // on, which makes them drop the old lists and load again.
            connect(m_auth.get(), &AuthController::sessionChanged, c, [this, timeline, faved] {
                timeline->setUserId(m_auth->userId());
                faved->setUserId(m_auth->userId());
            });
        }

        const QSize size(800, 900);
        m_app->metrics()->setSize(size);
        // Comes after the locator, screens and controllers are in place, since the view is created
        // here. The call fills m_window and m_root and returns an error text, empty when it
        // worked.
        const QString failure = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/LibraryFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    void cleanupTestCase()
    {
        // The item goes before its window, and both go while the engine and controllers still
        // exist.
        m_root.reset();
        m_window.reset();
    }

    // A guest sees the invitation only; signing in brings the sub-tabs, which load at once.
    void guestThenSignIn()
    {
        QTRY_VERIFY(shown(u"mine-login-guide"_s));
        QVERIFY(shown(u"mine-login-button"_s));
        QVERIFY(!shown(u"mine-tabs"_s));
        QVERIFY(m_faves.calls.isEmpty());
        m_auth->setSession(sessionOf(u"alice"_s));
        QTRY_VERIFY(shown(u"mine-tabs"_s));
        QVERIFY(!shown(u"mine-login-guide"_s));
        QTRY_VERIFY(shown(u"tl-a-a0"_s));
        QVERIFY(m_faves.calls.contains(FaveTargetType::Show));
        QVERIFY(m_faves.calls.contains(FaveTargetType::Episode));
        QVERIFY(shown(u"mine-follow-a"_s) && shown(u"mine-follow-b"_s) && shown(u"mine-all-follows"_s));
    }

    // Taps on the segments switch the sub-tab; each keeps its scroll position.
    void tabSwitching_data()
    {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<int>("subTab");
        QTest::addColumn<QString>("content");
        // Rows run in this order and each starts on the sub-tab the last one left: shows to
        // episodes, to downloads, and back to shows, where the next test needs it.
        QTest::newRow("episodes") << u"mine-tab-episodes"_s << 1 << u"fav-a-a3"_s;
        // No download service here: the sub-tab shows nothing, not even its empty state.
        QTest::newRow("downloads") << u"mine-tab-downloads"_s << 2 << u"mine-downloads-tab"_s;
        QTest::newRow("shows") << u"mine-tab-shows"_s << 0 << u"tl-a-a0"_s;
    }
    void tabSwitching()
    {
        QFETCH(QString, segment);
        QFETCH(int, subTab);
        QFETCH(QString, content);
        auto *timeline = m_screens->heldTimeline();
        // Looked up with findItem because the shows sub-tab is hidden when the second and third
        // rows start.
        QQuickItem *scroll = findItem(m_root.get(), u"mine-shows-scroll"_s);
        QVERIFY(scroll);
        scroll->setProperty("contentY", 250.0);
        QQuickItem *tap = shown(segment);
        QVERIFY(tap);
        click(tap);
        QTRY_COMPARE(timeline->subTab(), subTab);
        QTRY_VERIFY(shown(content));
        const QStringList tabs { u"mine-shows-tab"_s, u"mine-episodes-tab"_s, u"mine-downloads-tab"_s };
        for (const QString &tab : tabs)
            QCOMPARE(bool(shown(tab)), tab == tabs[subTab]);
        QVERIFY(!shown(u"mine-downloads-empty"_s));
        QCOMPARE(scroll->property("contentY").toDouble(), 250.0);
        scroll->setProperty("contentY", 0.0);
    }

    // A tap on a strip cover narrows the timeline to that show and dims the others; a second
    // tap restores it.
    void stripFilter()
    {
        auto *timeline = m_screens->heldTimeline();
        QTRY_VERIFY(shown(u"mine-follow-b"_s));
        click(shown(u"mine-follow-b"_s));
        QTRY_COMPARE(timeline->showFilterOrEmpty(), u"b"_s);
        QTRY_VERIFY(shown(u"tl-b-b0"_s));
        QVERIFY(!shown(u"tl-a-a0"_s));
        QTRY_COMPARE(shown(u"mine-follow-a"_s)->opacity(), 0.45);
        click(shown(u"mine-follow-b"_s));
        QTRY_VERIFY(timeline->showFilterOrEmpty().isEmpty());
        QTRY_VERIFY(shown(u"tl-a-a0"_s));
        QCOMPARE(timeline->visibleCount(), 30);
    }

    // The row opens its episode; its show name opens the show.
    void rowTaps()
    {
        QQuickItem *row = shown(u"tl-a-a0"_s);
        QVERIFY(row);
        // The tap lands 12 pixels above the row's lower edge, away from the show name, which has a
        // tap of its own.
        click(row, QPointF(row->width() / 2, row->height() - 12));
        QTRY_COMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().episode.guid, u"a0"_s);
        QQuickItem *show = findShown(row, u"library-row-show"_s);
        QVERIFY(show);
        click(show);
        QTRY_COMPARE(m_shows, QStringList { u"a"_s });
        // Still one: the tap on the show name did not also reach the row around it.
        QCOMPARE(m_opened.size(), 1);
    }

    // Scrolling near the end shows 30 more rows.
    void paging()
    {
        auto *timeline = m_screens->heldTimeline();
        QCOMPARE(timeline->timelineRows()->count(), 30);
        QQuickItem *scroll = findItem(m_root.get(), u"mine-shows-scroll"_s);
        // The largest contentY is the content height less the visible height; stopping 100 pixels
        // before it already counts as near the end.
        const double end = scroll->property("contentHeight").toDouble() - scroll->height();
        scroll->setProperty("contentY", end - 100);
        QTRY_COMPARE(timeline->visibleCount(), 60);
        // The visible count is a limit that grows by whole pages, 30 to 60, while the model holds
        // just the 46 rows there are.
        QTRY_COMPARE(timeline->timelineRows()->count(), 46);
        QTRY_VERIFY(findItem(m_root.get(), u"tl-b-b0"_s));
        scroll->setProperty("contentY", 0.0);
    }

    // Another user whose load fails: the error block, none of the previous rows.
    void userSwitchShowsError()
    {
        // A failure takes precedence over the answers still stored for the same type, so clearing
        // the failures is enough for a retry to work.
        m_faves.failures.insert(int(FaveTargetType::Show), u"boom"_s);
        m_faves.failures.insert(int(FaveTargetType::Episode), u"boom"_s);
        m_auth->setSession(sessionOf(u"bob"_s));
        QTRY_VERIFY(shown(u"mine-tap-block"_s));
        // findItem rather than shown: the old row must be gone, not merely hidden behind the error
        // block.
        QVERIFY(!findItem(m_root.get(), u"tl-a-a0"_s));
        QVERIFY(!shown(u"mine-follow-a"_s));
        click(shown(u"mine-tab-episodes"_s));
        QTRY_VERIFY(shown(u"mine-tap-block"_s));
        QVERIFY(!findItem(m_root.get(), u"fav-a-a3"_s));
        // The error block retries; this time it works.
        m_faves.failures.clear();
        click(shown(u"mine-tap-block"_s));
        QTRY_VERIFY(shown(u"fav-a-a3"_s));
        click(shown(u"mine-tab-shows"_s));
        // Each sub-tab loads for itself: the retry on the episodes left the error on the shows,
        // which needs its own tap.
        QTRY_VERIFY(shown(u"mine-tap-block"_s));
        click(shown(u"mine-tap-block"_s));
        QTRY_VERIFY(shown(u"tl-a-a0"_s));
        // Signing out: the guide again.
        m_auth->setSession(nullptr);
        QTRY_VERIFY(shown(u"mine-login-guide"_s));
        QVERIFY(!findItem(m_root.get(), u"mine-tabs"_s));
    }
};

QTEST_MAIN(TestLibraryTabQml)
#include "tst_library_tab_qml.moc"
