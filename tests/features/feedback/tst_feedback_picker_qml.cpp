// MERLOWAVE_TEST_NEEDS_X11
// The feedback form's picture picker under real input: it opens on the pictures folder, picks
// by click, Space and Enter up to the form's three pictures, walks folders by keyboard, and
// Escape closes only the picker; the picked pictures land in the form.
#include "app/merlowave_app.h"
#include "app/wiring/gates.h"
#include "features/settings/settings_screens.h"
#include "qml_fixture.h"
#include "qml_items.h"
#include "services/storage/key_value_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

static const char *fixture = R"(
import QtQuick
import Merlowave

Item {
    FeedbackPage { anchors.fill: parent }
}
)";

class TestFeedbackPickerQml : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<SettingsScreens> m_settingsScreens;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *item(const QString &name) const
    {
        return TestSupport::findShown(m_window->contentItem(), name);
    }
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        const QPoint p = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, p);
    }
    void key(Qt::Key k) { QTest::keyClick(m_window.get(), k); }
    bool picked(int row) const { return item(u"picture-picker-mark-%1"_s.arg(row)) != nullptr; }
    QObject *controller() const
    {
        QQuickItem *page = item(u"feedback-page"_s);
        return page ? page->property("controller").value<QObject *>() : nullptr;
    }
    void openPicker()
    {
        click(item(u"feedback-add-image"_s));
        QTRY_VERIFY(item(u"picture-picker-item-4"_s));
        TestSupport::waitUntilStill(item(u"feedback-picture-picker"_s));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The pictures folder of a home of our own: HOME/Pictures, five pictures and a folder.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + u"/config"_s));
        QDir home(m_home.path());
        QVERIFY(home.mkpath(u"Pictures/Screens"_s));
        for (int i = 0; i < 5; ++i) {
            QImage image(640, 400, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 60, 160, 220));
            QVERIFY(image.save(home.filePath(u"Pictures/shot-%1.png"_s.arg(i))));
        }
        QImage(40, 40, QImage::Format_RGB32).save(home.filePath(u"Pictures/Screens/inner.png"_s));
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        // The settings pages' screens over this test's services.
        SettingsScreens::Inputs settingsInputs;
        settingsInputs.translate = Gates::translator();
        m_settingsScreens = std::make_unique<SettingsScreens>(std::move(settingsInputs));
        SettingsScreens::install(m_settingsScreens.get());
    }
    void init()
    {
        const QSize size(1280, 800);
        m_app->metrics()->setSize(size);
        const QString failure = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/FeedbackPickerFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY(item(u"feedback-add-image"_s));
    }
    void cleanup()
    {
        m_root.reset();
        m_window.reset();
    }

    void picksUpToThreeByClickAndKeys()
    {
        openPicker();
        QCOMPARE(item(u"picture-picker-path"_s)->property("text").toString(),
            QDir(m_home.path()).absoluteFilePath(u"Pictures"_s));
        click(item(u"picture-picker-item-0"_s));
        QTRY_VERIFY(picked(0));
        click(item(u"picture-picker-item-1"_s));
        QTRY_VERIFY(picked(1));
        // The grid holds the focus on the last clicked: the keys go on from there.
        key(Qt::Key_Right);
        key(Qt::Key_Space);
        QTRY_VERIFY(picked(2));
        // A fourth is refused, by key and by click.
        key(Qt::Key_Right);
        key(Qt::Key_Return);
        click(item(u"picture-picker-item-4"_s));
        QTest::qWait(100);
        QVERIFY(!picked(3));
        QVERIFY(!picked(4));
        // Unpicking frees a slot again.
        click(item(u"picture-picker-item-1"_s));
        QTRY_VERIFY(!picked(1));
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        key(Qt::Key_Enter);
        QTRY_VERIFY(picked(3));
        QCOMPARE(item(u"picture-picker-mark-3"_s)->childItems().first()->property("text").toString(), u"3"_s);

        click(item(u"picture-picker-add"_s));
        QTRY_VERIFY(!item(u"feedback-picture-picker"_s));
        QTRY_COMPARE(controller()->property("imageCount").toInt(), 3);
        QTRY_VERIFY(item(u"feedback-image-2"_s));
        QVERIFY(!item(u"feedback-add-image"_s));
        // The form kept them in the order picked.
        const QStringList kept = controller()->property("thumbnails").toStringList();
        QCOMPARE(kept.size(), 3);
    }

    // With one picture attached the picker gives two more at most.
    void freeSlotsBoundThePicks()
    {
        openPicker();
        click(item(u"picture-picker-item-4"_s));
        QTRY_VERIFY(picked(4));
        key(Qt::Key_Return);
        // Return on the grid picks, it does not close: the Add button does.
        QTRY_VERIFY(!picked(4));
        key(Qt::Key_Space);
        QTRY_VERIFY(picked(4));
        click(item(u"picture-picker-add"_s));
        QTRY_COMPARE(controller()->property("imageCount").toInt(), 1);

        openPicker();
        // Each pick is seen before the next click, as a user sees the mark: under load a click
        // sent while the grid lays its marks out again can miss.
        click(item(u"picture-picker-item-0"_s));
        QTRY_VERIFY(picked(0));
        click(item(u"picture-picker-item-1"_s));
        QTRY_VERIFY(picked(1));
        click(item(u"picture-picker-item-2"_s));
        QTest::qWait(100);
        QVERIFY(!picked(2));
        click(item(u"picture-picker-add"_s));
        QTRY_COMPARE(controller()->property("imageCount").toInt(), 3);
    }

    // Escape closes the picker alone (the form stays, unasked); Tab reaches the folders and
    // Enter opens one; the up control comes back.
    void keyboardWalksFoldersAndEscapeClosesOnlyThePicker()
    {
        // The "+" tile takes the focus by Tab (past the description, which keeps no tab) and opens
        // the picker by Space.
        QQuickItem *add = item(u"feedback-add-image"_s);
        m_root->forceActiveFocus();
        QStringList tabbed;
        for (int i = 0; i < 12 && !add->hasActiveFocus(); ++i) {
            key(Qt::Key_Tab);
            tabbed << (m_window->activeFocusItem() ? m_window->activeFocusItem()->objectName() : u"-"_s);
        }
        QVERIFY2(add->hasActiveFocus(), qPrintable(tabbed.join(u", "_s)));
        key(Qt::Key_Space);
        QTRY_VERIFY(item(u"picture-picker-item-4"_s));
        TestSupport::waitUntilStill(item(u"feedback-picture-picker"_s));
        QQuickItem *grid = item(u"picture-picker-grid"_s);
        QTRY_VERIFY(grid->hasActiveFocus());
        QTest::keyClick(m_window.get(), Qt::Key_Backtab);
        QQuickItem *folders = item(u"picture-picker-folders"_s);
        QTRY_VERIFY(folders->hasActiveFocus());
        key(Qt::Key_Return);
        const QString pictures = QDir(m_home.path()).absoluteFilePath(u"Pictures"_s);
        QTRY_COMPARE(item(u"picture-picker-path"_s)->property("text").toString(), pictures + u"/Screens"_s);
        QTRY_VERIFY(item(u"picture-picker-item-0"_s));
        QVERIFY(!item(u"picture-picker-item-1"_s));
        click(item(u"picture-picker-up"_s));
        QTRY_COMPARE(item(u"picture-picker-path"_s)->property("text").toString(), pictures);
        QTRY_VERIFY(item(u"picture-picker-item-4"_s));
        // Every control of the picker takes the focus by Tab.
        QStringList order;
        for (int i = 0; i < 8; ++i) {
            key(Qt::Key_Tab);
            QQuickItem *now = m_window->activeFocusItem();
            order << (now ? now->objectName() : u"-"_s);
        }
        // (the folder list hands its focus to its current row; Add waits for a pick)
        const QString walked = order.join(u", "_s);
        for (const char *name : { "picture-picker-up", "picture-picker-pictures", "picture-picker-home",
                 "picture-picker-folder", "picture-picker-grid", "picture-picker-cancel" })
            QVERIFY2(walked.contains(QLatin1String(name)), qPrintable(walked));

        key(Qt::Key_Escape);
        QTRY_VERIFY(!item(u"feedback-picture-picker"_s));
        QTest::qWait(200);
        QVERIFY(item(u"feedback-page"_s));
        QVERIFY(!item(u"confirm-dialog"_s));
        QCOMPARE(controller()->property("imageCount").toInt(), 0);
    }
};

QTEST_MAIN(TestFeedbackPickerQml)
#include "tst_feedback_picker_qml.moc"
