// MERLOWAVE_TEST_NEEDS_X11
#include "app/merlowave_app.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"
#include "app/service_locator.h"
#include "services/storage/key_value_store.h"
#include "shell/layout/adaptive_layout.h"
#include "shell/layout/layout_qml.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/route_tables.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

using TestSupport::findItem;

// Counts the item itself and everything below it in the visual tree. isVisible() is false under a
// hidden ancestor as well, so only items that can really show count; a null item gives 0.
static int countItems(QQuickItem *item, const QString &name)
{
    if (!item)
        return 0;
    int n = item->objectName() == name && item->isVisible() ? 1 : 0;
    for (QQuickItem *child : item->childItems())
        n += countItems(child, name);
    return n;
}

// The store, the app and its engine live for the whole run, so the navigator's routes and the
// metrics carry over from one test to the next. A test that depends on them sets them first, and
// load() does so for the metrics.
class TestLayoutComponents : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_view;
    // Owns the fixture's root item; the window is only its visual parent.
    std::unique_ptr<QQuickItem> m_root;

    // Takes a whole QML document with its imports. Creation is split in two so that the root has
    // its parent and its final size before completion; handlers that run on completion then never
    // see a size of 0. Returns null when the text doesn't compile, the root isn't an Item or the
    // window isn't exposed.
    QQuickItem *load(const QByteArray &qml, QSize size)
    {
        // The metrics are set by hand to the size the window gets, and before anything is created,
        // so that a layout chosen during creation is already the right one.
        m_app->metrics()->setSize(size);
        m_view = std::make_unique<QQuickWindow>();
        m_view->resize(size);
        QQmlComponent component(m_engine.get());
        component.setData(qml, QUrl(u"qrc:/tests/Fixture.qml"_s));
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return nullptr;
        }
        QObject *made = component.beginCreate(m_engine->rootContext());
        auto *root = qobject_cast<QQuickItem *>(made);
        if (!root)
            return nullptr;
        root->setParentItem(m_view->contentItem());
        root->setSize(size);
        component.completeCreate();
        m_root.reset(root);
        m_view->show();
        if (!QTest::qWaitForWindowExposed(m_view.get()))
            return nullptr;
        return root;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The app object the kit reads (metrics, navigator), unbuilt, with English texts.
        ServiceLocator::instance().resetForTests();
        m_store = std::make_unique<KeyValueStore>();
        QVERIFY(m_store->open(m_appRoot.path()));
        auto *localization = new LocalizationService(m_store.get(), this);
        localization->init();
        localization->setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        ServiceLocator::instance().put<LocalizationService>(localization);
        LocalizationService::setInstance(localization);
        m_app = std::make_unique<MerlowaveApp>(m_store.get(), nullptr);
        // The app object is one instance: every fixture shares this engine.
        m_engine = std::make_unique<QQmlEngine>();
        m_app->registerWithQml(m_engine.get());
    }
    // Runs after each test function and each data row, so a fixture never outlives the row that
    // loaded it.
    void cleanup()
    {
        m_root.reset();
        m_view.reset();
    }

    // Each name is the QML file name without its suffix and also labels the row.
    void everyComponentLoads_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *n : { "AdaptiveContentWidth", "AdaptiveModalFrame", "PaneDialog", "ConfirmDialog",
                 "AdaptivePopover", "AdaptiveSheet", "NoticeOverlay", "NoticePane", "SettingsGroup",
                 "SettingsTile", "SettingsTrailingLabel", "SettingsTrailingChevron", "SettingsCheckmark",
                 "SettingsOptionSheet", "GlassSurface", "HoverHighlight", "SplitDragHandle",
                 "CircleNavButton", "AppBarBackButton", "PageBackBar", "AppSegmentedControl", "PagedTabLabel",
                 "LoadingDialogBox", "AppLoadingState", "AppEmptyState", "AppErrorState" })
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    // Creates each component alone, without a window or any property set. The result is held as a
    // plain QObject, so a component whose root isn't an Item passes too.
    void everyComponentLoads()
    {
        QFETCH(QString, name);
        QQmlComponent component(m_engine.get(), PageUrls::inModule(u"components/"_s + name + u".qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
    }

    void confirmDialogAnswers_data()
    {
        // The object name of the button to click; an empty one means a click outside the dialog.
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("answer");
        QTest::newRow("confirm") << u"confirm-dialog-confirm"_s << true;
        QTest::newRow("cancel") << u"confirm-dialog-cancel"_s << false;
        QTest::newRow("scrim") << QString() << false;
    }
    // The fixture's callback appends each answer to a list, which lets the test check both the
    // value and that exactly one answer came.
    void confirmDialogAnswers()
    {
        QFETCH(QString, press);
        QFETCH(bool, answer);
        QQuickItem *root = load(R"(
import QtQuick
import Merlowave
Item {
    property var answers: []
    Item { id: caller; objectName: "caller"; x: 20; y: 20; width: 40; height: 40 }
    function ask() { Dialogs.showConfirmDialog(caller, "Delete", "Sure?", { destructive: true },
        function(v) { answers = answers.concat([v]) }) }
}
)",
            { 1280, 800 });
        QVERIFY(root);
        QMetaObject::invokeMethod(root, "ask");
        // The search starts at the window's content item because a popup isn't placed below the
        // fixture's own root.
        QQuickItem *overlay = m_view->contentItem();
        QTRY_VERIFY_WITH_TIMEOUT(findItem(overlay, u"confirm-dialog-confirm"_s), 10000);
        QCOMPARE(findItem(overlay, u"confirm-dialog-cancel"_s)->property("text").toString(), u"Cancel"_s);
        if (press.isEmpty()) {
            // The point is near the window's corner, clear of the caller, which begins at 20, 20,
            // and far from the middle of a 1280 x 800 window.
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            QQuickItem *button = findItem(overlay, press);
            QTRY_VERIFY_WITH_TIMEOUT(button->isVisible() && button->width() > 0, 10000);
            // The entry transition has ended once every ancestor is at full opacity and scale.
            const auto settled = [button] {
                // The walk goes up to the top of the scene because the transition may animate any
                // item around the button and not the button itself.
                for (QQuickItem *i = button; i; i = i->parentItem())
                    if (i->opacity() < 1 || i->scale() != 1)
                        return false;
                return true;
            };
            // The click point is worked out once. Taken while the dialog is still scaling, it
            // could miss the button by the time the press arrives.
            QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
            const QPointF c = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, c.toPoint());
        }
        QTRY_COMPARE_WITH_TIMEOUT(root->property("answers").toList().size(), 1, 10000);
        QCOMPARE(root->property("answers").toList().at(0).toBool(), answer);
    }

    // An open sheet keeps the form it opened with while the window crosses to the other layout;
    // the next one takes the window's.
    void openSheetKeepsItsForm()
    {
        QQuickItem *root = load(R"(
import QtQuick
import Merlowave
Item {
    property var sheet: null
    Item { id: caller; width: 40; height: 40 }
    Component {
        id: body
        Rectangle { property var dialog; objectName: "sheet-body"; width: parent ? parent.width : 0; height: 200 }
    }
    function ask() { sheet = Dialogs.showAdaptiveSheet(caller, "", body, {}) }
}
)",
            { 800, 900 });
        QVERIFY(root);
        QMetaObject::invokeMethod(root, "ask");
        QQuickItem *overlay = m_view->contentItem();
        QTRY_VERIFY_WITH_TIMEOUT(findItem(overlay, u"sheet-body"_s), 10000);
        QQuickItem *body = findItem(overlay, u"sheet-body"_s);
        auto *sheet = root->property("sheet").value<QObject *>();
        QVERIFY(sheet);
        // Captures body by reference, so the same helper measures the second sheet after body is
        // pointed at it.
        const auto sceneRect = [&body] { return QRectF(body->mapToScene(QPointF()), body->size()); };
        // Nothing here ties the metrics to the window, so both are changed together.
        const auto resize = [this](QSize size) {
            m_app->metrics()->setSize(size);
            m_view->resize(size);
        };
        // The bottom sheet takes the full width of 800 and stands on the lower edge: 900 - 200 =
        // 700.
        QTRY_COMPARE(sceneRect(), QRectF(0, 700, 800, 200));
        QCOMPARE(sheet->objectName(), u"adaptive-bottom-sheet"_s);

        resize({ 1280, 800 });
        // The next check expects that nothing changes, and a retrying compare would pass at once,
        // so a late switch of form is given time to happen.
        QTest::qWait(200);
        QCOMPARE(sheet->objectName(), u"adaptive-bottom-sheet"_s);
        QTRY_COMPARE(sceneRect().bottom(), 800.0);
        QMetaObject::invokeMethod(sheet, "close");
        // The first body has to be gone before the second sheet opens, or the search by name could
        // find the old one.
        QTRY_VERIFY_WITH_TIMEOUT(!findItem(overlay, u"sheet-body"_s), 10000);

        QMetaObject::invokeMethod(root, "ask");
        QTRY_VERIFY_WITH_TIMEOUT(findItem(overlay, u"sheet-body"_s), 10000);
        body = findItem(overlay, u"sheet-body"_s);
        sheet = root->property("sheet").value<QObject *>();
        QCOMPARE(sheet->objectName(), u"adaptive-form-sheet"_s);
        // The form sheet is centred in both directions: (1280 - 560) / 2 = 360 and (800 - 200) / 2
        // = 300.
        QTRY_COMPARE(sceneRect(), QRectF(360, 300, 560, 200));
        QMetaObject::invokeMethod(sheet, "close");
    }

    // Dividers stand only between rows, so n rows have n - 1.
    void settingsGroupDividers_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("dividers");
        QTest::newRow("one row") << 1 << 0;
        QTest::newRow("three rows") << 3 << 2;
    }
    void settingsGroupDividers()
    {
        QFETCH(int, rows);
        QFETCH(int, dividers);
        QByteArray tiles;
        for (int i = 0; i < rows; ++i)
            tiles += "SettingsTile { icon: \"*\"; title: \"Row\" }\n";
        QQuickItem *root
            = load("import QtQuick\nimport Merlowave\nItem { SettingsGroup { width: 400\n" + tiles + "} }",
                { 800, 900 });
        QVERIFY(root);
        // Only visible dividers count, so it makes no difference whether the last row has none or
        // hides its own.
        QTRY_COMPARE(countItems(root, u"settings-group-divider"_s), dividers);
        // The tiles name no trailing item, and each is expected to show a chevron.
        QCOMPARE(countItems(root, u"settings-trailing-chevron"_s), rows);
    }

    // The one back control: a click, or Tab to it and Enter, Return or Space, closes the route
    // (a maybe-pop asks the page first); with popsRoute off it only tells the page.
    void backButton_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("maybePop");
        QTest::addColumn<bool>("pagePops");
        QTest::addColumn<bool>("popsRoute");
        // Two routes are open when the button is used, so 1 means the page was closed and 2 that
        // it stayed.
        QTest::addColumn<int>("depthAfter");
        QTest::newRow("click") << u"click"_s << false << true << true << 1;
        QTest::newRow("tab, space") << u"space"_s << false << true << true << 1;
        QTest::newRow("tab, return") << u"return"_s << false << true << true << 1;
        QTest::newRow("tab, enter") << u"enter"_s << false << true << true << 1;
        QTest::newRow("maybe-pop allowed") << u"click"_s << true << true << true << 1;
        QTest::newRow("maybe-pop refused") << u"space"_s << true << false << true << 2;
        QTest::newRow("page closes itself") << u"return"_s << false << true << false << 2;
    }
    void backButton()
    {
        QFETCH(QString, input);
        QFETCH(bool, maybePop);
        QFETCH(bool, pagePops);
        QFETCH(bool, popsRoute);
        QFETCH(int, depthAfter);
        Navigator *nav = m_app->navigator();
        // The navigator is shared by all rows, so the stack is first brought to exactly one route,
        // whatever was left on it. The page pushed next makes the depth 2.
        while (nav->depth() > 1)
            nav->pop();
        if (nav->depth() == 0)
            nav->push(new NavRoute(u"/"_s));
        NavRoute *top = nav->push(new NavRoute(u"/page"_s));
        QQuickItem *root = load(R"(
import QtQuick
import Merlowave
Item {
    property bool canPop: true
    property int backs: 0
    AppBarBackButton {
        objectName: "back"
        x: 20; y: 20
        onBack: parent.backs++
    }
}
)",
            { 800, 900 });
        QVERIFY(root);
        root->setProperty("canPop", pagePops);
        // Links the route to the fixture, whose canPop is the answer a maybe-pop gets.
        top->setPage(root);
        QQuickItem *back = findItem(root, u"back"_s);
        QVERIFY(back);
        back->setProperty("useMaybePop", maybePop);
        back->setProperty("popsRoute", popsRoute);
        QVERIFY(findItem(back, u"app-bar-back-icon"_s));
        if (input == u"click") {
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {},
                back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
        } else {
            // Key events and active focus need an active window, which an exposed one isn't
            // necessarily.
            m_view->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
            QTest::keyClick(m_view.get(), Qt::Key_Tab);
            QTRY_VERIFY(back->hasActiveFocus());
            // visualFocus is true only when the focus came from the keyboard, so this also checks
            // that the Tab gave it.
            QVERIFY(back->property("visualFocus").toBool());
            // Qt has two codes here: Key_Return is the main key and Key_Enter the one on the
            // keypad.
            const Qt::Key key = input == u"space" ? Qt::Key_Space
                : input == u"enter"               ? Qt::Key_Enter
                                                  : Qt::Key_Return;
            QTest::keyClick(m_view.get(), key);
        }
        // The page hears of the press once in every row, even where the pop is refused or left to
        // the page.
        QTRY_COMPARE(root->property("backs").toInt(), 1);
        QCOMPARE(nav->depth(), depthAfter);
        // The rows that expect a depth of 2 leave the page's route behind. It's popped while root,
        // the page it was given, still exists.
        if (nav->depth() > 1)
            nav->pop();
        m_root.reset();
    }

    void segmentedControl()
    {
        QQuickItem *root = load(R"(
import QtQuick
import Merlowave
Item {
    property var changes: []
    AppSegmentedControl {
        objectName: "control"
        property var chosen: "none"
        segments: [{ value: "a", label: "Alpha" }, { value: "b", label: "Beta", key: "seg-b" }]
        value: chosen
        onChanged: function(v) { parent.changes = parent.changes.concat([v]) }
    }
}
)",
            { 800, 900 });
        QVERIFY(root);
        QQuickItem *control = findItem(root, u"control"_s);
        // The value "none" matches no segment, so there is nothing for the thumb to mark.
        QVERIFY(!findItem(control, u"segmented-thumb"_s)->isVisible());
        // A segment is found by its key where it has one, as seg-b, and otherwise by its index, as
        // segment-0.
        auto tapSegment = [&](const QString &name) {
            QQuickItem *seg = findItem(control, name);
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {},
                seg->mapToScene(QPointF(seg->width() / 2, seg->height() / 2)).toPoint());
        };
        tapSegment(u"seg-b"_s);
        QTRY_COMPARE(root->property("changes").toStringList(), QStringList { u"b"_s });
        // The fixture only records the change, so the test plays the owner and sets the chosen
        // value itself.
        control->setProperty("chosen", u"b"_s);
        QTRY_VERIFY(findItem(control, u"segmented-thumb"_s)->isVisible());
        // The selected segment does nothing.
        tapSegment(u"seg-b"_s);
        // Had the tap on the selected segment reported anything, the list would read b, b, a. The
        // tap on the other one makes that visible without a fixed wait.
        tapSegment(u"segment-0"_s);
        QTRY_COMPARE(root->property("changes").toStringList(), QStringList({ u"b"_s, u"a"_s }));
    }

    void splitHandleDragClampsAndPersists()
    {
        // A store of its own, so the starting width doesn't depend on what the shared store holds.
        TestSupport::TempAppRoot appRoot;
        KeyValueStore store;
        QVERIFY(store.open(appRoot.path()));
        QQuickItem *root = load(R"(
import QtQuick
import Merlowave
Item {
    property alias paneWidth: pane.width
    property WideLeftPaneWidth model
    Row {
        anchors.fill: parent
        Rectangle { id: pane; width: model ? model.effectiveWidth : 0; height: parent.height }
        SplitDragHandle {
            objectName: "handle"
            height: parent.height
            onDragged: function(dx) { model.drag(dx) }
            onDragEnded: model.commit()
        }
    }
}
)",
            { 1200, 800 });
        QVERIFY(root);
        auto *model = new WideLeftPaneWidth(&store, root);
        model->setWindowWidth(1200);
        // The pane is 0 wide until the model arrives, so the fixture loads without one and the
        // width follows once it's set.
        root->setProperty("model", QVariant::fromValue(model));
        QTRY_COMPARE(root->property("paneWidth").toDouble(), 400.0);
        QQuickItem *handle = findItem(root, u"handle"_s);
        auto drag = [&](int toX) {
            // The row places the handle at its next polish.
            QTRY_COMPARE(handle->x(), root->property("paneWidth").toDouble());
            // The press lands 7 inside the handle, at 407 while the pane is 400 wide.
            const QPoint from = handle->mapToScene(QPointF(7, 400)).toPoint();
            QTest::mousePress(m_view.get(), Qt::LeftButton, {}, from);
            // Ten moves imitate a real drag, which arrives in small parts. Multiplying before
            // dividing makes the tenth one end exactly at toX despite integer division: from 407
            // to 5 the first moves by -40 and the last by -402.
            for (int step = 1; step <= 10; ++step)
                QTest::mouseMove(m_view.get(), from + QPoint((toX - from.x()) * step / 10, 0), 5);
            QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, QPoint(toX, from.y()));
        };
        // Unclamped, this would take the pane from 400 to about -2; it stops at the lower bound of
        // 320.
        drag(5);
        QTRY_COMPARE(root->property("paneWidth").toDouble(), 320.0);
        // The way from 327 to 1190 would add 863, and the pane stops at the upper bound of 560.
        drag(1190);
        QTRY_COMPARE(root->property("paneWidth").toDouble(), 560.0);
        // The release commits the width, and what is stored is the clamped value, not the distance
        // dragged.
        QCOMPARE(store.value(u"podcast_wide_left_pane_width.v1"_s).toDouble(), 560.0);
    }

    void noticeInsideThePane()
    {
        NoticeQueue *queue = NoticeQueue::instance();
        // The queue is one instance for the whole process, so a notice left by something else is
        // closed first.
        queue->closeAll();
        QTRY_VERIFY_WITH_TIMEOUT(!queue->isActive(), 10000);
        QQuickItem *root = load(R"(
import QtQuick
import Merlowave
Item {
    NoticePane {
        x: 414; width: 866; height: parent.height
        Item { objectName: "in-detail"; width: 10; height: 10 }
    }
    NoticeOverlay { anchors.fill: parent }
}
)",
            { 1280, 800 });
        QVERIFY(root);
        QVERIFY(!findItem(root, u"app-notice"_s)); // the card is built only while a notice is up
        queue->setMetrics(m_app->metrics());
        // The item passed in lies inside the pane, which is how the notice gets its place. The
        // duration is long enough for the card to stay up during the checks.
        queue->show(findItem(root, u"in-detail"_s), u"Copied"_s, { { u"duration"_s, 60000 } });
        QQuickItem *card = findItem(root, u"app-notice"_s);
        QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), 10000);
        // Centred in the pane and not in the window: 414 + (866 - 520) / 2 = 587. In the whole
        // window it would stand at 380.
        QCOMPARE(card->x(), 587.0);
        QCOMPARE(card->width(), 520.0);
        // The notice was shown with a message alone, so the title takes no part.
        QVERIFY(!findItem(root, u"app-notice-title"_s)->isVisible());
        queue->closeAll();
        QTRY_VERIFY_WITH_TIMEOUT(!queue->isActive(), 10000);
        // The card is destroyed with its notice, so the card pointer is no longer valid from here
        // on.
        QVERIFY(!findItem(root, u"app-notice"_s));
    }
};

// The stock main is enough, as nothing has to be set before the application starts and the sizes
// compared are in device-independent pixels.
QTEST_MAIN(TestLayoutComponents)
#include "tst_layout_components.moc"
