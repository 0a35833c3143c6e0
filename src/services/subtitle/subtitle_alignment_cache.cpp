/*
 * Converts alignments to JSON and back, and keeps them all in one JSON object under a single store
 * key, with one member per show and guid. Reading and writing both load that whole object through
 * readMap; a write adds its entry, drops the oldest ones above the limit and puts the whole object
 * back. Decoding is strict, so a malformed record reads as a miss and the alignment is simply
 * worked out again.
 */
#include "subtitle_alignment_cache.h"

#include "services/storage/key_value_store.h"

#include <QJsonArray>
#include <QVariant>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A JSON number with an integral value that fits 64 bits.
std::optional<qint64> integer(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    // Qt can hold JSON integers as 64-bit values, and this path returns them exactly, where a
    // double would round above 2^53.
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int)
        return var.toLongLong();
    const double d = v.toDouble();
    // Accepts 5.0 but not 5.5. The limit lies just under 2^63, about 9.223e18, so the cast below
    // cannot overflow.
    if (!std::isfinite(d) || std::trunc(d) != d || std::abs(d) >= 9.2e18)
        return std::nullopt;
    return qint64(d);
}

// An integer or null; no value at all when the shape is wrong.
bool integerOrNull(const QJsonValue &v, std::optional<qint64> *out)
{
    // Null is a valid answer with no value. A missing key arrives as undefined, which is not null,
    // and so fails in integer().
    if (v.isNull()) {
        out->reset();
        return true;
    }
    *out = integer(v);
    return out->has_value();
}

QJsonValue orNull(const std::optional<qint64> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Dates are limited to what a date-time can hold (100,000,000 days either side of 1970).
constexpr qint64 maxEpochMs = 8'640'000'000'000'000;

} // namespace

QJsonObject CachedSubtitleAlignment::toJson() const
{
    QJsonArray segments;
    // Stored as start, then offset, the reverse of the field order in FingerprintPiece. fromJson
    // swaps them back, so both sides must change together.
    for (const FingerprintPiece &piece : alignment.pieces)
        segments.append(QJsonArray { piece.playerStartMs, piece.offsetMs });
    QJsonArray ranges;
    for (const FingerprintAdRange &range : alignment.adRanges)
        ranges.append(QJsonArray {
            range.startMs, range.endMs, orNull(range.offsetBeforeMs), orNull(range.offsetAfterMs) });
    // Unknown values are written as explicit nulls rather than left out, because fromJson rejects
    // a record that lacks one of these keys.
    return QJsonObject {
        { u"fingerprint_url"_s, fingerprintUrl },
        { u"transcript_ms"_s, transcriptMs },
        { u"player_ms"_s, playerMs },
        { u"audio_bytes"_s, orNull(audioBytes) },
        { u"coverage"_s, alignment.coverage },
        { u"segments"_s, segments },
        { u"ad_ranges"_s, ranges },
        { u"saved_at"_s, savedAt.toMSecsSinceEpoch() },
    };
}

// All or nothing: one missing or mistyped field discards the whole record, so callers never get a
// partly filled alignment.
std::optional<CachedSubtitleAlignment> CachedSubtitleAlignment::fromJson(const QJsonObject &json)
{
    CachedSubtitleAlignment entry;
    const QJsonValue url = json.value(u"fingerprint_url"_s);
    if (!url.isString())
        return std::nullopt;
    entry.fingerprintUrl = url.toString();
    const auto transcript = integer(json.value(u"transcript_ms"_s));
    const auto player = integer(json.value(u"player_ms"_s));
    if (!transcript || !player)
        return std::nullopt;
    entry.transcriptMs = *transcript;
    entry.playerMs = *player;
    if (!json.contains(u"audio_bytes"_s) || !integerOrNull(json.value(u"audio_bytes"_s), &entry.audioBytes))
        return std::nullopt;
    const QJsonValue coverage = json.value(u"coverage"_s);
    if (!coverage.isDouble())
        return std::nullopt;
    entry.alignment.coverage = coverage.toDouble();

    const QJsonValue segments = json.value(u"segments"_s);
    if (!segments.isArray())
        return std::nullopt;
    for (const QJsonValue &item : segments.toArray()) {
        const QJsonArray pair = item.toArray();
        // toArray() gives an empty array for other types, so the type is tested as well. Elements
        // after the second are ignored.
        if (!item.isArray() || pair.size() < 2)
            return std::nullopt;
        const auto start = integer(pair.at(0));
        const auto offset = integer(pair.at(1));
        if (!start || !offset)
            return std::nullopt;
        entry.alignment.pieces.append({ *offset, *start });
    }

    const QJsonValue ranges = json.value(u"ad_ranges"_s);
    if (!ranges.isArray())
        return std::nullopt;
    for (const QJsonValue &item : ranges.toArray()) {
        const QJsonArray r = item.toArray();
        if (!item.isArray() || r.size() < 4)
            return std::nullopt;
        FingerprintAdRange range;
        const auto start = integer(r.at(0));
        const auto end = integer(r.at(1));
        // The two offsets may be null, but start and end must be numbers.
        if (!start || !end || !integerOrNull(r.at(2), &range.offsetBeforeMs)
            || !integerOrNull(r.at(3), &range.offsetAfterMs))
            return std::nullopt;
        range.startMs = *start;
        range.endMs = *end;
        entry.alignment.adRanges.append(range);
    }

    const auto savedAt = integer(json.value(u"saved_at"_s));
    // Checked before the date is built, so an out-of-range number never reaches the conversion.
    if (!savedAt || std::abs(*savedAt) > maxEpochMs)
        return std::nullopt;
    entry.savedAt = QDateTime::fromMSecsSinceEpoch(*savedAt);
    if (!entry.savedAt.isValid())
        return std::nullopt;
    return entry;
}

QString KeyValueSubtitleAlignmentCache::entryKey(const QString &showId, const QString &rssGuid)
{
    // The zero character keeps the two parts apart; without it "ab" with "c" and "a" with "bc"
    // would share the key "abc".
    return showId + QChar(0) + rssGuid;
}

// Without a store, or when the stored value is not an object, the map is empty. The next write
// then replaces such a value with a fresh map.
QJsonObject KeyValueSubtitleAlignmentCache::readMap() const
{
    const QJsonValue stored = m_store ? m_store->value(QLatin1String(storeKey)) : QJsonValue();
    return stored.isObject() ? stored.toObject() : QJsonObject();
}

std::optional<CachedSubtitleAlignment> KeyValueSubtitleAlignmentCache::read(
    const QString &showId, const QString &rssGuid) const
{
    const QJsonValue v = readMap().value(entryKey(showId, rssGuid));
    if (!v.isObject())
        return std::nullopt;
    return CachedSubtitleAlignment::fromJson(v.toObject());
}

QFuture<void> KeyValueSubtitleAlignmentCache::write(
    const QString &showId, const QString &rssGuid, const CachedSubtitleAlignment &entry)
{
    if (!m_store)
        return QtFuture::makeReadyFuture();
    QJsonObject map = readMap();
    // Inserted before the size test, so renewing an existing entry does not grow the map and
    // normally evicts nothing.
    map.insert(entryKey(showId, rssGuid), entry.toJson());
    if (map.size() > maxEntries) {
        const auto savedAt = [&map](const QString &key) -> qint64 {
            const QJsonValue v = map.value(key);
            // An entry whose time cannot be read counts as 0, which places it ahead of entries
            // dated after 1970 for removal.
            return v.isObject() ? integer(v.toObject().value(u"saved_at"_s)).value_or(0) : 0;
        };
        QStringList keys = map.keys();
        std::vector<std::pair<qint64, QString>> byAge;
        byAge.reserve(size_t(keys.size()));
        for (const QString &key : keys)
            byAge.emplace_back(savedAt(key), key);
        // Oldest first; entries with equal times keep the order of their keys, so the choice is
        // repeatable.
        std::stable_sort(
            byAge.begin(), byAge.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // Usually 1, but a stored map that is three over the limit is trimmed by three in one
        // write.
        const qsizetype excess = map.size() - maxEntries;
        for (qsizetype i = 0; i < excess; ++i)
            map.remove(byAge[size_t(i)].second);
    }
    m_store->setValue(QLatin1String(storeKey), map);
    m_store->save(); // a failed write only means the entry is not cached
    // The future is already finished, so awaiting it does not tell the caller whether the save
    // succeeded.
    return QtFuture::makeReadyFuture();
}
