/*
 * Pins down the text rules behind looking up words: which word lies at an offset, which parts of a
 * text are web addresses, what a selection or a tap leads to, and how summaries and example
 * sentences are cut and marked up. Offsets count UTF-16 units and ends are exclusive, as in
 * QString. The functions under test are called with plain values and the test object holds no
 * state, so the slots do not depend on each other. The selection test first passes its text
 * through splitBareUrls, so that addresses are already marked when the range is judged.
 */
#include "utils/detail_lookup_query.h"

#include <QTest>

using Kind = SelectionLookup::Kind;

class TestDetailLookupQuery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wordAt_data();
    void wordAt();
    void wordStartBefore();
    void bareUrls();
    void links_data();
    void links();
    void summaryLinks_data();
    void summaryLinks();
    void selection_data();
    void selection();
    void tappedWord();
    void paragraphs();
    void cut_data();
    void cut();
    void ellipsis();
    void highlight_data();
    void highlight();
    void highlightEscapes();
};

void TestDetailLookupQuery::wordAt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("word"); // empty: no hit
    QTest::addColumn<int>("start");
    QTest::newRow("second word") << "hello world" << 7 << "world" << 6;
    // An offset is a place between two units, so 5 still touches the end of "hello". In the
    // double-space row below, 6 has a space on both sides and finds nothing.
    QTest::newRow("just behind a word") << "hello world" << 5 << "hello" << 0;
    QTest::newRow("end of text") << "hello world" << 11 << "world" << 6;
    QTest::newRow("space before word") << "hello  world" << 6 << "" << 0;
    // Both kinds of apostrophe belong to the word, while a hyphen, a digit or a CJK character ends
    // it.
    QTest::newRow("straight apostrophe") << "I don't know" << 4 << "don't" << 2;
    QTest::newRow("curly apostrophe")
        << QString::fromUtf8("it\u2019s fine") << 3 << QString::fromUtf8("it\u2019s") << 0;
    QTest::newRow("hyphen splits") << "mother-in-law" << 8 << "in" << 7;
    QTest::newRow("digit") << "abc 123 def" << 5 << "" << 0;
    QTest::newRow("letters next to digits") << "mp3player" << 4 << "player" << 3;
    QTest::newRow("CJK next to Latin") << QString::fromUtf8("学习English单词") << 4 << "English" << 2;
    QTest::newRow("on a CJK character") << QString::fromUtf8("学习English单词") << 0 << "" << 0;
    // The emoji takes two units and the space one, so "ok" starts at 3.
    QTest::newRow("after astral char") << QString::fromUtf8("\U0001F600 ok") << 3 << "ok" << 3;
    QTest::newRow("empty") << "" << 0 << "" << 0;
}

void TestDetailLookupQuery::wordAt()
{
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(QString, word);
    QFETCH(int, start);
    const auto hit = englishWordAt(text, offset);
    // For a miss the start column is only a filler and is not compared.
    if (word.isEmpty()) {
        QVERIFY(!hit);
        return;
    }
    QVERIFY(hit);
    QCOMPARE(hit->word, word);
    QCOMPARE(hit->start, start);
    // The end is exclusive: "world" runs from 6 to 6 + 5 = 11.
    QCOMPARE(hit->end, start + word.size());
}

void TestDetailLookupQuery::wordStartBefore()
{
    // 8 is inside "world" and moves back to its start at 6. An offset that is not strictly inside
    // a word comes back unchanged.
    QCOMPARE(englishWordStartBefore("hello world", 8), 6);
    QCOMPARE(englishWordStartBefore("hello world", 6), 6); // at a start: not strictly inside
    // Just behind "hello" is outside it, unlike for englishWordAt, which counts that place as a
    // hit.
    QCOMPARE(englishWordStartBefore("hello world", 5), 5);
    // Digits do not form a word, so there is no start to move to.
    QCOMPARE(englishWordStartBefore("12345", 3), 3);
}

void TestDetailLookupQuery::bareUrls()
{
    // Three kinds of input: plain text with an address in it, a segment that already links
    // elsewhere than the address it shows, and one already marked as an address.
    const QList<LookupSegment> in { { "see https://a.example/x?y=1 (more) and", std::nullopt, false },
        { "link http://b.example", QString("https://c.example"), false },
        { "http://kept", std::nullopt, true } };
    const auto out = splitBareUrls(in);
    // Three pieces from the first segment, two from the second, and the third unchanged.
    QCOMPARE(out.size(), 6);
    QCOMPARE(out[0].text, "see ");
    QCOMPARE(out[1].text, "https://a.example/x?y=1");
    QVERIFY(out[1].bareUrl);
    QCOMPARE(out[2].text, " (more) and");
    QVERIFY(!out[2].bareUrl);
    // Both halves keep the target of the original link; the address shown in the text does not
    // replace it.
    QCOMPARE(out[3].linkUrl, QString("https://c.example"));
    QCOMPARE(out[4].text, "http://b.example");
    QCOMPARE(out[4].linkUrl, QString("https://c.example"));
    QVERIFY(out[4].bareUrl);
    QCOMPARE(out[5].text, "http://kept");
    // Splitting neither drops nor adds a character, so offsets into the plain text hold for the
    // pieces as well.
    QCOMPARE(plainTextOf(out), plainTextOf(in));
}

void TestDetailLookupQuery::links_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << "https://example.org/a" << true;
    QTest::newRow("http upper") << "HTTP://example.org" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    // The scheme alone is not enough; without a host there is nothing to open.
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("relative") << "/local/path" << false;
}

void TestDetailLookupQuery::links()
{
    QFETCH(QString, url);
    QFETCH(bool, opens);
    QCOMPARE(isOpenableLink(url), opens);
}

// Show summaries: only openable http(s) addresses become links; the rest stays plain text.
void TestDetailLookupQuery::summaryLinks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");
    // The full stop that ends the sentence stays part of the second address.
    QTest::newRow("https and http") << "See https://a.example/x and http://b.example."
                                    << QStringList { "https://a.example/x", "http://b.example." };
    QTest::newRow("javascript stays text") << "javascript:alert(1)" << QStringList();
    QTest::newRow("file stays text") << "file:///etc/passwd" << QStringList();
    QTest::newRow("mailto stays text") << "write to mailto:a@b.example" << QStringList();
    // The space ends the address right after the slashes, which leaves it without a host.
    QTest::newRow("scheme without host") << "https:// nothing" << QStringList();
    QTest::newRow("other scheme") << "ftp://files.example/a" << QStringList();
    QTest::newRow("no address") << "plain words" << QStringList();
}

void TestDetailLookupQuery::summaryLinks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, links);
    const auto out = linkBareUrls(text);
    QStringList found;
    for (const LookupSegment &seg : out)
        if (seg.linkUrl) {
            // What the reader sees is exactly where the link goes.
            QCOMPARE(*seg.linkUrl, seg.text);
            found.append(*seg.linkUrl);
        }
    QCOMPARE(found, links);
    // Text that does not become a link must survive too, so the pieces are joined and compared
    // with the input.
    QCOMPARE(plainTextOf(out), text);
}

void TestDetailLookupQuery::selection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("value");
    const QString framed = QString::fromUtf8("你好，hello！再见");
    // The range 2 to 9 takes in the full-width comma and exclamation mark around "hello"; both are
    // trimmed before the lookup.
    QTest::newRow("full-width frame") << framed << 2 << 9 << int(Kind::Lookup) << "hello";
    // A selection dragged backwards has its start behind its end and means the same range.
    QTest::newRow("reversed") << "hello world" << 11 << 6 << int(Kind::Lookup) << "world";
    QTest::newRow("collapsed") << "hello" << 2 << 2 << int(Kind::Nothing) << "";
    QTest::newRow("negative") << "hello" << -1 << 3 << int(Kind::Nothing) << "";
    // The address begins at 3, so an end of 4 takes in its first letter and the whole selection is
    // refused. With the end at 3, as in the next row, it is only touched from outside and "go" is
    // looked up.
    QTest::newRow("touches url") << "go https://x.example now" << 0 << 4 << int(Kind::Notice)
                                 << "detailLookup.invalid";
    QTest::newRow("ends before url") << "go https://x.example now" << 0 << 3 << int(Kind::Lookup) << "go";
    QTest::newRow("digits") << "abc 123" << 4 << 7 << int(Kind::Notice) << "detailLookup.invalid";
    // 70 letters, enough to select both 64, the longest accepted, and 65.
    const QString longText = QString("abcdefghij").repeated(7);
    QTest::newRow("65 letters") << longText << 0 << 65 << int(Kind::Notice) << "detailLookup.tooLong";
    QTest::newRow("64 letters") << longText << 0 << 64 << int(Kind::Lookup) << longText.left(64);
}

void TestDetailLookupQuery::selection()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, kind);
    QFETCH(QString, value);
    const auto r = lookupSelection(splitBareUrls({ { text, std::nullopt, false } }), start, end);
    QCOMPARE(int(r.kind), kind);
    // The value column holds the notice key for a notice and the word otherwise, which must be
    // empty when nothing is to happen.
    QCOMPARE(kind == int(Kind::Notice) ? r.noticeKey : r.word, value);
}

void TestDetailLookupQuery::tappedWord()
{
    QCOMPARE(int(lookupTappedWord("don't").kind), int(Kind::Lookup));
    // A tap on digits is ignored, whereas selecting digits shows a notice.
    QCOMPARE(int(lookupTappedWord("123").kind), int(Kind::Nothing));
    QCOMPARE(lookupTappedWord(QString(70, u'a')).noticeKey, "detailLookup.tooLong");
}

void TestDetailLookupQuery::paragraphs()
{
    // Each line is trimmed and blank ones are dropped, so a run of line breaks, even with a space
    // in between, separates just once.
    QCOMPARE(splitSummaryParagraphs("  one \n\n\n two\n \nthree  "), QStringList({ "one", "two", "three" }));
    QVERIFY(splitSummaryParagraphs("\n \n\n").isEmpty());
}

void TestDetailLookupQuery::cut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("kept");
    // Offset 12 is inside "brown", which starts at 10. The cut moves back to that start and then
    // drops the space before it.
    QTest::newRow("inside a word") << "the quick brown" << 12 << "the quick";
    QTest::newRow("at a word start") << "the quick brown" << 10 << "the quick";
    // Offsets outside the text are clamped: 99 keeps everything, -3 keeps nothing.
    QTest::newRow("beyond end") << "the quick" << 99 << "the quick";
    QTest::newRow("negative") << "the quick" << -3 << "";
    // The first emoji fills units 3 and 4, so a cut at 4 would halve it. The cut goes back to 3,
    // and the trailing space is dropped.
    QTest::newRow("inside surrogate pair") << QString::fromUtf8("ok \U0001F600\U0001F601") << 4 << "ok";
    QTest::newRow("between pairs") << QString::fromUtf8("ok \U0001F600\U0001F601") << 5
                                   << QString::fromUtf8("ok \U0001F600");
}

void TestDetailLookupQuery::cut()
{
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(QString, kept);
    QCOMPARE(cutParagraphAt(text, offset), kept);
}

void TestDetailLookupQuery::ellipsis()
{
    const QString e(QChar(0x2026));
    // The last field of a paragraph says whether it was cut. The list is changed in place, and a
    // cut last paragraph gets the ellipsis.
    QList<SummaryParagraph> cutLast { { "first", 1, false }, { "second", 1, true } };
    appendSummaryEllipsis(cutLast);
    QCOMPARE(cutLast[1].text, "second" + e);

    QList<SummaryParagraph> notCut { { "first", 2, false } };
    appendSummaryEllipsis(notCut);
    QCOMPARE(notCut[0].text, "first");

    // With no text left, the ellipsis stands alone, so the reader still sees that something is
    // missing.
    QList<SummaryParagraph> emptyCut { { "", 2, true } };
    appendSummaryEllipsis(emptyCut);
    QCOMPARE(emptyCut[0].text, e);
}

void TestDetailLookupQuery::highlight_data()
{
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::newRow("case-insensitive") << "I said Hello there"
                                      << "hello" << 7 << 5;
    // The target is trimmed, and its single space matches any run of white space: 4 letters, 3
    // spaces and 2 letters make 9.
    QTest::newRow("across white space") << "look   up\tnow"
                                        << " look up " << 0 << 9;
    QTest::newRow("first occurrence") << "a b a b"
                                      << "b" << 2 << 1;
    // Brackets, plus and star must be escaped if a regular expression does the search, or this
    // target would not match itself.
    QTest::newRow("pattern characters literal") << "cost (a+b)*2"
                                                << "(a+b)*" << 5 << 6;
    QTest::newRow("no match") << "hello"
                              << "bye" << -1 << 0;
    // A blank target counts as no match, not as an empty match at 0.
    QTest::newRow("blank target") << "hello"
                                  << "  " << -1 << 0;
}

void TestDetailLookupQuery::highlight()
{
    QFETCH(QString, sentence);
    QFETCH(QString, target);
    QFETCH(int, start);
    QFETCH(int, length);
    const auto h = highlightedSentenceRange(sentence, target);
    QCOMPARE(h.start, start);
    // On a miss only the start of -1 counts; the length is not compared.
    if (start >= 0)
        QCOMPARE(h.length, length);
}

void TestDetailLookupQuery::highlightEscapes()
{
    // Sentence and colour both carry markup. The text around the hit must come out as entities,
    // and the colour, which closes a quote and opens a tag, must not bring a script element into
    // the HTML. Only the span around the word is real markup.
    const QString html = highlightedSentence("<img src=x> word <b>", "word", "#ff0000\"><script>");
    QVERIFY(!html.contains("<img"));
    QVERIFY(!html.contains("<script"));
    QVERIFY(html.contains("&lt;img src=x&gt; "));
    QVERIFY(html.contains(">word</span> &lt;b&gt;"));
}

QTEST_GUILESS_MAIN(TestDetailLookupQuery)
#include "tst_detail_lookup_query.moc"
