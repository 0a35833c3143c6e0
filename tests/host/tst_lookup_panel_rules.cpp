// Where the lookup panel goes and the card's own rules: placement beside the pointer, the
// card's height, the chip flow, the link icons.
#include "lookup_card_rules.h"
#include "lookup_panel_geometry.h"
#include "screen_lookup_panel_model.h"

#include <QSignalSpy>

#include <QTest>

using namespace Qt::StringLiterals;
namespace Geometry = LookupPanelGeometry;

namespace {

// A 1440 x 900 screen whose visible frame leaves 25 at the bottom (a dock).
const QRectF laptop(0, 25, 1440, 875);

} // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data slot runs once per
// row of that table. The rules are called as plain functions on numbers, with no window; the panel
// model is the one object built here, in the last test.
class TestLookupPanelRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // present: the side chosen for h = max(content, 120), then the frame (bottom-left space).
    void placement_data()
    {
        // Row values are matched to these columns by order and exact type, so a qreal has to be
        // written 120.0 and not 120.
        QTest::addColumn<QPointF>("anchor");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<bool>("above");
        QTest::addColumn<QRectF>("frame");

        // Below the pointer the panel would start at 50 - 16 - 120 = -86, under the visible bottom
        // of 25, so it goes above: y = 50 + 16 = 66. The x is 100 + 12.
        QTest::newRow("near the bottom: above")
            << QPointF(100, 50) << 120.0 << laptop << true << QRectF(112, 66, 400, 120);
        // Below, the origin is the lower edge, so y = 600 - 16 - 120 = 464.
        QTest::newRow("room below") << QPointF(100, 600) << 120.0 << laptop << false
                                    << QRectF(112, 464, 400, 120);
        // To the right the panel would end at 1300 + 12 + 400 = 1712, past 1440, so it is
        // mirrored: x = 1300 - 12 - 400 = 888.
        QTest::newRow("right edge: left of the pointer")
            << QPointF(1300, 600) << 120.0 << laptop << false << QRectF(888, 464, 400, 120);
        // The fit test ignores the margin: 1028 + 12 + 400 is exactly 1440, so the panel stays on
        // the right. The clamp then keeps 4 free at the edge, moving x from 1040 to 1440 - 4 - 400
        // = 1036.
        QTest::newRow("fits on the right, then the margin")
            << QPointF(1028, 600) << 120.0 << laptop << false << QRectF(1036, 464, 400, 120);
        QTest::newRow("one past: flips left")
            << QPointF(1029, 600) << 120.0 << laptop << false << QRectF(617, 464, 400, 120);
        // Flipping gives 1200 - 412 = 788, left of this screen, and the clamp brings it to 1000 +
        // 4. The side is not chosen again.
        QTest::newRow("left edge after flipping: margin")
            << QPointF(1200, 600) << 120.0 << QRectF(1000, 25, 440, 875) << false
            << QRectF(1004, 464, 400, 120);
        // The wanted y of 906 is pulled down to 900 - 4 - 120 = 776. That is under the lower bound
        // of 804, because the visible frame is only 100 high; the upper bound has the last word.
        QTest::newRow("top edge, above: margin")
            << QPointF(100, 890) << 120.0 << QRectF(0, 800, 1440, 100) << true << QRectF(112, 776, 400, 120);
        // A 700 high panel below would reach 600 - 16 - 700 = -116, so it goes above, although the
        // capped 480 would have fitted below at 104. The y of 616 is then clamped to 900 - 4 - 480
        // = 416.
        QTest::newRow("700 high: capped, side chosen for 700")
            << QPointF(100, 600) << 700.0 << laptop << true << QRectF(112, 416, 400, 480);
        QTest::newRow("700 high with room below")
            << QPointF(100, 800) << 700.0 << laptop << false << QRectF(112, 304, 400, 480);
        // Flipped x is -362, raised to 4 by the lower bound and then lowered to 300 - 4 - 400 =
        // -104 by the upper one. In the same way y ends at 100 - 4 - 120 = -24. Swapping the two
        // clamp steps would change both results.
        QTest::newRow("screen too small: upper bounds win")
            << QPointF(50, 50) << 120.0 << QRectF(0, 0, 300, 100) << true << QRectF(-104, -24, 400, 120);
        // Negative coordinates are ordinary here: the right end is -488 + 400 = -88, still left of
        // this screen's edge at 0.
        QTest::newRow("second screen to the left")
            << QPointF(-500, 300) << 120.0 << QRectF(-1920, 0, 1920, 1080) << false
            << QRectF(-488, 164, 400, 120);
        // The bottom to respect is this screen's 1080, not 0: below would start at 1100 - 136 =
        // 964, on the primary screen.
        QTest::newRow("screen above the primary")
            << QPointF(200, 1100) << 120.0 << QRectF(0, 1080, 1920, 1080) << true
            << QRectF(212, 1116, 400, 120);
    }

    void placement()
    {
        QFETCH(QPointF, anchor);
        QFETCH(qreal, height);
        QFETCH(QRectF, visible);
        QFETCH(bool, above);
        QFETCH(QRectF, frame);
        // The side is decided from the uncapped content height, then handed to position as an
        // input, so that a later resize can pass the same side again.
        QCOMPARE(Geometry::placeAbove(anchor, height, visible), above);
        QCOMPARE(Geometry::position(anchor, above, height, visible), frame);
    }

    // resize keeps the side: below grows down from 16 under the pointer, above grows up.
    void resizeKeepsTheSide()
    {
        const QPointF below(100, 600);
        // The upper edge stays at 600 - 16 = 584 for both heights: 494 + 90 and 284 + 300.
        QCOMPARE(Geometry::position(below, false, 90, laptop), QRectF(112, 494, 400, 90)); // no 120 floor
        QCOMPARE(Geometry::position(below, false, 300, laptop), QRectF(112, 284, 400, 300));
        const QPointF low(100, 50);
        // Above the pointer the lower edge is the fixed one, so y is 66 for both heights.
        QCOMPARE(Geometry::position(low, true, 90, laptop), QRectF(112, 66, 400, 90));
        QCOMPARE(Geometry::position(low, true, 300, laptop), QRectF(112, 66, 400, 300));
    }

    void toastSitsBelowRightUnclamped()
    {
        // Same offsets as the panel, 12 to the right and 16 down: y = 600 - 16 - 40 = 544. No
        // visible frame is passed in, so the second case may run off the screen.
        QCOMPARE(Geometry::toastFrame({ 100, 600 }, { 180, 40 }), QRectF(112, 544, 180, 40));
        QCOMPARE(Geometry::toastFrame({ 1430, 10 }, { 180, 40 }), QRectF(1442, -46, 180, 40));
    }

    void screenUnderThePointer()
    {
        // Each entry pairs the full frame, which the pointer is tested against, with the visible
        // frame that is returned. The last argument of visibleFrameAt is the index of the main
        // screen.
        const QList<Geometry::Screen> screens {
            { QRectF(0, 0, 1440, 900), laptop },
            { QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1050) },
        };
        QCOMPARE(Geometry::visibleFrameAt({ 100, 100 }, screens, 0), laptop);
        // The shared edge x = 1440 belongs to the right screen: a left edge is inside its screen
        // and a right edge is not.
        QCOMPARE(Geometry::visibleFrameAt({ 1440, 100 }, screens, 0), screens[1].visibleFrame);
        // The bottom edge is outside, the top edge inside (y grows upward).
        QCOMPARE(Geometry::visibleFrameAt({ 100, 900 }, screens, 0), laptop);
        // Main screen 1 is passed so that the fallback can be told from a hit; with y = 0 inside
        // the first screen the result would be laptop.
        QCOMPARE(Geometry::visibleFrameAt({ 100, 0 }, screens, 1), screens[1].visibleFrame);
        // Nowhere: the main screen, or nothing at all.
        QCOMPARE(Geometry::visibleFrameAt({ -50, 100 }, screens, 1), screens[1].visibleFrame);
        // With an empty list the index is -1, which must not be used to look up a screen.
        QCOMPARE(Geometry::visibleFrameAt({ -50, 100 }, {}, -1), QRectF());
    }

    // Flipping a rectangle must also swap which edge is its origin: y = 900 - (66 + 120) = 714.
    // The same formula undoes itself, so both directions are checked with one pair of frames.
    void windowSpaceIsFlippedWithThePrimaryHeight()
    {
        // A 400 x 120 frame 66 above the bottom of a 900 high primary screen.
        QCOMPARE(Geometry::toWindowSpace(QRectF(112, 66, 400, 120), 900), QRectF(112, 714, 400, 120));
        QCOMPARE(Geometry::fromWindowSpace(QRectF(112, 714, 400, 120), 900), QRectF(112, 66, 400, 120));
        QCOMPARE(Geometry::toWindowSpace(QPointF(10, 0), 900), QPointF(10, 900));
        // No screen: the point's y is negated.
        QCOMPARE(Geometry::toWindowSpace(QPointF(10, 30), 0), QPointF(10, -30));
    }

    // Expected heights are spelled out as padding 32, header, gap 10 and body. Starting each sum
    // with 32.0 makes it a double, as the qreal column requires.
    void cardHeight_data()
    {
        QTest::addColumn<qreal>("header");
        QTest::addColumn<qreal>("body");
        QTest::addColumn<bool>("page");
        QTest::addColumn<qreal>("viewport");
        QTest::addColumn<qreal>("card");
        QTest::newRow("body 200") << 40.0 << 200.0 << false << 200.0 << 32.0 + 40 + 10 + 200;
        QTest::newRow("body 900 scrolls") << 40.0 << 900.0 << false << 384.0 << 32.0 + 40 + 10 + 384;
        QTest::newRow("body 384") << 40.0 << 384.0 << false << 384.0 << 32.0 + 40 + 10 + 384;
        QTest::newRow("not measured yet") << 40.0 << 0.0 << false << 0.0 << 32.0 + 40 + 10;
        // An online page takes a fixed 390 whatever the body measures. The viewport column still
        // says 384 because bodyViewportHeight is not told about pages.
        QTest::newRow("online page") << 30.0 << 900.0 << true << 384.0 << 32.0 + 30 + 10 + 390;
        QTest::newRow("loading") << 30.0 << 72.0 << false << 72.0 << 32.0 + 30 + 10 + 72;
        // A tall header (base form, pronunciations) leaves the body what the 480 panel has left.
        QTest::newRow("tall header") << 95.0 << 900.0 << false << 343.0 << 480.0;
        // The limit is 480 - 32 - 10 - 95 = 343, but a body of 200 needs less and gets just its
        // own height.
        QTest::newRow("tall header, short body") << 95.0 << 200.0 << false << 200.0 << 32.0 + 95 + 10 + 200;
        // The space left is 480 - 32 - 10 - 500 = -62, so the floor of 72 applies and the card
        // grows to 614, past 480.
        QTest::newRow("huge header keeps 72") << 500.0 << 900.0 << false << 72.0 << 32.0 + 500 + 10 + 72;
    }

    void cardHeight()
    {
        QFETCH(qreal, header);
        QFETCH(qreal, body);
        QFETCH(bool, page);
        QFETCH(qreal, viewport);
        QFETCH(qreal, card);
        QCOMPARE(LookupCardRules::bodyViewportHeight(body, header), viewport);
        QCOMPARE(LookupCardRules::cardHeight(header, body, page), card);
    }

    // With a note, the page gets the viewport left by the header, less a gap of 8 and the note,
    // held between 120 and 360. Without a note it is 360 whatever the header.
    void mdictPageMakesRoomForTheNote_data()
    {
        QTest::addColumn<qreal>("note");
        QTest::addColumn<qreal>("header");
        QTest::addColumn<qreal>("page");
        QTest::newRow("no note") << 0.0 << 60.0 << 360.0;
        QTest::newRow("no note, tall header") << 0.0 << 200.0 << 360.0;
        // 480 - 32 - 10 - 60 = 378 of viewport: 378 - 8 - 32.
        QTest::newRow("two lines under the base form") << 32.0 << 60.0 << 338.0;
        // A short header leaves the body its 384: 384 - 8 - 16.
        QTest::newRow("one line, short header") << 16.0 << 20.0 << 360.0;
        // The viewport is 480 - 32 - 10 - 80 = 358, and 358 - 8 - 16 = 334.
        QTest::newRow("one line, header 80") << 16.0 << 80.0 << 334.0;
        QTest::newRow("very tall note keeps 120") << 400.0 << 60.0 << 120.0;
    }

    void mdictPageMakesRoomForTheNote()
    {
        QFETCH(qreal, note);
        QFETCH(qreal, header);
        QFETCH(qreal, page);
        QCOMPARE(LookupCardRules::mdictPageFit(note, header), page);
        // The two excluded cases may need scrolling: at the floor, 120 + 8 + 400 = 528 exceeds a
        // viewport of 378, and without a note the page stays 360 even under a header of 200.
        if (page > LookupCardRules::minMdictPageHeight && note > 0) {
            // The page, its gap and the note fit the viewport they make together.
            const qreal body = page + LookupCardRules::mdictNoteGap + note;
            // The viewport is never more than the body passed in, so reaching it means that
            // nothing is cut off.
            QVERIFY(LookupCardRules::bodyViewportHeight(body, header) >= body);
        }
    }

    void chipFlow_data()
    {
        QTest::addColumn<QList<QSizeF>>("sizes");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QList<QPointF>>("origins");
        QTest::addColumn<qreal>("height");

        // Padded width 50: floor(200 / 50) = 4 per row; the fourth's gap ends exactly at W.
        const QList<QSizeF> five(5, QSizeF(44, 20));
        // Each chip carries a gap of 6 to its right and below. The last row's gap counts too, so
        // two rows make 2 * 26 = 52.
        QTest::newRow("equal chips") << five << 200.0
                                     << QList<QPointF> { { 0, 0 }, { 50, 0 }, { 100, 0 }, { 150, 0 },
                                            { 0, 26 } }
                                     << 52.0;
        // At 199 the fourth chip's padded end, 200, no longer fits, although the chip itself would
        // end at 194.
        QTest::newRow("one short of four")
            << five << 199.0 << QList<QPointF> { { 0, 0 }, { 50, 0 }, { 100, 0 }, { 0, 26 }, { 50, 26 } }
            << 52.0;
        // A chip wider than the row is neither shrunk nor dropped: it starts a new row, and the
        // next chip has to wrap after it.
        QTest::newRow("a wide chip stands alone")
            << QList<QSizeF> { { 44, 20 }, { 300, 20 }, { 44, 20 } } << 200.0
            << QList<QPointF> { { 0, 0 }, { 0, 26 }, { 0, 52 } } << 78.0;
        // Wrapping needs a chip already on the row; otherwise a wide first chip would leave an
        // empty row on top.
        QTest::newRow("a wide first chip stays on the top row")
            << QList<QSizeF> { { 300, 20 }, { 44, 20 } } << 200.0 << QList<QPointF> { { 0, 0 }, { 0, 26 } }
            << 52.0;
        QTest::newRow("none") << QList<QSizeF> {} << 200.0 << QList<QPointF> {} << 0.0;
    }

    void chipFlow()
    {
        QFETCH(QList<QSizeF>, sizes);
        QFETCH(qreal, width);
        QFETCH(QList<QPointF>, origins);
        QFETCH(qreal, height);
        const LookupCardRules::ChipPlacement placement = LookupCardRules::flowChips(sizes, width);
        QCOMPARE(placement.origins, origins);
        QCOMPARE(placement.height, height);
    }

    // The id becomes part of a resource path, so anything but a plain lowercase name with an
    // existing icon must give an empty path.
    void linkIcons_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("youdao") << u"youdao"_s << u":/assets/icons/youdao.png"_s;
        QTest::newRow("iciba") << u"iciba"_s << u":/assets/icons/iciba.png"_s;
        QTest::newRow("no such icon") << u"bing"_s << QString();
        QTest::newRow("climbing out") << u"../icons/youdao"_s << QString();
        QTest::newRow("absolute") << u"/etc/passwd"_s << QString();
        QTest::newRow("capitals") << u"Youdao"_s << QString();
        QTest::newRow("dot") << u"logo.png"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("too long") << QString(65, u'a') << QString();
    }

    void linkIcons()
    {
        QFETCH(QString, id);
        QFETCH(QString, path);
        QCOMPARE(LookupCardRules::linkIconPath(id), path);
    }

    void errorIcons()
    {
        QCOMPARE(LookupCardRules::errorIcon(u"retry"_s), u"exclamationmark.circle"_s);
        QCOMPARE(LookupCardRules::errorIcon(u"settings"_s), u"arrow.down.circle"_s);
        QCOMPARE(LookupCardRules::errorIcon(u"llm"_s), u"magnifyingglass"_s);
        // An unknown action falls back to the same icon as retry.
        QCOMPARE(LookupCardRules::errorIcon(u"later"_s), u"exclamationmark.circle"_s);
        QVERIFY(!LookupCardRules::errorButtonFilled(u"retry"_s));
        QVERIFY(LookupCardRules::errorButtonFilled(u"settings"_s));
        // The match is case-sensitive: "Retry" is not "retry" and so gets the filled button.
        QVERIFY(LookupCardRules::errorButtonFilled(u"Retry"_s));
    }

    void panelModelOutlets()
    {
        ScreenLookupPanelModel model;
        // Unset outlets do nothing, and a resource completes at once with nothing.
        model.send(u"speak"_s, {});
        model.openUrl(u"https://example.com"_s);
        // The counter shows that the callback ran, once, before loadResource returned; the checks
        // inside the lambda alone would pass if it were never called.
        int completions = 0;
        model.loadResource(u"mdict-resource://d1/a.css"_s,
            [&](const std::optional<QByteArray> &data, const std::optional<QString> &type) {
                ++completions;
                QVERIFY(!data && !type);
            });
        QCOMPARE(completions, 1);

        QList<std::pair<QString, QVariantMap>> sent;
        QStringList opened;
        // The lists are captured by reference, so they show every call made from here on. The
        // earlier send and openUrl calls must not turn up in them, as nothing is queued for a
        // later handler.
        model.setSendHandler([&](const QString &m, const QVariantMap &a) { sent.append({ m, a }); });
        model.setOpenUrlHandler([&](const QString &url) { opened.append(url); });
        model.send(u"speakExample"_s, { { u"index"_s, 2 } });
        // The extra parentheses keep the macro from splitting the expected value at the commas
        // inside its braces.
        QCOMPARE(
            sent, (QList<std::pair<QString, QVariantMap>> { { u"speakExample"_s, { { u"index"_s, 2 } } } }));

        // Only web pages leave the card.
        for (const QString &url : { u"https://dict.youdao.com/w/run"_s, u"http://www.iciba.com/run"_s,
                 u"file:///etc/passwd"_s, u"mailto:a@b.c"_s, u"javascript:alert(1)"_s, u"https://"_s,
                 u"not a url"_s, u"merlowave://open"_s })
            model.openUrl(url);
        QCOMPARE(opened, (QStringList { u"https://dict.youdao.com/w/run"_s, u"http://www.iciba.com/run"_s }));

        // The online page is one of the state's links; the height notifies on change only.
        QSignalSpy links(&model, &ScreenLookupPanelModel::webLinkChanged);
        QSignalSpy heights(&model, &ScreenLookupPanelModel::contentHeightChanged);
        model.setState(ScreenLookupState::fromMap({ { u"links"_s,
            QVariantList { QVariantMap { { u"id"_s, u"youdao"_s }, { u"title"_s, u"Youdao"_s },
                { u"url"_s, u"https://dict.youdao.com/w/run"_s } } } } }));
        // The state holds one link, so index 3 is out of range and must leave webLink empty.
        model.openLink(3);
        QVERIFY(!model.webLink());
        model.openLink(0);
        QCOMPARE(model.webLink()->id, u"youdao"_s);
        QCOMPARE(model.webLinkValue().toMap().value(u"url"_s), QVariant(u"https://dict.youdao.com/w/run"_s));
        model.openLink(0);
        model.closeLink();
        // Opening and closing make the two signals; the bad index and the repeated open change
        // nothing and add none.
        QCOMPARE(links.size(), 2);
        QVERIFY(model.webLinkValue().isNull());
        model.setContentHeight(120);
        model.setContentHeight(120);
        QCOMPARE(heights.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLookupPanelRules)
#include "tst_lookup_panel_rules.moc"
