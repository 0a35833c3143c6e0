/*
 * Holds the session's saved words as one full list plus three group lists that share the same
 * objects, along with the due count and study activity. A load sends its requests together, then
 * regroup() swaps the lists in and notify() tells the models and bindings. Coroutines may resume
 * after a session change or after the controller is gone, so they compare the generation they
 * started with and check a guarded pointer before touching members. Deletes go to the server first
 * and change the lists only on success, while removeById() and insertAdded() edit them locally.
 */
#include "features/vocabulary/vocabulary_controller.h"

#include "services/api/podcast_vocab_api.h"
#include "services/logger/log.h"
#include "utils/error_text.h"

#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Copies the words themselves, not the pointers, so the result stays as it is when the lists
// change later.
QList<PodcastVocabItem> copies(const QList<VocabItemPtr> &items)
{
    QList<PodcastVocabItem> out;
    out.reserve(items.size());
    for (const VocabItemPtr &i : items)
        out.append(*i);
    return out;
}

// Removes the first occurrence of that very object; true when one was there.
bool removeSame(QList<VocabItemPtr> &list, const VocabItemPtr &item)
{
    // Compares pointers, not ids: a word that a reload has replaced with a new object of the same
    // id does not match.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i) == item) {
            list.removeAt(i);
            return true;
        }
    }
    return false;
}

int localOffsetMinutes(const QDateTime &localNow)
{
    // Whole minutes east of UTC, truncated toward zero.
    return localNow.offsetFromUtc() / 60;
}

} // namespace

VocabGroup VocabGroups::of(const PodcastVocabItem &item)
{
    // A missing or unknown status counts as new, so each word falls into exactly one group.
    if (!item.wordStatus)
        return VocabGroup::NewWord;
    if (*item.wordStatus == u"mastered"_s)
        return VocabGroup::Mastered;
    if (*item.wordStatus == u"learning"_s)
        return VocabGroup::Learning;
    return VocabGroup::NewWord;
}

QString VocabGroups::name(VocabGroup group)
{
    switch (group) {
    case VocabGroup::Learning:
        return u"learning"_s;
    case VocabGroup::Mastered:
        return u"mastered"_s;
    default:
        return u"newWord"_s;
    }
}

std::optional<VocabGroup> VocabGroups::fromInt(int value)
{
    // The bounds rely on NewWord being the first enumerator and Mastered the last; a group added
    // after Mastered would be turned away here.
    if (value < int(VocabGroup::NewWord) || value > int(VocabGroup::Mastered))
        return std::nullopt;
    return VocabGroup(value);
}

QList<int> VocabDue::upcomingDueCounts(const QList<VocabItemPtr> &words, const QDateTime &localNow)
{
    QList<int> counts(7, 0);
    // The instants of the 8 local midnights from today's on: calendar days, so a DST night is
    // one day too, and each word costs a comparison instead of a time-zone conversion.
    const QDate today = localNow.toLocalTime().date();
    std::array<qint64, 8> midnights {};
    for (int i = 0; i < 8; ++i)
        midnights[i] = QDateTime(today.addDays(i), QTime(0, 0)).toMSecsSinceEpoch();
    for (const VocabItemPtr &w : words) {
        if (!w->nextReviewAt)
            continue;
        const qint64 at = w->nextReviewAt->toMSecsSinceEpoch();
        // The eighth midnight is only the upper limit. Skipping words at or after it keeps the
        // index below within 0 to 6.
        if (at >= midnights[7])
            continue;
        // Overdue words count for today.
        const auto next = std::upper_bound(midnights.begin() + 1, midnights.end(), at);
        // The search starts at tomorrow's midnight and finds the first one later than the word.
        // Tomorrow 09:00 finds index 2 and counts for day 1, as does tomorrow 00:00 exactly;
        // anything earlier than tomorrow finds index 1 and counts for day 0.
        ++counts[int(next - midnights.begin()) - 1];
    }
    return counts;
}

VocabularyController::VocabularyController(Services services, QObject *parent)
    : SavedWordsSource(parent)
    , m_services(std::move(services))
{ }

void VocabularyController::onInit()
{
    load();
}

void VocabularyController::onClose()
{
    // From here on no load starts, and the answers of a running one are dropped.
    m_closed = true;
}

QDateTime VocabularyController::localNow() const
{
    return m_services.localNow ? m_services.localNow() : QDateTime::currentDateTime();
}

QString VocabularyController::tr(const QString &key) const
{
    return m_services.translate ? m_services.translate(key) : key;
}

// The reference is to the live list, which the next load, delete or insert changes; a caller that
// needs a fixed state has to copy it.
const QList<VocabItemPtr> &VocabularyController::wordsFor(std::optional<VocabGroup> group) const
{
    if (!group)
        return m_all;
    switch (*group) {
    case VocabGroup::Learning:
        return m_learning;
    case VocabGroup::Mastered:
        return m_mastered;
    default:
        return m_new;
    }
}

void VocabularyController::setGroupFilter(std::optional<VocabGroup> group)
{
    if (m_groupFilter == group)
        return;
    m_groupFilter = group;
    Q_EMIT groupFilterChanged();
}

void VocabularyController::notify(bool lists)
{
    // Lists first, so that directly connected models have already reset when handlers of changed
    // read the counts.
    if (lists)
        Q_EMIT listsChanged();
    Q_EMIT changed();
}

void VocabularyController::load()
{
    // The task can be dropped: a QCoro task starts running when called and goes on to its end
    // without an owner.
    loadTask();
}

QCoro::Task<> VocabularyController::loadTask()
{
    if (m_loading || m_closed)
        co_return;
    if (m_services.signedIn && !m_services.signedIn())
        co_return; // a guest has no vocabulary; the session watcher loads after the sign-in
    const quint64 generation = m_generation;
    co_await runLoad(generation);
}

QCoro::Task<> VocabularyController::runLoad(quint64 generation)
{
    // Cleared by Qt if the controller is destroyed during an await; using this without checking it
    // afterwards would touch freed memory.
    QPointer<VocabularyController> self = this;
    // Set before the first suspension, so a second call already meets the guard in loadTask().
    m_loading = true;
    m_errorText.reset();
    notify(false);

    const std::optional<QString> lang
        = m_services.nativeLanguage ? m_services.nativeLanguage() : std::optional<QString>();
    QPointer<PodcastVocabApi> api = m_services.api;
    // Started here but awaited last, so it runs beside the other two. It handles its own failures
    // and cannot fail the load.
    QCoro::Task<> activity = loadActivity(generation);
    std::exception_ptr failure;
    QList<VocabItemPtr> words;
    int due = 0;
    if (!api) {
        failure = std::make_exception_ptr(std::runtime_error("no vocabulary API"));
    } else {
        // Three requests in flight at once: the activity, the list and the due list (only its
        // count is kept).
        QCoro::Task<QList<VocabItemPtr>> listTask = api->listVocabShared(lang);
        QCoro::Task<int> dueTask = api->dueVocabCount(lang);
        try {
            words = co_await std::move(listTask);
        } catch (...) {
            failure = std::current_exception();
        }
        // Awaited even if the list has failed, so no request of this load is left running behind
        // it. The first failure is the one logged.
        try {
            due = co_await std::move(dueTask);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    co_await std::move(activity);
    // A sign-out or user switch meanwhile: these answers belong to another session.
    if (!self || self->m_generation != generation || self->m_closed)
        co_return;
    // One failed request is enough to discard both answers: if the list arrives but the due count
    // fails, the former words and count stay and only the error text is new.
    if (failure) {
        Log::warning(u"[Vocabulary] Load vocabulary failed: "_s + ErrorText::of(failure));
        m_errorText = tr(u"vocabulary.loadError"_s);
        m_loading = false;
        notify(false);
        co_return;
    }
    regroup(std::move(words));
    m_dueCount = due;
    m_hasLoaded = true;
    m_loading = false;
    Log::info(u"[Vocabulary] Vocabulary loaded total=%1 due=%2"_s.arg(totalCount()).arg(m_dueCount));
    notify(true);
}

QCoro::Task<> VocabularyController::loadActivity(quint64 generation)
{
    QPointer<VocabularyController> self = this;
    QPointer<PodcastVocabApi> api = m_services.api;
    if (!api)
        co_return;
    // The offset goes out in minutes: UTC+05:30 is 19800 s, so 330.
    const int offset = localOffsetMinutes(localNow());
    try {
        VocabActivity activity = co_await api->activity(offset);
        if (!self || self->m_generation != generation || self->m_closed)
            co_return;
        m_activity = std::move(activity);
        // Sent on its own, so streaks can appear while the words are still loading.
        notify(false);
    } catch (const std::exception &e) {
        Log::warning(u"[Vocabulary] Load vocab activity failed: "_s + QString::fromUtf8(e.what()));
    }
}

// Each group keeps the order of the incoming list. Nothing is signalled here; the caller notifies
// once its other fields are set too.
void VocabularyController::regroup(QList<VocabItemPtr> items)
{
    QList<VocabItemPtr> all = std::move(items);
    QList<VocabItemPtr> fresh;
    QList<VocabItemPtr> learning;
    QList<VocabItemPtr> mastered;
    for (const VocabItemPtr &p : std::as_const(all)) {
        switch (VocabGroups::of(*p)) {
        case VocabGroup::Learning:
            learning.append(p);
            break;
        case VocabGroup::Mastered:
            mastered.append(p);
            break;
        default:
            fresh.append(p);
        }
    }
    // After the swaps the locals hold the previous lists, ready to be handed to the worker.
    std::swap(m_all, all);
    std::swap(m_new, fresh);
    std::swap(m_learning, learning);
    std::swap(m_mastered, mastered);
    // The previous load's words (tens of thousands of small blocks) are freed off the UI thread;
    // an item still shown elsewhere stays alive through its own reference.
    QFuture<void> freeing = QtConcurrent::run([old = std::array { std::move(all), std::move(fresh),
                                                   std::move(learning), std::move(mastered) }]() mutable {
        for (QList<VocabItemPtr> &list : old)
            list.clear();
    });
    Q_UNUSED(freeing);
}

// Sends no signal and leaves the loading flag, the error and the group filter as they are; the
// caller deals with what it needs.
void VocabularyController::resetLists()
{
    m_all.clear();
    m_new.clear();
    m_learning.clear();
    m_mastered.clear();
    m_dueCount = 0;
    m_activity = VocabActivity();
    m_hasLoaded = false;
}

void VocabularyController::onSessionChanged()
{
    // Raised first, so that running loads and deletes no longer match: one started under 3 finds 4
    // on resuming and writes nothing.
    ++m_generation;
    resetLists();
    // The running load belongs to the old session: it is abandoned, not waited for.
    m_loading = false;
    m_errorText.reset();
    notify(true);
    // Has to follow the clearing of m_loading, or the single-flight guard would refuse it. The
    // notify before it empties the screens at once, and for a guest they stay empty.
    load();
}

// Taking the pointer by value keeps the word alive in the coroutine across the request and after
// it has left the lists, where its text is still needed for the hook.
QCoro::Task<bool> VocabularyController::deleteWord(VocabItemPtr item)
{
    QPointer<VocabularyController> self = this;
    if (!item)
        co_return false;
    const QString id = item->id;
    QPointer<PodcastVocabApi> api = m_services.api;
    const quint64 generation = m_generation;
    try {
        if (!api)
            throw std::runtime_error("no vocabulary API");
        // An empty id never reaches a path: the API refuses it before sending.
        co_await api->deleteVocab(id);
    } catch (const std::exception &e) {
        Log::warning(
            u"[Vocabulary] Delete vocabulary failed id="_s + id + u": "_s + QString::fromUtf8(e.what()));
        co_return false;
    }
    // The server has deleted the word by now, so the answer is true even with the controller gone
    // or the session changed; in those cases the lists and the hook are left alone.
    if (!self)
        co_return true;
    if (self->m_generation == generation) {
        bool removed = removeSame(m_all, item);
        // The call stands left of the ||, because short-circuiting would otherwise skip this list
        // once the word was found in m_all.
        removed = removeSame(m_new, item) || removed;
        removed = removeSame(m_learning, item) || removed;
        removed = removeSame(m_mastered, item) || removed;
        if (removed)
            notify(true);
        if (m_services.onWordDeleted)
            m_services.onWordDeleted(item->word);
    }
    Log::info(u"[Vocabulary] Vocabulary deleted id="_s + id);
    co_return true;
}

void VocabularyController::deleteById(const QString &id)
{
    for (const VocabItemPtr &p : std::as_const(m_all)) {
        if (p->id == id) {
            // The loop has to end here, as the delete changes the list being walked. The task's
            // result is dropped, so the caller learns of success only through the signals.
            deleteWord(p);
            return;
        }
    }
}

void VocabularyController::removeById(const QString &id)
{
    const auto sameId = [&id](const VocabItemPtr &p) { return p->id == id; };
    // A word normally counts twice, once in m_all and once in its group; the sum only tells
    // whether anything went.
    qsizetype removed = m_all.removeIf(sameId);
    removed += m_new.removeIf(sameId);
    removed += m_learning.removeIf(sameId);
    removed += m_mastered.removeIf(sameId);
    if (removed > 0)
        notify(true);
}

void VocabularyController::insertAdded(const PodcastVocabItem &item)
{
    const auto sameId = [&item](const VocabItemPtr &p) { return p->id == item.id; };
    // Asked before the removals, after which the answer would always be no. A word saved again
    // moves to the top and into the new group, and is not added to the due count a second time.
    const bool known = std::any_of(m_all.cbegin(), m_all.cend(), sameId);
    m_all.removeIf(sameId);
    m_new.removeIf(sameId);
    m_learning.removeIf(sameId);
    m_mastered.removeIf(sameId);
    // Both lists share this one object, which lets deleteWord() later find it in each by pointer.
    auto p = std::make_shared<const PodcastVocabItem>(item);
    m_all.prepend(p);
    m_new.prepend(p);
    // The server schedules a new word at once: the due card counts it without a reload.
    if (!known && item.nextReviewAt && *item.nextReviewAt <= localNow())
        ++m_dueCount;
    notify(true);
}

QList<int> VocabularyController::upcomingDueCounts(const QDateTime &localNow) const
{
    return VocabDue::upcomingDueCounts(m_all, localNow);
}

QVariantList VocabularyController::scheduleDays() const
{
    // Read once for both counts and dates: two readings on either side of midnight would put the
    // counts under the wrong days.
    const QDateTime now = localNow();
    const QList<int> counts = upcomingDueCounts(now);
    const QDate today = now.date();
    QVariantList days;
    for (int i = 0; i < counts.size(); ++i) {
        const QDate d = today.addDays(i);
        days.append(QVariantMap { { u"day"_s, d.day() }, { u"weekday"_s, d.dayOfWeek() },
            { u"count"_s, counts.at(i) }, { u"today"_s, i == 0 } });
    }
    return days;
}

QList<PodcastVocabItem> VocabularyController::newItems() const
{
    return copies(m_new);
}

QList<PodcastVocabItem> VocabularyController::learningItems() const
{
    return copies(m_learning);
}

QList<PodcastVocabItem> VocabularyController::masteredItems() const
{
    return copies(m_mastered);
}
