/*
 * Declares the QObject behind the dictionary card: a lookup session starts with beginLookup, moves
 * between words through lookupWord and goBack, and finishes with endLookup. QML reads the session
 * through properties backed by private members, some of which share a notify signal, so state and
 * signal have to change together. The lookup, settings and speech services come in from outside
 * and are held by QPointer. The longer operations are coroutines, and whatever they bring back has
 * to be matched against the current generation or session epoch before it touches that state.
 */
#pragma once

#include "models/dict_entry.h"
#include "models/sentence.h"
#include "models/vocab_models.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>

#include <functional>
#include <optional>

class DictQuery;
class DictionarySettingsService;
class LocalDictService;
class MdictService;
class NativeLanguageSource;
class PodcastVocabApi;
class WordPronouncer;

// Returned by addCurrentWord. AlreadySaved is kept apart from Failed so a caller can tell a word
// that needs no saving from one that could not be saved.
enum class VocabAddOutcome { Added, AlreadySaved, Failed };

// The word lookup the user has open: the word, its entry or error, the back history of related
// words, and the words already in the vocabulary. Every fetch takes a new generation; only the
// fetch of the current generation may change what the card shows.
class DictionaryController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentWord READ currentWordText NOTIFY currentWordChanged)
    Q_PROPERTY(bool lookupOpen READ lookupOpen NOTIFY currentWordChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString errorKind READ errorKindName NOTIFY errorKindChanged)
    Q_PROPERTY(bool hasEntry READ hasEntry NOTIFY entryChanged)
    Q_PROPERTY(bool downloadPromptVisible READ downloadPromptVisible NOTIFY downloadPromptVisibleChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY historyChanged)
    Q_PROPERTY(bool addingWord READ addingWord NOTIFY addingWordChanged)
    Q_PROPERTY(bool savedWordsReady READ savedWordsReady NOTIFY savedWordsChanged)
public:
    // The podcast player as the lookup needs it.
    struct Player {
        // Calling an empty std::function throws std::bad_function_call, so a callback that may be
        // left unset has to be tested before use.
        std::function<bool()> playing;
        std::function<void()> pause;
        std::function<void()> resume;
    };
    // One step of the back history. Equality covers both fields, so the same word with `exact`
    // true and with `exact` false makes two different items.
    struct HistoryItem {
        QString word;
        bool exact = false;
        bool operator==(const HistoryItem &) const = default;
    };

    // The service pointers are kept in QPointer members, which do not own their objects and read
    // as null once those are destroyed. Code that uses them after a co_await has to test them
    // again.
    DictionaryController(Player player, DictQuery *query, PodcastVocabApi *vocabApi,
        NativeLanguageSource *language, LocalDictService *localDict, MdictService *mdict,
        DictionarySettingsService *settings, WordPronouncer *pronouncer, QObject *parent = nullptr);
    ~DictionaryController() override;

    void onInit();
    void onClose();

    // The local clock, for the once-a-day download prompt.
    void setClock(std::function<QDateTime()> localNow) { m_localNow = std::move(localNow); }
    // Sign-in, sign-out, a token refresh or a profile change: the saved set belongs to the old
    // session.
    void onSessionChanged();
    // Told of every word the card saved, in the session it was saved in (the vocabulary's lists).
    void setOnWordAdded(std::function<void(const PodcastVocabItem &)> hook) { m_onWordAdded = std::move(hook); }

    // The arguments are taken by value because a coroutine can outlive the caller's variables once
    // it suspends. DictionaryPresenter awaits this before it shows the card and pairs it with
    // endLookup.
    QCoro::Task<> beginLookup(
        std::optional<QString> episodeId, std::optional<Sentence> sentence, QString word);
    // DictionaryPresenter calls this after the card closed for good and also when the card or the
    // settings page throws, whatever state the fetch is in by then.
    Q_INVOKABLE void endLookup();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void lookupWithLlm();
    Q_INVOKABLE void lookupWord(const QString &word);
    Q_INVOKABLE void goBack();
    QCoro::Task<VocabAddOutcome> addCurrentWord();
    QCoro::Task<> speak(std::optional<PronunciationAccent> accent = std::nullopt);
    QCoro::Task<> speakExample(DictExample example);
    QCoro::Task<bool> playMdictAudio(QString reference);
    QCoro::Task<> loadSavedWords();
    QCoro::Task<> beginSettings();
    // Clears the flag and nothing else. The presenter calls it when the settings page returns or
    // throws, before it decides whether the card is shown again.
    Q_INVOKABLE void endSettings() { m_settingsOpen = false; }
    bool settingsOpen() const { return m_settingsOpen; }
    Q_INVOKABLE void beginExternalLookup();
    Q_INVOKABLE void endExternalLookup();
    QCoro::Task<> downloadEcdict();
    Q_INVOKABLE void markDownloadPromptShown();
    // The prompt's close button: hides it and writes nothing.
    Q_INVOKABLE void hideDownloadPrompt() { setPrompt(false); }

    Q_INVOKABLE bool isSaved(const QString &word) const;
    Q_INVOKABLE void forgetSavedWord(const QString &word);
    // Trims both ends and lowercases, but leaves inner spacing alone: "  Look Up " becomes "look
    // up". Words have to pass through the same normalization to compare equal.
    static QString normalize(const QString &word) { return word.trimmed().toLower(); }

    std::optional<QString> currentWord() const { return m_currentWord; }
    // QML gets an empty string when no lookup is open; lookupOpen tells that case from a word that
    // is itself empty.
    QString currentWordText() const { return m_currentWord.value_or(QString()); }
    bool lookupOpen() const { return m_currentWord.has_value(); }
    bool loading() const { return m_loading; }
    std::optional<DictErrorKind> errorKind() const { return m_errorKind; }
    QString errorKindName() const { return m_errorKind ? DictErrorKinds::name(*m_errorKind) : QString(); }
    // Returns a reference into the controller, so a caller that suspends or triggers another fetch
    // needs its own copy.
    const std::optional<DictEntry> &entry() const { return m_entry; }
    bool hasEntry() const { return m_entry.has_value(); }
    bool downloadPromptVisible() const { return m_downloadPromptVisible; }
    QList<HistoryItem> history() const { return m_history; }
    bool canGoBack() const { return !m_history.isEmpty(); }
    bool addingWord() const { return m_addingWord; }
    QSet<QString> savedWords() const { return m_savedWords; }
    bool savedWordsReady() const { return m_savedWordsReady; }
    bool externalLookupOpen() const { return m_externalLookupOpen; }
    bool llmOverride() const { return m_llmOverride; }
    bool exact() const { return m_exact; }
    qint64 generation() const { return m_generation; }
    DictSource effectiveSource() const;
    bool localDictAvailable() const;

Q_SIGNALS:
    void currentWordChanged();
    void loadingChanged();
    void errorKindChanged();
    void entryChanged();
    void downloadPromptVisibleChanged();
    void historyChanged();
    void addingWordChanged();
    void savedWordsChanged();

private:
    void startLookup(const QString &word, bool exact = false);
    void fetch(const QString &word);
    // Word, generation and source are fixed when the fetch starts. If it began as generation 4 and
    // m_generation is 5 when the answer arrives, the answer belongs to an earlier request and must
    // not reach the card.
    QCoro::Task<> fetchFrom(QString word, qint64 generation, DictSource source);
    void acceptEntry(const DictEntry &entry);
    QCoro::Task<> autoPronounce(DictEntry entry, qint64 generation);
    bool pronunciationCurrent(qint64 generation) const;
    void reloadWord();
    QCoro::Task<> speakWithEntry(QString word, std::optional<PronunciationAccent> accent);

    // The members behind the properties are to be changed together with their notify signal; a
    // bare assignment would leave QML bindings on the old value.
    void setLoading(bool on);
    void setError(std::optional<DictErrorKind> kind);
    void setEntry(std::optional<DictEntry> entry);
    void setPrompt(bool on);
    void setCurrentWord(std::optional<QString> word);
    void setHistory(QList<HistoryItem> history);
    void setAdding(bool on);
    void stopMdictAudio();
    void stopPronouncer();

    Player m_player;
    QPointer<DictQuery> m_query;
    QPointer<PodcastVocabApi> m_vocabApi;
    QPointer<NativeLanguageSource> m_language;
    QPointer<LocalDictService> m_localDict;
    QPointer<MdictService> m_mdict;
    QPointer<DictionarySettingsService> m_settings;
    QPointer<WordPronouncer> m_pronouncer;
    std::function<QDateTime()> m_localNow;
    std::function<void(const PodcastVocabItem &)> m_onWordAdded;
    QList<QMetaObject::Connection> m_watchers;

    bool m_loading = false;
    bool m_downloadPromptVisible = false;
    std::optional<DictErrorKind> m_errorKind;
    std::optional<DictEntry> m_entry;
    // Holding a value is what makes a lookup open: currentWord and lookupOpen both derive from
    // this member and share currentWordChanged.
    std::optional<QString> m_currentWord;
    QList<HistoryItem> m_history;
    bool m_addingWord = false;
    QSet<QString> m_savedWords;
    // Announced through savedWordsChanged like the set itself, so a change of this flag alone
    // still needs that signal.
    bool m_savedWordsReady = false;
    bool m_savedWordsRequested = false;
    // Taken anew by every session change, so loads of an old session write nothing.
    quint64 m_userEpoch = 0;
    std::optional<Sentence> m_sentence;
    std::optional<QString> m_episodeId;
    bool m_pausedPlayback = false;
    bool m_externalLookupOpen = false;
    // Not a QML property and without a signal, so it has to be read through settingsOpen() at the
    // moment it matters.
    bool m_settingsOpen = false;
    bool m_closed = false;
    std::optional<QString> m_lastSpokenWord;
    qint64 m_generation = 0;
    bool m_llmOverride = false;
    bool m_exact = false;
};
