/*
 * Feeds byte streams to SseParser and checks that the messages read do not depend on where the
 * bytes are cut, then checks how toExplainEvent turns an event name and its JSON text into a
 * variant. Stream rows are run whole, with one cut at each offset and byte by byte, and the
 * messages are flattened to one string so that a row can state its result as text. Malformed
 * bytes, a sequence cut short and an overlong line have to show through hasError. The two halves
 * share no state: parser output is not passed on to toExplainEvent here.
 */
#include "services/api/explain_event.h"
#include "services/api/sse_parser.h"

#include <QTest>

namespace {

// Gives "name=data" for each message, joined by " | ". A newline inside the data becomes a
// backslash and an n, so data "a" and "b" on two lines shows as e=a\nb on one line. The data is
// copied first because replace() changes the string it is called on.
QString describe(const QList<SseMessage> &messages)
{
    QStringList parts;
    for (const auto &m : messages)
        parts << m.event + QLatin1Char('=')
                + QString(m.data).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return parts.join(QLatin1String(" | "));
}

// The cuts are offsets into the whole of bytes, not chunk lengths. They must not decrease or pass
// the end, because sliced() requires a range inside the view. Cuts {3, 5} on 8 bytes feed bytes
// 0-2, 3-4 and 5-7; no cuts feed the stream in one piece.
QList<SseMessage> parseInChunks(const QByteArray &bytes, const QList<qsizetype> &cuts, bool *error)
{
    SseParser parser;
    QList<SseMessage> out;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        out += parser.feed(QByteArrayView(bytes).sliced(from, cut - from));
        from = cut;
    }
    out += parser.feed(QByteArrayView(bytes).sliced(from));
    // finish() has to run before hasError() is read: a stream that stops inside a UTF-8 sequence
    // is reported there and not by feed().
    out += parser.finish();
    *error = parser.hasError();
    return out;
}

} // namespace

class TestSseParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameEventsAtEverySplit_data();
    void sameEventsAtEverySplit();
    void malformedInputIsAnError();
    void explainEvents_data();
    void explainEvents();
};

void TestSseParser::sameEventsAtEverySplit_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("expected");

    QTest::newRow("LF") << QByteArray("event: delta\ndata: {\"text\":\"a\"}\n\nevent: done\ndata: {}\n\n")
                        << R"(delta={"text":"a"} | done={})";
    // A cut between CR and LF is the hard case: the LF that opens the next chunk must not count as
    // a blank line and end the event early.
    QTest::newRow("CRLF") << QByteArray(
        "event: delta\r\ndata: {\"text\":\"a\"}\r\n\r\nevent: done\r\ndata: {}\r\n\r\n")
                          << R"(delta={"text":"a"} | done={})";
    QTest::newRow("CR") << QByteArray("event: delta\rdata: {\"text\":\"a\"}\r\revent: done\rdata: {}\r\r")
                        << R"(delta={"text":"a"} | done={})";
    // In the first event CRLF ends the data line and the lone LF is the blank line; in the second
    // CR ends the data line and CRLF is the blank one.
    QTest::newRow("mixed endings") << QByteArray("event: a\rdata: 1\r\n\nevent: b\ndata: 2\r\r\n")
                                   << "a=1 | b=2";
    // A line holding just a colon is a comment, not a blank line, so it does not end the event.
    QTest::newRow("comments inside an event")
        << QByteArray(": keep-alive\nevent: delta\n: between\ndata: x\n:\n\n") << "delta=x";
    QTest::newRow("multi-line data") << QByteArray("event: delta\ndata: a\ndata: b\n\n") << "delta=a\\nb";
    // The empty data line before a leaves no newline in front of it, while the one between a and b
    // still shows as a second newline.
    QTest::newRow("empty data lines add nothing")
        << QByteArray("event: e\ndata:\ndata: a\ndata:\ndata: b\n\n") << "e=a\\n\\nb";
    QTest::newRow("blank after colon is optional, second blank stays")
        << QByteArray("event:x\ndata:v\n\nevent: y\ndata:  v\n\n") << "x=v | y= v";
    // No blank line follows the last event, so it comes out of finish().
    QTest::newRow("end without blank line")
        << QByteArray("event: a\ndata: 1\n\nevent: done\ndata: {\"s\":1}") << R"(a=1 | done={"s":1})";
    QTest::newRow("end after CR") << QByteArray("event: done\rdata: z\r") << "done=z";
    // What is dropped must not leak: neither the orphan data nor the name "lonely" shows up in the
    // event that follows.
    QTest::newRow("no name or no data is dropped")
        << QByteArray("data: orphan\n\nevent: lonely\n\nevent: ok\ndata: 1\n\n") << "ok=1";
    // A bare "data" is a data field with an empty value, so it adds nothing before q.
    QTest::newRow("line without colon, other fields ignored")
        << QByteArray("event: a\nid: 7\nretry: 10\ndata\ndata: q\n\n") << "a=q";
    QTest::newRow("error body")
        << QByteArray("event: session\ndata: {\"session_id\":\"s1\",\"rounds_left\":2}\n\n"
                      "event: error\ndata: {\"code\":9183,\"message\":\"too fast\"}\n\n")
        << R"(session={"session_id":"s1","rounds_left":2} | error={"code":9183,"message":"too fast"})";
    // The characters take three and four bytes, so some cuts fall inside one and the parser has to
    // keep the partial bytes until the next feed.
    QTest::newRow("multi-byte text") << QByteArray(
        "event: delta\ndata: {\"text\":\"\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80\"}\n\n")
                                     << QString::fromUtf8(
                                            "delta={\"text\":\"\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80\"}");
}

void TestSseParser::sameEventsAtEverySplit()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, expected);
    bool error = false;
    QCOMPARE(describe(parseInChunks(stream, {}, &error)), expected);
    QVERIFY(!error);
    // Offsets 0 and size() are included on purpose: they give an empty first or last chunk, which
    // must change nothing.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        const QString got = describe(parseInChunks(stream, { cut }, &error));
        QVERIFY2(!error && got == expected, qPrintable(QStringLiteral("split at %1: %2").arg(cut).arg(got)));
    }
    QList<qsizetype> everyByte;
    // Starts at 1 and stops before size(), so n bytes get n - 1 cuts and therefore n chunks of one
    // byte.
    for (qsizetype i = 1; i < stream.size(); ++i)
        everyByte << i;
    QCOMPARE(describe(parseInChunks(stream, everyByte, &error)), expected);
    QVERIFY(!error);
}

void TestSseParser::malformedInputIsAnError()
{
    SseParser bad;
    // The bytes FF and FE cannot occur in UTF-8, so feed() can report the error at once, without
    // waiting for more input.
    bad.feed("event: a\ndata: \xFF\xFE\n\n");
    QVERIFY(bad.hasError());
    QVERIFY(bad.feed("event: b\ndata: 1\n\n").isEmpty()); // nothing after the error

    SseParser cut; // the stream ends inside a UTF-8 sequence
    // These are two bytes of a three-byte character. The rest could still arrive, so feed()
    // reports no error; finish() knows that it will not, and sets it.
    QVERIFY(cut.feed("event: a\ndata: \xE6\x97").isEmpty());
    QVERIFY(!cut.hasError());
    QVERIFY(cut.finish().isEmpty());
    QVERIFY(cut.hasError());

    SseParser longLine;
    // There is no line end in this input, so the limit has to apply to a line that is still being
    // collected.
    longLine.feed(QByteArray(SseParser::maxLineChars + 10, 'x'));
    QVERIFY(longLine.hasError());
}

// The index column follows the order of the variant: 0 session, 1 delta, 2 done, 3 error. The
// number column is compared for session and error rows and is a filler in the others.
void TestSseParser::explainEvents_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("index"); // variant index, -1: no event
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");

    QTest::newRow("session") << "session"
                             << R"({"session_id":"s9","rounds_left":3})" << 0 << "s9" << 3;
    // The conversion goes one way: the number 7 is accepted as the id "7", but the text "3" is not
    // read as a number and gives 0.
    QTest::newRow("session, rounds as text") << "session"
                                             << R"({"session_id":7,"rounds_left":"3"})" << 0 << "7" << 0;
    QTest::newRow("delta") << "delta"
                           << R"({"text":"a\nb"})" << 1 << "a\nb" << 0;
    QTest::newRow("delta without text") << "delta"
                                        << R"({})" << 1 << "" << 0;
    QTest::newRow("done") << "done"
                          << R"({"suggestion":"try"})" << 2 << "try" << 0;
    QTest::newRow("error") << "error"
                           << R"({"code":9185,"message":"no rounds"})" << 3 << "no rounds" << 9185;
    QTest::newRow("error code as text gives 0") << "error"
                                                << R"({"code":"9183","message":"m"})" << 3 << "m" << 0;
    QTest::newRow("not JSON") << "delta"
                              << "plain" << -1 << "" << 0;
    // Valid JSON is not enough; the top level must be an object.
    QTest::newRow("JSON list") << "delta"
                               << "[1]" << -1 << "" << 0;
    QTest::newRow("unknown name") << "ping"
                                  << "{}" << -1 << "" << 0;
    QTest::newRow("empty name") << ""
                                << "{}" << -1 << "" << 0;
}

void TestSseParser::explainEvents()
{
    QFETCH(QString, name);
    QFETCH(QString, data);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(int, number);
    const auto e = toExplainEvent(name, data);
    if (index < 0) {
        QVERIFY(!e);
        return;
    }
    QVERIFY(e);
    // Comparing the index first matters because the chain below picks its checks by the type held,
    // so a wrong type would otherwise be compared with the wrong fields.
    QCOMPARE(int(e->index()), index);
    if (auto *s = std::get_if<ExplainSessionEvent>(&*e)) {
        QCOMPARE(s->sessionId, text);
        QCOMPARE(s->roundsLeft, number);
    } else if (auto *d = std::get_if<ExplainDeltaEvent>(&*e)) {
        QCOMPARE(d->text, text);
    } else if (auto *done = std::get_if<ExplainDoneEvent>(&*e)) {
        QCOMPARE(done->suggestion, text);
    } else if (auto *err = std::get_if<ExplainErrorEvent>(&*e)) {
        QCOMPARE(err->message, text);
        QCOMPARE(err->code, number);
    }
}

// No application object is created, which is enough here because the tests call the parser
// directly and wait for nothing.
QTEST_APPLESS_MAIN(TestSseParser)
#include "tst_sse_parser.moc"
