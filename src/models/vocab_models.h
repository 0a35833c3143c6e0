/*
 * Holds the vocabulary data exchanged with the backend: saved words, the rating given in a review,
 * and study counts per day. Each structure is a plain value filled by its own fromJson. Optional
 * members keep "not sent" apart from a real value.
 */
#pragma once

#include "models/dict_entry.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

enum class ReviewRating { Forgot, Fuzzy, Known };

namespace ReviewRatings {
QString wireValue(ReviewRating rating);
} // namespace ReviewRatings

// One saved word as the backend sends it.
struct PodcastVocabItem {
    QString id;
    QString word;
    std::optional<QString> phonetic;
    std::optional<QString> definition;
    QList<DictSense> senses;
    std::optional<QString> episodeId;
    std::optional<qint64> timestampMs;
    std::optional<QString> contextSentence;
    std::optional<QString> wordStatus;
    std::optional<QDateTime> nextReviewAt; // UTC
    std::optional<QDateTime> createdAt; // UTC
    std::optional<QString> showId;
    std::optional<QString> rssGuid;
    std::optional<QString> audioUrl;
    std::optional<QString> episodeTitle;
    std::optional<qint64> episodeDurationMs;
    std::optional<QString> showTitle;
    std::optional<QString> showCoverUrl;
    std::optional<QString> glimraId;
    qint64 glimraMedia = 0;

    // Tests presence and not content: an address or guid that is present but empty still counts.
    bool canPlaySource() const { return audioUrl && rssGuid; }
    static PodcastVocabItem fromJson(const QJsonObject &json);
};

struct VocabActivityDay {
    qint64 added = 0;
    qint64 reviewed = 0;
    friend bool operator==(const VocabActivityDay &, const VocabActivityDay &) = default;
};

// The study activity by local calendar date.
struct VocabActivity {
    QMap<QDate, VocabActivityDay> days;
    qint64 currentStreak = 0;
    qint64 longestStreak = 0;
    qint64 activeDays = 0;

    // Converts the time to local time before taking its date. No value means the date has no
    // entry, which differs from an entry whose counts are both 0.
    std::optional<VocabActivityDay> on(const QDateTime &time) const;
    static VocabActivity fromJson(const QJsonObject &json);
};
