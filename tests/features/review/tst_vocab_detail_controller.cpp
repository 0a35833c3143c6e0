// The word page's controller over a real API client and scripted dictionary answers: the
// fixed order of dictionary sources, the labels, play-from-source, removal.

#include "features/review/vocab_detail_controller.h"
#include "services/api/api_test_fixture.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_vocab_api.h"
#include "services/tts/word_pronouncer.h"
#include "shell/navigation/app_nav.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using Request = FakeBackend::Request;

namespace {

// Builds an entry for "hello" with a single sense. The definition names the source that answered,
// so a test can read from the page which one won.
QJsonObject entryJson(const QString &definition)
{
    QJsonObject sense { { u"part_of_speech"_s, u"n."_s }, { u"definition"_s, definition } };
    return QJsonObject { { u"word"_s, u"hello"_s },
        { u"content"_s, QJsonObject { { u"senses"_s, QJsonArray { sense } } } } };
}

// Keeps what it is asked to say; plays nothing.
struct RecordingPronouncer : WordPronouncer {
    struct Said {
        QString word;
        std::optional<QString> glimraId;
        qint64 media = 0;
    };
    QList<Said> said;
    // Records the call before it returns, as nothing in it is awaited; the accent is not kept.
    QCoro::Task<> speakWord(QString word, std::optional<PronunciationAccent>, std::optional<QString> glimraId,
        qint64 media) override
    {
        said.append({ word, glimraId, media });
        co_return;
    }
};

// The dictionary requests as "source" or "source+cached", in order.
QStringList lookups(const FakeBackend &backend)
{
    // Covers network requests for "hello" alone. An offline lookup leaves no trace here, so an
    // empty list means that no online dictionary was asked.
    QStringList out;
    for (const Request &r : backend.requests("GET", "/api/v1/podcast/dict/hello"))
        out << QString::fromStdString(r.param("source"))
                + (r.param("cached_only").empty() ? u""_s : u"+cached"_s);
    return out;
}

} // namespace

// The tests steer the answers through the member flags, which the backend handlers and the service
// callbacks read when they are called. A flag changed in the middle of a test therefore applies
// from the next lookup on, with no need to script the route again.
class TestVocabDetailController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void sourceFallback_data();
    void sourceFallback();
    void llmButtonThenRetry();
    void offlineStoreErrorIsNotNotFound();
    void nextReviewLabel_data();
    void nextReviewLabel();
    void sourceLineAndPlayFromSource();
    void keyedById();
    void speak_data();
    void speak();
    void removal();
    void removalAfterThePageClosed();

private:
    std::unique_ptr<VocabDetailController> make(const QString &id = u"v1"_s);
    ApiTest::Fixture m_f;
    std::unique_ptr<PodcastVocabApi> m_vocab;
    std::unique_ptr<PodcastDictApi> m_dict;
    // An empty string stands for no language set and reaches the controller as nullopt.
    QString m_lang;
    bool m_offlineReady = false;
    bool m_offlineHas = false;
    bool m_offlineThrows = false;
    bool m_ecdictHas = false;
    bool m_cachedHas = false;
    bool m_llmHas = false;
    QDateTime m_now;
    QList<AppNav::EpisodePlayerRequest> m_opened;
    QStringList m_deleted;
    // The stored word as the server would send it. Tests add or remove fields before they load a
    // page; init() puts the plain item back.
    QJsonObject m_item;
};

void TestVocabDetailController::init()
{
    QVERIFY(m_f.start());
    m_vocab = std::make_unique<PodcastVocabApi>(m_f.client.get(), [] { return false; });
    m_dict = std::make_unique<PodcastDictApi>(m_f.client.get());
    m_lang = u"zh-Hans"_s;
    m_offlineReady = m_offlineHas = m_offlineThrows = m_ecdictHas = m_cachedHas = m_llmHas = false;
    m_now = QDateTime(QDate(2026, 3, 10), QTime(12, 0));
    m_opened.clear();
    m_deleted.clear();
    m_item
        = QJsonObject { { u"id"_s, u"v1"_s }, { u"word"_s, u"hello"_s }, { u"definition"_s, u"stored"_s } };
    // Copies m_item on each request and puts in the id from the path, the part after the last
    // slash. Two pages opened with different ids thus get different items from one handler.
    m_f.backend->onRegex("GET", "/api/v1/podcast/vocab/([^/]+)", [this](const Request &req) {
        QJsonObject item = m_item;
        item.insert(u"id"_s, QString::fromStdString(req.path.substr(req.path.rfind('/') + 1)));
        return Reply::envelope(item);
    });
    m_f.backend->on("GET", "/api/v1/podcast/dict/hello", [this](const Request &req) {
        const bool llm = req.param("source") == "llm";
        const bool cached = !req.param("cached_only").empty();
        // Three sources share this route: llm with cached_only reads m_cachedHas, llm without it
        // reads m_llmHas, and any other source reads m_ecdictHas.
        const bool has = llm ? (cached ? m_cachedHas : m_llmHas) : m_ecdictHas;
        if (!has)
            return Reply::envelope(QJsonObject(), 9043, u"Word not found"_s);
        return Reply::envelope(entryJson(llm ? u"ai"_s : u"ecdict"_s));
    });
}

void TestVocabDetailController::cleanup()
{
    m_vocab.reset();
    m_dict.reset();
    m_f.stop();
}

// The callbacks capture the test object and read its members late, so a page made here follows
// later changes to the flags. It also holds raw API pointers and must be gone before cleanup().
std::unique_ptr<VocabDetailController> TestVocabDetailController::make(const QString &id)
{
    VocabDetailController::Services s;
    s.vocabApi = m_vocab.get();
    s.dictApi = m_dict.get();
    s.nativeLanguage = [this] { return m_lang.isEmpty() ? std::nullopt : std::optional<QString>(m_lang); };
    s.offlineReady = [this] { return m_offlineReady; };
    // Gives the three outcomes of an offline store: an exception, a miss as nullopt, or a hit
    // whose definition is "offline". The exception is tested first and so wins over m_offlineHas.
    s.offlineLookup = [this](const QString &word, bool) -> std::optional<DictEntry> {
        if (m_offlineThrows)
            throw std::runtime_error("disk I/O error");
        if (!m_offlineHas)
            return std::nullopt;
        DictEntry e;
        e.word = word;
        e.senses.append(DictSense { u"n."_s, u"offline"_s, {}, {}, {} });
        return e;
    };
    s.onDeleted = [this](const PodcastVocabItem &i) { m_deleted << i.id; };
    s.openEpisode = [this](const AppNav::EpisodePlayerRequest &r) { m_opened << r; };
    // A fixed clock keeps the labels independent of the day on which the test runs.
    s.localNow = [this] { return m_now; };
    return std::make_unique<VocabDetailController>(id, s);
}

// The rows fix the order of sources. Chinese asks the offline store if it is ready and ecdict if
// not, then the cached AI answer. Japanese goes straight to the AI. English and no language use
// ecdict.
void TestVocabDetailController::sourceFallback_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("offlineReady");
    QTest::addColumn<bool>("offlineHas");
    QTest::addColumn<bool>("ecdictHas");
    QTest::addColumn<bool>("cachedHas");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("definition"); // of the first sense; empty: no entry
    QTest::addColumn<bool>("notFound");
    // The empty request list shows that an offline hit ends the search before the network is used.
    QTest::newRow("zh offline hit") << u"zh-Hans"_s << true << true << false << false << QStringList()
                                    << u"offline"_s << false;
    QTest::newRow("zh offline miss, cached AI") << u"zh-Hans"_s << true << false << false << true
                                                << QStringList { u"llm+cached"_s } << u"ai"_s << false;
    QTest::newRow("zh offline miss, nothing") << u"zh-Hans"_s << true << false << false << false
                                              << QStringList { u"llm+cached"_s } << QString() << true;
    QTest::newRow("zh online hit") << u"zh-Hans"_s << false << false << true << false
                                   << QStringList { u"ecdict"_s } << u"ecdict"_s << false;
    QTest::newRow("zh online miss") << u"zh-Hans"_s << false << false << false << false
                                    << QStringList { u"ecdict"_s, u"llm+cached"_s } << QString() << true;
    // The offline store is ready and has the word, yet it is not used for this language.
    QTest::newRow("ja asks AI first")
        << u"ja"_s << true << true << false << false << QStringList { u"llm"_s } << QString() << true;
    // A cached AI answer exists and so does an offline one, but neither is asked for after ecdict
    // misses.
    QTest::newRow("other: ecdict, no cached")
        << u"en"_s << true << true << false << true << QStringList { u"ecdict"_s } << QString() << true;
    QTest::newRow("no language") << QString() << false << false << true << false
                                 << QStringList { u"ecdict"_s } << u"ecdict"_s << false;
}

void TestVocabDetailController::sourceFallback()
{
    QFETCH(QString, lang);
    QFETCH(bool, offlineReady);
    QFETCH(bool, offlineHas);
    QFETCH(bool, ecdictHas);
    QFETCH(bool, cachedHas);
    QFETCH(QStringList, requests);
    QFETCH(QString, definition);
    QFETCH(bool, notFound);
    // Set before the page is built, so that its first lookup already sees this row's values.
    m_lang = lang;
    m_offlineReady = offlineReady;
    m_offlineHas = offlineHas;
    m_ecdictHas = ecdictHas;
    m_cachedHas = cachedHas;
    auto page = make();
    QVERIFY(page->loading());
    TestSupport::waitTask(page->loadTask());
    QVERIFY(page->hasItem());
    QVERIFY(!page->dictLoading());
    // Compares the whole list, so a wrong order or an extra request fails just like a missing one.
    QCOMPARE(lookups(*m_f.backend), requests);
    // value(0) gives an empty sense when the list is empty, so an entry without senses also
    // compares as no definition.
    QCOMPARE(page->entry() ? page->entry()->senses.value(0).definition : QString(), definition);
    QCOMPARE(page->lookupFailed(), definition.isEmpty());
    QCOMPARE(page->notFound(), notFound);
    // The definition saved with the word stays available whether the dictionaries answered or not.
    QCOMPARE(page->storedDefinition(), u"stored"_s);
}

// Starts from the miss of the default setup, Chinese without an offline store, which asks ecdict
// and then the cached AI answer. The user's own AI lookup comes third and fails, and the retry
// after it succeeds.
void TestVocabDetailController::llmButtonThenRetry()
{
    auto page = make();
    TestSupport::waitTask(page->loadTask());
    QVERIFY(page->notFound());
    // "Look up with LLM": the AI lexicon without cachedOnly; its failure offers "Retry".
    TestSupport::waitTask(page->lookupDefinitions(u"hello"_s, true));
    QCOMPARE(lookups(*m_f.backend), (QStringList { u"ecdict"_s, u"llm+cached"_s, u"llm"_s }));
    QVERIFY(page->lookupFailed());
    // The same server code meant "not found" during the automatic lookup. After an AI lookup asked
    // for by the user it counts as a failure.
    QVERIFY(!page->notFound());
    m_llmHas = true;
    // Repeats the last lookup, the AI one, and does not start again with ecdict.
    page->retryLookup();
    QTRY_VERIFY(!page->dictLoading());
    QCOMPARE(lookups(*m_f.backend).last(), u"llm"_s);
    // senses() gives the entry as a list of maps, the form in which the page reads it.
    QCOMPARE(page->senses().value(0).toMap().value(u"definition"_s).toString(), u"ai"_s);
    QVERIFY(!page->lookupFailed());
}

// An exception from the offline store ends as a failed lookup. It must not be shown as an unknown
// word, and it does not fall through to the online sources either, as the empty request list
// proves.
void TestVocabDetailController::offlineStoreErrorIsNotNotFound()
{
    m_offlineReady = true;
    m_offlineThrows = true;
    auto page = make();
    TestSupport::waitTask(page->loadTask());
    QVERIFY(page->lookupFailed());
    QVERIFY(!page->notFound());
    QVERIFY(lookups(*m_f.backend).isEmpty());
}

// A review that is overdue reads as today. Up to 29 days the label counts days, and from 30 on it
// is a plain calendar date.
void TestVocabDetailController::nextReviewLabel_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("label");
    QTest::newRow("yesterday") << -1 << u"vocabulary.detail.reviewToday"_s;
    QTest::newRow("today") << 0 << u"vocabulary.detail.reviewToday"_s;
    QTest::newRow("tomorrow") << 1 << u"vocabulary.detail.reviewTomorrow"_s;
    QTest::newRow("29 days") << 29 << u"vocabulary.detail.reviewInDays"_s;
    QTest::newRow("30 days") << 30 << u"2026-04-09"_s;
}

void TestVocabDetailController::nextReviewLabel()
{
    QFETCH(int, days);
    QFETCH(QString, label);
    // Late in the evening, so a day counts by calendar date, not by 24 hours.
    m_item.insert(u"next_review_at"_s, m_now.addDays(days).addSecs(-11 * 3600).toUTC().toString(Qt::ISODate));
    auto page = make();
    TestSupport::waitTask(page->loadTask());
    QCOMPARE(page->nextReviewLabel(), label);
    // Without the field the label is a dash; created is a dash too, as the item never had that
    // date.
    m_item.remove(u"next_review_at"_s);
    auto none = make();
    TestSupport::waitTask(none->loadTask());
    QCOMPARE(none->nextReviewLabel(), u"—"_s);
    QCOMPARE(none->createdLabel(), u"—"_s);
}

// First a word with no episode data, then one with all of it. The first shows that a timestamp
// alone does not make the source playable and that playFromSource() then opens nothing.
void TestVocabDetailController::sourceLineAndPlayFromSource()
{
    m_item.insert(u"timestamp_ms"_s, 0);
    auto bare = make();
    TestSupport::waitTask(bare->loadTask());
    QCOMPARE(bare->sourceTitle(), QString()); // the page shows "Source episode"
    QCOMPARE(bare->clockLabel(), u"0:00"_s);
    QVERIFY(!bare->canPlaySource());
    bare->playFromSource();
    QVERIFY(m_opened.isEmpty());

    m_item.insert(u"episode_title"_s, u"Ep 4"_s);
    m_item.insert(u"show_title"_s, u"The Show"_s);
    m_item.insert(u"show_id"_s, u"s9"_s);
    m_item.insert(u"rss_guid"_s, u"guid-4"_s);
    m_item.insert(u"audio_url"_s, u"http://127.0.0.1/a.mp3"_s);
    m_item.insert(u"timestamp_ms"_s, 95000);
    m_item.insert(u"episode_duration_ms"_s, 1800000);
    auto page = make();
    TestSupport::waitTask(page->loadTask());
    // Show and episode are joined with a dot between them when both are known.
    QCOMPARE(page->sourceTitle(), u"The Show · Ep 4"_s);
    QVERIFY(page->canPlaySource());
    page->playFromSource();
    QCOMPARE(m_opened.size(), 1);
    const AppNav::EpisodePlayerRequest &r = m_opened.first();
    QCOMPARE(r.episode.guid, u"guid-4"_s);
    QCOMPARE(r.episode.title, u"Ep 4"_s);
    QCOMPARE(r.episode.durationMs, std::optional<qint64>(1800000));
    // Playback starts at the moment where the word was saved, 95000 ms or 1:35 into the episode.
    QCOMPARE(r.startAtMs, std::optional<qint64>(95000));
    QCOMPARE(r.showId, u"s9"_s);
    QVERIFY(r.replaceStack);
}

void TestVocabDetailController::speak_data()
{
    QTest::addColumn<QString>("entryWord");
    QTest::addColumn<QString>("glimraId");
    QTest::addColumn<qint64>("media");
    // The offline entry carries a lexicon clip; it counts only when it is of this very word.
    QTest::newRow("entry of the word") << u"HELLO"_s << u"g-entry"_s << qint64(3);
    // The entry's clip belongs to a different word, so the clip stored with the item is used:
    // g-item with media 1. In the row before, HELLO matches hello regardless of case and the
    // entry's clip wins.
    QTest::newRow("entry of another word") << u"help"_s << u"g-item"_s << qint64(1);
}

// Sets up its own services, as make() has neither a pronouncer factory nor an entry with a clip.
// The item and the entry carry different ids and media numbers, so the recorded call shows which
// of them was picked.
void TestVocabDetailController::speak()
{
    QFETCH(QString, entryWord);
    QFETCH(QString, glimraId);
    QFETCH(qint64, media);
    m_item.insert(u"glimra_id"_s, u"g-item"_s);
    m_item.insert(u"glimra_media"_s, 1);
    // The offline answer is the entry: a clip and a headword of its own.
    RecordingPronouncer *p = nullptr;
    VocabDetailController::Services s;
    s.vocabApi = m_vocab.get();
    s.dictApi = m_dict.get();
    s.nativeLanguage = [] { return std::optional<QString>(u"zh-Hans"_s); };
    s.offlineReady = [] { return true; };
    s.offlineLookup = [entryWord](const QString &, bool) -> std::optional<DictEntry> {
        DictEntry e;
        e.word = entryWord;
        e.glimraId = u"g-entry"_s;
        e.media = 3;
        e.senses.append(DictSense { u"n."_s, u"offline"_s, {}, {}, {} });
        return e;
    };
    // Leaves the new object in p, which stays null until the controller asks for a pronouncer. The
    // owner becomes its parent and deletes it.
    s.makePronouncer = [&p](QObject *owner) {
        p = new RecordingPronouncer;
        p->setParent(owner);
        return p;
    };
    auto page = std::make_unique<VocabDetailController>(u"v1"_s, s);
    TestSupport::waitTask(page->loadTask());
    QVERIFY(page->entry());
    page->speak();
    QVERIFY(p);
    QCOMPARE(p->said.size(), 1);
    // The spoken word is the item's own, in its own spelling, even where the entry has HELLO or
    // help.
    QCOMPARE(p->said[0].word, u"hello"_s);
    QCOMPARE(p->said[0].glimraId, std::optional<QString>(glimraId));
    QCOMPARE(p->said[0].media, media);
    page->onClose();
}

// Two pages are open at once over the same API object; each must keep the item of its own id and
// not the one loaded last.
void TestVocabDetailController::keyedById()
{
    auto a = make(u"a"_s);
    auto b = make(u"b"_s);
    TestSupport::waitTask(a->loadTask());
    TestSupport::waitTask(b->loadTask());
    QCOMPARE(a->item()->id, u"a"_s);
    QCOMPARE(b->item()->id, u"b"_s);
}

// A refused removal must leave no trace: onDeleted is not called, and deleting() is false again so
// that the user can retry. The second answer replaces the first on the same route and lets the
// retry through.
void TestVocabDetailController::removal()
{
    auto page = make();
    TestSupport::waitTask(page->loadTask());
    m_f.backend->on("DELETE", "/api/v1/podcast/vocab/v1", Reply::envelope(QJsonObject(), 4004, u"gone"_s));
    QVERIFY(!TestSupport::waitTask(page->deleteWord()));
    QVERIFY(m_deleted.isEmpty());
    QVERIFY(!page->deleting());
    m_f.backend->on("DELETE", "/api/v1/podcast/vocab/v1", Reply::envelope(QJsonObject()));
    QVERIFY(TestSupport::waitTask(page->deleteWord()));
    QCOMPARE(m_deleted, QStringList { u"v1"_s });
}

// The page goes while the server deletes the word: the lists and the card still hear of it.
void TestVocabDetailController::removalAfterThePageClosed()
{
    auto page = make();
    TestSupport::waitTask(page->loadTask());
    // The delay of 300 ms keeps the request open long enough for the page to be destroyed while it
    // runs.
    m_f.backend->on("DELETE", "/api/v1/podcast/vocab/v1", Reply::envelope(QJsonObject()).withDelay(300));
    // Starts the removal without waiting for it. The returned state is held apart from the page,
    // so it can still be read when the page is gone.
    auto done = TestSupport::startTask(page->deleteWord());
    // Makes sure the removal is under way before the page goes.
    QTRY_VERIFY(page->deleting());
    page.reset();
    QTRY_VERIFY(done->done);
    // The callback ran after the controller was destroyed, so the rest of the removal must not
    // rely on the controller's members.
    QCOMPARE(m_deleted, QStringList { u"v1"_s });
}

// The controller is tested without its page, so a core application is enough.
QTEST_GUILESS_MAIN(TestVocabDetailController)
#include "tst_vocab_detail_controller.moc"
