/*
 * Drives a DictionaryController through lookups, history, saved words and pronunciation against
 * scripted backends, and checks its state and the calls it makes. Rig wires one controller to the
 * fakes, a real settings service and a key-value store in a temporary folder. A lookup or a
 * saved-word list request suspends on a Pending reply that the test completes by index, in the
 * order it likes, which is how late and out-of-order answers are produced. Adding a word, speaking
 * and playing a sound finish without waiting. Checks that depend on an answer poll with the QTRY
 * macros, because the controller resumes through the event loop.
 */
#include "features/dictionary/dictionary_controller.h"

#include "services/api/podcast_vocab_api.h"
#include "services/dict/dict_query.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/mdict_service.h"
#include "services/dict/native_language_source.h"
#include "services/storage/key_value_store.h"
#include "services/tts/word_pronouncer.h"
#include "support/task_wait.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;
using History = QList<DictionaryController::HistoryItem>;

namespace {

// nativeLanguage() reads the field on each call, but assigning lang tells nobody: a test that
// changes it must also emit nativeLanguageChanged.
class FakeLanguage : public NativeLanguageSource {
public:
    std::optional<QString> lang = u"zh-Hans"_s;
    std::optional<QString> nativeLanguage() const override { return lang; }
};

// A backend answer the test gives when it chooses to.
template<typename T> struct Pending {
    QPromise<void> promise;
    std::optional<T> value;
    std::optional<DictErrorKind> error;
    bool failed = false;
    // The value is stored before finish(), so the coroutine that wakes up finds it in place.
    void answer(T v)
    {
        value = std::move(v);
        promise.finish();
    }
    // Without a kind, error stays empty: ScriptedQuery then finds neither error nor value and
    // throws a plain runtime_error. ScriptedVocab looks at the failed flag alone.
    void fail(std::optional<DictErrorKind> kind = std::nullopt)
    {
        error = kind;
        failed = true;
        promise.finish();
    }
};

// Calls are kept in the order they were made, so calls[i] can be answered after later ones.
class ScriptedQuery : public DictQuery {
public:
    struct Call {
        QString word;
        DictSource source;
        bool exact;
        std::shared_ptr<Pending<DictEntry>> reply;
    };
    QList<Call> calls;
    using DictQuery::DictQuery;

    // The call is recorded before the first suspension, and a QCoro task starts running at once,
    // so tests can count calls right after lookupWord(). The list and the coroutine share
    // ownership of the reply, which keeps it alive for whichever needs it longer.
    QCoro::Task<DictEntry> lookup(QString word, DictSource source, bool, bool exact) override
    {
        auto reply = std::make_shared<Pending<DictEntry>>();
        reply->promise.start();
        calls.append({ word, source, exact, reply });
        co_await reply->promise.future();
        if (reply->error)
            throw DictLookupException(*reply->error);
        if (!reply->value)
            throw std::runtime_error("connection lost");
        DictEntry entry = *reply->value;
        co_return entry;
    }
    // The word given here need not be the one asked for, and the source is EcdictOnline whatever
    // the call requested.
    void answer(int i, const QString &word)
    {
        DictEntry e;
        e.word = word;
        e.source = DictSource::EcdictOnline;
        calls[i].reply->answer(e);
    }
};

class ScriptedVocab : public PodcastVocabApi {
public:
    QList<std::shared_ptr<Pending<QList<PodcastVocabItem>>>> lists;
    QList<NewWord> added;
    std::optional<QString> addReturns; // none: the request fails
    ScriptedVocab()
        : PodcastVocabApi(nullptr, {})
    { }

    QCoro::Task<QList<PodcastVocabItem>> listVocab(std::optional<QString>) override
    {
        auto reply = std::make_shared<Pending<QList<PodcastVocabItem>>>();
        reply->promise.start();
        lists << reply;
        co_await reply->promise.future();
        // Checked before value is read, since fail() leaves value empty and dereferencing it would
        // be undefined.
        if (reply->failed)
            throw std::runtime_error("offline");
        QList<PodcastVocabItem> items = *reply->value;
        co_return items;
    }
    // The word is recorded even when the request then fails, so added counts attempts, not
    // successes.
    QCoro::Task<PodcastVocabItem> addVocab(NewWord word) override
    {
        added << word;
        if (!addReturns)
            throw std::runtime_error("refused");
        PodcastVocabItem item;
        item.id = u"v1"_s;
        item.word = *addReturns;
        co_return item;
    }
    static QList<PodcastVocabItem> items(const QStringList &words)
    {
        QList<PodcastVocabItem> out;
        for (const QString &w : words) {
            PodcastVocabItem i;
            i.word = w;
            out << i;
        }
        return out;
    }
};

class RecordingPronouncer : public WordPronouncer {
public:
    QStringList spoken;
    int stops = 0;
    QCoro::Task<> speakWord(
        QString word, std::optional<PronunciationAccent>, std::optional<QString>, qint64) override
    {
        spoken << word;
        co_return;
    }
    QCoro::Task<> stop() override
    {
        ++stops;
        co_return;
    }
};

// MDict sounds: each play answers the next scripted result (true: it played).
class ScriptedMdict : public MdictService {
public:
    QList<bool> results;
    QStringList played;
    ScriptedMdict()
        : MdictService(nullptr, nullptr)
    { }
    QCoro::Task<bool> playAudio(MdictBundle, QString reference) override
    {
        played << reference;
        // Once the scripted results run out, a play reports false.
        const bool ok = results.isEmpty() ? false : results.takeFirst();
        co_return ok;
    }
};

// Members are destroyed in reverse order: the controller goes first, while the fakes and settings
// it points to still exist, then the settings before the language and store they use. Keep that
// order when adding members.
struct Rig {
    QTemporaryDir dir;
    KeyValueStore kv;
    FakeLanguage language;
    std::unique_ptr<DictionarySettingsService> settings;
    ScriptedQuery query { nullptr, &language, nullptr, nullptr };
    ScriptedVocab vocab;
    RecordingPronouncer pronouncer;
    ScriptedMdict mdict;
    bool playing = false;
    int pauses = 0;
    int resumes = 0;
    std::unique_ptr<DictionaryController> controller;

    // The store is opened before the settings service is initialised on it, and the settings are
    // ready before the controller that receives them.
    Rig()
    {
        kv.open(dir.path());
        settings = std::make_unique<DictionarySettingsService>(&kv, nullptr, &language);
        settings->onInit();
        // playing is read through the callback when the controller asks, so a test may change it
        // after the rig is built.
        DictionaryController::Player player { [this] { return playing; }, [this] { ++pauses; },
            [this] { ++resumes; } };
        controller = std::make_unique<DictionaryController>(
            player, &query, &vocab, &language, nullptr, &mdict, settings.get(), &pronouncer);
        controller->onInit();
    }
    void begin(const QString &word)
    {
        TestSupport::waitTask(controller->beginLookup(std::nullopt, std::nullopt, word));
    }
};

} // namespace

class TestDictionaryController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void staleAnswerChangesNothing();
    void relatedWordsKeepHistoryWithTheirFlags();
    void closingMidFetchDropsTheAnswer_data();
    void closingMidFetchDropsTheAnswer();
    void llmOverrideLastsUntilTheNextWord();
    void failureShowsItsKind();
    void savedWordsFollowTheSession();
    void addOutcomes();
    void japaneseLearnerGetsTheAiDictionary();
    void mdictSoundsBeforeSpeech_data();
    void mdictSoundsBeforeSpeech();
};

// Each row scripts the play results in order. With false, true the first sound fails and the
// second plays: two plays, and no speech.
void TestDictionaryController::mdictSoundsBeforeSpeech_data()
{
    QTest::addColumn<QList<bool>>("results");
    QTest::addColumn<int>("plays");
    QTest::addColumn<bool>("spoken");
    QTest::newRow("first sound plays") << QList<bool> { true } << 1 << false;
    QTest::newRow("second sound plays") << QList<bool> { false, true } << 2 << false;
    QTest::newRow("no sound plays: speech") << QList<bool> { false, false } << 2 << true;
}

void TestDictionaryController::mdictSoundsBeforeSpeech()
{
    QFETCH(QList<bool>, results);
    QFETCH(int, plays);
    QFETCH(bool, spoken);
    Rig r;
    r.mdict.results = results;
    r.begin(u"water"_s);
    auto page = std::make_shared<MdictEntry>();
    page->headword = u"water"_s;
    page->html
        = u"<b>water</b> <a href=\"sound://uk/water.mp3\">UK</a> <a href=\"sound://us/water.mp3\">US</a>"_s;
    page->hasAudio = true;
    DictEntry e;
    e.word = u"water"_s;
    e.source = DictSource::Mdict;
    e.mdict = page;
    r.query.calls[0].reply->answer(e);
    QTRY_COMPARE(r.mdict.played.size(), plays);
    QTRY_COMPARE(r.pronouncer.spoken.size(), spoken ? 1 : 0);
    QCOMPARE(r.mdict.played.first(), u"sound://uk/water.mp3"_s);
}

// Call 0 is for run and call 1 for walk. Call 1 is answered first, so the answer to call 0 arrives
// after its word has been replaced.
void TestDictionaryController::staleAnswerChangesNothing()
{
    Rig r;
    r.begin(u"run"_s);
    r.controller->lookupWord(u"walk"_s);
    QCOMPARE(r.query.calls.size(), 2);
    r.query.answer(1, u"walk"_s);
    QTRY_VERIFY(r.controller->hasEntry());
    QVERIFY(!r.controller->loading());
    // The stale answer comes before the next one: it is neither shown nor pronounced.
    r.query.answer(0, u"run"_s);
    r.controller->retry();
    r.query.answer(2, u"Walk"_s);
    QTRY_VERIFY(!r.controller->loading());
    QCOMPARE(r.controller->entry()->word, u"Walk"_s);
    QCOMPARE(r.controller->currentWord(), u"walk"_s);
    // "Walk" is the word already spoken once normalized.
    QCOMPARE(r.pronouncer.spoken, QStringList({ u"walk"_s }));
}

// Five requests are made in all: Run, walk, jog, then walk and Run again on the way back. The
// second run makes none, because trimmed and without regard to case it is the word already open.
void TestDictionaryController::relatedWordsKeepHistoryWithTheirFlags()
{
    Rig r;
    r.begin(u"Run"_s);
    r.controller->lookupWord(u"  run "_s);
    QCOMPARE(r.query.calls.size(), 1);
    QVERIFY(!r.controller->canGoBack());
    r.controller->lookupWord(u"walk"_s);
    r.controller->lookupWord(u"jog"_s);
    // The flag is the exact argument of the request: false for the word that opened the lookup,
    // true for words reached with lookupWord(). goBack() sends it again with the word.
    QCOMPARE(r.controller->history(), History({ { u"Run"_s, false }, { u"walk"_s, true } }));
    QVERIFY(r.query.calls[2].exact);
    r.controller->goBack();
    QCOMPARE(r.query.calls.last().word, u"walk"_s);
    QVERIFY(r.query.calls.last().exact);
    r.controller->goBack();
    QCOMPARE(r.query.calls.last().word, u"Run"_s);
    QVERIFY(!r.query.calls.last().exact);
    QVERIFY(!r.controller->canGoBack());
    r.controller->goBack();
    QCOMPARE(r.query.calls.size(), 5);
}

void TestDictionaryController::closingMidFetchDropsTheAnswer_data()
{
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("external");
    QTest::addColumn<int>("resumesAtClose");
    QTest::newRow("playing") << true << false << 1;
    QTest::newRow("already paused") << false << false << 0;
    QTest::newRow("external page open") << true << true << 0;
}

// Closing resumes the player only if opening paused it, and an open external page holds the resume
// back. In the external row the first endLookup() gives 0 resumes, and the 1 comes from
// endExternalLookup() at the end.
void TestDictionaryController::closingMidFetchDropsTheAnswer()
{
    QFETCH(bool, playing);
    QFETCH(bool, external);
    QFETCH(int, resumesAtClose);
    Rig r;
    r.playing = playing;
    r.begin(u"run"_s);
    QCOMPARE(r.pauses, playing ? 1 : 0);
    if (external)
        r.controller->beginExternalLookup();
    r.controller->endLookup();
    QCOMPARE(r.resumes, resumesAtClose);
    QVERIFY(!r.controller->lookupOpen());
    r.query.answer(0, u"run"_s);
    r.begin(u"walk"_s);
    r.query.answer(1, u"walk"_s);
    QTRY_VERIFY(r.controller->hasEntry());
    QCOMPARE(r.controller->entry()->word, u"walk"_s);
    // "run" is never spoken; nothing is while an external page is open.
    QCOMPARE(r.pronouncer.spoken, external ? QStringList() : QStringList({ u"walk"_s }));
    r.controller->endLookup();
    if (external) {
        r.controller->endExternalLookup();
        QCOMPARE(r.resumes, 1);
    }
}

// Calls 1 and 2 come from lookupWithLlm() and the retry, and both go to Llm. A new word drops the
// override, so calls 3 and 4 use the configured source again.
void TestDictionaryController::llmOverrideLastsUntilTheNextWord()
{
    Rig r;
    r.begin(u"run"_s);
    r.controller->lookupWithLlm();
    r.controller->retry();
    QCOMPARE(r.query.calls[1].source, DictSource::Llm);
    QCOMPARE(r.query.calls[2].source, DictSource::Llm);
    r.controller->lookupWord(u"walk"_s);
    r.controller->retry();
    QCOMPARE(r.query.calls[3].source, DictSource::EcdictOnline);
    QCOMPARE(r.query.calls[4].source, DictSource::EcdictOnline);
}

void TestDictionaryController::failureShowsItsKind()
{
    Rig r;
    r.begin(u"run"_s);
    r.query.calls[0].reply->fail(DictErrorKind::RateLimited);
    QTRY_VERIFY(!r.controller->loading());
    QCOMPARE(r.controller->errorKind(), DictErrorKind::RateLimited);
    QVERIFY(!r.controller->hasEntry());
    // A failure that is not a lookup error only ends the loading.
    r.controller->retry();
    QCOMPARE(r.controller->errorKind(), std::nullopt);
    r.query.calls[1].reply->fail();
    QTRY_VERIFY(!r.controller->loading());
    QCOMPARE(r.controller->errorKind(), std::nullopt);
}

void TestDictionaryController::savedWordsFollowTheSession()
{
    Rig r;
    r.begin(u"run"_s);
    r.controller->endLookup();
    r.begin(u"walk"_s);
    QCOMPARE(r.vocab.lists.size(), 1); // one request while it is pending
    r.vocab.lists[0]->answer(ScriptedVocab::items({ u" Apple "_s, u""_s }));
    QTRY_VERIFY(r.controller->savedWordsReady());
    // Words are trimmed and lowercased, and an empty one is left out: of the two items only apple
    // remains.
    QCOMPARE(r.controller->savedWords(), QSet<QString>({ u"apple"_s }));
    QVERIFY(r.controller->isSaved(u"APPLE"_s));

    // A token refresh: the set belongs to the old session.
    r.controller->onSessionChanged();
    // The set is emptied at once, without waiting for a new list, and by the next lookup a second
    // request has been made.
    QVERIFY(r.controller->savedWords().isEmpty());
    QVERIFY(!r.controller->savedWordsReady());
    r.begin(u"jog"_s);
    QCOMPARE(r.vocab.lists.size(), 2);
    // A user switch while that load runs: its answer is dropped.
    r.controller->onSessionChanged();
    r.begin(u"swim"_s);
    QCOMPARE(r.vocab.lists.size(), 3);
    r.vocab.lists[1]->answer(ScriptedVocab::items({ u"old"_s }));
    r.vocab.lists[2]->answer(ScriptedVocab::items({ u"new"_s }));
    QTRY_VERIFY(r.controller->savedWordsReady());
    QCOMPARE(r.controller->savedWords(), QSet<QString>({ u"new"_s }));

    // A failed load is tried again at the next session.
    r.controller->onSessionChanged();
    r.begin(u"a"_s);
    // The spy is created after the lookup has started the load, so the one signal counted comes
    // from its failed end.
    QSignalSpy changed(r.controller.get(), &DictionaryController::savedWordsChanged);
    r.vocab.lists[3]->fail();
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(!r.controller->savedWordsReady());
    r.begin(u"b"_s);
    QCOMPARE(r.vocab.lists.size(), 5);
}

// Four attempts are made but only two reach addVocab(): with no word open and with the word
// already saved, addCurrentWord() returns without a request.
void TestDictionaryController::addOutcomes()
{
    Rig r;
    QCOMPARE(TestSupport::waitTask(r.controller->addCurrentWord()), VocabAddOutcome::Failed);
    Sentence s;
    s.startMs = 1500;
    s.text = u"They ran home."_s;
    TestSupport::waitTask(r.controller->beginLookup(u"ep1"_s, s, u"ran"_s));
    r.query.answer(0, u"ran"_s);
    QTRY_VERIFY(r.controller->hasEntry());

    r.vocab.addReturns = std::nullopt;
    QCOMPARE(TestSupport::waitTask(r.controller->addCurrentWord()), VocabAddOutcome::Failed);
    QVERIFY(!r.controller->addingWord());
    QVERIFY(r.controller->savedWords().isEmpty());

    // The backend answers Run to the request for ran, and the set stores that returned word in
    // lowercase, so the later lookup of run is already saved.
    r.vocab.addReturns = u"Run"_s;
    QCOMPARE(TestSupport::waitTask(r.controller->addCurrentWord()), VocabAddOutcome::Added);
    QCOMPARE(r.vocab.added.last().episodeId, u"ep1"_s);
    QCOMPARE(r.vocab.added.last().timestampMs, 1500);
    QCOMPARE(r.vocab.added.last().contextSentence, u"They ran home."_s);
    QCOMPARE(r.vocab.added.last().lang, u"zh-Hans"_s);
    QCOMPARE(r.controller->savedWords(), QSet<QString>({ u"run"_s }));

    r.controller->lookupWord(u"run"_s);
    r.query.answer(1, u"run"_s);
    QTRY_VERIFY(r.controller->hasEntry());
    QCOMPARE(TestSupport::waitTask(r.controller->addCurrentWord()), VocabAddOutcome::AlreadySaved);
    QCOMPARE(r.vocab.added.size(), 2);
}

// The settings service was created with zh-Hans, so this checks that the source follows a later
// change of language.
void TestDictionaryController::japaneseLearnerGetsTheAiDictionary()
{
    Rig r;
    r.language.lang = u"ja"_s;
    Q_EMIT r.language.nativeLanguageChanged();
    QCOMPARE(r.settings->source(), DictSource::Llm);
    r.begin(u"run"_s);
    QCOMPARE(r.query.calls[0].source, DictSource::Llm);
}

QTEST_GUILESS_MAIN(TestDictionaryController)
#include "tst_dictionary_controller.moc"
