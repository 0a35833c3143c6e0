/*
 * Checks the colour tokens of the palettes, the theme built from them, the controller that stores
 * a user's choice, and the posture and crease of a folding screen. The controller tests share a
 * key-value store and a current user id: they write keys by hand, build a controller on the store,
 * then compare its choices or the keys it wrote. A changed user id takes effect only after the
 * controller is told to reload and the event loop has turned. The colour and fold tests need
 * neither the store nor the user.
 */
#include "services/storage/key_value_store.h"
#include "shell/fold/fold_state.h"
#include "shell/theme/app_palette.h"
#include "shell/theme/app_theme.h"
#include "shell/theme/app_theme_controller.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

class TestAppTheme : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::TempAppRoot> m_root;
    // Declared after m_root, so it is also destroyed first if cleanup() has not run. Controllers
    // get it as a raw pointer, so they are locals that end before cleanup().
    std::unique_ptr<KeyValueStore> m_store;
    // Empty means signed out, which the controller treats as the guest.
    std::optional<QString> m_user;

    AppThemeController::CurrentUserIdFn users()
    {
        // Captures this, not the value, so a later change of m_user is seen the next time the
        // controller asks.
        return [this] { return m_user; };
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so keys written by one row
    // never reach the next.
    void init()
    {
        m_root = std::make_unique<TestSupport::TempAppRoot>();
        m_store = std::make_unique<KeyValueStore>();
        m_store->open(m_root->path());
        m_user.reset();
    }
    void cleanup()
    {
        // The store was opened on the root's path, so it goes before the root.
        m_store.reset();
        m_root.reset();
    }

    // Colours are "#RRGGBB", with an optional "/AA" for a hexadecimal alpha. The rows mix tokens a
    // palette sets itself with tokens it shares with coral, such as the dark separator, which is
    // #FFFFFF/1F in both coral and sakura.
    void tokenValues_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("hex");
        QTest::newRow("coral light accent") << u"coral"_s << false << u"accent"_s << u"#FF6B5E"_s;
        QTest::newRow("coral dark separator") << u"coral"_s << true << u"separator"_s << u"#FFFFFF/1F"_s;
        QTest::newRow("sakura dark separator kept from coral")
            << u"sakura"_s << true << u"separator"_s << u"#FFFFFF/1F"_s;
        QTest::newRow("sakura light separator") << u"sakura"_s << false << u"separator"_s << u"#403135/14"_s;
        QTest::newRow("taro light surface kept") << u"taro"_s << false << u"surface"_s << u"#FFFFFF"_s;
        QTest::newRow("taro dark surface") << u"taro"_s << true << u"surface"_s << u"#211F25"_s;
        QTest::newRow("seaSalt dark accentSoft") << u"seaSalt"_s << true << u"accentSoft"_s << u"#212E3B"_s;
        QTest::newRow("seaSalt light badgeNoneBackground")
            << u"seaSalt"_s << false << u"badgeNoneBackground"_s << u"#2B3741/12"_s;
        QTest::newRow("mint light badgeNoneForeground")
            << u"mint"_s << false << u"badgeNoneForeground"_s << u"#9BA7A3"_s;
        QTest::newRow("mint dark pageBackground") << u"mint"_s << true << u"pageBackground"_s << u"#0F1513"_s;
        QTest::newRow("mint dark danger shared") << u"mint"_s << true << u"danger"_s << u"#FF453A"_s;
        QTest::newRow("taro light successSoft shared")
            << u"taro"_s << false << u"successSoft"_s << u"#34C759/24"_s;
        QTest::newRow("sakura dark britishSpeaker")
            << u"sakura"_s << true << u"britishSpeaker"_s << u"#0A84FF"_s;
    }
    void tokenValues()
    {
        QFETCH(QString, palette);
        QFETCH(bool, dark);
        QFETCH(QString, token);
        QFETCH(QString, hex);
        const auto p = AppPalettes::fromName(palette);
        QVERIFY(p);
        const PodcastTokens &t = AppPalettes::tokensFor(*p, dark ? Brightness::dark : Brightness::light);
        // The position in names() is used as the index for at(), so the two must keep the same
        // order: a token added to one alone would shift the colours read here.
        QCOMPARE(t.at(int(PodcastTokens::names().indexOf(token))), AppPalettes::parseColor(hex));
        // Reachable from QML by name too.
        QCOMPARE(QMetaType::fromType<PodcastTokens>()
                     .metaObject()
                     ->property(
                         QMetaType::fromType<PodcastTokens>().metaObject()->indexOfProperty(token.toLatin1()))
                     .readOnGadget(&t)
                     .value<QColor>(),
            AppPalettes::parseColor(hex));
    }

    // "#40322B/14" must give alpha 0x14 (20 of 255). QColor's own eight-digit form puts alpha
    // first, so the slash form needs this parser.
    void translucentColours()
    {
        const QColor c = AppPalettes::parseColor(u"#40322B/14"_s);
        QCOMPARE(c.alpha(), 0x14);
        QCOMPARE(c.red(), 0x40);
    }

    void themeBuilder()
    {
        const AppThemeData dark
            = AppTheme::forPalette(AppPalette::mint, Brightness::dark, QLocale(u"ja_JP"_s));
        QVERIFY(dark.dark);
        QCOMPARE(dark.seed, QColor(u"#00AD8B"_s)); // the light accent seeds the dark theme too
        QCOMPARE(dark.primary, QColor(u"#00A585"_s));
        QCOMPARE(dark.onPrimary, QColor(Qt::white));
        QCOMPARE(dark.error, QColor(u"#FF453A"_s));
        QCOMPARE(dark.surface, QColor(u"#1B221F"_s));
        // The bar takes the page background, not the surface colour, which differs in dark mint:
        // #0F1513 against #1B221F.
        QCOMPARE(dark.appBarBackground, dark.tokens.pageBackground);
        QCOMPARE(dark.fontFamilies.first(), u"Noto Sans CJK JP"_s);
    }

    // Without tokens the result is coral in the brightness given by the flag. When tokens are
    // passed they win and the flag is ignored: light mint stays light although the flag says dark.
    void tokensOfThemeWithoutTokens()
    {
        QCOMPARE(PodcastTokens::of(std::nullopt, true),
            AppPalettes::tokensFor(AppPalette::coral, Brightness::dark));
        const auto &mint = AppPalettes::tokensFor(AppPalette::mint, Brightness::light);
        QCOMPARE(PodcastTokens::of(mint, true), mint);
    }

    void lerpAndCopy()
    {
        const auto &a = AppPalettes::tokensFor(AppPalette::coral, Brightness::light);
        const auto &b = AppPalettes::tokensFor(AppPalette::coral, Brightness::dark);
        QCOMPARE(a.lerp(b, 0), a);
        QCOMPARE(a.lerp(b, 1), b);
        // The light accent is #FF6B5E, so half way to the dark one green has moved from 0x6B to
        // 0x73 and blue from 0x5E to 0x66.
        QCOMPARE(a.lerp(b, 0.5).accent, QColor(0xFF, 0x73, 0x66));
        const auto c = a.copyWith({ { u"accent"_s, Qt::black } });
        QCOMPARE(c.accent, QColor(Qt::black));
        QCOMPARE(c.surface, a.surface);
    }

    void nothingStored()
    {
        AppThemeController c(m_store.get(), users());
        QCOMPARE(c.themeMode(), AppThemeController::ThemeMode::system);
        QCOMPARE(c.palette(), AppPalette::coral);
        QCOMPARE(c.themeModeLabelKey(), u"theme.system"_s);
    }

    void storedChoices_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("palette");
        QTest::addColumn<int>("expectedMode");
        QTest::addColumn<int>("expectedPalette");
        QTest::newRow("dark taro") << u"dark"_s << u"taro"_s << int(AppThemeController::ThemeMode::dark)
                                   << int(AppPalette::taro);
        // Names match by exact case, so "Dark" counts as unknown and gives system. Mode and
        // palette fall back separately: mint is still taken here.
        QTest::newRow("capitalised Dark")
            << u"Dark"_s << u"mint"_s << int(AppThemeController::ThemeMode::system) << int(AppPalette::mint);
        QTest::newRow("unknown palette")
            << u"light"_s << u"lavender"_s << int(AppThemeController::ThemeMode::light)
            << int(AppPalette::coral);
    }
    void storedChoices()
    {
        QFETCH(QString, mode);
        QFETCH(QString, palette);
        QFETCH(int, expectedMode);
        QFETCH(int, expectedPalette);
        // The keys are spelled out to pin the stored format: name, version, then the user id, or
        // "guest" when no provider is bound. A changed key would leave choices already on disk
        // unread.
        m_store->setValue(u"app_theme_mode.v2.guest"_s, mode);
        m_store->setValue(u"app_theme_palette.v1.guest"_s, palette);
        AppThemeController c(m_store.get());
        QCOMPARE(int(c.themeMode()), expectedMode);
        QCOMPARE(int(c.palette()), expectedPalette);
    }

    void perUserChoices()
    {
        m_store->setValue(u"app_theme_palette.v1.guest"_s, u"sakura"_s);
        m_store->setValue(u"app_theme_mode.v2.u1"_s, u""_s); // empty falls back to the guest
        m_store->setValue(u"app_theme_mode.v2.guest"_s, u"dark"_s);
        AppThemeController c(m_store.get());
        m_user = u"  u1 "_s;
        c.bindCurrentUserIdProvider(users());
        QTRY_COMPARE(c.palette(), AppPalette::sakura);
        QCOMPARE(c.themeMode(), AppThemeController::ThemeMode::dark);
        // The user's first choice goes under their own key only.
        c.setPalette(AppPalette::seaSalt);
        // The provider returns the id with spaces around it, yet the key ends in plain "u1": the
        // id is trimmed before the key is built.
        QCOMPARE(m_store->string(u"app_theme_palette.v1.u1"_s), u"seaSalt"_s);
        QCOMPARE(m_store->string(u"app_theme_palette.v1.guest"_s), u"sakura"_s);
        // Sign out: the guest's; sign in again: the user's.
        m_user.reset();
        // Changing m_user notifies nobody; this call makes the controller ask the provider again.
        c.reloadForCurrentUser();
        QCOMPARE(c.palette(), AppPalette::seaSalt); // applied after this turn, not during it
        QTRY_COMPARE(c.palette(), AppPalette::sakura);
        m_user = u"u1"_s;
        c.reloadForCurrentUser();
        QTRY_COMPARE(c.palette(), AppPalette::seaSalt);
    }

    void modeSwitchesTheApp()
    {
        AppThemeController c(m_store.get());
        QSignalSpy themes(&c, &AppThemeController::themeChanged);
        QVERIFY(!c.isDark());
        c.setThemeMode(AppThemeController::ThemeMode::dark);
        QVERIFY(c.isDark());
        QCOMPARE(m_store->string(u"app_theme_mode.v2.guest"_s), u"dark"_s);
        QCOMPARE(c.tokens(), AppPalettes::tokensFor(AppPalette::coral, Brightness::dark));
        c.setPalette(AppPalette::taro);
        // A palette change rebuilds both themes, not just the one in use, and the dark one is
        // still seeded with the light accent.
        QCOMPARE(c.lightTheme().tokens.accent, QColor(u"#AC85EC"_s));
        QCOMPARE(c.darkTheme().tokens.accent, QColor(u"#B491EE"_s));
        QCOMPARE(c.darkTheme().seed, QColor(u"#AC85EC"_s));
        // One signal for the mode and one for the palette, so each setter announces its change
        // once.
        QCOMPARE(themes.count(), 2);
        c.setThemeMode(AppThemeController::ThemeMode::system);
        // The system's brightness decides only in system mode, hence the switch back first.
        c.setSystemDark(true);
        QVERIFY(c.isDark());
    }

    void foldPosture_data()
    {
        QTest::addColumn<QRectF>("hinge");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("posture");
        QTest::newRow("tall half open: book")
            << QRectF(500, 0, 20, 800) << int(HingeStatus::partiallyOpen) << int(FoldPosture::book);
        QTest::newRow("tall fully open: flat")
            << QRectF(500, 0, 20, 800) << int(HingeStatus::fullyOpen) << int(FoldPosture::flat);
        QTest::newRow("wide half open: tabletop")
            << QRectF(0, 400, 800, 20) << int(HingeStatus::partiallyOpen) << int(FoldPosture::tabletop);
        // With equal sides neither direction is longer, and the tie goes to tabletop: book needs a
        // hinge strictly taller than wide.
        QTest::newRow("square: horizontal division")
            << QRectF(0, 0, 20, 20) << int(HingeStatus::partiallyOpen) << int(FoldPosture::tabletop);
    }
    void foldPosture()
    {
        QFETCH(QRectF, hinge);
        QFETCH(int, status);
        QFETCH(int, posture);
        FoldState s { HingeStatus(status), hinge };
        QCOMPARE(int(s.posture()), posture);
        // A default state has no hinge, which is a posture of its own and not flat.
        QCOMPARE(int(FoldState {}.posture()), int(FoldPosture::none));
        QCOMPARE(s, (FoldState { HingeStatus(status), hinge }));
    }

    void creaseAndGutter()
    {
        FoldState s { HingeStatus::partiallyOpen, QRectF(500, 0, 20, 800) };
        const auto span = Crease::spanFor(s, QRectF(100, 0, 800, 800), Crease::Axis::horizontal);
        QVERIFY(span);
        // The span is relative to the pane: the hinge starts at 500 and the pane at 100, so 400.
        QCOMPARE(span->start, 400.0);
        QVERIFY(!Crease::spanFor(s, QRectF(500, 0, 400, 800), Crease::Axis::horizontal)); // touches the edge
        // This hinge runs the full height, so it divides the pane from left to right only and has
        // no span on the vertical axis.
        QVERIFY(!Crease::spanFor(s, QRectF(100, 0, 800, 800), Crease::Axis::vertical));
        // Spans compare with a tolerance: a shift of 0.3 is equal, 0.5 is not.
        QVERIFY((CreaseSpan { 10, 20 } == CreaseSpan { 10.3, 20.3 }));
        QVERIFY(!(CreaseSpan { 10, 20 } == CreaseSpan { 10.5, 20 }));
        QCOMPARE(Crease::gutterDepth(std::nullopt), 0.15);
        // An unknown angle gives the shallowest depth here, 0.15, and 60 degrees the full 1.0. At
        // 135 degrees the depth is midway: (0.15 + 1.0) / 2 = 0.575.
        QCOMPARE(Crease::gutterDepth(135.0), 0.575);
        QCOMPARE(Crease::gutterDepth(60.0), 1.0);
        QSignalSpy spy(FoldScope::instance(), &FoldScope::stateChanged);
        // The scope already holds a default state, and setting an equal one emits nothing. It is a
        // shared instance that outlives this function, so a test leaving another state in it would
        // break these checks.
        FoldScope::instance()->setState(FoldState {});
        QCOMPARE(spy.count(), 0);
        QCOMPARE(FoldScope::instance()->postureName(), u"none"_s);
    }
};

// No window system is needed, but the core application is: its event loop delivers the delayed
// reload that QTRY_COMPARE waits for.
QTEST_GUILESS_MAIN(TestAppTheme)
#include "tst_app_theme.moc"
