/*
 * Runs one dictionary card session: the current word, its entry or error, the back history, the
 * user's saved words, the sound, and the pausing of the player behind it. A lookup goes from
 * beginLookup or lookupWord through startLookup and fetch to fetchFrom, which stores the entry
 * through acceptEntry and may start autoPronounce. Coroutines can resume late, so m_generation
 * marks the current fetch and m_userEpoch the current user, and results carrying an older number
 * are dropped. Call onInit to start following the settings and onClose to stop; beginLookup and
 * endLookup enclose each session.
 */
#include "features/dictionary/dictionary_controller.h"

#include "services/api/podcast_vocab_api.h"
#include "services/dict/dict_query.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/local_dict_service.h"
#include "services/dict/mdict/mdict_lookup.h"
#include "services/dict/mdict_service.h"
#include "services/dict/native_language_source.h"
#include "services/logger/log.h"
#include "services/tts/word_pronouncer.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

DictionaryController::DictionaryController(Player player, DictQuery *query, PodcastVocabApi *vocabApi,
    NativeLanguageSource *language, LocalDictService *localDict, MdictService *mdict,
    DictionarySettingsService *settings, WordPronouncer *pronouncer, QObject *parent)
    : QObject(parent)
    , m_player(std::move(player))
    , m_query(query)
    , m_vocabApi(vocabApi)
    , m_language(language)
    , m_localDict(localDict)
    , m_mdict(mdict)
    , m_settings(settings)
    , m_pronouncer(pronouncer)
    , m_localNow([] { return QDateTime::currentDateTime(); })
{ }

DictionaryController::~DictionaryController()
{
    // Covers destruction without onClose; after onClose the list is already empty.
    for (const auto &c : std::as_const(m_watchers))
        disconnect(c);
}

void DictionaryController::onInit()
{
    if (!m_settings)
        return;
    m_settings->bindAvailability(m_language, m_localDict);
    m_watchers << connect(
        m_settings, &DictionarySettingsService::sourceChanged, this, [this] { reloadWord(); });
    m_watchers << connect(m_settings, &DictionarySettingsService::mdictIdChanged, this, [this] {
        // The chosen MDict dictionary affects the shown entry only while MDict is the source, so
        // other sources skip the reload.
        if (m_settings->source() == DictSource::Mdict)
            reloadWord();
    });
    m_watchers << connect(m_settings, &DictionarySettingsService::ecdictEnhancedChanged, this, [this] {
        if (DictSources::isEcdict(m_settings->source()))
            reloadWord();
    });
    // A non-Chinese learner has no ECDICT: moving to llm reloads through the source watcher.
    auto followLanguage = [this](bool reload) {
        // An unset language counts as zh-Hans, but a null m_language counts as not Chinese. With
        // "en" and an ECDICT source the source becomes Llm; with "en" and Mdict it is left alone.
        const bool chinese
            = m_language && m_language->nativeLanguage().value_or(u"zh-Hans"_s) == u"zh-Hans"_s;
        if (!chinese && DictSources::isEcdict(m_settings->source()))
            m_settings->setSource(DictSource::Llm);
        else if (reload)
            reloadWord();
    };
    if (m_language)
        m_watchers << connect(m_language, &NativeLanguageSource::nativeLanguageChanged, this,
            [followLanguage] { followLanguage(true); });
    // At start only the source is corrected; no reload is requested.
    followLanguage(false);
}

void DictionaryController::onClose()
{
    // Set first, so an autoPronounce that is waiting on a sound fails pronunciationCurrent when it
    // resumes and does not start another.
    m_closed = true;
    for (const auto &c : std::as_const(m_watchers))
        disconnect(c);
    m_watchers.clear();
    stopMdictAudio();
    stopPronouncer();
}

void DictionaryController::onSessionChanged()
{
    // Makes a saved-words list or an added word still on its way for the previous user miss the
    // set cleared below.
    ++m_userEpoch;
    m_savedWords.clear();
    // Lets the next beginLookup load the list for the new user.
    m_savedWordsRequested = false;
    m_savedWordsReady = false;
    Q_EMIT savedWordsChanged();
}

DictSource DictionaryController::effectiveSource() const
{
    const DictSource source = m_settings ? m_settings->source() : DictSource::EcdictOnline;
    return m_query ? m_query->effectiveSource(source) : source;
}

bool DictionaryController::localDictAvailable() const
{
    // An unset language gives false here, unlike in onInit and addCurrentWord, where it stands for
    // zh-Hans.
    return m_language && m_language->nativeLanguage() == u"zh-Hans"_s;
}

// --- the session ---

QCoro::Task<> DictionaryController::beginLookup(
    std::optional<QString> episodeId, std::optional<Sentence> sentence, QString word)
{
    m_sentence = std::move(sentence);
    m_episodeId = std::move(episodeId);
    // Forgets the last spoken word, so a new session pronounces a word again even if the previous
    // session ended on it.
    m_lastSpokenWord.reset();
    setHistory({});
    // Remembers whether the player was really running, so the end of the session does not start
    // playback the user had paused.
    m_pausedPlayback = m_player.playing && m_player.playing();
    if (m_pausedPlayback && m_player.pause)
        m_player.pause();
    loadSavedWords(); // in the background
    // The first word is looked up with exact off, while words followed inside the card through
    // lookupWord use exact on.
    startLookup(word, false);
    co_return;
}

void DictionaryController::startLookup(const QString &word, bool exact)
{
    // The switch to Llm holds for one word only; a new lookup or a reload returns to the
    // configured source.
    m_llmOverride = false;
    m_exact = exact;
    stopMdictAudio();
    if (m_currentWord)
        stopPronouncer();
    setCurrentWord(word);
    // Clears the old entry at once, so the card does not show the previous word's meaning under
    // the new word while the fetch runs.
    setEntry(std::nullopt);
    setError(std::nullopt);
    fetch(word);
}

void DictionaryController::fetch(const QString &word)
{
    setPrompt(false);
    // Each fetch takes a new number, which makes any earlier one still running stale.
    ++m_generation;
    fetchFrom(word, m_generation, effectiveSource());
}

QCoro::Task<> DictionaryController::fetchFrom(QString word, qint64 generation, DictSource source)
{
    QPointer<DictionaryController> self = this;
    setLoading(true);
    setError(std::nullopt);
    QPointer<DictQuery> query = m_query;
    // The settings are read before the wait, so a change during the lookup does not alter the
    // request already under way.
    const bool enhanced = m_settings && m_settings->ecdictEnhanced();
    const bool exact = m_exact;
    std::optional<DictEntry> entry;
    std::optional<DictErrorKind> failed;
    try {
        if (!query)
            throw DictLookupException(DictErrorKind::Generic);
        DictEntry found = co_await query->lookup(word, source, enhanced, exact);
        entry = std::move(found);
    } catch (const DictLookupException &e) {
        failed = e.kind();
    } catch (const std::exception &e) {
        Log::warning(u"Dict fetch failed word="_s + word + u": "_s + QString::fromUtf8(e.what()));
    }
    // Drops a late answer. If word A was fetched as generation 5 and word B then started as 6, A's
    // reply finds 6 and stops here. It leaves the loading flag alone, because that now belongs to
    // the newer fetch or was cleared by endLookup.
    if (!self || self->m_generation != generation)
        co_return;
    if (entry) {
        acceptEntry(*entry);
        // The download is offered only when the answer came from online ECDICT, the learner's
        // language is zh-Hans, the local dictionary is not downloaded, and the settings allow a
        // prompt at this time.
        const bool prompt = entry->source == DictSource::EcdictOnline && localDictAvailable() && m_localDict
            && m_localDict->status() == LocalDictStatus::NotDownloaded && m_settings
            && m_settings->shouldPromptDownload(m_localNow());
        setPrompt(prompt);
    } else if (failed) {
        setError(failed);
    }
    setLoading(false);
}

void DictionaryController::acceptEntry(const DictEntry &entry)
{
    setEntry(entry);
    const QString word = normalize(entry.word);
    if (!m_settings || !m_settings->autoPronounce() || m_settingsOpen || m_externalLookupOpen
        || word.isEmpty())
        return;
    // A reload or retry that returns the same word stays silent. speak also records its word, so
    // an entry arriving after the user tapped the speaker does not repeat it.
    if (m_lastSpokenWord == word)
        return;
    m_lastSpokenWord = word;
    autoPronounce(entry, m_generation);
}

// Tells whether automatic sound is still wanted for a given fetch. autoPronounce asks again after
// each wait, since the word, the settings or an outside page may have changed meanwhile.
bool DictionaryController::pronunciationCurrent(qint64 generation) const
{
    return generation == m_generation && !m_closed && !m_settingsOpen && !m_externalLookupOpen && m_settings
        && m_settings->autoPronounce();
}

QCoro::Task<> DictionaryController::autoPronounce(DictEntry entry, qint64 generation)
{
    QPointer<DictionaryController> self = this;
    if (!pronunciationCurrent(generation))
        co_return;
    // An MDict page with sounds plays its headword's first playable reference for the accent.
    if (entry.mdict && entry.mdict->hasAudio) {
        const QString accentName = m_settings ? PronunciationAccents::name(m_settings->accent()) : QString();
        const QStringList references = MdictLookup::wordAudioReferences(entry.mdict->html, accentName);
        for (const QString &reference : references) {
            // self is tested first because the previous attempt may have outlived the controller;
            // calling the member function comes only after that.
            if (!self || !pronunciationCurrent(generation))
                co_return;
            try {
                const bool played = co_await playMdictAudio(reference);
                if (played)
                    co_return;
            } catch (const std::exception &e) {
                Log::warning(u"MDict auto pronunciation failed: "_s + QString::fromUtf8(e.what()));
            }
        }
        // No reference could be played, so the word falls through to the pronouncer below,
        // provided it is still the current one.
        if (!self || !pronunciationCurrent(generation))
            co_return;
    }
    QString word = entry.word;
    std::optional<PronunciationAccent> accent;
    co_await speakWithEntry(word, accent);
}

QCoro::Task<bool> DictionaryController::playMdictAudio(QString reference)
{
    QPointer<DictionaryController> self = this;
    if (!m_entry || !m_entry->mdict)
        co_return false;
    const qint64 generation = m_generation;
    // Copied, because m_entry can be replaced while the pronouncer is being stopped.
    const MdictBundle bundle = m_entry->mdict->bundle;
    if (QPointer<WordPronouncer> p = m_pronouncer)
        co_await p->stop();
    // Returns true although nothing was played: the request is out of date, and false would make
    // autoPronounce go on to the next reference.
    if (!self || self->m_generation != generation || self->m_settingsOpen)
        co_return true;
    QPointer<MdictService> mdict = m_mdict;
    // False here means the sound could not be played, so autoPronounce may try something else.
    if (!mdict)
        co_return false;
    const bool played = co_await mdict->playAudio(bundle, reference);
    co_return played;
}

void DictionaryController::endLookup()
{
    setPrompt(false);
    stopMdictAudio();
    // Makes a running fetch or automatic pronunciation stale, so neither can bring back state
    // after the card has closed.
    ++m_generation;
    setHistory({});
    setCurrentWord(std::nullopt);
    setLoading(false);
    stopPronouncer();
    // While an outside page is open, the player stays paused and m_pausedPlayback is kept. For
    // example, a running player is paused by beginLookup, beginExternalLookup is called, endLookup
    // changes nothing here, and endExternalLookup finally resumes it.
    if (!m_externalLookupOpen) {
        if (m_pausedPlayback && m_player.resume)
            m_player.resume();
        m_pausedPlayback = false;
    }
}

QCoro::Task<> DictionaryController::loadSavedWords()
{
    QPointer<DictionaryController> self = this;
    // The list is requested once per user; a failed load clears the flag below, so a later session
    // tries again.
    if (m_savedWordsRequested)
        co_return;
    m_savedWordsRequested = true;
    const quint64 epoch = m_userEpoch;
    QPointer<PodcastVocabApi> api = m_vocabApi;
    QList<PodcastVocabItem> items;
    bool ok = false;
    try {
        if (api) {
            items = co_await api->listVocab();
            // Set only after the list has arrived, so a missing API is handled as a failure and
            // not as an empty list.
            ok = true;
        }
    } catch (const std::exception &e) {
        Log::warning(u"Load saved vocab failed: "_s + QString::fromUtf8(e.what()));
    }
    // A sign-out or user switch meanwhile: this list belongs to nobody now.
    if (!self || self->m_userEpoch != epoch)
        co_return;
    if (!ok) {
        m_savedWordsRequested = false;
        m_savedWordsReady = false;
        Q_EMIT savedWordsChanged();
        co_return;
    }
    // Adds to the set instead of replacing it, which keeps a word saved through addCurrentWord
    // while the list was loading.
    for (const PodcastVocabItem &item : std::as_const(items)) {
        const QString w = normalize(item.word);
        if (!w.isEmpty())
            m_savedWords.insert(w);
    }
    m_savedWordsReady = true;
    Q_EMIT savedWordsChanged();
}

// --- the rest of the card's operations ---

void DictionaryController::reloadWord()
{
    // Repeats the current word in the same exact mode and leaves the history as it is.
    if (m_currentWord && !m_currentWord->isEmpty())
        startLookup(*m_currentWord, m_exact);
}

void DictionaryController::retry()
{
    if (!m_currentWord || m_currentWord->isEmpty())
        return;
    // Repeats with the source last asked for: after lookupWithLlm it stays with Llm, otherwise it
    // uses the configured source. The history and the word do not change.
    if (m_llmOverride) {
        ++m_generation;
        fetchFrom(*m_currentWord, m_generation, DictSource::Llm);
    } else {
        fetch(*m_currentWord);
    }
}

void DictionaryController::lookupWithLlm()
{
    // Recorded so that retry keeps asking Llm; startLookup clears it again.
    m_llmOverride = true;
    if (!m_currentWord)
        return;
    setPrompt(false);
    setEntry(std::nullopt);
    ++m_generation;
    fetchFrom(*m_currentWord, m_generation, DictSource::Llm);
}

void DictionaryController::lookupWord(const QString &word)
{
    const QString trimmed = word.trimmed();
    if (trimmed.isEmpty())
        return;
    // Looking up the word already on screen does nothing, which also keeps it from being added to
    // the history as its own predecessor.
    if (m_currentWord && normalize(*m_currentWord) == normalize(trimmed))
        return;
    if (m_currentWord) {
        QList<HistoryItem> h = m_history;
        // The exact flag is stored with the word, so that goBack repeats the same kind of lookup.
        h.append({ *m_currentWord, m_exact });
        setHistory(h);
    }
    startLookup(trimmed, true);
}

void DictionaryController::goBack()
{
    if (m_history.isEmpty())
        return;
    QList<HistoryItem> h = m_history;
    // With history [a, b] and c on screen, b is shown next and [a] remains; c is not kept, so
    // there is no way forward.
    const HistoryItem last = h.takeLast();
    setHistory(h);
    startLookup(last.word, last.exact);
}

bool DictionaryController::isSaved(const QString &word) const
{
    // Both the stored words and the question go through normalize, so variants it treats as equal
    // match. Until the list has loaded, the answer may be false for a word that is saved.
    return m_savedWords.contains(normalize(word));
}

void DictionaryController::forgetSavedWord(const QString &word)
{
    if (m_savedWords.remove(normalize(word)))
        Q_EMIT savedWordsChanged();
}

QCoro::Task<VocabAddOutcome> DictionaryController::addCurrentWord()
{
    QPointer<DictionaryController> self = this;
    // m_addingWord blocks a second request while the first is still waiting for the server.
    if (!m_entry || m_addingWord)
        co_return VocabAddOutcome::Failed;
    const QString word = m_entry->word;
    if (isSaved(word))
        co_return VocabAddOutcome::AlreadySaved;
    setAdding(true);
    PodcastVocabApi::NewWord request;
    request.word = word;
    request.lang = m_language ? m_language->nativeLanguage().value_or(u"zh-Hans"_s) : u"zh-Hans"_s;
    request.episodeId = m_episodeId;
    if (m_sentence) {
        request.timestampMs = m_sentence->startMs;
        request.contextSentence = m_sentence->text;
    }
    // Taken before the request, to recognise a change of user while it runs.
    const quint64 epoch = m_userEpoch;
    QPointer<PodcastVocabApi> api = m_vocabApi;
    std::optional<PodcastVocabItem> item;
    try {
        if (api) {
            PodcastVocabItem added = co_await api->addVocab(request);
            item = std::move(added);
        }
    } catch (const std::exception &e) {
        Log::warning(u"Add vocab failed word="_s + word + u": "_s + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return VocabAddOutcome::Failed;
    setAdding(false);
    if (!item)
        co_return VocabAddOutcome::Failed;
    // If the user changed meanwhile, the word was still added for the earlier one, so the result
    // is Added, but neither the new user's set nor the callback hears of it.
    if (m_userEpoch == epoch) {
        // The server's spelling is preferred; the word that was sent is used only if the reply has
        // none.
        const QString saved = normalize(item->word.isEmpty() ? word : item->word);
        m_savedWords.insert(saved);
        Q_EMIT savedWordsChanged();
        if (m_onWordAdded)
            m_onWordAdded(*item);
    }
    co_return VocabAddOutcome::Added;
}

QCoro::Task<> DictionaryController::speakWithEntry(QString word, std::optional<PronunciationAccent> accent)
{
    if (QPointer<WordPronouncer> p = m_pronouncer)
        co_await p->speakWordOf(word, accent, m_entry ? &*m_entry : nullptr);
}

QCoro::Task<> DictionaryController::speak(std::optional<PronunciationAccent> accent)
{
    QPointer<DictionaryController> self = this;
    // The MDict sound is stopped and waited for first, so that it does not play over the spoken
    // word.
    if (QPointer<MdictService> mdict = m_mdict)
        co_await mdict->stopAudio();
    if (!self)
        co_return;
    // Before an entry has arrived, the word being looked up is spoken instead.
    const QString word = m_entry ? m_entry->word : m_currentWord.value_or(QString());
    if (word.trimmed().isEmpty())
        co_return;
    m_lastSpokenWord = normalize(word);
    co_await speakWithEntry(word, accent);
}

QCoro::Task<> DictionaryController::speakExample(DictExample example)
{
    QPointer<DictionaryController> self = this;
    if (QPointer<MdictService> mdict = m_mdict)
        co_await mdict->stopAudio();
    if (!self)
        co_return;
    QPointer<WordPronouncer> p = m_pronouncer;
    if (!p)
        co_return;
    std::optional<QString> glimraId = m_entry ? m_entry->glimraId : std::nullopt;
    co_await p->speakExample(example.text, glimraId, example.audio);
}

QCoro::Task<> DictionaryController::beginSettings()
{
    QPointer<DictionaryController> self = this;
    // Set before the first wait, so automatic pronunciation is refused from this moment and not
    // only once both sounds have stopped.
    m_settingsOpen = true;
    if (QPointer<MdictService> mdict = m_mdict)
        co_await mdict->stopAudio();
    if (!self)
        co_return;
    if (QPointer<WordPronouncer> p = m_pronouncer)
        co_await p->stop();
}

void DictionaryController::beginExternalLookup()
{
    stopMdictAudio();
    // From here acceptEntry starts no sound and endLookup leaves playback paused, until
    // endExternalLookup.
    m_externalLookupOpen = true;
    stopPronouncer();
}

void DictionaryController::endExternalLookup()
{
    m_externalLookupOpen = false;
    if (m_pausedPlayback && m_player.resume)
        m_player.resume();
    // Cleared after resuming, so that a later endLookup does not resume the player a second time.
    m_pausedPlayback = false;
}

QCoro::Task<> DictionaryController::downloadEcdict()
{
    QPointer<DictionaryController> self = this;
    setPrompt(false);
    if (QPointer<LocalDictService> local = m_localDict)
        co_await local->download();
    // Runs once the download call has returned, without looking at its outcome, so the settings
    // work out the ECDICT source themselves.
    if (self && self->m_settings)
        self->m_settings->resolveEcdictSource();
}

void DictionaryController::markDownloadPromptShown()
{
    // Notes the time only if the prompt is really on screen, so a stray call does not count as
    // having shown it.
    if (m_downloadPromptVisible && m_settings)
        m_settings->markDownloadPromptShown(m_localNow());
}

// --- small setters that notify ---

void DictionaryController::stopMdictAudio()
{
    // Starts the stop without waiting for it; callers that need silence first, such as speak,
    // await stopAudio themselves.
    if (m_mdict)
        m_mdict->stopAudio();
}

void DictionaryController::stopPronouncer()
{
    if (m_pronouncer)
        m_pronouncer->stop();
}

void DictionaryController::setLoading(bool on)
{
    // Like the setters below for error, prompt, word, history and adding, it signals only on a
    // real change.
    if (m_loading != on) {
        m_loading = on;
        Q_EMIT loadingChanged();
    }
}

void DictionaryController::setError(std::optional<DictErrorKind> kind)
{
    if (m_errorKind != kind) {
        m_errorKind = kind;
        Q_EMIT errorKindChanged();
    }
}

void DictionaryController::setEntry(std::optional<DictEntry> entry)
{
    // Only clearing an already empty entry is skipped. Two entries are not compared, so storing an
    // equal one still emits entryChanged.
    if (!entry && !m_entry)
        return;
    m_entry = std::move(entry);
    Q_EMIT entryChanged();
}

void DictionaryController::setPrompt(bool on)
{
    if (m_downloadPromptVisible != on) {
        m_downloadPromptVisible = on;
        Q_EMIT downloadPromptVisibleChanged();
    }
}

void DictionaryController::setCurrentWord(std::optional<QString> word)
{
    if (m_currentWord != word) {
        m_currentWord = std::move(word);
        Q_EMIT currentWordChanged();
    }
}

void DictionaryController::setHistory(QList<HistoryItem> history)
{
    if (m_history != history) {
        m_history = std::move(history);
        Q_EMIT historyChanged();
    }
}

void DictionaryController::setAdding(bool on)
{
    if (m_addingWord != on) {
        m_addingWord = on;
        Q_EMIT addingWordChanged();
    }
}
