// MERLOWAVE_TEST_NEEDS_X11
// The word page under real clicks over a scripted item: the source line shows its moment, and
// the play button opens the episode in the Discover tab at the word's saved time.
#include "app/merlowave_app.h"
#include "models/episode_detail_arguments.h"
#include "qml_fixture.h"
#include "services/api/api_test_fixture.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_vocab_api.h"
#include "services/storage/key_value_store.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"
#include "support/qml_items.h"
#include "support/test_support.h"
#include "support/vocabulary_screens_rig.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using TestSupport::findShown;
using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {

const char *fixture = R"(
import QtQuick
import Merlowave
VocabDetailPage { }
)";

} // namespace

// Members are destroyed in reverse order of declaration, so m_api and m_dict, which use m_f's
// client, go before m_f, and the engine outlives the window and page made from it.
class TestVocabDetailPageQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    ApiTest::Fixture m_f;
    std::unique_ptr<PodcastVocabApi> m_api;
    std::unique_ptr<PodcastDictApi> m_dict;
    std::unique_ptr<Navigator> m_discover;
    QList<EpisodeDetailArguments> m_opened;
    std::unique_ptr<NavRoute> m_route;
    std::unique_ptr<VocabularyScreensRig> m_screens;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *shown(const QString &name) const { return findShown(m_window->contentItem(), name); }
    // Clicks the item's centre, mapped to scene coordinates because mouseClick takes a position in
    // the window. A null item fails the QVERIFY, which leaves this helper but not the calling
    // test, so the caller's next check runs too.
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    }
    // Gives an empty string while the item is not shown, so QTRY_COMPARE can poll this before the
    // page has loaded its word.
    QString text(const QString &name) const
    {
        QQuickItem *i = shown(name);
        return i ? i->property("text").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        QVERIFY(m_f.start());
        m_f.backend->on("GET", "/api/v1/podcast/vocab/w7",
            Reply::envelope(QJsonObject { { u"id"_s, u"w7"_s }, { u"word"_s, u"commute"_s },
                { u"definition"_s, u"n. the trip to work"_s },
                { u"context_sentence"_s, u"My commute takes forty minutes."_s },
                { u"episode_title"_s, u"Ep 4"_s }, { u"show_title"_s, u"The Show"_s },
                { u"show_id"_s, u"s9"_s }, { u"rss_guid"_s, u"guid-4"_s },
                { u"audio_url"_s, u"http://127.0.0.1:9/a.mp3"_s }, { u"timestamp_ms"_s, 95'000 },
                { u"episode_duration_ms"_s, 1'800'000 } }));
        // Lookups under this prefix get an error envelope with empty data, which is what brings up
        // the retry button the test waits for.
        m_f.backend->onPrefix(
            "GET", "/api/v1/podcast/dict/", Reply::envelope(QJsonObject(), 9043, u"Word not found"_s));
        m_api = std::make_unique<PodcastVocabApi>(m_f.client.get(), [] { return false; });
        m_dict = std::make_unique<PodcastDictApi>(m_f.client.get());
        m_screens = std::make_unique<VocabularyScreensRig>(
            m_api.get(), m_dict.get(), nullptr, m_f.backend->baseUrl());

        // The Discover tab's navigator, without its view: what it is asked to push is kept.
        m_discover = std::make_unique<Navigator>(u"discover"_s);
        // Each /episode push leaves its arguments in m_opened. If the variant held another type,
        // value() would give a default-constructed object and the checks on guid and start time
        // would fail.
        m_discover->setRouteGenerator([this](const QString &name, const QVariant &args) {
            if (name == u"/episode"_s)
                m_opened << args.value<EpisodeDetailArguments>();
            return new NavRoute(name, args);
        });
        m_discover->setMounted(true);
        // The root route goes in first, so a later push gives the stack of "/" and "/episode" that
        // the test compares.
        m_discover->pushNamed(u"/"_s);
        // The registry is handed a plain pointer while m_discover keeps ownership, so
        // cleanupTestCase has to take it out again before the navigator is destroyed.
        NestedNavigatorRegistry::put(NavIds::discover, m_discover.get());

        const QSize size(800, 900);
        m_app->metrics()->setSize(size);
        // The id arrives as the navigators give it: the route's arguments.
        m_route = std::make_unique<NavRoute>(u"/vocab"_s, u"w7"_s);
        // Fills m_window and m_root and returns an empty string on success. The callback gives the
        // page a raw pointer to m_route, so the route has to live as long as the page.
        const QString error = TestSupport::showInWindow(m_engine.get(), fixture,
            QUrl(u"qrc:/test/VocabDetail.qml"_s), size, m_window, m_root,
            [this](QQuickItem *page) { page->setProperty("route", QVariant::fromValue(m_route.get())); });
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The page goes first, then the window and the route the page points to. The navigator leaves
    // the registry before it is destroyed, and the screens rig goes before the server stops.
    void cleanupTestCase()
    {
        m_root.reset();
        m_window.reset();
        m_route.reset();
        NestedNavigatorRegistry::removeIfHeld(NavIds::discover, m_discover.get());
        m_discover.reset();
        m_screens.reset();
        m_f.stop();
    }

    void playFromSourceStartsAtTheSavedTime()
    {
        QTRY_COMPARE(text(u"vocab-detail-word"_s), u"commute"_s);
        // The dictionary has no entry: the stored definition stands in.
        QTRY_VERIFY(shown(u"vocab-detail-retry-lookup"_s));
        QVERIFY(shown(u"vocab-detail-clock"_s));
        // The saved 95'000 ms are 95 s, one minute and 35 seconds.
        QCOMPARE(text(u"vocab-detail-clock-text"_s), u"1:35"_s);
        QCOMPARE(text(u"vocab-detail-source-title"_s), u"The Show · Ep 4"_s);
        QVERIFY(m_opened.isEmpty());
        click(shown(u"vocab-detail-play-source"_s));
        QTRY_COMPARE(m_opened.size(), 1);
        const EpisodeDetailArguments &args = m_opened.first();
        QCOMPARE(args.startAtMs, std::optional<qint64>(95'000));
        QCOMPARE(args.episode.guid, u"guid-4"_s);
        QCOMPARE(args.showId, u"s9"_s);
        QVERIFY(args.autoplay);
        QCOMPARE(m_discover->names(), (QStringList { u"/"_s, u"/episode"_s }));
    }
};

QTEST_MAIN(TestVocabDetailPageQml)
#include "tst_vocab_detail_page_qml.moc"
