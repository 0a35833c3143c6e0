// The discover controller against the fake backend: which tab selections load, forced
// refreshes, failures, invalidation by network state and native language, the request's
// query, and a reload asked for while a load runs (dropped).
#include "../../services/api/api_test_fixture.h"
#include "features/discover/discover_controller.h"
#include "services/api/podcast_api.h"
#include "services/catalog/discover_nav_prefs_service.h"
#include "services/catalog/podcast_categories_provider.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/language/language_settings_service.h"
#include "services/net_state/net_state_service.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using Reply = FakeBackend::Reply;
using TestSupport::waitTask;
using namespace Qt::StringLiterals;

namespace {
const std::string chartsPath = "/api/v1/podcast/charts";
const std::string episodesPath = "/api/v1/podcast/episodes";

// Shows and episodes named after the genre asked for, so answers tell which request they met.
Reply chartFor(const FakeBackend::Request &r, const QString &tag = {})
{
    // Category 2001 gives the ids 2001-s1 and 2001-s2. The tag goes into the titles alone, so two
    // answers for one genre keep the same ids and can still be told apart.
    const QString genre = QString::fromStdString(r.param("category"));
    QJsonArray items;
    for (int i = 1; i <= 2; ++i)
        items.append(QJsonObject { { u"show_id"_s, QString(genre + u"-s"_s + QString::number(i)) },
            { u"title"_s, QString(u"Show "_s + QString::number(i) + tag) }, { u"author"_s, u"A"_s } });
    return Reply::envelope(QJsonObject { { u"items"_s, items } });
}

// One pick per genre, with the guid g1 whatever the genre; only the show id tells which request it
// answers.
Reply episodesFor(const FakeBackend::Request &r)
{
    const QString genre = QString::fromStdString(r.param("category"));
    return Reply::envelope(QJsonObject { { u"items"_s,
        QJsonArray { QJsonObject { { u"show_id"_s, QString(genre + u"-s1"_s) }, { u"rss_guid"_s, u"g1"_s },
            { u"title"_s, u"Ep"_s }, { u"audio_url"_s, u"https://cdn.example/1.mp3"_s } } } } });
}

QStringList showIds(const DiscoverChartSection *s)
{
    QStringList out;
    for (const auto &i : s->items())
        out << i.showId;
    return out;
}
} // namespace

// The controller runs here on the real PodcastApi, whose client talks to the fake backend, so
// answers arrive through the event loop and tests wait with QTRY_VERIFY(idle()) before they count
// requests. Each test calls make() itself, after preparing settings and handlers, because the
// services a controller gets are fixed when it is built.
class TestDiscoverController : public QObject {
    Q_OBJECT

    ApiTest::Fixture m_api;
    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<PodcastApi> m_podcast;
    std::unique_ptr<PodcastCategoriesProvider> m_categories;
    std::unique_ptr<DiscoverNavPrefsService> m_prefs;
    std::unique_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<DevModeService> m_devMode;
    std::unique_ptr<LanguageSettingsService> m_language;
    std::unique_ptr<NetStateService> m_net;
    std::unique_ptr<DiscoverController> m_controller;
    // What the next network probe reports. True takes the network state out of restricted, false
    // puts it back.
    bool m_probeAnswers = true;

    // A null service stands for an absent one: without the language service the request has no
    // native_lang, and without developer mode the storefront is us. The returned pointer is not
    // owned by the caller and lasts until cleanup() or another make().
    DiscoverController *make(bool withLanguage = true, bool withDevMode = true)
    {
        DiscoverServices s;
        // The lambdas keep this raw pointer, so m_podcast has to outlive the controller; cleanup()
        // resets them in that order.
        PodcastApi *api = m_podcast.get();
        s.listChart = [api](QString genre, std::optional<QString> lang, QString storefront) {
            return api->listChart(genre, lang, storefront);
        };
        s.listCategoryEpisodes = [api](QString genre, std::optional<QString> lang, QString storefront) {
            return api->listCategoryEpisodes(genre, lang, storefront);
        };
        s.prefs = m_prefs.get();
        s.devMode = withDevMode ? m_devMode.get() : nullptr;
        s.language = withLanguage ? m_language.get() : nullptr;
        s.netState = m_net.get();
        // The prefix marks a text that went through the translator and keeps its key readable, so
        // tests can check the key without depending on any wording.
        s.translate.lookup = [](const QString &key, const QVariantMap &) -> QString { return u"T:"_s + key; };
        m_controller = std::make_unique<DiscoverController>(std::move(s));
        return m_controller.get();
    }
    // Counts requests that reached the backend, whether they were answered, failed or are still
    // held, so it shows what was sent rather than what succeeded.
    size_t charts() const { return m_api.backend->requestCount("GET", chartsPath); }
    size_t picks() const { return m_api.backend->requestCount("GET", episodesPath); }
    std::vector<FakeBackend::Request> chartRequests() const
    {
        return m_api.backend->requests("GET", chartsPath);
    }
    // Every load of the controller has ended.
    bool idle() const
    {
        // These are the genres behind tabs 1 to 5 at the start. A load for another genre would go
        // unnoticed, so a test that uses one has to add it here. Tests poll right after
        // selectTab() or onInit(), so they depend on a load being marked before those calls
        // return.
        for (const char *g : { "2001", "2002", "2003", "2006", "2008" }) {
            const QString genre = QString::fromLatin1(g);
            if (m_controller->sectionFor(genre)->loading()
                || m_controller->episodeSectionFor(genre)->loading())
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_api.start());
        // Wrapped in a lambda because chartFor has a second parameter; its default value is lost
        // when a function is passed as a handler. episodesFor takes the request alone and can be
        // passed directly.
        m_api.backend->on("GET", chartsPath, FakeBackend::Handler([](const auto &r) { return chartFor(r); }));
        m_api.backend->on("GET", episodesPath, FakeBackend::Handler(episodesFor));
        m_podcast = std::make_unique<PodcastApi>(m_api.client.get());
        m_store = std::make_unique<KeyValueStore>();
        QVERIFY(m_store->open(m_dir.path()));
        // The directory is shared by all tests of the class, so a storefront, language or hidden
        // tab saved by one test must not be there for the next.
        m_store->clear();
        m_categories = std::make_unique<PodcastCategoriesProvider>(nullptr);
        m_prefs = std::make_unique<DiscoverNavPrefsService>(
            0, m_store.get(), [] { return std::optional<QString>(); }, m_categories.get());
        m_secrets = std::make_unique<MemorySecretStore>();
        m_devMode = std::make_unique<DevModeService>(m_store.get(), m_secrets.get());
        m_devMode->init();
        // The store was just cleared, so this locale decides the language until a test sets one:
        // zh_CN reaches the requests as zh-Hans.
        m_language = std::make_unique<LanguageSettingsService>(m_store.get(), [] { return u"zh_CN"_s; });
        m_probeAnswers = true;
        // Both the probe addresses and the probe itself are faked, so no real network is touched
        // and a test changes the state by setting m_probeAnswers and awaiting probe().
        m_net = std::make_unique<NetStateService>(
            []() -> QCoro::Task<QStringList> { co_return QStringList { u"http://probe.invalid/"_s }; },
            Clock::system(),
            [this](QUrl, std::chrono::milliseconds) -> QCoro::Task<bool> {
                const bool answers = m_probeAnswers;
                co_return answers;
            });
    }
    void cleanup()
    {
        // Loads still waiting for an answer would resume into destroyed objects, so they are let
        // finish first. The resets then run from users to what they use, with the backend stopped
        // last.
        if (m_controller)
            QTRY_VERIFY(idle());
        m_controller.reset();
        m_net.reset();
        m_language.reset();
        m_devMode.reset();
        m_secrets.reset();
        m_prefs.reset();
        m_categories.reset();
        m_podcast.reset();
        m_store.reset();
        m_api.stop();
    }

    void startLoadsTheFirstCategory()
    {
        auto *c = make();
        // Tab 0 is the library, so the first category is selected from the start, before onInit()
        // sends anything.
        QCOMPARE(c->selectedTab(), 1);
        c->onInit();
        QTRY_VERIFY(idle());
        QCOMPARE(showIds(c->sectionFor(u"2001"_s)), QStringList({ u"2001-s1"_s, u"2001-s2"_s }));
        QVERIFY(c->sectionFor(u"2001"_s)->loaded());
        QCOMPARE(c->episodeSectionFor(u"2001"_s)->count(), 1);
        QCOMPARE(charts(), size_t(1));
        QCOMPARE(picks(), size_t(1));
        const auto r = chartRequests().front();
        QCOMPARE(r.param("storefront"), std::string("us"));
        QCOMPARE(r.param("native_lang"), std::string("zh-Hans"));
        // Comparing the whole query proves that both requests carry the same category, storefront
        // and language, without listing them again.
        QCOMPARE(m_api.backend->requests("GET", episodesPath).front().query, r.query);
    }

    void tabsAndGenres()
    {
        auto *c = make();
        QCOMPARE(c->genreIdForTab(0), std::nullopt);
        QCOMPARE(c->genreIdForTab(1), u"2001"_s);
        QCOMPARE(c->genreIdForTab(5), u"2008"_s);
        // Five categories fill tabs 1 to 5, so 6 is past the end and has no genre, just like the
        // library at 0.
        QCOMPARE(c->genreIdForTab(6), std::nullopt);
        // Hiding 2002 moves the later genres one tab down: 2003 goes from tab 3 to tab 2, and the
        // tabs drop from six to five with the library counted.
        QVERIFY(m_prefs->hide(u"2002"_s));
        QCOMPARE(c->genreIdForTab(2), u"2003"_s);
        const QVariantList tabs = c->tabs();
        QCOMPARE(tabs.size(), 5);
        QCOMPARE(tabs.at(0).toMap().value(u"label"_s).toString(), u"T:discover.tab.mine"_s);
        // No "T:" prefix here: a category's label does not come from the translator, while the
        // library's does.
        QCOMPARE(tabs.at(2).toMap().value(u"label"_s).toString(), u"World"_s);
        QCOMPARE(tabs.at(2).toMap().value(u"genreId"_s).toString(), u"2003"_s);
    }

    // Which selections send requests.
    void selectionLoads_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("charts");
        QTest::newRow("library") << 0 << 0;
        QTest::newRow("past the end") << 6 << 0;
        QTest::newRow("a category") << 3 << 1;
    }
    void selectionLoads()
    {
        QFETCH(int, tab);
        QFETCH(int, charts);
        auto *c = make();
        c->selectTab(tab);
        // The selection itself is accepted even when no genre stands behind the tab; only the
        // loading is left out.
        QCOMPARE(c->selectedTab(), tab);
        QTRY_VERIFY(idle());
        // The local fetched by QFETCH hides the method of the same name, hence the explicit this.
        QCOMPARE(this->charts(), size_t(charts));
        QCOMPARE(picks(), size_t(charts));
    }

    void loadedGenreIsNotAskedAgainButFailedOnesAre()
    {
        auto *c = make();
        c->selectTab(2);
        QTRY_VERIFY(idle());
        c->selectTab(3);
        QTRY_VERIFY(idle());
        c->selectTab(2);
        QTRY_VERIFY(idle());
        // Two requests for three selections: the return to tab 2 finds its genre loaded.
        QCOMPARE(charts(), size_t(2));
        QCOMPARE(picks(), size_t(2));

        // Genre 2006 fails both: the chart keeps its error text, the picks only log.
        m_api.backend->on("GET", chartsPath, Reply::error(500, 1, u"down"_s));
        m_api.backend->on("GET", episodesPath, Reply::error(500, 1, u"down"_s));
        c->selectTab(4);
        QTRY_VERIFY(idle());
        QCOMPARE(c->sectionFor(u"2006"_s)->error(), u"T:discover.chart.error"_s);
        QVERIFY(!c->sectionFor(u"2006"_s)->loaded());
        QVERIFY(!c->episodeSectionFor(u"2006"_s)->loaded());
        m_api.backend->on("GET", chartsPath, FakeBackend::Handler([](const auto &r) { return chartFor(r); }));
        m_api.backend->on("GET", episodesPath, FakeBackend::Handler(episodesFor));
        // Tab 4 has to be left before it can be tried again, since selecting the tab that is
        // already selected does nothing.
        c->selectTab(2);
        QTRY_VERIFY(idle());
        c->selectTab(4);
        QTRY_VERIFY(idle());
        // Two from the first tabs, one that failed and one that repeated it. The stop at tab 2 in
        // between adds none.
        QCOMPARE(charts(), size_t(4));
        QCOMPARE(picks(), size_t(4));
        QCOMPARE(c->sectionFor(u"2006"_s)->error(), std::nullopt);
        QCOMPARE(showIds(c->sectionFor(u"2006"_s)).size(), 2);
        // Selecting the selected tab does nothing.
        c->selectTab(4);
        QTRY_VERIFY(idle());
        QCOMPARE(charts(), size_t(4));
    }

    void forcedRefreshKeepsRowsWhenTheChartFails()
    {
        auto *c = make();
        c->onInit();
        QTRY_VERIFY(idle());
        // Only the chart fails. The picks still answer, so their second request below shows that
        // forcing works for each of the two on its own.
        m_api.backend->on("GET", chartsPath, Reply::error(502, 7, u"bad gateway"_s));
        TestSupport::waitTask(c->loadChart(u"2001"_s, true));
        TestSupport::waitTask(c->loadCategoryEpisodes(u"2001"_s, true));
        QCOMPARE(charts(), size_t(2));
        QCOMPARE(picks(), size_t(2));
        auto *chart = c->sectionFor(u"2001"_s);
        QCOMPARE(showIds(chart).size(), 2);
        QVERIFY(chart->loaded()); // the earlier success stands
        QCOMPARE(chart->errorText(), u"T:discover.chart.error"_s);
        // The next request goes out despite `loaded`, because of the error.
        TestSupport::waitTask(c->loadChart(u"2001"_s));
        QCOMPARE(charts(), size_t(3));
    }

    void nativeLanguageEmptiesPicksAndReloadsTheSelectedTab()
    {
        auto *c = make();
        c->onInit();
        QTRY_VERIFY(idle());
        c->selectTab(2);
        QTRY_VERIFY(idle());
        QCOMPARE(charts(), size_t(2));
        // Holding back the picks' answer keeps them empty long enough to check. An immediate
        // answer could fill them again and hide that they had been cleared.
        m_api.backend->on(
            "GET", episodesPath, Reply::envelope(QJsonObject()).withFault(FakeBackend::Fault::Stall));
        m_language->setNativeLang(u"ja"_s);
        // At once: both genres' picks are gone, both charts are still shown.
        QCOMPARE(c->episodeSectionFor(u"2001"_s)->count(), 0);
        QCOMPARE(c->episodeSectionFor(u"2002"_s)->count(), 0);
        QCOMPARE(showIds(c->sectionFor(u"2001"_s)).size(), 2);
        QCOMPARE(showIds(c->sectionFor(u"2002"_s)).size(), 2);
        // Waits until the new picks request has reached the backend. A count of exactly one also
        // shows that the genre not selected sent none.
        QTRY_COMPARE(m_api.backend->stalledCount(), 1);
        m_api.backend->on("GET", episodesPath, FakeBackend::Handler(episodesFor));
        m_api.backend->releaseStalled();
        QTRY_VERIFY(idle());
        // Only the selected genre went out again, in the new language.
        QCOMPARE(charts(), size_t(3));
        QCOMPARE(chartRequests().back().param("category"), std::string("2002"));
        QCOMPARE(chartRequests().back().param("native_lang"), std::string("ja"));
        // The other genre keeps its rows but is no longer marked as loaded, so it is fetched when
        // its tab is next selected, which makes the fourth request.
        QVERIFY(!c->sectionFor(u"2001"_s)->loaded());
        c->selectTab(1);
        QTRY_VERIFY(idle());
        QCOMPARE(charts(), size_t(4));
    }

    void networkStateChangeInvalidates()
    {
        auto *c = make();
        c->onInit();
        QTRY_VERIFY(idle());
        // The state starts out restricted, so the first probe that answers is a real change. That
        // change alone causes the second pair of requests.
        QVERIFY(m_net->isRestricted());
        waitTask(m_net->probe());
        QVERIFY(!m_net->isRestricted());
        QTRY_VERIFY(idle());
        QCOMPARE(charts(), size_t(2));
        QCOMPARE(picks(), size_t(2));
        // After onClose nothing follows the network any more.
        c->onClose();
        // This probe turns the state back to restricted, a change that would have caused another
        // reload before onClose().
        m_probeAnswers = false;
        waitTask(m_net->probe());
        QVERIFY(m_net->isRestricted());
        QTRY_VERIFY(idle());
        QCOMPARE(charts(), size_t(2));
    }

    void query_data()
    {
        QTest::addColumn<bool>("withLanguage");
        QTest::addColumn<bool>("withDevMode");
        QTest::addColumn<QString>("query");
        QTest::newRow("cn and ja") << true << true << "category=2001&storefront=cn&native_lang=ja";
        QTest::newRow("no language service") << false << true << "category=2001&storefront=cn";
        // The stored storefront is cn in this row too, but without the developer mode service
        // nothing reads it and us is used.
        QTest::newRow("no developer mode") << true << false << "category=2001&storefront=us&native_lang=ja";
    }
    void query()
    {
        QFETCH(bool, withLanguage);
        QFETCH(bool, withDevMode);
        QFETCH(QString, query);
        m_store->setValue(DevModeService::chartStorefrontKey, u"cn"_s);
        // Developer mode was already initialised in init(), before the value was stored, so it is
        // initialised again to take it up. The language is also set before the controller exists,
        // so the first request already has the final query.
        m_devMode->init();
        m_language->setNativeLang(u"ja"_s);
        auto *c = make(withLanguage, withDevMode);
        c->onInit();
        QTRY_VERIFY(idle());
        QCOMPARE(QString::fromStdString(chartRequests().front().query), query);
        QCOMPARE(QString::fromStdString(m_api.backend->requests("GET", episodesPath).front().query), query);
    }

    // A request asked for while one is under way is dropped; the one under way decides.
    void reloadDuringLoadIsDropped()
    {
        m_api.backend->on("GET", chartsPath, FakeBackend::Handler([](const auto &r) {
            return chartFor(r, u" old"_s).withFault(FakeBackend::Fault::Stall);
        }));
        auto *c = make();
        c->onInit();
        // The request must have met the "old" handler before it is replaced below; otherwise it
        // could be answered by the "new" one and prove nothing.
        QTRY_COMPARE(m_api.backend->stalledCount(), 1);
        auto *chart = c->sectionFor(u"2001"_s);
        QVERIFY(chart->loading());
        m_api.backend->on(
            "GET", chartsPath, FakeBackend::Handler([](const auto &r) { return chartFor(r, u" new"_s); }));
        // Even a forced load is dropped while the genre is loading. It has to return at once,
        // since the held answer is released only further down and waiting for it here would block
        // the test.
        waitTask(c->loadChart(u"2001"_s, true)); // returns at once
        c->invalidateCharts(); // a network or language change meanwhile
        waitTask(c->loadCategoryEpisodes(u"2001"_s, true));
        QCOMPARE(charts(), size_t(1));
        m_api.backend->releaseStalled();
        QTRY_VERIFY(idle());
        QCOMPARE(charts(), size_t(1));
        // The title shows whose answer was kept: "old" belongs to the first request. The section
        // then counts as loaded although the charts were invalidated half-way.
        QCOMPARE(chart->items().value(0).title, u"Show 1 old"_s);
        QVERIFY(chart->loaded());
    }

    void tabAfterTheEditorCloses_data()
    {
        QTest::addColumn<QString>("remembered"); // "-" for the Library tab
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("tab");
        QTest::newRow("library") << "-"
                                 << "hide 2003" << 0;
        QTest::newRow("hidden") << "2003"
                                << "hide 2003" << 1;
        // Positions count the visible categories from 0, without the library. 2003 moves from
        // position 2 to 1, giving 2001, 2003, 2002, so it ends up on tab 2.
        QTest::newRow("moved") << "2003"
                               << "move 2 1" << 2;
        // An empty edit leaves the order alone, and 2006 is found again on its usual tab 4.
        QTest::newRow("unchanged") << "2006"
                                   << "" << 4;
    }
    void tabAfterTheEditorCloses()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, edit);
        QFETCH(int, tab);
        auto *c = make();
        // Splitting the empty edit gives one empty string, which matches neither branch, so
        // nothing is edited.
        const QStringList e = edit.split(u' ');
        if (e.value(0) == u"hide")
            QVERIFY(m_prefs->hide(e.value(1)));
        else if (e.value(0) == u"move")
            QVERIFY(m_prefs->reorderVisible(e.value(1).toInt(), e.value(2).toInt()));
        QList<QVariant> closed;
        // Connected before the editor closes, so the list catches each emission. Comparing it with
        // a single tab checks the number of signals along with the value.
        connect(c, &DiscoverController::navEditClosed, this, [&closed](int t) { closed << t; });
        c->editorClosed(remembered == u"-" ? std::nullopt : std::optional<QString>(remembered));
        QCOMPARE(closed, QList<QVariant>({ tab }));
        QCOMPARE(c->selectedTab(), tab);
        QTRY_VERIFY(idle());
        // The hidden genre falls back to tab 1, which is selected from the start, and its chart is
        // still expected to be requested once. Only the library sends nothing.
        QCOMPARE(charts(), size_t(tab == 0 ? 0 : 1));
    }
};

// No display is needed, just an event loop for the backend and the coroutines.
QTEST_GUILESS_MAIN(TestDiscoverController)
#include "tst_discover_controller.moc"
