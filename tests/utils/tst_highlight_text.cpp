/*
 * Checks the two steps of highlighting: spans() cuts a text into runs that are hits or not, and
 * styled() turns such runs into HTML.
 */
#include "utils/highlight_text.h"

#include <QTest>

using HighlightText::Span;

class TestHighlightText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void spans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QList<Span>>("spans");
        QTest::newRow("no pattern") << "Big Game"
                                    << "" << QList<Span> { { "Big Game", false } };
        QTest::newRow("no match") << "Big Game"
                                  << "zzz" << QList<Span> { { "Big Game", false } };
        // "x*" matches with length zero in "ab". Such matches must neither add empty runs nor
        // split the text.
        QTest::newRow("empty matches skipped") << "ab"
                                               << "x*" << QList<Span> { { "ab", false } };
        QTest::newRow("hits at both ends")
            << "game of the game"
            << "game" << QList<Span> { { "game", true }, { " of the ", false }, { "game", true } };
        // The order inside the pattern decides: with "game" first, " Pass" would be left unmarked.
        QTest::newRow("case ignored, longest first")
            << "Big Game Pass"
            << "game pass|game" << QList<Span> { { "Big ", false }, { "Game Pass", true } };
        // A broken pattern acts like one without hits, and the whole text comes back as one plain
        // run.
        QTest::newRow("invalid pattern") << "a(b"
                                         << "(" << QList<Span> { { "a(b", false } };
        // No text means no runs, not one empty run.
        QTest::newRow("empty text") << ""
                                    << "a" << QList<Span>();
    }
    void spans()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QList<Span>, spans);
        const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
        QCOMPARE(HighlightText::spans(text, re), spans);
    }

    void styledEscapesEveryRun()
    {
        // Hits and plain runs both carry special characters, so escaping just one kind would fail.
        const QList<Span> spans { { "<b>", false }, { "R&D", true } };
        QCOMPARE(HighlightText::styled(spans, "#123456"),
            QString(R"(&lt;b&gt;<font color="#123456"><b>R&amp;D</b></font>)"));
    }
};

QTEST_GUILESS_MAIN(TestHighlightText)
#include "tst_highlight_text.moc"
