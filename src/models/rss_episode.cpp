/*
 * Converts a feed episode to and from its JSON object in the feed cache, and compares and hashes
 * episodes. The writer leaves out unset optionals and false flags, and the reader takes their
 * absence as unset or false, so the two must change together. Equality and hash cover the same
 * fields; a new field belongs in both of them as well as in the writer and the reader.
 */
#include "rss_episode.h"

#include "utils/date_text.h"
#include "utils/text_spaces.h"

#include <QHashFunctions>
#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace {

// Null, absent, list and object values all give "", so fromCacheJson needs no shape checks of its
// own.
QString textOf(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Double:
        return v.toVariant().toString();
    default:
        return {};
    }
}

// An integer is kept; any other value is read as the digits of its text. A number with a
// fraction is not an integer.
std::optional<qint64> nullableInt(const QJsonValue &v)
{
    if (v.isDouble()) {
        const QVariant var = v.toVariant();
        // The variant holds a LongLong only when the JSON value is stored as an integer, so 1500.5
        // ends in none and is not rounded.
        if (var.typeId() == QMetaType::LongLong)
            return var.toLongLong();
        return std::nullopt;
    }
    if (v.isString()) {
        const QString s = v.toString();
        // Decimal digits with an optional sign, nothing else.
        qsizetype i = (s.startsWith(u'-') || s.startsWith(u'+')) ? 1 : 0;
        // Catches the empty string and a lone sign.
        if (i >= s.size())
            return std::nullopt;
        // toLongLong alone would also accept surrounding blanks, so " 12" has to be turned away
        // here.
        for (qsizetype j = i; j < s.size(); ++j)
            if (s[j] < u'0' || s[j] > u'9')
                return std::nullopt;
        // Digits can still exceed 64 bits; ok is then false and the result is none.
        bool ok = false;
        const qint64 n = s.toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

} // namespace

QJsonObject RssEpisode::toCacheJson() const
{
    QJsonObject o;
    o.insert(u"guid"_s, guid);
    o.insert(u"title"_s, title);
    if (publishedAt)
        o.insert(u"published_at"_s, DateText::formatIsoUtc(*publishedAt));
    if (durationMs)
        o.insert(u"duration_ms"_s, *durationMs);
    o.insert(u"audio_url"_s, audioUrl);
    o.insert(u"description"_s, description);
    if (imageUrl)
        o.insert(u"image_url"_s, *imageUrl);
    if (isExplicit)
        o.insert(u"explicit"_s, true);
    if (guidIsFallback)
        o.insert(u"guid_is_fallback"_s, true);
    return o;
}

RssEpisode RssEpisode::fromCacheJson(const QJsonObject &json)
{
    RssEpisode e;
    e.guid = textOf(json.value(u"guid"_s));
    e.title = textOf(json.value(u"title"_s));
    const QString published = textOf(json.value(u"published_at"_s));
    if (!published.isEmpty())
        e.publishedAt = DateText::parseIso8601(published);
    e.durationMs = nullableInt(json.value(u"duration_ms"_s));
    e.audioUrl = textOf(json.value(u"audio_url"_s));
    e.description = textOf(json.value(u"description"_s));
    // Trimming before the empty check keeps the field's rule that an image URL is never empty when
    // present.
    const QString image = TextSpaces::trimmed(textOf(json.value(u"image_url"_s)));
    if (!image.isEmpty())
        e.imageUrl = image;
    // Only the JSON boolean true counts; 1 or "true" reads as false.
    e.isExplicit = json.value(u"explicit"_s) == QJsonValue(true);
    e.guidIsFallback = json.value(u"guid_is_fallback"_s) == QJsonValue(true);
    return e;
}

bool operator==(const RssEpisode &a, const RssEpisode &b)
{
    return a.guid == b.guid && a.guidIsFallback == b.guidIsFallback && a.title == b.title
        && a.publishedAt == b.publishedAt && a.durationMs == b.durationMs && a.audioUrl == b.audioUrl
        && a.description == b.description && a.imageUrl == b.imageUrl && a.isExplicit == b.isExplicit;
}

// Equal episodes must hash alike, so each field enters in a form that agrees with operator==.
size_t qHash(const RssEpisode &e, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, e.guid);
    seed = combine(seed, e.guidIsFallback);
    seed = combine(seed, e.title);
    // Dates compare as instants, so the instant is hashed: 10:00Z and 12:00+02:00 give the same
    // value. The smallest qint64 stands for an unset date.
    seed = combine(
        seed, e.publishedAt ? e.publishedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
    seed = combine(seed, e.durationMs.value_or(std::numeric_limits<qint64>::min()));
    seed = combine(seed, e.audioUrl);
    seed = combine(seed, e.description);
    seed = combine(seed, e.imageUrl.value_or(QString()));
    // An unset URL and an empty one look the same in the step above; this tells them apart.
    seed = combine(seed, e.imageUrl.has_value());
    seed = combine(seed, e.isExplicit);
    return seed;
}
