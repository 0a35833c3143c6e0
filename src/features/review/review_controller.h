#pragma once

#include "models/vocab_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class PodcastDictApi;
class PodcastVocabApi;
class WordPronouncer;

// One round of flashcard review over the words the server says are due. The server alone
// schedules: a rating is sent at once and the card moves on only when the server accepted it.
class ReviewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ReviewScreens makes it")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(bool lookingUp READ lookingUp NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(bool flipped READ flipped NOTIFY changed)
    Q_PROPERTY(bool finished READ isFinished NOTIFY changed)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(int reviewedCount READ reviewedCount NOTIFY changed)
    Q_PROPERTY(int forgotCount READ forgotCount NOTIFY changed)
    Q_PROPERTY(int fuzzyCount READ fuzzyCount NOTIFY changed)
    Q_PROPERTY(int knownCount READ knownCount NOTIFY changed)
    Q_PROPERTY(QString cardId READ cardId NOTIFY changed)
    Q_PROPERTY(QString cardWord READ cardWord NOTIFY changed)
    Q_PROPERTY(QString cardPhonetic READ cardPhonetic NOTIFY changed)
    Q_PROPERTY(QString cardDefinition READ cardDefinition NOTIFY changed)
    Q_PROPERTY(QString cardSentence READ cardSentence NOTIFY changed)
    Q_PROPERTY(QString cardClock READ cardClock NOTIFY changed)
    // The lexicon's picture of the card's word; empty when it has none.
    Q_PROPERTY(QString cardImageUrl READ cardImageUrl NOTIFY changed)
public:
    struct Services {
        PodcastVocabApi *vocabApi = nullptr;
        PodcastDictApi *dictApi = nullptr;
        std::function<std::optional<QString>()> nativeLanguage; // none: no language
        std::function<QString(const QString &key)> translate; // none: the key
        // Made on the first speak, owned by the controller; none: nothing is said.
        std::function<WordPronouncer *(QObject *owner)> makePronouncer;
        QString glimraHost; // the dictionary host of the lexicon's pictures; empty: none
    };

    explicit ReviewController(Services services, QObject *parent = nullptr);

    void onInit();
    void onClose();

    Q_INVOKABLE void load();
    QCoro::Task<> loadTask();
    Q_INVOKABLE bool flip();
    // 0 forgot, 1 fuzzy, 2 known; a refused rating emits submitFailed.
    Q_INVOKABLE void rate(int rating);
    QCoro::Task<bool> rateTask(ReviewRating rating);
    // The review's keys: Space and Enter turn the card, 1, 2 and 3 rate it (forgot, fuzzy,
    // known; ignored while a rating is on its way). True when the key was the review's.
    Q_INVOKABLE bool handleKey(int key, int modifiers);
    Q_INVOKABLE void lookupWithLlm();
    QCoro::Task<bool> lookupTask();
    // Says the current card's word (lexicon clips, then speech).
    Q_INVOKABLE void speak();
    WordPronouncer *pronouncer() const;

    bool loading() const { return m_loading; }
    bool submitting() const { return m_submitting; }
    bool lookingUp() const { return m_lookingUp; }
    QString errorText() const { return m_error.value_or(QString()); }
    int total() const { return int(m_queue.size()); }
    int index() const { return m_index; }
    bool flipped() const { return m_flipped; }
    bool isFinished() const { return !m_loading && m_index >= total(); }
    QString progressLabel() const;
    double progress() const;
    int reviewedCount() const { return m_reviewed; }
    int forgotCount() const { return m_forgot; }
    int fuzzyCount() const { return m_fuzzy; }
    int knownCount() const { return m_known; }
    const QList<PodcastVocabItem> &queue() const { return m_queue; }
    const PodcastVocabItem *currentCard() const;
    QString cardId() const;
    QString cardWord() const;
    QString cardPhonetic() const;
    QString cardDefinition() const;
    QString cardSentence() const;
    QString cardClock() const;
    QString cardImageUrl() const;

Q_SIGNALS:
    void changed();
    void submitFailed();
    void lookupFailed();

private:
    void tally(ReviewRating rating);
    void advance();
    QString tr(const QString &key) const;

    Services m_services;
    QPointer<WordPronouncer> m_pronouncer;
    QList<PodcastVocabItem> m_queue;
    int m_index = 0;
    bool m_flipped = false;
    bool m_loading = true;
    bool m_submitting = false;
    bool m_lookingUp = false;
    bool m_closed = false;
    std::optional<QString> m_error;
    int m_reviewed = 0;
    int m_forgot = 0;
    int m_fuzzy = 0;
    int m_known = 0;
};
