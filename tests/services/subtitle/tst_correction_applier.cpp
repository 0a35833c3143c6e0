/*
 * Checks how corrections rewrite subtitle lines and their timed words, first with fixed tables and
 * then by comparing the applier with slow, literal versions of the same rules. plainScan() covers
 * the text alone; the Literal namespace also tracks where each output unit came from and rebuilds
 * the word list from that. The random tests build lines and corrections from seeds and require
 * equal results round by round. The last table holds corrections that would make a line grow
 * enormously. The literal versions have no growth bounds, so rows with skipped replacements carry
 * their own expected text.
 */
#include "services/subtitle/correction_applier.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <climits>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// "I like teh cat" with one word per blank-separated piece, 1000 ms each.
Sentence line(
    qint64 idx, const QString &text, const QStringList &words = {}, std::optional<QString> translation = {})
{
    Sentence s;
    s.idx = idx;
    s.startMs = idx * 10000;
    s.endMs = s.startMs + 9000;
    s.text = text;
    s.translation = translation;
    qint64 t = s.startMs;
    for (const QString &w : words) {
        s.words.append({ w, t, t + 900, false });
        t += 1000;
    }
    return s;
}

// With the defaults the correction is for the original text (origin, source 0). segIdx counts only
// for the sentence scope, where it must equal the idx of the line.
SubtitleCorrection fix(SubtitleCorrectionScope scope, const QString &k, const QString &v, qint64 segIdx = 0,
    const QString &lang = u"origin"_s, qint64 source = 0)
{
    SubtitleCorrection c;
    c.scope = scope;
    c.segIdx = segIdx;
    c.lang = lang;
    c.source = source;
    c.k = k;
    c.v = v;
    return c;
}

constexpr auto Show = SubtitleCorrectionScope::Show;
constexpr auto Episode = SubtitleCorrectionScope::Episode;
// The sentence scope is called OneLine here, as `Sentence` is already the type of a line.
constexpr auto OneLine = SubtitleCorrectionScope::Sentence;

// "text@start-end*" per word, * for corrected.
QStringList describeWords(const QList<SubtitleWord> &words)
{
    // A corrected word reads like the@12000-12900*, so one string list compares text, times and
    // flag at once, and a failure prints all three.
    QStringList out;
    for (const SubtitleWord &w : words)
        out << u"%1@%2-%3%4"_s.arg(w.text).arg(w.startMs).arg(w.endMs).arg(w.corrected ? u"*"_s : QString());
    return out;
}

} // namespace

// QtTest runs a slot once per row of the _data slot with the same name. A row holds the input and
// the expected result, so a case can be added without touching the slot that checks it.
class TestCorrectionApplier : public QObject {
    Q_OBJECT
private slots:
    void untouchedInputComesBack();
    void words_data();
    void words();
    void levels_data();
    void levels();
    void origins();
    void sentenceScopeAndTranslation();
    void manyPairsUseTheIndex();
    void matchesPlainScan_data();
    void matchesPlainScan();
    void matchesLiteralForm_data();
    void matchesLiteralForm();
    void hostileCorrections_data();
    void hostileCorrections();
};

void TestCorrectionApplier::untouchedInputComesBack()
{
    const QList<Sentence> sentences { line(1, u"a b"_s, { u"a"_s, u"b"_s }, u"t"_s) };
    // With nothing to apply the caller gets its own list back, and no line is copied.
    QVERIFY(applySubtitleCorrections(sentences, {}).isSharedWith(sentences));
    QVERIFY(applySubtitleCorrections({}, { fix(Episode, u"a"_s, u"x"_s) }).isEmpty());
    // Only corrections of another translation, or of the original with a source other than 0.
    const QList<SubtitleCorrection> foreign { fix(Episode, u"t"_s, u"x"_s, 0, u"ja"_s, 1),
        fix(Episode, u"a"_s, u"x"_s, 0, u"origin"_s, 2), fix(Episode, u"t"_s, u"x"_s, 0, u"zh"_s, 2) };
    // zh from source 1 is in use, so each of the three misses by its language or by its source.
    QVERIFY(applySubtitleCorrections(sentences, foreign, u"zh"_s, 1).isSharedWith(sentences));
    // A line no pair matches is the same line.
    const QList<Sentence> out = applySubtitleCorrections(sentences, { fix(Episode, u"zzz"_s, u"x"_s) });
    QCOMPARE(out.size(), 1);
    // Equal addresses mean that the text and the word list still share the input's memory.
    QCOMPARE(out[0].text.constData(), sentences[0].text.constData());
    QCOMPARE(out[0].words.constData(), sentences[0].words.constData());
}

void TestCorrectionApplier::words_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("k");
    QTest::addColumn<QString>("v");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QStringList>("expectedWords");
    QTest::newRow("one word fixed") << u"I like teh cat"_s
                                    << QStringList { u"I"_s, u"like"_s, u"teh"_s, u"cat"_s } << u"teh"_s
                                    << u"the"_s << u"I like the cat"_s
                                    << QStringList { u"I@10000-10900"_s, u"like@11000-11900"_s,
                                           u"the@12000-12900*"_s, u"cat@13000-13900"_s };
    // The key covers units [0,8) and so meets both new [0,3) and york [4,8). They become one word,
    // from the start of the first to the end of the second.
    QTest::newRow("two words joined") << u"new york city"_s << QStringList { u"new"_s, u"york"_s, u"city"_s }
                                      << u"new york"_s << u"New York"_s << u"New York city"_s
                                      << QStringList { u"New York@10000-11900*"_s, u"city@12000-12900"_s };
    // The deletion removes all of um, so that word goes. The others keep their times; nothing
    // moves forward to fill the gap.
    QTest::newRow("filler deleted") << u"um I think"_s << QStringList { u"um"_s, u"I"_s, u"think"_s }
                                    << u"um "_s << QString() << u"I think"_s
                                    << QStringList { u"I@11000-11900"_s, u"think@12000-12900"_s };
    // No star: the flag marks words that hold newly written text, and a deletion writes none.
    QTest::newRow("pure deletion inside a word")
        << u"cats"_s << QStringList { u"cats"_s } << u"s"_s << QString() << u"cat"_s
        << QStringList { u"cat@10000-10900"_s };
    // The comma at [5,6) lies between Hello [0,5) and world [7,12), so the new mark belongs to no
    // word and has no time to go with it.
    QTest::newRow("change between words drops the words")
        << u"Hello, world"_s << QStringList { u"Hello"_s, u"world"_s } << u","_s << u"!"_s
        << u"Hello! world"_s << QStringList {};
    // foo is found at 4 and the search goes on from 7, where no bar follows.
    QTest::newRow("words out of order drop the words")
        << u"bar foo"_s << QStringList { u"foo"_s, u"bar"_s } << u"foo"_s << u"baz"_s << u"bar baz"_s
        << QStringList {};
    QTest::newRow("blank word drops the words")
        << u"a b"_s << QStringList { u"a"_s, u" "_s } << u"a"_s << u"c"_s << u"c b"_s << QStringList {};
    // Words are looked up trimmed, but one that nothing changes keeps its blanks, as " go" does
    // here. A rewritten word takes its text from the line and so loses them.
    QTest::newRow("untrimmed word text kept when untouched")
        << u"go now"_s << QStringList { u" go"_s, u"now "_s } << u"now"_s << u"later"_s << u"go later"_s
        << QStringList { u" go@10000-10900"_s, u"later@11000-11900*"_s };
    // Replacing b by b leaves the text as it was, yet the word is marked as corrected.
    QTest::newRow("key equal to value still counts")
        << u"a b"_s << QStringList { u"a"_s, u"b"_s } << u"b"_s << u"b"_s << u"a b"_s
        << QStringList { u"a@10000-10900"_s, u"b@11000-11900*"_s };
    // The emoji takes two UTF-16 units, so teh starts at 3, not at 2; counting characters would
    // hit the wrong place.
    QTest::newRow("utf-16 positions")
        << u"😀 teh 日本"_s << QStringList { u"😀"_s, u"teh"_s, u"日本"_s } << u"teh"_s << u"the"_s
        << u"😀 the 日本"_s
        << QStringList { u"😀@10000-10900"_s, u"the@11000-11900*"_s, u"日本@12000-12900"_s };
}

void TestCorrectionApplier::words()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QFETCH(QString, k);
    QFETCH(QString, v);
    QFETCH(QString, expectedText);
    QFETCH(QStringList, expectedWords);
    const QList<Sentence> in { line(1, text, words) };
    const QList<Sentence> out = applySubtitleCorrections(in, { fix(Episode, k, v) });
    QCOMPARE(out[0].text, expectedText);
    QCOMPARE(describeWords(out[0].words), expectedWords);
    QCOMPARE(out[0].startMs, in[0].startMs);
    QCOMPARE(in[0].text, text); // the input is untouched
    // Untouched words are the very same words.
    for (const SubtitleWord &w : out[0].words)
        for (const SubtitleWord &old : in[0].words)
            if (w.text == old.text && w.startMs == old.startMs && !w.corrected)
                QCOMPARE(w.text.constData(), old.text.constData());
}

void TestCorrectionApplier::levels_data()
{
    // The level a correction belongs to follows from its scope, not from its place in the list:
    // two rows list an episode or sentence correction before the show one, and the show level
    // still runs first.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<SubtitleCorrection>>("corrections");
    QTest::addColumn<QString>("expected");
    // ab becomes xb at the show level, and only then is there an xb for the episode level to find.
    QTest::newRow("episode level rewrites show output")
        << u"ab"_s << QList<SubtitleCorrection> { fix(Episode, u"xb"_s, u"y"_s), fix(Show, u"a"_s, u"x"_s) }
        << u"y"_s;
    // Both keys fit at position 0. The longer one wins although it is listed second, and leaves
    // only d.
    QTest::newRow("longer key first")
        << u"abcd"_s
        << QList<SubtitleCorrection> { fix(Episode, u"ab"_s, u"1"_s), fix(Episode, u"abc"_s, u"2"_s) }
        << u"2d"_s;
    QTest::newRow("same key: first listed wins")
        << u"abc"_s
        << QList<SubtitleCorrection> { fix(Episode, u"b"_s, u"1"_s), fix(Episode, u"b"_s, u"2"_s) }
        << u"a1c"_s;
    QTest::newRow("equal length: code-unit order")
        << u"abc"_s
        << QList<SubtitleCorrection> { fix(Episode, u"bc"_s, u"2"_s), fix(Episode, u"ab"_s, u"1"_s) }
        << u"1c"_s;
    // Each a gives aa and the scan goes on behind what it wrote. If it read its own output again,
    // this pair would never come to an end.
    QTest::newRow("output is not rescanned")
        << u"aa"_s << QList<SubtitleCorrection> { fix(Episode, u"a"_s, u"aa"_s) } << u"aaaa"_s;
    // The last argument is segIdx 1, the idx that levels() gives its line; with another value the
    // sentence correction would not apply.
    QTest::newRow("sentence level last")
        << u"cat"_s
        << QList<SubtitleCorrection> { fix(OneLine, u"dog"_s, u"wolf"_s, 1), fix(Show, u"cat"_s, u"dog"_s) }
        << u"wolf"_s;
}

void TestCorrectionApplier::levels()
{
    QFETCH(QString, text);
    QFETCH(QList<SubtitleCorrection>, corrections);
    QFETCH(QString, expected);
    QCOMPARE(applySubtitleCorrections({ line(1, text) }, corrections)[0].text, expected);
}

void TestCorrectionApplier::origins()
{
    // "xb" covers a unit written by the show level ([0,1)) and "b" ([1,2)): merged to [0,2).
    const CorrectedText r = applyCorrectionLevels(
        u"abc"_s, { CorrectionLevel { { u"a"_s, u"x"_s } }, CorrectionLevel { { u"xb"_s, u"yz"_s } } });
    QCOMPARE(r.text, u"yzc"_s);
    QVERIFY(r.changed);
    // y and z both carry the merged range, as nothing tells which of them came from which original
    // unit. c keeps its own [2,3).
    QCOMPARE(r.origins, QList<CorrectionOrigin>({ { 0, 2, true }, { 0, 2, true }, { 2, 3, false } }));
    // An empty key would match everywhere, so it is ignored and the text keeps one untouched
    // origin per unit.
    const CorrectedText same = applyCorrectionLevels(u"ab"_s, { CorrectionLevel { { u""_s, u"x"_s } } });
    QVERIFY(!same.changed);
    QCOMPARE(same.origins, QList<CorrectionOrigin>({ { 0, 1, false }, { 1, 2, false } }));
}

void TestCorrectionApplier::sentenceScopeAndTranslation()
{
    const QList<Sentence> in { line(1, u"teh"_s, { u"teh"_s }, u"ni hao"_s),
        line(2, u"teh"_s, {}, std::nullopt) };
    const QList<SubtitleCorrection> corrections { fix(OneLine, u"teh"_s, u"the"_s, 2),
        fix(Episode, u"hao"_s, u"HAO"_s, 0, u"zh"_s, 3), fix(Episode, u"ni"_s, u"NI"_s, 0, u"zh"_s, 1) };
    const QList<Sentence> out = applySubtitleCorrections(in, corrections, u"zh"_s, 3);
    QCOMPARE(out[0].text, u"teh"_s); // sentence scope hits idx 2 only
    QCOMPARE(out[0].words, in[0].words); // translation corrections never touch words
    QCOMPARE(out[0].translation, u"ni HAO"_s); // source 1 is another translation
    QCOMPARE(out[1].text, u"the"_s);
    QVERIFY(!out[1].translation); // no translation is invented
    // Without a translation in use, translation corrections do nothing.
    QCOMPARE(applySubtitleCorrections(in, corrections)[0].translation, u"ni hao"_s);
    // A language without a source picks no translation, so nothing is applied here either.
    QCOMPARE(applySubtitleCorrections(in, corrections, u"zh"_s, std::nullopt)[0].translation, u"ni hao"_s);
}

void TestCorrectionApplier::manyPairsUseTheIndex()
{
    // Past a handful of pairs a level is indexed; it must choose exactly as the plain scan does.
    CorrectionLevel many;
    for (int i = 0; i < 40; ++i)
        many.append({ u"w%1"_s.arg(i), u"<%1>"_s.arg(i) });
    many.append({ u"w1"_s, u"first"_s });
    many.append({ u"w"_s, u"W"_s });
    many.append({ u"😀"_s, u":)"_s });
    many.append({ u"w12x"_s, u"long"_s });
    const QString text = u"w1 w12x w12 w39 w40 w 😀 ww1"_s;
    // w1 gives <1>, as the pair listed first beats the later one with the same key. w40 has no key
    // of its own, so w4 takes it and leaves the 0. In ww1 only the bare w fits at the first
    // position, then w1 matches.
    QCOMPARE(applyCorrectionLevels(text, { many }).text, u"<1> long <12> <39> <4>0 W :) W<1>"_s);
}

// The rule read literally: sort, then try every pair at every position.
static QString plainScan(QString text, const QList<CorrectionLevel> &levels)
{
    for (CorrectionLevel level : levels) {
        // The sort has to be stable: equal keys keep their list order, so the first listed is
        // found first. Longer keys come earlier, so the first hit is the one to apply.
        std::stable_sort(level.begin(), level.end(), [](const CorrectionPair &a, const CorrectionPair &b) {
            return a.key.size() != b.key.size() ? a.key.size() > b.key.size() : a.key < b.key;
        });
        QString out;
        qsizetype pos = 0;
        while (pos < text.size()) {
            // An empty key would start every text without moving pos on, and the loop would not
            // end.
            const auto it = std::find_if(level.cbegin(), level.cend(), [&](const CorrectionPair &p) {
                return !p.key.isEmpty() && QStringView(text).sliced(pos).startsWith(p.key);
            });
            if (it == level.cend()) {
                out += text[pos++];
                continue;
            }
            out += it->value;
            pos += it->key.size();
        }
        // The next level reads this level's output, not the original text.
        text = out;
    }
    return text;
}

// Levels whose keys all have three units or more are scanned at every other position: the
// second row makes sure such levels come up often.
void TestCorrectionApplier::matchesPlainScan_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("shortestKey");
    // Fixed seeds bring the same cases back on the next run, so a failing round can be repeated.
    QTest::newRow("keys of any length") << 1811u << 1;
    QTest::newRow("keys of three units or more") << 1812u << 3;
}

void TestCorrectionApplier::matchesPlainScan()
{
    // Small and large levels (plain, narrowed and indexed matching), keys that overlap and
    // repeat, surrogate pairs: the fast paths must choose exactly as the plain rule.
    QFETCH(quint32, seed);
    QFETCH(int, shortestKey);
    QRandomGenerator rng(seed);
    const QStringList alphabet { u"a"_s, u"b"_s, u"c"_s, u" "_s, u"😀"_s, u"日"_s, u"\u00e9"_s };
    // maxLen counts symbols, not units: the emoji gives two, so word(4) may be 8 units long.
    const auto word = [&](int maxLen) {
        QString w;
        const int n = 1 + rng.bounded(maxLen);
        for (int i = 0; i < n; ++i)
            w += alphabet[rng.bounded(int(alphabet.size()))];
        return w;
    };
    for (int round = 0; round < 400; ++round) {
        QList<CorrectionLevel> levels;
        for (int l = 0, nl = 1 + rng.bounded(3); l < nl; ++l) {
            CorrectionLevel level;
            const int pairs = QList<int> { 1, 3, 9, 20, 60 }[rng.bounded(5)];
            for (int p = 0; p < pairs; ++p) {
                QString key = word(4);
                while (key.size() < shortestKey)
                    key += word(1);
                // One value in four is empty, which makes the pair a deletion.
                level.append({ key, rng.bounded(4) == 0 ? QString() : word(3) });
            }
            levels.append(level);
        }
        const QString text = word(40);
        const CorrectedText fast = applyCorrectionLevels(text, levels);
        QCOMPARE(fast.text, plainScan(text, levels));
        // A lost or doubled origin would not show in the text, and the word timing relies on one
        // origin per unit.
        QCOMPARE(fast.origins.size(), fast.text.size());
    }
}

// The whole applier read literally, origins and word re-timing included: the reference that
// any faster form must agree with.
namespace Literal {

// Does what plainScan() does and carries the origins along: each output unit knows the range of
// original units it stands for and whether a correction wrote it. These ranges refer to the input,
// however many levels have run.
CorrectedText levels(const QString &input, const QList<CorrectionLevel> &levels)
{
    CorrectedText r { input, {}, false };
    for (qsizetype i = 0; i < input.size(); ++i)
        r.origins.append({ i, i + 1, false });
    for (CorrectionLevel level : levels) {
        std::stable_sort(level.begin(), level.end(), [](const CorrectionPair &a, const CorrectionPair &b) {
            return a.key.size() != b.key.size() ? a.key.size() > b.key.size() : a.key < b.key;
        });
        QString out;
        QList<CorrectionOrigin> origins;
        qsizetype pos = 0;
        while (pos < r.text.size()) {
            const auto it = std::find_if(level.cbegin(), level.cend(), [&](const CorrectionPair &p) {
                return !p.key.isEmpty() && QStringView(r.text).sliced(pos).startsWith(p.key);
            });
            if (it == level.cend()) {
                out += r.text[pos];
                origins.append(r.origins[pos]);
                ++pos;
                continue;
            }
            // The range starts inside out, so the first covered unit sets both ends; the key is
            // not empty, so there is one. A covered unit may itself come from an earlier level,
            // and its range is then taken over whole: x with [0,1) and b with [1,2) give [0,2).
            CorrectionOrigin merged { LLONG_MAX, LLONG_MIN, true };
            for (qsizetype j = pos; j < pos + it->key.size(); ++j) {
                merged.start = std::min(merged.start, r.origins[j].start);
                merged.end = std::max(merged.end, r.origins[j].end);
            }
            out += it->value;
            // One entry per unit written. A deletion writes none, so apart from the missing units
            // `changed` is its only trace.
            for (qsizetype j = 0; j < it->value.size(); ++j)
                origins.append(merged);
            r.changed = true;
            pos += it->key.size();
        }
        r.text = out;
        r.origins = origins;
    }
    return r;
}

// Ranges are half open, so neighbours do not overlap: [0,3) and [3,5) fail on 3 < 3.
bool overlap(qint64 a0, qint64 a1, qint64 b0, qint64 b1)
{
    return a0 < b1 && b0 < a1;
}

// Finds each word in the original text, joins words that one correction spans, and cuts their new
// text out of the corrected line by way of the origins. When a word can't be found, or new text
// falls outside the words, the result is empty and the line goes on without word times.
QList<SubtitleWord> mergeWords(
    const QString &original, const QList<SubtitleWord> &words, const CorrectedText &c)
{
    QList<QPair<qint64, qint64>> spans;
    qsizetype from = 0;
    for (const SubtitleWord &w : words) {
        const QString t = w.text.trimmed();
        if (t.isEmpty())
            return {};
        // Searching from the end of the previous word keeps repeated words apart: in "a b a" the
        // second a is found at 4, not at 0 again.
        const qsizetype at = original.indexOf(t, from);
        if (at < 0)
            return {};
        spans.append({ at, at + t.size() });
        from = at + t.size();
    }
    // A replacement of three units leaves three equal origins, and one is enough. Deletions leave
    // none, so by themselves they neither join words nor cause the list to be dropped.
    QList<CorrectionOrigin> ranges;
    for (const CorrectionOrigin &o : c.origins)
        if (o.changed && !ranges.contains(o))
            ranges.append(o);
    // A change that meets no word has put text between the words, which no word's time could
    // cover.
    for (const CorrectionOrigin &r : ranges)
        if (std::none_of(spans.begin(), spans.end(),
                [&](const auto &s) { return overlap(r.start, r.end, s.first, s.second); }))
            return {};
    QList<SubtitleWord> out;
    qsizetype first = 0;
    while (first < words.size()) {
        qsizetype last = first;
        // Compares the last word taken with the next one, so corrections can chain: if one range
        // spans words 1 and 2 and another spans 2 and 3, all three become one.
        while (last + 1 < words.size()
            && std::any_of(ranges.begin(), ranges.end(), [&](const CorrectionOrigin &r) {
                   return overlap(r.start, r.end, spans[last].first, spans[last].second)
                       && overlap(r.start, r.end, spans[last + 1].first, spans[last + 1].second);
               }))
            ++last;
        const qint64 r0 = spans[first].first;
        const qint64 r1 = spans[last].second;
        // lo and hi are positions in the corrected text, while r0 and r1 are positions in the
        // original; the origins lead from one to the other.
        qsizetype lo = -1;
        qsizetype hi = -1;
        bool anyChanged = false;
        for (qsizetype i = 0; i < c.origins.size(); ++i) {
            const CorrectionOrigin &o = c.origins[i];
            // A changed unit belongs when its range meets the group at all, since that range may
            // reach past the group's edges. An unchanged unit stands for one original position and
            // belongs when that lies inside.
            const bool belongs
                = o.changed ? overlap(o.start, o.end, r0, r1) : (o.start >= r0 && o.start < r1);
            if (!belongs)
                continue;
            if (lo < 0)
                lo = i;
            hi = i;
            anyChanged = anyChanged || o.changed;
        }
        // When no unit is left, corrections deleted the whole group and no word is written for it.
        if (lo >= 0) {
            const QString text = c.text.mid(lo, hi - lo + 1);
            // A word that nothing touched is reused as it came, blanks included. After a deletion
            // the text differs while anyChanged is false: cats cut down to cat is a new word with
            // the flag off.
            if (first == last && !anyChanged && text == words[first].text.trimmed())
                out.append(words[first]);
            else
                out.append({ text, words[first].startMs, words[last].endMs, anyChanged });
        }
        first = last + 1;
    }
    return out;
}

// Levels come out in the order they run: show, episode, sentence. Inside a level the list order is
// kept, as it decides between equal keys. Levels without a pair are left out, so an empty result
// means there is nothing to apply.
QList<CorrectionLevel> levelsFor(const QList<SubtitleCorrection> &all, qint64 idx,
    const std::function<bool(const SubtitleCorrection &)> &belongs)
{
    QList<CorrectionLevel> out;
    for (const auto scope : { Show, Episode, OneLine }) {
        CorrectionLevel level;
        for (const SubtitleCorrection &c : all)
            if (belongs(c) && c.scope == scope && (scope != OneLine || c.segIdx == idx))
                level.append({ c.k, c.v });
        if (!level.isEmpty())
            out.append(level);
    }
    return out;
}

QList<Sentence> apply(const QList<Sentence> &sentences, const QList<SubtitleCorrection> &corrections,
    const std::optional<QString> &lang, std::optional<qint64> source)
{
    // The original text takes origin corrections from source 0 only. A translation needs both the
    // language and the source to be given, and both to match.
    const auto origin = [](const SubtitleCorrection &c) { return c.isOrigin() && c.source == 0; };
    const auto translated = [&](const SubtitleCorrection &c) {
        return lang && source && c.lang == *lang && c.source == *source;
    };
    QList<Sentence> out;
    for (const Sentence &s : sentences) {
        Sentence line = s;
        const QList<CorrectionLevel> o = levelsFor(corrections, s.idx, origin);
        if (!o.isEmpty()) {
            const CorrectedText c = levels(s.text, o);
            // mergeWords() gets the original text, since spans and origins are positions in it. A
            // line without words stays without.
            if (c.changed)
                line = s.copyWith(
                    c.text, std::nullopt, s.words.isEmpty() ? s.words : mergeWords(s.text, s.words, c));
        }
        const QList<CorrectionLevel> t = levelsFor(corrections, s.idx, translated);
        if (s.translation && !t.isEmpty()) {
            const CorrectedText c = levels(*s.translation, t);
            // Built on `line`, not on `s`, so a change made to the original text above is kept.
            if (c.changed)
                line = line.copyWith(std::nullopt, c.text);
        }
        out.append(line);
    }
    return out;
}

} // namespace Literal

void TestCorrectionApplier::matchesLiteralForm_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("shortestKey");
    QTest::newRow("keys of any length") << 2012u << 1;
    QTest::newRow("keys of three units or more") << 2013u << 3;
}

void TestCorrectionApplier::matchesLiteralForm()
{
    // Random lines with words and translations, corrections of every scope, kind and size:
    // texts, origins and re-timed words must be exactly those of the literal reading.
    QFETCH(quint32, seed);
    QFETCH(int, shortestKey);
    // C++ does not fix the order in which a call's arguments are evaluated, and some draws below
    // are arguments. A seed therefore repeats its cases within one build, while another compiler
    // may draw others.
    QRandomGenerator rng(seed);
    const QStringList pieces { u"a"_s, u"b"_s, u"ab"_s, u"ba"_s, u"c"_s, u"😀"_s, u"日"_s };
    // The blank is listed twice, so it is drawn half the time.
    const QStringList glue { u" "_s, u" "_s, u", "_s, u"-"_s };
    const auto token = [&](int maxParts) {
        QString w;
        for (int i = 0, n = 1 + rng.bounded(maxParts); i < n; ++i)
            w += pieces[rng.bounded(int(pieces.size()))];
        return w;
    };
    const auto key = [&] {
        QString k = token(3);
        // One key in four reaches across a gap between words, the case in which words have to be
        // joined.
        if (rng.bounded(4) == 0)
            k += glue[rng.bounded(int(glue.size()))] + token(2);
        while (k.size() < shortestKey)
            k += token(1);
        return k;
    };
    for (int round = 0; round < 300; ++round) {
        QList<Sentence> sentences;
        for (int i = 0, n = 1 + rng.bounded(6); i < n; ++i) {
            QStringList words;
            QString text;
            for (int w = 0, nw = rng.bounded(7); w < nw; ++w) {
                words << token(3);
                text += (w ? glue[rng.bounded(int(glue.size()))] : QString()) + words.last();
            }
            if (text.isEmpty())
                text = token(2);
            // Now and then the words do not line up with the text.
            if (rng.bounded(8) == 0 && words.size() > 1)
                std::swap(words[0], words[1]);
            // About one line in five has its words taken away, and one in three has no
            // translation.
            sentences << line(i, text, rng.bounded(5) == 0 ? QStringList {} : words,
                rng.bounded(3) == 0 ? std::nullopt : std::optional<QString>(token(5)));
        }
        QList<SubtitleCorrection> corrections;
        const int count = QList<int> { 1, 4, 12, 30 }[rng.bounded(4)];
        for (int c = 0; c < count; ++c) {
            const auto scope = QList<SubtitleCorrectionScope> { Show, Episode, OneLine }[rng.bounded(3)];
            const int kind = rng.bounded(6);
            const QString lang = kind < 3 ? u"origin"_s : (kind < 5 ? u"zh"_s : u"ja"_s);
            // Kinds 0 and 1 fix the original text, 3 and 4 the translation in use. Kind 2 (origin
            // from source 1) and kind 5 (ja) must have no effect.
            const qint64 source = kind == 2 ? 1 : (lang == u"origin" ? 0 : 3);
            // segIdx may be one past the last line, so some sentence corrections belong to no
            // line.
            corrections << fix(scope, key(), rng.bounded(5) == 0 ? QString() : token(3),
                rng.bounded(int(sentences.size()) + 1), lang, source);
        }
        const QList<Sentence> fast = applySubtitleCorrections(sentences, corrections, u"zh"_s, 3);
        const QList<Sentence> literal = Literal::apply(sentences, corrections, u"zh"_s, 3);
        QCOMPARE(fast.size(), literal.size());
        for (qsizetype i = 0; i < fast.size(); ++i) {
            QCOMPARE(fast[i].text, literal[i].text);
            QCOMPARE(fast[i].translation, literal[i].translation);
            QCOMPARE(describeWords(fast[i].words), describeWords(literal[i].words));
            QCOMPARE(fast[i].idx, literal[i].idx);
        }
        // One line's levels directly, origins included.
        QList<CorrectionLevel> levels = Literal::levelsFor(
            corrections, 0, [](const SubtitleCorrection &c) { return c.isOrigin() && c.source == 0; });
        const CorrectedText a = applyCorrectionLevels(sentences[0].text, levels);
        const CorrectedText b = Literal::levels(sentences[0].text, levels);
        QCOMPARE(a.text, b.text);
        // The word lists above show origins only through their effect; here they are compared unit
        // by unit.
        QCOMPARE(a.origins, b.origins);
        QCOMPARE(a.changed, b.changed);
    }
}

// Crafted corrections: growth stays within its bounds (a level adds at most max(256, its
// input), all levels at most max(512, twice the original)), skipped replacements are counted
// in one warning, the honest ones still apply, and overlapping keys that made the old matcher
// slow still choose as the literal reading does.
void TestCorrectionApplier::hostileCorrections_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QList<SubtitleCorrection>>("corrections");
    QTest::addColumn<QString>("expected"); // null: the literal reading's answer
    QTest::addColumn<int>("skipped");
    const QString thousand(1000, u'a');
    // Each a would add 999 units where the level may add max(256, 500) = 500, so none is replaced.
    // The text reaches each level unchanged, which makes 3 * 500 = 1500 skips.
    QTest::newRow("three levels each growing every unit a thousandfold")
        << QString(500, u'a') << QStringList {}
        << QList<SubtitleCorrection> { fix(Show, u"a"_s, thousand), fix(Episode, u"a"_s, thousand),
               fix(OneLine, u"a"_s, thousand, 1) }
        << QString(500, u'a') << 1500;
    // The bound hit at the episode level leaves the show level's work alone, so teh is still
    // fixed. The 20 trailing units and the one in cat make 21 skips.
    QTest::newRow("an honest fix beside a hostile one")
        << u"teh cat "_s + QString(20, u'a') << QStringList { u"teh"_s, u"cat"_s }
        << QList<SubtitleCorrection> { fix(Show, u"teh"_s, u"the"_s), fix(Episode, u"a"_s, thousand) }
        << u"the cat "_s + QString(20, u'a') << 21; // the a of cat too
    // 257 units for 1 adds 256, exactly max(256, 10), so the bound itself is still allowed. The
    // next row adds 257.
    QTest::newRow("a level may add 256 units to a short line")
        << u"k........."_s << QStringList {}
        << QList<SubtitleCorrection> { fix(Episode, u"k"_s, QString(257, u'K')) }
        << QString(257, u'K') + u"........."_s << 0;
    QTest::newRow("one unit more is skipped")
        << u"k........."_s << QStringList {}
        << QList<SubtitleCorrection> { fix(Episode, u"k"_s, QString(258, u'K')) } << u"k........."_s << 1;
    // Adds 1000 units, exactly the level's bound of max(256, 1000) and within the 2000 for all
    // levels.
    QTest::newRow("a long line may double at one level")
        << QString(1000, u'b') << QStringList {}
        << QList<SubtitleCorrection> { fix(Episode, u"b"_s, u"bb"_s) } << QString(2000, u'b') << 0;
    // Each replacement adds 199, under the 256 for its level. After two the total is 398; the
    // third would make it 597, over max(512, 2 * 3).
    QTest::newRow("all levels together add at most 512 to a short line")
        << u"abc"_s << QStringList {}
        << QList<SubtitleCorrection> { fix(Show, u"a"_s, QString(200, u'A')),
               fix(Episode, u"b"_s, QString(200, u'B')), fix(OneLine, u"c"_s, QString(200, u'C'), 1) }
        << QString(200, u'A') + QString(200, u'B') + u"c"_s << 1;
    // The null expected text sends this row to the literal reading, which removes 300 pairs and
    // gives an empty line.
    QTest::newRow("shrinking is never bounded")
        << QString(600, u'x') << QStringList {}
        << QList<SubtitleCorrection> { fix(Episode, u"xx"_s, QString()) } << QString() << 0;
    // Keys a, aa, aaa, ...: every position starts all of them.
    QList<SubtitleCorrection> nested;
    // The longest key that fits wins each time: 16 times 60 units, then 40 left over, so the run
    // becomes sixteen <60> and one <40>.
    for (int i = 1; i <= 60; ++i)
        nested << fix(Episode, QString(i, u'a'), u"<%1>"_s.arg(i));
    QTest::newRow("nested keys over a long run")
        << QString(1000, u'a') + u" b"_s << QStringList { QString(1000, u'a'), u"b"_s } << nested << QString()
        << 0;
    // Keys that agree with the text for a long way and then fail: a b at the end of each.
    QList<SubtitleCorrection> nearMisses;
    // While more than 60 a's lie ahead only aa fits, two units at a time. After 470 steps 59 are
    // left, the key of 59 a's and a b fits, and the last a stays: 470 twos, then !a.
    for (int i = 1; i <= 60; ++i)
        nearMisses << fix(Show, QString(i, u'a') + u"b"_s, u"!"_s);
    nearMisses << fix(Show, u"aa"_s, u"2"_s);
    QTest::newRow("keys that almost match")
        << QString(999, u'a') + u"ba"_s << QStringList {} << nearMisses << QString() << 0;
    // Short keys that overlap every way, as many as a busy show may collect.
    QList<SubtitleCorrection> overlapping;
    const QStringList units { u"a"_s, u"b"_s, u"日"_s };
    // The key is i in base 3, lowest digit first, with 1 + i % 4 digits: 5 gives 日b. Show keys
    // come out 2 or 4 units long and episode keys 1 or 3. Some repeat, as 0 and 12 both give a, so
    // list order matters too.
    for (int i = 0; i < 400; ++i) {
        QString k;
        for (int n = i; k.size() < 1 + i % 4; n /= 3)
            k += units[n % 3];
        overlapping << fix(i % 2 ? Show : Episode, k, u"(%1)"_s.arg(i % 7));
    }
    QString mixed;
    // Five steps on, the sum is 36 higher, a multiple of 3, so the text is ab日ab repeated 160
    // times.
    for (int i = 0; i < 800; ++i)
        mixed += units[(i * 7 + i / 5) % 3];
    QTest::newRow("hundreds of overlapping short keys")
        << mixed << QStringList {} << overlapping << QString() << 0;
}

void TestCorrectionApplier::hostileCorrections()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QFETCH(QList<SubtitleCorrection>, corrections);
    QFETCH(QString, expected);
    QFETCH(int, skipped);
    const QList<Sentence> in { line(1, text, words) };
    // The warning has to be announced before the call that causes it. QtTest reports a failure if
    // it does not come, and its text holds the exact count.
    if (skipped > 0)
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(
                u"[Subtitle] Skipped %1 correction(s) that would grow a line past its bound"_s.arg(skipped)));
    const QList<Sentence> out = applySubtitleCorrections(in, corrections);
    QCOMPARE(out.size(), 1);
    // Rows that expect skips give their own text. Without bounds, the literal reading of the first
    // row would have to build 500 times a thousand cubed units.
    if (expected.isNull())
        expected = Literal::apply(in, corrections, std::nullopt, std::nullopt)[0].text;
    QCOMPARE(out[0].text, expected);
    // The line's own length plus what all levels together may add: 3000 units at most for a line
    // of 1000.
    QVERIFY(out[0].text.size() <= text.size() + std::max<qsizetype>(512, 2 * text.size()));
    QCOMPARE(in[0].text, text);
    // Where something was skipped, the literal reading would replace it after all, so its words
    // are no reference.
    if (expected.isEmpty() || skipped == 0)
        QCOMPARE(describeWords(out[0].words),
            describeWords(Literal::apply(in, corrections, std::nullopt, std::nullopt)[0].words));
    // The same line's levels directly: the count comes back with the text.
    const CorrectedText direct = applyCorrectionLevels(
        text, Literal::levelsFor(corrections, 1, [](const SubtitleCorrection &c) { return c.isOrigin(); }));
    QCOMPARE(direct.text, expected);
    // Here the count is read from the result itself; through applySubtitleCorrections() the test
    // sees it only in the warning.
    QCOMPARE(direct.skipped, qsizetype(skipped));
    QCOMPARE(direct.origins.size(), direct.text.size());
}

QTEST_GUILESS_MAIN(TestCorrectionApplier)
#include "tst_correction_applier.moc"
