/*
 * Tests the path from transcript JSON to timed sentences with words and optional translations, and
 * the order in which translation sources are offered. Expected results are written as compact
 * strings, and a slow reader built on QJsonDocument serves as the yardstick for the fast one, both
 * on the hand-written rows and on random documents from a fixed seed. A further test builds words
 * that collide under a known hash, to check that sharing repeated texts never mixes them up. The
 * rule running through the cases is that a malformed body is refused whole, while a bad item or
 * word inside a well-formed body is dropped alone.
 */
#include "models/sentence.h"
#include "models/transcript_status.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// The rules read the slow way, through QJsonDocument and the per-item readers.
std::optional<QList<Sentence>> referenceTranscript(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // A parse error or a top level other than an array refuses the body. This differs from an
    // empty list, which means a well-formed array without usable items.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<Sentence> out;
    // Elements that are not objects, and objects the per-item reader refuses, are skipped without
    // affecting their neighbours.
    for (const QJsonValue &v : doc.array())
        if (v.isObject())
            if (auto s = Sentence::fromTranscriptJson(v.toObject()))
                out.append(*s);
    return out;
}

// Flattens a sentence to one line, so that a failing comparison prints every field it covers. For
// example, "2 1-2 [] <-> {a@0-9}" is idx 2 from 1 to 2 ms with empty text, no translation and one
// word from 0 to 9.
QString describe(const Sentence &s)
{
    QStringList words;
    for (const SubtitleWord &w : s.words)
        words << u"%1@%2-%3"_s.arg(w.text).arg(w.startMs).arg(w.endMs);
    // The three texts go into one arg() call, which replaces their markers together; with chained
    // calls, a "%5" inside the sentence text would be taken for a marker.
    return u"%1 %2-%3 [%4] <%5> {%6}"_s.arg(s.idx).arg(s.startMs).arg(s.endMs).arg(
        s.text, s.translation.value_or(u"-"_s), words.join(u' '));
}

QStringList describe(const QList<Sentence> &list)
{
    QStringList out;
    for (const Sentence &s : list)
        out << describe(s);
    return out;
}

// A random JSON value of the kinds transcripts hold, odd ones included.
QByteArray randomScalar(QRandomGenerator &rng)
{
    // The pool sits on the edges of number reading: halves that must round, the largest 64-bit
    // integer and the value one past it, numbers held in strings with spaces, signs or units, and
    // values of the wrong type altogether.
    static const QList<QByteArray> pool { "0", "-0", "7", "1200.6", "1500.5", "-2.5", "12.0", "1e2", "1e300",
        "-1e300", "9223372036854775807", "9223372036854775808", "-9223372036854775808", "0.1", "3.7e-5",
        R"("7")", R"(" 42 ")", R"("2400ms")", R"("")", R"("99999999999999999999")", R"("+5")", "true",
        "false", "null", "[]", "[1,2]", R"({"a":1})", R"("h\u00e9llo \"w\"")", R"("日本語")", R"("a\/b\n")" };
    return pool[rng.bounded(int(pool.size()))];
}

QByteArray randomObject(QRandomGenerator &rng, const QList<QByteArray> &keys, bool withWords)
{
    QByteArrayList members;
    // Each key is left out about one time in six, so missing fields are compared as well as odd
    // ones.
    for (const QByteArray &key : keys)
        if (rng.bounded(6) != 0)
            members << "\"" + key + "\":" + randomScalar(rng);
    // The word objects below are made with withWords false, which ends the recursion after one
    // level.
    if (withWords && rng.bounded(4) != 0) {
        QByteArrayList words;
        const int n = rng.bounded(4);
        // One word in five is a bare scalar instead of an object, and one words list in eight is
        // replaced by a scalar, to reach the branches for wrong types.
        for (int i = 0; i < n; ++i)
            words << (rng.bounded(5) == 0 ? randomScalar(rng)
                                          : randomObject(rng, { "text", "start_ms", "end_ms" }, false));
        members << (rng.bounded(8) == 0 ? QByteArray("\"words\":" + randomScalar(rng))
                                        : QByteArray("\"words\":[" + words.join(',') + "]"));
    }
    if (rng.bounded(10) == 0 && !members.isEmpty())
        members << members.first(); // a repeated key: the later one counts
    // The shuffle is seeded from rng rather than from a random device, so the whole document still
    // follows from the test's fixed seed. Shuffling also keeps the reader from relying on the
    // usual key order.
    std::shuffle(members.begin(), members.end(), std::mt19937(rng.generate()));
    return "{" + members.join(',') + "}";
}

} // namespace

class TestTranscript : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests and finds a table by name: parseItems_data() fills
    // the rows for parseItems(). Rename such a pair together.
    void parseItems_data();
    void parseItems();
    void invalidBodies_data();
    void invalidBodies();
    void translationJoin();
    void sortsByStart();
    void matchesReferenceReading();
    void collidingWordTexts_data();
    void collidingWordTexts();
    void wordsReadLikeSentences();
    void copyWith();
    void translationCandidates();
};

void TestTranscript::parseItems_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("string idx, real start, string end")
        << QByteArray(R"([{"idx":"7","start_ms":1200.6,"end_ms":"2400","text":"a"}])")
        << QStringList { u"7 1201-2400 [a] <-> {}"_s };
    // Both signs move outwards: 1500.5 becomes 1501 and -2.5 becomes -3, while 1e3 is read as
    // 1000. The end now lies before the start, and the item is still kept.
    QTest::newRow("half rounds away from zero")
        << QByteArray(R"([{"idx":-2.5,"start_ms":1500.5,"end_ms":1e3}])")
        << QStringList { u"-3 1501-1000 [] <-> {}"_s };
    // "1200ms" is not read as 1200: a string has to be a number as a whole. Item 3 shows that a
    // start of 0 is a real value, not a missing one.
    QTest::newRow("missing or unit-suffixed start drops only that item") << QByteArray(
        R"([{"idx":1,"end_ms":5},{"idx":2,"start_ms":"1200ms","end_ms":5},{"idx":3,"start_ms":0,"end_ms":5}])")
                                                                         << QStringList {
                                                                                u"3 0-5 [] <-> {}"_s
                                                                            };
    // Each item fails on a different field or form, and the expected value is an empty list rather
    // than a refusal, because the JSON itself is well formed.
    QTest::newRow("out of range reals drop the item, never cast") << QByteArray(
        R"([{"idx":1e300,"start_ms":0,"end_ms":1},{"idx":2,"start_ms":-1e300,"end_ms":1},{"idx":3,"start_ms":0,"end_ms":"99999999999999999999"},{"idx":4,"start_ms":9223372036854775807,"end_ms":9223372036854775808}])")
                                                                  << QStringList {};
    // Words are more lenient than items: a missing time reads as 0 and a missing text as empty. So
    // {"text":"a","end_ms":9} gives a@0-9 and {"start_ms":3} gives @3-0, while the bare 7 is
    // skipped and an object in place of the list gives no words.
    QTest::newRow("missing words, word without start, words as object") << QByteArray(
        R"([{"idx":1,"start_ms":0,"end_ms":1,"text":"x"},{"idx":2,"start_ms":1,"end_ms":2,"words":[{"text":"a","end_ms":9},7,{"start_ms":3}]},{"idx":3,"start_ms":2,"end_ms":3,"words":{"text":"a"}}])")
                                                                        << QStringList {
                                                                               u"1 0-1 [x] <-> {}"_s,
                                                                               u"2 1-2 [] <-> {a@0-9 @3-0}"_s,
                                                                               u"3 2-3 [] <-> {}"_s
                                                                           };
    // An unusable time costs only the word: a is dropped, b stays, and so does the sentence around
    // them.
    QTest::newRow("a word with an out of range time is dropped") << QByteArray(
        R"([{"idx":1,"start_ms":0,"end_ms":1,"words":[{"text":"a","start_ms":1e300},{"text":"b","start_ms":4}]}])")
                                                                 << QStringList { u"1 0-1 [] <-> {b@4-0}"_s };
    // parseTranscript() neither sorts nor repairs; sorting by start belongs to parseSentences(),
    // tested in sortsByStart().
    QTest::newRow("overlapping times and unsorted idx are kept as given")
        << QByteArray(R"([{"idx":5,"start_ms":0,"end_ms":3000},{"idx":2,"start_ms":1000,"end_ms":2000}])")
        << QStringList { u"5 0-3000 [] <-> {}"_s, u"2 1000-2000 [] <-> {}"_s };
    // A text that is not a string is kept in its JSON form. QJsonObject holds its keys sorted, so
    // {"b":1,"a":[true]} comes back with a before b, and the fast reader has to give the same
    // order.
    QTest::newRow("non-object elements skipped, text form of odd texts") << QByteArray(
        R"([1,"x",null,{"idx":1,"start_ms":0,"end_ms":1,"text":12.5},{"idx":2,"start_ms":0,"end_ms":1,"text":{"b":1,"a":[true]}}])")
                                                                         << QStringList {
                                                                                u"1 0-1 [12.5] <-> {}"_s,
                                                                                uR"(2 0-1 [{"a":[true],"b":1}] <-> {})"_s
                                                                            };
    QTest::newRow("escapes and multi-byte text")
        << QByteArray(R"([{"idx":1,"start_ms":0,"end_ms":1,"text":"caf\u00e9 \"\ud83d\ude00\" 日本"}])")
        << QStringList { u"1 0-1 [café \"😀\" 日本] <-> {}"_s };
    // Keys are tried against the usual order first; any order and spelling must still read.
    QTest::newRow("keys out of order, escaped, spaced, or only alike") << QByteArray(
        R"([{"words":[{"end_ms":9, "start_ms" :3,"te\u0078t":"b"}],"end_ms" : 2,"idx2":9,"text":"x","texts":"no","start_ms":1,"idx":4}])")
                                                                       << QStringList {
                                                                              u"4 1-2 [x] <-> {b@3-9}"_s
                                                                          };
    // Times are bounded to +-2^40 ms (1099511627776) when read, so the timing code's sums and
    // midpoints stay inside 64 bits; an item with a time beyond is dropped, the rest stay.
    QTest::newRow("times at the bound are kept")
        << QByteArray(
               R"([{"idx":1,"start_ms":-1099511627776,"end_ms":1099511627776,"words":[{"text":"a","start_ms":1099511627776,"end_ms":-1099511627776}]}])")
        << QStringList { u"1 -1099511627776-1099511627776 [] <-> {a@1099511627776--1099511627776}"_s };
    // 1099511627777 is 2^40 + 1. The limit applies in the same way to a number, to a string such
    // as "-1099511627777" and to a word's time, but in a word it drops only that word.
    QTest::newRow("one past the bound drops the item") << QByteArray(
        R"([{"idx":1,"start_ms":1099511627777,"end_ms":1},{"idx":2,"start_ms":0,"end_ms":"-1099511627777"},{"idx":3,"start_ms":0,"end_ms":1,"words":[{"text":"a","start_ms":1099511627777},{"text":"b","end_ms":2}]}])")
                                                       << QStringList { u"3 0-1 [] <-> {b@0-2}"_s };
    // 4e18 and 9.2e18 still fit a signed 64-bit integer, so a check for overflow alone would let
    // them in; the narrower time bound is what drops them here.
    QTest::newRow("times near the 64-bit limits") << QByteArray(
        R"([{"idx":1,"start_ms":9223372036854775000,"end_ms":9223372036854775807},{"idx":2,"start_ms":-9223372036854775808,"end_ms":0},{"idx":3,"start_ms":0,"end_ms":4e18,"words":[]},{"idx":4,"start_ms":5,"end_ms":6,"words":[{"text":"x","start_ms":-9.2e18,"end_ms":9.2e18},{"text":"y","start_ms":5,"end_ms":6}]}])")
                                                  << QStringList { u"4 5-6 [] <-> {y@5-6}"_s };
    // idx may use the full 64-bit range. This value has to be read as an integer, since a double
    // would round it up to 9223372036854775808, which no longer fits.
    QTest::newRow("idx is not a time")
        << QByteArray(R"([{"idx":9223372036854775807,"start_ms":0,"end_ms":1}])")
        << QStringList { u"9223372036854775807 0-1 [] <-> {}"_s };
    // QString::fromUtf8 would drop a mark that opens a run of text.
    QTest::newRow("nesting within the bound") << (QByteArray(R"([{"idx":1,"start_ms":0,"end_ms":1,"x":)")
        + QByteArray(28, '[') + QByteArray(28, ']') + "}]")
                                              << QStringList { u"1 0-1 [] <-> {}"_s };
    // The literal is split before the letter a because a hex escape takes in every hex digit that
    // follows, and "\xBFa" would be read as one escape. The marks at the start and in the middle
    // must all survive as U+FEFF.
    QTest::newRow("byte-order marks inside strings are text") << QByteArray(
        "[{\"idx\":1,\"start_ms\":0,\"end_ms\":1,\"text\":\"\xEF\xBB\xBF\xEF\xBB\xBF"
        "a \\u00ee\xEF\xBB\xBFms\"}]") << QStringList { u"1 0-1 [\uFEFF\uFEFFa \u00ee\uFEFFms] <-> {}"_s };
}

void TestTranscript::parseItems()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);
    // Valid rows must give a list, even an empty one, so presence is checked before it is
    // dereferenced.
    const auto parsed = TranscriptJson::parseTranscript(json);
    QVERIFY(parsed);
    QCOMPARE(describe(*parsed), expected);
    // Running the slow reader on the same rows shows that the yardstick used for the random
    // documents follows the written expectations too.
    QCOMPARE(describe(*referenceTranscript(json)), expected);
}

void TestTranscript::invalidBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank") << QByteArray(" \n");
    QTest::newRow("html error page") << QByteArray("<html><body>502 Bad Gateway</body></html>");
    QTest::newRow("object") << QByteArray(R"({"items":[]})");
    QTest::newRow("truncated") << QByteArray(R"([{"idx":1,"start_ms":0,"end_ms":1},{"idx":2,"sta)");
    // The first item is complete before the text breaks off. It must not be returned, or a cut-off
    // download would look like a short transcript.
    QTest::newRow("truncated after an item") << QByteArray(R"([{"idx":1,"start_ms":0,"end_ms":1},)");
    QTest::newRow("trailing comma") << QByteArray(R"([{"idx":1,"start_ms":0,"end_ms":1},])");
    QTest::newRow("garbage after") << QByteArray(R"([{"idx":1,"start_ms":0,"end_ms":1}] x)");
    // The byte 0xFF cannot occur in UTF-8, so one bad byte in a text refuses the whole body.
    QTest::newRow("bad utf-8") << QByteArray("[{\"idx\":1,\"start_ms\":0,\"end_ms\":1,\"text\":\"\xff\"}]");
    // 1e400 is beyond a double's range and is a fault of the document here, unlike 1e300, which
    // parses and only drops its item.
    QTest::newRow("number too large for a double")
        << QByteArray(R"([{"idx":1,"start_ms":1e400,"end_ms":1}])");
    QTest::newRow("number too small for a double") << QByteArray(R"([66666,66E-663])");
    QTest::newRow("leading zero") << QByteArray(R"([{"idx":01,"start_ms":0,"end_ms":1}])");
    // Unbalanced nothing, just depth: 2000 brackets check that nesting is refused by a limit and
    // does not exhaust the stack.
    QTest::newRow("deep nesting") << QByteArray(2000, '[') + QByteArray(2000, ']');
    // Deep enough for the general reader (512), far past a transcript's four: refused at once.
    const QByteArray deep = QByteArray(509, '[') + QByteArray(509, ']');
    QTest::newRow("509-deep arrays after a line")
        << QByteArray(R"([{"idx":1,"start_ms":0,"end_ms":1},)") + deep + ',' + deep + ']';
    // With the outer array and the item, this reaches 42 levels and is refused, while the accepted
    // row "nesting within the bound" reaches 2 + 28 = 30.
    QTest::newRow("a text nested past the bound")
        << QByteArray(R"([{"idx":1,"start_ms":0,"end_ms":1,"text":)") + QByteArray(40, '[')
            + QByteArray(40, ']') + "}]";
}

void TestTranscript::invalidBodies()
{
    QFETCH(QByteArray, body);
    // parseTranscript() reports the refusal as no value; parseSentences() turns the same refusal
    // into an empty list.
    QVERIFY(!TranscriptJson::parseTranscript(body));
    // The translation is not looked at.
    QVERIFY(parseSentences(body, QByteArrayView(R"([{"idx":1,"text":"t"}])")).isEmpty());
}

void TestTranscript::translationJoin()
{
    const QByteArray transcript = R"([{"idx":1,"start_ms":0,"end_ms":1},{"idx":3,"start_ms":2,"end_ms":3},
        {"idx":4,"start_ms":4,"end_ms":5}])";
    // The entries cover the join rules: for the repeated idx 3 the later text wins, the empty text
    // for idx 1 counts as no translation, "4" matches idx 4 as a number, and the entry without idx
    // and the bare "x" are skipped. 99 stays in the map although no sentence takes it.
    const QByteArray translation = R"([{"idx":3,"text":"first"},{"idx":3,"text":"second"},{"idx":1,"text":""},
        {"text":"no idx"},{"idx":"4","text":"four"},{"idx":99,"text":"nobody"},"x"])";
    const QList<Sentence> s = parseSentences(transcript, QByteArrayView(translation));
    QCOMPARE(s.size(), 3);
    QVERIFY(!s[0].translation);
    QCOMPARE(s[1].translation, u"second"_s);
    QCOMPARE(s[2].translation, u"four"_s);
    const QHash<qint64, QString> map = TranscriptJson::parseTranslationByIdx(translation);
    QCOMPARE(map.size(), 3); // 3, 4 and 99

    // A translation body that cannot be read costs only the translations. The truncated one holds
    // a complete entry for idx 1, and even that must not be used.
    for (const QByteArray &bad : { QByteArray(), QByteArray("{}"), QByteArray("[{\"idx\":1,\"text\":\"a\"}"),
             QByteArray("not json") }) {
        QVERIFY(TranscriptJson::parseTranslationByIdx(bad).isEmpty());
        const auto plain = parseSentences(transcript, QByteArrayView(bad));
        QCOMPARE(plain.size(), 3);
        QVERIFY(std::none_of(
            plain.begin(), plain.end(), [](const Sentence &x) { return x.translation.has_value(); }));
    }
}

void TestTranscript::sortsByStart()
{
    // The ends lie before the starts on purpose neutral ground: only start_ms decides the order,
    // and these items are still kept.
    const auto s
        = parseSentences(R"([{"idx":1,"start_ms":5000,"end_ms":1},{"idx":2,"start_ms":1000,"end_ms":1},
        {"idx":3,"start_ms":3000,"end_ms":1},{"idx":4,"start_ms":1000,"end_ms":2}])");
    QList<qint64> idx;
    for (const Sentence &x : s)
        idx << x.idx;
    QCOMPARE(idx, QList<qint64>({ 2, 4, 3, 1 })); // equal starts keep file order
}

void TestTranscript::matchesReferenceReading()
{
    // The fast reader and the per-item readers must agree on every document.
    QRandomGenerator rng(1807);
    // The seed is fixed and a mismatch prints the document, so a failure can be repeated and its
    // JSON copied into parseItems_data() as a row.
    for (int round = 0; round < 1500; ++round) {
        QByteArrayList items;
        const int n = rng.bounded(6);
        for (int i = 0; i < n; ++i)
            items << (rng.bounded(8) == 0
                    ? randomScalar(rng)
                    : randomObject(rng, { "idx", "start_ms", "end_ms", "text", "other" }, true));
        const QByteArray json = "[" + items.join(",") + "]";
        const auto fast = TranscriptJson::parseTranscript(json);
        const auto slow = referenceTranscript(json);
        // Refusals have to match as well. Once both sides agree on having a value, testing fast
        // alone is enough before dereferencing the two.
        QVERIFY2(fast.has_value() == slow.has_value(), json.constData());
        if (fast)
            QVERIFY2(describe(*fast) == describe(*slow), json.constData());
    }
}

// Word texts whose FNV-1a hashes (the table's old hash) agree in their low `bits` bits: each
// of `blocks` blocks of `blockBytes` letters is one of `ways` that leave the same low bits
// from the same state, so every combination collides.
static QList<QByteArray> fnvCollidingWords(int bits, int blockBytes, int ways, int blocks, qsizetype count)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // For 12 bits the mask is 4095, and the same number plus one is the count of buckets below.
    const quint32 mask = (quint32(1) << bits) - 1;
    // There are 62 letters per position, so two bytes give 3,844 possible blocks and three give
    // 238,328.
    qsizetype candidates = 1;
    for (int i = 0; i < blockBytes; ++i)
        candidates *= 62;
    // Writes x as a base-62 number with the lowest digit first: for two bytes, x = 63 gives digits
    // 1 and 1, so "bb". Different x below candidates give different blocks.
    const auto blockOf = [&](qsizetype x) {
        QByteArray b(blockBytes, Qt::Uninitialized);
        for (int i = 0; i < blockBytes; ++i, x /= 62)
            b[i] = letters[x % 62];
        return b;
    };
    const auto hashFrom = [](quint32 h, const QByteArray &b) {
        for (const char c : b)
            h = (h ^ uchar(c)) * 16777619u;
        return h;
    };
    quint32 state = 2166136261u;
    QList<QList<QByteArray>> choices;
    // The first pass counts blocks per bucket until one bucket has `ways` of them; the second
    // collects those blocks. The sizes must allow such a bucket, since the word loop below indexes
    // every choice from 0 to ways - 1.
    for (int b = 0; b < blocks; ++b) {
        // A byte per bucket is enough because counting stops as soon as one reaches `ways`, which
        // is 2 or 4 here.
        std::vector<quint8> counts(size_t(mask) + 1, 0);
        quint32 bucket = 0;
        for (qsizetype x = 0; x < candidates; ++x) {
            const quint32 h = hashFrom(state, blockOf(x)) & mask;
            if (++counts[h] == ways) {
                bucket = h;
                break;
            }
        }
        QList<QByteArray> same;
        for (qsizetype x = 0; x < candidates && same.size() < ways; ++x)
            if ((hashFrom(state, blockOf(x)) & mask) == bucket)
                same << blockOf(x);
        choices << same;
        // Only the low bits need to be carried on. XOR and multiplication modulo 2^32 never let
        // higher bits affect lower ones, so the next block can be searched from the masked value
        // alone.
        state = bucket;
    }
    QList<QByteArray> words;
    for (qsizetype i = 0; i < count; ++i) {
        QByteArray w;
        // The index is read as a number in base `ways`, one digit per block. With two ways, i = 5
        // gives the digits 1, 0, 1 and then zeros. Words stay distinct as long as count is at most
        // ways to the power of blocks.
        for (qsizetype b = 0, rest = i; b < blocks; ++b, rest /= ways)
            w += choices[b][rest % ways];
        words << w;
    }
    return words;
}

void TestTranscript::collidingWordTexts_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("blockBytes");
    QTest::addColumn<int>("ways");
    QTest::addColumn<int>("blocks");
    // 2 ways over 11 blocks give 2^11 = 2,048 words of 22 bytes; the next row gives 4^6 = 4,096
    // words of 18 bytes.
    QTest::newRow("2,048 texts sharing 12 low bits") << 12 << 2 << 2 << 11;
    QTest::newRow("4,096 texts sharing 16 low bits") << 16 << 3 << 4 << 6;
}

void TestTranscript::collidingWordTexts()
{
    // Texts crafted against a fixed hash read as any others: each word keeps its own text,
    // and texts that repeat still share one string.
    QFETCH(int, bits);
    QFETCH(int, blockBytes);
    QFETCH(int, ways);
    QFETCH(int, blocks);
    qsizetype count = 1;
    for (int b = 0; b < blocks; ++b)
        count *= ways;
    const QList<QByteArray> words = fnvCollidingWords(bits, blockBytes, ways, blocks, count);
    QCOMPARE(words.size(), count);
    // They do collide, are distinct, and are short enough to be shared.
    const auto lowBits = [bits](const QByteArray &w) {
        quint32 h = 2166136261u;
        for (const char c : w)
            h = (h ^ uchar(c)) * 16777619u;
        // This hashes the complete word from the usual start value, so it checks the generator's
        // shortcut of carrying only the low bits between blocks.
        return h & ((quint32(1) << bits) - 1);
    };
    QCOMPARE(QSet<QByteArray>(words.begin(), words.end()).size(), words.size());
    for (const QByteArray &w : words) {
        QCOMPARE(lowBits(w), lowBits(words[0]));
        QVERIFY(w.size() <= 40);
    }
    QByteArray json = "[";
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i)
            json += ',';
        // Every item holds one colliding word and the same second word, "the". The generated words
        // contain only letters and digits, so they need no escaping in JSON.
        json += R"({"idx":)" + QByteArray::number(i) + R"(,"start_ms":0,"end_ms":1,"words":[{"text":")"
            + words[i] + R"(","start_ms":0,"end_ms":1},{"text":"the","start_ms":1,"end_ms":2}]})";
    }
    json += ']';
    const auto parsed = TranscriptJson::parseTranscript(json);
    QVERIFY(parsed);
    QCOMPARE(parsed->size(), words.size());
    QCOMPARE(describe(*parsed), describe(*referenceTranscript(json)));
    // Each word is compared with its own source, so an entry returned for another text with the
    // same low bits would show up here.
    for (qsizetype i = 0; i < words.size(); ++i)
        QCOMPARE((*parsed)[i].words[0].text, QString::fromLatin1(words[i]));
    // Equal pointers prove that both strings use one buffer; comparing the texts would pass even
    // if every "the" had its own copy.
    QCOMPARE((*parsed)[0].words[1].text.constData(), parsed->last().words[1].text.constData());
}

void TestTranscript::wordsReadLikeSentences()
{
    // A single word follows the same conversions: the number 5 becomes the text "5", the string
    // "12" becomes 12 and 2.5 rounds to 3.
    const auto w = SubtitleWord::fromJson(
        QJsonDocument::fromJson(R"({"text":5,"start_ms":"12","end_ms":2.5})").object());
    QVERIFY(w);
    QCOMPARE(w->text, u"5"_s);
    QCOMPARE(w->startMs, 12);
    QCOMPARE(w->endMs, 3);
    QVERIFY(!w->corrected);
    QVERIFY(!SubtitleWord::fromJson(QJsonDocument::fromJson(R"({"text":"a","end_ms":-1e300})").object()));
    // Spaces around a number in a string are ignored, but a boolean is no number: true must not
    // read as 1.
    QCOMPARE(TranscriptJson::readInt(QJsonValue(u" 42 "_s)), 42);
    QVERIFY(!TranscriptJson::readInt(QJsonValue(true)));
}

void TestTranscript::copyWith()
{
    Sentence s;
    s.idx = 3;
    s.startMs = 10;
    s.endMs = 20;
    s.text = u"a"_s;
    s.translation = u"t"_s;
    s.words = { { u"a"_s, 10, 20, false } };
    const Sentence c = s.copyWith(u"b"_s);
    QCOMPARE(c.text, u"b"_s);
    QCOMPARE(c.translation, u"t"_s); // not removable this way
    QCOMPARE(c.words, s.words);
    // An unset argument keeps the old value, while an empty list is a value of its own and clears
    // the words.
    const Sentence d = s.copyWith(std::nullopt, u"u"_s, QList<SubtitleWord> {});
    QCOMPARE(d.translation, u"u"_s);
    QVERIFY(d.words.isEmpty());
    QCOMPARE(d.idx, 3);
    QCOMPARE(d.startMs, 10);
}

void TestTranscript::translationCandidates()
{
    const auto s = EpisodeTranscriptStatus::fromJson(QJsonDocument::fromJson(R"({"show_id":"s","rss_guid":"g",
        "translations":{"zh":[{"source":2,"url":"u2"},{"source":3,"url":"u3"},{"source":5,"url":"u5"},
        {"source":1,"url":"u1"},{"source":1,"url":""}],"fr":[{"source":"3","url":"x"}]},
        "translation_urls":{"ja":"j","zh":"z"}})")
                                                         .object());
    // The order is by source, 3 then 1, 2 and 5, not by position in the JSON. The entry with an
    // empty url is left out, and so is "z" from translation_urls, since zh has listed sources; ja
    // has none and falls back to its single url.
    QCOMPARE(s.translationCandidates(u"zh"_s), QStringList({ u"u3"_s, u"u1"_s, u"u2"_s, u"u5"_s }));
    QCOMPARE(s.translationCandidates(u"ja"_s), QStringList({ u"j"_s }));
    // The source "3" is a string here and the entry is not accepted, which also keeps fr out of
    // the language list below.
    QVERIFY(s.translationCandidates(u"fr"_s).isEmpty());
    QCOMPARE(s.translationLangs(), QStringList({ u"zh"_s, u"ja"_s }));
    QVERIFY(EpisodeTranscriptStatus::none(u"s"_s, u"g"_s).translationLangs().isEmpty());
    QCOMPARE((TranscriptRef { u"s"_s, u"g"_s }).key(), u"s|g"_s);
    // Both results are the source number plus 3: 0 gives 3 and 4 gives 7.
    QCOMPARE(TranslationSourceUrl::rankOf(0), 3);
    QCOMPARE(TranslationSourceUrl::rankOf(4), 7);
}

QTEST_GUILESS_MAIN(TestTranscript)
#include "tst_transcript.moc"
