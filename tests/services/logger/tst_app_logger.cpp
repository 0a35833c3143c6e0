/*
 * Checks how log messages become bounded, boxed records and how those records are handed out. A
 * message is cut to its limit, laid out as a list of box lines and kept with each line cut again.
 * The tests then read it back through the record list, the copied text or the newest-first rows
 * made for the page. Tests that need a logger create their own, so no records carry over. The sink
 * test also routes the global Log calls into its logger and destroys it before logging once more.
 */
#include "services/logger/app_logger.h"

#include <QSignalSpy>
#include <QTest>

class TestAppLogger : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bound_data();
    void bound();
    void messageLimitsReachTheRecord();
    void longLinesAreCutWhenCaptured();
    void keepsTheNewestRecords();
    void boxedFormatWithoutError();
    void boxedFormatWithErrorAndFrames();
    void colourCodesStrippedAndEmptyLinesDropped();
    void logSinkAndRevision();
    void copyTextJoinsRecords();
    void pageTextDropsTheLevelEmoji_data();
    void pageTextDropsTheLevelEmoji();
};

// The marker takes 14 characters and counts towards the limit. At 3,001 characters with a limit of
// 3,000, the result is 2,986 characters of text plus the marker, exactly 3,000 long.
void TestAppLogger::bound_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("expectedLength");
    QTest::addColumn<bool>("marked");
    QTest::newRow("message at limit") << 3000 << 3000 << 3000 << false;
    QTest::newRow("message one over") << 3001 << 3000 << 3000 << true;
    QTest::newRow("line one over") << 1201 << 1200 << 1200 << true;
    // A limit equal to the marker's length leaves no room for text before it, so the result is a
    // plain prefix without the marker.
    QTest::newRow("limit of 14 keeps a prefix") << 20 << 14 << 14 << false;
    QTest::newRow("limit below marker") << 20 << 5 << 5 << false;
    QTest::newRow("empty") << 0 << 3000 << 0 << false;
}

void TestAppLogger::bound()
{
    QFETCH(int, length);
    QFETCH(int, limit);
    QFETCH(int, expectedLength);
    QFETCH(bool, marked);
    const QString text(length, QLatin1Char('x'));
    const QString out = AppLogger::bound(text, limit);
    QCOMPARE(out.size(), expectedLength);
    QCOMPARE(out.endsWith(AppLogger::truncatedMarker), marked);
    // For the 1,201-character row this compares the first 1,186 characters, so the marker must
    // replace the tail and not shift the text.
    if (marked)
        QCOMPARE(out.left(limit - 14), text.left(limit - 14));
}

void TestAppLogger::messageLimitsReachTheRecord()
{
    AppLogger logger(false);
    // A 3,001-character message is cut to 2,986 + marker before formatting; its one
    // content line (with prefix) is then cut again to 1,200 when captured.
    logger.i(QString(3001, QLatin1Char('m')));
    const AppLogRecord r = logger.records().constLast();
    // The last line is the bottom border, so the one before it is the end of the message.
    const QString messageLine = r.lines.at(r.lines.size() - 2);
    QCOMPARE(messageLine.size(), 1200);
    QVERIFY(messageLine.endsWith(AppLogger::truncatedMarker));

    // Multi-line: the message bound applies to the whole text, across its lines.
    QString multi;
    // Each line is 39 letters and a newline, far below the line limit, so only the message limit
    // can cut here. Of the 4,000 characters 2,986 stay: 74 whole lines and 26 characters of the
    // 75th, followed by the marker.
    for (int i = 0; i < 100; ++i)
        multi += QString(39, QLatin1Char('a' + i % 26)) + QLatin1Char('\n'); // 4,000 chars
    logger.i(multi);
    const QStringList lines = logger.records().constLast().lines;
    QString rebuilt;
    for (const QString &l : lines) {
        // The prefix is five UTF-16 units long, because the bulb is a surrogate pair: bar, space,
        // two for the bulb, space. That is why mid starts at 5.
        if (l.startsWith(QStringLiteral("│ 💡 ")))
            rebuilt += l.mid(5) + QLatin1Char('\n');
    }
    // The loop adds a newline after the last line too, which the cut message does not have; left
    // in, it would make the size 3,001.
    rebuilt.chop(1);
    QCOMPARE(rebuilt.size(), 3000);
    QVERIFY(rebuilt.endsWith(AppLogger::truncatedMarker));
}

void TestAppLogger::longLinesAreCutWhenCaptured()
{
    AppLogger logger(false);
    // 1,300 lies above the line limit but below the message limit of 3,000, so only the cut made
    // on capture can shorten it.
    logger.i(QString(1300, QLatin1Char('z')));
    const QStringList lines = logger.records().constLast().lines;
    for (const QString &line : lines)
        QVERIFY(line.size() <= 1200);
}

void TestAppLogger::keepsTheNewestRecords()
{
    AppLogger logger(false);
    // Logs 0 to 5000, which is 5,001 messages for 5,000 places, so record 0 has to give way.
    for (int i = 0; i < AppLogger::maxRecords + 1; ++i)
        logger.d(QString::number(i));
    const QList<AppLogRecord> records = logger.records();
    QCOMPARE(records.size(), 5000);
    // The newline after the number keeps 10 or 1000 from passing as 1.
    QVERIFY(records.constFirst().text().contains(QStringLiteral("🐛 1\n")));
    QVERIFY(records.constLast().text().contains(QStringLiteral("🐛 5000\n")));
    // The revision counts every message logged, not the records still held, so it runs past the
    // cap.
    QCOMPARE(logger.revision(), 5001);
}

void TestAppLogger::boxedFormatWithoutError()
{
    const QDateTime t(QDate(2026, 3, 7), QTime(14, 3, 7, 45));
    // The elapsed time is in microseconds: 3,723 seconds are 1:02:03, and the 42 left over become
    // .000042. The cast is needed because 3,723,000,000 does not fit in a 32-bit int.
    const QStringList lines = AppLogger::format(
        Log::Level::Info, QStringLiteral("hello\nworld"), t, qint64(3723) * 1000000 + 42, std::nullopt, {});
    const QString top = QStringLiteral("┌") + QString(79, QChar(0x2500));
    const QString middle = QStringLiteral("├") + QString(79, QChar(0x2504));
    const QString bottom = QStringLiteral("└") + QString(79, QChar(0x2500));
    // With no error and no frames, the box starts directly with the time section. Each line of the
    // message gets its own bar and emoji.
    const QStringList expected = {
        top,
        QStringLiteral("│ 14:03:07.045 (+1:02:03.000042)"),
        middle,
        QStringLiteral("│ 💡 hello"),
        QStringLiteral("│ 💡 world"),
        bottom,
    };
    QCOMPARE(lines, expected);
    QCOMPARE(top.size(), 80);
}

void TestAppLogger::boxedFormatWithErrorAndFrames()
{
    AppLogger logger(false);
    QStringList trace;
    for (int i = 0; i < 8; ++i)
        trace << QStringLiteral("#%1      frame%2 (file.cpp:%2)").arg(i).arg(i);
    // Puts a blank entry and one of the logger's own frames between frame1 and frame2; neither may
    // show up or use up one of the five places.
    trace.insert(2, QString());
    trace.insert(3, QStringLiteral("#9 AppLogger::log (app_logger.cpp:1)"));
    logger.w(QStringLiteral("it broke"), QStringLiteral("first\nsecond"), trace);
    const QStringList lines = logger.records().constLast().lines;
    const QString middle = QStringLiteral("├") + QString(79, QChar(0x2504));
    QCOMPARE(lines.at(1), QStringLiteral("│ first"));
    QCOMPARE(lines.at(2), QStringLiteral("│ second"));
    QCOMPARE(lines.at(3), middle);
    // The six spaces after the number in the trace come out as three.
    QCOMPARE(lines.at(4), QStringLiteral("│ #0   frame0 (file.cpp:0)"));
    // Index 6 holds frame2 directly after frame1, so the skipped entries leave no gap.
    QCOMPARE(lines.at(6), QStringLiteral("│ #2   frame2 (file.cpp:2)"));
    QCOMPARE(lines.at(8), QStringLiteral("│ #4   frame4 (file.cpp:4)"));
    QCOMPARE(lines.at(9), middle); // five frames at most
    QVERIFY(lines.at(12).startsWith(QStringLiteral("│ ⚠️ it broke")));

    // Without a given trace the current one is used; still at most five frames.
    logger.e(QStringLiteral("no trace given"), QStringLiteral("err"));
    const QStringList current = logger.records().constLast().lines;
    // Counts the lines that open with a frame number. The total depends on the real call stack, so
    // just the range is checked.
    const int frames = int(std::count_if(current.begin(), current.end(),
        [](const QString &l) { return l.startsWith(QStringLiteral("│ #")); }));
    QVERIFY(frames >= 1 && frames <= 5);
}

void TestAppLogger::colourCodesStrippedAndEmptyLinesDropped()
{
    // A code with several parameters must go as a whole, leaving no digits behind.
    QCOMPARE(AppLogger::stripColourCodes(QStringLiteral("\x1b[38;5;12mblue\x1b[0m text")),
        QStringLiteral("blue text"));
    AppLogger logger(false);
    logger.i(QStringLiteral("\x1b[31mred\x1b[0m"));
    QVERIFY(logger.records().constLast().text().contains(QStringLiteral("💡 red")));
    QVERIFY(!logger.records().constLast().text().contains(QChar(0x1b)));
}

void TestAppLogger::logSinkAndRevision()
{
    // Held by pointer so that the test can destroy it while the global log functions are still in
    // use.
    auto logger = std::make_unique<AppLogger>(false);
    logger->installAsLogSink();
    QSignalSpy spy(logger.get(), &AppLogger::revisionChanged);
    Log::warning(QStringLiteral("[Test] through the sink"));
    QCOMPARE(logger->records().size(), 1);
    QCOMPARE(logger->records().constFirst().level, Log::Level::Warning);
    QCOMPARE(spy.count(), 1);
    logger->clearRecords();
    QCOMPARE(logger->records().size(), 0);
    // One step for the message and one for clearing: the revision moves on and does not return to
    // zero with the records.
    QCOMPARE(logger->revision(), 2);
    logger.reset(); // uninstalls the sink: logging afterwards must not touch the dead logger
    Log::info(QStringLiteral("[Test] after the logger is gone"));
}

void TestAppLogger::copyTextJoinsRecords()
{
    AppLogger logger(false);
    QCOMPARE(logger.copyText(), QString());
    logger.i(QStringLiteral("one"));
    logger.i(QStringLiteral("two"));
    const QList<AppLogRecord> r = logger.records();
    // Copied text runs oldest first with an empty line between records, the reverse of the order
    // the rows below use.
    QCOMPARE(logger.copyText(), r.at(0).text() + QStringLiteral("\n\n") + r.at(1).text());
    const QVariantList newest = logger.recordsNewestFirst();
    QVERIFY(
        newest.constFirst().toMap().value(QStringLiteral("text")).toString().contains(QStringLiteral("two")));
}

void TestAppLogger::pageTextDropsTheLevelEmoji_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("emoji");
    QTest::newRow("debug") << int(Log::Level::Debug) << QStringLiteral("🐛");
    QTest::newRow("info") << int(Log::Level::Info) << QStringLiteral("💡");
    QTest::newRow("warning") << int(Log::Level::Warning) << QStringLiteral("⚠️");
    QTest::newRow("error") << int(Log::Level::Error) << QStringLiteral("⛔");
}

// The page draws the level as an icon: its text has no emoji, the copied text keeps them, and
// an emoji the message itself holds stays.
void TestAppLogger::pageTextDropsTheLevelEmoji()
{
    QFETCH(int, level);
    QFETCH(QString, emoji);
    AppLogger logger(false);
    // The text holds the emoji three times: once in the prefix of each of the two lines and once
    // in the message. Dropping the prefixes must leave exactly the last one.
    logger.log(Log::Level(level), QStringLiteral("first\nsecond ") + emoji);
    const QVariantMap row = logger.recordsNewestFirst().constFirst().toMap();
    const QString text = row.value(QStringLiteral("text")).toString();
    const QString page = row.value(QStringLiteral("pageText")).toString();
    QCOMPARE(text.count(emoji), 3);
    QCOMPARE(page.count(emoji), 1);
    QVERIFY(page.contains(QStringLiteral("│ first\n│ second ") + emoji));
    // Only the prefixes may go; an equal line count shows that no line was lost with them.
    QCOMPARE(page.split(u'\n').size(), text.split(u'\n').size());
}

QTEST_GUILESS_MAIN(TestAppLogger)
#include "tst_app_logger.moc"
