/*
 * Checks how dictionary entries are read from JSON, how their derived values behave, and how
 * Glimra media addresses are built. Most tests pass a small JSON text through one of two helpers
 * and compare the resulting fields, while the derived-value and address tests build their objects
 * directly. Table-driven tests come in pairs: the slot ending in _data fills rows, and its partner
 * runs once for each row. Nothing is shared between tests, so they can run alone or in any order.
 */
#include "models/dict_entry.h"
#include "models/dict_entry_json.h"
#include "services/dict/glimra_media.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// An entry from JSON text, so literal kinds (3 against 3.0) survive.
DictEntry read(const char *json, std::optional<DictSource> source = std::nullopt)
{
    // With no source given, the entry's own "source" member decides; a given one overrides it.
    const auto e = DictEntry::fromJsonText(QByteArray(json), source);
    // A typo in a test's JSON aborts the run with the text shown, so the empty optional is not
    // dereferenced below.
    if (!e)
        qFatal("not a JSON object: %s", json);
    return *e;
}
// Builds an entry from just the members of its "content" object. The result is dereferenced
// without a check, so the members must form valid JSON when placed between braces.
DictEntry content(const QByteArray &members)
{
    // For example, "oxford":true becomes {"word":"w","content":{"oxford":true}}.
    const QByteArray json = R"({"word":"w","content":{)" + members + "}}";
    return *DictEntry::fromJsonText(json);
}
using OptText = std::optional<QString>;
} // namespace

// Test table values travel through Qt's meta-type system, and these declarations make the types
// known to it for addColumn and QFETCH.
Q_DECLARE_METATYPE(DictSource)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(OptText)

class TestDictEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds these slots by name: one ending in _data is not a test itself but runs before
    // the slot with the same name minus the suffix. Renaming one of a pair without the other cuts
    // the test off from its rows.
    void withoutContent();
    void source_data();
    void source();
    void integersKeepLiteralKind_data();
    void integersKeepLiteralKind();
    void oxfordOnlyTrue_data();
    void oxfordOnlyTrue();
    void glimraIdNeedsOrigin_data();
    void glimraIdNeedsOrigin();
    void textRules();
    void recordsAndOrder();
    void notAnObject();
    void qtObjectsReadTheSame();
    void qtSenseAsItsText_data();
    void qtSenseAsItsText();
    void hasBaseForm_data();
    void hasBaseForm();
    void derivedValues();
    void storageNames();
    void glimraAddresses();
    void wordAudio_data();
    void wordAudio();
};

void TestDictEntry::withoutContent()
{
    const DictEntry e = read(R"({"word":"go","source":"ecdict","lang":"zh-Hans","schema_version":2})");
    QCOMPARE(e.word, u"go"_s);
    // The text "ecdict" on its own means the online source; the offline one has to come from the
    // caller, as a row of source_data shows.
    QCOMPARE(e.source, DictSource::EcdictOnline);
    QVERIFY(e.senses.isEmpty() && e.phonetics.isEmpty() && e.tags.isEmpty() && e.examples.isEmpty());
    QVERIFY(e.wordFamily.isEmpty() && e.synonyms.isEmpty() && e.antonyms.isEmpty() && e.phrases.isEmpty());
    QVERIFY(e.inflections.isEmpty());
    QVERIFY(!e.oxford);
    // Media is a plain number with 0 for none, unlike collins on the next line, which can be
    // absent.
    QCOMPARE(e.media, 0);
    QVERIFY(!e.collins && !e.baseForm && !e.etymology && !e.glimraId && !e.cefr && !e.tip && !e.note);
    QVERIFY(!e.mdict);
    // content that is not an object reads as an empty one; a missing word is ""
    const DictEntry f = read(R"({"content":[1,2]})");
    // QCOMPARE treats a null and an empty QString as equal, so this does not tell the two apart.
    QCOMPARE(f.word, QString());
    QVERIFY(f.senses.isEmpty());
    // a word of another kind is its text form, untrimmed
    QCOMPARE(read(R"({"word":12})").word, u"12"_s);
    QCOMPARE(read(R"({"word":" a "})").word, u" a "_s);
}

void TestDictEntry::source_data()
{
    QTest::addColumn<QByteArray>("json");
    // Held as an int so that -1 can stand for "no source from the caller"; source() turns it back
    // into an optional.
    QTest::addColumn<int>("given"); // -1: none
    QTest::addColumn<DictSource>("expected");
    QTest::newRow("ecdict") << QByteArray(R"({"source":"ecdict"})") << -1 << DictSource::EcdictOnline;
    QTest::newRow("llm") << QByteArray(R"({"source":"llm"})") << -1 << DictSource::Llm;
    // The match is case-sensitive, and text other than the exact "ecdict" falls back to Llm, as
    // does a missing member.
    QTest::newRow("other text") << QByteArray(R"({"source":"ECDICT"})") << -1 << DictSource::Llm;
    QTest::newRow("none") << QByteArray("{}") << -1 << DictSource::Llm;
    QTest::newRow("caller wins over ecdict")
        << QByteArray(R"({"source":"ecdict"})") << int(DictSource::Mdict) << DictSource::Mdict;
    QTest::newRow("caller wins over none")
        << QByteArray("{}") << int(DictSource::EcdictOffline) << DictSource::EcdictOffline;
}

void TestDictEntry::source()
{
    QFETCH(QByteArray, json);
    QFETCH(int, given);
    QFETCH(DictSource, expected);
    // Values of 0 and above are cast back to the enum, so a row must store its source as
    // int(DictSource::...).
    const auto source = given < 0 ? std::nullopt : std::optional(DictSource(given));
    QCOMPARE(DictEntry::fromJsonText(json, source)->source, expected);
}

void TestDictEntry::integersKeepLiteralKind_data()
{
    // The value column holds a raw JSON literal, quotes included where it is text, because the
    // spelling of the number is what is being tested.
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<std::optional<qint64>>("collins");
    QTest::addColumn<qint64>("media");
    QTest::newRow("3") << QByteArray("3") << std::optional<qint64>(3) << qint64(3);
    // Equal to 3 in value but written as a fraction, so it does not count as an integer: collins
    // is absent and media is 0.
    QTest::newRow("3.0") << QByteArray("3.0") << std::optional<qint64>() << qint64(0);
    QTest::newRow("3e0") << QByteArray("3e0") << std::optional<qint64>() << qint64(0);
    QTest::newRow("text 3") << QByteArray("\"3\"") << std::optional<qint64>() << qint64(0);
    QTest::newRow("text 6") << QByteArray("\"6\"") << std::optional<qint64>() << qint64(0);
    QTest::newRow("true") << QByteArray("true") << std::optional<qint64>() << qint64(0);
    QTest::newRow("null") << QByteArray("null") << std::optional<qint64>() << qint64(0);
    // A literal 0 gives a collins that is present and holds zero, which differs from the absent
    // value in the rows above.
    QTest::newRow("0") << QByteArray("0") << std::optional<qint64>(0) << qint64(0);
    QTest::newRow("negative") << QByteArray("-2") << std::optional<qint64>(-2) << qint64(-2);
    // This is 2^64 - 1, beyond the qint64 maximum of 9223372036854775807. It must read as no
    // value, not wrap to -1 or be clamped.
    QTest::newRow("above 64 bits") << QByteArray("18446744073709551615") << std::optional<qint64>()
                                   << qint64(0);
}

void TestDictEntry::integersKeepLiteralKind()
{
    QFETCH(QByteArray, value);
    QFETCH(std::optional<qint64>, collins);
    QFETCH(qint64, media);
    // The same literal goes into both members, so one row shows the optional field and the field
    // with a default side by side.
    const DictEntry e = content("\"collins\":" + value + ",\"media\":" + value);
    QCOMPARE(e.collins, collins);
    QCOMPARE(e.media, media);
}

void TestDictEntry::oxfordOnlyTrue_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("oxford");
    // Only the JSON literal true sets the flag; 1 and the text "true" are not converted.
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("1") << QByteArray("1") << false;
    QTest::newRow("text true") << QByteArray("\"true\"") << false;
    QTest::newRow("false") << QByteArray("false") << false;
}

void TestDictEntry::oxfordOnlyTrue()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, oxford);
    QCOMPARE(content("\"oxford\":" + value).oxford, oxford);
}

void TestDictEntry::glimraIdNeedsOrigin_data()
{
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<OptText>("id");
    // The id is trimmed, and in the next row a number is taken as its text. Both count only
    // because origin is exactly "glimra"; the later rows drop or change the origin, or leave the
    // id blank, and get no id.
    QTest::newRow("glimra") << QByteArray(R"("origin":"glimra","glimra_id":" g-1 ")") << OptText(u"g-1"_s);
    QTest::newRow("numeric id") << QByteArray(R"("origin":"glimra","glimra_id":42)") << OptText(u"42"_s);
    QTest::newRow("ecdict origin") << QByteArray(R"("origin":"ecdict","glimra_id":"g-1")") << OptText();
    QTest::newRow("no origin") << QByteArray(R"("glimra_id":"g-1")") << OptText();
    QTest::newRow("blank id") << QByteArray(R"("origin":"glimra","glimra_id":"  ")") << OptText();
    QTest::newRow("origin case") << QByteArray(R"("origin":"Glimra","glimra_id":"g")") << OptText();
}

void TestDictEntry::glimraIdNeedsOrigin()
{
    QFETCH(QByteArray, members);
    QFETCH(OptText, id);
    QCOMPARE(content(members).glimraId, id);
}

// Pins down which texts are trimmed, which keep their spaces, and what null, blank or non-text
// values turn into. The rule differs by field, so a change to shared text handling can break one
// field while fixing another.
void TestDictEntry::textRules()
{
    const DictEntry e = content(R"("tags":["  cet4 ",null,"",5,"  "],
        "senses":[{"part_of_speech":null,"definition":" x ","definition_en":"  ","example":7,"example_translation":1.5}],
        "phonetics":[1,{"uk":" "},{"label":" US ","us":"/əˈɡoʊ/","uk":"gəʊ"}],
        "base_form":"  went ","etymology":"","cefr":"B1","tip":null,"note":false,
        "word_family":"not a list","synonyms":[" big ",["nested"]],"antonyms":[{"a":1}])");
    // Five elements leave two: "  cet4 " is trimmed, 5 becomes text, and null, the empty string
    // and the blank one are dropped.
    QCOMPARE(e.tags, QStringList({ u"cet4"_s, u"5"_s }));
    QCOMPARE(e.senses.size(), 1);
    QCOMPARE(e.senses[0].partOfSpeech, QString());
    // The definition keeps its surrounding spaces, while a definition_en of only spaces counts as
    // absent.
    QCOMPARE(e.senses[0].definition, u" x "_s);
    QCOMPARE(e.senses[0].definitionEn, OptText());
    QCOMPARE(e.senses[0].example, OptText(u"7"_s));
    QCOMPARE(e.senses[0].exampleTranslation, OptText(u"1.5"_s));
    // the number 1 is skipped; a blank UK form gives a phonetic with nothing in it
    QCOMPARE(e.phonetics.size(), 2);
    QCOMPARE(e.phonetics[0], DictPhonetic {});
    // The initializer order is label, uk, us, although the JSON gives us before uk. The label
    // loses its spaces.
    QCOMPARE(e.phonetics[1], (DictPhonetic { u"US"_s, u"gəʊ"_s, u"/əˈɡoʊ/"_s }));
    QCOMPARE(e.baseForm, OptText(u"went"_s));
    QCOMPARE(e.etymology, OptText());
    QCOMPARE(e.cefr, OptText(u"B1"_s));
    QCOMPARE(e.tip, OptText());
    // Only null means absent here: false is a value and becomes the text "false", whereas the null
    // tip above gives nothing.
    QCOMPARE(e.note, OptText(u"false"_s));
    QVERIFY(e.wordFamily.isEmpty());
    // An array or object inside a text list is kept as its compact JSON text, not skipped or
    // flattened.
    QCOMPARE(e.synonyms, QStringList({ u"big"_s, u"[\"nested\"]"_s }));
    QCOMPARE(e.antonyms, QStringList({ u"{\"a\":1}"_s }));
}

void TestDictEntry::recordsAndOrder()
{
    const DictEntry e = content(
        R"("examples":[{"text":" He went. ","translation":"他走了","audio":"ex"},"x",{"audio":"ex2"}],
        "phrases":[{"phrase":"go on","meaning":" 继续 "},{"meaning":"m"}],
        "inflections":[{"label":"dict.exchange.p","word":"went"},{"word":"gone","label":""}],
        "unknown":{"ignored":true})");
    // The bare string "x" is not a record and is skipped, but a record without text still counts,
    // so three elements give two examples in their original order.
    QCOMPARE(e.examples.size(), 2);
    QCOMPARE(e.examples[0], (DictExample { u" He went. "_s, u"他走了"_s, u"ex"_s }));
    QCOMPARE(e.examples[1], (DictExample { QString(), std::nullopt, u"ex2"_s }));
    QCOMPARE(e.phrases.size(), 2);
    // A phrase's meaning is trimmed, unlike the example text above, which keeps its spaces.
    QCOMPARE(e.phrases[0], (DictPhrase { u"go on"_s, u"继续"_s }));
    QCOMPARE(e.phrases[1].phrase, QString());
    QCOMPARE(e.inflections.size(), 2);
    QCOMPARE(e.inflections[0], (DictInflection { u"dict.exchange.p"_s, u"went"_s }));
    // An empty label reads as absent, and the record is kept for its word. The initializer order
    // is label, then word.
    QCOMPARE(e.inflections[1], (DictInflection { std::nullopt, u"gone"_s }));
}

void TestDictEntry::notAnObject()
{
    QVERIFY(!DictEntry::fromJsonText("[1]"));
    // Text cut off in the middle must give an empty optional, not a partly filled entry.
    QVERIFY(!DictEntry::fromJsonText("{\"word\":"));
    QVERIFY(!DictEntry::fromJsonText("\"\xff\""));
    // nesting far beyond any entry is refused instead of recursing through it
    const QByteArray deep = "{\"word\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    QVERIFY(!DictEntry::fromJsonText(deep));
}

void TestDictEntry::qtObjectsReadTheSame()
{
    const char *json = R"({"word":"go","source":"ecdict","content":{"collins":3,"oxford":true,
        "senses":[{"part_of_speech":"v.","definition":"走"}],"origin":"glimra","glimra_id":"g"}})";
    const DictEntry fromText = read(json);
    // Reading from a QJsonObject returns an entry directly, with no optional to check, since the
    // input is already an object.
    const DictEntry fromQt = DictEntry::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(fromQt.word, fromText.word);
    QCOMPARE(fromQt.collins, fromText.collins);
    QCOMPARE(fromQt.oxford, fromText.oxford);
    QCOMPARE(fromQt.senses, fromText.senses);
    QCOMPARE(fromQt.glimraId, fromText.glimraId);
    QCOMPARE(DictSense::fromJson(QJsonObject { { u"definition"_s, u" d "_s } }).definition, u" d "_s);
}

// A sense read from Qt's object reads as the same object written out and parsed.
void TestDictEntry::qtSenseAsItsText_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("strings") << QByteArray(
        R"({"part_of_speech":"n.","definition":"单词","definition_en":"word",
        "example":"A word.","example_translation":"一个词。"})");
    QTest::newRow("spaces and blanks") << QByteArray(
        R"({"part_of_speech":" v. ","definition":"  ","definition_en":" \u3000x\t ","example":""})");
    QTest::newRow("nulls and none") << QByteArray(R"({"part_of_speech":null,"example":null,"other":5})");
    QTest::newRow("empty") << QByteArray("{}");
    QTest::newRow("numbers and more")
        << QByteArray(R"({"part_of_speech":3,"definition":1.5e300,"definition_en":true,"example":[" x "],
            "example_translation":{"a":null}})");
    QTest::newRow("one number among strings") << QByteArray(R"({"part_of_speech":"n.","definition":-0.0})");
    QTest::newRow("a lone surrogate") << QByteArray(R"({"part_of_speech":"n.","definition":"a\ud800b"})");
}

void TestDictEntry::qtSenseAsItsText()
{
    QFETCH(QByteArray, json);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    // Text that failed to parse would yield an empty object, and the comparison below would then
    // pass without testing the row.
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Compares the direct reading of Qt's object with the route that first converts it through
    // DictEntryJson::fromQt.
    QCOMPARE(DictSense::fromJson(object), DictEntryJson::sense(DictEntryJson::fromQt(object)));
}

void TestDictEntry::hasBaseForm_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<OptText>("base");
    QTest::addColumn<bool>("has");
    // The base form is trimmed and compared without regard to case, so "Go" is no separate base
    // form of "go".
    QTest::newRow("case only") << u"go"_s << OptText(u"Go"_s) << false;
    QTest::newRow("different, spaced") << u"go"_s << OptText(u"  went "_s) << true;
    QTest::newRow("absent") << u"go"_s << OptText() << false;
    QTest::newRow("blank") << u"go"_s << OptText(u"   "_s) << false;
    // Only the base form is trimmed: " go" keeps its leading space, differs from "go", and so has
    // a base form.
    QTest::newRow("word not trimmed") << u" go"_s << OptText(u"go"_s) << true;
}

void TestDictEntry::hasBaseForm()
{
    QFETCH(QString, word);
    QFETCH(OptText, base);
    QFETCH(bool, has);
    // Filled by hand because reading from JSON trims base_form, so the spaced row would never
    // reach hasBaseForm() as written.
    DictEntry e;
    e.word = word;
    e.baseForm = base;
    QCOMPARE(e.hasBaseForm(), has);
}

void TestDictEntry::derivedValues()
{
    DictEntry e;
    QCOMPARE(e.primaryPhonetic(), OptText());
    e.phonetics = { { std::nullopt, u"uk1"_s, std::nullopt }, { std::nullopt, u"uk2"_s, u"us2"_s } };
    // The first phonetic wins even though it has only a UK form and the second has a US one. Once
    // the first gains a US form below, that is preferred over its UK form.
    QCOMPARE(e.primaryPhonetic(), OptText(u"uk1"_s));
    e.phonetics[0].us = u"us1"_s;
    QCOMPARE(e.primaryPhonetic(), OptText(u"us1"_s));
    e.source = DictSource::EcdictOffline;
    QVERIFY(e.isPlainEcdict());
    // A Glimra id alone stops an entry from being plain ECDICT; after the reset, the Llm source
    // does so without an id.
    e.glimraId = u"g"_s;
    QVERIFY(!e.isPlainEcdict());
    e.glimraId.reset();
    e.source = DictSource::Llm;
    QVERIFY(!e.isPlainEcdict());
}

void TestDictEntry::storageNames()
{
    // Each name must lead back to the same source.
    for (DictSource s :
        { DictSource::EcdictOffline, DictSource::EcdictOnline, DictSource::Llm, DictSource::Mdict })
        QCOMPARE(DictSources::fromName(DictSources::name(s)), s);
    QCOMPARE(DictSources::name(DictSource::EcdictOffline), u"ecdictOffline"_s);
    // The "ecdict" used in entry JSON is not a storage name; the two sets of names are separate.
    QVERIFY(!DictSources::fromName(u"ecdict"_s));
    QCOMPARE(PronunciationAccents::fromStorage(u"british"_s), PronunciationAccent::British);
    // Matching is exact, and unknown or null values fall back to American.
    QCOMPARE(PronunciationAccents::fromStorage(u"British"_s), PronunciationAccent::American);
    QCOMPARE(PronunciationAccents::fromStorage(QJsonValue()), PronunciationAccent::American);
    QCOMPARE(PronunciationAccents::languageTag(PronunciationAccent::British), u"en-GB"_s);
    QCOMPARE(QByteArray(DictLookupException(DictErrorKind::LocalMiss).what()),
        QByteArray("DictLookupException(DictErrorKind.localMiss)"));
    // Fixes the number itself, so adding or moving enumerators ahead of this one fails here.
    QCOMPARE(int(DictErrorKind::LocalNotDownloaded), 3);
}

void TestDictEntry::glimraAddresses()
{
    // The trailing slash must not double up: the expected base has a single slash before
    // "storage".
    const GlimraMedia media(u"https://files.example/"_s);
    const QString base = u"https://files.example/storage/apps/merlowave/glimra/v1"_s;
    QCOMPARE(media.thumbUrl(u"g1"_s, 1), OptText(base + u"/thumb/g1.webp"_s));
    QCOMPARE(media.imageUrl(u"g1"_s, 7), OptText(base + u"/img/g1.webp"_s));
    // 6 is 4 + 2 and lacks the bit of value 1, so there is no thumbnail address even though the id
    // is fine.
    QCOMPARE(media.thumbUrl(u"g1"_s, 6), OptText());
    QCOMPARE(media.thumbUrl(u""_s, 1), OptText());
    QCOMPARE(media.thumbUrl(std::nullopt, 1), OptText());
    // "/" and blanks stay inside one segment
    QCOMPARE(media.thumbUrl(u"a/b c"_s, 1), OptText(base + u"/thumb/a%2Fb%20c.webp"_s));
    QCOMPARE(media.exampleAudioUrl(u"a/b c"_s, u"ex2"_s), OptText(base + u"/audio/ex2/a%2Fb%20c.mp3"_s));
    // "ex2" is accepted above but "ex3" is not, so an unknown clip name gives no address.
    QCOMPARE(media.exampleAudioUrl(u"g"_s, u"ex3"_s), OptText());
    QCOMPARE(media.exampleAudioUrl(u""_s, u"ex"_s), OptText());
}

void TestDictEntry::wordAudio_data()
{
    QTest::addColumn<qint64>("bits");
    QTest::addColumn<bool>("british");
    QTest::addColumn<bool>("both");
    QTest::addColumn<QStringList>("kinds");
    // Bits of 2 offer only the UK recording. Asking for American alone gives an empty list, not
    // the UK one as a substitute; asking for both, in the next row, gives what exists.
    QTest::newRow("uk only, american, one") << qint64(2) << false << false << QStringList();
    QTest::newRow("uk only, american, both") << qint64(2) << false << true << QStringList { u"uk"_s };
    // 6 is 2 + 4, so both recordings exist. The accent then decides the order, or which single one
    // is returned when both is false.
    QTest::newRow("both, british first") << qint64(6) << true << true << QStringList { u"uk"_s, u"us"_s };
    QTest::newRow("both, american first") << qint64(6) << false << true << QStringList { u"us"_s, u"uk"_s };
    QTest::newRow("both, british one") << qint64(6) << true << false << QStringList { u"uk"_s };
}

void TestDictEntry::wordAudio()
{
    QFETCH(qint64, bits);
    QFETCH(bool, british);
    QFETCH(bool, both);
    QFETCH(QStringList, kinds);
    const GlimraMedia media(u"https://h"_s);
    QStringList expected;
    // Lists compare element by element, so the order of kinds in a row is part of what is checked.
    for (const QString &k : kinds)
        expected << u"https://h/storage/apps/merlowave/glimra/v1/audio/"_s + k + u"/g.mp3"_s;
    QCOMPARE(media.wordAudioUrls(
                 u"g"_s, bits, british ? PronunciationAccent::British : PronunciationAccent::American, both),
        expected);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include that follows is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDictEntry)
#include "tst_dict_entry.moc"
