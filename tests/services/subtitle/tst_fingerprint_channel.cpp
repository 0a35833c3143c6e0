/*
 * Checks the client end of the audio fingerprint channel against a scripted host, then the
 * asynchronous matcher built on the same peak bytes. In the first part one messenger joins both
 * ends, and each data row picks what the host answers. The future must finish in every row and
 * holds bytes only when the host sent a byte array.
 */
#include "channel_names.h"
#include "method_channel.h"
#include "services/subtitle/fingerprint_channel.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestFingerprintChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replies_data();
    void replies();
    void matchRunsOffTheEventLoop();
};

void TestFingerprintChannel::replies_data()
{
    QTest::addColumn<int>("host"); // 0 no host end, 1 bytes, 2 error, 3 not implemented, 4 not bytes
    QTest::addColumn<bool>("bytes");
    QTest::newRow("no handler") << 0 << false;
    QTest::newRow("peaks") << 1 << true;
    QTest::newRow("extract_failed") << 2 << false;
    QTest::newRow("not implemented") << 3 << false;
    QTest::newRow("reply without bytes") << 4 << false;
}

void TestFingerprintChannel::replies()
{
    QFETCH(int, host);
    QFETCH(bool, bytes);
    ChannelMessenger messenger;
    // Row 0 registers the handler under another channel name, so the client's call finds nobody
    // listening and must still finish without a value.
    MethodChannel hostEnd(&messenger, host ? ChannelNames::audioFingerprint : u"other"_s, ChannelSide::Host);
    QVariant seenArgs;
    hostEnd.setMethodCallHandler([&](const QString &method, const QVariant &args, const MethodReply &reply) {
        seenArgs = args;
        QCOMPARE(method, u"extractPeaks"_s);
        if (host == 1)
            reply(MethodResult::success(QByteArray(4, 0)));
        else if (host == 2)
            reply(MethodResult::error(u"extract_failed"_s, u"unsupported audio format"_s));
        else if (host == 4)
            reply(MethodResult::success(u"text"_s));
        else
            reply(MethodResult::notImplemented());
    });
    AudioFingerprintClient client(&messenger);
    // The expected warning has to be announced before the call; Qt Test also fails the row if the
    // message never arrives.
    if (host == 2)
        QTest::ignoreMessage(QtWarningMsg, "[Fingerprint] extractPeaks failed code=extract_failed");
    if (host == 4)
        QTest::ignoreMessage(QtWarningMsg, "[Fingerprint] extractPeaks replied without bytes");
    auto future = client.extractPeaksViaChannel(u"/cache/episode.mp3"_s);
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 10'000);
    QCOMPARE(future.result().has_value(), bytes);
    // With host 0 the handler never runs, so there are no arguments to compare.
    if (host)
        QCOMPARE(seenArgs.toMap(), (QVariantMap { { u"path"_s, u"/cache/episode.mp3"_s } }));
}

void TestFingerprintChannel::matchRunsOffTheEventLoop()
{
    // Peaks at frames 0 and 5 (bins 10, 20) give hash 328,965 at frame 0; the reference
    // carries it at frame 7, 15 times in separate entries -> 15 votes for offset 7.
    ClientPeaks peaks { { 0, 5 }, { 10, 20 } };
    std::vector<ReferenceFingerprint::Entry> entries(15, { 328'965, 7 });
    const QByteArray reply = ClientPeaks::encode(peaks);
    const QByteArray reference = ReferenceFingerprint::encode(entries);
    auto future = matchFingerprint(true, reply, {}, reference, {});
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 30'000);
    // The synchronous matcher is the yardstick: moving the work off the event loop must not change
    // the result.
    QCOMPARE(future.result(), FingerprintMatcher::matchBytes(true, reply, {}, reference, {}));
    QVERIFY(future.result());
    QCOMPARE(future.result()->pieces, (QList<FingerprintPiece> { { 7 * 64, 0 } }));

    // Two bytes cannot hold the four-byte peak count, so the future finishes with an empty result.
    auto none = matchFingerprint(false, QByteArray(2, 0), {}, reference, {});
    QTRY_VERIFY_WITH_TIMEOUT(none.isFinished(), 30'000);
    QVERIFY(!none.result());
}

QTEST_GUILESS_MAIN(TestFingerprintChannel)
#include "tst_fingerprint_channel.moc"
