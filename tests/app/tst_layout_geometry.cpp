/*
 * Pins the layout arithmetic with plain numbers, so no window is opened. Most tests are tables
 * whose rows sit on or beside a limit, which makes a shifted threshold or a changed gap show up as
 * one named row. The pane width is tested in two layers: the pure rules in WideLeftPane, then
 * WideLeftPaneWidth, which applies them to a drag and keeps the result in a KeyValueStore across a
 * reopen. Several tables share the same 1280 x 800 window with a left pane of 400, a handle of 14
 * and a detail pane from 414.
 */
#include "services/storage/key_value_store.h"
#include "shell/layout/adaptive_layout.h"
#include "shell/layout/layout_geometry.h"
#include "shell/layout/layout_qml.h"
#include "support/test_support.h"

#include <QJsonValue>
#include <QTest>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;
using namespace LayoutGeometry;

using OptRect = std::optional<QRectF>;
// Lets these types be stored in table columns and fetched again. An empty OptRect stands for a
// caller, pane, navigator or anchor that is absent.
Q_DECLARE_METATYPE(OptRect)
Q_DECLARE_METATYPE(QMarginsF)

class TestLayoutGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wideRuleAndRail_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QMarginsF>("insets");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<double>("rail");
        QTest::newRow("1024 wide") << QSizeF(1024, 800) << QMarginsF() << true << 0.0;
        QTest::newRow("1023 landscape without hinge") << QSizeF(1023, 700) << QMarginsF() << false << 0.0;
        // The rail needs a right inset of at least 44 and then takes that inset as its width; 43
        // gives none.
        QTest::newRow("portrait right 43") << QSizeF(600, 900) << QMarginsF(0, 0, 43, 0) << false << 0.0;
        QTest::newRow("portrait right 44") << QSizeF(600, 900) << QMarginsF(0, 0, 44, 0) << false << 44.0;
        // A left inset of just 1 rules the rail out, although 60 on the right would be enough.
        QTest::newRow("portrait left inset") << QSizeF(600, 900) << QMarginsF(1, 0, 60, 0) << false << 0.0;
        QTest::newRow("landscape never") << QSizeF(900, 600) << QMarginsF(0, 0, 60, 0) << false << 0.0;
    }
    void wideRuleAndRail()
    {
        QFETCH(QSizeF, window);
        QFETCH(QMarginsF, insets);
        QFETCH(bool, wide);
        QFETCH(double, rail);
        QCOMPARE(AdaptiveLayout::isWideLayout(window), wide);
        QCOMPARE(AdaptiveLayout::sideRailWidth(window, insets), rail);
    }

    void chromeScaleAndContent()
    {
        // The text scale is capped at 1.3 but not raised at the low end: 0.5 passes through.
        QCOMPARE(clampChromeTextScale(2.0), 1.3);
        QCOMPARE(clampChromeTextScale(0.5), 0.5);
        // Content is at most 700 wide and centred, so 1000 leaves (1000 - 700) / 2 = 150 on each
        // side. A narrower area keeps its size and its offset.
        QCOMPARE(contentRect(QRectF(0, 0, 1000, 500)), QRectF(150, 0, 700, 500));
        QCOMPARE(contentRect(QRectF(10, 5, 400, 500)), QRectF(10, 5, 400, 500));
    }

    void modalFrame_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<double>("keyboard");
        QTest::addColumn<QSizeF>("content");
        QTest::addColumn<QRectF>("card");
        // The width 900 is cut to 560 and the height 900 to 0.85 x 800 = 680. Centring gives x =
        // (1280 - 560) / 2 = 360 and y = (800 - 680) / 2 = 60.
        QTest::newRow("capped at 560 x 0.85h")
            << QSizeF(1280, 800) << 0.0 << QSizeF(900, 900) << QRectF(360, 60, 560, 680);
        // Here 0.85 x 1200 = 1020 would allow more, so the fixed limit of 760 decides, with y =
        // (1200 - 760) / 2 = 220.
        QTest::newRow("tall window capped at 760")
            << QSizeF(1280, 1200) << 0.0 << QSizeF(500, 1100) << QRectF(390, 220, 500, 760);
        // The card is centred in the 600 above the keyboard, so y = (600 - 200) / 2 = 200; without
        // the keyboard it would be 300.
        QTest::newRow("keyboard lifts the centre")
            << QSizeF(1280, 800) << 200.0 << QSizeF(400, 200) << QRectF(440, 200, 400, 200);
    }
    void modalFrame()
    {
        QFETCH(QSizeF, window);
        QFETCH(double, keyboard);
        QFETCH(QSizeF, content);
        QFETCH(QRectF, card);
        QCOMPARE(modalFrameCard(window, keyboard, content), card);
    }

    void paneDialog_data()
    {
        QTest::addColumn<OptRect>("caller");
        QTest::addColumn<OptRect>("pane");
        QTest::addColumn<OptRect>("nav");
        QTest::addColumn<QRectF>("expected");
        const QRectF detail(414, 0, 866, 800);
        const QRectF left(0, 0, 400, 800);
        QTest::newRow("full-height page is its own pane")
            << OptRect(detail) << OptRect(left) << OptRect() << detail;
        // The button is too small to be a pane itself, so the enclosing pane is taken, ahead of
        // the navigator that is also given.
        QTest::newRow("small button in a toast pane")
            << OptRect(QRectF(20, 30, 40, 40)) << OptRect(left) << OptRect(detail) << left;
        QTest::newRow("small button under a narrower navigator")
            << OptRect(QRectF(500, 30, 40, 40)) << OptRect() << OptRect(detail) << detail;
        // A pane of 1279 in a window of 1280 counts as the full window, and so does the navigator,
        // so the dialog gets the whole window.
        QTest::newRow("pane as wide as the window less one is not a pane")
            << OptRect(QRectF(20, 30, 40, 40)) << OptRect(QRectF(0, 0, 1279, 800))
            << OptRect(QRectF(0, 0, 1280, 800)) << QRectF(0, 0, 1280, 800);
        QTest::newRow("nothing") << OptRect() << OptRect() << OptRect() << QRectF(0, 0, 1280, 800);
    }
    void paneDialog()
    {
        QFETCH(OptRect, caller);
        QFETCH(OptRect, pane);
        QFETCH(OptRect, nav);
        QFETCH(QRectF, expected);
        QCOMPARE(paneDialogRect(QSizeF(1280, 800), caller, pane, nav), expected);
    }

    void popover_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<OptRect>("anchor");
        QTest::addColumn<OptRect>("nav");
        QTest::addColumn<QSizeF>("card");
        QTest::addColumn<QRectF>("expected");
        QTest::addColumn<bool>("below");
        const QSizeF win(1280, 800);
        // The anchor's centre is x = 640, less half the card gives 520. The anchor ends at y = 140
        // and a gap of 12 puts the card at 152.
        QTest::newRow("below, centred on the anchor")
            << win << OptRect(QRectF(600, 100, 80, 40)) << OptRect() << QSizeF(240, 200)
            << QRectF(520, 152, 240, 200) << true;
        // The anchor's centre is exactly 400, half the window height, and that already opens
        // upward: 380 - 12 - 200 = 168.
        QTest::newRow("centre on the middle line opens above")
            << win << OptRect(QRectF(600, 380, 80, 40)) << OptRect() << QSizeF(240, 200)
            << QRectF(520, 168, 240, 200) << false;
        QTest::newRow("near the left edge starts at 16")
            << win << OptRect(QRectF(0, 100, 20, 40)) << OptRect() << QSizeF(380, 300)
            << QRectF(16, 152, 380, 300) << true;
        // Centring would start the card at 1080, so it is pulled back to 1280 - 16 - 380 = 884.
        QTest::newRow("near the right edge ends 16 before it")
            << win << OptRect(QRectF(1260, 100, 20, 40)) << OptRect() << QSizeF(380, 300)
            << QRectF(884, 152, 380, 300) << true;
        // Keeping 16 on the right would need x = 4, which is under the left margin. The left
        // margin wins, and the card ends 4 before the window's edge.
        QTest::newRow("window narrower than width + 32 starts at 16")
            << QSizeF(400, 800) << OptRect(QRectF(300, 100, 20, 40)) << OptRect() << QSizeF(380, 300)
            << QRectF(16, 152, 380, 300) << true;
        // Beside an anchor 700 high there is no useful above or below. The navigator's centre is x
        // = 847, so the card starts at 847 - 190 = 657, with y = 400 - 150 = 250.
        QTest::newRow("tall anchor centres in the navigator")
            << win << OptRect(QRectF(0, 0, 400, 700)) << OptRect(QRectF(414, 0, 866, 800)) << QSizeF(380, 300)
            << QRectF(657, 250, 380, 300) << true;
        // The card is centred on the anchor at x = 200 - 190 = 10, so the side margin of 16 does
        // not apply in this case.
        QTest::newRow("tall anchor without navigator centres on itself")
            << win << OptRect(QRectF(0, 0, 400, 700)) << OptRect() << QSizeF(380, 300)
            << QRectF(10, 200, 380, 300) << true;
        // Works like an anchor without size at (640, 400): on the middle line, so above, with y =
        // 400 - 12 - 100 = 288.
        QTest::newRow("no anchor: window centre, opens above")
            << win << OptRect() << OptRect() << QSizeF(200, 100) << QRectF(540, 288, 200, 100) << false;
    }
    void popover()
    {
        QFETCH(QSizeF, window);
        QFETCH(OptRect, anchor);
        QFETCH(OptRect, nav);
        QFETCH(bool, below);
        QFETCH(QSizeF, card);
        QFETCH(QRectF, expected);
        // The side is chosen without knowing the card's size, which enters only in
        // popoverCardRect(). The flag is compared separately because a centred card's rectangle
        // does not reveal it.
        const auto p = popoverPlacement(window, anchor, nav);
        QCOMPARE(p.below, below);
        QCOMPARE(popoverCardRect(window, p, card), expected);
    }

    void noticeMargins_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<OptRect>("pane");
        QTest::addColumn<QMarginsF>("expected");
        QTest::newRow("narrow, no pane: unchanged, no 520 limit")
            << 800.0 << false << OptRect() << QMarginsF(16, 16, 16, 16);
        QTest::newRow("wide, no pane: 520 centred in the window")
            << 1280.0 << true << OptRect() << QMarginsF(380, 16, 380, 16);
        // The notice is 520 wide around the pane's centre at 847, from 587 to 1107, which leaves
        // 173 on the right.
        QTest::newRow("detail pane 414..1280")
            << 1280.0 << true << OptRect(QRectF(414, 0, 866, 800)) << QMarginsF(587, 16, 173, 16);
        // A pane of 400 leaves 368 between its margins, less than 520, so the notice fills that.
        // The right margin is 1280 - 400 + 16 = 896.
        QTest::newRow("left pane 0..400 under 520")
            << 1280.0 << true << OptRect(QRectF(0, 0, 400, 800)) << QMarginsF(16, 16, 896, 16);
        // Two margins of 16 need 32 and the pane has 30, so it is ignored and the window rule
        // applies.
        QTest::newRow("pane narrower than the margins uses the window")
            << 1280.0 << true << OptRect(QRectF(100, 0, 30, 800)) << QMarginsF(380, 16, 380, 16);
        // Cut to the window, the pane runs from 0 to 400 and gives the same margins as the left
        // pane above.
        QTest::newRow("pane past the edges is clamped first")
            << 1280.0 << true << OptRect(QRectF(-200, 0, 600, 800)) << QMarginsF(16, 16, 896, 16);
        QTest::newRow("pane on a narrow window still confines")
            << 800.0 << false << OptRect(QRectF(0, 0, 300, 800)) << QMarginsF(16, 16, 516, 16);
    }
    void noticeMargins()
    {
        QFETCH(double, width);
        QFETCH(bool, wide);
        QFETCH(OptRect, pane);
        QFETCH(QMarginsF, expected);
        QCOMPARE(noticeMargin(width, wide, pane, QMarginsF(16, 16, 16, 16)), expected);
    }

    void leftPaneWidths_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("pane");
        QTest::addColumn<double>("detail");
        QTest::newRow("first launch on 1024") << 400.0 << 1024.0 << 400.0 << 610.0;
        // The pane may take what is left after 560 for the handle and the detail: 1024 - 560 =
        // 464. At 1200 the limit is 640, so the stored 560 fits.
        QTest::newRow("stored 560 on 1024") << 560.0 << 1024.0 << 464.0 << 546.0;
        QTest::newRow("stored 560 on 1200") << 560.0 << 1200.0 << 560.0 << 626.0;
        // 700 - 560 would leave 140, so the minimum of 320 wins and the detail side shrinks to
        // 366.
        QTest::newRow("tiny window keeps 320") << 400.0 << 700.0 << 320.0 << 366.0;
    }
    void leftPaneWidths()
    {
        QFETCH(double, window);
        QFETCH(double, stored);
        QFETCH(double, pane);
        QFETCH(double, detail);
        const double shown = WideLeftPane::effective(stored, window);
        QCOMPARE(shown, pane);
        QCOMPARE(window - shown - WideLeftPane::handleWidth, detail);
    }

    void storedWidthReading_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<double>("width");
        QTest::newRow("nothing") << QJsonValue() << 400.0;
        QTest::newRow("number") << QJsonValue(480.5) << 480.5;
        QTest::newRow("text number") << QJsonValue(u"450"_s) << 450.0;
        QTest::newRow("text garbage") << QJsonValue(u"wide"_s) << 400.0;
        QTest::newRow("bool") << QJsonValue(true) << 400.0;
        // A usable number outside the range is moved to the nearest limit, 320 or 560; an unusable
        // value gives the default of 400.
        QTest::newRow("too big") << QJsonValue(900) << 560.0;
        QTest::newRow("too small") << QJsonValue(10) << 320.0;
        // Qt parses this text as a number, so it must be rejected as not finite instead of being
        // clamped to 560.
        QTest::newRow("text infinity") << QJsonValue(u"inf"_s) << 400.0;
    }
    void storedWidthReading()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(double, width);
        QCOMPARE(WideLeftPane::fromStored(stored), width);
    }

    void dragClampsAndSurvivesRestart()
    {
        TestSupport::TempAppRoot root;
        {
            KeyValueStore store;
            QVERIFY(store.open(root.path()));
            WideLeftPaneWidth pane(&store, nullptr);
            pane.setWindowWidth(1200);
            QCOMPARE(pane.effectiveWidth(), 400.0);
            pane.drag(-5000);
            QCOMPARE(pane.width(), 320.0);
            pane.drag(5000);
            QCOMPARE(pane.width(), 560.0);
            // The overshoot of the last drag is not remembered: the next one starts from 560, so
            // -100 gives 460.
            pane.drag(-100);
            QCOMPARE(pane.width(), 460.0);
            // A drag that is not a number must leave the width alone. Comparisons with NaN are
            // false, so a plain range check can let it through.
            pane.drag(std::numeric_limits<double>::quiet_NaN());
            QCOMPARE(pane.width(), 460.0);
            // The width has to be committed to the store before the store is saved, or the second
            // block would not find it.
            pane.commit();
            QVERIFY(store.save());
        }
        {
            KeyValueStore store;
            QVERIFY(store.open(root.path()));
            QCOMPARE(store.value(QString::fromLatin1(WideLeftPane::storeKey)).toDouble(), 460.0);
            WideLeftPaneWidth pane(&store, nullptr);
            QCOMPARE(pane.width(), 460.0);
            // A narrower window narrows the pane on display only.
            pane.setWindowWidth(1024);
            QCOMPARE(pane.effectiveWidth(), 460.0);
            pane.setWindowWidth(900);
            // The display limit is 900 - 560 = 340, while the chosen 460 is kept for a wider
            // window.
            QCOMPARE(pane.effectiveWidth(), 340.0);
            QCOMPARE(pane.width(), 460.0);
            // The drag starts from what is shown.
            pane.drag(5000);
            // A drag does change the chosen width. It starts at the shown 340 and cannot grow past
            // this window's limit, so 460 is replaced by 340.
            QCOMPARE(pane.width(), 340.0);
        }
    }

    void sectionSlide()
    {
        // The section is the pane plus its handle, 414, scaled by the slide's progress: half of it
        // is 207.
        QCOMPARE(WideLeftPane::sectionWidth(400, 1), 414.0);
        QCOMPARE(WideLeftPane::sectionWidth(400, 0.5), 207.0);
        QCOMPARE(WideLeftPane::sectionWidth(400, 0), 0.0);
    }

    void segments_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("widest");
        QTest::addColumn<double>("available");
        QTest::addColumn<bool>("expand");
        QTest::addColumn<double>("width");
        // The label gets 28 of padding, and 40.2 + 28 = 68.2 is rounded up to 69.
        QTest::newRow("label sized") << 3 << 40.2 << 600.0 << false << 69.0;
        // Three segments of 128 do not fit into 150, so each takes a third, even though 50 is less
        // than the label.
        QTest::newRow("squeezed to equal shares") << 3 << 100.0 << 150.0 << false << 50.0;
        QTest::newRow("expand bounded") << 2 << 40.0 << 300.0 << true << 150.0;
        // A negative width means no bound, so there is nothing to share out and the label size is
        // used: 40 + 28 = 68.
        QTest::newRow("expand unbounded falls back") << 2 << 40.0 << -1.0 << true << 68.0;
    }
    void segments()
    {
        QFETCH(int, n);
        QFETCH(double, widest);
        QFETCH(double, available);
        QFETCH(bool, expand);
        QFETCH(double, width);
        QCOMPARE(segmentWidth(n, widest, available, expand), width);
    }

    void tabEmphasis()
    {
        // Halfway between tabs 0 and 1 each is emphasised by its nearness, 1 - 0.5. Tab 2 is 1.5
        // away and stops at 0. Without a page position the selected index alone decides, 1 or 0.
        QCOMPARE(pagedTabEmphasis(0.5, 0, 0), 0.5);
        QCOMPARE(pagedTabEmphasis(0.5, 1, 0), 0.5);
        QCOMPARE(pagedTabEmphasis(0.5, 2, 0), 0.0);
        QCOMPARE(pagedTabEmphasis(std::nullopt, 2, 2), 1.0);
        QCOMPARE(pagedTabEmphasis(std::nullopt, 1, 2), 0.0);
    }

    void bottomChrome_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("rail");
        QTest::addColumn<QString>("chrome");
        QTest::newRow("episode") << u"/episode"_s << false << u"mergedMiniPlayer"_s;
        QTest::newRow("episode with rail") << u"/episode"_s << true << u"mergedMiniPlayer"_s;
        QTest::newRow("search") << u"/search"_s << false << u"searchBar"_s;
        QTest::newRow("show search") << u"/show/episode-search"_s << true << u"showSearchBar"_s;
        // The rail matters for this route: with it the bottom stays empty, without it the tab bar
        // floats there. The episode page answers the same either way.
        QTest::newRow("review with rail") << u"/review"_s << true << u"nothing"_s;
        QTest::newRow("review without rail") << u"/review"_s << false << u"floatingTabBar"_s;
        QTest::newRow("show with rail") << u"/show"_s << true << u"miniPlayer"_s;
        QTest::newRow("root") << u"/"_s << false << u"floatingTabBar"_s;
    }
    void bottomChrome()
    {
        QFETCH(QString, route);
        QFETCH(bool, rail);
        QFETCH(QString, chrome);
        // Compared by name, so a failing row prints readable text.
        QCOMPARE(bottomChromeName(compactBottomChrome(route, rail)), chrome);
    }

    void bottomChromeBox()
    {
        QCOMPARE(compactBottomChromeRect(1000, 0), QRectF(150, 0, 700, 0));
        // The rail's 44 is taken off first; the remaining 556 is under the 700 limit, so the box
        // fills it from the left edge.
        QCOMPARE(compactBottomChromeRect(600, 44), QRectF(0, 0, 556, 0));
    }
};

QTEST_GUILESS_MAIN(TestLayoutGeometry)
#include "tst_layout_geometry.moc"
