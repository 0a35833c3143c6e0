/*
 * Feeds small hand-written JSON texts to the readers of the catalogue, moderation and subtitle
 * models and pins what they make of missing, mistyped and out-of-range values. Most cases are rows
 * with a JSON text and the expected result, which obj or val parses before a model's fromJson
 * takes over. A reader may refuse its input in two ways, with an empty optional or with
 * std::runtime_error, and the tests fix which one applies. Models that are also written out are
 * read back to show that nothing is lost. The tests share no state.
 */
#include "models/catalog_models.h"
#include "models/episode_snapshot.h"
#include "models/json_read.h"
#include "models/moderation_models.h"
#include "models/subtitle_correction.h"
#include "models/transcript_status.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Text that does not parse gives an empty object, so a typo in a test's JSON shows up as default
// values, not as a parse error.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}
// The parser expects an object or an array at the top, so a bare value such as 12.5 is wrapped as
// [12.5] and taken out again.
QJsonValue val(const char *json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}
} // namespace

class TestCatalogModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readingRules_data();
    void readingRules();
    void show_data();
    void show();
    void faveItemFallsBackToSnapshot();
    void directoryResult_data();
    void directoryResult();
    void remoteCategories();
    void localizedName_data();
    void localizedName();
    void searchSource_data();
    void searchSource();
    void episodeSnapshot_data();
    void episodeSnapshot();
    void takedownList();
    void takedownListRejectsNonLists();
    void takedownItemKinds_data();
    void takedownItemKinds();
    void daiTag();
    void transcriptStatus();
    void corrections_data();
    void corrections();
    void correctionGroups();
};

// Large integers stay exact; values outside 64 bits, and fractions where an integer is
// wanted, read as nothing instead of being cast.
void TestCatalogModels::readingRules_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("text");
    // The expected numbers are kept as text so that one column can hold both a number and "none".
    QTest::addColumn<QString>("nullableInt"); // "-" for none
    QTest::addColumn<QString>("rounded");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("truncated");
    // This is 2^53 + 1, the first whole number a double cannot hold. A reader that goes through a
    // double would give 9007199254740992.
    QTest::newRow("big integer") << "9007199254740993"
                                 << "9007199254740993"
                                 << "9007199254740993"
                                 << "9007199254740993"
                                 << "9007199254740993"
                                 << "9007199254740993";
    QTest::newRow("int64 max") << "9223372036854775807"
                               << "9223372036854775807"
                               << "9223372036854775807"
                               << "9223372036854775807"
                               << "9223372036854775807"
                               << "9223372036854775807";
    // Only the number readers refuse it; the text form is still available, in Qt's spelling with a
    // plus sign.
    QTest::newRow("beyond int64") << "1e300"
                                  << "1e+300"
                                  << "-"
                                  << "-"
                                  << "-"
                                  << "-";
    // The row that tells the four readers apart: 12.5 is nothing where an integer is required, 13
    // when rounded and 12 when truncated.
    QTest::newRow("fraction") << "12.5"
                              << "12.5"
                              << "-"
                              << "13"
                              << "-"
                              << "12";
    QTest::newRow("integral real") << "12.0"
                                   << "12"
                                   << "12"
                                   << "12"
                                   << "12"
                                   << "12";
    // The text keeps its spaces, while the number readers ignore them. wholeNumber takes no text
    // at all, even when it holds only digits.
    QTest::newRow("text digits") << "\" 750 \""
                                 << " 750 "
                                 << "750"
                                 << "750"
                                 << "-"
                                 << "750";
    // Twenty digits, while the largest 64-bit integer has nineteen.
    QTest::newRow("text overflow") << "\"99999999999999999999\""
                                   << "99999999999999999999"
                                   << "-"
                                   << "-"
                                   << "-"
                                   << "-";
    // Digits at the start are not enough: the text has to be a number as a whole, so this does not
    // read as 12.
    QTest::newRow("text unit") << "\"12ms\""
                               << "12ms"
                               << "-"
                               << "-"
                               << "-"
                               << "-";
    QTest::newRow("null") << "null"
                          << ""
                          << "-"
                          << "-"
                          << "-"
                          << "-";
    // A boolean has a text form but does not count as 1 for the number readers.
    QTest::newRow("bool") << "true"
                          << "true"
                          << "-"
                          << "-"
                          << "-"
                          << "-";
}

void TestCatalogModels::readingRules()
{
    QFETCH(QString, json);
    QFETCH(QString, text);
    QFETCH(QString, nullableInt);
    QFETCH(QString, rounded);
    QFETCH(QString, whole);
    QFETCH(QString, truncated);
    // The temporary byte array lives until the end of this statement, and val copies from the
    // pointer before that.
    const QJsonValue v = val(json.toUtf8().constData());
    const auto show = [](std::optional<qint64> n) { return n ? QString::number(*n) : u"-"_s; };
    QCOMPARE(JsonRead::text(v), text);
    // "12.0" is parsed by Qt as a double without fraction; its text form reads back as 12.
    QCOMPARE(show(JsonRead::nullableInt(v)), nullableInt);
    QCOMPARE(show(JsonRead::roundedInt(v)), rounded);
    QCOMPARE(show(JsonRead::wholeNumber(v)), whole);
    QCOMPARE(show(JsonRead::truncatedInt(v)), truncated);
    // optionalText keeps apart what text merges: null reads as an empty text there, but as no text
    // here.
    QCOMPARE(JsonRead::optionalText(v).value_or(u"-"_s), v.isNull() ? u"-"_s : text);
}

void TestCatalogModels::show_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("transcribable");
    QTest::addColumn<qint64>("reachability");
    // A show that says nothing about it counts as transcribable; only a real false turns that off.
    QTest::newRow("absent") << "{}" << true << qint64(0);
    QTest::newRow("false") << R"({"transcribable":false,"reachability":2})" << false << qint64(2);
    // The words are right but the types are not: "false" as text leaves the default true, and "2"
    // as text leaves 0.
    QTest::newRow("text false") << R"({"transcribable":"false","reachability":"2"})" << true << qint64(0);
    // Qt reads 2.0 as the integer 2; a real fraction is no bit set.
    QTest::newRow("real reachability") << R"({"reachability":2.5})" << true << qint64(0);
}

void TestCatalogModels::show()
{
    QFETCH(QString, json);
    QFETCH(bool, transcribable);
    QFETCH(qint64, reachability);
    const Show s = Show::fromJson(obj(json.toUtf8().constData()));
    QCOMPARE(s.transcribable, transcribable);
    QCOMPARE(s.reachability, reachability);
}

// Shows which side wins when an item and its snapshot both have a value, and what happens when the
// snapshot is unusable.
void TestCatalogModels::faveItemFallsBackToSnapshot()
{
    const FaveItem f
        = FaveItem::fromJson(obj(R"({"show_id":"s","rss_guid":"g","title":"   ","duration_ms":100,
        "snapshot":{"title":" Snap ","duration_ms":200,"audio_url":"https://a/b.mp3","explicit":true}})"));
    // The item's own title is only blanks and counts as absent, so the snapshot's title is taken
    // and trimmed.
    QCOMPARE(f.title, u"Snap"_s);
    // The duration works the other way round from a plain fallback: the snapshot's 200 is used
    // although the item has 100 of its own.
    QCOMPARE(f.durationMs, 200);
    QCOMPARE(f.audioUrl, u"https://a/b.mp3"_s);
    QVERIFY(f.isExplicit());

    // A snapshot that is an array counts as none, so the item's own duration is used, and here a
    // number written as text is accepted.
    const FaveItem noSnap
        = FaveItem::fromJson(obj(R"({"duration_ms":"100","snapshot":[1],"explicitness":"clean"})"));
    QCOMPARE(noSnap.durationMs, 100);
    QVERIFY(!noSnap.isExplicit());
    QVERIFY(noSnap.title.isEmpty());
}

void TestCatalogModels::directoryResult_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("cover");
    // An empty large cover falls back to the small one, and the address is trimmed.
    QTest::newRow("600 empty, 100 set")
        << R"({"collectionId":5,"feedUrl":"f","artworkUrl600":"","artworkUrl100":" c100 "})" << true
        << "c100";
    // The id has to be a JSON number above zero and the feed address must not be blank; this row
    // and the next two break one of these at a time.
    QTest::newRow("id as text") << R"({"collectionId":"5","feedUrl":"f"})" << false << "";
    QTest::newRow("id zero") << R"({"collectionId":0,"feedUrl":"f"})" << false << "";
    QTest::newRow("no feed") << R"({"collectionId":5,"feedUrl":"  "})" << false << "";
}

void TestCatalogModels::directoryResult()
{
    QFETCH(QString, json);
    QFETCH(bool, usable);
    QFETCH(QString, cover);
    const auto item = SearchShowItem::fromApple(obj(json.toUtf8().constData()), u"jp"_s);
    QCOMPARE(item.has_value(), usable);
    // Refused rows have no item to look into. The id 5 below is the one in the single usable row.
    if (item) {
        QCOMPARE(item->coverUrl, cover);
        QCOMPARE(item->appleCollectionId, 5);
        QCOMPARE(item->storefront, u"jp"_s);
        // A directory result carries no show id of its own; it is known by its collection id and
        // storefront.
        QVERIFY(item->showId.isEmpty());
    }
}

void TestCatalogModels::remoteCategories()
{
    const auto ok = PodcastCategory::parseRemote(obj(
        R"({"podcast":{"categories":[{"genre_id":2001,"name":{"en":"Arts","zh-Hans":"艺术","x":null}}]}})"));
    QVERIFY(ok);
    QCOMPARE(ok->size(), 1);
    // The id is a number in the JSON and a text in the model. Of the three names, the one that is
    // null is left out.
    QCOMPARE(ok->at(0).genreId, u"2001"_s);
    QCOMPARE(ok->at(0).names.size(), 2);

    // Five categories, one of them without an id. Four good ones remain, yet the whole list is
    // refused.
    QJsonArray five;
    for (int i = 0; i < 5; ++i)
        five.append(QJsonObject {
            { u"genre_id"_s, QString::number(i) }, { u"name"_s, QJsonObject { { u"en"_s, u"n"_s } } } });
    // toObject returns a copy, so the changed entry has to be put back into the array.
    QJsonObject broken = five[3].toObject();
    broken.remove(u"genre_id"_s);
    five[3] = broken;
    QVERIFY(!PodcastCategory::parseRemote(
        QJsonObject { { u"podcast"_s, QJsonObject { { u"categories"_s, five } } } }));
    // An empty list is refused as well, so a caller never gets a result with no categories in it
    // from this input.
    QVERIFY(!PodcastCategory::parseRemote(obj(R"({"podcast":{"categories":[]}})")));
}

void TestCatalogModels::localizedName_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("expected");
    const QString all = R"({"en":"Arts","ja":"アート","zh-Hans":"艺术"})";
    // With no traditional Chinese name in the list, the simplified one is preferred to English.
    QTest::newRow("traditional Chinese") << "zh_Hant_TW" << all << "艺术";
    QTest::newRow("Japanese") << "ja_JP" << all << "アート";
    // A language that is not in the list gets the English name.
    QTest::newRow("French") << "fr_FR" << all << "Arts";
    // Neither the wanted language nor English is there, so the one name that exists is used.
    QTest::newRow("German only") << "ja_JP"
                                 << R"({"de":"Kunst"})"
                                 << "Kunst";
    // With no names at all the genre id stands in, so the label is not empty.
    QTest::newRow("empty") << "en_US"
                           << "{}"
                           << "2001";
}

void TestCatalogModels::localizedName()
{
    QFETCH(QString, locale);
    QFETCH(QString, names);
    QFETCH(QString, expected);
    PodcastCategory c;
    c.genreId = u"2001"_s;
    const QJsonObject o = obj(names.toUtf8().constData());
    for (auto it = o.begin(); it != o.end(); ++it)
        c.names.append({ it.key(), it.value().toString() });
    QCOMPARE(c.localizedName(QLocale(locale)), expected);
}

void TestCatalogModels::searchSource_data()
{
    QTest::addColumn<QString>("extras");
    QTest::addColumn<bool>("server");
    QTest::newRow("server") << R"({"podcast":{"search_source":"server"}})" << true;
    // The value is matched exactly, so other spellings count as not "server".
    QTest::newRow("upper case") << R"({"podcast":{"search_source":"SERVER"}})" << false;
    QTest::newRow("none") << "{}" << false;
}

void TestCatalogModels::searchSource()
{
    QFETCH(QString, extras);
    QFETCH(bool, server);
    // Comparing against the server value only keeps the rows independent of what the other sources
    // are called.
    QCOMPARE(PodcastSearchSources::fromRuntimeExtras(obj(extras.toUtf8().constData()))
            == PodcastSearchSource::Server,
        server);
}

void TestCatalogModels::episodeSnapshot_data()
{
    QTest::addColumn<RssEpisode>("episode");
    QTest::addColumn<QString>("fallbackCover");
    QTest::addColumn<QString>("json");
    RssEpisode plain;
    plain.title = u"T"_s;
    plain.audioUrl = u"https://a/1.mp3"_s;
    // Values that are not set are left out: no zero duration, no empty cover and no false flag is
    // written.
    QTest::newRow("bare") << plain << QString() << R"({"title":"T","audio_url":"https://a/1.mp3"})";
    // The show's cover is used only when the episode has none; in the "full" row the episode's own
    // image wins over the same "c".
    QTest::newRow("show cover") << plain << u"c"_s
                                << R"({"title":"T","audio_url":"https://a/1.mp3","cover_url":"c"})";
    RssEpisode full = plain;
    // Again 2^53 + 1, so a writer or reader that goes through a double would be noticed.
    full.durationMs = 9007199254740993LL;
    full.imageUrl = u"img"_s;
    full.isExplicit = true;
    QTest::newRow("full")
        << full << u"c"_s
        << R"({"title":"T","audio_url":"https://a/1.mp3","duration_ms":9007199254740993,"cover_url":"img","explicit":true})";
}

void TestCatalogModels::episodeSnapshot()
{
    QFETCH(RssEpisode, episode);
    QFETCH(QString, fallbackCover);
    QFETCH(QString, json);
    const EpisodeSnapshot s = EpisodeSnapshot::fromEpisode(episode, fallbackCover);
    // Comparing the text and not parsed objects also pins the order of the keys, which is not the
    // alphabetical one a QJsonObject would give.
    QCOMPARE(QString::fromUtf8(s.toJson().toJson()), json);
    // What is stored reads back through the saved list's reader.
    const FaveItem f = FaveItem::fromJson(QJsonObject { { u"snapshot"_s, obj(json.toUtf8().constData()) } });
    QCOMPARE(f.title, s.title);
    QCOMPARE(f.durationMs, s.durationMs);
    QCOMPARE(f.snapshotExplicit, s.isExplicit);
}

void TestCatalogModels::takedownList()
{
    // The lists mix good and bad elements: bad ones are dropped one by one and do not spoil the
    // rest.
    const TakedownList t = TakedownList::fromJson(obj(R"({"version":"v2","show_ids":["a","",null,7,"a"],
        "apple_collection_ids":[1,"2",3.5,9007199254740993],"episodes":[{"show_id":"s"},5,{"show_id":"x","rss_guid":"g"}]})"));
    // The empty text and null are dropped, the number 7 becomes a text and the second "a" is
    // merged with the first. The order is that of first appearance; sorted, "7" would lead.
    QCOMPARE(t.showIds.values(), QList<QString>({ u"a"_s, u"7"_s }));
    // Here a number written as text and a fraction are both dropped, while the large id stays
    // exact.
    QCOMPARE(t.appleCollectionIds.values(), QList<qint64>({ 1, 9007199254740993LL }));
    QCOMPARE(t.episodeKeys.size(), 2);
    // The entry without a guid is kept with an empty one, and an episode without a guid matches
    // it.
    QVERIFY(t.hidesEpisode(u"s"_s, QString()));
    QVERIFY(t.hidesEpisode(u"x"_s, u"g"_s));

    // The empty guid is written out, not left off, so the stored form of such an episode always
    // has both parts.
    const QJsonObject stored = t.toJson();
    QCOMPARE(stored.value(u"episodes"_s).toArray().at(0).toObject(),
        QJsonObject({ { u"show_id"_s, u"s"_s }, { u"rss_guid"_s, u""_s } }));
    // The object goes through bytes and back, as when stored, so the large id has to survive as
    // text too.
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(stored).toJson()).object();
    QVERIFY(TakedownList::fromJson(reread) == t);
    QVERIFY(TakedownList::fromJson(QJsonObject()).showIds.isEmpty());
}

void TestCatalogModels::takedownListRejectsNonLists()
{
    // A wrong type for either id list is an error rather than an empty list, which would hide
    // nothing. A wrong "episodes" value is tolerated and simply gives no episodes.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, TakedownList::fromJson(obj(R"({"show_ids":"a"})")));
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error, TakedownList::fromJson(obj(R"({"apple_collection_ids":{}})")));
    QVERIFY(TakedownList::fromJson(obj(R"({"episodes":"x"})")).episodeKeys.isEmpty());
}

void TestCatalogModels::takedownItemKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("usable");
    QTest::newRow("show") << "show" << true;
    QTest::newRow("episode") << "episode" << true;
    // Only the exact lower-case names are accepted, and an item of another kind is dropped as a
    // whole.
    QTest::newRow("capital") << "Show" << false;
    QTest::newRow("podcast") << "podcast" << false;
}

void TestCatalogModels::takedownItemKinds()
{
    QFETCH(QString, kind);
    QFETCH(bool, usable);
    QCOMPARE(TakedownItem::fromJson(QJsonObject { { u"kind"_s, kind } }).has_value(), usable);
}

void TestCatalogModels::daiTag()
{
    // One object with a different defect in each field, so each falls back on its own without
    // affecting the others.
    const ShowDaiTag t = ShowDaiTag::fromJson(
        obj(R"({"yes_users":3.7,"no_users":"3","auto_state":"YES","yes_threshold":1e300,"override":"no"})"));
    // The fraction is cut, not rounded: 3.7 gives 3. The count written as text is not read and
    // stays 0.
    QCOMPARE(t.yesUsers, 3);
    QCOMPARE(t.noUsers, 0);
    // State names are matched with their case, so "YES" is unknown while "yes" would be accepted.
    QCOMPARE(t.autoState, ShowDaiState::Unknown);
    QCOMPARE(t.yesThreshold, 0); // out of range: rejected, not cast
    // The override stays as the text that came in; turning it into a state is a separate step,
    // shown below.
    QCOMPARE(t.override_, u"no"_s);
    QCOMPARE(ShowDaiStates::parse(u"no"_s), ShowDaiState::No);
}

void TestCatalogModels::transcriptStatus()
{
    // Upper-case status, blank episode id and a duration given as text are all read as absent.
    // Note that the saved list accepts such a duration and this reader does not.
    const auto s = EpisodeTranscriptStatus::fromJson(obj(R"({"show_id":"s","rss_guid":"g","status":"READY",
        "episode_id":"  ","transcript_audio_duration_ms":"100","dai_state":"yes",
        "translations":{"zh":[{"source":2,"url":"u2"},{"source":3,"url":"u3"},{"source":"1","url":"x"},{"source":5,"url":"u5"},{"source":1,"url":"u1"}]},
        "translation_urls":{"ja":"j","zh":"z","":"e"}})"));
    QCOMPARE(s.status, TranscriptStatus::None);
    QVERIFY(!s.episodeId);
    QCOMPARE(s.transcriptAudioDurationMs, 0);
    QCOMPARE(s.daiState, ShowDaiState::Yes);
    QList<qint64> order;
    // The order is part of the result, so it is collected and compared as a list.
    for (const auto &src : s.translationSourcesOf(u"zh"_s))
        order << src.source;
    // Source 3 leads and the others follow in rising order, whatever their order in the JSON. The
    // element whose source is the text "1" is dropped, and the plain address for zh adds no fifth
    // one.
    QCOMPARE(order, QList<qint64>({ 3, 1, 2, 5 }));
    // A language that has only a plain address gets it as a single entry with source 1.
    QCOMPARE(s.translationSourcesOf(u"ja"_s), QList<TranslationSourceUrl>({ { 1, u"j"_s } }));
    QVERIFY(s.translationSourcesOf(u"de"_s).isEmpty());
    QCOMPARE(TranscriptStatuses::parse(u"processing"_s), TranscriptStatus::Processing);
    QCOMPARE(TranscriptStatuses::parse(u"done"_s), TranscriptStatus::None);

    const TranscriptRef a { u"s"_s, u"g"_s };
    QVERIFY(a == (TranscriptRef { u"s"_s, u"g"_s }));
    // Equal references must have equal hashes, or a hash table would not find them again.
    // Different ones may share a hash, so that is not checked.
    QCOMPARE(qHash(a), qHash(TranscriptRef { u"s"_s, u"g"_s }));
    QVERIFY(a != (TranscriptRef { u"s"_s, u"h"_s }));
}

void TestCatalogModels::corrections_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("usable");
    QTest::newRow("episode origin")
        << R"({"scope":"episode","seg_idx":4,"lang":"origin","source":0,"k":"a","v":"b"})" << true;
    // A fractional index is accepted, but the same number as text in the next row is not. The
    // replacement "v" is absent here and may be.
    QTest::newRow("real index") << R"({"scope":"sentence","seg_idx":4.9,"lang":"zh","source":1,"k":"a"})"
                                << true;
    QTest::newRow("text index") << R"({"scope":"sentence","seg_idx":"4","lang":"zh","source":1,"k":"a"})"
                                << false;
    // Without a text in "k" a correction is refused, whatever else it holds.
    QTest::newRow("empty k") << R"({"scope":"show","seg_idx":1,"lang":"zh","source":1,"k":""})" << false;
    QTest::newRow("scope case") << R"({"scope":"Episode","seg_idx":1,"lang":"zh","source":1,"k":"a"})"
                                << false;
}

void TestCatalogModels::corrections()
{
    QFETCH(QString, json);
    QFETCH(bool, usable);
    // A refused correction ends the test at the check below; the rest concerns writing, and needs
    // a value.
    const auto c = SubtitleCorrection::fromJson(obj(json.toUtf8().constData()));
    QCOMPARE(c.has_value(), usable);
    if (!c)
        return;
    const QByteArray written = c->toJson().toJson();
    // The first and last keys pin the order of the written fields. The last one was not in the
    // input, so its false is the default being written out.
    QVERIFY(written.startsWith(R"({"scope":)"));
    QVERIFY(written.endsWith(R"("mine_pending":false})"));
    // A fractional index must already be settled when it is first read, or the value read back
    // would differ.
    QCOMPARE(SubtitleCorrection::fromJson(QJsonDocument::fromJson(written).object()), c);
}

void TestCatalogModels::correctionGroups()
{
    // A missing count is taken as 1 and an unknown status as pending. In the episode, a duration
    // of 0 and an absent cover both mean "not known" and give empty optionals.
    const auto g = SubtitleCorrectionGroup::fromJson(
        obj(R"({"id":"g1","status":"odd","episode":{"duration_ms":0,"title":"t"}})"));
    QCOMPARE(g.count, 1);
    QCOMPARE(g.status, SubtitleCorrectionStatus::Pending);
    QVERIFY(g.episode);
    QVERIFY(!g.episode->durationMs);
    QVERIFY(!g.episode->coverUrl);
    // The count is stricter than the status: a wrong type is an error and does not fall back to 1.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, SubtitleCorrectionGroup::fromJson(obj(R"({"count":"2"})")));
    // Of the three elements, the number and the one with an unknown scope are skipped and only the
    // last is kept; the list as a whole is not refused.
    QCOMPARE(SubtitleCorrection::listFromJson(
                 val(R"([1,{"scope":"x"},{"scope":"show","seg_idx":1,"lang":"o","source":0,"k":"a"}])"))
                 .size(),
        1);
}

QTEST_GUILESS_MAIN(TestCatalogModels)
#include "tst_catalog_models.moc"
