// The word lists read straight from the bytes against the general reader (the decoded document,
// the envelope check and PodcastVocabItem::fromJson), which stays the reference.
#include "services/api/api_call.h"
#include "services/api/vocab_list_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Keys = QList<QLatin1StringView>;

// What the app read before, from the decoded document.
QList<PodcastVocabItem> reference(const QByteArray &body, const Keys &keys)
{
    // A status of 200 and a JSON content type leave the body as the one thing that decides what
    // readData makes of the answer. A body it refuses comes out as an ApiException, which the test
    // catches.
    ApiResponse response;
    response.status = 200;
    response.contentType = "application/json; charset=utf-8";
    response.body = body;
    const QJsonObject data = ApiClient::readData(response);
    QList<PodcastVocabItem> all;
    // Groups are joined in the order of keys, whatever order the body has them in. The direct
    // reader must do the same, because the two results are later compared as ordered text.
    for (const QLatin1StringView key : keys)
        all.append(ApiCall::readList<PodcastVocabItem>(data, QString(key), &PodcastVocabItem::fromJson));
    return all;
}

// Gives nullopt where VocabListReader declines the body. The names are spelled out one by one, so
// keys must hold one or three of them; with two, keys[2] would run past the end.
std::optional<QList<PodcastVocabItem>> direct(const QByteArray &body, const Keys &keys)
{
    if (keys.size() == 1)
        return VocabListReader::read(body, { keys[0] });
    return VocabListReader::read(body, { keys[0], keys[1], keys[2] });
}

std::optional<QList<std::shared_ptr<const PodcastVocabItem>>> directShared(
    const QByteArray &body, const Keys &keys)
{
    if (keys.size() == 1)
        return VocabListReader::readShared(body, { keys[0] });
    return VocabListReader::readShared(body, { keys[0], keys[1], keys[2] });
}

// The quotes keep an empty text, shown as "", apart from a missing one, shown as a bare dash.
QString show(const std::optional<QString> &t)
{
    return t ? u"\""_s + *t + u"\""_s : u"-"_s;
}
QString show(const std::optional<qint64> &n)
{
    return n ? QString::number(*n) : u"-"_s;
}
// Times with an offset and times with a zone can print alike, so the number of the time spec
// follows: 03:04:05 in UTC ends in 05.000Z/1, while a local time ends in /0.
QString show(const std::optional<QDateTime> &t)
{
    return t ? t->toString(Qt::ISODateWithMs) + u"/"_s + QString::number(int(t->timeSpec())) : u"-"_s;
}

// Every field, so that two lists compare as text with a readable difference.
QString describe(const QList<PodcastVocabItem> &items)
{
    // One line for an item, with its fields in a fixed order. The comparison sees nothing but this
    // text, so a field added to PodcastVocabItem or DictSense has to be added here too, or a
    // difference in it goes unnoticed.
    QStringList out;
    for (const PodcastVocabItem &v : items) {
        QStringList senses;
        for (const DictSense &s : v.senses)
            senses << (s.partOfSpeech + u"|"_s + s.definition + u"|"_s + show(s.definitionEn) + u"|"_s
                + show(s.example) + u"|"_s + show(s.exampleTranslation));
        out << QStringList { v.id, v.word, show(v.phonetic), show(v.definition), senses.join(u";"_s),
            show(v.episodeId), show(v.timestampMs), show(v.contextSentence), show(v.wordStatus),
            show(v.nextReviewAt), show(v.createdAt), show(v.showId), show(v.rssGuid), show(v.audioUrl),
            show(v.episodeTitle), show(v.episodeDurationMs), show(v.showTitle), show(v.showCoverUrl),
            show(v.glimraId), QString::number(v.glimraMedia) }
                   .join(u" ¦ "_s);
    }
    return out.join(u"\n"_s);
}

// A heavy learner's answer as the demo backend and the bench send it.
QByteArray heavyAnswer(int count)
{
    // A fixed moment, not the current time, so that the same count gives the same bytes in every
    // run.
    const QDateTime now = QDateTime::fromString(u"2026-03-04T05:06:07Z"_s, Qt::ISODate);
    QJsonArray groups[3];
    for (int i = 0; i < count; ++i) {
        // timestamp_ms goes out as a number and episode_duration_ms as text, so the large lists
        // exercise both ways of giving an integer.
        const QJsonObject w { { u"id"_s, QString::number(100000 + i) }, { u"word"_s, u"word%1"_s.arg(i) },
            { u"phonetic"_s, u"/wɜːd/"_s },
            { u"senses"_s,
                QJsonArray { QJsonObject {
                                 { u"part_of_speech"_s, u"n."_s }, { u"definition"_s, u"单词 %1"_s.arg(i) } },
                    QJsonObject { { u"part_of_speech"_s, u"v."_s }, { u"definition"_s, u"措辞"_s } } } },
            { u"word_status"_s, i % 3 == 0 ? u"mastered"_s : u"learning"_s },
            { u"next_review_at"_s, now.addSecs(qint64(i % 240) * 3600).toString(Qt::ISODate) },
            { u"timestamp_ms"_s, i * 1000 }, { u"episode_duration_ms"_s, u"360000"_s },
            { u"show_title"_s, u"Show %1"_s.arg(i % 50) },
            { u"episode_title"_s, u"Episode %1"_s.arg(i % 700) } };
        // Entries are dealt out in turn: 3000 of them put 1000 in each group. word1 (i = 1) lands
        // in the second, "learning", which is where the worker row below plants its fault.
        groups[i % 3].append(w);
    }
    // QJsonObject writes its keys sorted, so the bytes hold learning, mastered, new, while the
    // tests ask for new, learning, mastered. A reader that returned the groups as it met them
    // would fail the comparison.
    const QJsonObject data { { u"new"_s, groups[0] }, { u"learning"_s, groups[1] },
        { u"mastered"_s, groups[2] } };
    return QJsonDocument(QJsonObject { { u"code"_s, 0 }, { u"message"_s, u"ok"_s }, { u"data"_s, data } })
        .toJson(QJsonDocument::Compact);
}

// Pastes the list into the envelope as raw bytes, without parsing it, so that broken JSON and
// invalid UTF-8 reach the readers untouched.
QByteArray items(const QByteArray &list)
{
    return R"({"code":0,"data":{"items":)" + list + "}}";
}

} // namespace

class TestVocabListReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsAsTheGeneralReader_data();
    void readsAsTheGeneralReader();
};

// Supplies the rows for the slot of the same name without _data. The column names and types must
// match the QFETCH lines there.
void TestVocabListReader::readsAsTheGeneralReader_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Keys>("keys");
    // True where the direct reader must take the body and agree with the reference. False where it
    // must decline; the reference is not run on those rows.
    QTest::addColumn<bool>("plain");
    const Keys all { "new"_L1, "learning"_L1, "mastered"_L1 };
    const Keys due { "items"_L1 };

    // Its groups are large enough to be read side by side.
    QTest::newRow("heavy learner's list") << heavyAnswer(3000) << all << true;
    QTest::newRow("pretty printed")
        << QJsonDocument::fromJson(heavyAnswer(30)).toJson(QJsonDocument::Indented) << all << true;
    QTest::newRow("escapes and surrogate pairs")
        << items(R"([{"id":"a\"b","word":"w\\o\/r\bd\f\n\r\t","phonetic":"\u00e9\u4E2D\ud83d\ude00 😀 é",)"
                 R"("definition":"  \u3000 trimmed\u00a0 ","context_sentence":"\ufeff"}])")
        << due << true;
    // A search for the end of a list must not count brackets inside texts. A quote closes a text
    // only after an even number of backslashes: the four that end the definition are two pairs, so
    // the quote after them closes it.
    QTest::newRow("brackets, quotes and backslashes in texts")
        << items(R"([{"id":"]}","word":"[{\\","phonetic":"\"]\\\"}","definition":"}]\\\\"},{"id":"2"}])")
        << due << true;
    QTest::newRow("text of 1 MiB") << items("[{\"id\":\"" + QByteArray(1024 * 1024, 'a') + "\"}]") << due
                                   << true;
    // The escape is two bytes in the body, so 2 + 1048574 is exactly 1 MiB, the longest text still
    // taken.
    QTest::newRow("text of 1 MiB with an escape")
        << items("[{\"id\":\"\\n" + QByteArray(1024 * 1024 - 2, 'a') + "\"}]") << due << true;
    // Booleans and numbers stand where text is read, and text where integers are read, some of it
    // padded, fractional or too large. The 18 digits of the last glimra_media are still taken; the
    // row with 19 digits is not.
    QTest::newRow("numbers and strings both ways") << items(
        R"([{"id":123,"word":true,"phonetic":-5,"timestamp_ms":" 1200 ","episode_duration_ms":"-7",)"
        R"("glimra_media":"3","show_id":0,"rss_guid":false},)"
        R"({"id":"9","timestamp_ms":"12.5","episode_duration_ms":"x","glimra_media":"99999999999999999999"},)"
        R"({"timestamp_ms":true,"glimra_media":-123456789012345678,"episode_duration_ms":null}])")
                                                   << due << true;
    QTest::newRow("missing, null and blank fields")
        << items(R"([{},{"id":null,"word":null,"phonetic":null,"definition":"","senses":null,)"
                 R"("episode_id":"   ","word_status":"\t","created_at":null,"next_review_at":"",)"
                 R"("audio_url":" http://x ","rss_guid":"g","glimra_id":"",)"
                 R"("show_cover_url":null,"glimra_media":null}])")
        << due << true;
    // Times with Z, with an offset, with no zone and without a time of day. Since show() prints
    // the time spec, reading the right clock time in the wrong zone also fails.
    QTest::newRow("dates") << items(
        R"([{"created_at":"2024-01-02T03:04:05Z","next_review_at":" 2024-01-02T03:04:05.123+08:00 "},)"
        R"({"created_at":"2024-01-02","next_review_at":"2024-01-02T03:04:05"},)"
        R"({"created_at":"yesterday","next_review_at":20240102},)"
        R"({"created_at":"20240102T030405Z","next_review_at":true}])")
                           << due << true;
    QTest::newRow("senses of every shape")
        << items(R"([{"senses":[{"part_of_speech":" n. ","definition":"d","definition_en":"  ",)"
                 R"("example":null,"example_translation":" t ","other":[1,{"x":2}]},3,"s",null,[],{}]},)"
                 R"({"senses":{"part_of_speech":"n."}},{"senses":"n."},{"senses":[]}])")
        << due << true;
    QTest::newRow("entries that are not objects")
        << items(R"([1,"two",null,true,[{"id":"x"}],{"id":"kept"}])") << due << true;
    // Differs from the next row in its numbers: there the nested lists and objects are passed
    // over, while here a number with a fraction or an exponent makes the reader decline, though
    // nobody reads the field.
    QTest::newRow("unknown fields of any kind")
        << items(R"([{"id":"1","extra":{"a":[1,2,{"b":null}],"c":"d"},"more":[[]],"f":-0.5e3,"g":1E2}])")
        << due << false;
    QTest::newRow("unknown nested fields")
        << items(R"([{"id":"1","extra":{"a":[1,2,{"b":null}],"c":"d"},"more":[[]],"n":-12}])") << due << true;
    // "extra" is a list of items as well, but it is not among the keys, so its id 2 must not turn
    // up.
    QTest::newRow("groups missing, empty or not lists") << QByteArray(
        R"({"code":0,"data":{"new":[],"learning":{"id":"1"},"extra":[{"id":"2"}],"mastered":[{"id":"3"}]}})")
                                                        << all << true;
    // A code given as the text "1" does not stop the reading, unlike the number 40001 further
    // down.
    QTest::newRow("code as text is no refusal")
        << QByteArray(R"({"code":"1","data":{"items":[{"id":"1"}]}})") << due << true;
    QTest::newRow("code after the data")
        << QByteArray(R"({"data":{"items":[{"id":"1"}]},"message":null,"code":0})") << due << true;
    // This row and the three after it hold no list to read. That still counts as an answer, an
    // optional with a value, and not as a declined body.
    QTest::newRow("no code") << QByteArray(R"({"data":{"items":[{"id":"1"}]}})") << due << true;
    QTest::newRow("data not an object") << QByteArray(R"({"code":0,"data":[{"id":"1"}]})") << due << true;
    QTest::newRow("data null") << QByteArray(R"({"code":0,"data":null})") << due << true;
    QTest::newRow("empty object") << QByteArray("{}") << due << true;

    // The rest is left to the general reader.
    QTest::newRow("refusal inside a 2xx")
        << QByteArray(R"({"code":40001,"message":"no","data":{"items":[{"id":"1"}]}})") << due << false;
    QTest::newRow("fraction") << items(R"([{"id":"1","timestamp_ms":12.5}])") << due << false;
    QTest::newRow("exponent") << items(R"([{"id":"1","timestamp_ms":1e3}])") << due << false;
    // The value would fit into a qint64, so it is the length of the number that makes the reader
    // decline, not an overflow.
    QTest::newRow("19 digits") << items(R"([{"id":1234567890123456789}])") << due << false;
    QTest::newRow("minus zero") << items(R"([{"id":-0}])") << due << false;
    QTest::newRow("leading zero") << items(R"([{"id":012}])") << due << false;
    QTest::newRow("list where text is read") << items(R"([{"id":"1","word":["a"]}])") << due << false;
    QTest::newRow("object where text is read") << items(R"([{"id":{"a":1}}])") << due << false;
    // An item's id may be a number, as 123 is above, but a number as a sense's definition makes
    // the reader decline.
    QTest::newRow("sense field not text")
        << items(R"([{"senses":[{"part_of_speech":"n.","definition":5}]}])") << due << false;
    // Declining leaves it to the decoded document which of two values counts. The same holds for
    // the repeated sense field, group and data below.
    QTest::newRow("repeated field") << items(R"([{"id":"1","id":"2"}])") << due << false;
    QTest::newRow("repeated sense field")
        << items(R"([{"senses":[{"definition":"a","definition":"b"}]}])") << due << false;
    QTest::newRow("repeated group") << QByteArray(R"({"data":{"items":[{"id":"1"}],"items":[{"id":"2"}]}})")
                                    << due << false;
    QTest::newRow("repeated data") << QByteArray(R"({"data":{"items":[]},"data":{"items":[{"id":"2"}]}})")
                                   << due << false;
    QTest::newRow("escape in a key") << items(R"([{"i\u0064":"1"}])") << due << false;
    QTest::newRow("lone high surrogate") << items(R"([{"word":"a\ud83d"}])") << due << false;
    QTest::newRow("lone low surrogate") << items(R"([{"word":"a\ude00b"}])") << due << false;
    QTest::newRow("escaped nul") << items(R"([{"word":"a\u0000b"}])") << due << false;
    // The z after the escape matters: a digit or a letter from a to f would be taken into the C++
    // hex escape and change the byte.
    QTest::newRow("raw control character") << items("[{\"word\":\"a\x01z\"}]") << due << false;
    QTest::newRow("invalid UTF-8") << items("[{\"word\":\"a\xff\xfe z\"}]") << due << false;
    // C0 AF is a slash spread over two bytes, which UTF-8 forbids. In the next rows ED A0 80 would
    // be the surrogate U+D800, and E4 B8 lacks the last of its three bytes.
    QTest::newRow("overlong UTF-8") << items("[{\"word\":\"a\xc0\xafz\"}]") << due << false;
    QTest::newRow("UTF-8 surrogate") << items("[{\"word\":\"a\xed\xa0\x80z\"}]") << due << false;
    QTest::newRow("cut UTF-8") << items("[{\"word\":\"a\xe4\xb8\"}]") << due << false;
    QTest::newRow("noncharacter") << items("[{\"word\":\"a\xef\xbf\xbf\"}]") << due << false;
    QTest::newRow("bad escape") << items(R"([{"word":"a\x"}])") << due << false;
    // The seven bytes cut off are ":"ok"} so the body ends inside the key message. The three
    // groups before it are whole, and the fault behind them must still turn down the answer.
    QTest::newRow("broken JSON") << heavyAnswer(20).chopped(7) << all << false;
    QTest::newRow("trailing garbage") << heavyAnswer(5) + "x" << all << false;
    QTest::newRow("two documents") << heavyAnswer(5) + heavyAnswer(5) << all << false;
    QTest::newRow("trailing comma") << items(R"([{"id":"1"},])") << due << false;
    QTest::newRow("byte order mark") << "\xef\xbb\xbf" + items(R"([{"id":"1"}])") << due << false;
    QTest::newRow("not an object") << QByteArray(R"([{"id":"1"}])") << due << false;
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << due << false;
    QTest::newRow("empty body") << QByteArray() << due << false;
    QTest::newRow("deep nesting") << items(
        "[{\"id\":\"1\",\"x\":" + QByteArray(100, '[') + QByteArray(100, ']') + "}]")
                                  << due << false;
    // With the row above this brackets the depth limit: 40 lists inside each other in an unknown
    // field are passed over, 100 are not.
    QTest::newRow("moderate nesting")
        << items("[{\"id\":\"1\",\"x\":" + QByteArray(40, '[') + QByteArray(40, ']') + "}]") << due << true;
    QTest::newRow("text over 1 MiB") << items("[{\"id\":\"" + QByteArray(1024 * 1024 + 1, 'a') + "\"}]")
                                     << due << false;
    // 2 + 1048575 bytes are one over 1 MiB, although the decoded text has just 1048576 characters.
    // The limit is on the bytes in the body.
    QTest::newRow("text over 1 MiB with an escape")
        << items("[{\"id\":\"\\n" + QByteArray(1024 * 1024 - 1, 'a') + "\"}]") << due << false;
    // Two of its groups are read on workers: a fault in one is the whole answer's.
    QTest::newRow("fault in a list read on a worker")
        << heavyAnswer(3000).replace("\"word\":\"word1\"", "\"word\":\"word1\x01\"") << all << false;
    // The quote before a is never closed, so the brackets that seem to end the list belong to the
    // text.
    QTest::newRow("list cut inside a text")
        << QByteArray(R"({"data":{"items":[{"id":"a]}}]}})") << due << false;
}

void TestVocabListReader::readsAsTheGeneralReader()
{
    QFETCH(QByteArray, body);
    QFETCH(Keys, keys);
    QFETCH(bool, plain);
    const std::optional<QList<PodcastVocabItem>> read = direct(body, keys);
    // Checked before the contents, so that a body which should be read directly but is declined
    // fails here. Otherwise the lost shortcut would go unnoticed.
    QCOMPARE(read.has_value(), plain);
    // For a declined body the test ends here, once readShared has declined it too.
    if (!read) {
        QVERIFY(!directShared(body, keys));
        return;
    }
    QList<PodcastVocabItem> expected;
    // An exception here means that the direct reader took a body which the reference refuses. It
    // is caught to fail the row with the message of the refusal.
    try {
        expected = reference(body, keys);
    } catch (const ApiException &e) {
        QFAIL(qPrintable(u"the general reader refused: "_s + e.message()));
    }
    QCOMPARE(read->size(), expected.size());
    QCOMPARE(describe(*read), describe(expected));
    // The same items in shared blocks.
    const std::optional<QList<std::shared_ptr<const PodcastVocabItem>>> shared = directShared(body, keys);
    QVERIFY(shared);
    // Copied out of their blocks, as describe() takes plain items.
    QList<PodcastVocabItem> unshared;
    for (const auto &item : *shared)
        unshared.append(*item);
    QCOMPARE(describe(unshared), describe(expected));
}

QTEST_GUILESS_MAIN(TestVocabListReader)
#include "tst_vocab_list_reader.moc"
