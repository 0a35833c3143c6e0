// MERLOWAVE_TEST_NEEDS_X11
// The first start by keyboard alone: Tab reaches the native language cards and the start button
// in order, each shows its focus ring, Space or Enter picks a card, Enter starts.
#include "app/merlowave_app.h"
#include "features/bootstrap/start_screens.h"
#include "qml_fixture.h"
#include "qml_items.h"
#include "services/language/language_settings_service.h"
#include "services/storage/key_value_store.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "support/test_support.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;

// Opens the onboarding page in a real window and works through it with key presses alone.
// initTestCase() builds the app, the QML engine, the language service and the start screens once;
// each data row then opens its own window, tabs through the stops, picks a language and starts.
// Results are read from the page's controller, the language service and the root navigator. The
// rows share that service, so their order matters: the second switches back from the Japanese that
// the first one saved.
static const char *fixture = R"(
import QtQuick
import Merlowave

Item {
    OnboardingPage { anchors.fill: parent }
}
)";

class TestOnboardingQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    // Later members use earlier ones: the language service takes the store and the start screens
    // take the language service. Reverse destruction keeps those pointers valid.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<LanguageSettingsService> m_language;
    std::unique_ptr<StartScreens> m_screens;

    static bool ringShown(QQuickItem *item)
    {
        // The ring is recognised by its base class name and its `shown` property, so it needs no
        // object name. An item without that property reads as false, and a ring inside a hidden
        // parent does not count.
        for (QQuickItem *i : item->findChildren<QQuickItem *>())
            if (i->inherits("QQuickRectangle") && i->property("shown").toBool() && i->isVisible())
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        // A fixed system locale keeps the starting language independent of the machine running the
        // test.
        m_language = std::make_unique<LanguageSettingsService>(m_store.get(), [] { return u"en_US"_s; });
        // The start screens over this language service, before the engine first asks for them.
        StartScreens::Inputs start;
        start.language = m_language.get();
        m_screens = std::make_unique<StartScreens>(std::move(start));
        StartScreens::install(m_screens.get());
    }

    void startsByKeyboard_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("pick");
        QTest::addColumn<int>("start");
        QTest::newRow("Japanese: Space, then Return") << u"ja"_s << int(Qt::Key_Space) << int(Qt::Key_Return);
        QTest::newRow("Chinese again: Enter, then Enter")
            << u"zh-Hans"_s << int(Qt::Key_Enter) << int(Qt::Key_Enter);
    }
    void startsByKeyboard()
    {
        QFETCH(QString, lang);
        QFETCH(int, pick);
        QFETCH(int, start);
        const QSize size(800, 900);
        // Set to the window's size before the page loads, so that its layout is chosen for the
        // same 800 by 900.
        m_app->metrics()->setSize(size);
        std::unique_ptr<QQuickWindow> window;
        std::unique_ptr<QQuickItem> root;
        const QString opened = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/OnboardingFixture.qml"_s), size, window, root);
        QVERIFY2(opened.isEmpty(), qPrintable(opened));
        QQuickWindow *w = window.get();
        QQuickItem *page = TestSupport::findShown(w->contentItem(), u"onboarding-page"_s);
        QVERIFY(page);
        QObject *controller = page->property("controller").value<QObject *>();
        QVERIFY(controller);
        // Focus starts on the root, so the first Tab enters the page from its beginning.
        root->forceActiveFocus();

        // The learning card cannot be changed: the first stop is the first native language.
        const QStringList expected
            = { u"onboarding-native-zh-Hans"_s, u"onboarding-native-ja"_s, u"onboarding-start"_s };
        // Tabbing goes on after the pick, which also shows that picking leaves the focus on the
        // card: after zh-Hans the next stop must still be ja.
        for (const QString &name : expected) {
            QTest::keyClick(w, Qt::Key_Tab);
            QQuickItem *now = w->activeFocusItem();
            // With no focused item the name compares as empty and the check fails cleanly instead
            // of reading a null pointer.
            QCOMPARE(now ? now->objectName() : QString(), name);
            QVERIFY2(ringShown(now), qPrintable(name + u" shows no focus ring"_s));
            if (name == u"onboarding-native-"_s + lang) {
                // The language must not be selected by focus alone; only the key press below may
                // do it.
                QVERIFY(controller->property("selectedNativeLang").toString() != lang);
                QTest::keyClick(w, Qt::Key(pick));
                QTRY_COMPARE(controller->property("selectedNativeLang").toString(), lang);
            }
        }
        // The loop ended on the start button, so this key goes to it.
        QTest::keyClick(w, Qt::Key(start));
        QTRY_COMPARE(m_language->nativeLang(), lang);
        QTRY_COMPARE(AppNav::rootNavigator()->topName(), u"/home"_s);
        // The navigator outlives the window, so the next row needs it emptied.
        while (AppNav::rootNavigator()->depth() > 0)
            AppNav::rootNavigator()->pop();
    }
};

QTEST_MAIN(TestOnboardingQml)
#include "tst_onboarding_qml.moc"
