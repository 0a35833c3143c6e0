// Splitting subtitle lines into tappable words and mapping them onto the timed words.
#include "utils/subtitle_tokens.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Word tokens in brackets: "[Don't] [stop]!" style.
QString render(const QList<SubtitleToken> &tokens)
{
    QString out;
    for (const SubtitleToken &t : tokens)
        out += t.isWord ? u'[' + t.text + u']' : u'|' + t.text + u'|';
    return out;
}

// Word number i gets the time from i * 100 to i * 100 + 100 ms. The tests here depend on the words
// and the corrected flag, not on the times.
Sentence sentence(const QString &text, const QList<std::pair<QString, bool>> &words)
{
    Sentence s;
    s.text = text;
    qint64 t = 0;
    for (const auto &[w, corrected] : words) {
        s.words << SubtitleWord { w, t, t + 100, corrected };
        t += 100;
    }
    return s;
}

} // namespace

// Two numberings meet here. Word tokens are counted from 0 through the line, leaving out the gaps;
// timed words are counted by their place in Sentence::words. They drift apart as soon as a timed
// word splits into two tokens or gives none, so an index of one kind must not be used as the
// other.
class TestSubtitleTokens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokenize_data();
    void tokenize();
    void wordMap_data();
    void wordMap();
    void correctedWordLooksUpWholeText();
    void currentWordFallsBackToItsNumber();
    void lookedUpWordIgnoresCaseAndBlanks();
    void wordAtOffset();
};

void TestSubtitleTokens::tokenize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tokens");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("apostrophe") << u"Don't stop!"_s << u"[Don't]| |[stop]|!|"_s;
    QTest::newRow("curly apostrophe") << u"rock’n’roll"_s << u"[rock’n’roll]"_s;
    QTest::newRow("straight apostrophes") << u"rock'n'roll"_s << u"[rock'n'roll]"_s;
    // An apostrophe belongs to a word only between two letters. Here both have a hyphen on one
    // side, so they fall into the gaps.
    QTest::newRow("hyphenated apostrophes") << u"rock-'n'-roll"_s << u"[rock]|-'|[n]|'-|[roll]"_s;
    QTest::newRow("trailing apostrophe") << u"dogs' bowls"_s << u"[dogs]|' |[bowls]"_s;
    // Digits are no letters, so ". 2024" is one gap.
    QTest::newRow("initials and digits") << u"U.S. 2024"_s << u"[U]|.|[S]|. 2024|"_s;
    QTest::newRow("hyphen") << u"well-known"_s << u"[well]|-|[known]"_s;
    QTest::newRow("only digits and marks") << u"1, 2 - 3!"_s << u"|1, 2 - 3!|"_s;
    QTest::newRow("accented") << u"Café naïve résumé"_s << u"[Café]| |[naïve]| |[résumé]"_s;
    // A decomposed accent is a mark, not a letter: the word breaks there.
    QTest::newRow("combining mark") << u"cafe\u0301 ok"_s << u"[cafe]|\u0301 |[ok]"_s;
    QTest::newRow("cjk run") << u"日本語のテスト。Yes"_s << u"[日本語のテスト]|。|[Yes]"_s;
    QTest::newRow("digits inside letters") << u"mp3 player"_s << u"[mp]|3 |[player]"_s;
    // These letters lie above U+FFFF and take two QChars, so the splitter has to look at whole
    // code points. Half a pair alone is no letter.
    QTest::newRow("astral letters") << u"𝐀𝐁 x"_s << u"[𝐀𝐁]| |[x]"_s;
}

void TestSubtitleTokens::tokenize()
{
    QFETCH(QString, text);
    QFETCH(QString, tokens);
    const QList<SubtitleToken> got = SubtitleTokens::tokenizeSentence(text);
    QCOMPARE(render(got), tokens);
    // No character may be lost: the word offsets checked in wordAtOffset() count in the original
    // text.
    QString joined;
    for (const SubtitleToken &t : got) {
        QVERIFY(!t.text.isEmpty());
        joined += t.text;
    }
    QCOMPARE(joined, text);
}

void TestSubtitleTokens::wordMap_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QList<int>>("map");
    QTest::newRow("one each") << QStringList { u"Hello,"_s, u"world."_s } << QList<int> { 0, 1 };
    // Token k belongs to the timed word map[k]. "U.S." splits into U and S, so 0 stands twice.
    QTest::newRow("initials count twice") << QStringList { u"U.S."_s, u"news"_s } << QList<int> { 0, 0, 1 };
    // The dash is timed word 1 but gives no word token, so 1 is skipped and "what" keeps its
    // number 2.
    QTest::newRow("dash adds nothing") << QStringList { u"wait"_s, u"—"_s, u"what"_s } << QList<int> { 0, 2 };
    QTest::newRow("none") << QStringList {} << QList<int> {};
}

void TestSubtitleTokens::wordMap()
{
    QFETCH(QStringList, words);
    QFETCH(QList<int>, map);
    QCOMPARE(SubtitleTokens::mapTokenWordsToTranscript(words), map);
}

void TestSubtitleTokens::correctedWordLooksUpWholeText()
{
    // The applier merged "New" and "York," into one corrected word.
    const Sentence s = sentence(u"I love New York, really"_s,
        { { u"I"_s, false }, { u"love"_s, false }, { u"New York,"_s, true }, { u"really"_s, false } });
    const SentenceWordMap map = SentenceWordMap::build(s);
    // New and York both belong to timed word 2, which is corrected, so both look up its whole text
    // with the comma cut off. The other tokens look up just themselves.
    QCOMPARE(map.lookups, (QStringList { u"I"_s, u"love"_s, u"New York"_s, u"New York"_s, u"really"_s }));
    QCOMPARE(SubtitleTokens::correctedLookupText(u"--"_s), std::nullopt);
    QCOMPARE(SubtitleTokens::correctedLookupText(u"“a”"_s), u"a"_s);
    // A corrected word without letters looks up the token's own text.
    const Sentence dashes = sentence(u"go"_s, { { u"go"_s, false } });
    QCOMPARE(SentenceWordMap::build(dashes).lookups, QStringList { u"go"_s });
}

void TestSubtitleTokens::currentWordFallsBackToItsNumber()
{
    // "U.S." is current: both of its tokens light up.
    const Sentence s
        = sentence(u"The U.S. team"_s, { { u"The"_s, false }, { u"U.S."_s, false }, { u"team"_s, false } });
    const SentenceWordMap map = SentenceWordMap::build(s);
    QCOMPARE(map.wordTokenCount(), 4);
    QList<bool> current;
    // The second argument is the number of the current timed word; 1 is "U.S.", which owns tokens
    // 1 and 2.
    for (int k = 0; k < 4; ++k)
        current << map.isCurrent(k, 1);
    QCOMPARE(current, (QList<bool> { false, true, true, false }));
    // Words that do not split like the text: tokens past the map use their own number.
    const Sentence short_ = sentence(u"one two three"_s, { { u"one"_s, false } });
    // One timed word for three tokens: the map ends after token 0. Token 2 is then compared by its
    // own number, and so is token 1, which matches neither 0 nor -1.
    const SentenceWordMap partial = SentenceWordMap::build(short_);
    QVERIFY(partial.isCurrent(0, 0));
    QVERIFY(partial.isCurrent(2, 2));
    QVERIFY(!partial.isCurrent(1, 0));
    QVERIFY(!partial.isCurrent(1, -1));
}

void TestSubtitleTokens::lookedUpWordIgnoresCaseAndBlanks()
{
    // The sentence has no timed words, so the tokens can be matched only by their own text.
    const Sentence s = sentence(u"Hello, hello HELLO help"_s, {});
    const SentenceWordMap map = SentenceWordMap::build(s);
    QList<bool> hits;
    for (int k = 0; k < map.wordTokenCount(); ++k)
        hits << map.isLookedUp(k, u"  Hello "_s);
    QCOMPARE(hits, (QList<bool> { true, true, true, false }));
    QVERIFY(!map.isLookedUp(0, u"   "_s));
}

void TestSubtitleTokens::wordAtOffset()
{
    const SentenceWordMap map = SentenceWordMap::build(sentence(u"Hi, you"_s, {}));
    QCOMPARE(map.wordTokenAt(0), 0);
    QCOMPARE(map.wordTokenAt(1), 0);
    QCOMPARE(map.wordTokenAt(2), -1); // the comma
    QCOMPARE(map.wordTokenAt(4), 1);
    QCOMPARE(map.wordTokenAt(7), -1); // past the end
    // Starts are inclusive, ends are not: "you" covers offsets 4 to 6, and 7 is already outside.
    QCOMPARE(map.wordStarts, (QList<qsizetype> { 0, 4 }));
    QCOMPARE(map.wordEnds, (QList<qsizetype> { 2, 7 }));
}

// No application object is created, so the code under test must not need one.
QTEST_APPLESS_MAIN(TestSubtitleTokens)
#include "tst_subtitle_tokens.moc"
