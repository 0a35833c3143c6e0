// MERLOWAVE_TEST_NEEDS_X11
// Minor mode under real input: a new PIN (a mismatch, then a match) switches it on, the
// Settings row says On, the contact page hides the feedback entry, and four wrong PINs give
// three "Incorrect PIN" and then the one-minute lock-out.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/settings/minor_mode_screens.h"
#include "features/settings/settings_screens.h"
#include "qml_fixture.h"
#include "qml_items.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/storage/key_value_store.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "support/test_support.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;

// The widths add up to 1280 (420 + 430 + 430), the width of the window made in initTestCase().
// With all three pages on screen together, a switch on the middle one can be followed on the other
// two without navigating.
static const char *fixture = R"(
import QtQuick
import Merlowave

Row {
    SettingsTab { width: 420; height: parent.height }
    MinorModePage { width: 430; height: parent.height }
    ContactUsPage { width: 430; height: parent.height }
}
)";

// Plays one long story through real key and mouse events. The app start comes from TestSupport,
// but the minor-mode service is the test's own, so that its clock can be moved.
class TestMinorModeQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<SettingsScreens> m_settingsScreens;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<LocalizationController> m_locale;
    std::unique_ptr<MinorModeService> m_minor;
    std::unique_ptr<MinorModeScreens> m_screens;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;
    // Milliseconds; raised by hand to get past the lock-out.
    qint64 m_now = 1'800'000'000'000;

    QQuickItem *item(const QString &name) const
    {
        return TestSupport::findShown(m_window->contentItem(), name);
    }
    // A missing item gives an empty string, just like an item with no text. Use item() where
    // presence itself matters.
    QString textOf(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    // Searches depth first for an exact text and skips hidden branches, so a label that exists but
    // is not shown does not count. Items without a text property read as empty; searching for an
    // empty text would therefore match the first visible one.
    bool showsText(QQuickItem *under, const QString &text) const
    {
        if (!under || !under->isVisible())
            return false;
        if (under->property("text").toString() == text)
            return true;
        const auto children = under->childItems();
        return std::any_of(
            children.begin(), children.end(), [&](QQuickItem *c) { return showsText(c, text); });
    }
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        const QPoint p = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, p);
    }
    // Sends one key click per character to the window, which passes it to the focused item.
    // Characters have to be Latin-1, as toLatin1() turns others into 0.
    void type(const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1());
    }
    // Waits for the field to have focus before typing, since the sheet opens some time after the
    // click and earlier keys would be lost. It does not clear the field, so text left there by a
    // rejected PIN must be removed first.
    void enterPin(const QString &pin, bool withButton = false)
    {
        QTRY_VERIFY(item(u"minor-mode-pin-field"_s));
        QTRY_VERIFY(item(u"minor-mode-pin-field"_s)->hasActiveFocus());
        type(pin);
        if (withButton)
            click(item(u"minor-mode-pin-submit"_s));
        else
            QTest::keyClick(m_window.get(), Qt::Key_Return);
    }
    QString notice() const { return NoticeQueue::instance()->message(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        auto &locator = ServiceLocator::instance();
        auto *l10n = locator.find<LocalizationService>();
        m_locale = std::make_unique<LocalizationController>(l10n, [] { return QString(); });
        // Fixed to English because the test compares the texts on screen.
        m_locale->setLocale(u"en_US"_s);
        locator.put<LocalizationController>(m_locale.get());
        // Both clock functions return m_now, so the lock-out follows the test and not the real
        // time.
        m_minor = std::make_unique<MinorModeService>(
            m_store.get(), MinorModeService::Clock { [this] { return m_now; }, [this] { return m_now; } });
        m_minor->onInit();
        locator.put<MinorModeService>(m_minor.get());
        m_screens = std::make_unique<MinorModeScreens>(
            MinorModeScreens::Inputs { m_minor.get(), nullptr, nullptr, Gates::translator() });
        // Both screen objects are installed before showInWindow() creates the pages that depend on
        // them.
        MinorModeScreens::install(m_screens.get());
        // The settings pages' screens over this test's services.
        SettingsScreens::Inputs settingsInputs;
        settingsInputs.localization = m_locale.get();
        settingsInputs.minorMode = m_minor.get();
        settingsInputs.translate = Gates::translator();
        m_settingsScreens = std::make_unique<SettingsScreens>(std::move(settingsInputs));
        SettingsScreens::install(m_settingsScreens.get());
        const QSize size(1280, 800);
        m_app->metrics()->setSize(size);
        // Returns the error text of a failed load, or an empty string on success.
        const QString failure = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/MinorModeFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY(item(u"minor-mode-enable"_s));
    }
    void cleanupTestCase()
    {
        // The fixture's root item goes before the window that shows it.
        m_root.reset();
        m_window.reset();
    }

    void setPinThenLockOut()
    {
        QVERIFY(item(u"settings-minor-mode"_s));
        QVERIFY(showsText(item(u"settings-minor-mode"_s), u"Off"_s));
        QVERIFY(item(u"contact-feedback"_s));

        click(item(u"minor-mode-enable"_s));
        QTRY_COMPARE(textOf(u"minor-mode-pin-title"_s), u"Set a 4-digit PIN"_s);
        enterPin(u"12"_s);
        QTRY_COMPARE(textOf(u"minor-mode-pin-error"_s), u"The PIN must be 4 digits"_s);
        // A too short PIN keeps its text, so the two typed digits have to be deleted by hand.
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        type(u"12a345"_s); // letters and a fifth digit are refused
        QCOMPARE(textOf(u"minor-mode-pin-field"_s), u"1234"_s);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTRY_COMPARE(textOf(u"minor-mode-pin-title"_s), u"Enter the PIN again"_s);
        QCOMPARE(textOf(u"minor-mode-pin-field"_s), QString());
        enterPin(u"4321"_s);
        // A mismatch goes back to the first step, so the PIN has to be entered twice more.
        QTRY_COMPARE(textOf(u"minor-mode-pin-error"_s), u"PINs do not match, please try again"_s);
        QCOMPARE(textOf(u"minor-mode-pin-title"_s), u"Set a 4-digit PIN"_s);
        enterPin(u"1234"_s);
        QTRY_COMPARE(textOf(u"minor-mode-pin-title"_s), u"Enter the PIN again"_s);
        // The earlier steps were sent with Return; this one uses the button, so both ways are
        // covered.
        enterPin(u"1234"_s, true);
        QTRY_VERIFY(m_minor->isEnabled());
        QTRY_COMPARE(notice(), u"Minor Mode is on"_s);
        QTRY_VERIFY(!item(u"minor-mode-pin-field"_s));

        QTRY_VERIFY(showsText(item(u"settings-minor-mode"_s), u"On"_s));
        QTRY_VERIFY(!item(u"contact-feedback"_s)); // blocked while on
        QTRY_VERIFY(item(u"minor-mode-disable"_s));

        // The fourth wrong PIN is the one that locks, and its message replaces "Incorrect PIN".
        const QStringList expected { u"Incorrect PIN"_s, u"Incorrect PIN"_s, u"Incorrect PIN"_s,
            u"Too many attempts. Try again in 1 min"_s };
        for (const QString &message : expected) {
            click(item(u"minor-mode-disable"_s));
            QTRY_COMPARE(textOf(u"minor-mode-pin-title"_s), u"Enter your 4-digit PIN"_s);
            enterPin(u"0000"_s);
            QTRY_COMPARE(notice(), message);
            // The first three messages are the same, so the notice cannot tell one round from the
            // next. Waiting for the sheet to close keeps the next click from landing on a sheet
            // that is still open.
            QTRY_VERIFY(!item(u"minor-mode-pin-field"_s));
        }
        // Locked: the row toasts without a sheet.
        click(item(u"minor-mode-disable"_s));
        // Time for a sheet to open by mistake before its absence is checked.
        QTest::qWait(200);
        QVERIFY(!item(u"minor-mode-pin-field"_s));
        QVERIFY(m_minor->isEnabled());
        // 61 s is just past the one-minute lock; the right PIN then works again.
        m_now += 61'000;
        click(item(u"minor-mode-disable"_s));
        enterPin(u"1234"_s);
        QTRY_VERIFY(!m_minor->isEnabled());
        QTRY_VERIFY(item(u"contact-feedback"_s));
    }
};

QTEST_MAIN(TestMinorModeQml)
#include "tst_minor_mode_qml.moc"
