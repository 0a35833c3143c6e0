/*
 * Reads an episode's transcript status and tells which translation URLs to try for a language,
 * best first. fromJson does the filtering and the ranking once, so the lookup methods only walk
 * the stored lists in order. Translations can arrive in two shapes, a ranked list of sources per
 * language or a single URL per language, and translationSourcesOf prefers the first.
 */
#include "models/transcript_status.h"

#include "models/json_read.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;
using namespace JsonRead;

// Exact match only; a missing or unknown value reads as None.
TranscriptStatus TranscriptStatuses::parse(const QJsonValue &value)
{
    if (value == QJsonValue(u"queued"_s))
        return TranscriptStatus::Queued;
    if (value == QJsonValue(u"processing"_s))
        return TranscriptStatus::Processing;
    if (value == QJsonValue(u"ready"_s))
        return TranscriptStatus::Ready;
    return TranscriptStatus::None;
}

QString TranscriptStatuses::wireValue(TranscriptStatus status)
{
    switch (status) {
    case TranscriptStatus::Queued:
        return u"queued"_s;
    case TranscriptStatus::Processing:
        return u"processing"_s;
    case TranscriptStatus::Ready:
        return u"ready"_s;
    default:
        return u"none"_s;
    }
}

// A lower rank is tried earlier: source 3 comes first, then 1, then 2. Larger numbers follow in
// their own order, so 4 ranks 7 and 5 ranks 8.
qint64 TranslationSourceUrl::rankOf(qint64 source)
{
    if (source == 3)
        return 0;
    if (source == 1)
        return 1;
    if (source == 2)
        return 2;
    // Adding 3 near the top of the range would overflow, which is undefined for signed integers;
    // the largest sources share the highest rank instead.
    if (source > std::numeric_limits<qint64>::max() - 3)
        return std::numeric_limits<qint64>::max();
    return source + 3;
}

QList<TranslationSourceUrl> EpisodeTranscriptStatus::translationSourcesOf(const QString &lang) const
{
    // The first non-empty list wins outright and is not merged with the single URL for the same
    // language.
    if (translations)
        for (const auto &entry : *translations)
            if (entry.first == lang && !entry.second.isEmpty())
                return entry.second;
    if (translationUrls)
        for (const auto &entry : *translationUrls)
            if (entry.first == lang)
                return { TranslationSourceUrl { 1, entry.second } };
    // The single-URL shape carries no source number, so its entry is reported as source 1.
    return {};
}

QStringList EpisodeTranscriptStatus::translationCandidates(const QString &lang) const
{
    QStringList out;
    for (const TranslationSourceUrl &s : translationSourcesOf(lang))
        out.append(s.url);
    return out;
}

// Joins the languages of both shapes without duplicates: those with ranked sources first, then
// those that have only a single URL.
QStringList EpisodeTranscriptStatus::translationLangs() const
{
    QStringList out;
    if (translations)
        for (const auto &entry : *translations)
            if (!out.contains(entry.first))
                out.append(entry.first);
    if (translationUrls)
        for (const auto &entry : *translationUrls)
            if (!out.contains(entry.first))
                out.append(entry.first);
    return out;
}

EpisodeTranscriptStatus EpisodeTranscriptStatus::fromJson(const QJsonObject &json)
{
    EpisodeTranscriptStatus s;
    s.showId = text(json.value(u"show_id"_s));
    s.rssGuid = text(json.value(u"rss_guid"_s));
    // The value goes through text() first, so parse compares a string whatever kind was sent.
    s.status = TranscriptStatuses::parse(QJsonValue(text(json.value(u"status"_s))));
    s.episodeId = nullableText(json.value(u"episode_id"_s));
    s.transcriptUrl = nullableText(json.value(u"transcript_url"_s));

    const QJsonValue urls = json.value(u"translation_urls"_s);
    if (urls.isObject()) {
        QList<QPair<QString, QString>> out;
        const QJsonObject o = urls.toObject();
        // QJsonObject iterates in key order, so languages are stored sorted by key and not in the
        // order of the body.
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString url = text(it.value());
            if (!it.key().isEmpty() && !url.isEmpty())
                out.append({ it.key(), url });
        }
        // Set only when something usable was found, so a field that is set holds at least one
        // entry; the same goes for translations below.
        if (!out.isEmpty())
            s.translationUrls = out;
    }

    const QJsonValue translations = json.value(u"translations"_s);
    if (translations.isObject()) {
        QList<QPair<QString, QList<TranslationSourceUrl>>> out;
        const QJsonObject o = translations.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            // One malformed language is skipped without losing the others.
            if (it.key().isEmpty() || !it.value().isArray())
                continue;
            QList<TranslationSourceUrl> sources;
            for (const QJsonObject &e : objects(it.value())) {
                const auto source = truncatedNumber(e.value(u"source"_s));
                const QString url = text(e.value(u"url"_s));
                if (source && !url.isEmpty())
                    sources.append({ *source, url });
            }
            // A language whose sources were all unusable is not stored, so it is not listed and a
            // single URL for it can still be used.
            if (sources.isEmpty())
                continue;
            // Sources 2, 5, 3, 1 end up as 3, 1, 2, 5. The sort is stable, so entries of equal
            // rank keep the order they were sent in.
            std::stable_sort(sources.begin(), sources.end(), [](const auto &a, const auto &b) {
                return TranslationSourceUrl::rankOf(a.source) < TranslationSourceUrl::rankOf(b.source);
            });
            out.append({ it.key(), sources });
        }
        if (!out.isEmpty())
            s.translations = out;
    }

    // 0 stands for a duration that is missing or not a number.
    s.transcriptAudioDurationMs = truncatedNumber(json.value(u"transcript_audio_duration_ms"_s)).value_or(0);
    s.fingerprintUrl = nullableText(json.value(u"fingerprint_url"_s));
    s.daiState = ShowDaiStates::parse(json.value(u"dai_state"_s));
    return s;
}

// A status for an episode about which only the identity is known; the other fields keep their
// defaults.
EpisodeTranscriptStatus EpisodeTranscriptStatus::none(const QString &showId, const QString &rssGuid)
{
    EpisodeTranscriptStatus s;
    s.showId = showId;
    s.rssGuid = rssGuid;
    return s;
}
