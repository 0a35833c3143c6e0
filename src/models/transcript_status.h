#pragma once

#include "models/moderation_models.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

enum class TranscriptStatus { None, Queued, Processing, Ready };

namespace TranscriptStatuses {
// "queued", "processing" and "ready" exactly; anything else, absence included, is None.
TranscriptStatus parse(const QJsonValue &value);
QString wireValue(TranscriptStatus status); // "none" for None
} // namespace TranscriptStatuses

// The key of one episode's transcript.
struct TranscriptRef {
    QString showId;
    QString rssGuid;
    // show id + "|" + guid: the key of the status maps and of downloads.
    QString key() const { return showId + u'|' + rssGuid; }
    friend bool operator==(const TranscriptRef &, const TranscriptRef &) = default;
};

inline size_t qHash(const TranscriptRef &ref, size_t seed = 0)
{
    return qHashMulti(seed, ref.showId, ref.rssGuid);
}

// One downloadable translation: the producer's source number and its address.
struct TranslationSourceUrl {
    qint64 source = 0;
    QString url;
    // Lower first: 3, then 1, then 2, then any other s as s + 3.
    static qint64 rankOf(qint64 source);
    friend bool operator==(const TranslationSourceUrl &, const TranslationSourceUrl &) = default;
};

// What the backend knows about one episode's transcript.
struct EpisodeTranscriptStatus {
    QString showId;
    QString rssGuid;
    TranscriptStatus status = TranscriptStatus::None;
    std::optional<QString> episodeId;
    std::optional<QString> transcriptUrl;
    std::optional<QList<QPair<QString, QString>>> translationUrls; // language -> address
    std::optional<QList<QPair<QString, QList<TranslationSourceUrl>>>> translations; // ranked
    qint64 transcriptAudioDurationMs = 0; // 0: unknown
    std::optional<QString> fingerprintUrl;
    ShowDaiState daiState = ShowDaiState::Unknown;

    TranscriptRef ref() const { return { showId, rssGuid }; }
    // Ranked sources of one language; "translation_urls" (as source 1) only when
    // "translations" has none for it.
    QList<TranslationSourceUrl> translationSourcesOf(const QString &lang) const;
    // The addresses of translationSourcesOf, in the same order.
    QStringList translationCandidates(const QString &lang) const;
    // Languages with any known translation: those of "translations" first, then the others
    // of "translation_urls".
    QStringList translationLangs() const;

    static EpisodeTranscriptStatus fromJson(const QJsonObject &json);
    // An episode the backend did not report.
    static EpisodeTranscriptStatus none(const QString &showId, const QString &rssGuid);

    friend bool operator==(const EpisodeTranscriptStatus &, const EpisodeTranscriptStatus &) = default;
};
