/*
 * Checks how a search text becomes a query, whether an episode matches it, and how hits are shown.
 * EpisodeSearchQuery::parse splits the text into words and builds one pattern from them;
 * episodeSnippet and highlightedHtml then take that pattern to find what to cut out or mark. A
 * query without words has no pattern, so code that uses the pattern has to allow for that. Snippet
 * lengths and positions are in UTF-16 units, which is why surrogate pairs get tests of their own.
 */
#include "utils/episode_search.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestEpisodeSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tokens");
        QTest::addColumn<QString>("pattern"); // "" for none
        QTest::newRow("blank") << u""_s << 0 << QString();
        QTest::newRow("spaces only, no-break and ideographic too") << u" \u00a0\u3000\t "_s << 0 << QString();
        QTest::newRow("repeat counts once") << u"cat cat"_s << 1 << u"cat"_s;
        // Repeated words are dropped by exact comparison, so these two remain although the pattern
        // itself ignores case.
        QTest::newRow("case differs: two tokens") << u"Cat cat"_s << 2 << u"Cat|cat"_s;
        // A regular expression takes the first alternative that fits, not the longest. With "ab"
        // in front, only the first two letters of "abcd" would be marked. Words of equal length,
        // here "ab" and "xy", keep the order in which they were typed.
        QTest::newRow("longest first, stable") << u"ab abcd abc xy"_s << 4 << u"abcd|abc|ab|xy"_s;
        QTest::newRow("special characters escaped") << u"c++ (x) a.b"_s << 3 << u"c\\+\\+|\\(x\\)|a\\.b"_s;
        // The expected pattern is built with escape(), so the row does not depend on how Qt
        // escapes characters outside ASCII.
        QTest::newRow("split at ideographic space")
            << u"東京\u3000大阪"_s << 2
            << (QRegularExpression::escape(u"東京"_s) + u'|' + QRegularExpression::escape(u"大阪"_s));
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(int, tokens);
        QFETCH(QString, pattern);
        const EpisodeSearchQuery q = EpisodeSearchQuery::parse(text);
        QCOMPARE(q.tokens.size(), tokens);
        QCOMPARE(q.highlightPattern.has_value(), !pattern.isEmpty());
        if (q.highlightPattern) {
            QCOMPARE(q.highlightPattern->pattern(), pattern);
            QVERIFY(q.highlightPattern->patternOptions() & QRegularExpression::CaseInsensitiveOption);
        }
    }

    void matches_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hit");
        // Every word has to occur, but each may be found in either field: "tokyo" in the title,
        // "ramen" in the notes.
        QTest::newRow("one word in title, other in notes")
            << u"tokyo ramen"_s << u"Tokyo nights"_s << u"we ate RAMEN"_s << true;
        QTest::newRow("only one of two words")
            << u"tokyo ramen"_s << u"Tokyo nights"_s << u"sushi"_s << false;
        QTest::newRow("dot is literal") << u"a.b"_s << u"axb"_s << QString() << false;
        QTest::newRow("dot matches dot") << u"a.b"_s << u"see a.b"_s << QString() << true;
        QTest::newRow("plus and parentheses literal")
            << u"c++ (beta)"_s << u"C++ news"_s << u"the (BETA) build"_s << true;
        // With no word to look for, nothing can be missing.
        QTest::newRow("empty query matches all") << u""_s << u"x"_s << QString() << true;
    }
    void matches()
    {
        QFETCH(QString, query);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, hit);
        QCOMPARE(EpisodeSearchQuery::parse(query).matches(title, text), hit);
    }

    void snippet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected"); // "<none>" for no snippet
        // Has no spaces and is longer than a snippet, so the end is decided by the count alone.
        const QString filler = QString(u'x').repeated(300);
        QTest::newRow("no match") << u"hello world"_s << u"zebra"_s << u"<none>"_s;
        QTest::newRow("match at start, no ellipsis")
            << u"ramen is good"_s << u"ramen"_s << u"ramen is good"_s;
        // The match begins at 16, so going back 16 units reaches the very start. Nothing is cut
        // off in front, hence no ellipsis.
        QTest::newRow("match within 16 units, from start")
            << u"0123456789abcde ramen"_s << u"ramen"_s << u"0123456789abcde ramen"_s;
        // Match at 21: begin 5, the space at 9 lies before the match: start after it.
        QTest::newRow("snap after first space")
            << u"abcdefghi jklmnopqrs ramen tail"_s << u"ramen"_s << u"\u2026jklmnopqrs ramen tail"_s;
        // Match at 30: begin 14, no space between 14 and 30.
        QTest::newRow("no space: cut mid-word")
            << (u"a b "_s + QString(u'y').repeated(26) + u"ramen"_s) << u"ramen"_s
            << (u"\u2026"_s + QString(u'y').repeated(16) + u"ramen"_s);
        QTest::newRow("longest word first at one place")
            << u"ramenya"_s << u"ramen ramenya"_s << u"ramenya"_s;
        // 5 + 195 = 200 units are kept, and the cut at the end is not marked.
        QTest::newRow("200 units, no end mark")
            << (u"ramen"_s + filler) << u"ramen"_s << (u"ramen"_s + filler.left(195));
    }
    void snippet()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, expected);
        const auto q = EpisodeSearchQuery::parse(query);
        // The pattern is dereferenced unchecked, so every row's query must contain at least one
        // word.
        const auto s = episodeSnippet(text, *q.highlightPattern);
        QCOMPARE(s.value_or(u"<none>"_s), expected);
    }

    // The cut never splits a pair: a begin on a low half moves forward, an end on one too.
    void snippetSurrogates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString pair = u"\U0001F35C"_s; // two units
        // begin = 20 - 16 = 4, which is the low half of the pair at 3..4: begin 5.
        QTest::newRow("begin on low half") << (u"abc"_s + pair + QString(u'z').repeated(15) + u"ramen"_s)
                                           << (u"\u2026"_s + QString(u'z').repeated(15) + u"ramen"_s);
        // Match at 0, end = 200 lands on the low half of a pair at 199..200: end 201.
        const QString head = u"ramen"_s + QString(u'q').repeated(194);
        // The pair is kept whole and "tail" is dropped, which makes 199 + 2 = 201 units.
        QTest::newRow("end on low half") << (head + pair + u"tail"_s) << (head + pair);
    }
    void snippetSurrogates()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto q = EpisodeSearchQuery::parse(u"ramen"_s);
        const QString s = *episodeSnippet(text, *q.highlightPattern);
        QCOMPARE(s, expected);
        // The ellipsis is not part of the counted text, so it is removed before the length and the
        // edges are checked.
        const QString body = s.startsWith(u'\u2026') ? s.mid(1) : s;
        QVERIFY(body.size() <= 201);
        QVERIFY(!body.front().isLowSurrogate());
        QVERIFY(!body.back().isHighSurrogate());
    }

    // Every cut of a long text full of pairs stays whole.
    void snippetNeverSplitsPairs()
    {
        // Every third piece is an emoji of two units: 134 of them and 266 letters make 534 units,
        // well beyond one snippet.
        QStringList pieces;
        for (int i = 0; i < 400; ++i)
            pieces.append((i % 3 == 0) ? u"\U0001F600"_s : u"a"_s);
        // As 7 is not a multiple of 3, the word moves through all three positions relative to the
        // emojis, so the cuts fall at different places in the pattern.
        for (int at = 0; at < 400; at += 7) {
            const QString t = pieces.mid(0, at).join(QString()) + u"ramen"_s + pieces.mid(at).join(QString());
            const auto s = episodeSnippet(t, *EpisodeSearchQuery::parse(u"ramen"_s).highlightPattern);
            // Must come first, since the lines below dereference the snippet.
            QVERIFY(s);
            const QString body = s->startsWith(u'\u2026') ? s->mid(1) : *s;
            QVERIFY2(!body.front().isLowSurrogate() && !body.back().isHighSurrogate(),
                qPrintable(QString::number(at)));
            QVERIFY(body.size() <= 201);
        }
    }

    void highlightHtml()
    {
        // "ram" is typed before "ramen", yet "Ramen" is marked whole. "<b>" is found in the raw
        // text and escaped only afterwards; escaping first would hide it from the pattern.
        const auto q = EpisodeSearchQuery::parse(u"ram ramen <b>"_s);
        QCOMPARE(highlightedHtml(u"Ramen & <b> ram"_s, q.highlightPattern, u"#f00"_s),
            u"<b><font color=\"#f00\">Ramen</font></b> &amp; <b><font color=\"#f00\">&lt;b&gt;</font></b> "
            u"<b><font color=\"#f00\">ram</font></b>"_s);
        // Without a pattern the text is still escaped.
        QCOMPARE(highlightedHtml(u"a<b"_s, std::nullopt, u"#f00"_s), u"a&lt;b"_s);
    }
};

QTEST_GUILESS_MAIN(TestEpisodeSearch)
#include "tst_episode_search.moc"
