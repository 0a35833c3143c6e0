/*
 * Runs a review round: it loads the due cards into m_queue, shows the one at m_index, and sends
 * ratings and dictionary lookups as coroutines. An accepted rating replaces the card in the queue,
 * counts it and moves on, while a failed one leaves the position alone. QML reads its properties
 * through the single changed signal, so a change of state has to be followed by it. A coroutine
 * may outlive the controller, so it holds a QPointer and tests it after waiting, before it touches
 * members again.
 */
#include "features/review/review_controller.h"

#include "features/review/review_text.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_vocab_api.h"
#include "services/dict/glimra_media.h"
#include "services/logger/log.h"
#include "services/tts/word_pronouncer.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

ReviewController::ReviewController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{ }

void ReviewController::onInit()
{
    load();
}

void ReviewController::onClose()
{
    // A lookup still under way sees this flag and drops its answer.
    m_closed = true;
    if (m_pronouncer)
        m_pronouncer->dispose();
}

void ReviewController::speak()
{
    const PodcastVocabItem *card = currentCard();
    if (!card || card->word.isEmpty())
        return;
    // The QPointer turns null if the pronouncer is destroyed, so the next call makes a new one. A
    // factory that returns null leaves the card silent.
    if (!m_pronouncer && m_services.makePronouncer)
        m_pronouncer = m_services.makePronouncer(this);
    if (m_pronouncer)
        m_pronouncer->speakWord(card->word, std::nullopt, card->glimraId, card->glimraMedia);
}

// Hides QObject::tr within this class, so texts are looked up by key through the service.
QString ReviewController::tr(const QString &key) const
{
    return m_services.translate ? m_services.translate(key) : key;
}

void ReviewController::load()
{
    loadTask();
}

QCoro::Task<> ReviewController::loadTask()
{
    QPointer<ReviewController> self = this;
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();
    QPointer<PodcastVocabApi> api = m_services.vocabApi;
    const std::optional<QString> lang
        = m_services.nativeLanguage ? m_services.nativeLanguage() : std::nullopt;
    try {
        // Thrown into the handler below, so a missing API shows the same error text as a failed
        // request.
        if (!api)
            throw std::runtime_error("no vocabulary API");
        QList<PodcastVocabItem> items = co_await api->dueVocab(lang);
        if (!self)
            co_return;
        // Replaced only on success: a failed reload keeps the former cards and position beside the
        // error.
        m_queue = std::move(items);
        m_index = 0;
        m_flipped = false;
        Log::info(u"[Review] Review queue loaded due="_s + QString::number(m_queue.size()));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        Log::warning(u"[Review] Load review queue failed: "_s + QString::fromUtf8(e.what()));
        m_error = tr(u"vocabulary.review.loadError"_s);
    }
    m_loading = false;
    Q_EMIT changed();
}

bool ReviewController::flip()
{
    m_flipped = !m_flipped;
    Q_EMIT changed();
    return m_flipped;
}

void ReviewController::rate(int rating)
{
    // Checked before the cast, so only 0, 1 and 2 become a ReviewRating.
    if (rating < 0 || rating > 2)
        return;
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with the temporary lambda at the first suspension.
    [](QPointer<ReviewController> self, ReviewRating r) -> QCoro::Task<> {
        const bool ok = co_await self->rateTask(r);
        // rateTask also answers false when there is no card or a rating is already under way, so
        // those cases emit submitFailed too.
        if (self && !ok)
            Q_EMIT self->submitFailed();
    }(this, ReviewRating(rating));
}

QCoro::Task<bool> ReviewController::rateTask(ReviewRating rating)
{
    QPointer<ReviewController> self = this;
    const PodcastVocabItem *card = currentCard();
    if (!card || m_submitting)
        co_return false;
    // The card pointer leads into m_queue, which a reload can replace during the wait, so the id
    // and position are copied first.
    const QString id = card->id;
    const int at = m_index;
    // Set before the request, so a second rating is refused until this one is settled.
    m_submitting = true;
    Q_EMIT changed();
    QPointer<PodcastVocabApi> api = m_services.vocabApi;
    try {
        if (!api)
            throw std::runtime_error("no vocabulary API");
        PodcastVocabItem updated = co_await api->reviewVocab(id, rating);
        // The server has accepted the rating, so the answer is true even when the controller is
        // gone.
        if (!self)
            co_return true;
        // The rated position takes the server's item: it carries the new schedule.
        if (at < m_queue.size() && m_queue.at(at).id == id)
            m_queue[at] = std::move(updated);
        // Counters, position and the submitting flag all change before the one signal, so its
        // listeners see them together.
        tally(rating);
        advance();
        m_submitting = false;
        Q_EMIT changed();
        co_return true;
    } catch (const std::exception &e) {
        Log::warning(u"[Review] Review submit failed id="_s + id + u": "_s + QString::fromUtf8(e.what()));
    }
    // Nothing moves: the same card, the same face, the same counters.
    if (self) {
        m_submitting = false;
        Q_EMIT changed();
    }
    co_return false;
}

void ReviewController::tally(ReviewRating rating)
{
    ++m_reviewed;
    switch (rating) {
    case ReviewRating::Forgot:
        ++m_forgot;
        break;
    case ReviewRating::Fuzzy:
        ++m_fuzzy;
        break;
    case ReviewRating::Known:
        ++m_known;
        break;
    }
}

void ReviewController::advance()
{
    // The next card starts unturned. After the last card the index equals the total; currentCard
    // then returns null and isFinished turns true.
    m_flipped = false;
    ++m_index;
}

void ReviewController::lookupWithLlm()
{
    // Passes the pointer as a parameter for the same reason as rate.
    [](QPointer<ReviewController> self) -> QCoro::Task<> {
        const bool ok = co_await self->lookupTask();
        if (self && !ok)
            Q_EMIT self->lookupFailed();
    }(this);
}

QCoro::Task<bool> ReviewController::lookupTask()
{
    QPointer<ReviewController> self = this;
    const PodcastVocabItem *card = currentCard();
    if (!card || m_lookingUp)
        co_return false;
    // Copied because the queue may change while the two requests run.
    const QString id = card->id;
    const QString word = card->word;
    const int at = m_index;
    m_lookingUp = true;
    Q_EMIT changed();
    std::optional<QString> native = m_services.nativeLanguage ? m_services.nativeLanguage() : std::nullopt;
    // A missing or empty native language falls back to "zh-Hans", and both requests use the same
    // choice.
    const QString lang = native && !native->isEmpty() ? *native : u"zh-Hans"_s;
    QPointer<PodcastDictApi> dict = m_services.dictApi;
    QPointer<PodcastVocabApi> vocab = m_services.vocabApi;
    try {
        if (!dict || !vocab)
            throw std::runtime_error("no dictionary API");
        // The answer itself is not used: the refreshed item carries the definition it made.
        co_await dict->lookup(lang, DictSource::Llm, word);
        // Tested again because the API object may have been destroyed during the first request.
        if (!vocab)
            throw std::runtime_error("no vocabulary API");
        PodcastVocabItem refreshed = co_await vocab->getVocab(id, lang);
        // Closing during the lookup is not a failure: true keeps the caller from emitting
        // lookupFailed.
        if (!self || self->m_closed)
            co_return true;
        // The user may have rated the card and moved on meanwhile. The refreshed item is stored
        // only if the same card is still the current one; otherwise it is dropped.
        if (m_index == at && at < m_queue.size() && m_queue.at(at).id == id)
            m_queue[at] = std::move(refreshed);
        m_lookingUp = false;
        Q_EMIT changed();
        co_return true;
    } catch (const std::exception &e) {
        Log::warning(u"[Review] Review dictionary lookup failed: "_s + QString::fromUtf8(e.what()));
    }
    if (self && !self->m_closed) {
        m_lookingUp = false;
        Q_EMIT changed();
    }
    co_return false;
}

QString ReviewController::progressLabel() const
{
    // Counts from one and stops at the total: with five cards, index 0 shows 1/5, while index 4
    // and the finished index 5 both show 5/5. An empty queue shows 0/0.
    const int shown = qMin(m_index + 1, total());
    return QString::number(shown) + u'/' + QString::number(total());
}

double ReviewController::progress() const
{
    // Avoids dividing by zero for an empty queue.
    if (total() == 0)
        return 0.0;
    // The current card counts as done, so the first of four already gives 0.25.
    return double(qMin(m_index + 1, total())) / double(total());
}

// The pointer leads into m_queue and holds only until the queue changes, so it must not be kept
// across a co_await.
const PodcastVocabItem *ReviewController::currentCard() const
{
    if (m_index < 0 || m_index >= m_queue.size())
        return nullptr;
    return &m_queue.at(m_index);
}

QString ReviewController::cardId() const
{
    return currentCard() ? currentCard()->id : QString();
}
QString ReviewController::cardWord() const
{
    return currentCard() ? currentCard()->word : QString();
}

QString ReviewController::cardPhonetic() const
{
    const PodcastVocabItem *c = currentCard();
    return c ? ReviewText::phonetic(c->phonetic.value_or(QString())) : QString();
}

QString ReviewController::cardDefinition() const
{
    const PodcastVocabItem *c = currentCard();
    return c ? c->definition.value_or(QString()).trimmed() : QString();
}

QString ReviewController::cardSentence() const
{
    const PodcastVocabItem *c = currentCard();
    return c ? c->contextSentence.value_or(QString()) : QString();
}

QString ReviewController::cardClock() const
{
    const PodcastVocabItem *c = currentCard();
    return c && c->timestampMs ? ReviewText::clock(*c->timestampMs) : QString();
}

bool ReviewController::handleKey(int key, int modifiers)
{
    // The keypad modifier is ignored so that the keypad's digits and Enter work. With another
    // modifier held, or no card left, the key is passed on.
    if ((Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier) != Qt::NoModifier || !currentCard())
        return false;
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        flip();
        return true;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
        // Tested here because rate would answer a repeated press with submitFailed. The digit keys
        // are consecutive, so Key_3 gives rating 2, known.
        if (!m_submitting)
            rate(key - Qt::Key_1);
        return true;
    default:
        return false;
    }
}

QString ReviewController::cardImageUrl() const
{
    const PodcastVocabItem *c = currentCard();
    if (!c || m_services.glimraHost.isEmpty())
        return {};
    return GlimraMedia(m_services.glimraHost).imageUrl(c->glimraId, c->glimraMedia).value_or(QString());
}

// Null until speak has made one.
WordPronouncer *ReviewController::pronouncer() const
{
    return m_pronouncer.data();
}
