/*
 * Plays the host end of the window-close channel and the close dialog around a WindowCloseService,
 * so both sides of the exchange can be checked. A closeRequested call from the host opens the
 * dialog when no choice is stored; the answer is saved, sent to the host as a configure call
 * followed by hide or quit, and only then is the request answered. init() has to come first, as it
 * sends the stored choice and asks about the tray. Replies come through the event loop, hence the
 * waits. The store is what carries a choice from one service to the next.
 */
#include "channel_names.h"
#include "method_channel.h"
#include "services/storage/key_value_store.h"
#include "services/window/window_close_service.h"
#include "support/task_wait.h"

#include <QCoroSignal>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using TestSupport::awaitTask;

namespace {

// The host end of the window-close channel, recording calls; `failHide` answers "hide" with an
// error, `trayAnswer` is what "trayAvailable" replies (invalid: not implemented).
struct FakeHost {
    MethodChannel channel;
    QStringList calls;
    bool failHide = false;
    QVariant trayAnswer;
    explicit FakeHost(ChannelMessenger *m)
        : channel(m, ChannelNames::windowClose, ChannelSide::Host)
    {
        // The handler captures this, so a FakeHost must stay where it was built for as long as the
        // channel can deliver calls.
        channel.setMethodCallHandler(
            [this](const QString &method, const QVariant &args, const MethodReply &reply) {
                // Answered before the recording step, so the tray query does not show up in calls
                // and the expected lists hold just configure, hide and quit.
                if (method == u"trayAvailable") {
                    reply(trayAnswer.isValid() ? MethodResult::success(trayAnswer)
                                               : MethodResult::notImplemented());
                    return;
                }
                // A call with an argument is kept as one string, such as "configure tray"; one
                // without is the bare name, such as "hide".
                calls << (args.isValid() ? method + u' ' + args.toString() : method);
                if (method == u"hide" && failHide)
                    reply(MethodResult::error(u"FAILED"_s, u"no window"_s));
                else
                    reply(MethodResult::success());
            });
    }
    // Sends "closeRequested" and waits for the library's answer.
    MethodResult closeRequested()
    {
        std::optional<MethodResult> result;
        channel.invokeMethod(u"closeRequested"_s, {}, [&](const MethodResult &r) { result = r; });
        // The wait is bounded. A request that gets no answer within 10 seconds comes back as an
        // error, so the caller's check fails instead of hanging.
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10'000))
            return MethodResult::error(u"TIMEOUT"_s);
        return *result;
    }
};

// The close dialog, answered by the test.
class Dialog : public QObject {
    Q_OBJECT
public:
    int shown = 0;
    void answer(std::optional<WindowCloseBehavior> b)
    {
        // Stored before the signal, because the waiting dialog coroutine reads it as soon as it
        // resumes. An empty value means the dialog was dismissed.
        m_answer = b;
        Q_EMIT answered();
    }
    // The returned function refers to this Dialog, which must outlive the service that calls it;
    // the tests declare it first for that reason.
    WindowCloseService::CloseDialog fn()
    {
        return [this](WindowCloseService *) -> QCoro::Task<std::optional<WindowCloseBehavior>> {
            // Counted before the wait, so a test that sees the number rise knows the dialog is
            // open and unanswered.
            ++shown;
            co_await qCoro(this, &Dialog::answered);
            const auto a = m_answer;
            co_return a;
        };
    }
Q_SIGNALS:
    void answered();

private:
    std::optional<WindowCloseBehavior> m_answer;
};

} // namespace

class TestWindowCloseService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noStoredChoiceAsksAndEachAnswerIsStoredAndSent_data()
    {
        QTest::addColumn<int>("choice"); // -1 dismissed, else the behaviour
        QTest::addColumn<QStringList>("hostCalls");
        QTest::addColumn<QString>("stored");
        // The order matters: the host learns the new choice through configure before it is told to
        // act on it.
        QTest::newRow("tray") << int(WindowCloseBehavior::Tray)
                              << QStringList { u"configure ask"_s, u"configure tray"_s, u"hide"_s }
                              << u"tray"_s;
        QTest::newRow("quit") << int(WindowCloseBehavior::Quit)
                              << QStringList { u"configure ask"_s, u"configure quit"_s, u"quit"_s }
                              << u"quit"_s;
        // Dismissing leaves only the configure call from init(): nothing is stored, hidden or
        // quit.
        QTest::newRow("dismissed") << -1 << QStringList { u"configure ask"_s } << QString();
    }
    void noStoredChoiceAsksAndEachAnswerIsStoredAndSent()
    {
        QFETCH(int, choice);
        QFETCH(QStringList, hostCalls);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        KeyValueStore store;
        QVERIFY(store.open(dir.path()));
        ChannelMessenger messenger;
        FakeHost host(&messenger);
        Dialog dialog;
        WindowCloseService service(&messenger, &store, dialog.fn());
        service.init();
        QTRY_COMPARE(host.calls, QStringList { u"configure ask"_s });
        // With no stored choice the host is told "ask", while effective() still has to name a
        // behaviour and gives Tray.
        QCOMPARE(service.effective(), WindowCloseBehavior::Tray); // the settings row shows tray
        QCOMPARE(service.labelKey(service.effective()), u"windowClose.tray.windows"_s);

        std::optional<MethodResult> reply;
        // Sent without waiting, unlike the helper closeRequested(), since this reply comes only
        // after the dialog has been answered further down.
        host.channel.invokeMethod(u"closeRequested"_s, {}, [&](const MethodResult &r) { reply = r; });
        QTRY_COMPARE(dialog.shown, 1);
        QVERIFY(service.asking());
        // A second request while the dialog is open is answered at once, with no second dialog.
        QVERIFY(host.closeRequested().isSuccess());
        QCOMPARE(dialog.shown, 1);
        // The first request is still open: the quick answer to the second one must not have
        // completed it.
        QVERIFY(!reply);
        dialog.answer(choice < 0 ? std::nullopt : std::optional(WindowCloseBehavior(choice)));
        QTRY_VERIFY(reply.has_value());
        QVERIFY(reply->isSuccess());
        QVERIFY(!service.asking());
        // The second request left no trace here, so one answer led to one configure call and one
        // action.
        QCOMPARE(host.calls, hostCalls);
        QCOMPARE(store.string(WindowCloseService::storeKey), stored);

        // The next start pushes the stored choice (or asks again).
        host.calls.clear();
        // A new service on the same store plays the restart. A stored "tray" gives "configure
        // tray"; after a dismissal it is "configure ask" again.
        WindowCloseService next(&messenger, &store, dialog.fn());
        next.init();
        QTRY_COMPARE(host.calls, QStringList { u"configure "_s + (stored.isEmpty() ? u"ask"_s : stored) });
    }

    void failedHostCallReachesTheHost()
    {
        QTemporaryDir dir;
        KeyValueStore store;
        QVERIFY(store.open(dir.path()));
        ChannelMessenger messenger;
        FakeHost host(&messenger);
        // The dialog's Tray answer leads to "hide", which now fails on the host.
        host.failHide = true;
        Dialog dialog;
        WindowCloseService service(&messenger, &store, dialog.fn());
        service.init();
        std::optional<MethodResult> reply;
        host.channel.invokeMethod(u"closeRequested"_s, {}, [&](const MethodResult &r) { reply = r; });
        QTRY_COMPARE(dialog.shown, 1);
        dialog.answer(WindowCloseBehavior::Tray);
        QTRY_VERIFY(reply.has_value());
        // The host's own error comes back as the answer to its closeRequested.
        QVERIFY(reply->isError());
        // The asking state must end on failure too; if it stayed set, later requests would be
        // taken for repeats and open no dialog.
        QVERIFY(!service.asking());
    }

    // Without a host plug-in every call is a silent no-op.
    void missingHostIsANoOp()
    {
        QTemporaryDir dir;
        KeyValueStore store;
        QVERIFY(store.open(dir.path()));
        ChannelMessenger messenger;
        Dialog dialog;
        WindowCloseService service(&messenger, &store, dialog.fn());
        service.init();
        // awaitTask keeps an error in its result, so a call that finds no host can be checked for
        // having finished without one.
        const auto result = awaitTask(service.setBehavior(WindowCloseBehavior::Quit));
        QVERIFY(result.done && !result.error);
        // Saving does not depend on the host: the choice is stored even when nobody receives it.
        QCOMPARE(store.string(WindowCloseService::storeKey), u"quit"_s);
        // With no answer to the tray query, a tray is assumed to exist.
        QVERIFY(service.trayAvailable());
    }

    // A host without a tray says so; the dialog then offers to minimise.
    void noTrayMinimises()
    {
        QTemporaryDir dir;
        KeyValueStore store;
        QVERIFY(store.open(dir.path()));
        ChannelMessenger messenger;
        FakeHost host(&messenger);
        host.trayAnswer = false;
        Dialog dialog;
        WindowCloseService service(&messenger, &store, dialog.fn());
        service.init();
        // The query sent by init() is answered later, so the value starts as true and the test
        // waits for it to drop.
        QTRY_VERIFY(!service.trayAvailable());
        QCOMPARE(service.trayLabelKey(), u"windowClose.tray.minimize"_s);
        QCOMPARE(service.dialogMessageKey(), u"windowClose.dialog.message.noTray"_s);
        host.trayAnswer = true;
        // The service keeps the last answer it got, so the host's change is seen only after asking
        // again.
        awaitTask(service.refreshTrayAvailable());
        QCOMPARE(service.trayLabelKey(), u"windowClose.tray.windows"_s);
    }
};

QTEST_MAIN(TestWindowCloseService)
#include "tst_window_close_service.moc"
