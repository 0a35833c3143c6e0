#pragma once

#include "models/vocab_models.h"
#include "services/api/api_client.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// The user's vocabulary on the server. `enhancedFlag` tells, at each request, whether the
// enhanced offline dictionary is chosen (false when not given).
class PodcastVocabApi : public QObject {
    Q_OBJECT
public:
    static constexpr int activityDays = 371;

    struct NewWord {
        QString word;
        QString lang;
        std::optional<QString> episodeId;
        std::optional<qint64> timestampMs; // start of the sentence the word was met in
        std::optional<QString> contextSentence;
    };

    PodcastVocabApi(ApiClient *client, std::function<bool()> enhancedFlag, QObject *parent = nullptr);

    // "new", then "learning", then "mastered". Virtual, as is addVocab, for the lookup tests.
    virtual QCoro::Task<QList<PodcastVocabItem>> listVocab(std::optional<QString> lang = std::nullopt);
    // The same words, each already in a block of its own for sharing (made on the worker that
    // reads them).
    QCoro::Task<QList<std::shared_ptr<const PodcastVocabItem>>> listVocabShared(std::optional<QString> lang);
    QCoro::Task<QList<PodcastVocabItem>> dueVocab(std::optional<QString> lang);
    // How many words dueVocab would give; the words themselves never leave the worker.
    QCoro::Task<int> dueVocabCount(std::optional<QString> lang);
    QCoro::Task<PodcastVocabItem> getVocab(QString id, std::optional<QString> lang);
    // `tzOffsetMinutes`: local offset from UTC, east positive.
    QCoro::Task<VocabActivity> activity(int tzOffsetMinutes);
    virtual QCoro::Task<PodcastVocabItem> addVocab(NewWord word);
    QCoro::Task<PodcastVocabItem> reviewVocab(QString id, ReviewRating rating);
    // A refused deletion (a non-zero envelope code) throws like any other failure.
    QCoro::Task<> deleteVocab(QString id);

private:
    ApiPath::Query languageQuery(const std::optional<QString> &lang) const;
    bool enhanced() const { return m_enhancedFlag && m_enhancedFlag(); }

    QPointer<ApiClient> m_client;
    std::function<bool()> m_enhancedFlag;
};
