// MERLOWAVE_TEST_NEEDS_X11
// Feedback opened from a show or an episode, in the wide layout (in the current tab) and the
// narrow one (over the root): the page shows what the report is about, and the report the
// backend receives starts with it, ids included. Typed and submitted with real input.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/episode_detail/episode_screens.h"
#include "features/settings/settings_screens.h"
#include "features/show_detail/show_screens.h"
#include "models/episode_detail_arguments.h"
#include "qml_fixture.h"
#include "qml_items.h"
#include "services/api/api_test_fixture.h"
#include "services/storage/key_value_store.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/shell_hooks.h"
#include "support/test_support.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

// Siblings declared later are drawn above earlier ones, so a page on the root navigator covers the
// tab's view, and notices lie over both. tabNavigator starts as null and is filled in by the test
// once the item exists.
static const char *fixture = R"(
import QtQuick
import QtQuick.Controls
import Merlowave

Pane {
    id: fixtureRoot
    property var tabNavigator: null
    padding: 0
    NavigatorView {
        anchors.fill: parent
        navigator: fixtureRoot.tabNavigator
    }
    NavigatorView {
        anchors.fill: parent
        navigator: App.navigator
    }
    NoticeOverlay { anchors.fill: parent }
}
)";

// The application, engine and fake backend are built once and serve all rows. The window, its root
// item and the tab navigator are made anew by each row and dropped in cleanup().
class TestFeedbackContextQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<SettingsScreens> m_settingsScreens;
    std::unique_ptr<QQmlEngine> m_engine;
    ApiTest::Fixture m_api;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;
    // Owned here, while the registry, the shell hook and the fixture's tabNavigator property are
    // given plain pointers to it. cleanup() therefore detaches those before it resets this one.
    std::unique_ptr<Navigator> m_tab;

    static QQuickItem *shown(QQuickWindow *w, const QString &name)
    {
        return TestSupport::findShown(w->contentItem(), name);
    }
    // The centre is mapped to scene coordinates because QTest::mouseClick on a window takes window
    // positions. An item of 200 by 40 at (100, 300) is clicked at (200, 320).
    static void click(QQuickWindow *w, QQuickItem *i)
    {
        QVERIFY(i);
        QTest::mouseClick(
            w, Qt::LeftButton, {}, i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    }
    // Keys go to the window, so the target field must have been clicked first to hold the focus.
    // Each character passes through toLatin1(), which limits the text to Latin-1.
    static void type(QQuickWindow *w, const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(w, c.toLatin1(), {}, 2);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        QVERIFY(m_api.start());
        m_api.backend->on("POST", "/api/v1/feedback", Reply::envelope());
        // The locator is given a plain pointer and m_api keeps the ownership, which is why
        // cleanupTestCase() puts null here before it stops the fixture.
        ServiceLocator::instance().put<ApiClient>(m_api.client.get());
        // The settings pages' screens over this test's services.
        SettingsScreens::Inputs settingsInputs;
        settingsInputs.api = m_api.client.get();
        settingsInputs.translate = Gates::translator();
        m_settingsScreens = std::make_unique<SettingsScreens>(std::move(settingsInputs));
        SettingsScreens::install(m_settingsScreens.get());
    }
    void cleanup()
    {
        // The item goes before the window and both go before the navigator, since the views in the
        // item are bound to that navigator.
        m_root.reset();
        m_window.reset();
        ShellHooks::currentNavId.clear();
        if (m_tab)
            NestedNavigatorRegistry::removeIfHeld(1, m_tab.get());
        m_tab.reset();
        // The root navigator outlives a row. Emptying it lets the next row push its own root page
        // and count depths from 1 again.
        while (AppNav::rootNavigator()->depth() > 0)
            AppNav::rootNavigator()->pop();
    }
    void cleanupTestCase()
    {
        ServiceLocator::instance().put<ApiClient>(nullptr);
        m_api.stop();
    }

    // Crosses both layouts with both subjects. The layout must not change the expected text, so
    // label and prefix depend only on the subject. The episode title holds angle brackets to show
    // that it is not read as markup.
    void reportCarriesItsContext_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("episode");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("prefix");
        const QString show = u"《Daily Talk》"_s;
        const QString both = u"《Daily Talk》 · 《Ep <1>》"_s;
        const QString showReport = u"[About] 《Daily Talk》 (show_id=show-42)\n\n"_s;
        const QString episodeReport
            = u"[About] 《Daily Talk》 · 《Ep <1>》 (show_id=show-42, episode_guid=g-1)\n\n"_s;
        QTest::newRow("wide, show") << true << false << show << showReport;
        QTest::newRow("wide, episode") << true << true << both << episodeReport;
        QTest::newRow("narrow, show") << false << false << show << showReport;
        QTest::newRow("narrow, episode") << false << true << both << episodeReport;
    }
    void reportCarriesItsContext()
    {
        QFETCH(bool, wide);
        QFETCH(bool, episode);
        QFETCH(QString, label);
        QFETCH(QString, prefix);

        // The current tab's navigator, as the shell registers it.
        m_tab = std::make_unique<Navigator>(u"tab-1"_s);
        Navigator &tab = *m_tab;
        NestedNavigatorRegistry::put(1, &tab);
        // The id returned here has to match the key used in the registry above and the one given
        // to showDetailPageServices() below, because all three mean the same tab.
        ShellHooks::currentNavId.set(&tab, [] { return 1; });
        // As in the shell: each navigator starts at its root page, which the form returns to.
        tab.push(new NavRoute(u"/"_s));
        AppNav::rootNavigator()->push(new NavRoute(u"/"_s));
        const QSize size = wide ? QSize(1280, 800) : QSize(800, 900);
        // The metrics are set apart from the window and before it is shown, so that the pages are
        // already in the wide (1280) or narrow (800) layout when they are built.
        m_app->metrics()->setSize(size);
        // Returns an error text, empty on success. The callback hands the tab's navigator to the
        // fixture's root item.
        const QString opened = TestSupport::showInWindow(m_engine.get(), fixture,
            QUrl(u"qrc:/tests/FeedbackContext.qml"_s), size, m_window, m_root,
            [&](QQuickItem *item) { item->setProperty("tabNavigator", QVariant::fromValue(&tab)); });
        QVERIFY2(opened.isEmpty(), qPrintable(opened));
        QQuickWindow *w = m_window.get();

        // The pages' own entry points.
        if (episode) {
            const RssEpisode e { .guid = u"g-1"_s, .title = u"Ep <1>"_s };
            EpisodeScreens({}).services(nullptr).openFeedback(
                EpisodeDetailArguments::forCatalogRow(e, u"show-42"_s, u"Daily Talk"_s));
        } else {
            ShowScreens({}).showDetailPageServices(1).openFeedback(u"show-42"_s, u"Daily Talk"_s);
        }
        // In the wide layout the form is pushed on the tab: root page plus form makes 2. In the
        // narrow one it goes to the root navigator and the tab stays at 1.
        QCOMPARE(tab.depth(), wide ? 2 : 1);
        QTRY_VERIFY(shown(w, u"feedback-page"_s));
        // A click is aimed at the position an item has at that moment, so a page still sliding in
        // could move away from under it.
        TestSupport::waitUntilStill(shown(w, u"feedback-page"_s));

        QQuickItem *context = shown(w, u"feedback-context"_s);
        QVERIFY(context);
        QQuickItem *contextText = TestSupport::findShown(context, u"feedback-context-label"_s);
        QVERIFY(contextText);
        QCOMPARE(contextText->property("text").toString(), label);
        // With plain text the "<1>" in the title is displayed as typed, whatever Qt would
        // otherwise detect as rich text.
        QCOMPARE(contextText->property("textFormat").toInt(), int(Qt::PlainText));

        click(w, shown(w, u"feedback-description-field"_s));
        type(w, u"The audio skips at the start."_s);
        click(w, shown(w, u"feedback-contact-field"_s));
        type(w, u"me@example.org"_s);
        // The backend keeps the requests of earlier rows, so the check is for one more than
        // before, not for a fixed total.
        const int before = int(m_api.backend->requests().size());
        click(w, shown(w, u"feedback-submit"_s));
        QTRY_COMPARE(int(m_api.backend->requests().size()), before + 1);
        const FakeBackend::Request sent = m_api.last();
        QCOMPARE(ApiTest::q(sent.path), u"/api/v1/feedback"_s);
        QString description;
        for (const FakeBackend::Part &part : sent.parts)
            if (part.name == "description")
                description = QString::fromStdString(part.content);
        // The typed sentence follows the blank line that ends the prefix, with nothing between
        // them.
        QCOMPARE(description, prefix + u"The audio skips at the start."_s);
        // Sent, the page closes without asking to discard the draft it sent.
        QTRY_VERIFY(!shown(w, u"feedback-page"_s));
        // Both navigators are back at their root pages, whichever of them carried the form.
        QCOMPARE(tab.depth(), 1);
        QCOMPARE(AppNav::rootNavigator()->depth(), 1);
    }
};

// Windows and input events need a GUI application, which this macro creates. The moc include below
// it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFeedbackContextQml)
#include "tst_feedback_context_qml.moc"
