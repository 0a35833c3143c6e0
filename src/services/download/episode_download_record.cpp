/*
 * Converts the subtitle meta to and from its stored JSON and makes derived copies of a download
 * record. encode() joins the text by hand to fix the key order. Reading goes from tryParse, which
 * rejects text that is not a JSON object, to fromJson, which forgives single fields: a value of
 * the wrong type is converted or dropped, and the rest is still used.
 */
#include "services/download/episode_download_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString jsonText(const QJsonValue &v)
{
    // QJsonDocument holds an array or an object at the top, not a bare value, so the value is
    // wrapped in an array and the two brackets are cut off: ["a"] becomes "a" with its quotes and
    // escapes intact.
    const QByteArray wrapped = QJsonDocument(QJsonArray { v }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The text form of a JSON value, as other writers may have put numbers or flags there.
QString textForm(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    default:
        // Numbers, arrays and objects keep their compact JSON form, so an id stored as 42 reads as
        // "42".
        return jsonText(v);
    }
}

// A JSON number truncated toward zero; nothing when it is not finite or not an int64.
std::optional<qint64> truncated(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    // toInteger returns its default for a number that is not a whole int64, so the minimum serves
    // as the mark for "not exact". 3.7 ends up there and is cut to 3 below; large whole numbers
    // keep all their digits by not passing through a double.
    const qint64 exact = v.toInteger(std::numeric_limits<qint64>::min());
    if (exact != std::numeric_limits<qint64>::min())
        return exact;
    const double d = std::trunc(v.toDouble());
    // The bounds lie just inside the int64 range of about 9.22e18, because casting a double
    // outside it is undefined.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18)
        return std::nullopt;
    return qint64(d);
}

} // namespace

QString SubtitleCacheMeta::encode() const
{
    // QJsonObject would sort the keys itself, hence the joined parts. An episode id of "7" with a
    // fingerprint gives {"episode_id":"7","fingerprint":true}.
    QStringList parts;
    if (episodeId)
        parts << QStringLiteral("\"episode_id\":") + jsonText(*episodeId);
    if (transcriptAudioDurationMs > 0)
        parts << QStringLiteral("\"transcript_audio_duration_ms\":")
                + QString::number(transcriptAudioDurationMs);
    if (!translations.isEmpty())
        parts << QStringLiteral("\"translations\":")
                + QString::fromUtf8(
                    QJsonDocument(QJsonArray::fromStringList(translations)).toJson(QJsonDocument::Compact));
    if (!translationSources.isEmpty()) {
        QStringList entries;
        // QMap iterates in key order, so equal maps give equal text whatever the order of
        // insertion.
        for (auto it = translationSources.cbegin(); it != translationSources.cend(); ++it)
            entries << jsonText(it.key()) + QLatin1Char(':') + QString::number(it.value());
        parts << QStringLiteral("\"translation_sources\":{") + entries.join(QLatin1Char(','))
                + QLatin1Char('}');
    }
    if (fingerprint)
        parts << QStringLiteral("\"fingerprint\":true");
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

std::optional<SubtitleCacheMeta> SubtitleCacheMeta::tryParse(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    // An array at the top counts as unreadable too. "{}" is valid and gives a meta with nothing
    // set, which differs from none.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return fromJson(doc.object());
}

SubtitleCacheMeta SubtitleCacheMeta::fromJson(const QJsonObject &json)
{
    SubtitleCacheMeta m;
    const QJsonValue id = json.value(QLatin1String("episode_id"));
    // A null id is treated like an absent one; otherwise textForm would turn it into the text
    // "null".
    if (!id.isUndefined() && !id.isNull())
        m.episodeId = textForm(id);
    // A duration is positive or unknown (0); a negative one would not survive encode().
    m.transcriptAudioDurationMs = std::max<qint64>(
        0, truncated(json.value(QLatin1String("transcript_audio_duration_ms"))).value_or(0));
    const QJsonValue translations = json.value(QLatin1String("translations"));
    if (translations.isArray())
        for (const QJsonValue &v : translations.toArray())
            m.translations << textForm(v);
    const QJsonValue sources = json.value(QLatin1String("translation_sources"));
    if (sources.isObject()) {
        const QJsonObject o = sources.toObject();
        // An entry without a usable number is skipped while its language may stay in
        // `translations`; cachedSource then answers 1 for it.
        for (auto it = o.begin(); it != o.end(); ++it)
            if (const auto n = truncated(it.value()))
                m.translationSources.insert(it.key(), *n);
    }
    // Just the JSON value true counts; 1 or the string "true" leaves the flag off.
    m.fingerprint = json.value(QLatin1String("fingerprint")) == QJsonValue(true);
    return m;
}

EpisodeDownloadRecord EpisodeDownloadRecord::copyWith(const QDateTime &updated, std::optional<bool> newDone,
    std::optional<qint64> newAudioBytes, std::optional<QString> newCoverPath,
    std::optional<SubtitleCacheMeta> newSubtitleMeta) const
{
    // Starts from a full copy, so a field added to the record later is carried over without a
    // change here.
    EpisodeDownloadRecord r = *this;
    r.updatedAt = updated;
    if (newDone)
        r.done = *newDone;
    if (newAudioBytes)
        r.audioBytes = *newAudioBytes;
    if (newCoverPath)
        r.coverPath = std::move(newCoverPath);
    if (newSubtitleMeta)
        r.subtitleMeta = std::move(newSubtitleMeta);
    return r;
}

RssEpisode EpisodeDownloadRecord::toEpisode() const
{
    RssEpisode e;
    e.guid = rssGuid;
    e.guidIsFallback = false;
    e.title = title;
    e.durationMs = durationMs;
    e.audioUrl = audioUrl;
    e.imageUrl = coverUrl;
    e.isExplicit = isExplicit;
    return e;
}
