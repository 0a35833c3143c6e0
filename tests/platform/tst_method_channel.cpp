/*
 * Checks that a call made on one end of a named channel reaches the handler on the other end and
 * that the answer comes back through the shared messenger. The channel tests join a Library end
 * and a Host end by giving both the same messenger and name. Calls are answered from the event
 * loop, so a test has to let the loop run before it looks at a result. The payload tests stand
 * apart: they read single values out of a map and need no channel.
 */
#include "method_channel.h"
#include "payload.h"

#include <QSignalSpy>
#include <QTest>

class TestMethodChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replyErrorAndNotImplemented();
    void callIsAsynchronousAndAnsweredOnce();
    void payloadReadersTakeExactTypes_data();
    void payloadReadersTakeExactTypes();
};

// Makes the asynchronous call look synchronous by running the event loop until the callback has
// filled result, for at most 2000 ms. A call nobody answers comes back as an error with code
// TIMEOUT, so the checks fail instead of hanging.
static MethodResult call(MethodChannel &from, const QString &method, const QVariant &args = {})
{
    std::optional<MethodResult> result;
    from.invokeMethod(method, args, [&](const MethodResult &r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 2000))
        return MethodResult::error(QStringLiteral("TIMEOUT"));
    return *result;
}

void TestMethodChannel::replyErrorAndNotImplemented()
{
    ChannelMessenger messenger;
    MethodChannel lib(&messenger, QStringLiteral("x/y"), ChannelSide::Library);
    QVERIFY(call(lib, QStringLiteral("a")).isNotImplemented()); // no host end yet

    MethodChannel host(&messenger, QStringLiteral("x/y"), ChannelSide::Host);
    QVERIFY(call(lib, QStringLiteral("a")).isNotImplemented()); // no handler
    host.setMethodCallHandler([](const QString &m, const QVariant &args, const MethodReply &reply) {
        if (m == QLatin1String("echo"))
            reply(MethodResult::success(args));
        else if (m == QLatin1String("fail"))
            reply(MethodResult::error(QStringLiteral("FAILED"), QStringLiteral("nope"), 7));
        else
            reply(MethodResult::notImplemented());
    });
    const auto ok = call(lib, QStringLiteral("echo"), QVariantMap{{QStringLiteral("k"), 1}});
    QVERIFY(ok.isSuccess());
    QCOMPARE(ok.value.toMap().value(QStringLiteral("k")).toInt(), 1);
    const auto err = call(lib, QStringLiteral("fail"));
    QVERIFY(err.isError());
    QCOMPARE(err.errorCode, QStringLiteral("FAILED"));
    QCOMPARE(err.errorMessage, QStringLiteral("nope"));
    QCOMPARE(err.errorDetails.toInt(), 7);
    QVERIFY(call(lib, QStringLiteral("other")).isNotImplemented());

    // Host to library works the same way.
    lib.setMethodCallHandler([](const QString &, const QVariant &, const MethodReply &r) { r(MethodResult::success(true)); });
    QVERIFY(call(host, QStringLiteral("openAboutPage")).value.toBool());
}

void TestMethodChannel::callIsAsynchronousAndAnsweredOnce()
{
    ChannelMessenger messenger;
    MethodChannel lib(&messenger, QStringLiteral("c"), ChannelSide::Library);
    MethodChannel host(&messenger, QStringLiteral("c"), ChannelSide::Host);
    bool handled = false;
    host.setMethodCallHandler([&](const QString &, const QVariant &, const MethodReply &reply) {
        handled = true;
        reply(MethodResult::success(1));
        reply(MethodResult::success(2));
    });
    int answers = 0;
    lib.invokeMethod(QStringLiteral("m"), {}, [&](const MethodResult &r) {
        ++answers;
        QCOMPARE(r.value.toInt(), 1);
    });
    // The event loop has not run since invokeMethod, so a handler called directly from inside
    // invokeMethod would be seen here.
    QVERIFY(!handled);
    QTRY_VERIFY(handled);
    QTRY_COMPARE(answers, 1);
    // Gives a second answer time to arrive: the handler replies with 1 and then 2, and only the 1
    // may reach the caller.
    QTest::qWait(20);
    QCOMPARE(answers, 1);

    // A caller destroyed before the answer arrives is never called back.
    auto *gone = new MethodChannel(&messenger, QStringLiteral("d"), ChannelSide::Library);
    MethodChannel hostD(&messenger, QStringLiteral("d"), ChannelSide::Host);
    hostD.setMethodCallHandler([](const QString &, const QVariant &, const MethodReply &r) { r(MethodResult::success()); });
    bool called = false;
    gone->invokeMethod(QStringLiteral("m"), {}, [&](const MethodResult &) { called = true; });
    // The loop has not run yet, so the call is still pending when its caller goes away.
    delete gone;
    QTest::qWait(20);
    QVERIFY(!called);
}

void TestMethodChannel::payloadReadersTakeExactTypes_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("isString");
    QTest::addColumn<bool>("isInteger");
    QTest::addColumn<bool>("isReal");
    QTest::addColumn<bool>("isBool");
    QTest::newRow("text") << QVariant(QStringLiteral("1")) << true << false << false << false;
    QTest::newRow("int") << QVariant(1) << false << true << false << false;
    QTest::newRow("longlong") << QVariant(qint64(1) << 40) << false << true << false << false;
    // 2^63 is one more than a qint64 can hold, so it is refused rather than wrapped to a negative
    // number.
    QTest::newRow("huge unsigned") << QVariant(quint64(1) << 63) << false << false << false << false;
    QTest::newRow("double") << QVariant(1.5) << false << false << true << false;
    QTest::newRow("bool") << QVariant(true) << false << false << false << true;
    QTest::newRow("null") << QVariant() << false << false << false << false;
}

void TestMethodChannel::payloadReadersTakeExactTypes()
{
    QFETCH(QVariant, value);
    const QVariantMap map{{QStringLiteral("v"), value}};
    const QString key = QStringLiteral("v");
    QFETCH(bool, isString);
    QFETCH(bool, isInteger);
    QFETCH(bool, isReal);
    QFETCH(bool, isBool);
    QCOMPARE(Payload::string(map, key).has_value(), isString);
    QCOMPARE(Payload::integer(map, key).has_value(), isInteger);
    QCOMPARE(Payload::real(map, key).has_value(), isReal);
    QCOMPARE(Payload::boolean(map, key).has_value(), isBool);
    // With a fallback the reader returns it for each refused type: the text "1" gives -1, although
    // QVariant itself would convert it to 1.
    QCOMPARE(Payload::integer(map, key, -1), isInteger ? value.toLongLong() : -1);
}

QTEST_GUILESS_MAIN(TestMethodChannel)
#include "tst_method_channel.moc"
