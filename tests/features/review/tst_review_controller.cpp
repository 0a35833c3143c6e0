// The review controller over a real API client and scripted answers: the due queue, ratings
// the server accepts or refuses, the tally, the AI fill-in; the hinge rule and the labels.

#include "features/review/hinge_flip.h"
#include "features/review/review_controller.h"
#include "features/review/review_text.h"
#include "services/api/api_test_fixture.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_vocab_api.h"
#include "services/tts/word_pronouncer.h"
#include "utils/highlight_text.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <atomic>

using Spans = QList<HighlightText::Span>;
// Registers the list type for QVariant, which carries the spans column of the wordSpans table from
// addColumn to QFETCH.
Q_DECLARE_METATYPE(Spans)

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using Request = FakeBackend::Request;

namespace {

// The number n goes into both id and word, so item 2 is w2 and word2 and a test can tell from a
// request path which card was meant. The phonetic is stored with blanks around it to show that the
// controller trims it, and 187000 ms is 187 s, which the card shows as 3:07.
QJsonObject itemJson(int n, const QString &definition = u"a definition"_s)
{
    return QJsonObject { { u"id"_s, u"w%1"_s.arg(n) }, { u"word"_s, u"word%1"_s.arg(n) },
        { u"definition"_s, definition }, { u"phonetic"_s, u" /wɜːd/ "_s },
        { u"context_sentence"_s, u"A sentence."_s }, { u"timestamp_ms"_s, 187000 } };
}

// Keeps what it is asked to say; plays nothing.
struct RecordingPronouncer : WordPronouncer {
    struct Said {
        QString word;
        std::optional<QString> glimraId;
        qint64 media = 0;
    };
    QList<Said> said;
    // The accent is dropped because no check here reads it. The body has nothing to await, so the
    // call is on record as soon as speakWord returns and a test can read said right after speak().
    QCoro::Task<> speakWord(QString word, std::optional<PronunciationAccent>, std::optional<QString> glimraId,
        qint64 media) override
    {
        said.append({ word, glimraId, media });
        co_return;
    }
};

// Builds a due answer with cards w0 to w(count-1). A count of 0 still sends an items array, an
// empty one, so the client sees a valid answer with no cards and not a malformed one.
Reply dueReply(int count)
{
    QJsonArray items;
    for (int i = 0; i < count; ++i)
        items.append(itemJson(i));
    return Reply::envelope(QJsonObject { { u"items"_s, items } });
}

} // namespace

// Each test runs between init() and cleanup(), so it has its own backend, client and refusal flag.
// The controller tests script the due answer first, then build a controller and wait for
// loadTask() before they look at cards. The table tests for hinge, clock and spans call the
// helpers directly and need no controller.
class TestReviewController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void scriptedReviewOfTwelve();
    void emptyAndSingle();
    void failedLoadKeepsQueueAndSaysSo();
    void llmFillInRefreshesThatCard();
    void speakMakesOnePronouncerForTheCards();
    void hingeFlip_data();
    void hingeFlip();
    void clockAndPhonetic_data();
    void clockAndPhonetic();
    void wordSpans_data();
    void wordSpans();
    void keysAndPicture();

private:
    std::unique_ptr<ReviewController> make();
    void serveReviews();
    ApiTest::Fixture m_f;
    std::unique_ptr<PodcastVocabApi> m_vocab;
    std::unique_ptr<PodcastDictApi> m_dict;
    // Shared with the handler from serveReviews(), which keeps its own reference, so the flag
    // lives as long as the handler does. It is atomic so that a test may flip it while the handler
    // reads it from another thread.
    std::shared_ptr<std::atomic<bool>> m_refuse;
};

void TestReviewController::init()
{
    QVERIFY(m_f.start());
    m_vocab = std::make_unique<PodcastVocabApi>(m_f.client.get(), [] { return false; });
    m_dict = std::make_unique<PodcastDictApi>(m_f.client.get());
    m_refuse = std::make_shared<std::atomic<bool>>(false);
}

void TestReviewController::cleanup()
{
    // Both API objects were built on the fixture's raw client pointer, so they go before the
    // fixture stops.
    m_vocab.reset();
    m_dict.reset();
    m_f.stop();
}

// The controller gets raw pointers to the API objects, so it must be gone before cleanup() resets
// them; the tests hold it in a local variable for that reason. The language "ja" given here is
// what later appears as the lang parameter of the due request.
std::unique_ptr<ReviewController> TestReviewController::make()
{
    ReviewController::Services s;
    s.vocabApi = m_vocab.get();
    s.dictApi = m_dict.get();
    s.nativeLanguage = [] { return std::optional<QString>(u"ja"_s); };
    return std::make_unique<ReviewController>(s);
}

// Speaks two cards in turn and counts how often the factory runs. The first card has a lexicon
// clip and the second has none, so the recorded calls show that the clip data follows the current
// card while the pronouncer stays the same one.
void TestReviewController::speakMakesOnePronouncerForTheCards()
{
    QJsonObject first = itemJson(0);
    first.insert(u"glimra_id"_s, u"g-0"_s);
    first.insert(u"glimra_media"_s, 5);
    m_f.backend->on("GET", "/api/v1/podcast/vocab/due",
        Reply::envelope(QJsonObject { { u"items"_s, QJsonArray { first, itemJson(1) } } }));
    serveReviews();
    int made = 0;
    ReviewController::Services s;
    s.vocabApi = m_vocab.get();
    s.makePronouncer = [&made](QObject *owner) {
        ++made;
        auto *p = new RecordingPronouncer;
        // The controller passes itself or another object as owner; parenting to it hands over
        // deletion through the QObject tree.
        p->setParent(owner);
        return p;
    };
    ReviewController review(s);
    review.speak(); // nothing loaded: nothing to say, nothing made
    QCOMPARE(made, 0);
    TestSupport::waitTask(review.loadTask());
    review.speak();
    // The accepted rating moves the review to word1, so the next speak() is for a different card.
    QVERIFY(TestSupport::waitTask(review.rateTask(ReviewRating::Known)));
    review.speak();
    QCOMPARE(made, 1);
    // The cast holds because the factory above makes nothing but RecordingPronouncer.
    auto *p = static_cast<RecordingPronouncer *>(review.pronouncer());
    QCOMPARE(p->said.size(), 2);
    QCOMPARE(p->said[0].word, u"word0"_s);
    QCOMPARE(p->said[0].glimraId, std::optional<QString>(u"g-0"_s));
    QCOMPARE(p->said[0].media, 5);
    QCOMPARE(p->said[1].word, u"word1"_s);
    // The second item has no glimra_id, which must arrive as nullopt and not as the first card's
    // id.
    QCOMPARE(p->said[1].glimraId, std::nullopt);
    review.onClose();
}

// Answers the review request of whatever word the path names. The flag is read on each request, so
// a test can turn refusal on and off in the middle of a review without scripting the route again.
void TestReviewController::serveReviews()
{
    // A local copy lets the lambda own a reference to the flag without capturing the test object.
    auto refuse = m_refuse;
    m_f.backend->onRegex("POST", "/api/v1/podcast/vocab/([^/]+)/review", [refuse](const Request &req) {
        // The refusal is a code inside the envelope, a different way to fail from the Reply::error
        // used for the loads.
        if (*refuse)
            return Reply::envelope(QJsonObject(), 5001, u"busy"_s);
        const std::string path = req.path;
        const std::string prefix = "/api/v1/podcast/vocab/";
        // Takes the part between the prefix and the last slash. For
        // /api/v1/podcast/vocab/w1/review the prefix has 22 characters and the last slash is at
        // index 24, so two characters are cut out: w1.
        const QString id
            = QString::fromStdString(path.substr(prefix.size(), path.rfind('/') - prefix.size()));
        // The answer carries a word_status that the due items lack, which lets a test see that the
        // server's version of the item reached the queue.
        QJsonObject item { { u"id"_s, id }, { u"word"_s, u"rated"_s }, { u"word_status"_s, u"learning"_s },
            { u"rating_seen"_s, req.json().value(u"rating"_s) } };
        return Reply::envelope(item);
    });
}

// Goes through twelve cards: w0 known, w1 forgot, w2 fuzzy after one refusal, and w3 to w11 known.
// The final tally is therefore 10 known, 1 fuzzy and 1 forgot.
void TestReviewController::scriptedReviewOfTwelve()
{
    m_f.backend->on("GET", "/api/v1/podcast/vocab/due", dueReply(12));
    serveReviews();
    auto review = make();
    // Before the first answer the queue is empty, yet that must not count as a finished review, or
    // the settlement would flash up while loading.
    QVERIFY(review->loading());
    QVERIFY(!review->isFinished());
    TestSupport::waitTask(review->loadTask());
    QCOMPARE(m_f.backend->requests("GET", "/api/v1/podcast/vocab/due").front().param("lang"), "ja");
    QCOMPARE(review->total(), 12);
    QCOMPARE(review->progressLabel(), u"1/12"_s);
    // The blanks around the stored value are gone and its own slashes are not doubled.
    QCOMPARE(review->cardPhonetic(), u"/wɜːd/"_s);
    QCOMPARE(review->cardClock(), u"3:07"_s);

    QVERIFY(review->flip());
    QVERIFY(TestSupport::waitTask(review->rateTask(ReviewRating::Known)));
    QVERIFY(!review->flipped()); // the next card starts on its front
    QVERIFY(TestSupport::waitTask(review->rateTask(ReviewRating::Forgot)));
    QCOMPARE(review->progressLabel(), u"3/12"_s);
    // Progress is the position of the current card, 3 of 12, and not the number of rated cards,
    // which would give 2 of 12.
    QCOMPARE(review->progress(), 0.25);
    // The rated item stays in the queue and has taken over the status from the review answer.
    QCOMPARE(review->queue().at(0).wordStatus, std::optional<QString>(u"learning"_s));
    const auto rated = m_f.backend->requests("POST", "/api/v1/podcast/vocab/w1/review");
    QCOMPARE(rated.size(), size_t(1));
    QCOMPARE(rated.front().json().value(u"rating"_s).toString(), u"forgot"_s);

    // Refused: the same card, the same face, nothing counted; the page is told.
    review->flip();
    *m_refuse = true;
    // The spy has to be connected before the rating goes out, as it records only what is emitted
    // after that. rate() hands back no task here, so the signal is the way to learn of the
    // failure.
    QSignalSpy failed(review.get(), &ReviewController::submitFailed);
    review->rate(int(ReviewRating::Fuzzy));
    QVERIFY(failed.wait());
    QCOMPARE(review->progressLabel(), u"3/12"_s);
    QCOMPARE(review->cardId(), u"w2"_s);
    QVERIFY(review->flipped());
    QCOMPARE(review->reviewedCount(), 2);
    QVERIFY(!review->submitting());
    // A second press retries the same card.
    *m_refuse = false;
    QVERIFY(TestSupport::waitTask(review->rateTask(ReviewRating::Fuzzy)));
    // The refused and the repeated request both reached the server, so the retry was really sent
    // again.
    QCOMPARE(m_f.backend->requestCount("POST", "/api/v1/podcast/vocab/w2/review"), size_t(2));

    // Nine cards are left, w3 to w11. The loop ends when currentCard() is null after the last one,
    // and a rating that fails leaves the test through QVERIFY, so it can't spin forever on one
    // card.
    while (review->currentCard())
        QVERIFY(TestSupport::waitTask(review->rateTask(ReviewRating::Known)));
    QVERIFY(review->isFinished());
    // The label stops at the total and does not run on to 13/12 when there is no current card.
    QCOMPARE(review->progressLabel(), u"12/12"_s);
    QCOMPARE(review->reviewedCount(), 12);
    QCOMPARE(review->knownCount(), 10);
    QCOMPARE(review->fuzzyCount(), 1);
    QCOMPARE(review->forgotCount(), 1);
    // Nothing left to rate: nothing is sent.
    const size_t sent = m_f.backend->requestCount();
    // rateTask() reports false without a card. The count compared afterwards covers requests to
    // all routes, so a stray one of another kind would show as well.
    QVERIFY(!TestSupport::waitTask(review->rateTask(ReviewRating::Known)));
    QCOMPARE(m_f.backend->requestCount(), sent);
}

// The two smallest queues. With no cards, progress must be 0 and not the result of dividing by
// zero, and the error text stays empty because an empty queue is not a failure.
void TestReviewController::emptyAndSingle()
{
    m_f.backend->on("GET", "/api/v1/podcast/vocab/due", dueReply(0));
    auto empty = make();
    TestSupport::waitTask(empty->loadTask());
    QCOMPARE(empty->total(), 0);
    QCOMPARE(empty->progress(), 0.0);
    QVERIFY(empty->errorText().isEmpty());

    m_f.backend->on("GET", "/api/v1/podcast/vocab/due", dueReply(1));
    serveReviews();
    auto single = make();
    TestSupport::waitTask(single->loadTask());
    QCOMPARE(single->progressLabel(), u"1/1"_s);
    // The single card is already the last position, so progress is 1 of 1 before it is rated;
    // isFinished() turns true only with the rating.
    QCOMPARE(single->progress(), 1.0);
    QVERIFY(TestSupport::waitTask(single->rateTask(ReviewRating::Fuzzy)));
    QVERIFY(single->isFinished());
    QCOMPARE(single->reviewedCount(), 1);
}

void TestReviewController::failedLoadKeepsQueueAndSaysSo()
{
    // The answers are handed out in order: the first load gets three cards and the second gets the
    // server error.
    m_f.backend->onSequence(
        "GET", "/api/v1/podcast/vocab/due", { dueReply(3), Reply::error(500, 500, u"down"_s) });
    auto review = make();
    TestSupport::waitTask(review->loadTask());
    QCOMPARE(review->total(), 3);
    TestSupport::waitTask(review->loadTask());
    // The expected text is the bare translation key.
    QCOMPARE(review->errorText(), u"vocabulary.review.loadError"_s);
    // A failed reload must not throw away cards the user is still working through.
    QCOMPARE(review->total(), 3);
    QVERIFY(!review->loading());
}

// The dictionary answer for word0 has no definition in it, while the later answer for vocab/w0
// does. The card can therefore show "filled in" only if the controller reads the item again after
// the lookup.
void TestReviewController::llmFillInRefreshesThatCard()
{
    QJsonArray items { itemJson(0, QString()), itemJson(1) };
    m_f.backend->on(
        "GET", "/api/v1/podcast/vocab/due", Reply::envelope(QJsonObject { { u"items"_s, items } }));
    m_f.backend->on(
        "GET", "/api/v1/podcast/dict/word0", Reply::envelope(QJsonObject { { u"word"_s, u"word0"_s } }));
    QJsonObject filled = itemJson(0, u"filled in"_s);
    m_f.backend->on("GET", "/api/v1/podcast/vocab/w0", Reply::envelope(filled));
    auto review = make();
    TestSupport::waitTask(review->loadTask());
    QVERIFY(review->cardDefinition().isEmpty());
    review->flip();
    QVERIFY(TestSupport::waitTask(review->lookupTask()));
    QCOMPARE(m_f.backend->requests("GET", "/api/v1/podcast/dict/word0").front().param("source"), "llm");
    QCOMPARE(review->cardDefinition(), u"filled in"_s);
    // Replacing the item must not turn the card back, since the user is looking at its back when
    // the text arrives.
    QVERIFY(review->flipped());
    QVERIFY(!review->lookingUp());

    // A failed lookup leaves the card as it was.
    m_f.backend->on("GET", "/api/v1/podcast/dict/word0", Reply::error(500, 500, u"down"_s));
    QSignalSpy failed(review.get(), &ReviewController::lookupFailed);
    review->lookupWithLlm();
    QVERIFY(failed.wait());
    QCOMPARE(review->cardDefinition(), u"filled in"_s);
    QVERIFY(!review->lookingUp());
}

// The rows fix the rule: an angle of 110 or less arms the hinge, and from then on progress is
// (angle - 110) / 55, held between 0 and 1. So 120 gives 10/55, 140 gives 30/55, and 180 would
// give 70/55 but is cut to 1.
void TestReviewController::hingeFlip_data()
{
    // Angles fed in turn, and the progress after each (-1: none).
    QTest::addColumn<QList<double>>("angles");
    QTest::addColumn<QList<double>>("progress");
    // A negative number can stand for "no value" because neither the angles nor the progress
    // values in the table go below zero.
    const double none = -1;
    QTest::newRow("no hinge") << QList<double> { none, none } << QList<double> { none, none };
    // Neither angle comes down to the folded range, so the opening is not taken for a page turn.
    QTest::newRow("opening without folding") << QList<double> { 170, 150 } << QList<double> { none, none };
    QTest::newRow("fold then open") << QList<double> { 170, 100, 120, 140 }
                                    << QList<double> { none, 0.0, 10.0 / 55, 30.0 / 55 };
    // Once armed, progress follows the hinge both ways: 130 gives 20/55, and 105 brings it back to
    // 0.
    QTest::newRow("fold back") << QList<double> { 100, 130, 105 } << QList<double> { 0.0, 20.0 / 55, 0.0 };
    QTest::newRow("clamped") << QList<double> { 110, 180 } << QList<double> { 0.0, 1.0 };
    // Without the missing angle, 140 would give 30/55. The gap clears the armed state, and a new
    // fold is needed first.
    QTest::newRow("lost angle disarms")
        << QList<double> { 100, none, 140 } << QList<double> { 0.0, none, none };
}

void TestReviewController::hingeFlip()
{
    QFETCH(QList<double>, angles);
    QFETCH(QList<double>, progress);
    // One object takes all angles of a row because being armed is state carried from step to step.
    HingeFlip hinge;
    for (qsizetype i = 0; i < angles.size(); ++i) {
        const std::optional<double> a = angles[i] < 0 ? std::nullopt : std::optional<double>(angles[i]);
        const std::optional<double> p = hinge.update(a);
        // qFuzzyCompare is relative and can't match against 0.0, so 1 is added to both sides.
        if (progress[i] < 0)
            QVERIFY2(!p, qPrintable(u"step %1"_s.arg(i)));
        else
            QVERIFY2(p && qFuzzyCompare(1 + *p, 1 + progress[i]), qPrintable(u"step %1"_s.arg(i)));
    }
    // After the turn is taken over, further opening moves nothing.
    hinge.reset();
    // In the rows that ended armed, 160 would have given 50/55; after reset() it counts as opening
    // without a fold.
    QVERIFY(!hinge.update(160.0));
}

void TestReviewController::clockAndPhonetic_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("phonetic");
    // 3725 s is 1 h, 2 min and 5 s. With hours present the minutes are padded to two digits;
    // without them they are not, as in 1:05.
    QTest::newRow("hours") << qint64(3725000) << u"1:02:05"_s << u" /həˈləʊ/ "_s << u"/həˈləʊ/"_s;
    QTest::newRow("seconds") << qint64(59000) << u"0:59"_s << u"həˈləʊ"_s << u"/həˈləʊ/"_s;
    // A negative time is shown as zero. A phonetic of slashes and blanks alone becomes empty, so
    // the card does not show a bare pair of slashes.
    QTest::newRow("negative") << qint64(-5) << u"0:00"_s << u" // "_s << QString();
    QTest::newRow("minutes") << qint64(65000) << u"1:05"_s << QString() << QString();
}

void TestReviewController::clockAndPhonetic()
{
    QFETCH(qint64, ms);
    QFETCH(QString, clock);
    QFETCH(QString, stored);
    QFETCH(QString, phonetic);
    QCOMPARE(ReviewText::clock(ms), clock);
    // QString equality treats null and empty alike, so QString() in the table accepts either.
    QCOMPARE(ReviewText::phonetic(stored), phonetic);
}

// In each row the texts of the spans joined together give the sentence back unchanged; the flag
// marks the stretches that match the word.
void TestReviewController::wordSpans_data()
{
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("word");
    QTest::addColumn<Spans>("spans");
    // With no match the whole sentence comes back as one plain span, not as an empty list.
    QTest::newRow("inside another word: none")
        << u"He runs."_s << u"run"_s << Spans { { u"He runs."_s, false } };
    QTest::newRow("every whole word, any case")
        << u"Run, run, run!"_s << u"run"_s
        << Spans { { u"Run"_s, true }, { u", "_s, false }, { u"run"_s, true }, { u", "_s, false },
               { u"run"_s, true }, { u"!"_s, false } };
    // The word is trimmed before the search, and the "run" inside "runner's" is passed over
    // without ending the search.
    QTest::newRow("a later whole word after a part")
        << u"runner's run"_s << u" run "_s << Spans { { u"runner's "_s, false }, { u"run"_s, true } };
    // One blank in the phrase matches a longer gap in the sentence, while the span keeps the
    // sentence's own two blanks.
    QTest::newRow("phrase across white space")
        << u"give  up, gave up"_s << u"give up"_s
        << Spans { { u"give  up"_s, true }, { u", gave up"_s, false } };
    // The dot must not act as a pattern character, or "axb" would be marked too.
    QTest::newRow("taken literally") << u"a.b axb"_s << u"a.b"_s
                                     << Spans { { u"a.b"_s, true }, { u" axb"_s, false } };
    // Chinese puts no spaces between words, so a boundary rule would find nothing here; the match
    // inside the longer last word is marked as well.
    QTest::newRow("no boundary in Chinese")
        << u"我喜欢咖啡和咖啡馆"_s << u"咖啡"_s
        << Spans { { u"我喜欢"_s, false }, { u"咖啡"_s, true }, { u"和"_s, false }, { u"咖啡"_s, true },
               { u"馆"_s, false } };
    // A blank word matches nothing, where an empty search text could match at every position.
    QTest::newRow("no word") << u"x"_s << u"  "_s << Spans { { u"x"_s, false } };
}

void TestReviewController::wordSpans()
{
    QFETCH(QString, sentence);
    QFETCH(QString, word);
    QFETCH(Spans, spans);
    QCOMPARE(ReviewText::wordSpans(sentence, word), spans);
}

// Space and Enter turn the card, 1 to 3 rate it, other keys and modified ones are not the
// review's; the card's picture comes from the lexicon host only when the word has one.
void TestReviewController::keysAndPicture()
{
    QJsonObject first = itemJson(0);
    // The blank in the id shows up as %20 in the picture address, so the id is encoded before it
    // goes into the path.
    first.insert(u"glimra_id"_s, u"a b"_s);
    first.insert(u"glimra_media"_s, 1);
    m_f.backend->on("GET", "/api/v1/podcast/vocab/due",
        Reply::envelope(QJsonObject { { u"items"_s, QJsonArray { first, itemJson(1) } } }));
    serveReviews();
    ReviewController::Services s;
    s.vocabApi = m_vocab.get();
    s.glimraHost = u"https://files.example"_s;
    ReviewController review(s);
    QVERIFY(!review.handleKey(Qt::Key_Space, 0)); // nothing loaded
    TestSupport::waitTask(review.loadTask());
    QCOMPARE(
        review.cardImageUrl(), u"https://files.example/storage/apps/merlowave/glimra/v1/img/a%20b.webp"_s);
    QVERIFY(review.handleKey(Qt::Key_Space, 0));
    QVERIFY(review.flipped());
    QVERIFY(review.handleKey(Qt::Key_Return, 0));
    QVERIFY(!review.flipped());
    // The Enter key of the number pad comes with KeypadModifier, which must not count as a
    // modified key the way Control does.
    QVERIFY(review.handleKey(Qt::Key_Enter, Qt::KeypadModifier));
    QVERIFY(review.flipped());
    QVERIFY(!review.handleKey(Qt::Key_Space, Qt::ControlModifier));
    QVERIFY(!review.handleKey(Qt::Key_4, 0));
    QVERIFY(!review.handleKey(Qt::Key_A, 0));
    // handleKey() returns true once it has taken the key, while the rating still waits for the
    // server; hence the retrying comparison after it.
    QVERIFY(review.handleKey(Qt::Key_3, 0));
    QTRY_COMPARE(review.index(), 1);
    QCOMPARE(review.knownCount(), 1);
    QCOMPARE(review.cardImageUrl(), QString()); // the second word has no picture
    // This card is still on its front, so a rating key works without turning the card first.
    QVERIFY(review.handleKey(Qt::Key_1, 0));
    QTRY_COMPARE(review.forgotCount(), 1);
    QVERIFY(review.isFinished());
    QVERIFY(!review.handleKey(Qt::Key_Space, 0));
}

// No window is needed, so the tests run on a core application without a display.
QTEST_GUILESS_MAIN(TestReviewController)
#include "tst_review_controller.moc"
