/*
 * Checks how a dictionary lookup gets on and off the screen: where the card is placed, how a drag
 * moves or dismisses it, and how the presenter opens and closes the lookup session around it.
 * place() and foldAllowsPopover() are tested as plain functions, and DictionaryCardDrag by feeding
 * it pointer events. For the presenter, FakeCards supplies the surface callbacks and holds a card
 * open until the test emits a result. LookupRig joins it to a controller whose player callbacks
 * count pauses and resumes, so a session left open shows up as a missing resume.
 */
#include "features/dictionary/dictionary_card_drag.h"
#include "features/dictionary/dictionary_card_geometry.h"
#include "features/dictionary/dictionary_controller.h"
#include "features/dictionary/dictionary_presenter.h"
#include "shell/fold/fold_state.h"
#include "task_wait.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace DictionaryCardGeometry;
using TestSupport::startTask;
using TestSupport::waitTask;

namespace {

// The card as the presenter sees it: each showing waits for the test to answer it.
class FakeCards : public QObject {
    Q_OBJECT
public:
    QList<DictionaryCardShowing> showings;
    QStringList events;
    std::optional<int> navId = 1;
    bool signedIn = true;
    bool failCard = false;
    bool failSettings = false;
    int settingsOpened = 0;

    // The signal reaches only a card that is already waiting, and an earlier one is lost. Tests
    // therefore wait for showings to grow first: showCard adds the showing and starts waiting in
    // the same run.
    void answer(const QString &result) { Q_EMIT answered(result); }
    // The tab is set before the signal, so the presenter reads the new tab when it carries on.
    void closeSettings(std::optional<int> tabAfter)
    {
        navId = tabAfter;
        Q_EMIT settingsClosed();
    }

    // The window size and the fold state are copied into the lambdas and stay fixed, while the
    // flags and navId are read through this at call time, so a test may set them after the rig is
    // built. The FakeCards object must outlive the surface.
    DictionaryPresenter::Surface surface(QSizeF window, bool fold = false)
    {
        DictionaryPresenter::Surface s;
        s.ensureLogin = [this]() -> QCoro::Task<bool> {
            events << u"login"_s;
            co_return signedIn;
        };
        s.windowSize = [window] { return window; };
        s.foldOpen = [fold] { return fold; };
        s.showCard = [this](DictionaryCardShowing showing) -> QCoro::Task<QString> {
            // The showing and its event are recorded before failCard is looked at, so a failed
            // card still counts as one showing.
            showings << showing;
            events << (showing.floating() ? u"popover"_s : u"sheet"_s);
            if (failCard)
                throw std::runtime_error("no window");
            const QString result = co_await qCoro(this, &FakeCards::answered);
            co_return result;
        };
        s.currentTabNavId = [this] { return navId; };
        s.openDictionarySettings = [this]() -> QCoro::Task<> {
            ++settingsOpened;
            events << u"settings"_s;
            if (failSettings)
                throw std::runtime_error("no settings page");
            co_await qCoro(this, &FakeCards::settingsClosed);
        };
        return s;
    }

Q_SIGNALS:
    void answered(const QString &result);
    void settingsClosed();
};

// The presenter is declared last and so is destroyed first, while the controller and cards it uses
// still exist. The controller gets null for its seven services, so these tests cover the session
// and the player calls, not lookups or speech.
struct LookupRig {
    bool playing = true;
    int pauses = 0;
    int resumes = 0;
    FakeCards cards;
    DictionaryController controller { DictionaryController::Player { [this] { return playing; },
                                          [this] { ++pauses; }, [this] { ++resumes; } },
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    QObject context;
    std::unique_ptr<DictionaryPresenter> presenter;

    explicit LookupRig(QSizeF window = { 1200, 800 }, bool fold = false)
        : presenter(std::make_unique<DictionaryPresenter>(&controller, cards.surface(window, fold)))
    { }
    DictionaryLookupRequest request(std::optional<QPointF> anchor = std::nullopt)
    {
        DictionaryLookupRequest r;
        r.word = u"water"_s;
        r.anchor = anchor;
        return r;
    }
};

} // namespace

// QTest columns accept only types known as metatypes, so the two optionals are declared here for
// the placement table.
Q_DECLARE_METATYPE(std::optional<QPointF>)
Q_DECLARE_METATYPE(std::optional<DictionaryCardGeometry::Popover>)

class TestDictionaryEntryPoints : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placement_data();
    void placement();
    void foldStates();
    void drag_data();
    void drag();
    void dismissClosesAfterTheSlide();
    void springBackEndsAnimating();
    void presenterClosesTheSessionOnEveryPath_data();
    void presenterClosesTheSessionOnEveryPath();
    void settingsShowTheCardAgainOnTheSameTab();
    void settingsFailureEndsTheSession();
    void refusedLoginOpensNothing();
    void unmountedContextOpensNothing();
};

// The expected numbers come from a card 400 wide with a 16 margin, starting 18 from the tap, and a
// height limited to 0.66 of the window or the room left, whichever is less. For a tap at (100,
// 400) in 1200 x 800: left 100 - 200 is raised to 16, top is 418, and the height is min(528, 800 -
// 418 - 16) = 366.
void TestDictionaryEntryPoints::placement_data()
{
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<std::optional<QPointF>>("anchor");
    QTest::addColumn<bool>("fold");
    QTest::addColumn<std::optional<Popover>>("expected");

    auto below = [](double left, double maxHeight, double top) {
        return std::optional<Popover>(Popover { left, 400, true, maxHeight, top, 0 });
    };
    auto above = [](double left, double maxHeight, double bottomInset) {
        return std::optional<Popover>(Popover { left, 400, false, maxHeight, 0, bottomInset });
    };
    const std::optional<Popover> sheet;
    using P = std::optional<QPointF>;

    QTest::newRow("left edge clamped to 16")
        << QSizeF(1200, 800) << P(QPointF(100, 400)) << false << below(16, 366, 418);
    QTest::newRow("left edge clamped to W - 416")
        << QSizeF(1200, 800) << P(QPointF(1190, 400)) << false << below(784, 366, 418);
    QTest::newRow("centred on the tap")
        << QSizeF(1200, 800) << P(QPointF(600, 100)) << false << below(400, 528, 118);
    QTest::newRow("low tap opens above")
        << QSizeF(1200, 800) << P(QPointF(500, 700)) << false << above(300, 528, 118);
    // 440 / 800 is exactly 0.55 and counts as above, with 440 - 18 - 16 = 406 of room; the next
    // row, at 430, is still below.
    QTest::newRow("at 0.55 of the height: above")
        << QSizeF(1200, 800) << P(QPointF(500, 440)) << false << above(300, 406, 378);
    QTest::newRow("little room below: at least 240")
        << QSizeF(1200, 800) << P(QPointF(500, 430)) << false << below(300, 336, 448);
    QTest::newRow("room under 240 is raised to 240")
        << QSizeF(1200, 500) << P(QPointF(500, 270)) << false << below(300, 240, 288);
    QTest::newRow("exactly 1024 wide")
        << QSizeF(1024, 700) << P(QPointF(500, 100)) << false << below(300, 462, 118);
    QTest::newRow("900 wide: sheet") << QSizeF(900, 800) << P(QPointF(500, 100)) << false << sheet;
    QTest::newRow("no anchor: sheet") << QSizeF(1600, 1000) << P() << false << sheet;
    // An open fold admits a wide window under 1024; left 800 - 200 = 600 is cut to 900 - 416 =
    // 484.
    QTest::newRow("wide and open fold")
        << QSizeF(900, 600) << P(QPointF(800, 100)) << true << below(484, 396, 118);
    QTest::newRow("tall with open fold: sheet") << QSizeF(700, 900) << P(QPointF(300, 100)) << true << sheet;
    // Too low for the 240 .. 0.66 H range: the sheet, never a crossed clamp.
    QTest::newRow("short wide window: sheet") << QSizeF(1280, 340) << P(QPointF(500, 100)) << false << sheet;
    // 0.66 x 364 is 240.24, just over the 240 minimum; 0.66 x 363 is 239.58, so one pixel less
    // gives the sheet.
    QTest::newRow("364 high still fits")
        << QSizeF(1280, 364) << P(QPointF(500, 100)) << false << below(300, 240, 118);
    QTest::newRow("363 high: sheet") << QSizeF(1280, 363) << P(QPointF(500, 100)) << false << sheet;
    // The left edge must fit between 16 and W - 416. At 430 wide the upper end is 14, so no
    // position is left; at 432 both ends are 16.
    QTest::newRow("narrow with fold: sheet") << QSizeF(430, 400) << P(QPointF(200, 100)) << true << sheet;
    QTest::newRow("432 wide with fold fits")
        << QSizeF(432, 400) << P(QPointF(200, 100)) << true << below(16, 264, 118);
}

void TestDictionaryEntryPoints::placement()
{
    QFETCH(QSizeF, window);
    QFETCH(std::optional<QPointF>, anchor);
    QFETCH(bool, fold);
    QFETCH(std::optional<Popover>, expected);
    const std::optional<Popover> got = place(window, anchor, fold);
    QCOMPARE(got.has_value(), expected.has_value());
    if (!got)
        return;
    QCOMPARE(got->left, expected->left);
    QCOMPARE(got->below, expected->below);
    QCOMPARE(got->maxHeight, expected->maxHeight);
    QCOMPARE(got->top, expected->top);
    QCOMPARE(got->bottomInset, expected->bottomInset);
    QCOMPARE(got->width, 400.0);
}

// Either sign of a fold is enough: a hinge that is partly or fully open, or a known fold area with
// an unknown hinge status. A default FoldState has neither.
void TestDictionaryEntryPoints::foldStates()
{
    QVERIFY(!foldAllowsPopover(FoldState {}));
    QVERIFY(foldAllowsPopover(FoldState { HingeStatus::partiallyOpen, std::nullopt }));
    QVERIFY(foldAllowsPopover(FoldState { HingeStatus::fullyOpen, std::nullopt }));
    QVERIFY(foldAllowsPopover(FoldState { HingeStatus::unknown, QRectF(400, 0, 10, 600) }));
}

void TestDictionaryEntryPoints::drag_data()
{
    // Events: "d id x y scroll atTop" (down), "m id x y" (move), "u id" (up), "c id" (cancel).
    QTest::addColumn<bool>("floating");
    QTest::addColumn<QStringList>("events");
    // How far down the card has been moved. The window is 800 high in this table, so a dismissed
    // card ends at 800.
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("animating");
    QTest::addColumn<bool>("dismissing");

    QTest::newRow("follows the finger")
        << false << QStringList { u"d 1 100 100 0 1"_s, u"m 1 102 150"_s } << 50.0 << false << false;
    QTest::newRow("80 down and release closes")
        << false << QStringList { u"d 1 100 100 0 1"_s, u"m 1 100 180"_s, u"u 1"_s } << 800.0 << true << true;
    // Together with the 60 row below, this puts the closing distance above 60 and at most 72.
    QTest::newRow("72 is enough") << false << QStringList { u"d 1 100 100 0 1"_s, u"m 1 100 172"_s, u"u 1"_s }
                                  << 800.0 << true << true;
    QTest::newRow("60 springs back") << false
                                     << QStringList { u"d 1 100 100 0 1"_s, u"m 1 100 160"_s, u"u 1"_s }
                                     << 0.0 << true << false;
    // The move to (105, 105) decides nothing. At (120, 110) it is 20 across against 10 down, which
    // ends the drag, so the later move to 100 down and the release have no effect.
    QTest::newRow("sideways cancels at once") << false
                                              << QStringList { u"d 1 100 100 0 1"_s, u"m 1 105 105"_s,
                                                     u"m 1 120 110"_s, u"m 1 120 200"_s, u"u 1"_s }
                                              << 0.0 << true << false;
    // 12 across and 1 down is more across than down, yet the drag still follows with offset 1: 12
    // is not past the sideways limit.
    QTest::newRow("12 sideways is not yet sideways")
        << false << QStringList { u"d 1 100 100 0 1"_s, u"m 1 112 101"_s } << 1.0 << false << false;
    // A drag that never starts leaves animating false, unlike a cancelled one, which settles back.
    QTest::newRow("scrolled content does not move the sheet")
        << false << QStringList { u"d 1 100 100 10 1"_s, u"m 1 100 200"_s, u"u 1"_s } << 0.0 << false
        << false;
    QTest::newRow("half a pixel of scroll still counts as the top")
        << false << QStringList { u"d 1 100 100 0.5 1"_s, u"m 1 100 130"_s } << 30.0 << false << false;
    QTest::newRow("MDict page not at its top")
        << false << QStringList { u"d 1 100 100 0 0"_s, u"m 1 100 200"_s } << 0.0 << false << false;
    QTest::newRow("another pointer is ignored")
        << false << QStringList { u"d 1 100 100 0 1"_s, u"d 2 300 100 0 1"_s, u"m 2 300 300"_s, u"u 2"_s }
        << 0.0 << false << false;
    QTest::newRow("upwards stays at 0")
        << false << QStringList { u"d 1 100 300 0 1"_s, u"m 1 100 100"_s } << 0.0 << false << false;
    QTest::newRow("clamped to the window height")
        << false << QStringList { u"d 1 100 100 0 1"_s, u"m 1 100 2000"_s } << 800.0 << false << false;
    // 100 down would be enough to close on release, but a cancel springs back instead.
    QTest::newRow("cancel springs back")
        << false << QStringList { u"d 1 100 100 0 1"_s, u"m 1 100 200"_s, u"c 1"_s } << 0.0 << true << false;
    QTest::newRow("popover never drags")
        << true << QStringList { u"d 1 100 100 0 1"_s, u"m 1 100 200"_s, u"u 1"_s } << 0.0 << false << false;
    QTest::newRow("no new drag while settling")
        << false
        << QStringList { u"d 1 100 100 0 1"_s, u"m 1 100 150"_s, u"u 1"_s, u"d 3 100 100 0 1"_s,
               u"m 3 100 300"_s, u"u 3"_s }
        << 0.0 << true << false;
}

void TestDictionaryEntryPoints::drag()
{
    QFETCH(bool, floating);
    QFETCH(QStringList, events);
    QFETCH(double, offset);
    QFETCH(bool, animating);
    QFETCH(bool, dismissing);
    DictionaryCardDrag drag;
    drag.setWindowHeight(800);
    drag.setFloating(floating);
    QSignalSpy dismissed(&drag, &DictionaryCardDrag::dismissed);
    for (const QString &e : std::as_const(events)) {
        // The letter selects the call and the id follows; only a down event has all six fields,
        // and anything but d, m or u is a cancel.
        const QStringList f = e.split(u' ');
        const int id = f.value(1).toInt();
        if (f[0] == u"d"_s)
            drag.pointerDown(id, f[2].toDouble(), f[3].toDouble(), f[4].toDouble(), f[5] == u"1"_s);
        else if (f[0] == u"m"_s)
            drag.pointerMove(id, f[2].toDouble(), f[3].toDouble());
        else if (f[0] == u"u"_s)
            drag.pointerUp(id);
        else
            drag.pointerCancel(id);
    }
    QCOMPARE(drag.offset(), offset);
    QCOMPARE(drag.animating(), animating);
    if (dismissing)
        QTRY_COMPARE(dismissed.size(), 1);
    else
        QCOMPARE(dismissed.size(), 0);
}

// 90 down is past the closing distance, so the release sets the offset to the full height at once;
// the signal follows later from the event loop.
void TestDictionaryEntryPoints::dismissClosesAfterTheSlide()
{
    DictionaryCardDrag drag;
    drag.setWindowHeight(600);
    QSignalSpy dismissed(&drag, &DictionaryCardDrag::dismissed);
    drag.pointerDown(7, 10, 10, 0, true);
    drag.pointerMove(7, 10, 100);
    drag.pointerUp(7);
    QCOMPARE(drag.offset(), 600.0);
    QCOMPARE(dismissed.size(), 0); // the slide runs first
    QVERIFY(dismissed.wait(1000));
    drag.animationFinished(); // the slide's end does not bring it back
    QCOMPARE(drag.offset(), 600.0);
}

// 40 down is short of the closing distance. Until animationFinished() is called the card counts as
// animating and a new pointer is not taken; after it the next one is tracked.
void TestDictionaryEntryPoints::springBackEndsAnimating()
{
    DictionaryCardDrag drag;
    drag.setWindowHeight(600);
    drag.pointerDown(1, 10, 10, 0, true);
    drag.pointerMove(1, 10, 50);
    drag.pointerUp(1);
    QVERIFY(drag.animating());
    drag.pointerDown(2, 10, 10, 0, true); // ignored while settling
    QVERIFY(!drag.hasPointer());
    drag.animationFinished();
    QVERIFY(!drag.animating());
    drag.pointerDown(2, 10, 10, 0, true);
    QVERIFY(drag.tracking());
    // A card no longer shown does not animate back.
    DictionaryCardDrag gone;
    gone.setWindowHeight(600);
    gone.pointerDown(1, 10, 10, 0, true);
    gone.pointerMove(1, 10, 50);
    // Hidden before the cancel: 40 down would otherwise start the spring back.
    gone.setShown(false);
    gone.pointerCancel(1);
    QVERIFY(!gone.animating());
}

// A null result, a drag dismissal and an action unrelated to settings must end the same way:
// session closed, one resume, no settings page.
void TestDictionaryEntryPoints::presenterClosesTheSessionOnEveryPath_data()
{
    QTest::addColumn<QString>("result");
    QTest::newRow("barrier tap") << QString();
    QTest::newRow("drag dismiss") << u"dismissed"_s;
    QTest::newRow("another action") << u"explain"_s;
}

void TestDictionaryEntryPoints::presenterClosesTheSessionOnEveryPath()
{
    QFETCH(QString, result);
    LookupRig rig;
    auto shown = startTask(rig.presenter->showDictionaryLookup(&rig.context, rig.request(QPointF(100, 400))));
    QTRY_COMPARE(rig.cards.showings.size(), 1);
    // The session is open before the card is built: the podcast paused, the word shown.
    QCOMPARE(rig.pauses, 1);
    QVERIFY(rig.controller.lookupOpen());
    QVERIFY(rig.cards.showings[0].floating());
    QCOMPARE(rig.cards.showings[0].popover->left, 16.0);
    rig.cards.answer(result);
    QTRY_VERIFY(shown->done);
    QVERIFY(!shown->error);
    QVERIFY(!rig.controller.lookupOpen());
    QCOMPARE(rig.resumes, 1);
    QCOMPARE(rig.cards.settingsOpened, 0);
}

// Tab 1 is current when settings open, and closing on tab 1 brings a second card within the same
// session, with no resume. Closing on tab 2 ends it. The login step runs once, although the card
// is shown twice.
void TestDictionaryEntryPoints::settingsShowTheCardAgainOnTheSameTab()
{
    LookupRig rig({ 800, 900 });
    auto shown = startTask(rig.presenter->showDictionaryLookup(&rig.context, rig.request(QPointF(100, 400))));
    QTRY_COMPARE(rig.cards.showings.size(), 1);
    QVERIFY(!rig.cards.showings[0].floating()); // 800 wide: the sheet, anchor or not
    rig.cards.answer(u"settings"_s);
    QTRY_COMPARE(rig.cards.settingsOpened, 1);
    rig.cards.closeSettings(1); // back on the same tab: the same session's card again
    QTRY_COMPARE(rig.cards.showings.size(), 2);
    QVERIFY(rig.controller.lookupOpen());
    QCOMPARE(rig.resumes, 0);
    rig.cards.answer(u"settings"_s);
    QTRY_COMPARE(rig.cards.settingsOpened, 2);
    rig.cards.closeSettings(2); // the learner went to another tab: the lookup ends
    QTRY_VERIFY(shown->done);
    QCOMPARE(rig.cards.showings.size(), 2);
    QVERIFY(!rig.controller.lookupOpen());
    QCOMPARE(rig.resumes, 1);
    QCOMPARE(
        rig.cards.events, (QStringList { u"login"_s, u"sheet"_s, u"settings"_s, u"sheet"_s, u"settings"_s }));
}

// An exception from the settings page or from the card itself must still close the session, with
// one resume, and reach the caller through the task.
void TestDictionaryEntryPoints::settingsFailureEndsTheSession()
{
    LookupRig rig;
    rig.cards.failSettings = true;
    auto shown = startTask(rig.presenter->showDictionaryLookup(&rig.context, rig.request()));
    QTRY_COMPARE(rig.cards.showings.size(), 1);
    rig.cards.answer(u"settings"_s);
    QTRY_VERIFY(shown->done);
    QVERIFY(shown->error); // passed on to the caller...
    QVERIFY(!rig.controller.lookupOpen()); // ...after the session ended
    QCOMPARE(rig.resumes, 1);

    LookupRig broken;
    broken.cards.failCard = true;
    auto failed = startTask(broken.presenter->showDictionaryLookup(&broken.context, broken.request()));
    QTRY_VERIFY(failed->done);
    QVERIFY(failed->error);
    QVERIFY(!broken.controller.lookupOpen());
    QCOMPARE(broken.resumes, 1);
}

void TestDictionaryEntryPoints::refusedLoginOpensNothing()
{
    LookupRig rig;
    rig.cards.signedIn = false;
    waitTask(rig.presenter->showDictionaryLookup(&rig.context, rig.request()));
    QCOMPARE(rig.cards.events, QStringList { u"login"_s });
    QCOMPARE(rig.pauses, 0);
    QVERIFY(!rig.controller.lookupOpen());
}

void TestDictionaryEntryPoints::unmountedContextOpensNothing()
{
    LookupRig gone;
    waitTask(gone.presenter->showDictionaryLookup(nullptr, gone.request()));
    QVERIFY(gone.cards.showings.isEmpty());
    QCOMPARE(gone.pauses, 0);

    // The screen that asked went away while the settings page was open: no second card.
    LookupRig rig;
    // Owned by the test and deleted while the settings page is open. Settings then close on the
    // same tab, so the vanished context is the only reason for no second card.
    auto *context = new QObject;
    auto shown = startTask(rig.presenter->showDictionaryLookup(context, rig.request()));
    QTRY_COMPARE(rig.cards.showings.size(), 1);
    rig.cards.answer(u"settings"_s);
    QTRY_COMPARE(rig.cards.settingsOpened, 1);
    delete context;
    rig.cards.closeSettings(1);
    QTRY_VERIFY(shown->done);
    QCOMPARE(rig.cards.showings.size(), 1);
    QVERIFY(!rig.controller.lookupOpen());
    QCOMPARE(rig.resumes, 1);
}

QTEST_MAIN(TestDictionaryEntryPoints)
#include "tst_dictionary_entry_points.moc"
