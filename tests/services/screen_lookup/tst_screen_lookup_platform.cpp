/*
 * Checks both directions of a method channel. The first slots hand raw QVariant replies straight
 * to the parsers. The later ones put a FakeScreenLookupHost and a
 * MethodChannelScreenLookupPlatform on one ChannelMessenger, so a call made at one end arrives at
 * the other, and the fake's tables decide how it answers. The messenger is declared before the two
 * ends that receive its address, so it outlives them. waitTask is used where a call should
 * succeed, awaitTask where its error is examined.
 */
#include "services/screen_lookup/screen_lookup_platform.h"
#include "support/fake_screen_lookup_host.h"
#include "support/task_wait.h"

#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::awaitTask;
using TestSupport::waitTask;

// The library's end of the screen lookup channel: the replies read leniently (exact types
// only), the argument maps sent, failures as errors, and the host's calls handed on.
class TestScreenLookupPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Only the exact lower-case words conflict and restricted report a problem. An unknown word,
    // another case, null or a number reads as Ok, so an odd reply does not show up as a hotkey
    // failure.
    void configureReply_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<HotkeyStatus>("status");
        QTest::newRow("ok") << QVariant(u"ok"_s) << HotkeyStatus::Ok;
        QTest::newRow("conflict") << QVariant(u"conflict"_s) << HotkeyStatus::Conflict;
        QTest::newRow("restricted") << QVariant(u"restricted"_s) << HotkeyStatus::Restricted;
        QTest::newRow("taken: no member") << QVariant(u"taken"_s) << HotkeyStatus::Ok;
        QTest::newRow("another case") << QVariant(u"Conflict"_s) << HotkeyStatus::Ok;
        QTest::newRow("null") << QVariant() << HotkeyStatus::Ok;
        QTest::newRow("a number") << QVariant(1) << HotkeyStatus::Ok;
    }
    void configureReply()
    {
        QFETCH(QVariant, reply);
        QFETCH(HotkeyStatus, status);
        QCOMPARE(HotkeyStatuses::parse(reply), status);
    }

    void healthReply_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<std::optional<QString>>("holder");
        QTest::addColumn<bool>("clash");
        // A typed empty optional, because Qt Test requires each value's type to match its column;
        // a bare std::nullopt would not.
        const std::optional<QString> none;
        QTest::newRow("null: healthy") << QVariant() << none << false;
        QTest::newRow("holder and clash") << QVariant(FakeScreenLookupHost::healthReply(u"Terminal"_s, true))
                                          << std::optional(u"Terminal"_s) << true;
        // An empty name is turned into no holder, so a caller has one case to test instead of two.
        QTest::newRow("empty holder is none")
            << QVariant(QVariantMap { { u"secureInputHolder"_s, QString() } }) << none << false;
        QTest::newRow("holder not a text")
            << QVariant(QVariantMap { { u"secureInputHolder"_s, 12 } }) << none << false;
        // QVariant::toBool would turn both this text and the 1 below into true; the parser wants a
        // real bool and reads them as no clash.
        QTest::newRow("clash as text")
            << QVariant(QVariantMap { { u"systemShortcut"_s, u"true"_s } }) << none << false;
        QTest::newRow("clash as 1") << QVariant(QVariantMap { { u"systemShortcut"_s, 1 } }) << none << false;
        // A reply that is not a map is treated like null: healthy, with no holder.
        QTest::newRow("a list") << QVariant(QVariantList { true }) << none << false;
        // The name is shortened, not refused: of 500 characters the first maxHolderLength remain.
        QTest::newRow("a long holder is cut")
            << QVariant(QVariantMap { { u"secureInputHolder"_s, QString(500, u'x') } })
            << std::optional(QString(HotkeyHealth::maxHolderLength, u'x')) << false;
    }
    void healthReply()
    {
        QFETCH(QVariant, reply);
        QFETCH(std::optional<QString>, holder);
        QFETCH(bool, clash);
        const HotkeyHealth h = HotkeyHealth::fromReply(reply);
        QCOMPARE(h.secureInputHolder, holder);
        QCOMPARE(h.systemShortcut, clash);
    }

    void permissionsReply()
    {
        // A null reply grants nothing and equals the default value.
        QCOMPARE(ScreenLookupPermissions::fromReply({}), ScreenLookupPermissions {});
        const ScreenLookupPermissions all
            = ScreenLookupPermissions::fromReply(FakeScreenLookupHost::permissionsReply(true, true, true));
        QVERIFY(all.accessibility && all.screenRecording && all.screenRecordingSupported);
        // Fields are judged one by one: the number 1 and the text "true" are refused, while the
        // real true beside them still counts.
        const ScreenLookupPermissions loose
            = ScreenLookupPermissions::fromReply(QVariantMap { { u"accessibility"_s, 1 },
                { u"screenRecording"_s, u"true"_s }, { u"screenRecordingSupported"_s, true } });
        QVERIFY(!loose.accessibility && !loose.screenRecording && loose.screenRecordingSupported);
        // The key is missing from that map, which reads as false.
        QVERIFY(!loose.waylandSession);
        QVERIFY(
            ScreenLookupPermissions::fromReply(QVariantMap { { u"waylandSession"_s, true } }).waylandSession);
        // A non-empty text such as "wayland" would convert to true through QVariant::toBool, so
        // this shows that the type is checked first.
        QVERIFY(!ScreenLookupPermissions::fromReply(QVariantMap { { u"waylandSession"_s, u"wayland"_s } })
                     .waylandSession);
    }

    void callsCarryTheTablesArguments()
    {
        ChannelMessenger messenger;
        FakeScreenLookupHost host(&messenger);
        MethodChannelScreenLookupPlatform platform(&messenger, ChannelNames::screenLookup);
        // Set before the call, since the fake answers from this table. A reply other than Ok
        // proves that the answer travels back through the parser.
        host.replies.insert(u"configure"_s, u"conflict"_s);
        QCOMPARE(waitTask(platform.configure(true, ScreenLookupHotkey::defaultHotkey(), false)),
            HotkeyStatus::Conflict);
        // value(0) takes the first recorded call and gives an invalid QVariant if there was none,
        // so a call that never arrived fails the comparisons instead of reading out of range.
        const QVariantMap configure = host.arguments(u"configure"_s).value(0).toMap();
        QCOMPARE(configure.value(u"active"_s), QVariant(true));
        QCOMPARE(configure.value(u"enhanced"_s), QVariant(false));
        const QVariantMap hotkey = configure.value(u"hotkey"_s).toMap();
        // Modifiers travel as a list of names, and the order matters to this comparison.
        QCOMPARE(hotkey.value(u"modifiers"_s), QVariant(QVariantList { u"control"_s, u"alt"_s }));
        // A USB HID usage has its page in the upper 16 bits and the key in the lower: page 0x07 is
        // the keyboard and key 0x07 is D, which agrees with the label below.
        QCOMPARE(hotkey.value(u"usbHidUsage"_s), QVariant(qint64(0x70007)));
        QCOMPARE(hotkey.value(u"keyLabel"_s), QVariant(u"D"_s));
        // An unset tap key is left out of the map, not sent as null.
        QVERIFY(!hotkey.contains(u"tapKey"_s));

        waitTask(platform.setRecording(true));
        waitTask(platform.requestPermission(ScreenLookupPermission::ScreenRecording));
        waitTask(platform.openPermissionSettings(ScreenLookupPermission::Accessibility));
        waitTask(platform.openUrl(u"https://example.org/a"_s));
        // These methods send their single argument bare, without a map around it; permissions go
        // out as names, not as enum numbers.
        QCOMPARE(host.arguments(u"setRecording"_s).value(0), QVariant(true));
        QCOMPARE(host.arguments(u"requestPermission"_s).value(0), QVariant(u"screenRecording"_s));
        QCOMPARE(host.arguments(u"openPermissionSettings"_s).value(0), QVariant(u"accessibility"_s));
        QCOMPARE(host.arguments(u"openUrl"_s).value(0), QVariant(u"https://example.org/a"_s));
    }

    void failuresAreErrors()
    {
        ChannelMessenger messenger;
        FakeScreenLookupHost host(&messenger);
        MethodChannelScreenLookupPlatform platform(&messenger, ChannelNames::screenLookup);
        // Two different failures, a method that fails and one the host does not know, must reach
        // the caller as the same error type.
        host.failing.insert(u"render"_s);
        host.unknown.insert(u"health"_s);
        QVERIFY(awaitTask(platform.render({})).errorAs<ScreenLookupChannelError>());
        QVERIFY(awaitTask(platform.health()).errorAs<ScreenLookupChannelError>());
        // With no messenger the call must still finish with an error, not hang or dereference
        // null.
        MethodChannelScreenLookupPlatform alone(nullptr, ChannelNames::screenLookup); // no host end
        QVERIFY(awaitTask(alone.permissions()).errorAs<ScreenLookupChannelError>());
    }

    void hostCallsReachTheHandler()
    {
        ChannelMessenger messenger;
        FakeScreenLookupHost host(&messenger);
        MethodChannelScreenLookupPlatform platform(&messenger, ChannelNames::screenLookup);
        QCOMPARE(host.call(u"lookup"_s).value, QVariant()); // no handler: null
        QList<std::pair<QString, QVariantMap>> seen;
        // The parameters are taken by value so that they live in the coroutine's frame, and seen
        // is captured by reference, so it must outlive every call to the handler.
        platform.setCallHandler([&seen](QString method, QVariantMap arguments) -> QCoro::Task<QVariant> {
            seen.append({ method, arguments });
            // Thrown after the call was recorded, so boom still counts in seen.
            if (method == u"boom")
                throw std::runtime_error("handler failed");
            co_return method == u"mdictResource" ? QVariant(QVariantMap { { u"mimeType"_s, u"text/css"_s } })
                                                 : QVariant();
        });
        QVERIFY(host.call(u"dismissed"_s).isSuccess());
        QVERIFY(host.call(u"back"_s, u"not a map"_s).isSuccess());
        QCOMPARE(host.call(u"mdictResource"_s, QVariantMap { { u"url"_s, u"x"_s } })
                     .value.toMap()
                     .value(u"mimeType"_s),
            QVariant(u"text/css"_s));
        const MethodResult boom = host.call(u"boom"_s);
        // An exception in the handler does not cross the channel: the host gets a successful null
        // reply, the same as for a handler with nothing to return.
        QVERIFY(boom.isSuccess());
        QCOMPARE(boom.value, QVariant());
        // The four are dismissed, back, mdictResource and boom; the first lookup came before a
        // handler was set.
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[0].second, QVariantMap()); // null: an empty map
        QCOMPARE(seen[1].second, QVariantMap()); // not a map: empty
        QCOMPARE(seen[2].second.value(u"url"_s), QVariant(u"x"_s));
        // Removing the handler restores the earlier behaviour: lookup is answered with success,
        // and the count stays at four because the old lambda is no longer called.
        platform.setCallHandler({});
        QVERIFY(host.call(u"lookup"_s).isSuccess());
        QCOMPARE(seen.size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestScreenLookupPlatform)
#include "tst_screen_lookup_platform.moc"
