/*
 * Exercises navigation between a root navigator and three tab navigators: where a page opens,
 * which pages it replaces, and what happens to the player and the tab bar. init() builds the
 * store, the root navigator and the window metrics and attaches them to AppNav; a test then calls
 * setWide() and makeShell() as needed. Tabs have nav ids 1 to 3 but indexes 0 to 2, so an index is
 * always the nav id minus one. Much of the shared state is global (service locator, shell hooks,
 * navigator registry), which is why it is reset around each test and why cleanup() follows a fixed
 * order.
 */
#include "features/main/shell_screens.h"
#include "app/service_locator.h"
#include "features/main/main_shell_controller.h"
#include "features/main/tab_bar_visibility_controller.h"
#include "features/player/player_expansion.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/playback_preferences.h"
#include "services/queue/playback_store.h"
#include "services/storage/key_value_store.h"
#include "shell/layout/adaptive_layout.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/root_route_observer.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"
#include "support/fake_audio_engine.h"
#include "support/qml_fixture.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

// Stands in for a scrolled list (a Flickable's contentY).
class FakeList : public QObject {
    Q_OBJECT
    Q_PROPERTY(double contentY READ contentY WRITE setContentY)
public:
    double contentY() const { return m_y; }
    void setContentY(double y) { m_y = y; }
    // Public so that a test can place the list and read its position without going through the
    // property.
    double m_y = 0;
};

// Counts the requests to scroll the settings list, so a test can tell one call from none or two.
class FakeSettingsTab : public QObject {
    Q_OBJECT
public:
    int scrolled = 0;
public Q_SLOTS:
    void scrollToTop() { ++scrolled; }
};

class TestAppNav : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::TempAppRoot> m_root;
    // The store is owned here; the locator and the shell states receive a plain pointer to it.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<Navigator> m_rootNav;
    std::unique_ptr<WindowMetrics> m_metrics;
    std::unique_ptr<MainShellController> m_shell;

    // Puts /home above the first root page and builds the shell with the same arguments. A test
    // that calls this has the root stack "/", "/home"; one that does not runs as if the shell had
    // not been opened yet.
    void makeShell(const QVariant &args = {})
    {
        m_rootNav->pushNamed(u"/home"_s, args);
        m_shell = std::make_unique<MainShellController>(
            args, ShellScreens(TestSupport::shellInputs()).shellServices(), m_metrics.get());
    }
    // 1280 passes the width rule of 1024, while 800 by 900 is narrow and in portrait. A test that
    // needs the wide form from the start calls this before makeShell().
    void setWide(bool wide) { m_metrics->setSize(wide ? QSizeF(1280, 800) : QSizeF(800, 900)); }
    Navigator *tab(int navId) { return m_shell->navigator(navId); }

private Q_SLOTS:
    void init()
    {
        // Clears what an earlier test may have left in global state, before anything new is
        // registered.
        ServiceLocator::instance().resetForTests();
        ShellHooks::clearAllForTests();
        NestedNavigatorRegistry::clearForTests();
        m_root = std::make_unique<TestSupport::TempAppRoot>();
        m_store = std::make_unique<KeyValueStore>();
        m_store->open(m_root->path());
        ServiceLocator::instance().put<KeyValueStore>(m_store.get());
        TestSupport::registerShellStates(m_store.get(), m_store.get());
        m_rootNav = std::make_unique<Navigator>(u"root"_s);
        // The generator has to be set before the first pushNamed() below, which builds its page
        // from the name.
        m_rootNav->setRouteGenerator(&AppPages::build);
        m_metrics = std::make_unique<WindowMetrics>();
        setWide(false);
        AppNav::attachRoot(m_rootNav.get(), m_metrics.get());
        m_rootNav->pushNamed(u"/"_s);
    }
    void cleanup()
    {
        // Users go before what they use: first the shell, then AppNav's link to the root
        // navigator, then the navigator itself. The locator lets go of the store pointer before
        // the store is destroyed, and the directory goes last.
        m_shell.reset();
        AppNav::detachRootForTests();
        m_rootNav.reset();
        ServiceLocator::instance().resetForTests();
        m_store.reset();
        m_root.reset();
    }

    void initialTab_data()
    {
        QTest::addColumn<QVariant>("args");
        QTest::addColumn<int>("index");
        QTest::newRow("settings") << QVariant(QVariantMap { { u"initialNavId"_s, 3 } }) << 2;
        // QML passes numbers as doubles. 2.0 is a whole number, so it is taken as nav id 2, which
        // is index 1.
        QTest::newRow("vocabulary as a QML number")
            << QVariant(QVariantMap { { u"initialNavId"_s, 2.0 } }) << 1;
        // Ids outside 1 to 3, text and fractions are not converted or rounded; they select the
        // first tab.
        QTest::newRow("out of range") << QVariant(QVariantMap { { u"initialNavId"_s, 4 } }) << 0;
        QTest::newRow("text") << QVariant(QVariantMap { { u"initialNavId"_s, u"3"_s } }) << 0;
        QTest::newRow("fraction") << QVariant(QVariantMap { { u"initialNavId"_s, 2.5 } }) << 0;
        QTest::newRow("no arguments") << QVariant() << 0;
    }
    void initialTab()
    {
        QFETCH(QVariant, args);
        QFETCH(int, index);
        makeShell(args);
        QCOMPARE(m_shell->currentIndex(), index);
        // The hook reports the nav id, not the index, hence the added one.
        QCOMPARE(ShellHooks::currentNavId.fn(), index + 1);
    }

    void tabNavigatorsStartAtTheirRoot()
    {
        makeShell();
        for (int id = 1; id <= 3; ++id) {
            QCOMPARE(tab(id)->names(), QStringList { u"/"_s });
            QCOMPARE(tab(id)->top()->form(), NavRoute::Form::TabRoot);
            // The registry has to lead to the very navigator the shell owns, since pushes by nav
            // id go through it.
            QCOMPARE(NestedNavigatorRegistry::find(id), tab(id));
        }
    }

    void pushIntoTab()
    {
        makeShell();
        // The arguments come as a map, but the page receives just the show id "42" as its
        // argument.
        NavRoute *r = AppNav::pushInTab(u"/show"_s, 1, QVariantMap { { u"showId"_s, u"42"_s } });
        QVERIFY(r);
        QCOMPARE(tab(1)->names(), (QStringList { u"/"_s, u"/show"_s }));
        QCOMPARE(r->pageProperties().value(u"argument"_s).toString(), u"42"_s);
        QCOMPARE(r->transition(), NavRoute::Transition::Slide);
        // A name the tab does not know builds the tab root.
        QCOMPARE(AppNav::pushInTab(u"/nowhere"_s, 2)->form(), NavRoute::Form::TabRoot);
        // This list is ordered by tab index, so nav id 1 is at position 0.
        QCOMPARE(m_shell->topRouteNames().at(0), u"/show"_s);
    }

    void pushIntoUnregisteredTabFails()
    {
        // No shell was made, so tab 3 has no navigator. The push throws instead of quietly doing
        // nothing.
        QVERIFY_THROWS_EXCEPTION(NavigationError, AppNav::pushInTab(u"/about"_s, 3));
    }

    void fromMasterPopsToRootPastPages_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("vetoAt"); // -1: none
        QTest::addColumn<QStringList>("expected");
        // The stack before the last push is "/", "/show", "/author", "/episode". When wide,
        // everything above the root goes and the new /show takes its place.
        QTest::newRow("wide replaces the stack") << true << -1 << QStringList { u"/"_s, u"/show"_s };
        // Position 2 is /author. /episode above it is popped, /author refuses, and the new page is
        // not pushed.
        QTest::newRow("wide stops at a refusing page")
            << true << 2 << QStringList { u"/"_s, u"/show"_s, u"/author"_s };
        // When compact, the flag makes no difference and the new /show goes on top as a fifth
        // page.
        QTest::newRow("compact stacks")
            << false << -1 << QStringList { u"/"_s, u"/show"_s, u"/author"_s, u"/episode"_s, u"/show"_s };
    }
    void fromMasterPopsToRootPastPages()
    {
        QFETCH(bool, wide);
        QFETCH(int, vetoAt);
        QFETCH(QStringList, expected);
        setWide(wide);
        makeShell();
        AppNav::pushInTab(u"/show"_s, 1, u"1"_s);
        AppNav::pushInTab(u"/author"_s, 1, u"A"_s);
        AppNav::pushInTab(u"/episode"_s, 1);
        if (vetoAt >= 0)
            tab(1)->routeAt(vetoAt)->setPopVeto(true);
        // The trailing true marks the push as coming from the master side, which asks for the
        // stack to be emptied first.
        NavRoute *r = AppNav::pushInTab(u"/show"_s, 1, u"2"_s, true);
        // A null result tells the caller that a refusing page stopped the push.
        QCOMPARE(r != nullptr, vetoAt < 0);
        QCOMPARE(tab(1)->names(), expected);
    }

    void retap_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("stacked");
        QTest::addColumn<bool>("scrolledList");
        // Choosing the tab that is already open pops its pages; if it is at its root, it scrolls a
        // list to the top instead.
        QTest::newRow("stacked pages, one refusing") << 0 << true << false;
        QTest::newRow("settings root scrolls the settings list") << 2 << false << false;
        QTest::newRow("discover root scrolls the last list") << 0 << false << true;
        QTest::newRow("discover root, nothing scrolled") << 0 << false << false;
    }
    void retap()
    {
        QFETCH(int, index);
        QFETCH(bool, stacked);
        QFETCH(bool, scrolledList);
        makeShell();
        FakeSettingsTab settings;
        m_shell->setSettingsTabRoot(&settings);
        const int navId = index + 1;
        // For index 2 this call switches tabs, so just the later one counts as a repeat tap and
        // the settings list is scrolled once. Index 0 is already open at this point.
        m_shell->onTabSelected(index);
        FakeList list;
        if (stacked) {
            AppNav::pushInTab(u"/search"_s, navId);
            // The middle page refuses to be popped. A repeat tap still has to clear it, unlike a
            // push from the master side.
            AppNav::pushInTab(u"/search"_s, navId)->setPopVeto(true);
            AppNav::pushInTab(u"/search"_s, navId);
        }
        if (scrolledList) {
            list.m_y = 400;
            // These calls collapse the bar and also tell the controller which list was scrolled
            // last; that list is the one it later moves.
            m_shell->visibility()->handleScroll(&list, true, 100);
            m_shell->visibility()->handleScroll(&list, true, 400);
            QVERIFY(m_shell->visibility()->collapsed());
        }
        m_shell->onTabSelected(index);
        if (stacked) {
            QCOMPARE(tab(navId)->depth(), 1);
            // The checks below are about a tab at its root, so the stacked row ends here.
            return;
        }
        QCOMPARE(settings.scrolled, index == 2 ? 1 : 0);
        if (index == 2)
            return;
        // The bar comes back even when there was no list to scroll.
        QVERIFY(!m_shell->visibility()->collapsed());
        // The list may take time to reach the top, so its position is polled.
        if (scrolledList)
            QTRY_COMPARE_WITH_TIMEOUT(list.m_y, 0.0, 5000);
    }

    void tapOtherTabResetsBarAndCollapsesPlayer()
    {
        makeShell();
        m_shell->expansion()->expand();
        // Collapses the bar from an offset alone, with no list involved.
        m_shell->visibility()->onVerticalOffset(100);
        QVERIFY(m_shell->visibility()->collapsed());
        // Switching tabs has to undo both states set above.
        m_shell->onTabSelected(1);
        QCOMPARE(m_shell->currentIndex(), 1);
        QVERIFY(!m_shell->expansion()->expanded());
        QVERIFY(!m_shell->visibility()->collapsed());
    }

    void modalRouteByWidth_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("shell");
        QTest::addColumn<bool>("inTab");
        // The width decides first; a wide window can use a tab only once a shell exists.
        QTest::newRow("compact with shell: root page") << false << true << false;
        QTest::newRow("wide with shell: in the current tab") << true << true << true;
        QTest::newRow("wide before the shell: root modal frame") << true << false << false;
    }
    void modalRouteByWidth()
    {
        QFETCH(bool, wide);
        QFETCH(bool, shell);
        QFETCH(bool, inTab);
        setWide(wide);
        // Starts on tab 3, so the page has to follow the current tab and not simply land in the
        // first.
        if (shell)
            makeShell(QVariantMap { { u"initialNavId"_s, 3 } });
        const QVariantMap args { { u"phoneNumber"_s, u"+8613800000000"_s } };
        NavRoute *r = AppNav::pushModal(u"/otp-verification"_s, args);
        QVERIFY(r);
        QCOMPARE(r->pageProperties().value(u"phoneNumber"_s).toString(), u"+8613800000000"_s);
        if (inTab) {
            QCOMPARE(tab(3)->topName(), u"/otp-verification"_s);
            // The same page takes a different form by place: limited in width inside a tab, a
            // see-through modal frame on the root.
            QCOMPARE(r->form(), NavRoute::Form::ContentWidth);
            QCOMPARE(m_rootNav->topName(), u"/home"_s);
        } else {
            QCOMPARE(m_rootNav->topName(), u"/otp-verification"_s);
            QCOMPARE(r->form(), NavRoute::Form::ModalFrame);
            QVERIFY(!r->opaque());
            // The same name on top of the root is dropped.
            QCOMPARE(AppNav::pushModal(u"/otp-verification"_s, args), nullptr);
        }
    }

    void unknownModalNameInTab()
    {
        setWide(true);
        makeShell();
        try {
            AppNav::pushModal(u"/about"_s);
            // Reached just when pushModal() did not throw. QFAIL records the failure and returns
            // from the test.
            QFAIL("no error");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromStdString(e.what()), u"Unknown modal route: /about"_s);
        }
    }

    void openEpisodePlayerFromSettings_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::newRow("wide") << true;
        QTest::newRow("compact") << false;
    }
    void openEpisodePlayerFromSettings()
    {
        QFETCH(bool, wide);
        setWide(wide);
        // Stored before the player is opened, because the expansion checked at the end depends on
        // this preference.
        m_store->setValue(QString::fromLatin1(PlaybackPreferences::openFullscreenKey), true);
        makeShell(QVariantMap { { u"initialNavId"_s, 3 } });
        // Adds a page above /home, so the test can see how far the root stack is taken back.
        m_rootNav->pushNamed(u"/vocab"_s, u"v1"_s);
        AppNav::EpisodePlayerRequest req;
        req.episode.guid = u"g1"_s;
        req.showId = u"s1"_s;
        NavRoute *r = AppNav::openEpisodePlayer(req);
        QVERIFY(r);
        // The shell started on tab 3, so opening an episode has to switch to the first tab.
        QCOMPARE(m_shell->currentIndex(), 0);
        // The root goes back to its very first page, so /vocab and /home are both gone. The shell
        // object lives on because the test owns it.
        QCOMPARE(m_rootNav->names(), QStringList { u"/"_s });
        QCOMPARE(tab(1)->topName(), u"/episode"_s);
        const auto args = r->pageProperties().value(u"argument"_s).value<EpisodeDetailArguments>();
        QCOMPARE(args.episode.guid, u"g1"_s);
        QVERIFY(args.openSubtitles);
        QVERIFY(args.autoplay);
        // With the preference on, the player expands when wide but not when compact.
        QCOMPARE(m_shell->expansion()->expanded(), wide);
    }

    // With no shell there is no tab to open the episode in, so the call returns null instead of
    // throwing.
    void openEpisodePlayerWithoutShellDoesNothing() { QCOMPARE(AppNav::openEpisodePlayer({}), nullptr); }

    void openNowPlaying()
    {
        makeShell();
        // Null is expected twice: here no player has been handed to AppNav, and further down there
        // is one but nothing is playing.
        QCOMPARE(AppNav::openNowPlaying(), nullptr);
        UnavailablePlaybackStore store;
        AudioPlayerService::Dependencies deps;
        deps.store = &store;
        deps.preferences = m_store.get();
        // A fake engine lets playEpisode() finish without real audio output.
        deps.engineFactory = [] { return new FakeAudioEngine; };
        AudioPlayerService player(std::move(deps));
        AppNav::Inputs nav;
        nav.store = m_store.get();
        nav.expansion = ServiceLocator::instance().find<PlayerExpansion>();
        // AppNav receives a pointer to a local object, so the player has to outlive the calls made
        // below.
        nav.player = &player;
        AppNav::setInputs(std::move(nav));
        QCOMPARE(AppNav::openNowPlaying(), nullptr);
        RssEpisode episode;
        episode.guid = u"g"_s;
        episode.title = u"T"_s;
        episode.audioUrl = u"https://a/x.mp3"_s;
        episode.durationMs = 1000;
        // Waits for playback to be set up; openNowPlaying() depends on nowPlaying() being filled.
        TestSupport::waitTask(player.playEpisode(episode, std::nullopt, u"s"_s, u"Show"_s));
        QVERIFY(player.nowPlaying());
        AppNav::pushInTab(u"/show"_s, 1, u"s"_s);
        NavRoute *r = AppNav::openNowPlaying();
        QVERIFY(r);
        // The /show page is gone: the episode page sits directly above the tab root.
        QCOMPARE(tab(1)->names(), (QStringList { u"/"_s, u"/episode"_s }));
        const auto args = r->pageProperties().value(u"argument"_s).value<EpisodeDetailArguments>();
        // The episode is already playing, so the page must not start it again, whereas
        // openEpisodePlayer() asks for autoplay.
        QVERIFY(!args.autoplay);
        QCOMPARE(args.episode.durationMs, std::optional<qint64>(1000));
        QCOMPARE(args.showTitle, u"Show"_s);
    }

    void openReviewWithSideRail_data()
    {
        QTest::addColumn<double>("rightInset");
        QTest::addColumn<bool>("inTab");
        // 44 is the smallest right inset that counts as a rail. With one, the review opens inside
        // tab 2; at 43 it goes to the root.
        QTest::newRow("rail 44") << 44.0 << true;
        QTest::newRow("no rail at 43") << 43.0 << false;
    }
    void openReviewWithSideRail()
    {
        QFETCH(double, rightInset);
        QFETCH(bool, inTab);
        // A narrow portrait window, so the rail and not the wide layout decides where the page
        // goes.
        m_metrics->setSize({ 700, 1000 });
        m_metrics->setInsets({ 0, 0, rightInset, 0 });
        makeShell();
        AppNav::openReview();
        QCOMPARE(tab(2)->topName() == u"/review", inTab);
        QCOMPARE(m_rootNav->topName() == u"/review", !inTab);
    }

    void vocabDetailAndFollowedShows()
    {
        makeShell();
        AppNav::pushVocabDetail(u"v9"_s);
        // When compact, the word page covers the whole shell on the root navigator.
        QCOMPARE(m_rootNav->topName(), u"/vocab"_s);
        m_rootNav->pop();
        AppNav::openFollowedShows();
        QCOMPARE(tab(1)->topName(), u"/followed-shows"_s);
        setWide(true);
        AppNav::pushVocabDetail(u"v9"_s);
        // When wide, the same call goes to tab 2, although the shell started on tab 1.
        QCOMPARE(tab(2)->topName(), u"/vocab"_s);
        QCOMPARE(tab(2)->top()->pageProperties().value(u"argument"_s).toString(), u"v9"_s);
        // Takes no tab number: it empties the pane in use, here tab 2, down to its root page.
        AppNav::clearTabPane();
        QCOMPARE(tab(2)->depth(), 1);
        AppNav::openFollowedShows();
        // Tab 1 still held /followed-shows from the compact step. When wide, the call leaves this
        // tab at its root page instead.
        QCOMPARE(tab(1)->depth(), 1);
    }

    void webViewAndDictionarySettings()
    {
        setWide(true);
        makeShell();
        AppNav::openWebView(u"Help"_s, QUrl(u"https://example.org"_s));
        QCOMPARE(tab(1)->topName(), u"/webview"_s);
        AppNav::openWebView(u"Help"_s, QUrl(u"https://example.org"_s), true);
        // The last argument sends the page to the root navigator, where it is third after "/" and
        // "/home".
        QCOMPARE(m_rootNav->depth(), 3);
        m_rootNav->pop();
        AppNav::openDictionarySettings();
        // Opened from tab 1, the settings page stays in tab 1 and does not move to the settings
        // tab.
        QCOMPARE(tab(1)->topName(), u"/settings/local-dict"_s);
    }

    // Shows which pages leave an expanded player as it is in a wide window.
    void collapseRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("navId");
        QTest::addColumn<bool>("staysExpanded");
        QTest::newRow("/episode") << u"/episode"_s << 1 << true;
        QTest::newRow("/show in another tab") << u"/show"_s << 1 << false;
        // The shell starts on tab 3 here, so the player collapses because of the page itself and
        // not because of a tab switch.
        QTest::newRow("/search") << u"/search"_s << 3 << false;
        // Taking the names from the route table means that a modal route added there is tested
        // without a new row.
        for (const QString &m : TabRoutes::modalNames())
            QTest::newRow(qPrintable(m)) << m << 2 << true;
        QTest::newRow("/webview") << u"/webview"_s << 3 << true;
        QTest::newRow("/settings/local-dict") << u"/settings/local-dict"_s << 3 << true;
    }
    void collapseRule()
    {
        QFETCH(QString, name);
        QFETCH(int, navId);
        QFETCH(bool, staysExpanded);
        setWide(true);
        // Rows for tab 1 start on tab 3, so their push has to cross to another tab. /episode keeps
        // the player expanded even then.
        makeShell(QVariantMap { { u"initialNavId"_s, navId == 1 ? 3 : navId } });
        m_shell->expansion()->expand();
        // Each name is opened through its own entry point, because the rule has to hold for the
        // whole call and not just for a plain push.
        if (TabRoutes::modalNames().contains(name))
            AppNav::pushModal(name);
        else if (name == u"/webview")
            AppNav::openWebView(u"t"_s, QUrl(u"https://example.org"_s));
        else if (name == u"/settings/local-dict")
            AppNav::openDictionarySettings();
        else
            AppNav::pushInTab(name, navId);
        QCOMPARE(m_shell->expansion()->expanded(), staysExpanded);
    }

    void search()
    {
        makeShell();
        int refocused = 0;
        QObject field;
        // Counts refocus requests, to tell focusing an open search page from pushing another one.
        ShellHooks::refocusSearch.set(&field, [&] { ++refocused; });
        NavRoute *show = AppNav::pushInTab(u"/show"_s, 1, u"s"_s);
        ShowDetailServices services;
        // The id is taken by value, so the coroutine frame holds its own copy.
        services.getShow = [](QString id) -> QCoro::Task<Show> {
            Show s;
            s.id = id;
            co_return s;
        };
        ShowDetailController controller(services, u"s"_s);
        // Ties the controller to this one route, so the shell can find the show behind the page on
        // top.
        ShowDetailRegistry::instance()->registerController(show, &controller);
        // The show has not been loaded yet, so the general search opens instead of the search
        // within the show.
        m_shell->openSearch();
        QCOMPARE(tab(1)->topName(), u"/search"_s);
        tab(1)->pop();
        TestSupport::waitTask(controller.loadShow());
        m_shell->openSearch();
        QCOMPARE(tab(1)->topName(), u"/show/episode-search"_s);
        m_shell->openSearch();
        // A further call pushes nothing: the depth stays at 3 ("/", "/show",
        // "/show/episode-search") and the open field is focused once.
        QCOMPARE(tab(1)->depth(), 3);
        QCOMPARE(refocused, 1);
    }

    void aboutFromMenu()
    {
        setWide(true);
        makeShell(QVariantMap { { u"initialNavId"_s, 2 } });
        // Leaves a page in the settings tab, to show that About replaces it and is not stacked
        // above it.
        AppNav::pushInTab(u"/settings/storage"_s, 3);
        m_shell->expansion()->expand();
        ShellHooks::openAbout.fn();
        QCOMPARE(m_shell->currentIndex(), 2);
        QCOMPARE(tab(3)->names(), (QStringList { u"/"_s, u"/about"_s }));
    }

    void back()
    {
        makeShell();
        QSignalSpy leave(m_shell.get(), &MainShellController::systemBackRequested);
        AppNav::pushInTab(u"/search"_s, 1);
        m_shell->expansion()->expand();
        QVERIFY(!m_shell->onPopInvoked());
        // The back action undoes one thing at a time: the expanded player closes first, and the
        // search page below it stays for the next call.
        QVERIFY(!m_shell->expansion()->expanded());
        QCOMPARE(tab(1)->depth(), 2);
        QVERIFY(!m_shell->onPopInvoked());
        QCOMPARE(tab(1)->depth(), 1);
        // A page that refuses to be popped stays, and the back action goes no further.
        AppNav::pushInTab(u"/search"_s, 1);
        tab(1)->top()->setPopVeto(true);
        QVERIFY(!m_shell->onPopInvoked());
        QCOMPARE(tab(1)->depth(), 2);
        QCOMPARE(leave.count(), 0);
        // A direct pop() removes the page in spite of its refusal, which brings the tab back to
        // its root.
        tab(1)->pop();
        // With the player closed and the tab at its root there is nothing left to undo, so the
        // method returns true and emits the signal once.
        QVERIFY(m_shell->onPopInvoked());
        QCOMPARE(leave.count(), 1);
        // Called with true, it returns false even at the tab root.
        QVERIFY(!m_shell->onPopInvoked(true));
    }

    // Two shells overlap for a while, as when a new one is built before the old one is gone.
    // Destroying the older must not remove hooks and navigators the newer has registered; they go
    // when the newer one does.
    void secondShellKeepsItsHooks()
    {
        makeShell();
        auto second = std::make_unique<MainShellController>(
            QVariant(), ShellScreens(TestSupport::shellInputs()).shellServices(), m_metrics.get());
        m_shell.reset();
        QVERIFY(ShellHooks::switchTab);
        QVERIFY(ShellHooks::openAbout);
        QCOMPARE(NestedNavigatorRegistry::find(1), second->navigator(1));
        second.reset();
        QVERIFY(!ShellHooks::switchTab);
        QVERIFY(!NestedNavigatorRegistry::isRegistered(1));
    }

    void globalDialog()
    {
        NavRoute *d = AppNav::showGlobalDialog(QUrl(u"qrc:/x.qml"_s));
        // Without a shell the dialog belongs to no tab, which is written as pane id 0.
        QCOMPARE(d->paneNavId(), 0);
        QVERIFY(!d->barrierDismissible());
        m_rootNav->close(d, true);
        // The route is still read after close(), so it has to stay valid for a while after leaving
        // the stack.
        QVERIFY(d->isCompleted());
        QCOMPARE(d->result(), QVariant(true));
        setWide(true);
        makeShell(QVariantMap { { u"initialNavId"_s, 2 } });
        // With a wide shell on tab 2, the dialog carries that tab's id instead of 0.
        QCOMPARE(AppNav::showGlobalDialog(QUrl(u"qrc:/x.qml"_s), {}, true)->paneNavId(), 2);
        QCOMPARE(AppNav::shellPaneContext(), tab(2));
    }

    void rootRouteObserver()
    {
        // Declared before the navigator it watches, so it is destroyed after it.
        RootRouteObserver observer;
        Navigator root(u"r"_s);
        observer.attach(&root);
        QVERIFY(!observer.hasRoute());
        root.pushNamed(u"/home"_s);
        NavRoute *vocab = root.pushNamed(u"/vocab"_s);
        QCOMPARE(observer.currentRouteName(), u"/vocab"_s);
        root.pop();
        QCOMPARE(observer.currentRouteName(), u"/home"_s);
        root.push(vocab = new NavRoute(u"/vocab"_s));
        NavRoute *review = root.pushNamed(u"/review"_s);
        // Removes a page from below the top, which must not change the current name.
        root.remove(vocab);
        QCOMPARE(observer.currentRouteName(), u"/review"_s);
        root.remove(review);
        // The observer has to have forgotten /vocab when it was removed, or it would name that
        // page here.
        QCOMPARE(observer.currentRouteName(), u"/home"_s);
    }

    // The bar collapses on a large enough step down past 50, and comes back on a step up of more
    // than 6.
    void tabBarDecision_data()
    {
        QTest::addColumn<QList<double>>("offsets");
        QTest::addColumn<bool>("collapsed");
        // Each step is 6, so the bar stays even though the last offset, 66, is beyond 50.
        QTest::newRow("small steps down never collapse")
            << QList<double> { 6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66 } << false;
        QTest::newRow("big step past 50") << QList<double> { 0, 57 } << true;
        QTest::newRow("big step below 50") << QList<double> { 0, 40 } << false;
        // 100 to 93 is 7 up and expands the bar; 100 to 94 in the next row is exactly 6 and does
        // not.
        QTest::newRow("up by more than 6 expands") << QList<double> { 0, 100, 93 } << false;
        QTest::newRow("up by 6 keeps") << QList<double> { 0, 100, 94 } << true;
        QTest::newRow("bounce above the top") << QList<double> { 0, 100, -5, -12 } << false;
        // A fresh controller has no earlier offset to compare with, so 300 itself decides.
        QTest::newRow("first after reset already past 50") << QList<double> { 300 } << true;
    }
    void tabBarDecision()
    {
        QFETCH(QList<double>, offsets);
        QFETCH(bool, collapsed);
        TabBarVisibilityController c;
        FakeList list;
        for (double o : offsets)
            c.handleScroll(&list, true, o);
        QCOMPARE(c.collapsed(), collapsed);
        // With false the call has to be ignored. Otherwise the jump back to 0 would expand the bar
        // in the collapsed rows.
        c.handleScroll(&list, false, 0);
        QCOMPARE(c.collapsed(), collapsed);
    }

    void scrollToTopRightAfterResetOnlyExpands()
    {
        TabBarVisibilityController c;
        FakeList list;
        list.m_y = 300;
        c.handleScroll(&list, true, 300);
        // Makes the controller forget the list, so scrollToTop() has nothing to move.
        c.reset();
        c.scrollToTop();
        // Leaves time for a scroll animation to show itself, had one been started.
        QTest::qWait(400);
        QCOMPARE(list.m_y, 300.0);
        QVERIFY(!c.collapsed());
    }

    void wideRule_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("wide");
        // A width of 1024 is enough by itself. One less needs a half-open fold together with a
        // landscape window.
        QTest::newRow("1024 wide") << QSizeF(1024, 700) << 0 << true;
        QTest::newRow("1023 landscape") << QSizeF(1023, 700) << 0 << false;
        QTest::newRow("1023 landscape half open")
            << QSizeF(1023, 700) << int(HingeStatus::partiallyOpen) << true;
        // Taller than wide, so even the half-open fold does not make it wide.
        QTest::newRow("portrait half open") << QSizeF(800, 900) << int(HingeStatus::partiallyOpen) << false;
    }
    void wideRule()
    {
        QFETCH(QSizeF, size);
        QFETCH(int, status);
        QFETCH(bool, wide);
        FoldState fold;
        fold.status = HingeStatus(status);
        QCOMPARE(AdaptiveLayout::isWideLayout(size, fold), wide);
    }

    void sideRail()
    {
        QCOMPARE(AdaptiveLayout::sideRailWidth({ 700, 1000 }, { 0, 0, 43, 0 }), 0.0);
        QCOMPARE(AdaptiveLayout::sideRailWidth({ 700, 1000 }, { 0, 0, 44, 0 }), 44.0);
        // The rail needs a left inset of 0; a single unit there cancels a right inset of 60.
        QCOMPARE(AdaptiveLayout::sideRailWidth({ 700, 1000 }, { 1, 0, 60, 0 }), 0.0);
        // The same right inset gives no rail when the window is wider than tall.
        QCOMPARE(AdaptiveLayout::sideRailWidth({ 1000, 700 }, { 0, 0, 60, 0 }), 0.0);
        WindowMetrics m;
        // A default in force before any size or inset has been set.
        QCOMPARE(m.shellContentBottomInset(), 140.0);
    }
};

QTEST_GUILESS_MAIN(TestAppNav)
#include "tst_app_nav.moc"
