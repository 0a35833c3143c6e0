// MERLOWAVE_TEST_NEEDS_X11
// The Settings tab under real clicks: the theme sheet changes the palette and the mode live,
// and the language picker changes every text on screen at once.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/settings/settings_screens.h"
#include "qml_fixture.h"
#include "qml_items.h"
#include "services/language/language_settings_service.h"
#include "services/storage/key_value_store.h"
#include "shell/localization/localization_service.h"
#include "shell/theme/app_theme_controller.h"
#include "shell/theme/qml_theme.h"
#include "support/test_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>

using namespace Qt::StringLiterals;

// The tab is anchored to the root item, so a test that resizes m_root resizes the whole tab.
static const char *fixture = R"(
import QtQuick
import Merlowave

Item {
    SettingsTab { anchors.fill: parent }
}
)";

// initTestCase() builds the app, the engine and the services once, while init() and cleanup() make
// and drop a window for each test and data row. Theme and language choices therefore outlive the
// window, and a test that changes them has to put them back: later tests count on the coral
// palette, light mode and English.
class TestSettingsTabQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    // Members are destroyed in reverse order. The window and its items go before the engine, and
    // the theme and language services, which were given the raw store pointer, go before the
    // store.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<SettingsScreens> m_settingsScreens;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<AppThemeController> m_theme;
    std::unique_ptr<LocalizationController> m_locale;
    std::unique_ptr<LanguageSettingsService> m_language;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    // Items on screen: the window's own and the overlay's popups.
    QQuickItem *item(const QString &name) const
    {
        return TestSupport::findShown(m_window->contentItem(), name);
    }
    QString textOf(const QString &name) const
    {
        // An item that is not shown gives an empty string instead of a crash, so a QTRY_COMPARE
        // can keep polling until its text appears.
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    void click(QQuickItem *i)
    {
        // A failed QVERIFY marks the test as failed but returns only from click(); the calling
        // test runs on to its next check.
        QVERIFY(i);
        // The press is sent to the window at the item's centre, not to the item itself: for a 200
        // by 48 item, the scene position of its point (100, 24). Whatever is drawn on top there
        // receives it, which lets the tests notice a popup that passes clicks through.
        const QPoint p = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, p);
    }
    QStringList visibleTexts(QQuickItem *under) const
    {
        QStringList out;
        // A hidden item ends the walk for its whole subtree, so texts kept inside hidden parents
        // are not collected.
        if (!under || !under->isVisible())
            return out;
        const QString t = under->property("text").toString();
        // Words only: the row icons are single glyphs.
        if (under->inherits("QQuickText") && t.size() > 1 && t.front().isLetter())
            out << t;
        for (QQuickItem *c : under->childItems())
            out << visibleTexts(c);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // This has to come first, because it fills m_store, m_app and m_engine, which the lines
        // below use. If it fails, Qt Test skips the test functions.
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        auto &locator = ServiceLocator::instance();
        m_theme = std::make_unique<AppThemeController>(m_store.get());
        locator.put<AppThemeController>(m_theme.get());
        // The QML side reads its colours through this singleton, and the tests read tokens() from
        // it too, so they compare what the items are bound to.
        QmlTheme::instance()->setController(m_theme.get());
        auto *l10n = locator.find<LocalizationService>();
        m_locale = std::make_unique<LocalizationController>(l10n, [] { return QString(); });
        m_locale->setLocale(u"en_US"_s);
        locator.put<LocalizationController>(m_locale.get());
        m_language = std::make_unique<LanguageSettingsService>(m_store.get(), [] { return u"en_US"_s; });
        locator.put<LanguageSettingsService>(m_language.get());
        // The settings pages' screens over this test's services.
        SettingsScreens::Inputs settingsInputs;
        settingsInputs.theme = m_theme.get();
        settingsInputs.localization = m_locale.get();
        settingsInputs.language = m_language.get();
        settingsInputs.locale = l10n;
        settingsInputs.translate = Gates::translator();
        // The inputs hold plain pointers to objects this class owns; moving the struct does not
        // hand over those objects.
        m_settingsScreens = std::make_unique<SettingsScreens>(std::move(settingsInputs));
        SettingsScreens::install(m_settingsScreens.get());
    }
    void init()
    {
        const QSize size(1280, 800);
        // The metrics get the size before the scene is created, so the tab is laid out for 1280 by
        // 800 from the start.
        m_app->metrics()->setSize(size);
        const QString failure = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/SettingsTabFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Each test starts by using the rows, so init() ends only when the theme row can be found
        // on screen.
        QTRY_VERIFY(item(u"settings-theme"_s));
    }
    void cleanup()
    {
        // The root item is dropped while the window that shows it still exists.
        m_root.reset();
        m_window.reset();
    }

    void themeSheetChangesThePaletteLive()
    {
        // Read before the first click as the value to differ from. It needs the palette to be
        // coral at this point.
        const QColor coralAccent = QmlTheme::instance()->tokens().accent;
        click(item(u"settings-theme"_s));
        QTRY_VERIFY(item(u"theme-sheet"_s));
        QTRY_VERIFY(item(u"theme-palette-mint"_s));
        QTest::qWait(100); // the popover's entry
        click(item(u"theme-palette-mint"_s));
        QTRY_COMPARE(m_theme->paletteName(), u"mint"_s);
        QTRY_VERIFY(QmlTheme::instance()->tokens().accent != coralAccent);
        QCOMPARE(QmlTheme::instance()->tokens().accent,
            AppPalettes::tokensFor(AppPalette::mint, Brightness::light).accent);
        // The sheet stays open and its heading follows.
        QVERIFY(item(u"theme-sheet"_s));
        QTRY_VERIFY(textOf(u"theme-palette-heading"_s).endsWith(u"Mint Green"_s));

        // Waits longer than the double-click interval, so that the next click counts as a new
        // single click and not as the second half of a double click. With an interval of 400 ms
        // the wait is 450 ms.
        const auto pause
            = [] { QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50); };
        pause();
        click(item(u"theme-palette-sakura"_s));
        QTRY_COMPARE(m_theme->paletteName(), u"sakura"_s);
        pause();
        click(item(u"theme-mode-dark"_s));
        QTRY_COMPARE(m_theme->themeMode(), AppThemeController::ThemeMode::dark);
        QTRY_VERIFY(QmlTheme::instance()->dark());
        // The row behind the open sheet follows as well, without the sheet being closed first.
        QTRY_COMPARE(textOf(u"settings-theme-value"_s), u"Dark"_s);
        // The accent depends on palette and brightness together, so this also shows that the
        // sakura choice survived the switch to dark.
        QCOMPARE(QmlTheme::instance()->tokens().accent,
            AppPalettes::tokensFor(AppPalette::sakura, Brightness::dark).accent);

        // A tap inside the sheet reaches only the sheet: the tiles drawn under it (here the
        // native language row under the mode control) stay untouched, so the sheet keeps
        // taking choices.
        QVERIFY(!item(u"settings-option-0"_s));
        pause();
        click(item(u"theme-palette-mint"_s));
        QTRY_COMPARE(m_theme->paletteName(), u"mint"_s);
        pause();
        click(item(u"theme-mode-light"_s));
        QTRY_COMPARE(m_theme->themeMode(), AppThemeController::ThemeMode::light);
        QVERIFY(!item(u"settings-option-0"_s));
        // The theme controller is shared, so the palette goes back to coral for the tests that
        // follow.
        m_theme->setPalette(AppPalette::coral);
    }

    // The open sheet as drawn: the selected segment's pill stays inside its rounded track for
    // each mode, and the sheet's card turns dark with the window (its heading stays readable).
    void sheetDrawsTheModeItIsIn_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide: card") << QSize(1280, 800);
        QTest::newRow("narrow: bottom sheet") << QSize(800, 900);
    }
    void sheetDrawsTheModeItIsIn()
    {
        QFETCH(QSize, size);
        m_window->resize(size);
        // The root item and the metrics do not take their size from the window here, so all three
        // are set. Otherwise the narrow row would still be laid out for the 1280 by 800 of init().
        m_root->setSize(size);
        m_app->metrics()->setSize(size);
        QTRY_COMPARE(m_window->width(), size.width());
        click(item(u"settings-theme"_s));
        QTRY_VERIFY(item(u"theme-mode"_s));
        QQuickItem *sheet = item(u"theme-sheet"_s);
        QQuickItem *control = item(u"theme-mode"_s);
        // Positions are measured only after the opening movement has ended; a moving sheet would
        // give passing values.
        TestSupport::waitUntilStill(sheet);
        // The control keeps to the sheet's padding.
        const QRectF track = control->mapRectToItem(sheet, QRectF(0, 0, control->width(), control->height()));
        // The sheet keeps 20 pixels of padding on the right, with half a pixel allowed for
        // rounding: in a sheet 400 wide the track may end at 380.5 at most.
        QVERIFY2(track.right() <= sheet->width() - 20 + 0.5,
            qPrintable(u"track ends at %1 of %2"_s.arg(track.right()).arg(sheet->width())));
        const auto lightness = [this](QQuickItem *under, QPointF at) {
            const QImage shot = m_window->grabWindow();
            // Scene positions are in logical pixels but the grabbed image is in device pixels. At
            // a ratio of 2, scene point (108, 58) is read at (216, 116).
            const QPointF p = under->mapToScene(at) * shot.devicePixelRatio();
            return shot.pixelColor(p.toPoint()).lightness();
        };
        const auto pause
            = [] { QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50); };
        // Lightness runs from 0 to 255. The card must start light here, or the dark check at the
        // end would prove no change.
        QVERIFY(lightness(sheet, QPointF(8, 8)) > 200);
        // Dark comes last because the checks after the loop need it, and it comes twice so that
        // the pill is checked on arriving from light and from system.
        for (const QString &mode : { u"light"_s, u"dark"_s, u"system"_s, u"dark"_s }) {
            pause();
            click(item(u"theme-mode-"_s + mode));
            QTRY_COMPARE(control->property("value").toString(), mode);
            QQuickItem *thumb = TestSupport::findShown(control, u"segmented-thumb"_s);
            QVERIFY(thumb);
            TestSupport::waitUntilStill(thumb);
            // The pill keeps 3 pixels from both ends of the track. In a track 300 wide it starts
            // at 3 or later and ends at 297.5 or earlier.
            QVERIFY2(thumb->x() >= 3 && thumb->x() + thumb->width() <= control->width() - 3 + 0.5,
                qPrintable(u"%1: pill %2..%3 in a track of %4"_s.arg(mode)
                               .arg(thumb->x())
                               .arg(thumb->x() + thumb->width())
                               .arg(control->width())));
        }
        QTRY_VERIFY(QmlTheme::instance()->dark());
        TestSupport::waitUntilStill(sheet);
        // Beside the heading (white in dark) the card is dark, not the light surface it opened on.
        QTRY_VERIFY2(lightness(sheet, QPointF(8, 8)) < 80, "the open sheet kept its light card");
        // The next data row opens its sheet expecting a light card, so the mode is put back.
        m_theme->setThemeMode(AppThemeController::ThemeMode::light);
    }

    // Rows take the focus by Tab, in order, and open by Enter or Space.
    void rowsOpenByKeyboard_data()
    {
        QTest::addColumn<int>("press");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void rowsOpenByKeyboard()
    {
        QFETCH(int, press);
        QQuickItem *theme = item(u"settings-theme"_s);
        m_root->forceActiveFocus();
        QStringList order;
        // The limit of 30 presses turns a row that Tab cannot reach into a failure instead of an
        // endless loop. The names gathered on the way are printed then, with "-" for a step that
        // left nothing focused.
        for (int i = 0; i < 30 && !theme->hasActiveFocus(); ++i) {
            QTest::keyClick(m_window.get(), Qt::Key_Tab);
            QQuickItem *now = m_window->activeFocusItem();
            order << (now ? now->objectName() : u"-"_s);
        }
        QVERIFY2(theme->hasActiveFocus(), qPrintable(order.join(u", "_s)));
        QTest::keyClick(m_window.get(), Qt::Key(press));
        QTRY_VERIFY(item(u"theme-sheet"_s));
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!item(u"theme-sheet"_s));
    }

    void sheetOpenedInDarkModeTakesChoices()
    {
        // The mode is set through the controller before the sheet exists, so the sheet is built
        // dark instead of being switched while open.
        m_theme->setThemeMode(AppThemeController::ThemeMode::dark);
        click(item(u"settings-theme"_s));
        QTRY_VERIFY(item(u"theme-palette-taro"_s));
        QTest::qWait(100);
        click(item(u"theme-palette-taro"_s));
        QTRY_COMPARE(m_theme->paletteName(), u"taro"_s);
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        click(item(u"theme-mode-light"_s));
        QTRY_COMPARE(m_theme->themeMode(), AppThemeController::ThemeMode::light);
        QVERIFY(item(u"theme-sheet"_s)); // no confirm button: the sheet stays until dismissed
        m_theme->setPalette(AppPalette::coral);
    }

    void languagePickerChangesEveryText()
    {
        QCOMPARE(textOf(u"settings-title"_s), u"Settings"_s);
        // Collected before the picker opens and from the root item only, so the list holds the
        // tab's own texts.
        const QStringList english = visibleTexts(m_root.get());
        QVERIFY(english.contains(u"About"_s));
        click(item(u"settings-app-language"_s));
        QTRY_VERIFY(item(u"settings-option-3"_s)); // System, 中文, English, 日本語
        QTest::qWait(100);
        click(item(u"settings-option-3"_s));
        // The title is polled because the texts change after the click; once it and the language
        // row are Japanese, the whole tab is read again.
        QTRY_COMPARE(textOf(u"settings-title"_s), u"設定"_s);
        QCOMPARE(m_locale->localeTag(), u"ja_JP"_s);
        QTRY_COMPARE(textOf(u"settings-app-language-value"_s), u"日本語"_s);
        const QStringList japanese = visibleTexts(m_root.get());
        QVERIFY(japanese.contains(u"情報"_s));
        QVERIFY(japanese.contains(u"お問い合わせ"_s));
        // No English text is left on screen (the language names stand as they are).
        for (const QString &t : english)
            if (t != u"日本語"_s && t != u"简体中文"_s && t != u"English"_s)
                QVERIFY2(!japanese.contains(t), qPrintable(t));

        click(item(u"settings-app-language"_s));
        QTRY_VERIFY(item(u"settings-option-0"_s));
        QTest::qWait(100);
        // Going back to the system choice also undoes the Japanese locale for whatever runs next.
        click(item(u"settings-option-0"_s)); // follow the system (English here)
        QTRY_VERIFY(m_locale->followsSystem());
    }
};

QTEST_MAIN(TestSettingsTabQml)
#include "tst_settings_tab_qml.moc"
