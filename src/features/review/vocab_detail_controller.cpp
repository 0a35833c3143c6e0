/*
 * Loads one saved word, looks up its senses, and turns both into the labels, lists and flags the
 * word page binds to. load() fetches the item first and then runs the dictionary lookup with its
 * word; a retry or an AI request runs that lookup alone. Deleting, speaking and opening the source
 * episode need the loaded item. Results are kept in members, and changed() tells the page to read
 * them again. Because the page can close during a network wait, the coroutines test a weak pointer
 * to the controller before they touch its members again.
 */
#include "features/review/vocab_detail_controller.h"

#include "features/review/review_text.h"
#include "features/vocabulary/vocabulary_controller.h"
#include "services/api/api_exception.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_vocab_api.h"
#include "services/logger/log.h"
#include "services/tts/word_pronouncer.h"
#include "shell/navigation/app_nav.h"
#include "utils/error_text.h"

#include <QPointer>
#include <QVariantMap>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

bool isNotFound(const std::exception_ptr &failure)
{
    // The type inside an exception_ptr can only be seen by throwing it again. The pointer must not
    // be null; both callers test it first.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        return e.code() == PodcastDictApi::notFoundCode;
    } catch (...) {
        return false;
    }
}

} // namespace

VocabDetailController::VocabDetailController(QString vocabId, Services services, QObject *parent)
    : QObject(parent)
    , m_id(std::move(vocabId))
    , m_services(std::move(services))
{ }

QString VocabDetailController::tr(const QString &key) const
{
    return m_services.translate ? m_services.translate(key) : key;
}

QDateTime VocabDetailController::now() const
{
    return m_services.localNow ? m_services.localNow() : QDateTime::currentDateTime();
}

void VocabDetailController::load()
{
    loadTask();
}

QCoro::Task<> VocabDetailController::loadTask()
{
    QPointer<VocabDetailController> self = this;
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();
    const std::optional<QString> lang
        = m_services.nativeLanguage ? m_services.nativeLanguage() : std::nullopt;
    QPointer<PodcastVocabApi> api = m_services.vocabApi;
    QString word;
    try {
        if (!api)
            throw std::runtime_error("no vocabulary API");
        PodcastVocabItem item = co_await api->getVocab(m_id, lang);
        if (!self)
            co_return;
        m_item = std::move(item);
        word = m_item->word;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        Log::warning(
            u"[Vocabulary] Load vocab detail failed id="_s + m_id + u": "_s + QString::fromUtf8(e.what()));
        m_error = tr(u"vocabulary.detail.loadError"_s);
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    // The item is shown before its senses are looked up, and a failed lookup leaves m_error alone,
    // so the saved word stays readable without a dictionary.
    m_loading = false;
    Q_EMIT changed();
    co_await lookupDefinitions(word);
}

// Takes the word by value: the coroutine keeps its own copy, while callers pass m_item->word,
// which can vanish during a suspension.
QCoro::Task<> VocabDetailController::lookupDefinitions(QString word, bool useLlm)
{
    QPointer<VocabDetailController> self = this;
    if (word.isEmpty())
        co_return;
    // Remembered so that retryLookup repeats the same kind of request, AI or not.
    m_lastUseLlm = useLlm;
    m_dictLoading = true;
    m_notFound = false;
    m_lookupFailed = false;
    Q_EMIT changed();
    const QString lang
        = m_services.nativeLanguage ? m_services.nativeLanguage().value_or(QString()) : QString();
    const bool enhanced = m_services.enhanced && m_services.enhanced();
    const bool zh = lang == u"zh-Hans"_s;
    QPointer<PodcastDictApi> dict = m_services.dictApi;
    std::optional<DictEntry> found;
    std::exception_ptr failure;
    try {
        // Order for a plain lookup: zh-Hans with a ready offline dictionary stays offline; zh-Hans
        // without one goes to EcdictOnline; ja goes to the AI source; any other language, or none
        // set, goes to EcdictOnline. With useLlm the AI source is asked whatever the language.
        if (!useLlm && zh && m_services.offlineReady && m_services.offlineReady()
            && m_services.offlineLookup) {
            found = m_services.offlineLookup(word, enhanced);
            // An offline miss takes the shape of the server's not-found error, so both lead to the
            // fallback below.
            if (!found)
                throw ApiException(u"Word not found"_s, std::nullopt, PodcastDictApi::notFoundCode);
        } else {
            if (!dict)
                throw std::runtime_error("no dictionary API");
            const DictSource source = useLlm || lang == u"ja"_s ? DictSource::Llm : DictSource::EcdictOnline;
            DictLookupOptions options;
            options.enhanced = enhanced;
            found = co_await dict->lookup(lang, source, word, options);
        }
    } catch (...) {
        // Stored rather than handled here, because C++ allows no co_await inside a catch block and
        // the fallback needs one.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Not found in ECDICT: an AI definition the server already holds, if any.
    if (failure && isNotFound(failure) && !useLlm && zh) {
        try {
            if (!dict)
                throw std::runtime_error("no dictionary API");
            DictLookupOptions options;
            options.cachedOnly = true;
            found = co_await dict->lookup(lang, DictSource::Llm, word, options);
            failure = nullptr;
        } catch (...) {
            // Replaces the first failure: if this request fails for another reason, such as a
            // missing API, notFound ends up false and only lookupFailed is set.
            failure = std::current_exception();
        }
        if (!self)
            co_return;
    }
    if (failure) {
        Log::warning(
            u"[Vocabulary] Dict lookup (detail) failed word="_s + word + u": "_s + ErrorText::of(failure));
        m_notFound = isNotFound(failure) && !useLlm;
        // Drops the senses of an earlier lookup, so they do not stand beside the failure.
        m_entry.reset();
        m_lookupFailed = true;
    } else {
        m_entry = std::move(found);
    }
    m_dictLoading = false;
    Q_EMIT changed();
}

void VocabDetailController::retryLookup()
{
    if (m_item && !m_item->word.isEmpty())
        lookupDefinitions(m_item->word, m_lastUseLlm);
}

void VocabDetailController::lookupWithLlm()
{
    if (m_item)
        lookupDefinitions(m_item->word, true);
}

void VocabDetailController::remove()
{
    // self is a parameter, not a capture: the coroutine frame copies parameters, whereas captures
    // would die with this temporary lambda while the coroutine is suspended.
    [](QPointer<VocabDetailController> self) -> QCoro::Task<> {
        const bool ok = co_await self->deleteWord();
        if (self)
            Q_EMIT self->removed(ok);
    }(this);
}

QCoro::Task<bool> VocabDetailController::deleteWord()
{
    QPointer<VocabDetailController> self = this;
    if (!m_item || m_deleting)
        co_return false;
    // A copy, since the log and onDeleted need the item after the wait, when the page and m_item
    // may be gone.
    const PodcastVocabItem item = *m_item;
    m_deleting = true;
    Q_EMIT changed();
    QPointer<PodcastVocabApi> api = m_services.vocabApi;
    // The lists and the card hear of the deletion also when the page closed meanwhile: the
    // callback needs nothing of the page.
    const std::function<void(const PodcastVocabItem &)> onDeleted = m_services.onDeleted;
    bool ok = false;
    try {
        if (!api)
            throw std::runtime_error("no vocabulary API");
        co_await api->deleteVocab(item.id);
        ok = true;
    } catch (const std::exception &e) {
        Log::warning(u"[Vocabulary] Delete vocab (detail) failed id="_s + item.id + u": "_s
            + QString::fromUtf8(e.what()));
    }
    if (ok) {
        if (onDeleted)
            onDeleted(item);
        Log::info(u"[Vocabulary] Vocabulary deleted (detail) id="_s + item.id);
    }
    if (!self)
        co_return ok;
    m_deleting = false;
    Q_EMIT changed();
    co_return ok;
}

void VocabDetailController::onClose()
{
    m_closed = true;
    if (m_pronouncer)
        m_pronouncer->dispose();
}

void VocabDetailController::speak()
{
    if (!m_item || m_item->word.isEmpty())
        return;
    std::optional<QString> glimraId = m_item->glimraId;
    qint64 media = m_item->glimraMedia;
    // An entry for another headword would bring the wrong clip, so its clip is used only when the
    // words match apart from case. The id and the media number are replaced together, as they
    // belong to one entry.
    if (m_entry && m_entry->glimraId && m_entry->word.compare(m_item->word, Qt::CaseInsensitive) == 0) {
        glimraId = m_entry->glimraId;
        media = m_entry->media;
    }
    if (!m_pronouncer && m_services.makePronouncer)
        m_pronouncer = m_services.makePronouncer(this);
    if (m_pronouncer)
        m_pronouncer->speakWord(m_item->word, std::nullopt, glimraId, media);
}

void VocabDetailController::playFromSource()
{
    if (!canPlaySource() || !m_services.openEpisode)
        return;
    // The dereferences of rssGuid and audioUrl below rely on the canPlaySource() test above; a
    // missing episode title falls back to the word.
    const PodcastVocabItem &i = *m_item;
    AppNav::EpisodePlayerRequest req;
    req.episode.guid = *i.rssGuid;
    req.episode.title = i.episodeTitle.value_or(i.word);
    req.episode.audioUrl = *i.audioUrl;
    req.episode.durationMs = i.episodeDurationMs;
    req.coverUrl = i.showCoverUrl.value_or(QString());
    req.showId = i.showId.value_or(QString());
    req.showTitle = i.showTitle.value_or(QString());
    req.startAtMs = i.timestampMs;
    req.replaceStack = true;
    m_services.openEpisode(req);
}

qint64 VocabDetailController::daysFromNow(const QDateTime &at, const QDateTime &localNow)
{
    // Compares dates, not hours: from 23:50 to 00:10 the next day is 1. localNow must already be
    // local, as only the other time is converted.
    return localNow.date().daysTo(at.toLocalTime().date());
}

QString VocabDetailController::formatYmd(const QDateTime &at)
{
    return at.toLocalTime().date().toString(u"yyyy-MM-dd"_s);
}

QString VocabDetailController::nextReviewLabel() const
{
    if (!m_item || !m_item->nextReviewAt)
        return u"—"_s;
    const qint64 days = daysFromNow(*m_item->nextReviewAt, now());
    // Overdue words count as today. 2 to 29 days are given as a count, and from 30 on the date is
    // shown.
    if (days <= 0)
        return tr(u"vocabulary.detail.reviewToday"_s);
    if (days == 1)
        return tr(u"vocabulary.detail.reviewTomorrow"_s);
    if (days < 30)
        return tr(u"vocabulary.detail.reviewInDays"_s).replace(u"@count"_s, QString::number(days));
    return formatYmd(*m_item->nextReviewAt);
}

QString VocabDetailController::createdLabel() const
{
    return m_item && m_item->createdAt ? formatYmd(*m_item->createdAt) : u"—"_s;
}

QString VocabDetailController::phoneticLabel() const
{
    return m_item ? ReviewText::phonetic(m_item->phonetic.value_or(QString())) : QString();
}

int VocabDetailController::group() const
{
    return m_item ? int(VocabGroups::of(*m_item)) : int(VocabGroup::NewWord);
}

QString VocabDetailController::storedDefinition() const
{
    return m_item ? m_item->definition.value_or(QString()).trimmed() : QString();
}

QVariantList VocabDetailController::senses() const
{
    QVariantList out;
    if (!m_entry)
        return out;
    // A missing example becomes empty text, so each map has all four keys.
    for (const DictSense &s : m_entry->senses)
        out.append(QVariantMap { { u"pos"_s, s.partOfSpeech }, { u"definition"_s, s.definition },
            { u"example"_s, s.example.value_or(QString()) },
            { u"exampleTranslation"_s, s.exampleTranslation.value_or(QString()) } });
    return out;
}

QString VocabDetailController::contextSentence() const
{
    return m_item ? m_item->contextSentence.value_or(QString()) : QString();
}

QString VocabDetailController::sourceTitle() const
{
    if (!m_item)
        return {};
    QStringList parts;
    // Blank titles are left out before joining, so the separator appears only between two real
    // ones.
    for (const auto &t : { m_item->showTitle, m_item->episodeTitle })
        if (t && !t->trimmed().isEmpty())
            parts << t->trimmed();
    return parts.join(u" · "_s);
}

QString VocabDetailController::coverUrl() const
{
    return m_item ? m_item->showCoverUrl.value_or(QString()) : QString();
}

QString VocabDetailController::clockLabel() const
{
    // Tests that a timestamp exists, not its value, so 0 still gives 0:00.
    return m_item && m_item->timestampMs ? ReviewText::clock(*m_item->timestampMs) : QString();
}

WordPronouncer *VocabDetailController::pronouncer() const
{
    return m_pronouncer.data();
}
