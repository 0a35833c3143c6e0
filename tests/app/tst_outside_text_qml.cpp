// MERLOWAVE_TEST_NEEDS_X11
// The whole app on a hostile catalog: every title, author, summary and description the backend
// and the feed send starts with an image tag pointing at a second loopback server. The catalog
// screens draw those strings as text, so that server never hears a request.
#include "app/app_main.h"
#include "app/app_paths.h"
#include "app/service_locator.h"
#include "fake_backend.h"
#include "features/search/podcast_search_controller.h"
#include "features/search/search_screens.h"
#include "method_channel.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/root_route_observer.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {

// Feed texts need one level of escaping: the XML reader undoes it and hands the app the raw
// markup. Unescaped, the tags would be read as XML elements, and the unclosed img would make the
// feed malformed.
QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

// One app instance serves all the tests here: initTestCase() starts the servers and the window,
// and the tests then navigate in it. Each test therefore has to clear the trap's request list and
// bring the Discover tab back to its root before it opens a page. Waiting for a known text comes
// before the trap is checked, since a page without content would make no requests either.
class TestOutsideTextQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_root;
    // Plays the app's API, the podcast directory and the host of the feed file, all at one
    // address.
    FakeBackend m_backend;
    FakeBackend m_trap; // where the markup points
    ChannelMessenger m_messenger;
    MemorySecretStore m_secrets;
    // Declared last, so it is destroyed before the messenger and the secret store that the app was
    // given pointers to.
    std::unique_ptr<QQuickView> m_view;

    // Markup in front of an honest text: as AutoText it is an image to fetch and bold type.
    QString hostile(const QString &text) const
    {
        // The image path is made from the first 12 characters, so a request names the text that
        // caused it: "Show 1" asks for /show-1.png. The honest text sits whole inside the bold
        // tags, which is the part the tests search for.
        return u"<img src=\""_s + m_trap.baseUrl() + u"/"_s + text.left(12).toLower().replace(u' ', u'-')
            + u".png\" width=\"40\" height=\"40\"><b>"_s + text + u"</b>"_s;
    }
    QJsonObject showItem(int i) const
    {
        // The same id is used in the per-show addresses registered in initTestCase() and as the
        // argument of the show route, so the three have to stay in step.
        const QString id = u"hostile-"_s + QString::number(i);
        return { { u"show_id"_s, id }, { u"id"_s, id },
            { u"title"_s, hostile(u"Show "_s + QString::number(i)) }, { u"author"_s, hostile(u"Author"_s) },
            { u"summary"_s, hostile(u"A summary"_s) }, { u"cover_url"_s, QString() },
            { u"cefr_level"_s, u"b1"_s }, { u"explicitness"_s, u"notExplicit"_s },
            { u"feed_url"_s, QString(m_backend.baseUrl() + u"/files/feed.xml"_s) }, { u"is_faved"_s, false },
            { u"transcribable"_s, true }, { u"reachability"_s, 0 } };
    }
    QJsonObject episodeItem(int i) const
    {
        // The guid matches the one feed() writes for the same number. The number is put after a
        // literal 0 in the date, so it has to be a single digit.
        return { { u"show_id"_s, u"hostile-1"_s },
            { u"rss_guid"_s, QString(u"guid-"_s + QString::number(i)) },
            { u"title"_s, hostile(u"Episode "_s + QString::number(i)) },
            { u"show_title"_s, hostile(u"Show 1"_s) }, { u"author"_s, hostile(u"Author"_s) },
            { u"audio_url"_s, QString(m_backend.baseUrl() + u"/files/a.mp3"_s) },
            { u"cover_url"_s, QString() }, { u"duration_ms"_s, 61000 },
            { u"published_at"_s, QString(u"2026-01-0"_s + QString::number(i) + u"T08:00:00Z"_s) },
            { u"explicitness"_s, u"notExplicit"_s }, { u"cefr_level"_s, u"b1"_s } };
    }
    // A feed whose texts are markup once the XML is read (written escaped, as feeds do).
    QByteArray feed() const
    {
        QString items;
        // Titles say "Feed episode" where the API says "Episode", so a match on the show page
        // proves that the feed was read. As in episodeItem(), the day is a 0 plus the number,
        // which limits it to one digit.
        for (int i = 1; i <= 3; ++i)
            items += u"<item><title>"_s + xmlEscaped(hostile(u"Feed episode "_s + QString::number(i)))
                + u"</title><guid isPermaLink=\"false\">guid-"_s + QString::number(i)
                + u"</guid><pubDate>Mon, 0"_s + QString::number(i)
                + u" Jun 2026 08:00:00 GMT</pubDate><description>"_s + xmlEscaped(hostile(u"A description"_s))
                + u"</description><enclosure url=\""_s + m_backend.baseUrl()
                + u"/files/a.mp3\" length=\"1000\" type=\"audio/mpeg\"/>"_s
                + u"<itunes:duration>61</itunes:duration></item>"_s;
        return (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" "
                "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel><title>"_s
            + xmlEscaped(hostile(u"Show 1"_s)) + u"</title><itunes:author>"_s
            + xmlEscaped(hostile(u"Author"_s)) + u"</itunes:author><description>"_s
            + xmlEscaped(hostile(u"A summary"_s)) + u"</description><language>en</language>"_s + items
            + u"</channel></rss>"_s)
            .toUtf8();
    }
    QQuickItem *shown(const QString &name) const
    {
        return TestSupport::findShown(m_view->contentItem(), name);
    }
    // Every text item on screen, for a failure message.
    static void texts(QQuickItem *under, QStringList &out)
    {
        // An item in a hidden branch reports itself as not visible, so stopping here leaves out
        // whole pages that are covered by being hidden.
        if (!under || !under->isVisible())
            return;
        // The classes are matched by name because they are private to Qt Quick. inherits() also
        // accepts types derived from them, such as text components declared in QML.
        if (under->inherits("QQuickText") || under->inherits("QQuickTextEdit"))
            out << under->property("text").toString();
        for (QQuickItem *c : under->childItems())
            texts(c, out);
    }
    QString shownTexts() const
    {
        QStringList all;
        texts(m_view->contentItem(), all);
        for (QString &t : all)
            t = t.left(80);
        return all.join(u" | "_s);
    }
    // Some shown text item holds `needle` as written.
    bool showsText(const QString &needle) const
    {
        // A substring match is enough: the expected "<b>Show 2</b>" is the tail of a longer string
        // that starts with the image tag.
        QStringList all;
        texts(m_view->contentItem(), all);
        return std::any_of(all.begin(), all.end(), [&](const QString &t) { return t.contains(needle); });
    }
    QByteArray trapState() const
    {
        // Lists the requested paths, so that a failure tells which texts were treated as markup.
        // UTF-8 bytes are returned because QVERIFY2 takes a C string.
        QStringList paths;
        for (const FakeBackend::Request &r : m_trap.requests())
            paths << QString::fromStdString(r.path);
        return (u"the markup's server was asked for: "_s + paths.join(u", "_s)).toUtf8();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Both servers start before any content is built, since the markup and the feed links
        // contain their addresses. The trap needs no real image: the request itself is what
        // counts, and a 404 is enough of an answer.
        QVERIFY(m_trap.start());
        m_trap.setFallback(Reply::empty(404));
        QVERIFY(m_backend.start());
        // Features without content answer an empty success.
        m_backend.onPrefix("*", "/api/v1/", Reply::envelope());
        QJsonArray shows;
        for (int i = 1; i <= 3; ++i)
            shows.append(showItem(i));
        QJsonArray episodes;
        for (int i = 1; i <= 3; ++i)
            episodes.append(episodeItem(i));
        m_backend.on("GET", "/api/v1/podcast/charts", Reply::envelope(QJsonObject { { u"items"_s, shows } }));
        m_backend.on(
            "GET", "/api/v1/podcast/episodes", Reply::envelope(QJsonObject { { u"items"_s, episodes } }));
        QJsonArray byAuthor;
        for (int i = 1; i <= 2; ++i) {
            QJsonObject show = showItem(i);
            // The title is replaced so that the author page has a text the Discover tab doesn't.
            // Otherwise the wait could be satisfied by the page underneath.
            show[u"title"_s] = hostile(u"By the author "_s + QString::number(i));
            byAuthor.append(show);
        }
        m_backend.on(
            "GET", "/api/v1/podcast/shows", Reply::envelope(QJsonObject { { u"items"_s, byAuthor } }));
        m_backend.on("GET", "/api/v1/podcast/search", Reply::envelope(QJsonObject { { u"shows"_s, shows } }));
        for (int i = 1; i <= 3; ++i)
            m_backend.on(
                "GET", "/api/v1/podcast/shows/hostile-" + std::to_string(i), Reply::envelope(showItem(i)));
        // The three shows and the search results point to this one feed.
        m_backend.on("GET", "/files/feed.xml", Reply::text(feed().toStdString(), 200, "application/rss+xml"));
        QJsonArray results;
        for (int i = 1; i <= 3; ++i)
            results.append(QJsonObject { { u"wrapperType"_s, u"track"_s }, { u"kind"_s, u"podcast"_s },
                { u"collectionId"_s, 1000 + i }, { u"trackId"_s, 1000 + i },
                { u"artistName"_s, hostile(u"Author"_s) },
                { u"collectionName"_s, hostile(u"Found "_s + QString::number(i)) },
                { u"trackName"_s, hostile(u"Found "_s + QString::number(i)) },
                { u"feedUrl"_s, QString(m_backend.baseUrl() + u"/files/feed.xml"_s) },
                { u"primaryGenreName"_s, u"Education"_s }, { u"collectionExplicitness"_s, u"notExplicit"_s },
                { u"trackCount"_s, 3 } });
        // The directory's search, apart from the API's own podcast search above. Both reach the
        // same server because the two address variables set below are equal.
        m_backend.on("GET", "/search",
            Reply::json(QJsonObject { { u"resultCount"_s, 3 }, { u"results"_s, results } }));
        // The addresses have to be in the environment before AppMain::start(), or the app could
        // begin with other servers.
        qputenv("MERLOWAVE_API_URL", m_backend.baseUrl().toUtf8());
        qputenv("MERLOWAVE_DIRECTORY_URL", m_backend.baseUrl().toUtf8());
        ServiceLocator::instance().resetForTests();
        {
            // The flags are saved before the app starts on the same support directory. The inner
            // scope ends this store first, so two stores are not open on it together.
            KeyValueStore seed;
            QVERIFY(seed.open(AppPaths::support()));
            seed.setValue(u"onboarding.completed.v1"_s, true);
            seed.setValue(u"minor_mode.prompt_suppressed.v1"_s, true);
            QVERIFY(seed.save());
        }
        m_view = std::make_unique<QQuickView>();
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        AppHostContext context;
        context.messenger = &m_messenger;
        context.secretStore = &m_secrets;
        // The app gets the view's own engine, and start() runs before setSource(), so whatever it
        // sets up in the engine is there when the page loads.
        context.engine = m_view->engine();
        context.consoleLog = false;
        const QUrl page = AppMain::start(context);
        m_view->resize(1280, 800);
        m_view->setSource(page);
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        // The tests push into tabs, so setup isn't done until the home route is current.
        QTRY_COMPARE_WITH_TIMEOUT(RootRouteObserver::instance()->currentRouteName(), u"/home"_s, 20000);
    }
    void cleanupTestCase()
    {
        // The view goes first, so no QML item is left when the services are reset. The servers
        // stop last, after their clients.
        m_view.reset();
        ServiceLocator::instance().resetForTests();
        m_backend.stop();
        m_trap.stop();
    }

    // Each screen in turn, on the same app: it shows the hostile texts as written (the tag's
    // own letters on screen), and nothing asked the markup's server.
    void catalogScreensDrawText_data()
    {
        QTest::addColumn<QString>("route"); // pushed into the Discover tab; empty: the tab itself
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("query"); // typed into the search page
        QTest::addColumn<QString>("text"); // shown once the page has its content
        // Each expected text comes from a different source: the charts, the feed, the author's
        // shows and the directory search. Seeing it means that this page's own request was
        // answered and drawn.
        QTest::newRow("discover") << QString() << QString() << QString() << u"<b>Show 2</b>"_s;
        QTest::newRow("show page") << u"/show"_s << u"hostile-1"_s << QString() << u"<b>Feed episode 2</b>"_s;
        QTest::newRow("author page") << u"/author"_s << u"Author"_s << QString()
                                     << u"<b>By the author 2</b>"_s;
        QTest::newRow("search") << u"/search"_s << QString() << u"found"_s << u"<b>Found 2</b>"_s;
        // With no expected text, this row skips the wait for content and checks just that the trap
        // stays silent.
        QTest::newRow("followed shows") << u"/followed-shows"_s << QString() << QString() << QString();
    }
    void catalogScreensDrawText()
    {
        QFETCH(QString, route);
        QFETCH(QString, arg);
        QFETCH(QString, query);
        QFETCH(QString, text);
        m_trap.clearRequests(); // each screen answers for its own
        if (ShellHooks::switchTab)
            ShellHooks::switchTab.fn(NavIds::discover);
        // Pages pushed by an earlier row would otherwise still lie on the tab, and the new one
        // would be stacked on top of them.
        AppNav::maybePopTabToRoot(NavIds::discover);
        if (!route.isEmpty()) {
            // A route without an argument gets an invalid QVariant, which is not the same as an
            // empty string.
            QVERIFY(AppNav::pushInTab(route, NavIds::discover, arg.isEmpty() ? QVariant() : QVariant(arg)));
        }
        if (!query.isEmpty()) {
            PodcastSearchController *c = SearchScreens::installed()->controllerFor(NavIds::discover);
            QVERIFY(c);
            // Gives the pushed page a moment to settle before the query arrives. The controller is
            // driven directly, without key presses: the text first, then the submit.
            QTest::qWait(300);
            c->onQueryChanged(query);
            c->submit();
        }
        if (!text.isEmpty())
            QTRY_VERIFY2_WITH_TIMEOUT(showsText(text),
                qPrintable(u"no text item shows "_s + text + u"; shown: "_s + shownTexts()), 15000);
        // Give any image a text item asked for the time to arrive.
        QTest::qWait(1500);
        // Silence can't be polled for, so this comes after a fixed wait. A single request is a
        // failure, whatever the path.
        QVERIFY2(m_trap.requestCount() == 0, trapState().constData());
    }

    // The episode page, opened from the show page's row as a listener would.
    void episodePageDrawsText()
    {
        m_trap.clearRequests();
        AppNav::maybePopTabToRoot(NavIds::discover);
        QVERIFY(AppNav::pushInTab(u"/show"_s, NavIds::discover, QVariant(u"hostile-1"_s)));
        // Once the page has slid in: the row inside the window.
        const auto rowInWindow = [this] {
            // The row can exist while the page is still sliding in, and a click at its position
            // would then miss. The whole rectangle has to lie within the window before the test
            // goes on.
            QQuickItem *row = shown(u"ep-title-guid-1"_s);
            if (!row)
                return false;
            const QRectF r = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
            return r.left() >= 0 && r.right() <= m_view->width() && r.top() >= 0
                && r.bottom() <= m_view->height();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(rowInWindow(), qPrintable(shownTexts()), 15000);
        // Looked up again, because the lambda keeps no pointer and its last result is gone.
        QQuickItem *row = shown(u"ep-title-guid-1"_s);
        // A quarter in from the left and halfway down, in scene coordinates, which match the
        // window positions that mouseClick() expects.
        const QPoint p = row->mapToScene(QPointF(row->width() / 4, row->height() / 2)).toPoint();
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, p);
        QTRY_COMPARE_WITH_TIMEOUT(AppNav::currentTabNavigator()->topName(), u"/episode"_s, 10000);
        // The API's episode items have no description, so this text can have come from the feed
        // alone.
        QTRY_VERIFY_WITH_TIMEOUT(showsText(u"A description"_s), 15000);
        QTest::qWait(1500);
        QVERIFY2(m_trap.requestCount() == 0, trapState().constData());
    }
};

QTEST_MAIN(TestOutsideTextQml)
#include "tst_outside_text_qml.moc"
