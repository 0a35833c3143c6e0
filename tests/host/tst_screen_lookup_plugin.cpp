// The host's screen lookup controller over fakes (triggers, reader, the library's end) with the
// real panel drawn offscreen: configure and arming, the trigger's guards, the read results, the
// panel's events and the window-close host's status-item rule; the session's accessibility
// switch against a stand-in launcher on a private bus.
#include "channel_names.h"
#include "linux/session_accessibility.h"
#include "method_channel.h"
#include "screen_lookup_input_monitor.h"
#include "screen_lookup_panel_controller.h"
#include "screen_lookup_plugin.h"
#include "window_close_host.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <deque>

using namespace Qt::StringLiterals;
using Kind = ScreenWordResult::Kind;

namespace {

// Starting it reports success and nothing more, and it never produces an input event. Cards in
// these tests therefore close only through calls the test makes itself.
struct FakeMonitor : ScreenLookupInputMonitor {
    bool running = false;
    bool start() override { return running = true; }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
};

struct FakeHotKey : ScreenLookupHotKey {
    // The answer for the next registerHotKey call. Any value but Ok leaves the key unregistered,
    // as when another program holds the combination.
    ScreenLookupHotKeyStatus answer = ScreenLookupHotKeyStatus::Ok;
    bool registered = false;
    QStringList modifiers;
    // Starts at -1, so a usage of 0, which a value of the wrong type becomes, can be told apart
    // from a hot key that was never registered.
    qint64 usage = -1;
    // Counts attempts, failed ones too. `registered` alone could not show a registration that was
    // made and then taken back.
    int registrations = 0;
    ScreenLookupHotKeyStatus registerHotKey(const QStringList &m, qint64 u) override
    {
        ++registrations;
        modifiers = m;
        usage = u;
        registered = answer == ScreenLookupHotKeyStatus::Ok;
        return answer;
    }
    void unregister() override { registered = false; }
    bool isRegistered() const override { return registered; }
};

struct FakeTap : ScreenLookupModifierTap {
    bool canStart = true;
    QString key;
    // An empty key stands for "not armed", so a start that fails also clears a key armed before
    // it.
    bool start(const QString &name) override
    {
        key = canStart ? name : QString();
        return canStart;
    }
    void stop() override { key.clear(); }
    bool isArmed() const override { return !key.isEmpty(); }
};

// Answers reads from queues; `hold` makes the accessibility read wait (on the reader thread)
// until released, so a second trigger comes during the read.
struct FakeReader : ScreenWordReader {
    // Guards the accessibility queue and the list of points, because readAccessibility runs on the
    // reader thread while the test fills and checks them from its own.
    QMutex mutex;
    std::deque<ScreenWordResult> accessibility;
    std::deque<ScreenWordResult> recognition;
    QList<QPoint> accessibilityPoints;
    QList<QPoint> recognitionPoints;
    std::function<void(ScreenWordResult)> pendingRecognition;
    bool holdRecognition = false;
    // Null means no waiting. A test that sets it must release one permit for each read, or the
    // reader thread stays blocked.
    QSemaphore *hold = nullptr;
    bool trusted = true;
    bool capture = true;

    // The wait comes before the lock is taken, so a held read does not block the mutex, and its
    // point is recorded only after release. With an empty queue the answer is "unsupported", which
    // leads on to recognition when enhanced lookup and capture are both on.
    ScreenWordResult readAccessibility(QPoint point) override
    {
        if (hold)
            hold->acquire();
        QMutexLocker lock(&mutex);
        accessibilityPoints.append(point);
        if (accessibility.empty())
            return ScreenWordResult::unsupported();
        ScreenWordResult r = accessibility.front();
        accessibility.pop_front();
        return r;
    }
    // Picks its result at the time of the call, then either parks the completion for the test to
    // run or posts it to the application's event loop. Posting means the completion never runs
    // inside this call, so the caller sees an asynchronous answer.
    void readRecognizedText(QPoint point, std::function<void(ScreenWordResult)> completion) override
    {
        recognitionPoints.append(point);
        ScreenWordResult r = recognition.empty() ? ScreenWordResult::noWord() : recognition.front();
        if (!recognition.empty())
            recognition.pop_front();
        if (holdRecognition) {
            // The parked function ignores its argument and delivers the result taken from the
            // queue, so a test may call it with an empty value and still get the queued word.
            pendingRecognition = [completion, r](ScreenWordResult) { completion(r); };
            return;
        }
        QMetaObject::invokeMethod(
            qApp, [completion, r] { completion(r); }, Qt::QueuedConnection);
    }
    bool accessibilityAvailable() override { return trusted; }
    bool screenCaptureAvailable() override { return capture; }
};

// The keys on the left are what the "toast" column of readResults_data holds. The test looks the
// text up here and compares it with the toast's message.
const QVariantMap strings { { u"notWord"_s, u"No English word found"_s },
    { u"unsupported"_s, u"This app doesn't support lookup. Try turning on Enhanced Lookup."_s },
    { u"unsupportedPlain"_s, u"This app doesn't support lookup"_s }, { u"appName"_s, u"Merlowave"_s },
    { u"trayShow"_s, u"Show Main Window"_s }, { u"trayQuit"_s, u"Quit"_s } };

// The library's end: records the host's calls and answers "mdictResource" as told.
struct Library {
    MethodChannel channel;
    QList<std::pair<QString, QVariant>> calls;
    std::function<MethodResult(const QVariant &)> resource;

    // Opens the other side of the same channel on the rig's messenger, so calls go through the
    // real message path in both directions without the real library.
    explicit Library(ChannelMessenger *messenger)
        : channel(messenger, ChannelNames::screenLookup, ChannelSide::Library)
    {
        channel.setMethodCallHandler(
            [this](const QString &method, const QVariant &args, const MethodReply &reply) {
                // The call is recorded before it is answered, so the last element of `calls` is
                // the newest call from the host.
                calls.append({ method, args });
                if (method == u"mdictResource"_s && resource)
                    reply(resource(args));
                else
                    reply(MethodResult::success());
            });
    }
    int count(const QString &method) const
    {
        return int(
            std::count_if(calls.begin(), calls.end(), [&](const auto &c) { return c.first == method; }));
    }
    // Makes an asynchronous channel call look synchronous by running the event loop until the
    // reply comes, for at most 10 seconds. Other queued work, such as messages from the host, may
    // be handled during that time.
    MethodResult call(const QString &method, const QVariant &args = {})
    {
        std::optional<MethodResult> result;
        channel.invokeMethod(method, args, [&result](const MethodResult &r) { result = r; });
        // The condition is tested before any waiting, so a reply given within invokeMethod itself
        // is also accepted. A timeout becomes an error result, and callers that check isSuccess
        // fail on it.
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000))
            return MethodResult::error(u"TEST_TIMEOUT"_s);
        return *result;
    }
};

// "tapKey" is left out altogether when no tap is given. The plugin takes a hot key map without it
// as an order to clear the tap key.
QVariantMap hotKey(
    const QStringList &modifiers, qint64 usage, const std::optional<QString> &tap = std::nullopt)
{
    QVariantMap map { { u"modifiers"_s, QVariant(modifiers) }, { u"usbHidUsage"_s, usage },
        { u"keyLabel"_s, u"D"_s } };
    if (tap)
        map.insert(u"tapKey"_s, *tap);
    return map;
}

// Without a key the map has no "hotkey" entry, which keeps the trigger configured earlier. That
// differs from passing an empty hot key map, which replaces it.
QVariantMap configuration(
    bool active, const std::optional<QVariantMap> &key = std::nullopt, bool enhanced = false)
{
    QVariantMap map { { u"active"_s, active }, { u"enhanced"_s, enhanced } };
    if (key)
        map.insert(u"hotkey"_s, *key);
    return map;
}

// One controller with its fakes.
struct Rig {
    // The order of the members matters: they are destroyed from last to first, so the plugin goes
    // first, while the messenger, window, reader and counters it refers to still exist.
    ChannelMessenger messenger;
    Library library { &messenger };
    QWindow mainWindow;
    // This and `tap` are plain pointers to fakes that are handed over to the plugin, so they may
    // be used only while the plugin lives.
    FakeHotKey *hotKey = nullptr;
    FakeTap *tap = nullptr;
    std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>();
    QList<QUrl> opened;
    int starts = 0;
    bool startWorks = true;
    int quits = 0;
    // The pointer position the plugin reads at each trigger. Tests change it before triggering
    // rather than moving a real pointer.
    QPointF cursor { 300, 200 };
    std::unique_ptr<ScreenLookupPlugin> plugin;

    // Replaces each outside effect with a counter, a list or an empty function. With a
    // window-close host the plugin's active state also drives that host, and with a session the
    // accessibility switch is the one on that session's bus.
    explicit Rig(WindowCloseHost *windowClose = nullptr, std::shared_ptr<SessionAccessibility> session = {})
    {
        ScreenLookupPlugin::Parts parts;
        auto key = std::make_unique<FakeHotKey>();
        auto modifierTap = std::make_unique<FakeTap>();
        // The addresses are taken before the moves below, after which `key` and `modifierTap` are
        // null.
        hotKey = key.get();
        tap = modifierTap.get();
        parts.hotKey = std::move(key);
        parts.modifierTap = std::move(modifierTap);
        parts.reader = reader;
        // A factory rather than a finished panel, because the plugin creates the panel only when
        // it is first needed.
        parts.makePanel = [] {
            return std::make_unique<ScreenLookupPanelController>(nullptr, std::make_unique<FakeMonitor>());
        };
        parts.cursor = [this] { return cursor; };
        // A fixed height makes the card's placement independent of the real screen.
        // presentSendsLookupAndRenders relies on it when it triggers at y = 700.
        parts.primaryScreenHeight = [] { return 800.0; };
        parts.openUrl = [this](const QUrl &url) { opened.append(url); };
        parts.startNewInstance = [this] {
            ++starts;
            return startWorks;
        };
        parts.quit = [this] { ++quits; };
        parts.sessionAccessibility = std::move(session);
        // Only without a session is the request replaced by an empty function. With one, Parts
        // keeps its own default, so that accessibilitySwitch can see the request reach the bus.
        if (!parts.sessionAccessibility)
            parts.requestAccessibility = [] {};
        parts.openPermissionSettings = [](const QString &) {};
        plugin = std::make_unique<ScreenLookupPlugin>(&messenger, &mainWindow, std::move(parts), windowClose);
    }

    // Returns the status text the library would get, such as "ok", "conflict" or "restricted". A
    // call that fails or times out gives "failed", which matches no expected status.
    QString configure(const QVariantMap &map)
    {
        const MethodResult r = library.call(u"configure"_s, map);
        return r.isSuccess() ? r.value.toString() : u"failed"_s;
    }
    // A trigger and its whole read.
    bool trigger()
    {
        // The spy is connected before the trigger so the signal cannot be missed. wait() returns
        // true only for a signal that arrives while it waits, which holds here because the read
        // ends through the event loop. For a trigger that a guard should drop, call onTrigger
        // directly, or this waits the full 10 seconds.
        QSignalSpy finished(plugin.get(), &ScreenLookupPlugin::readFinished);
        plugin->onTrigger();
        return finished.wait(10000);
    }
    // Works before any card was shown too, as openUrlFilter needs. Use panelIfMade on the plugin
    // to check that no panel exists yet.
    ScreenLookupPanelController *panel() { return plugin->panel(); }
};

} // namespace

// Qt Test runs the private slots in the order declared here and runs a test once for each row of
// the slot with the same name plus "_data". Each test builds its own rig, so no fake carries state
// into the next.
class TestScreenLookupPlugin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void configureArmsOneTrigger();
    void recordingArmsNothing();
    void hotKeyStatuses_data();
    void hotKeyStatuses();
    void configureOffDismissesTheCard();
    void triggerGuards();
    void readResults_data();
    void readResults();
    void secondTriggerDuringAReadIsIgnored();
    void presentSendsLookupAndRenders();
    void closePanelAgainstDismissed();
    void openUrlFilter_data();
    void openUrlFilter();
    void resourcesOverTheChannel();
    void healthAndPermissions();
    void accessibilitySwitch_data();
    void accessibilitySwitch();
    void relaunchQuitsOnlyAfterAStart();
    void unknownMethod();
    void statusItemRule();
};

void TestScreenLookupPlugin::configureArmsOneTrigger()
{
    Rig rig;
    // A static function, so the answer belongs to the process and not to this rig. It must be
    // false before the first configure, and then it follows "active".
    QVERIFY(!ScreenLookupPlugin::keepsRunningWhenClosed());
    QCOMPARE(rig.configure(configuration(true, hotKey({ u"control"_s, u"alt"_s }, 7))), u"ok"_s);
    QVERIFY(ScreenLookupPlugin::keepsRunningWhenClosed());
    QVERIFY(rig.hotKey->registered);
    QCOMPARE(rig.hotKey->modifiers, QStringList({ u"control"_s, u"alt"_s }));
    QCOMPARE(rig.hotKey->usage, 7);
    QVERIFY(!rig.tap->isArmed());

    // The tap beats the hot key; only one is armed.
    QCOMPARE(rig.configure(configuration(true, hotKey({ u"control"_s }, 7, u"controlRight"_s))), u"ok"_s);
    QCOMPARE(rig.tap->key, u"controlRight"_s);
    QVERIFY(!rig.hotKey->registered);

    // Without "hotkey" the tap key stays.
    QCOMPARE(rig.configure(configuration(true)), u"ok"_s);
    // Leaving "hotkey" out changes only the other settings: the trigger configured before is armed
    // again, here the tap on controlRight.
    QCOMPARE(rig.tap->key, u"controlRight"_s);
    QCOMPARE(rig.plugin->tapKey(), std::optional<QString>(u"controlRight"_s));

    // A map without "tapKey" clears it and arms the hot key again; wrong types read as defaults.
    QVariantMap odd { { u"modifiers"_s, QVariantList { u"control"_s, 3 } }, { u"usbHidUsage"_s, u"7"_s } };
    QCOMPARE(rig.configure(configuration(true, odd)), u"ok"_s);
    QVERIFY(!rig.tap->isArmed());
    QVERIFY(rig.hotKey->registered);
    // One element that is not text spoils the whole list: "control" and 3 together give no
    // modifiers, not just "control".
    QCOMPARE(rig.hotKey->modifiers, QStringList());
    // The text "7" is not converted to the number 7. It counts as a wrong type and reads as 0.
    QCOMPARE(rig.hotKey->usage, 0);
    // A whole double (as JSON gives numbers) is a usage too.
    QCOMPARE(rig.configure(configuration(true, QVariantMap { { u"usbHidUsage"_s, 9.0 } })), u"ok"_s);
    QCOMPARE(rig.hotKey->usage, 9);

    // Inactive: nothing armed, still "ok"; "active" of another type is false.
    QCOMPARE(rig.configure({ { u"active"_s, u"true"_s } }), u"ok"_s);
    QVERIFY(!rig.plugin->isActive());
    QVERIFY(!rig.hotKey->registered);
    QVERIFY(!ScreenLookupPlugin::keepsRunningWhenClosed());
    // Not a map at all: the same.
    QCOMPARE(rig.library.call(u"configure"_s, 5).value, QVariant(u"ok"_s));
}

void TestScreenLookupPlugin::recordingArmsNothing()
{
    Rig rig;
    rig.reader->accessibility.push_back(ScreenWordResult::found(u"hello"_s));
    QVERIFY(rig.library.call(u"setRecording"_s, true).isSuccess());
    // Configuring during a recording still answers "ok". The settings are stored and armed once
    // the recording ends.
    QCOMPARE(rig.configure(configuration(true, hotKey({ u"control"_s }, 7))), u"ok"_s);
    QVERIFY(!rig.hotKey->registered);
    // Zero attempts shows that the key was not even registered for a moment, which could have
    // swallowed the combination the user is recording.
    QCOMPARE(rig.hotKey->registrations, 0);
    // Nothing armed, so no trigger can come; the library's "false" arms again.
    QVERIFY(rig.library.call(u"setRecording"_s, false).isSuccess());
    // No new configure was sent, so this registration must come from the settings stored during
    // the recording.
    QVERIFY(rig.hotKey->registered);
    // Not a bool: not recording.
    QVERIFY(rig.library.call(u"setRecording"_s, true).isSuccess());
    QVERIFY(!rig.hotKey->registered);
    QVERIFY(rig.library.call(u"setRecording"_s, u"yes"_s).isSuccess());
    QVERIFY(rig.hotKey->registered);
}

void TestScreenLookupPlugin::hotKeyStatuses_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("tapStarts");
    QTest::addColumn<bool>("withTap");
    QTest::addColumn<QString>("status");
    QTest::newRow("hot key taken") << int(ScreenLookupHotKeyStatus::Conflict) << true << false << "conflict";
    QTest::newRow("hot key restricted")
        << int(ScreenLookupHotKeyStatus::Restricted) << true << false << "restricted";
    // The plugin does not fall back to the hot key when the tap cannot start, although the hot key
    // here would answer Ok. The status tells of the tap alone.
    QTest::newRow("tap cannot start") << int(ScreenLookupHotKeyStatus::Ok) << false << true << "restricted";
    // With a tap key the hot key is not tried, so its conflict must not show in the status.
    QTest::newRow("tap over a taken hot key")
        << int(ScreenLookupHotKeyStatus::Conflict) << true << true << "ok";
}

void TestScreenLookupPlugin::hotKeyStatuses()
{
    QFETCH(int, answer);
    QFETCH(bool, tapStarts);
    QFETCH(bool, withTap);
    QFETCH(QString, status);
    Rig rig;
    rig.hotKey->answer = ScreenLookupHotKeyStatus(answer);
    rig.tap->canStart = tapStarts;
    const auto tap = withTap ? std::optional<QString>(u"altRight"_s) : std::nullopt;
    QCOMPARE(rig.configure(configuration(true, hotKey({ u"meta"_s }, 7, tap))), status);
}

void TestScreenLookupPlugin::configureOffDismissesTheCard()
{
    Rig rig;
    rig.configure(configuration(true, hotKey({ u"control"_s }, 7)));
    rig.reader->accessibility.push_back(ScreenWordResult::found(u"hello"_s));
    QVERIFY(rig.trigger());
    QVERIFY(rig.panel()->isPanelVisible());
    QCOMPARE(rig.configure(configuration(false)), u"ok"_s);
    QVERIFY(!rig.panel()->isPanelVisible());
    // Polled because the message travels to the library through the channel and need not have
    // arrived when configure returns.
    QTRY_COMPARE(rig.library.count(u"dismissed"_s), 1);
    QVERIFY(!rig.hotKey->registered);
    // Off again with the card hidden: no second "dismissed".
    rig.configure(configuration(false));
    // Gives a wrongly sent second message time to arrive. Counting at once could pass before it
    // was delivered.
    QTest::qWait(20);
    QCOMPARE(rig.library.count(u"dismissed"_s), 1);
}

void TestScreenLookupPlugin::triggerGuards()
{
    Rig rig;
    // This single word stays in the queue through all the dropped triggers and is used by the one
    // that is let through after the main window is hidden.
    rig.reader->accessibility.push_back(ScreenWordResult::found(u"hello"_s));
    // Inactive.
    rig.plugin->onTrigger();
    // An accepted trigger sets isReading before onTrigger returns, so checking it straight away is
    // enough to show that the guard dropped this one.
    QVERIFY(!rig.plugin->isReading());
    rig.configure(configuration(true, hotKey({ u"control"_s }, 7)));
    // Without accessibility.
    rig.reader->trusted = false;
    rig.plugin->onTrigger();
    QVERIFY(!rig.plugin->isReading());
    rig.reader->trusted = true;
    // Over our own visible main window.
    rig.mainWindow.setGeometry(100, 100, 400, 300);
    rig.mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.mainWindow));
    // The window covers x from 100 to 500 and y from 100 to 400, so the point (150, 150) lies
    // inside it.
    rig.cursor = QPointF(150, 150);
    rig.plugin->onTrigger();
    QVERIFY(!rig.plugin->isReading());
    // No trigger so far reached the reader, so the guards act before a read and do not just
    // discard its result.
    QCOMPARE(rig.reader->accessibilityPoints.size(), 0);
    // Hidden, the same place is another application's.
    rig.mainWindow.hide();
    QVERIFY(rig.trigger());
    QCOMPARE(rig.reader->accessibilityPoints, QList<QPoint>({ QPoint(150, 150) }));
    QVERIFY(rig.panel()->isPanelVisible());
    // Over the card itself.
    rig.cursor = rig.panel()->panelWindow()->geometry().center();
    rig.plugin->onTrigger();
    QVERIFY(!rig.plugin->isReading());
    // Still the one read made earlier: a trigger over the card is dropped before the reader is
    // asked.
    QCOMPARE(rig.reader->accessibilityPoints.size(), 1);
}

// Each row gives the accessibility result and the two conditions, then what must follow.
// Recognition is expected only when enhanced lookup is on, capture is available and the first
// result is "no word" or "unsupported".
void TestScreenLookupPlugin::readResults_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<bool>("enhanced");
    QTest::addColumn<bool>("capture");
    QTest::addColumn<int>("recognized"); // -1: no recognition expected
    QTest::addColumn<QString>("toast"); // empty: no toast
    QTest::addColumn<bool>("card");
    QTest::newRow("word") << int(Kind::Word) << false << true << -1 << "" << true;
    // A first result of OwnApp ends the read silently even where recognition would be possible: no
    // toast, no card and no second read.
    QTest::newRow("own app") << int(Kind::OwnApp) << true << true << -1 << "" << false;
    QTest::newRow("no word") << int(Kind::NoWord) << false << true << -1 << "notWord" << false;
    // This is the one case with the longer text, which advises turning on Enhanced Lookup. That
    // advice makes sense only while it is off and capture is available.
    QTest::newRow("unsupported, enhanced off")
        << int(Kind::Unsupported) << false << true << -1 << "unsupported" << false;
    // Without capture, turning on Enhanced Lookup would not help, so the plain text is shown.
    QTest::newRow("unsupported, no capture")
        << int(Kind::Unsupported) << false << false << -1 << "unsupportedPlain" << false;
    QTest::newRow("unsupported, enhanced, no capture")
        << int(Kind::Unsupported) << true << false << -1 << "unsupportedPlain" << false;
    // The missing capture does not change the message here: the accessibility read did work and
    // found no word, so "notWord" still holds.
    QTest::newRow("no word, enhanced, no capture")
        << int(Kind::NoWord) << true << false << -1 << "notWord" << false;
    QTest::newRow("recognized word") << int(Kind::Unsupported) << true << true << int(Kind::Word) << ""
                                     << true;
    QTest::newRow("recognized from no word")
        << int(Kind::NoWord) << true << true << int(Kind::Word) << "" << true;
    QTest::newRow("recognized nothing")
        << int(Kind::Unsupported) << true << true << int(Kind::NoWord) << "notWord" << false;
    QTest::newRow("recognition unsupported")
        << int(Kind::NoWord) << true << true << int(Kind::Unsupported) << "unsupportedPlain" << false;
    // Unlike OwnApp from the first read, which is silent, OwnApp from recognition shows the plain
    // "unsupported" toast.
    QTest::newRow("recognition own app")
        << int(Kind::NoWord) << true << true << int(Kind::OwnApp) << "unsupportedPlain" << false;
}

void TestScreenLookupPlugin::readResults()
{
    QFETCH(int, first);
    QFETCH(bool, enhanced);
    QFETCH(bool, capture);
    QFETCH(int, recognized);
    QFETCH(QString, toast);
    QFETCH(bool, card);
    Rig rig;
    // Sent before any panel exists, so the plugin has to keep the strings and pass them on when it
    // makes the panel.
    QVERIFY(rig.library.call(u"setAppearance"_s, QVariantMap { { u"strings"_s, strings } }).isSuccess());
    rig.configure(configuration(true, hotKey({ u"control"_s }, 7), enhanced));
    // The card's QML is made for the first card or toast, which gets the look sent before it.
    QVERIFY(!rig.plugin->panelIfMade());
    rig.reader->capture = capture;
    rig.reader->accessibility.push_back({ Kind(first), Kind(first) == Kind::Word ? u"hello"_s : QString() });
    if (recognized >= 0)
        rig.reader->recognition.push_back(
            { Kind(recognized), Kind(recognized) == Kind::Word ? u"hello"_s : QString() });
    rig.cursor = QPointF(320, 240);
    QVERIFY(rig.trigger());
    QVERIFY(!rig.plugin->isReading());
    // A point is recorded even when the queue is empty, so an unexpected recognition shows up here
    // as 1 instead of 0.
    QCOMPARE(rig.reader->recognitionPoints.size(), recognized >= 0 ? 1 : 0);
    if (recognized >= 0)
        QCOMPARE(rig.reader->recognitionPoints.constFirst(), QPoint(320, 240));
    QCOMPARE(rig.panel()->isPanelVisible(), card);
    QCOMPARE(rig.panel()->isToastVisible(), !toast.isEmpty());
    if (!toast.isEmpty()) {
        QCOMPARE(rig.panel()->toastItem()->property("message").toString(), strings.value(toast).toString());
    }
    if (card) {
        QTRY_COMPARE(rig.library.count(u"lookup"_s), 1);
        QCOMPARE(rig.library.calls.constLast().second, QVariant(QVariantMap { { u"word"_s, u"hello"_s } }));
    } else {
        // Lets a wrongly sent "lookup" arrive before the count is taken.
        QTest::qWait(10);
        QCOMPARE(rig.library.count(u"lookup"_s), 0);
    }
}

void TestScreenLookupPlugin::secondTriggerDuringAReadIsIgnored()
{
    Rig rig;
    rig.configure(configuration(true, hotKey({ u"control"_s }, 7), true));
    QSemaphore gate;
    rig.reader->hold = &gate;
    rig.reader->accessibility.push_back(ScreenWordResult::unsupported());
    rig.reader->holdRecognition = true;
    rig.reader->recognition.push_back(ScreenWordResult::found(u"hello"_s));
    QSignalSpy finished(rig.plugin.get(), &ScreenLookupPlugin::readFinished);
    rig.plugin->onTrigger();
    // True as soon as onTrigger returns, although the reader thread is still waiting at the gate.
    // This is the state that makes the next trigger be ignored.
    QVERIFY(rig.plugin->isReading());
    rig.plugin->onTrigger(); // during the accessibility read
    // One permit is for the real read. The second is for a read that should not exist: it would
    // then run on and be counted instead of hanging at the gate.
    gate.release(2);
    QTRY_VERIFY(bool(rig.reader->pendingRecognition));
    QVERIFY(rig.plugin->isReading());
    rig.plugin->onTrigger(); // during the recognition
    // Lets the event loop run, so that a read wrongly started by one of the extra triggers could
    // reach the fake before the points are counted.
    QTest::qWait(20);
    QCOMPARE(rig.reader->accessibilityPoints.size(), 1);
    QCOMPARE(rig.reader->recognitionPoints.size(), 1);
    // Delivers the queued "hello", since the parked function ignores what it is given. The read
    // finishes within this call, so the checks below need no waiting.
    rig.reader->pendingRecognition({});
    QCOMPARE(finished.size(), 1);
    QVERIFY(!rig.plugin->isReading());
    QVERIFY(rig.panel()->isPanelVisible());
    // The gate was declared after the rig and is destroyed before it, so the reader must not keep
    // a pointer to it.
    rig.reader->hold = nullptr;
}

void TestScreenLookupPlugin::presentSendsLookupAndRenders()
{
    Rig rig;
    rig.configure(configuration(true, hotKey({ u"control"_s }, 7)));
    rig.reader->accessibility.push_back(ScreenWordResult::found(u"serendipity"_s));
    rig.cursor = QPointF(200, 700); // near the bottom of the 800-high screen: the card goes above
    QVERIFY(rig.trigger());
    const ScreenLookupState &shown = rig.panel()->model()->cardState();
    QCOMPARE(shown.word, u"serendipity"_s);
    // The card appears at once with the word and a "loading" status. The plugin does not wait for
    // the library's answer before showing it.
    QCOMPARE(shown.status, u"loading"_s);
    QTRY_COMPARE(rig.library.count(u"lookup"_s), 1);
    QVERIFY(rig.panel()->panelWindow()->geometry().bottom() < 700);
    // The library's "render" fills the card.
    QVERIFY(rig.library
                .call(u"render"_s,
                    QVariantMap { { u"word"_s, u"serendipity"_s }, { u"status"_s, u"entry"_s },
                        { u"canGoBack"_s, true } })
                .isSuccess());
    // Needs no polling: the host replies to "render" after handling it, and `call` returns only
    // with that reply.
    QCOMPARE(rig.panel()->model()->cardState().status, u"entry"_s);
    QVERIFY(rig.panel()->model()->cardState().canGoBack);
    // The card's events reach the library unchanged.
    rig.panel()->model()->send(u"related"_s, { { u"word"_s, u"luck"_s } });
    QTRY_COMPARE(rig.library.count(u"related"_s), 1);
    QCOMPARE(rig.library.calls.constLast().second, QVariant(QVariantMap { { u"word"_s, u"luck"_s } }));
}

void TestScreenLookupPlugin::closePanelAgainstDismissed()
{
    Rig rig;
    rig.configure(configuration(true, hotKey({ u"control"_s }, 7)));
    rig.reader->accessibility.push_back(ScreenWordResult::found(u"hello"_s));
    QVERIFY(rig.trigger());
    QVERIFY(rig.library.call(u"closePanel"_s).isSuccess());
    QVERIFY(!rig.panel()->isPanelVisible());
    QTest::qWait(20);
    // The library asked for this closing itself, so it is not told about it. "dismissed" is kept
    // for closings the library does not yet know of.
    QCOMPARE(rig.library.count(u"dismissed"_s), 0);
    // "closePanel" with nothing shown is harmless.
    QVERIFY(rig.library.call(u"closePanel"_s).isSuccess());

    // The user closing the card sends one "dismissed".
    rig.reader->accessibility.push_back(ScreenWordResult::found(u"world"_s));
    QVERIFY(rig.trigger());
    rig.panel()->dismissPanel();
    QTRY_COMPARE(rig.library.count(u"dismissed"_s), 1);
    QVERIFY(rig.library.calls.constLast().second.isNull());
}

void TestScreenLookupPlugin::openUrlFilter_data()
{
    QTest::addColumn<QVariant>("address");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << QVariant(u"https://www.example.com/word?q=a"_s) << true;
    QTest::newRow("http") << QVariant(u"http://example.com/"_s) << true;
    QTest::newRow("mail") << QVariant(u"mailto:someone@example.com"_s) << false;
    QTest::newRow("file") << QVariant(u"file:///etc/passwd"_s) << false;
    QTest::newRow("javascript") << QVariant(u"javascript:alert(1)"_s) << false;
    // The scheme is allowed but the host part is empty, so the scheme alone does not decide.
    QTest::newRow("no host") << QVariant(u"https:///path"_s) << false;
    // Schemes are case-insensitive, so this counts as https.
    QTest::newRow("upper-case scheme") << QVariant(u"HTTPS://example.com/"_s) << true;
    QTest::newRow("not a url") << QVariant(u"http://exa mple.com/%zz"_s) << false;
    QTest::newRow("not a string") << QVariant(42) << false;
}

void TestScreenLookupPlugin::openUrlFilter()
{
    QFETCH(QVariant, address);
    QFETCH(bool, opens);
    Rig rig;
    // The call succeeds for refused addresses too. Only `opened` shows whether the address was
    // passed on.
    QVERIFY(rig.library.call(u"openUrl"_s, address).isSuccess());
    QCOMPARE(rig.opened.size(), opens ? 1 : 0);
    // The card's own outlet filters the same way.
    if (address.typeId() == QMetaType::QString)
        rig.panel()->model()->openUrl(address.toString());
    // An allowed address has now been opened twice, once by the channel call and once by the card.
    // The row with the number 42 skips the card's call, which takes only text, and stays at 0.
    QCOMPARE(rig.opened.size(), opens ? 2 : 0);
}

void TestScreenLookupPlugin::resourcesOverTheChannel()
{
    Rig rig;
    const QString url = u"mdict-resource://bundle-1/img/a.png"_s;
    // The outer optional tells whether the callback ran at all, and the two inside it hold the
    // bytes and the type. A timeout returns an empty outer value, which is different from an
    // answer without data.
    const auto load = [&rig](const QString &address) {
        std::optional<std::pair<std::optional<QByteArray>, std::optional<QString>>> got;
        rig.panel()->model()->loadResource(
            address, [&got](const auto &data, const auto &type) { got = std::make_pair(data, type); });
        QTest::qWaitFor([&got] { return got.has_value(); }, 10000);
        return got;
    };
    rig.library.resource = [](const QVariant &args) {
        return MethodResult::success(
            QVariantMap { { u"data"_s, QByteArray("\x89PNG") }, { u"mimeType"_s, u"image/png"_s } });
    };
    auto got = load(url);
    QVERIFY(got);
    QCOMPARE(got->first, std::optional<QByteArray>(QByteArray("\x89PNG")));
    QCOMPARE(got->second, std::optional<QString>(u"image/png"_s));
    QCOMPARE(rig.library.calls.constLast().second, QVariant(QVariantMap { { u"url"_s, url } }));
    // Bytes without a type.
    rig.library.resource = [](const QVariant &) {
        // The type is the number 3, not text, so it is dropped while the bytes are still
        // delivered. The two fields are checked separately.
        return MethodResult::success(QVariantMap { { u"data"_s, QByteArray("x") }, { u"mimeType"_s, 3 } });
    };
    got = load(url);
    QCOMPARE(got->first, std::optional<QByteArray>(QByteArray("x")));
    QCOMPARE(got->second, std::nullopt);
    // Null, text instead of bytes, an error, not-implemented: neither.
    for (const MethodResult &answer :
        { MethodResult::success(), MethodResult::success(QVariantMap { { u"data"_s, u"text"_s } }),
            MethodResult::error(u"E"_s), MethodResult::notImplemented() }) {
        // Each unusable answer must still run the callback, with both values empty, or whatever
        // waits for the resource would wait forever.
        rig.library.resource = [answer](const QVariant &) { return answer; };
        got = load(url);
        QVERIFY(got);
        QCOMPARE(got->first, std::nullopt);
        QCOMPARE(got->second, std::nullopt);
    }
}

void TestScreenLookupPlugin::healthAndPermissions()
{
    Rig rig;
    QVariantMap health = rig.library.call(u"health"_s).value.toMap();
    // The key must be present with a null value. Checking isNull alone would also pass for a
    // missing key.
    QVERIFY(health.contains(u"secureInputHolder"_s) && health.value(u"secureInputHolder"_s).isNull());
    QVERIFY(health.value(u"secureInputPid"_s).isNull());
    QCOMPARE(health.value(u"systemShortcut"_s), QVariant(false));

    QVariantMap permissions = rig.library.call(u"permissions"_s).value.toMap();
    // Compares the whole map, so adding, removing or renaming a key in the answer means changing
    // this test as well.
    QCOMPARE(permissions,
        QVariantMap({ { u"accessibility"_s, true }, { u"screenRecording"_s, true },
            { u"screenRecordingSupported"_s, true }, { u"waylandSession"_s, false } }));
    rig.reader->trusted = false;
    rig.reader->capture = false;
    permissions = rig.library.call(u"permissions"_s).value.toMap();
    // Both screen recording entries follow the reader's single capture answer, so they turn false
    // together.
    QCOMPARE(permissions,
        QVariantMap({ { u"accessibility"_s, false }, { u"screenRecording"_s, false },
            { u"screenRecordingSupported"_s, false }, { u"waylandSession"_s, false } }));
    QVERIFY(rig.library.call(u"requestPermission"_s, u"accessibility"_s).isSuccess());
    QVERIFY(rig.library.call(u"openPermissionSettings"_s, u"screenRecording"_s).isSuccess());
}

namespace {

// The accessibility bus launcher's switch, as a separate process on the test's private bus (a
// blocking call to an object of the same thread would wait for itself). "off": a boolean that
// the grant turns on; "text": the value is a text, whatever is set; "refuses": setting fails.
class StandInLauncher : public QDBusVirtualObject {
public:
    QString mode;
    QVariant value;
    QString introspect(const QString &) const override { return {}; }
    // Returning false leaves the message unhandled, and Qt D-Bus then answers the caller with an
    // error. Only Get and Set of the one property are served.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> args = message.arguments();
        // value() with an index past the end gives an empty QVariant, so a message with too few
        // arguments fails the comparison instead of reading out of range.
        if (message.interface() != u"org.freedesktop.DBus.Properties"_s
            || args.value(0) != u"org.a11y.Status"_s || args.value(1) != u"IsEnabled"_s)
            return false;
        if (message.member() == u"Get"_s) {
            // Properties.Get returns a D-Bus variant, so the value has to be wrapped in
            // QDBusVariant. Sent bare, it would have the wrong signature.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (message.member() != u"Set"_s)
            return false;
        if (mode == u"refuses"_s) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, u"no"_s));
            return true;
        }
        // In "text" mode the Set gets a normal reply but changes nothing. The caller therefore
        // cannot take a successful Set as proof that the switch is on.
        if (mode == u"off"_s)
            value = args.value(2).value<QDBusVariant>().variant();
        connection.send(message.createReply());
        return true;
    }
};

// Expects the bus address in argv[2] and the mode in argv[3]. main checks the argument count
// before it calls this.
int runStandInLauncher(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[2]), u"launcher"_s);
    StandInLauncher launcher;
    launcher.mode = QString::fromLocal8Bit(argv[3]);
    launcher.value = launcher.mode == u"text"_s ? QVariant(u"false"_s) : QVariant(false);
    // The object is registered before the service name, so a client that sees the name on the bus
    // also finds the object.
    if (!bus.registerVirtualObject(u"/org/a11y/bus"_s, &launcher) || !bus.registerService(u"org.a11y.Bus"_s))
        return 1;
    // The parent waits for this line before it makes any call. Output to a pipe is buffered, so
    // without the flush the line could stay in this process until the parent gives up.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

} // namespace

void TestScreenLookupPlugin::accessibilitySwitch_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("grantedAfter");
    QTest::newRow("off, then granted") << u"off"_s << true;
    QTest::newRow("not a boolean") << u"text"_s << false;
    QTest::newRow("setting refused") << u"refuses"_s << false;
}

void TestScreenLookupPlugin::accessibilitySwitch()
{
    QFETCH(QString, mode);
    QFETCH(bool, grantedAfter);
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty())
        QSKIP("needs dbus-daemon");
    // This variable can name an accessibility bus directly. It is cleared so that one inherited
    // from the user's session does not reach this test or the processes it starts.
    qunsetenv("AT_SPI_BUS_ADDRESS");
    QTemporaryDir dir;
    QProcess bus;
    // The daemon picks its own socket in the temporary directory, so the address has to be read
    // from its output. Without forking it stays a direct child that can be killed at the end.
    bus.start(daemon,
        { u"--session"_s, u"--print-address=1"_s, u"--nofork"_s, u"--address=unix:dir="_s + dir.path() });
    QVERIFY(bus.waitForReadyRead(20000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QProcess launcher;
    // Starts this same test program again with the flag that main turns into the launcher role, so
    // no separate helper has to be built.
    launcher.start(QCoreApplication::applicationFilePath(), { u"--stand-in-launcher"_s, address, mode });
    QVERIFY(launcher.waitForReadyRead(20000));
    QCOMPARE(launcher.readLine().trimmed(), QByteArray("ready"));

    // Qt keeps connections by name for the whole process, so each row uses its own name and cannot
    // be given an earlier row's connection.
    const QString name = u"switch-"_s + mode;
    {
        // The inner block makes sure the rig and this connection object are gone before the named
        // connection is closed below.
        QDBusConnection connection = QDBusConnection::connectToBus(address, name);
        QVERIFY(connection.isConnected());
        Rig rig(nullptr, std::make_shared<SessionAccessibility>(connection));
        const auto accessibility
            = [&rig] { return rig.library.call(u"permissions"_s).value.toMap().value(u"accessibility"_s); };
        // The bus is there, the switch is off: not granted, whatever the reader could reach.
        QCOMPARE(accessibility(), QVariant(false));
        QVERIFY(rig.library.call(u"requestPermission"_s, u"accessibility"_s).isSuccess());
        // Asks for the permissions again after the request, so the answer has to reflect the
        // switch as it is now. In "text" and "refuses" modes it must still be false.
        QCOMPARE(accessibility(), QVariant(grantedAfter));
        // What the launcher holds now, read by another client.
        QDBusMessage get = QDBusMessage::createMethodCall(
            u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        get << u"org.a11y.Status"_s << u"IsEnabled"_s;
        // Asks the launcher directly over the bus, so the result does not rest on what the plugin
        // reports about itself.
        const QDBusMessage reply = connection.call(get);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant() == QVariant(true), grantedAfter);
    }
    QDBusConnection::disconnectFromBus(name);
    launcher.kill();
    launcher.waitForFinished();
    // The bus is ended last, after its clients: first the test's own connection, then the
    // launcher, then the daemon.
    bus.kill();
    bus.waitForFinished();
}

void TestScreenLookupPlugin::relaunchQuitsOnlyAfterAStart()
{
    Rig rig;
    rig.startWorks = false;
    QVERIFY(rig.library.call(u"relaunch"_s).isSuccess());
    // Polled, as the start need not have happened by the time the call is answered.
    QTRY_COMPARE(rig.starts, 1);
    QTest::qWait(20);
    QCOMPARE(rig.quits, 0); // the app keeps running when no new instance started
    rig.startWorks = true;
    QVERIFY(rig.library.call(u"relaunch"_s).isSuccess());
    QTRY_COMPARE(rig.quits, 1);
    // The total over both calls: the failed start counted once and the one that worked once, with
    // no further attempt in between.
    QCOMPARE(rig.starts, 2);
}

void TestScreenLookupPlugin::unknownMethod()
{
    Rig rig;
    QVERIFY(rig.library.call(u"frobnicate"_s).isNotImplemented());
}

void TestScreenLookupPlugin::statusItemRule()
{
    // Either argument alone is enough for the item to be wanted, and only with both false is it
    // not.
    QCOMPARE(WindowCloseHost::statusItemWanted(false, false), false);
    QCOMPARE(WindowCloseHost::statusItemWanted(true, false), true);
    QCOMPARE(WindowCloseHost::statusItemWanted(false, true), true);
    // The close policy follows the controller's "active": unconfigured and active hides.
    ChannelMessenger messenger;
    QWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Created before the rig and so destroyed after it, because the plugin keeps using this host.
    // It has its own messenger, separate from the rig's.
    WindowCloseHost windowClose(&messenger, &window);
    Rig rig(&windowClose);
    // False means the close was not taken over, so the window would close in the usual way. The
    // controller has not been configured yet.
    QVERIFY(!windowClose.handleClose());
    rig.configure(configuration(true, hotKey({ u"control"_s }, 7)));
    QVERIFY(windowClose.handleClose());
    QVERIFY(!window.isVisible());
    QVERIFY(windowClose.hiddenByClose());
    // Switched off while hidden: still hidden by the close, so the item stays wanted.
    rig.configure(configuration(false));
    QVERIFY(windowClose.hiddenByClose());
    // "showMainWindow" brings it back.
    QVERIFY(rig.library.call(u"showMainWindow"_s).isSuccess());
    // The window shown is the one given to the window-close host, not the rig's own main window,
    // so the plugin must hand the request to that host.
    QVERIFY(window.isVisible());
    QVERIFY(!windowClose.hiddenByClose());
}

int main(int argc, char **argv)
{
    // Decided before the application object is made, because the launcher role creates its own
    // QCoreApplication and a process may have only one. More than three arguments guarantees that
    // argv[2] and argv[3] exist.
    if (argc > 3 && qstrcmp(argv[1], "--stand-in-launcher") == 0)
        return runStandInLauncher(argc, argv);
    QGuiApplication app(argc, argv);
    TestScreenLookupPlugin test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_screen_lookup_plugin.moc"
