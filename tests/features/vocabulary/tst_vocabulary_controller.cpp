// The vocabulary controller over a real API client: against the demo backend's vocabulary
// (per user, new words due at once) and against scripted answers for the failures, the
// single-flight rule and answers that arrive after a user switch.

#include "demo_vocab.h"
#include "features/vocabulary/vocabulary_controller.h"
#include "features/vocabulary/vocabulary_holder.h"
#include "features/vocabulary/vocabulary_links.h"
#include "services/api/api_test_fixture.h"
#include "services/api/podcast_vocab_api.h"
#include "support/dictionary_card_rig.h"
#include "support/signed_in_auth.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using Request = FakeBackend::Request;

namespace {

// The demo keys its users by the bearer token; the fixture's token names the user.
std::string userOfToken(const Request &req)
{
    const std::string auth = req.header("Authorization");
    const std::string prefix = "Bearer ";
    // "Bearer learner-1" gives "learner-1"; a missing header or another scheme gives an empty
    // name.
    return auth.rfind(prefix, 0) == 0 ? auth.substr(prefix.size()) : std::string();
}

// Builds the data of a vocabulary answer with one item in the "new" group. The id is derived from
// the word, so "old" becomes "id-old" and different words never share an id.
QJsonObject groups(const char *newWord)
{
    QJsonObject item;
    item.insert(u"id"_s, QString(u"id-"_s + QString::fromUtf8(newWord)));
    item.insert(u"word"_s, QString::fromUtf8(newWord));
    QJsonArray list;
    list.append(item);
    QJsonObject data;
    data.insert(u"new"_s, list);
    return data;
}

QStringList wordsOf(const QList<VocabItemPtr> &items)
{
    QStringList out;
    for (const VocabItemPtr &i : items)
        out << i->word;
    return out;
}

} // namespace

class TestVocabularyController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void wordAddedFromCardShowsAtOnceAndIsDue();
    void loadIsSingleFlight();
    void failedReloadKeepsWords();
    void activityFailureKeepsLoad();
    void refusedDeleteKeepsWord();
    void deleteRemovesThatItem();
    void noPathFromEmptyId();
    void insertAddedLeavesOneCopyOnTop();
    void staleLoadAfterUserSwitchLeavesNothing();
    void guestLoadsNothing();
    void sharedControllerIsMadeOnFirstAskAndRenewedPerSession();

private:
    // The list behind the pointer receives the words reported as deleted. It has to outlive the
    // controller, so tests declare it first.
    std::unique_ptr<VocabularyController> make(QStringList *deleted = nullptr);
    ApiTest::Fixture m_f;
    std::unique_ptr<PodcastVocabApi> m_api;
    std::unique_ptr<DemoVocab> m_demo;
    // Read through a callback at the time of asking, so flipping it changes the answer for
    // controllers that already exist.
    bool m_signedIn = true;
};

void TestVocabularyController::init()
{
    QVERIFY(m_f.start());
    // The token doubles as the user name for the demo backend, so changing it switches whose
    // vocabulary is served.
    m_f.tokens.current = u"learner-1"_s;
    m_signedIn = true;
    m_demo = std::make_unique<DemoVocab>();
    m_demo->install(*m_f.backend, &userOfToken, {});
    m_api = std::make_unique<PodcastVocabApi>(m_f.client.get(), [] { return false; });
}

void TestVocabularyController::cleanup()
{
    // The API object holds a pointer to the fixture's client, so it goes before the fixture stops.
    // The demo goes last because its routes were installed on the backend that stop shuts down.
    m_api.reset();
    m_f.stop();
    m_demo.reset();
}

std::unique_ptr<VocabularyController> TestVocabularyController::make(QStringList *deleted)
{
    VocabularyController::Services s;
    s.api = m_api.get();
    s.nativeLanguage = [] { return std::optional<QString>(u"zh-Hans"_s); };
    s.signedIn = [this] { return m_signedIn; };
    // Without a list the callback stays empty, so tests that pass none also cover deletion with no
    // listener.
    if (deleted)
        s.onWordDeleted = [deleted](const QString &w) { deleted->append(w); };
    return std::make_unique<VocabularyController>(s);
}

void TestVocabularyController::wordAddedFromCardShowsAtOnceAndIsDue()
{
    auto vocabulary = make();
    TestSupport::waitTask(vocabulary->loadTask());
    QVERIFY(vocabulary->loaded());
    // Totals are taken as a baseline and later checks are relative to it, so the demo's word list
    // can change without breaking them.
    const int total = vocabulary->totalCount();
    const int due = vocabulary->dueCount();
    QVERIFY(total > 0);
    QVERIFY(vocabulary->activity().activeDays > 0);
    // 371 is 53 weeks of 7 days, the same 53 at which the calendar's width tests cap its columns.
    QCOMPARE(m_f.backend->requests("GET", "/api/v1/podcast/vocab/activity").back().param("days"), "371");

    // The dictionary card over the same API and backend.
    TestSupport::DictionaryCardRig rig;
    auto card = std::make_unique<DictionaryController>(DictionaryController::Player {}, &rig.query,
        m_api.get(), &rig.language, nullptr, nullptr, rig.settings.get(), &rig.pronouncer);
    card->onInit();
    // Links the two in both directions: a word added on the card is inserted into the vocabulary,
    // and a word deleted in the vocabulary loses its mark on the card.
    VocabularyLinks::joinDictionary(vocabulary.get(), card.get());
    DictEntry entry;
    entry.word = u"serendipity"_s;
    // The scripted query has to hold the entry before the lookup starts, because that entry is
    // what addCurrentWord then saves.
    rig.query.entry = entry;
    TestSupport::waitTask(card->beginLookup(std::nullopt, std::nullopt, u"serendipity"_s));
    QCOMPARE(TestSupport::waitTask(card->addCurrentWord()), VocabAddOutcome::Added);
    // The card says "In vocabulary"; the tab has the word on top, before any reload.
    QVERIFY(card->isSaved(u"Serendipity"_s));
    QCOMPARE(vocabulary->allWords().first()->word, u"serendipity"_s);
    QCOMPARE(vocabulary->wordsFor(VocabGroup::NewWord).first()->word, u"serendipity"_s);
    QCOMPARE(vocabulary->totalCount(), total + 1);
    // The server schedules a new word due now: the due card counts it at once, and the next
    // load agrees.
    QCOMPARE(vocabulary->dueCount(), due + 1);
    // A reload replaces the locally raised count with the server's. An equal result proves the
    // early increment was not a double count.
    TestSupport::waitTask(vocabulary->loadTask());
    QCOMPARE(vocabulary->dueCount(), due + 1);
    QCOMPARE(vocabulary->upcomingDueCounts(QDateTime::currentDateTime()).first() >= 1, true);

    // Deleting it here takes the card's mark away too.
    const VocabItemPtr added = vocabulary->allWords().first();
    // The total returning to its baseline shows that the local insert and the reloaded item did
    // not leave two copies.
    QVERIFY(TestSupport::waitTask(vocabulary->deleteWord(added)));
    QVERIFY(!card->isSaved(u"serendipity"_s));
    QCOMPARE(vocabulary->totalCount(), total);
    card->onClose();
}

void TestVocabularyController::loadIsSingleFlight()
{
    auto vocabulary = make();
    // Neither call is awaited, so the second arrives while the first is still running and must not
    // start requests of its own.
    vocabulary->load();
    vocabulary->load();
    QVERIFY(vocabulary->loading());
    QTRY_VERIFY(!vocabulary->loading());
    QCOMPARE(m_f.backend->requestCount("GET", "/api/v1/podcast/vocab"), size_t(1));
    QCOMPARE(m_f.backend->requestCount("GET", "/api/v1/podcast/vocab/due"), size_t(1));
    // The language comes from the nativeLanguage callback given in make.
    QCOMPARE(m_f.backend->requests("GET", "/api/v1/podcast/vocab").front().param("lang"), "zh-Hans");
}

void TestVocabularyController::failedReloadKeepsWords()
{
    auto vocabulary = make();
    TestSupport::waitTask(vocabulary->loadTask());
    const int total = vocabulary->totalCount();
    // Replaces the demo's route after a good first load. Failing just the due request is enough to
    // fail the whole reload, yet the words already held stay.
    m_f.backend->on("GET", "/api/v1/podcast/vocab/due", Reply::error(500, 500, u"down"_s));
    TestSupport::waitTask(vocabulary->loadTask());
    // The error is a fixed message key; the server's own text "down" is not passed on.
    QCOMPARE(vocabulary->error(), u"vocabulary.loadError"_s);
    QVERIFY(vocabulary->loaded());
    QCOMPARE(vocabulary->totalCount(), total);
    // A refusal inside a 200 answer fails the load the same way.
    m_f.backend->on("GET", "/api/v1/podcast/vocab", Reply::envelope(QJsonObject(), 9, u"no"_s));
    TestSupport::waitTask(vocabulary->loadTask());
    QCOMPARE(vocabulary->totalCount(), total);
    QVERIFY(!vocabulary->loading());
}

void TestVocabularyController::activityFailureKeepsLoad()
{
    auto vocabulary = make();
    // Activity is the optional part of a load: its failure leaves the words loaded, no error set
    // and the activity at its zero defaults.
    m_f.backend->on("GET", "/api/v1/podcast/vocab/activity", Reply::error(500, 500, u"down"_s));
    TestSupport::waitTask(vocabulary->loadTask());
    QVERIFY(vocabulary->loaded());
    QVERIFY(vocabulary->error().isEmpty());
    QCOMPARE(vocabulary->activity().activeDays, 0);
}

void TestVocabularyController::refusedDeleteKeepsWord()
{
    QStringList deleted;
    auto vocabulary = make(&deleted);
    TestSupport::waitTask(vocabulary->loadTask());
    const VocabItemPtr first = vocabulary->allWords().first();
    // The refusal arrives as an envelope with a non-zero code, so success has to be judged by that
    // code and not by the transport alone.
    m_f.backend->on("DELETE", "/api/v1/podcast/vocab/" + first->id.toStdString(),
        Reply::envelope(QJsonObject(), 4001, u"locked"_s));
    QVERIFY(!TestSupport::waitTask(vocabulary->deleteWord(first)));
    // Compares shared pointers, so the very same object must still be in first place, not an equal
    // copy.
    QCOMPARE(vocabulary->allWords().first(), first);
    QVERIFY(deleted.isEmpty());
}

void TestVocabularyController::deleteRemovesThatItem()
{
    QStringList deleted;
    auto vocabulary = make(&deleted);
    // Two items whose words match once trimmed and lowercased, but whose ids differ. Removal by
    // word would take both, removal by object takes one.
    m_f.backend->on("GET", "/api/v1/podcast/vocab",
        Reply::envelope(QJsonObject { { u"learning"_s,
            QJsonArray { QJsonObject { { u"id"_s, u"x"_s }, { u"word"_s, u" Tea "_s },
                             { u"word_status"_s, u"learning"_s } },
                QJsonObject { { u"id"_s, u"y"_s }, { u"word"_s, u"tea"_s },
                    { u"word_status"_s, u"learning"_s } } } } }));
    m_f.backend->on("DELETE", "/api/v1/podcast/vocab/x", Reply::envelope());
    TestSupport::waitTask(vocabulary->loadTask());
    // Loading does not merge the two spellings; both are listed and counted.
    QCOMPARE(vocabulary->learningCount(), 2);
    const VocabItemPtr second = vocabulary->allWords().at(1);
    QVERIFY(TestSupport::waitTask(vocabulary->deleteWord(vocabulary->allWords().first())));
    // That very object leaves; the other spelling of the word stays. The word is told as stored.
    QCOMPARE(vocabulary->allWords(), QList<VocabItemPtr> { second });
    QCOMPARE(vocabulary->wordsFor(VocabGroup::Learning), QList<VocabItemPtr> { second });
    QCOMPARE(deleted, QStringList { u" Tea "_s });
    // Takes effect at once and needs no task to wait for; no delete route is scripted for this id.
    vocabulary->removeById(u"y"_s);
    QCOMPARE(vocabulary->totalCount(), 0);
}

void TestVocabularyController::noPathFromEmptyId()
{
    // No load is made, so the blank item is the whole list and the final total of 1 means it was
    // kept.
    auto vocabulary = make();
    PodcastVocabItem blank;
    blank.word = u"blank"_s;
    vocabulary->insertAdded(blank);
    QVERIFY(!TestSupport::waitTask(vocabulary->deleteWord(vocabulary->allWords().first())));
    // An empty id joined to the path would address the collection itself, with or without the
    // closing slash, so both forms are checked to have had no request.
    QCOMPARE(m_f.backend->requestCount("DELETE", "/api/v1/podcast/vocab"), size_t(0));
    QCOMPARE(m_f.backend->requestCount("DELETE", "/api/v1/podcast/vocab/"), size_t(0));
    QCOMPARE(vocabulary->totalCount(), 1);
}

void TestVocabularyController::insertAddedLeavesOneCopyOnTop()
{
    auto vocabulary = make();
    TestSupport::waitTask(vocabulary->loadTask());
    const VocabItemPtr mastered = vocabulary->wordsFor(VocabGroup::Mastered).first();
    const int total = vocabulary->totalCount();
    // A copy, so changing its fields does not alter the shared item that the controller's lists
    // still hold.
    PodcastVocabItem again = *mastered;
    again.wordStatus = u"mastered"_s;
    vocabulary->insertAdded(again);
    QCOMPARE(vocabulary->totalCount(), total);
    QCOMPARE(vocabulary->allWords().first()->id, mastered->id);
    // The group is not taken from the status here: the item still says "mastered", yet an added
    // word goes under new words and leaves its old group.
    QCOMPARE(vocabulary->wordsFor(VocabGroup::NewWord).first()->id, mastered->id);
    for (const VocabItemPtr &p : vocabulary->wordsFor(VocabGroup::Mastered))
        QVERIFY(p->id != mastered->id);
    // A word already listed is not due twice; a new one scheduled now is due at once, one
    // scheduled later is not.
    const int due = vocabulary->dueCount();
    // Five seconds in the past makes it due by time, so only its already being listed can keep the
    // count from rising.
    again.nextReviewAt = QDateTime::currentDateTimeUtc().addSecs(-5);
    vocabulary->insertAdded(again);
    QCOMPARE(vocabulary->dueCount(), due);
    PodcastVocabItem fresh;
    fresh.id = u"fresh-1"_s;
    fresh.word = u"itinerary"_s;
    fresh.nextReviewAt = QDateTime::currentDateTimeUtc().addSecs(-1);
    vocabulary->insertAdded(fresh);
    QCOMPARE(vocabulary->dueCount(), due + 1);
    // Gets another id so it is not taken for the item just inserted; being scheduled for tomorrow,
    // it must not raise the count.
    fresh.id = u"fresh-2"_s;
    fresh.nextReviewAt = QDateTime::currentDateTimeUtc().addDays(1);
    vocabulary->insertAdded(fresh);
    QCOMPARE(vocabulary->dueCount(), due + 1);
}

void TestVocabularyController::staleLoadAfterUserSwitchLeavesNothing()
{
    // The first user's answers are slow; the second user's come at once.
    const auto slowForFirst = [](Reply reply) {
        // The reply is captured by value because the returned handler is kept by the backend and
        // runs after this call has ended.
        return [reply](const Request &req) {
            Reply r = reply;
            if (userOfToken(req) == "learner-1")
                r.delayMs = 600;
            return r;
        };
    };
    // Cannot use the helper above, since the word itself depends on the user: "old" for the first,
    // "fresh" for the second.
    m_f.backend->on("GET", "/api/v1/podcast/vocab", [](const Request &req) {
        Reply r = Reply::envelope(groups(userOfToken(req) == "learner-1" ? "old" : "fresh"));
        if (userOfToken(req) == "learner-1")
            r.delayMs = 600;
        return r;
    });
    m_f.backend->on("GET", "/api/v1/podcast/vocab/due",
        slowForFirst(
            Reply::envelope(QJsonObject { { u"items"_s, QJsonArray { groups("x").value(u"new"_s)[0] } } })));
    m_f.backend->on("GET", "/api/v1/podcast/vocab/activity",
        slowForFirst(Reply::envelope(QJsonObject { { u"current_streak"_s, 5 } })));
    auto vocabulary = make();
    vocabulary->load();
    // The request must have reached the backend before the token changes; otherwise it could go
    // out under the second user's token and no stale answer would exist.
    QTRY_COMPARE(m_f.backend->requestCount("GET", "/api/v1/podcast/vocab"), size_t(1));

    // The token changes before the notification, because onSessionChanged starts the next load
    // straight away and that load must carry the new user's token.
    m_f.tokens.current = u"learner-2"_s;
    vocabulary->onSessionChanged();
    QTRY_VERIFY(vocabulary->loaded());
    QCOMPARE(wordsOf(vocabulary->allWords()), QStringList { u"fresh"_s });
    // The first user's answers arrive now and change nothing.
    QTest::qWait(900);
    QCOMPARE(wordsOf(vocabulary->allWords()), QStringList { u"fresh"_s });
    QCOMPARE(vocabulary->dueCount(), 1);
    QCOMPARE(vocabulary->currentStreak(), 5);
    QVERIFY(!vocabulary->loading());

    // A sign-out while a load runs: the lists stay empty.
    m_f.tokens.current = u"learner-1"_s;
    vocabulary->onSessionChanged();
    QVERIFY(vocabulary->loading());
    // Set before the notification so that onSessionChanged sees a guest: it clears the lists and
    // starts no load.
    m_signedIn = false;
    vocabulary->onSessionChanged();
    QTest::qWait(900);
    QCOMPARE(vocabulary->totalCount(), 0);
    QCOMPARE(vocabulary->currentStreak(), 0);
    // The dropped answer must not mark the empty lists as loaded either.
    QVERIFY(!vocabulary->loaded());
}

void TestVocabularyController::guestLoadsNothing()
{
    m_signedIn = false;
    auto vocabulary = make();
    // The usual start of the controller; for a guest it has to end without a single request to any
    // path.
    vocabulary->onInit();
    QVERIFY(!vocabulary->loading());
    QCOMPARE(m_f.backend->requestCount(), size_t(0));
}

// The one controller the tab, the word pages and the notes section share: nothing is made or
// loaded before the first ask, not even on a sign-in; every later ask gets the same one; each
// session change afterwards empties it and loads the next user's words.
void TestVocabularyController::sharedControllerIsMadeOnFirstAskAndRenewedPerSession()
{
    SignedInAuth auth { QString() };
    VocabularyHolder::Inputs in;
    in.services.api = m_api.get();
    in.services.signedIn = [&auth] { return auth.controller.signedIn(); };
    in.auth = &auth.controller;
    // Built after the auth object whose controller it points to, so it is also destroyed before
    // it.
    VocabularyHolder holder(std::move(in));
    const std::string path = "/api/v1/podcast/vocab";
    auth.signIn(u"u1"_s);
    // Gives a load wrongly started by the sign-in time to show up before the absence of requests
    // is checked.
    QTest::qWait(50);
    QCOMPARE(holder.existing(), nullptr);
    QCOMPARE(m_f.backend->requestCount("GET", path), size_t(0));

    VocabularyController *vocabulary = holder.controller();
    QVERIFY(vocabulary);
    QCOMPARE(holder.existing(), vocabulary);
    QCOMPARE(holder.controller(), vocabulary);
    QTRY_VERIFY(vocabulary->loaded());
    QVERIFY(vocabulary->totalCount() > 0);
    // controller was called twice by now, but only the first ask started a load.
    QCOMPARE(m_f.backend->requestCount("GET", path), size_t(1));

    auth.signOut();
    // Checked without waiting: the words of the user who left are gone as soon as signOut returns.
    QCOMPARE(vocabulary->totalCount(), 0);
    // Has to precede signIn, which triggers the second load under whatever token is current.
    m_f.tokens.current = u"learner-2"_s;
    auth.signIn(u"u2"_s);
    QTRY_COMPARE(m_f.backend->requestCount("GET", path), size_t(2));
    QTRY_VERIFY(!vocabulary->loading());
    // The object survives session changes, so pages may keep their pointer; its contents are
    // renewed, not the controller.
    QCOMPARE(holder.controller(), vocabulary);
}

QTEST_GUILESS_MAIN(TestVocabularyController)
#include "tst_vocabulary_controller.moc"
