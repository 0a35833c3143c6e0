#pragma once

#include "models/dict_entry.h"
#include "models/vocab_models.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class PodcastDictApi;
class PodcastVocabApi;
class WordPronouncer;
namespace AppNav {
struct EpisodePlayerRequest;
}

// One saved word's page: the item, its senses looked up afresh (offline, online or AI by a
// fixed order), the sentence it came from and its schedule. Each page has its own controller
// for its own id, so two word pages never show each other's word.
class VocabDetailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ReviewScreens makes it")
    Q_PROPERTY(QString vocabId READ vocabId CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool dictLoading READ dictLoading NOTIFY changed)
    Q_PROPERTY(bool notFound READ notFound NOTIFY changed)
    Q_PROPERTY(bool lookupFailed READ lookupFailed NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasItem READ hasItem NOTIFY changed)
    Q_PROPERTY(QString word READ word NOTIFY changed)
    Q_PROPERTY(QString phoneticLabel READ phoneticLabel NOTIFY changed)
    Q_PROPERTY(int group READ group NOTIFY changed) // a VocabGroup
    Q_PROPERTY(QString storedDefinition READ storedDefinition NOTIFY changed)
    Q_PROPERTY(QVariantList senses READ senses NOTIFY changed)
    Q_PROPERTY(QString contextSentence READ contextSentence NOTIFY changed)
    Q_PROPERTY(QString sourceTitle READ sourceTitle NOTIFY changed) // empty: "Source episode"
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY changed)
    Q_PROPERTY(QString clockLabel READ clockLabel NOTIFY changed) // empty: no timestamp
    Q_PROPERTY(bool canPlaySource READ canPlaySource NOTIFY changed)
    Q_PROPERTY(QString createdLabel READ createdLabel NOTIFY changed)
public:
    struct Services {
        PodcastVocabApi *vocabApi = nullptr;
        PodcastDictApi *dictApi = nullptr;
        std::function<std::optional<QString>()> nativeLanguage;
        std::function<bool()> enhanced; // none: false
        // None, or not ready: no offline dictionary. May throw on a store error.
        std::function<bool()> offlineReady;
        std::function<std::optional<DictEntry>(const QString &word, bool enhanced)> offlineLookup;
        std::function<void(const PodcastVocabItem &)> onDeleted;
        std::function<void(const AppNav::EpisodePlayerRequest &)> openEpisode;
        std::function<QDateTime()> localNow; // none: the system clock
        std::function<QString(const QString &key)> translate; // none: the key
        // Made on the first speak, owned by the controller; none: nothing is said.
        std::function<WordPronouncer *(QObject *owner)> makePronouncer;
    };

    VocabDetailController(QString vocabId, Services services, QObject *parent = nullptr);

    void onInit() { load(); }
    void onClose();

    Q_INVOKABLE void load();
    QCoro::Task<> loadTask();
    QCoro::Task<> lookupDefinitions(QString word, bool useLlm = false);
    Q_INVOKABLE void retryLookup();
    Q_INVOKABLE void lookupWithLlm();
    // Emits removed(true) and tells onDeleted when the server deleted the word.
    Q_INVOKABLE void remove();
    QCoro::Task<bool> deleteWord();
    Q_INVOKABLE void playFromSource();
    // Says the word: with the looked-up entry's lexicon clip when the entry is of this word.
    Q_INVOKABLE void speak();
    WordPronouncer *pronouncer() const;
    Q_INVOKABLE QString nextReviewLabel() const;

    const QString &vocabId() const { return m_id; }
    bool loading() const { return m_loading; }
    bool dictLoading() const { return m_dictLoading; }
    bool notFound() const { return m_notFound; }
    bool lookupFailed() const { return m_lookupFailed; }
    bool lastUseLlm() const { return m_lastUseLlm; }
    bool deleting() const { return m_deleting; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasItem() const { return m_item.has_value(); }
    const std::optional<PodcastVocabItem> &item() const { return m_item; }
    const std::optional<DictEntry> &entry() const { return m_entry; }
    QString word() const { return m_item ? m_item->word : QString(); }
    QString phoneticLabel() const;
    int group() const;
    QString storedDefinition() const;
    QVariantList senses() const;
    QString contextSentence() const;
    QString sourceTitle() const;
    QString coverUrl() const;
    QString clockLabel() const;
    bool canPlaySource() const { return m_item && m_item->canPlaySource(); }
    QString createdLabel() const;

    // Whole local calendar days from `localNow` to `at` (negative in the past).
    static qint64 daysFromNow(const QDateTime &at, const QDateTime &localNow);
    static QString formatYmd(const QDateTime &at);

Q_SIGNALS:
    void changed();
    void removed(bool ok);

private:
    QString tr(const QString &key) const;
    QDateTime now() const;

    QString m_id;
    Services m_services;
    QPointer<WordPronouncer> m_pronouncer;
    std::optional<PodcastVocabItem> m_item;
    std::optional<DictEntry> m_entry;
    std::optional<QString> m_error;
    bool m_loading = true;
    bool m_dictLoading = false;
    bool m_notFound = false;
    bool m_lookupFailed = false;
    bool m_lastUseLlm = false;
    bool m_deleting = false;
    bool m_closed = false;
};
