/*
 * Builds the app's service graph over a temporary folder and checks what it registers, in which
 * order, and how its services react to sign-in, progress, switches and resumes. The tests share
 * the process-wide ServiceLocator and log sink, so init() and cleanup() set them up and clear them
 * around each one. A typical test puts any service the graph should reuse into the locator, calls
 * runGraph(), changes the session through signIn() and reads revisions or flags back. Reads right
 * after a change expect it to work within the call; QTRY checks let the event loop finish later
 * work.
 */
#include "app/app_binding.h"
#include "app/auth_startup.h"
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "fake_backend.h"
#include "features/app_version/app_version_controller.h"
#include "features/auth/account_guard_screens.h"
#include "features/auth/account_link_screens.h"
#include "features/auth/account_screens.h"
#include "features/bootstrap/start_screens.h"
#include "features/clipboard_lookup/clipboard_lookup_service.h"
#include "features/dictionary/dictionary_controller.h"
#include "features/main/shell_screens.h"
#include "features/main/tab_bar_visibility_controller.h"
#include "features/moderation/link_screens.h"
#include "features/player/player_expansion.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_correction_api.h"
#include "services/api/podcast_debug_api.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_explain_api.h"
#include "services/api/podcast_fave_api.h"
#include "services/api/podcast_note_api.h"
#include "services/api/podcast_proxy_api.h"
#include "services/api/podcast_queue_api.h"
#include "services/api/podcast_transcription_api.h"
#include "services/api/podcast_vocab_api.h"
#include "services/api/user_api.h"
#include "services/app_version/app_version_api.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/sleep_timer_service.h"
#include "services/auth/auth_controller.h"
#include "services/auth/auth_gateway.h"
#include "services/auth/auth_token_provider.h"
#include "services/auth/social_auth_service.h"
#include "services/captcha/captcha_failover.h"
#include "services/captcha/captcha_service.h"
#include "services/catalog/discover_nav_prefs_service.h"
#include "services/catalog/podcast_categories_provider.h"
#include "services/catalog/search_history_service.h"
#include "services/catalog/takedown_service.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/local_dict_service.h"
#include "services/images/cover_image_cache.h"
#include "services/language/language_settings_service.h"
#include "services/links/podcast_link_service.h"
#include "services/links/wechat_share_service.h"
#include "services/logger/app_logger.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/net_state/net_state_service.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/podcast/rss_parser_feed_service.h"
#include "services/queue/listening_history_controller.h"
#include "services/queue/play_queue_service.h"
#include "services/queue/playback_store.h"
#include "services/queue/queue_sync_service.h"
#include "services/queue/temp_playlist_service.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "services/storage/key_value_store.h"
#include "services/subtitle/pending_transcription_store.h"
#include "services/subtitle/show_transcribable_store.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/subtitle_settings_service.h"
#include "services/subtitle/transcript_status_store.h"
#include "services/subtitle/transcription_controller.h"
#include "services/window/window_close_service.h"
#include "shell/localization/localization_service.h"
#include "shell/theme/app_theme_controller.h"
#include "support/auth_test_rig.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QTest>
#include <memory>
#include <typeindex>
#include <unordered_set>

using namespace Qt::StringLiterals;

class TestAppBinding : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::TempAppRoot> m_root;
    // Owner handed to the store, the logger and the binding. It is a raw pointer because cleanup()
    // must delete it at a fixed point: after the locator is emptied, before the folder goes.
    QObject *m_owner = nullptr;
    KeyValueStore *m_store = nullptr;
    AppLogger *m_logger = nullptr;

    // Builds and runs the binding. Callers keep the result in a local, so it lasts through the
    // checks and is gone before cleanup() deletes m_owner. Anything the graph should find ready
    // has to be in the locator before this call.
    std::unique_ptr<AppBinding> runGraph()
    {
        auto binding = std::make_unique<AppBinding>(m_store, nullptr, m_owner);
        binding->dependencies();
        return binding;
    }

    // Looked up anew on each call, since each test has its own graph; usable only after
    // runGraph().
    AuthController *auth() { return ServiceLocator::instance().find<AuthController>(); }
    void signIn(const QString &user)
    {
        // A new object even for the same user: calling this twice with one id plays a token
        // refresh.
        auto session = std::make_shared<AuthSession>();
        session->userId = user;
        session->accessToken = u"token-"_s + user;
        auth()->setSession(session);
    }

private Q_SLOTS:
    void init()
    {
        // Emptied first, so find() cannot hand a test a service from an earlier one.
        ServiceLocator::instance().resetForTests();
        m_root = std::make_unique<TestSupport::TempAppRoot>();
        m_owner = new QObject;
        m_store = new KeyValueStore(m_owner);
        m_store->open(m_root->path());
        ServiceLocator::instance().put<KeyValueStore>(m_store);
        m_logger = new AppLogger(false, m_owner);
        m_logger->installAsLogSink();
    }
    void cleanup()
    {
        // The order counts: the sink lets go of the logger and the locator of its pointers before
        // m_owner is deleted, and the folder is removed only once the store that was opened in it
        // is gone.
        Log::setSink({});
        ServiceLocator::instance().resetForTests();
        delete m_owner;
        m_root.reset();
    }

    void registersEveryRowInOrder()
    {
        // What start-up and the root registered before the binding runs.
        auto &locator = ServiceLocator::instance();
        locator.put<AppLogger>(m_logger);
        auto *feedCache = new MemoryRssFeedCacheStore(50);
        locator.put<RssFeedCacheStore>(feedCache);
        auto *theme = new AppThemeController(m_store, {}, m_owner);
        locator.put<AppThemeController>(theme);
        auto binding = runGraph();

        // What the locator holds after start-up's own is the binding's one list, each type once.
        const auto all = locator.registrationOrder();
        QList<std::type_index> order(all.begin(), all.end());
        const QList<std::type_index> &rows = binding->registrationOrder();
        // Services put in by hand, four with the store from init(), stand ahead of the graph's, so
        // the binding's rows must be exactly the tail of the list.
        QCOMPARE(order.mid(order.size() - rows.size()), rows);
        // A repeated type would make the set smaller than the list.
        QCOMPARE(
            qsizetype(std::unordered_set<std::type_index>(rows.begin(), rows.end()).size()), rows.size());
        for (const auto &startUp : { std::type_index(typeid(AppLogger)),
                 std::type_index(typeid(RssFeedCacheStore)), std::type_index(typeid(AppThemeController)) })
            QVERIFY2(!rows.contains(startUp), startUp.name());
        // The order the rest of the app counts on: sign-in before the client that sends its
        // token, each service after what it is given, the user switch's services before it.
        const auto at = [&rows](const std::type_info &t) { return rows.indexOf(std::type_index(t)); };
        QCOMPARE(at(typeid(AppConfig)), 0);
        QVERIFY(at(typeid(AuthController)) < at(typeid(ApiClient)));
        QVERIFY(at(typeid(PodcastApi)) < at(typeid(NetStateService)));
        QVERIFY(at(typeid(AudioPlayerService)) < at(typeid(PlayQueueService)));
        QVERIFY(at(typeid(DictionarySettingsService)) < at(typeid(DictionaryController)));
        QCOMPARE(at(typeid(LocalizationController)), rows.size() - 1);
        // Rows 1, 30 and 65 reuse what was there.
        QCOMPARE(locator.find<AppLogger>(), m_logger);
        QCOMPARE(locator.find<RssFeedCacheStore>(), static_cast<RssFeedCacheStore *>(feedCache));
        QCOMPARE(locator.find<AppThemeController>(), theme);
        // Rows 19 and 32 started their work (row 18's probe: tst_app_wiring).
        QVERIFY(locator.find<TakedownService>()->refreshing());
        QVERIFY(locator.find<PodcastLinkService>()->initStarted());
        // The service is registered under its interface, so the timeout is read through a cast to
        // the implementation.
        QCOMPARE(
            dynamic_cast<RssParserFeedService *>(locator.find<PodcastFeedService>())->timeoutMs(), 20000);
        // The cover cache is the one the binding made, which engines drew from before the graph.
        QVERIFY(binding->coverCache());
        QCOMPARE(locator.find<CoverImageCache>(), binding->coverCache());
        // A second run does nothing.
        binding->dependencies();
        QCOMPARE(int(locator.registrationOrder().size()), int(order.size()));
    }

    void keepsRootThemeControllerAndBindsTheUser()
    {
        // Palettes are stored per user id, with "guest" for nobody signed in. Both exist before
        // the controller is made, so each switch below has a value to find.
        m_store->setValue(u"app_theme_palette.v1.guest"_s, u"mint"_s);
        m_store->setValue(u"app_theme_palette.v1.u7"_s, u"taro"_s);
        auto *theme = new AppThemeController(m_store, {}, m_owner);
        ServiceLocator::instance().put<AppThemeController>(theme);
        auto binding = runGraph();
        QCOMPARE(ServiceLocator::instance().find<AppThemeController>(), theme);
        QTRY_COMPARE(theme->palette(), AppPalette::mint);
        signIn(u"u7"_s);
        QTRY_COMPARE(theme->palette(), AppPalette::taro);
        // A null session is a sign-out and brings the guest's palette back.
        auth()->setSession(nullptr);
        QTRY_COMPARE(theme->palette(), AppPalette::mint);
    }

    void registersThemeControllerWhenRootHadNone()
    {
        // No theme controller was put in beforehand, so one found here was made by the graph.
        auto binding = runGraph();
        QVERIFY(ServiceLocator::instance().find<AppThemeController>());
    }

    void userSwitchRunsOnEveryTokenRefresh()
    {
        auto binding = runGraph();
        auto *navPrefs = ServiceLocator::instance().find<DiscoverNavPrefsService>();
        auto *history = ServiceLocator::instance().find<ListeningHistoryController>();
        const int start = history->revision();
        signIn(u"u1"_s);
        // Waits for at least two reloads, one during the change and one after the frame: from 3
        // the revision must reach 5. Otherwise the late one would fall into the counts below.
        QTRY_VERIFY(history->revision() > start + 1);
        // One more pass of the event loop, so work already queued runs before the baseline is
        // read.
        QTest::qWait(0);
        const int revision = navPrefs->revision();
        QStringList order;
        auto &locator = ServiceLocator::instance();
        // Connected only after the first sign-in has settled, so the list holds the second switch
        // alone.
        connect(
            navPrefs, &DiscoverNavPrefsService::revisionChanged, this, [&order] { order << u"navPrefs"_s; });
        connect(locator.find<TempPlaylistService>(), &TempPlaylistService::activeChanged, this,
            [&order] { order << u"temp"_s; });
        connect(locator.find<PlayQueueService>(), &PlayQueueService::versionChanged, this,
            [&order] { order << u"queue"_s; });
        // A refresh replaces the session object for the same user: the whole switch again.
        signIn(u"u1"_s);
        // Exactly one more, and without waiting: the preferences are read again once, inside
        // setSession().
        QCOMPARE(navPrefs->revision(), revision + 1);
        // value() gives an empty string for a missing entry, so a signal that did not come fails
        // the comparison instead of reading past the list.
        QCOMPARE(order.value(0), u"navPrefs"_s);
        QCOMPARE(order.value(1), u"temp"_s);
        // The temporary list may signal several times in a row. With navPrefs, temp, temp, queue
        // the last temp is at 2, and entry 3 has to be queue.
        QCOMPARE(order.value(order.lastIndexOf(u"temp"_s) + 1), u"queue"_s);
        // History re-reads once more after the frame, not only during the change.
        const int during = history->revision();
        QTRY_VERIFY(history->revision() > during);
        QVERIFY(binding->signedInFlag()->value());
    }

    void listenersFollowProgressQueueAndSwitches()
    {
        auto binding = runGraph();
        auto &locator = ServiceLocator::instance();
        auto *history = locator.find<ListeningHistoryController>();
        const int start = history->revision();
        signIn(u"u1"_s);
        // The reloads from sign-in have to be over, because the checks below count each single
        // one.
        QTRY_VERIFY(history->revision() > start + 1);
        QTest::qWait(0);
        auto *sync = locator.find<QueueSyncService>();
        int reloads = history->revision();
        // B and E: a saved progress reloads history and schedules a sync.
        Q_EMIT locator.find<AudioPlayerService>()->progressWriteCountChanged();
        // Counted up before the comparison: one signal must give one reload, within the emit
        // itself.
        QCOMPARE(history->revision(), ++reloads);
        QVERIFY(sync->debouncePending());
        // F: the developer switch starts an immediate run (dropping the pending one).
        locator.find<DevModeService>()->setQueueSyncEnabled(true);
        QVERIFY(!sync->debouncePending());
        // G: minor mode reloads the history.
        reloads = history->revision();
        QVERIFY(locator.find<MinorModeService>()->enableWithPin(u"1234"_s));
        QCOMPARE(history->revision(), reloads + 1);
    }

    void signedInFlagFollowsTheSession()
    {
        auto binding = runGraph();
        QVERIFY(!binding->signedInFlag()->value());
        signIn(u"u2"_s);
        // No waiting here: the flag must already have changed when setSession() returns.
        QVERIFY(binding->signedInFlag()->value());
        auth()->setSession(nullptr);
        QVERIFY(!binding->signedInFlag()->value());
    }

    void resumeBeforeGraphDoesNothing()
    {
        FakeBackend backend;
        QVERIFY(backend.start());
        backend.on("GET", "/api/v1/app/bootstrap",
            FakeBackend::Reply::envelope(
                QJsonObject { { u"version_policy"_s, QJsonObject { { u"status"_s, u"none"_s } } } }));
        // Set before the app is made, so its requests go to the fake backend. The guard also runs
        // when a check fails and returns early, and as the app is declared after it, the app is
        // gone before the variable is.
        qputenv("MERLOWAVE_API_URL", backend.baseUrl().toUtf8());
        auto unset = qScopeGuard([] { qunsetenv("MERLOWAVE_API_URL"); });
        MerlowaveApp app(m_store, nullptr);
        // These changes arrive before build(), with no services to resume. The request count of 1
        // further down shows that none of them started a version check.
        app.handleApplicationState(Qt::ApplicationActive);
        app.handleApplicationState(Qt::ApplicationInactive);
        app.handleApplicationState(Qt::ApplicationActive);
        app.build();
        // The start page's version check (no page here: run it by hand).
        TestSupport::awaitTask(ServiceLocator::instance().find<AppVersionController>()->bootstrap());
        QCOMPARE(backend.requestCount("GET", "/api/v1/app/bootstrap"), 1);
        // With the graph in place, the same step from the background to active is a real resume.
        app.handleApplicationState(Qt::ApplicationSuspended);
        app.handleApplicationState(Qt::ApplicationActive);
        // The version check's resume ran (fresh within the time to live: no second request).
        auto logged = [this] {
            for (const auto &r : m_logger->records())
                if (r.text().contains(u"[AppVersion] bootstrap skipped by ttl source=resume"_s))
                    return true;
            return false;
        };
        QTRY_VERIFY(logged());
        QVERIFY(ServiceLocator::instance().find<TakedownService>()->refreshing());
        QCOMPARE(app.navigator()->topName(), u"/"_s);
    }

    void sessionKey_data()
    {
        // Qt Test runs sessionKey() once per row. The key takes the host up to its first dot, or
        // the whole host when it has none; the port is left out.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::newRow("first label") << u"https://abcd.supabase.co"_s << u"sb-abcd-auth-token"_s;
        QTest::newRow("no dot") << u"http://localhost:54321"_s << u"sb-localhost-auth-token"_s;
    }
    void sessionKey()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QCOMPARE(AuthStartup::sessionKeyFor(QUrl(url)), key);
    }

    void emptyAuthAddressDisablesAuth()
    {
        // A default config has no auth address, so the call returns false; once an address is set
        // it returns true.
        AppConfig config;
        QVERIFY(!AuthStartup::initializeAndWait(config, u"prod"_s));
        config.supabaseUrl = QUrl(u"https://auth.example.org"_s);
        QVERIFY(AuthStartup::initializeAndWait(config, u"test1"_s));
        QStringList lines;
        for (const auto &r : m_logger->records())
            lines << r.text();
        QVERIFY(lines.join(u'\n').contains(u"Supabase config is empty; auth is disabled."_s));
        QVERIFY(lines.join(u'\n').contains(u"[Auth] initialized env=test1 url=https://auth.example.org"_s));
    }

    // Sign-in names the provider that issued the last token, the configured one before any.
    void signInSendsTheIssuingCaptchaProvider()
    {
        AuthTestRig rig;
        QVERIFY(rig.start());
        auto client = rig.makeClient();
        // In the locator before the graph runs, so the gateway's requests go out through the rig's
        // client and can be read back.
        ServiceLocator::instance().put<GoTrueClient>(client.get());
        auto binding = runGraph();
        auto *gateway = ServiceLocator::instance().find<AuthGateway>();
        auto *failover = ServiceLocator::instance().find<CaptchaFailover>();
        QVERIFY(gateway && failover);
        // Reads the provider from the last request's body. A missing object or key gives an
        // undefined value, which equals neither expected string.
        const auto sentProvider = [&rig] {
            return rig.backend->lastRequest()
                .json()
                .value(u"gotrue_meta_security"_s)
                .toObject()
                .value(u"captcha_provider"_s);
        };
        TestSupport::waitTask(gateway->sendOtp(u"t1"_s, u"+8613800000000"_s));
        QCOMPARE(sentProvider(), QJsonValue(u"zu_slider_captcha"_s));
        // Apart from the token, only the failover's record changes between the two requests.
        failover->recordIssued(CaptchaProvider::CloudflareTurnstile);
        TestSupport::waitTask(gateway->sendOtp(u"t2"_s, u"+8613800000000"_s));
        QCOMPARE(sentProvider(), QJsonValue(u"turnstile"_s));
        // The graph goes before the rig stops. The client is declared ahead of the binding and so
        // outlives it, as the locator holds just its bare pointer.
        binding.reset();
        rig.stop();
    }

    // The screens row hands each area the graph's own services: a page gets what the graph
    // registered, not a Screens over nothing.
    void screensRowHandsTheGraphsServicesOn()
    {
        auto binding = runGraph();
        auto &locator = ServiceLocator::instance();
        StartScreens *start = StartScreens::installed();
        QVERIFY(start);
        // Checked for null first: two missing services would be equal and pass the comparison.
        QVERIFY(start->versionController());
        QCOMPARE(start->versionController(), locator.find<AppVersionController>());
        QCOMPARE(start->windowClose(), locator.find<WindowCloseService>());
        // The steps are only tested for being set; none is run here.
        const BootstrapController::Steps steps = start->bootstrapSteps();
        QVERIFY(steps.markBootstrapStarted && steps.hasPendingDeletion && steps.runDeletionFlow);
        QVERIFY(steps.versionBootstrap && steps.onboardingCompleted);

        ShellScreens *shell = ShellScreens::installed();
        QVERIFY(shell);
        const MainShellServices shellServices = shell->shellServices();
        QVERIFY(shellServices.visibility);
        QCOMPARE(shellServices.visibility, locator.find<TabBarVisibilityController>());
        QCOMPARE(shellServices.expansion, locator.find<PlayerExpansion>());
        QVERIFY(shellServices.startupNoticesDone);

        AccountScreens *account = AccountScreens::installed();
        QVERIFY(account);
        const LoginPageController::Services login = account->loginServices(nullptr);
        QCOMPARE(login.auth, locator.find<AuthController>());
        QVERIFY(login.authenticate && login.toggleCaptchaProvider);
        QVERIFY(AccountGuardScreens::installed());
        QVERIFY(AccountLinkScreens::installed() && AccountLinkScreens::installed()->linksAvailable());

        LinkScreens *link = LinkScreens::installed();
        QVERIFY(link);
        QVERIFY(!link->showLink(u"show-1"_s).isEmpty());
        const ModerationServices moderation = link->moderation();
        QCOMPARE(moderation.api.data(), locator.find<PodcastDebugApi>());
        QCOMPARE(moderation.takedowns.data(), locator.find<TakedownService>());
    }
};

// Supplies main() with an application object, and so the event loop that the waiting checks need.
// The class has Q_OBJECT in a source file, so its moc output is included right below.
QTEST_MAIN(TestAppBinding)
#include "tst_app_binding.moc"
