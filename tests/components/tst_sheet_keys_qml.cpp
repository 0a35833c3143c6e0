// MERLOWAVE_TEST_NEEDS_X11
// The app's sheets, popovers and dialogs under real keys and clicks, in both layouts: Escape
// closes only the one on top and goes back only when none is open, the first click after one
// closes reaches its button, and the player keys work again once it has closed.
#include "app/merlowave_app.h"
#include "qml_fixture.h"
#include "qml_items.h"
#include "services/storage/key_value_store.h"
#include "shell/navigation/app_nav.h"
#include "support/test_support.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The app root's shape: the Escape handler of the root pane around the player keys, whose
// controller is swapped for a counter of the keys that reach it.
const char *fixture = R"(
import QtQuick
import QtQuick.Controls
import Merlowave

Pane {
    id: root
    padding: 0
    focus: true
    property int backs: 0
    property int clicks: 0
    property int playerKeys: 0
    property var opened: []
    // A tooltip held up as a control still hovered holds its own.
    property bool holdTip: false
    Keys.onEscapePressed: backs++

    function dropPage() { page.active = false }
    function tipShown() { return root.ToolTip.toolTip.visible }
    function tipOwner() {
        const tip = root.ToolTip.toolTip
        return tip.visible && tip.parent ? tip.parent.objectName : ""
    }
    function openOne(which, caller) {
        if (which === "dynamic") {
            Dialogs.showAdaptivePopover(caller, speedBody, 360, {})
            return
        }
        const chosen = { sheet: sheet, popover: popover, dialog: dialog, loading: loading,
                        fixed: fixedSheet }[which]
        chosen.openFrom(caller)
    }

    FocusScope {
        id: keys
        objectName: "player-keys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
                root.playerKeys++
                event.accepted = true
            }
        }
        Flow {
            x: 20; y: 20; width: parent.width - 40; spacing: 12
            Repeater {
                model: ["sheet", "popover", "dialog", "loading", "fixed", "dynamic"]
                // The app's bar buttons: no focus of their own, the label as tooltip.
                delegate: BarIcon {
                    required property string modelData
                    objectName: "open-" + modelData
                    width: 80
                    label: "Open " + modelData
                    onClicked: root.openOne(modelData, this)
                }
            }
        }
        BarIcon {
            objectName: "bar-button"
            x: 20; y: 200; width: 120; height: 48
            label: "Bar button"
            onClicked: root.clicks++
        }
        Item { objectName: "focus-holder"; x: 300; y: 200; width: 10; height: 10 }
        // A page of its own, to go while its popover is open.
        Loader {
            id: page
            x: 20; y: 300
            sourceComponent: BarIcon {
                objectName: "page-opener"
                width: 80
                label: "Page opener"
                onClicked: Dialogs.showAdaptivePopover(this, speedBody, 360, {})
            }
        }
    }

    component Body: Column {
        property var host
        property string name
        width: 320
        padding: 16
        spacing: 8
        Label {
            objectName: parent.name + "-tipped"
            text: "Body"
            ToolTip.visible: root.holdTip && parent.name === "popover"
            ToolTip.text: "Held"
        }
        // Pills the user taps: they take the focus, as a mode or language choice does.
        Button { objectName: parent.name + "-choice"; text: "choice" }
        TextField { objectName: parent.name + "-field"; width: 200 }
        Button {
            objectName: parent.name + "-nested"
            text: "nested"
            ToolTip.visible: hovered
            ToolTip.text: "Open a dialog"
            ToolTip.delay: 300
            onClicked: dialog.openFrom(this)
        }
    }

    // The speed sheet's way: made for the tap, destroyed once closed.
    Component {
        id: speedBody
        Column {
            property var dialog
            width: 360
            padding: 16
            Button { objectName: "speed-choice"; text: "1.2x" }
        }
    }

    AdaptiveSheet { id: sheet; Body { name: "sheet" } }
    AdaptiveSheet { id: fixedSheet; dismissible: false; Body { name: "fixed" } }
    AdaptivePopover { id: popover; Body { name: "popover" } }
    PaneDialog { id: dialog; Body { name: "dialog" } }
    LoadingDialogBox { id: loading; message: "Loading" }
}
)";

} // namespace

class TestSheetKeysQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *item(const QString &name) const
    {
        return TestSupport::findShown(m_window->contentItem(), name);
    }
    QPoint centreOf(QQuickItem *i) const
    {
        return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    }
    void click(QQuickItem *i) { QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(i)); }
    int prop(const char *name) const { return m_root->property(name).toInt(); }
    QString tipOwner() const
    {
        QVariant owner;
        QMetaObject::invokeMethod(m_root.get(), "tipOwner", Q_RETURN_ARG(QVariant, owner));
        return owner.toString();
    }
    bool tipShown() const
    {
        QVariant shown;
        QMetaObject::invokeMethod(m_root.get(), "tipShown", Q_RETURN_ARG(QVariant, shown));
        return shown.toBool();
    }
    QObject *popup(const char *id) const
    {
        QQmlContext *context = qmlContext(m_root.get());
        return context ? context->objectForName(QString::fromLatin1(id)) : nullptr;
    }
    bool isOpen(const char *id) const { return popup(id)->property("opened").toBool(); }
    bool isVisible(const char *id) const { return popup(id)->property("visible").toBool(); }

    void show(QSize size)
    {
        m_app->metrics()->setSize(size);
        const QString failure = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/SheetKeysFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_VERIFY(item(u"open-sheet"_s));
    }
    // Space and both arrows reach the player keys.
    void playerKeysWork(const char *after)
    {
        const int before = prop("playerKeys");
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QTest::keyClick(m_window.get(), Qt::Key_Left);
        QTest::keyClick(m_window.get(), Qt::Key_Right);
        QVERIFY2(prop("playerKeys") == before + 3, after);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
    }
    void cleanup()
    {
        m_root.reset();
        m_window.reset();
    }

    void escapeClosesOnlyTheTop_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("tapInside");
        for (const auto &[layout, size] :
            { std::pair { "wide", QSize(1280, 800) }, { "compact", QSize(420, 800) } }) {
            for (const char *which : { "sheet", "popover", "dialog", "loading" }) {
                QTest::addRow("%s %s", layout, which) << size << QString::fromLatin1(which) << false;
                if (qstrcmp(which, "loading") != 0)
                    QTest::addRow("%s %s, a tap inside", layout, which)
                        << size << QString::fromLatin1(which) << true;
            }
        }
    }
    // With each one open, Escape closes it and nothing else; the next Escape goes back. A click
    // right after reaches the button under it, and the player keys work again.
    void escapeClosesOnlyTheTop()
    {
        QFETCH(QSize, size);
        QFETCH(QString, which);
        QFETCH(bool, tapInside);
        show(size);
        const QByteArray id = which.toLatin1();
        // The pointer rests on the button long enough for its tooltip, as a user's does.
        QQuickItem *opener = item(u"open-"_s + which);
        QTest::mouseMove(m_window.get(), centreOf(opener));
        QTest::qWait(600);
        QTRY_VERIFY(tipShown());
        click(opener);
        QTRY_VERIFY(isOpen(id));
        // The opener's tooltip is not left over it, nor shown once its delay runs out after.
        QTRY_VERIFY(!tipShown());
        QTest::qWait(600);
        QVERIFY(!tipShown());
        if (tapInside) {
            // A tap on a choice inside takes the keyboard focus into the sheet.
            click(item(which + u"-choice"_s));
            QTRY_VERIFY(item(which + u"-choice"_s)->hasActiveFocus());
        }
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!isVisible(id));
        QCOMPARE(prop("backs"), 0);

        // The first click after it closed is a click.
        QQuickItem *bar = item(u"bar-button"_s);
        QTest::mouseMove(m_window.get(), centreOf(bar));
        click(bar);
        QTRY_COMPARE(prop("clicks"), 1);
        playerKeysWork("after Escape");

        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QCOMPARE(prop("backs"), 1);
    }

    void stackedAndFixed_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("compact") << QSize(420, 800);
    }
    // A dialog over a popover: Escape closes the dialog, then the popover, then goes back. A
    // sheet that cannot be dismissed stays, and Escape never goes back from under it.
    void stackedAndFixed()
    {
        QFETCH(QSize, size);
        show(size);
        click(item(u"open-popover"_s));
        QTRY_VERIFY(isOpen("popover"));
        click(item(u"popover-nested"_s));
        QTRY_VERIFY(isOpen("dialog"));
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!isVisible("dialog"));
        QVERIFY(isOpen("popover"));
        QCOMPARE(prop("backs"), 0);
        // The keys stay in the popover still open: a field there takes text.
        click(item(u"popover-field"_s));
        QTest::keyClick(m_window.get(), Qt::Key_A);
        QCOMPARE(item(u"popover-field"_s)->property("text").toString(), u"a"_s);
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!isVisible("popover"));
        QCOMPARE(prop("backs"), 0);
        playerKeysWork("after the stack closed");
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QCOMPARE(prop("backs"), 1);

        click(item(u"open-fixed"_s));
        QTRY_VERIFY(isOpen("fixedSheet"));
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTest::qWait(50);
        QVERIFY(isOpen("fixedSheet"));
        QCOMPARE(prop("backs"), 1);
        QVERIFY(QMetaObject::invokeMethod(popup("fixedSheet"), "close"));
        QTRY_VERIFY(!isVisible("fixedSheet"));
        playerKeysWork("after a fixed sheet");
    }

    // A dialog over a popover: the tooltip of the popover's button that opened it goes, and
    // does not come back while the dialog is up; the dialog's own tooltips show.
    void onlyTheTopOnesTooltipsShow()
    {
        show(QSize(1280, 800));
        click(item(u"open-popover"_s));
        QTRY_VERIFY(isOpen("popover"));
        QTRY_VERIFY(!tipShown());
        QQuickItem *nested = item(u"popover-nested"_s);
        QTest::mouseMove(m_window.get(), centreOf(nested));
        QTRY_COMPARE(tipOwner(), u"popover-nested"_s);
        m_root->setProperty("holdTip", true);
        QTRY_COMPARE(tipOwner(), u"popover-tipped"_s);
        click(nested);
        QTRY_VERIFY(isOpen("dialog"));
        QTRY_VERIFY(!tipOwner().startsWith(u"popover-"_s));
        QTest::qWait(600);
        QVERIFY(!tipOwner().startsWith(u"popover-"_s));
        QQuickItem *own = item(u"dialog-nested"_s);
        QQuickItem *field = item(u"dialog-field"_s);
        QTest::mouseMove(m_window.get(), centreOf(field));
        QTest::mouseMove(m_window.get(), centreOf(own));
        QTRY_COMPARE(tipOwner(), u"dialog-nested"_s);
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!isVisible("dialog"));
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!isVisible("popover"));
        m_root->setProperty("holdTip", false);
    }

    void madeForTheTap_data() { stackedAndFixed_data(); }
    // A popover made from a bar button for the tap (the speed sheet): Escape closes it alone and
    // the next click on another bar button is a click, also with a tap inside first.
    void madeForTheTap()
    {
        QFETCH(QSize, size);
        show(size);
        for (int round = 0; round < 2; ++round) {
            QQuickItem *opener = item(u"open-dynamic"_s);
            // A tap at once: the tooltip's delay runs out while the popover is open.
            QTest::mouseMove(m_window.get(), centreOf(opener));
            click(opener);
            QTRY_VERIFY(item(u"speed-choice"_s));
            QTest::qWait(700);
            QVERIFY(!tipShown());
            if (round == 1)
                click(item(u"speed-choice"_s));
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
            QTRY_VERIFY(!item(u"speed-choice"_s));
            QCOMPARE(prop("backs"), 0);
            QQuickItem *bar = item(u"bar-button"_s);
            const int clicks = prop("clicks");
            QTest::mouseMove(m_window.get(), centreOf(bar));
            click(bar);
            QTRY_COMPARE(prop("clicks"), clicks + 1);
            playerKeysWork("after the popover made for the tap");
        }
    }

    // The page goes while the popover it opened is open (a back from elsewhere): the next click
    // is a click and the keys work.
    void pageGoesUnderItsPopover()
    {
        show(QSize(1280, 800));
        QQuickItem *opener = item(u"page-opener"_s);
        QTest::mouseMove(m_window.get(), centreOf(opener));
        QTest::qWait(600);
        click(opener);
        QTRY_VERIFY(item(u"speed-choice"_s));
        click(item(u"speed-choice"_s));
        QVERIFY(QMetaObject::invokeMethod(m_root.get(), "dropPage"));
        QTRY_VERIFY(!item(u"speed-choice"_s));
        QQuickItem *bar = item(u"bar-button"_s);
        QTest::mouseMove(m_window.get(), centreOf(bar));
        click(bar);
        QTRY_COMPARE(prop("clicks"), 1);
        playerKeysWork("after the page went");
    }

    // A sheet closed by a tap outside (or by its own code) gives the keys back as well, also
    // when the item that had the focus inside went away meanwhile.
    void keysComeBackAfterEveryClose()
    {
        show(QSize(1280, 800));
        playerKeysWork("at start");
        for (const char *which : { "sheet", "popover", "dialog" }) {
            const QString name = QString::fromLatin1(which);
            click(item(u"open-"_s + name));
            QTRY_VERIFY(isOpen(which));
            click(item(name + u"-field"_s));
            QTRY_VERIFY(item(name + u"-field"_s)->hasActiveFocus());
            QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(5, 790)); // outside
            QTRY_VERIFY(!isVisible(which));
            playerKeysWork(which);
        }
        // An item had the focus when the sheet opened, and is hidden when it closes.
        QQuickItem *holder = item(u"focus-holder"_s);
        holder->forceActiveFocus();
        QTRY_VERIFY(holder->hasActiveFocus());
        QVERIFY(QMetaObject::invokeMethod(m_root.get(), "openOne", Q_ARG(QVariant, u"sheet"_s),
            Q_ARG(QVariant, QVariant::fromValue<QObject *>(holder))));
        QTRY_VERIFY(isOpen("sheet"));
        holder->setVisible(false);
        QVERIFY(QMetaObject::invokeMethod(popup("sheet"), "close"));
        QTRY_VERIFY(!isVisible("sheet"));
        playerKeysWork("after the focused item went");
    }
};

QTEST_MAIN(TestSheetKeysQml)
#include "tst_sheet_keys_qml.moc"
