// MERLOWAVE_TEST_NEEDS_X11
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "features/dictionary/dictionary_card_surface.h"
#include "services/storage/key_value_store.h"
#include "shell/layout/adaptive_layout.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/navigator.h"
#include "support/dictionary_card_rig.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::findItem;

// The card's sheet under real mouse events: the drag follows the pointer and a release past
// the threshold closes the route, anything less springs back.
class TestDictionaryCardSheet : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    // Members are destroyed in reverse order: the engine goes before the app registered with it,
    // the app before the store it was given, and the store before the temporary folder it was
    // opened in.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;

private Q_SLOTS:
    // Runs once, so the app, its navigator and the engine are shared by all rows. Each test must
    // therefore take its own routes off the navigator again.
    void initTestCase()
    {
        // The locator is a process-wide singleton, so it is cleared before this test puts its own
        // service in.
        ServiceLocator::instance().resetForTests();
        m_store = std::make_unique<KeyValueStore>();
        QVERIFY(m_store->open(m_appRoot.path()));
        auto *localization = new LocalizationService(m_store.get(), this);
        localization->init();
        ServiceLocator::instance().put<LocalizationService>(localization);
        LocalizationService::setInstance(localization);
        m_app = std::make_unique<MerlowaveApp>(m_store.get(), nullptr);
        m_engine = std::make_unique<QQmlEngine>();
        // Has to happen before a component is created, as the card's page is loaded with this
        // engine.
        m_app->registerWithQml(m_engine.get());
    }

    void dragDismiss_data()
    {
        // "move" is the whole way from press to release, and "scrolled" is the scroll offset of
        // the content before the press. The rows with 71 and 72 pin the threshold to the pixel.
        QTest::addColumn<QPoint>("move");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<double>("scrolled");
        QTest::newRow("80 down closes") << QPoint(0, 80) << true << 0.0;
        QTest::newRow("60 down springs back") << QPoint(0, 60) << false << 0.0;
        QTest::newRow("sideways cancels") << QPoint(20, 10) << false << 0.0;
        QTest::newRow("72 down closes") << QPoint(0, 72) << true << 0.0;
        QTest::newRow("71 down springs back") << QPoint(0, 71) << false << 0.0;
        // 120 is far beyond the threshold, so only the offset can stop the drag: content that is
        // not at its top keeps the gesture.
        QTest::newRow("content scrolled by 1 px: no drag") << QPoint(0, 120) << false << 1.0;
    }
    void dragDismiss()
    {
        QFETCH(QPoint, move);
        QFETCH(bool, closes);
        QFETCH(double, scrolled);
        // A real card with an entry long enough to scroll.
        TestSupport::DictionaryCardRig rig;
        DictEntry entry;
        entry.source = DictSource::Llm;
        // Thirty senses make the content taller than the scroll area, which is checked below.
        // Without that an offset of 1 would mean nothing.
        for (int i = 0; i < 30; ++i)
            entry.senses.append({ u"n."_s, u"sense "_s + QString::number(i), {}, {}, {} });
        rig.query.entry = entry;
        rig.begin(u"run"_s);
        QTRY_VERIFY(rig.controller->hasEntry());
        DictionaryCardModel card(
            rig.controller.get(), { rig.settings.get(), {}, {}, {}, nullptr, true, false });
        const QSize size(800, 900);
        // Metrics, window and page get the same size. The test needs 800 by 900 to yield the
        // sheet, and checks further down that the floating card is hidden.
        m_app->metrics()->setSize(size);
        Navigator *nav = m_app->navigator();
        // A route below the card, so that closing the card leaves the navigator with something to
        // show.
        nav->push(new NavRoute(u"base"_s));
        auto *route = new NavRoute(u"dictionary-card"_s);
        // The page gets this very model, so it must outlive the page. It does: the page is created
        // later in this function and is destroyed first.
        route->setPageProperties(DictionaryCardSurface::pageProperties(
            DictionaryCardShowing {}, rig.controller.get(), nullptr, &card));
        nav->push(route);
        QSignalSpy completed(route, &NavRoute::completed);

        QQuickWindow window;
        window.resize(size);
        QQmlComponent component(m_engine.get(), QUrl(QString::fromLatin1(DictionaryCardSurface::pageUrl)));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> made(
            component.createWithInitialProperties({ { u"route"_s, QVariant::fromValue<QObject *>(route) } }));
        auto *page = qobject_cast<QQuickItem *>(made.get());
        QVERIFY2(page, qPrintable(component.errorString()));
        // Sets the visual parent only; the unique_ptr still owns the page and deletes it before
        // the window goes.
        page->setParentItem(window.contentItem());
        page->setSize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem *sheet = findItem(page, u"dictionary-drag-surface"_s);
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(!findItem(page, u"dictionary-floating-card"_s)->isVisible());
        // The entry part can appear later than the page, hence the wait before anything inside it
        // is measured.
        QTRY_VERIFY(findItem(page, u"dictionary-entry-content"_s));
        QQuickItem *scroll = findItem(sheet, u"dictionary-card-scroll"_s);
        QVERIFY(scroll);
        QTRY_VERIFY(scroll->property("contentHeight").toDouble() > scroll->height());
        scroll->setProperty("contentY", scrolled);
        // Taken before the press, as the reference for following the pointer, springing back and
        // not moving at all.
        const double restY = sheet->y();

        // 100 px below the sheet's upper edge, so the press lands on the sheet. The page fills the
        // window from its corner, so the sheet's y is used as a window coordinate.
        const QPoint start(400, int(restY) + 100);
        QTest::mousePress(&window, Qt::LeftButton, {}, start);
        // Eight moves imitate a real drag instead of one jump. For 80 px they are 10 px apart, and
        // the last one lands exactly on start + move whatever the distance.
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(&window, start + move * step / 8);
        // Leaves out the sideways and the scrolled row, where the sheet is not meant to follow.
        if (move.x() == 0 && scrolled == 0)
            QTRY_COMPARE(sheet->y(), restY + move.y()); // follows the pointer, no animation
        if (scrolled > 0)
            QCOMPARE(sheet->y(), restY);
        // Released where the last move ended, so the distance judged is exactly the one in the
        // row.
        QTest::mouseRelease(&window, Qt::LeftButton, {}, start + move);

        if (closes) {
            QTRY_COMPARE(completed.size(), 1);
            QCOMPARE(completed.first().first().toString(), u"dismissed"_s);
        } else {
            // Sprung back, and no slide-out was started, so nothing closes it later.
            QTRY_COMPARE(sheet->y(), restY);
            QCOMPARE(completed.size(), 0);
            // The route is still open in these rows, so it is closed by hand; otherwise it would
            // stay on the shared navigator for the next row.
            nav->close(route, QString());
        }
        nav->popToFirst();
    }

    // The add button under real clicks: after the save it draws the check (not a stale "+"),
    // and a click on that spent check does nothing: the card stays open. A short entry, so the
    // card's scroll area does not take the press.
    void addedWordShowsTheCheckAndItsClickKeepsTheCard()
    {
        TestSupport::DictionaryCardRig rig;
        DictEntry entry;
        entry.source = DictSource::Llm;
        entry.senses.append({ u"v."_s, u"to move fast"_s, {}, {}, {} });
        rig.query.entry = entry;
        rig.begin(u"run"_s);
        QTRY_VERIFY(rig.controller->hasEntry());
        DictionaryCardModel card(
            rig.controller.get(), { rig.settings.get(), {}, {}, {}, nullptr, true, false });
        // Enabled only once the saved words are loaded, which can be later than the entry. A click
        // before that would do nothing.
        QTRY_VERIFY(card.addVocabEnabled());
        const QSize size(800, 900);
        m_app->metrics()->setSize(size);
        Navigator *nav = m_app->navigator();
        nav->push(new NavRoute(u"base"_s));
        auto *route = new NavRoute(u"dictionary-card"_s);
        route->setPageProperties(DictionaryCardSurface::pageProperties(
            DictionaryCardShowing {}, rig.controller.get(), nullptr, &card));
        nav->push(route);
        QSignalSpy completed(route, &NavRoute::completed);

        QQuickWindow window;
        window.resize(size);
        QQmlComponent component(m_engine.get(), QUrl(QString::fromLatin1(DictionaryCardSurface::pageUrl)));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> made(
            component.createWithInitialProperties({ { u"route"_s, QVariant::fromValue<QObject *>(route) } }));
        auto *page = qobject_cast<QQuickItem *>(made.get());
        QVERIFY2(page, qPrintable(component.errorString()));
        page->setParentItem(window.contentItem());
        page->setSize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem *sheet = findItem(page, u"dictionary-drag-surface"_s);
        QVERIFY(sheet && sheet->isVisible());
        // The button's position is worked out once and used for both clicks, so the sheet must
        // have finished moving first.
        TestSupport::waitUntilStill(sheet);
        QQuickItem *add = TestSupport::findShown(sheet, u"dict-add-vocab"_s);
        QVERIFY(add);
        // Looks the image up anew on each call, so it stays right if the button swaps its image
        // item. Without a shown image it gives an empty string, which matches neither icon.
        auto iconSource = [&] {
            QQuickItem *image = TestSupport::findShown(add, u"dict-icon-image"_s);
            return image ? image->property("source").toUrl().toString() : QString();
        };
        QVERIFY2(iconSource().contains(u"/dict-plus/"_s), qPrintable(iconSource()));
        // The centre of the button in scene coordinates, which are the window coordinates that
        // mouseClick() expects.
        const QPoint at = add->mapToScene(QPointF(add->width() / 2, add->height() / 2)).toPoint();

        QTest::mouseClick(&window, Qt::LeftButton, {}, at);
        QTRY_VERIFY(card.addVocabSaved());
        // The model is already saved at this point, but the image may follow later, so it gets its
        // own wait.
        QTRY_VERIFY2(iconSource().contains(u"/dict-check/"_s), qPrintable(iconSource()));
        QVERIFY(!card.addVocabEnabled());

        const double restY = sheet->y();
        // Same spot as before, now on a disabled button: the click must not pass through to
        // something that closes the card.
        QTest::mouseClick(&window, Qt::LeftButton, {}, at);
        // Nothing is expected to happen, so there is no signal to wait for. The pause gives a
        // wrong close or slide-out time to show before the checks.
        QTest::qWait(400);
        QCOMPARE(completed.size(), 0);
        // An unchanged position also rules out a slide-out that has begun but not yet completed
        // the route.
        QCOMPARE(sheet->y(), restY);
        QVERIFY(sheet->isVisible());
        // The card is still open by design of the test, so it is taken off the shared navigator
        // here.
        nav->close(route, QString());
        nav->popToFirst();
    }
};

QTEST_MAIN(TestDictionaryCardSheet)
#include "tst_dictionary_card_sheet.moc"
