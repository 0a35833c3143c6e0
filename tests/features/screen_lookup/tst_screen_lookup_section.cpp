// The screen lookup settings section: the recorder's rules on key events, the tiles the state
// gives, the 2 s refresh while it is shown, and recording under real key events on a window.
#include "app/app_binding.h"
#include "app/merlowave_app.h"
#include "features/screen_lookup/hotkey_recorder.h"
#include "features/screen_lookup/screen_lookup_controller.h"
#include "features/screen_lookup/screen_lookup_section_controller.h"
#include "qml_fixture.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/screen_lookup/screen_lookup_settings.h"
#include "services/storage/key_value_store.h"
#include "support/fake_screen_lookup_host.h"
#include "support/fake_ticker.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

using namespace Qt::StringLiterals;
using Keys = QList<RecorderKey>;

namespace {
// Builds one key event as the recorder takes it. Time, key code and key symbol default to 0, so a
// row spells out only what its rule depends on.
RecorderKey key(
    bool press, int qtKey, Qt::KeyboardModifiers mods = {}, qint64 t = 0, quint32 scan = 0, quint32 sym = 0)
{
    RecorderKey k;
    k.press = press;
    k.key = qtKey;
    k.modifiers = mods;
    k.timestampMs = t;
    k.nativeScanCode = scan;
    k.nativeVirtualKey = sym;
    // In this range Qt's key values equal the character codes, so Qt::Key_K (0x4B) gets the label
    // "K". Keys outside it, such as Shift or F5, keep an empty label.
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde)
        k.logicalLabel = QString(QChar(qtKey));
    return k;
}
RecorderKey down(int qtKey, Qt::KeyboardModifiers mods = {}, qint64 t = 0, quint32 scan = 0, quint32 sym = 0)
{
    return key(true, qtKey, mods, t, scan, sym);
}
RecorderKey up(int qtKey, Qt::KeyboardModifiers mods = {}, qint64 t = 0, quint32 scan = 0, quint32 sym = 0)
{
    return key(false, qtKey, mods, t, scan, sym);
}
const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers meta = Qt::MetaModifier;
const Qt::KeyboardModifiers alt = Qt::AltModifier;

// Translates just the two texts the tests compare as words. Any other key comes back unchanged, so
// a test can check which key was chosen without depending on its wording.
Translator english()
{
    return { [](const QString &key, const QVariantMap &) -> QString {
                if (key == u"screenLookup.hotkey.right")
                    return u"Right"_s;
                if (key == u"screenLookup.hotkey.conflict")
                    return u"This shortcut is used by another app. Choose a different one."_s;
                return key;
            },
        {} };
}

// The real controllers on a fake host, clock and tickers. Members are destroyed in reverse order,
// so the section goes before the controller, and the controller before the settings, platform and
// store it was given pointers to. Keep that order when adding members.
struct Rig {
    QTemporaryDir dir;
    KeyValueStore kv;
    std::unique_ptr<DictionarySettingsService> dictSettings;
    SignedInFlag signedIn { true };
    std::unique_ptr<ScreenLookupSettings> settings;
    ChannelMessenger messenger;
    FakeScreenLookupHost host { &messenger };
    MethodChannelScreenLookupPlatform platform { &messenger, ChannelNames::screenLookup };
    FakeClock clock;
    // Null until the controller calls its factory; the rig keeps this pointer only to reach the
    // ticker from a test.
    FakeTicker *healthTicker = nullptr;
    FakeTicker *sectionTicker = nullptr;
    std::unique_ptr<ScreenLookupController> controller;
    std::unique_ptr<ScreenLookupSectionController> section;

    // A test passes prepare when the host's replies must be in place before the controller first
    // talks to it. Replies changed after construction need a refresh to be seen.
    explicit Rig(bool enabled = true, std::function<void(FakeScreenLookupHost &)> prepare = {})
    {
        if (prepare)
            prepare(host);
        kv.open(dir.path());
        dictSettings = std::make_unique<DictionarySettingsService>(&kv, nullptr, nullptr);
        settings = std::make_unique<ScreenLookupSettings>(&kv);
        // Set before the controller exists, so it starts up with this value and does not see it as
        // a change.
        settings->setEnabled(enabled);
        ScreenLookupController::Options options;
        options.clock = &clock;
        // The lambda captures this and writes to the rig's member, so a Rig has to stay at the
        // address where it was built.
        options.makeTicker = [this]() -> Ticker * { return healthTicker = new FakeTicker(&clock); };
        options.watchLifecycle = false;
        controller = std::make_unique<ScreenLookupController>(
            dictSettings.get(), [] { return false; }, &signedIn, nullptr, [] { return false; }, [] {},
            &platform, nullptr, settings.get(), std::move(options));
        // The controller is started before the section is built on top of it, so the section
        // begins with a running controller.
        controller->onInit();
        ScreenLookupSectionController::Options sectionOptions;
        sectionOptions.makeTicker = [this]() -> Ticker * { return sectionTicker = new FakeTicker(&clock); };
        sectionOptions.translate = english();
        section
            = std::make_unique<ScreenLookupSectionController>(controller.get(), std::move(sectionOptions));
        settle();
    }
    // Runs the event loop many times without waiting on real time. One pass may not be enough,
    // since handling a queued reply can queue further work.
    static void settle()
    {
        for (int i = 0; i < 60; ++i)
            QCoreApplication::processEvents();
    }
    // The arguments of the setRecording calls in the order they were made: true, then false for
    // one complete recording.
    QList<QVariant> recordingCalls() const { return host.arguments(u"setRecording"_s); }
};

// The section is set from the test after loading. The text input at y 520 lies inside the 600 high
// window and gives the tests something focusable to click outside the section.
const char *fixture = R"(
import QtQuick
import Merlowave

Item {
    id: root
    property ScreenLookupSectionController section
    Column {
        width: 640
        ScreenLookupSection { section: root.section }
    }
    TextInput {
        objectName: "elsewhere"
        x: 20; y: 520; width: 300; height: 40
    }
}
)";
} // namespace

class TestScreenLookupSection : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    // Declared in the order store, app, engine, so the engine is destroyed first and its QML
    // objects are gone before the app and the store.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;

private Q_SLOTS:
    // A failure here makes Qt Test skip all the test functions, so they can use the engine without
    // checking it.
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
    }

    // Each row is a complete key sequence with its own timestamps in milliseconds, so the tap
    // limit is tested without waiting.
    void recorderRules_data()
    {
        // The key source travels as an int and is cast back to NativeKeys in recorderRules.
        QTest::addColumn<int>("native");
        QTest::addColumn<Keys>("events");
        QTest::addColumn<QString>("outcome"); // the saved hot key shown, "stop", or "" for nothing
        const int none = int(NativeKeys::None);
        const int x11 = int(NativeKeys::X11);
        const int mac = int(NativeKeys::Mac);
        QTest::newRow("Shift alone") << none << Keys { down(Qt::Key_Shift, shift), up(Qt::Key_Shift) }
                                     << QString();
        // The combination is saved when K goes down; no release is needed.
        QTest::newRow("Control Shift K")
            << none
            << Keys { down(Qt::Key_Control, ctrl), down(Qt::Key_Shift, ctrl | shift),
                   down(Qt::Key_K, ctrl | shift) }
            << u"⌃⇧K"_s;
        QTest::newRow("Option D: neither Control nor Command")
            << none << Keys { down(Qt::Key_Alt, alt), down(Qt::Key_D, alt), up(Qt::Key_D, alt) } << QString();
        // The press at 1000 and the release at 1400 are 400 ms apart, which still counts as a tap.
        // The next row releases at 1401, 401 ms later, and saves nothing, so the limit includes
        // 400.
        QTest::newRow("right Meta tapped")
            << none << Keys { down(Qt::Key_Super_R, {}, 1000), up(Qt::Key_Super_R, meta, 1400) }
            << u"Right ⌘"_s;
        QTest::newRow("right Meta held too long")
            << none << Keys { down(Qt::Key_Super_R, {}, 1000), up(Qt::Key_Super_R, meta, 1401) } << QString();
        // The hold lasts just 100 ms, but another key went down in between, and that spoils the
        // tap even though Shift is up again before Meta is.
        QTest::newRow("right Meta with Shift meanwhile")
            << none
            << Keys { down(Qt::Key_Super_R, {}, 0), down(Qt::Key_Shift, meta | shift, 50),
                   up(Qt::Key_Shift, meta, 80), up(Qt::Key_Super_R, meta, 100) }
            << QString();
        // Here the other key was down before Meta. The 50 ms hold is short enough, so it is the
        // Shift already held that rules the tap out.
        QTest::newRow("right Meta after another key")
            << none
            << Keys { down(Qt::Key_Shift, shift, 0), down(Qt::Key_Super_R, shift, 10),
                   up(Qt::Key_Super_R, shift, 60) }
            << QString();
        QTest::newRow("left Meta is no tap key")
            << none << Keys { down(Qt::Key_Super_L, {}, 0), up(Qt::Key_Super_L, meta, 50) } << QString();
        // A second key turns a possible tap into a combination. It is saved on the press of D, and
        // the side of Meta is dropped: ⌘D, not a right-hand variant.
        QTest::newRow("right Meta then D: Command D")
            << none << Keys { down(Qt::Key_Super_R, {}, 0), down(Qt::Key_D, meta, 50) } << u"⌘D"_s;
        // The repeat at 200 neither spoils the tap as another key would nor restarts its time; the
        // release at 300 is measured from the press at 0.
        QTest::newRow("auto-repeat changes nothing")
            << none
            << Keys { down(Qt::Key_Super_R, {}, 0),
                   [] {
                       RecorderKey k = down(Qt::Key_Super_R, meta, 200);
                       k.autoRepeat = true;
                       return k;
                   }(),
                   up(Qt::Key_Super_R, meta, 300) }
            << u"Right ⌘"_s;
        // Escape stops even with Control held, so Control-Escape cannot be recorded as a trigger.
        QTest::newRow("Escape") << none << Keys { down(Qt::Key_Escape, ctrl) } << u"stop"_s;
        // Qt gives the same Qt::Key_Control for both sides, so the side has to come from the
        // native values: 105 here is the right key, 37 in the next row is the left one.
        QTest::newRow("X11: right Control by its key code")
            << x11
            << Keys { down(Qt::Key_Control, ctrl, 0, 105, 0xffe4),
                   up(Qt::Key_Control, ctrl, 100, 105, 0xffe4) }
            << u"Right ⌃"_s;
        QTest::newRow("X11: left Control is no tap key")
            << x11
            << Keys { down(Qt::Key_Control, ctrl, 0, 37, 0xffe3), up(Qt::Key_Control, ctrl, 100, 37, 0xffe3) }
            << QString();
        // AltGr arrives as a key of its own and with no Alt modifier, yet it is saved as the right
        // Alt key, because the key code says which key it is.
        QTest::newRow("X11: AltGr on the right Alt key")
            << x11 << Keys { down(Qt::Key_AltGr, {}, 0, 108, 0xfe03), up(Qt::Key_AltGr, {}, 90, 108, 0xfe03) }
            << u"Right ⌥"_s;
        // The layout reports E, but key code 40 is looked up as D. The trigger belongs to the
        // physical key, so it stays in place when the layout changes.
        QTest::newRow("X11: the physical key, not the layout's letter")
            << x11 << Keys { down(Qt::Key_Control, ctrl, 0, 37), down(Qt::Key_E, ctrl, 10, 40) } << u"⌃D"_s;
        // With Shift held Qt reports an exclamation mark; key code 10 leads back to the digit 1,
        // and Shift is kept as a modifier.
        QTest::newRow("X11: shifted digit")
            << x11 << Keys { down(Qt::Key_Exclam, ctrl | shift, 0, 10) } << u"⌃⇧1"_s;
        // Control is held, which would otherwise be enough, but a key code with no entry gives
        // neither a save nor a stop.
        QTest::newRow("X11: a key outside the table")
            << x11 << Keys { down(Qt::Key_VolumeUp, ctrl, 0, 123) } << QString();
        // Qt on macOS reports Command as the Control modifier by default, so the recorder has to
        // map it back to show ⌘D.
        QTest::newRow("macOS: Command reported as Control")
            << mac << Keys { down(Qt::Key_D, ctrl, 0, 0, 2) } << u"⌘D"_s;
        // On macOS the side is read from the native virtual key, 61 here, while the scan code
        // stays 0. The release carries no modifiers, and the tap still counts.
        QTest::newRow("macOS: right Option")
            << mac << Keys { down(Qt::Key_Alt, alt, 0, 0, 61), up(Qt::Key_Alt, {}, 200, 0, 61) }
            << u"Right ⌥"_s;
        // F5 lies outside the printable range, so the event has no label and the name must come
        // from the key itself.
        QTest::newRow("F5 with Control") << none << Keys { down(Qt::Key_F5, ctrl) } << u"⌃F5"_s;
        QTest::newRow("comma with Meta") << none << Keys { down(Qt::Key_Comma, meta) } << u"⌘,"_s;
    }
    void recorderRules()
    {
        QFETCH(int, native);
        QFETCH(Keys, events);
        QFETCH(QString, outcome);
        // A new recorder for each row, so no held key or pending tap carries over from the row
        // before.
        HotkeyRecorder recorder { NativeKeys(native) };
        QString got;
        // Feeding ends at the first save or stop, as a real recording would. Events that yield
        // nothing leave got empty, which is what the rows without an outcome expect.
        for (const RecorderKey &e : events) {
            const HotkeyRecorder::Result r = recorder.feed(e);
            if (r.stop)
                got = u"stop"_s;
            if (r.save) {
                QVERIFY(r.save->isValid());
                got = r.save->displayText(u"Right"_s, HotkeyNaming::Symbols);
            }
            if (!got.isEmpty())
                break;
        }
        QCOMPARE(got, outcome);
    }

    // Each row lists the expected tiles in the order in which tilesFollowTheState collects them; a
    // row with the right tiles in another order would fail.
    void tilesFollowTheState_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("enhanced");
        QTest::addColumn<QVariantMap>("permissions");
        QTest::addColumn<QString>("configure");
        QTest::addColumn<QStringList>("tiles");
        // The three flags are accessibility, screen recording and whether the system can recognise
        // text, as the replies below use them.
        const QVariantMap granted = FakeScreenLookupHost::permissionsReply(true, true, true);
        const QVariantMap noAccessibility = FakeScreenLookupHost::permissionsReply(false, false, true);
        const QVariantMap noRecording = FakeScreenLookupHost::permissionsReply(true, false, true);
        const QVariantMap oldSystem = FakeScreenLookupHost::permissionsReply(true, false, false);
        QTest::newRow("signed out") << false << false << false << granted << u"ok"_s
                                    << QStringList { u"login"_s };
        QTest::newRow("off") << true << false << false << granted << u"ok"_s << QStringList();
        QTest::newRow("on") << true << true << false << granted << u"ok"_s
                            << QStringList { u"hotkey"_s, u"enhanced"_s };
        // Enhanced is on and screen recording is not granted, but without text recognition both
        // the enhanced tile and the request for screen recording stay hidden.
        QTest::newRow("no text recognition on this system")
            << true << true << true << oldSystem << u"ok"_s << QStringList { u"hotkey"_s };
        // The host reports a conflict too, but the missing permission comes first: neither the
        // warning nor the red key cap appears until it is granted.
        QTest::newRow("no accessibility: the permission tile, no warning")
            << true << true << false << noAccessibility << u"conflict"_s
            << QStringList { u"hotkey"_s, u"enhanced"_s, u"accessibility"_s };
        QTest::newRow("conflict: the warning and a red key cap")
            << true << true << false << granted << u"conflict"_s
            << QStringList { u"hotkey"_s, u"warning"_s, u"danger"_s, u"enhanced"_s };
        QTest::newRow("enhanced without screen recording")
            << true << true << true << noRecording << u"ok"_s
            << QStringList { u"hotkey"_s, u"enhanced"_s, u"screenRecording"_s };
    }
    void tilesFollowTheState()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, enabled);
        QFETCH(bool, enhanced);
        QFETCH(QVariantMap, permissions);
        QFETCH(QString, configure);
        QFETCH(QStringList, tiles);
        // The replies go in through prepare, so the controller's start already sees this row's
        // permissions and configure result.
        Rig r(enabled, [&](FakeScreenLookupHost &host) {
            host.replies.insert(u"permissions"_s, permissions);
            host.replies.insert(u"configure"_s, configure);
        });
        r.signedIn.set(signedIn);
        // Set on the settings directly, not through the section, so that the state changes without
        // the section's own handling of the switch.
        r.settings->setEnhanced(enhanced);
        r.controller->refreshPermissions();
        Rig::settle();
        const ScreenLookupSectionController &s = *r.section;
        // What is visible is gathered into one list, so a single comparison catches a tile that is
        // missing as well as one that should not be there.
        QStringList shown;
        if (!s.signedIn())
            shown << u"login"_s;
        if (s.enabled())
            shown << u"hotkey"_s;
        if (s.warningVisible())
            shown << u"warning"_s;
        if (s.capFrame() == u"danger")
            shown << u"danger"_s;
        if (s.enhancedVisible())
            shown << u"enhanced"_s;
        if (s.accessibilityTileVisible())
            shown << u"accessibility"_s;
        if (s.screenRecordingTileVisible())
            shown << u"screenRecording"_s;
        QCOMPARE(shown, tiles);
        if (s.warningVisible())
            QCOMPARE(s.warningMessage(), u"This shortcut is used by another app. Choose a different one."_s);
    }

    void restartAfterAskingForScreenRecording()
    {
        Rig r;
        // The rig has already started with its default replies, so the new one takes effect only
        // with the refresh that follows.
        r.host.replies.insert(u"permissions"_s, FakeScreenLookupHost::permissionsReply(true, false, true));
        r.controller->refreshPermissions();
        // Goes through the section, as the user's switch does. That path asks for screen
        // recording, which is what makes the restart button appear.
        r.section->setEnhanced(true);
        Rig::settle();
        QVERIFY(r.section->screenRecordingTileVisible());
        QVERIFY(r.section->restartVisible()); // switching on asked for it
        // Drops the calls made so far, so the list compared below holds only what the two buttons
        // send, in order.
        r.host.clear();
        r.section->grantScreenRecording();
        r.section->relaunch();
        Rig::settle();
        QCOMPARE(r.host.methods(), QStringList({ u"openPermissionSettings"_s, u"relaunch"_s }));
        QVERIFY(!r.section->resetVisible());
        // Reset is offered only for a hot key other than the default, so it is hidden before this
        // line and shown after it.
        r.settings->setHotkey(ScreenLookupHotkey::tap(ModifierTapKey::ControlRight));
        QVERIFY(r.section->resetVisible());
        // The section uses the desktop's key names, whereas recorderRules asks for symbols and
        // would show "Right ⌃" for the same key.
        QCOMPARE(r.section->hotkeyText(), u"Right Ctrl"_s);
        r.section->resetHotkey();
        QVERIFY(r.settings->hotkey().isDefault());
    }

    void refreshedEveryTwoSecondsWhileShown()
    {
        Rig r;
        r.section->appear();
        QCOMPARE(r.controller->settingsVisible(), 1);
        QCOMPARE(r.sectionTicker->intervalMs(), ScreenLookupSectionController::refreshIntervalMs);
        // Counted after appear, so a request made on appearing is not mistaken for a timed one.
        const int permissions = r.host.count(u"permissions"_s);
        // At one refresh every 2000 ms, moving the fake clock 4000 ms on gives exactly two more
        // permission requests.
        r.sectionTicker->advance(4000);
        Rig::settle();
        QCOMPARE(r.host.count(u"permissions"_s), permissions + 2);
        r.settings->setEnabled(false);
        Rig::settle();
        // A new baseline after settling, because switching off may itself lead to a request; from
        // here on the count must not move.
        const int off = r.host.count(u"permissions"_s);
        r.sectionTicker->advance(4000);
        Rig::settle();
        QCOMPARE(r.host.count(u"permissions"_s), off); // only while screen lookup is on
        // The second call must change nothing: the controller counts visible settings, and the
        // count has to end at 0 and not go below it.
        r.section->disappear();
        r.section->disappear();
        QCOMPARE(r.controller->settingsVisible(), 0);
        QVERIFY(!r.sectionTicker->isActive());
    }

    // The same toggle is tried twice, signed out and then signed in, so the sign-in state is the
    // one thing that can explain the different results.
    void signedOutSwitchDoesNothing()
    {
        Rig r(false);
        r.signedIn.set(false);
        r.section->toggleEnabled();
        QVERIFY(!r.settings->enabled());
        r.signedIn.set(true);
        r.section->toggleEnabled();
        QVERIFY(r.settings->enabled());
    }

    void recordingWithRealKeys()
    {
        // The rig is declared before the window and the root item, so it outlives them even when a
        // failed check leaves the function early.
        Rig r;
        std::unique_ptr<QQuickWindow> window;
        std::unique_ptr<QQuickItem> root;
        // Returns an empty string on success, otherwise the reason it failed. The lambda hands the
        // rig's section controller to the fixture's root item.
        const QString failure = TestSupport::showInWindow(m_engine.get(), fixture,
            QUrl(u"qrc:/tests/ScreenLookupSectionFixture.qml"_s), QSize(700, 600), window, root,
            [&r](QQuickItem *item) { item->setProperty("section", QVariant::fromValue(r.section.get())); });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        window->requestActivate();
        // Key events reach the focused item only in an active window, so the test waits for
        // activation before sending any.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(r.section->shown()); // the section counts as shown while on screen
        QCOMPARE(r.controller->settingsVisible(), 1);
        QQuickItem *content = window->contentItem();
        QQuickItem *cap = TestSupport::findShown(content, u"screen-lookup-hotkey-cap"_s);
        QQuickItem *catcher = TestSupport::findItem(content, u"screen-lookup-hotkey"_s);
        QQuickItem *text = TestSupport::findShown(content, u"screen-lookup-hotkey-text"_s);
        QVERIFY(cap && catcher && text);
        QCOMPARE(text->property("text").toString(), u"Ctrl+Alt+D"_s);
        // The centre is worked out only once layout is finished. Computed earlier, it could point
        // to where the item was before the Reset button appeared or went away.
        const auto click = [&](QQuickItem *item) {
            QVERIFY(QQuickTest::qWaitForPolish(window.get())); // the row of the cap and Reset is laid out
            QTest::mouseClick(window.get(), Qt::LeftButton, {},
                item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
            Rig::settle();
        };

        // Shift alone saves nothing; Control-Shift-K is the new trigger.
        click(cap);
        QVERIFY(r.section->recording());
        // The catcher has to hold the focus, since it is the item that receives the key events
        // sent to the window.
        QVERIFY(catcher->hasActiveFocus());
        // The host is told once that recording has begun, so that it lets go of its trigger while
        // keys are being pressed.
        QCOMPARE(r.recordingCalls(), QList<QVariant> { true });
        QCOMPARE(r.section->capFrame(), u"accent"_s);
        QCOMPARE(text->property("text").toString(), u"Press a shortcut"_s);
        // The recorder asks in the desktop's key names.
        QQuickItem *tile = TestSupport::findShown(content, u"screen-lookup-hotkey-tile"_s);
        QVERIFY(tile);
        QCOMPARE(tile->property("subtitle").toString(), u"screenLookup.hotkey.hint.linux"_s);
        QTest::keyPress(window.get(), Qt::Key_Shift, Qt::ShiftModifier);
        QTest::keyRelease(window.get(), Qt::Key_Shift);
        // A press and release of Shift yields no outcome, and recording stays open for the next
        // attempt.
        QVERIFY(r.section->recording());
        QTest::keyPress(window.get(), Qt::Key_Control, Qt::ControlModifier);
        QTest::keyPress(window.get(), Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyPress(window.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        Rig::settle();
        // Recording is over although the three keys are still down: the press of K was enough.
        QVERIFY(!r.section->recording());
        QVERIFY(!catcher->hasActiveFocus());
        // Exactly one start and one stop: losing the focus as recording ends must not report a
        // second stop.
        QCOMPARE(r.recordingCalls(), QList<QVariant>({ true, false }));
        QCOMPARE(text->property("text").toString(), u"Ctrl+Shift+K"_s);
        // The new trigger has also reached the host, in the latest configure call, and is not just
        // shown in the section.
        QCOMPARE(
            r.host.arguments(u"configure"_s).last().toMap().value(u"hotkey"_s).toMap().value(u"keyLabel"_s),
            QVariant(u"K"_s));
        QTest::keyRelease(window.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyRelease(window.get(), Qt::Key_Shift, Qt::ControlModifier);
        QTest::keyRelease(window.get(), Qt::Key_Control);
        QVERIFY(TestSupport::findShown(content, u"screen-lookup-hotkey-reset"_s));

        // A tap of the right Meta key; then one held too long.
        click(cap);
        // The two events are sent back to back, well within the 400 ms a tap may last.
        QTest::keyPress(window.get(), Qt::Key_Super_R);
        QTest::keyRelease(window.get(), Qt::Key_Super_R, Qt::MetaModifier);
        Rig::settle();
        QCOMPARE(r.settings->hotkey(), ScreenLookupHotkey::tap(ModifierTapKey::MetaRight));
        QCOMPARE(text->property("text").toString(), u"Right Super"_s);
        click(cap);
        QTest::keyPress(window.get(), Qt::Key_Super_R);
        // The wait is 50 ms over the 400 ms limit. The hold can only turn out longer on a slow
        // machine, which still gives the same result.
        QTest::qWait(450); // the events carry the time they were sent
        QTest::keyRelease(window.get(), Qt::Key_Super_R, Qt::MetaModifier);
        // A hold that is too long saves nothing but does not end the recording either, so the
        // Escape below still has something to stop.
        QVERIFY(r.section->recording());

        // Escape stops without saving, and so does a click elsewhere.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        Rig::settle();
        QVERIFY(!r.section->recording());
        // The trigger from the earlier tap is still there, so neither the long hold nor Escape has
        // replaced it.
        QCOMPARE(r.settings->hotkey(), ScreenLookupHotkey::tap(ModifierTapKey::MetaRight));
        click(cap);
        QVERIFY(r.section->recording());
        // The text input takes the focus from the catcher, and losing the focus ends the
        // recording.
        click(TestSupport::findItem(content, u"elsewhere"_s));
        QVERIFY(!r.section->recording());
        QCOMPARE(r.recordingCalls().last(), QVariant(false));

        // A tap on the tile while recording stops it; Reset brings the default back.
        click(cap);
        click(TestSupport::findShown(content, u"screen-lookup-hotkey-tile"_s));
        QVERIFY(!r.section->recording());
        // The button is there because the right Meta tap is still the saved trigger; the cancelled
        // recordings did not change it.
        click(TestSupport::findShown(content, u"screen-lookup-hotkey-reset"_s));
        QVERIFY(r.settings->hotkey().isDefault());
        QVERIFY(!TestSupport::findShown(content, u"screen-lookup-hotkey-reset"_s));

        // The section going away while recording lets the host have its trigger back.
        click(cap);
        QVERIFY(r.section->recording());
        // Destroys the QML items while the rig and its section controller live on, so the stop has
        // to be sent by the section leaving the screen and not by the controller's destructor.
        root.reset();
        Rig::settle();
        QCOMPARE(r.recordingCalls().last(), QVariant(false));
        // The visible count is given back too, although the test never called disappear itself.
        QCOMPARE(r.controller->settingsVisible(), 0);
    }
};

// The last test needs a real window and key events, so this main creates a GUI application.
QTEST_MAIN(TestScreenLookupSection)
#include "tst_screen_lookup_section.moc"
