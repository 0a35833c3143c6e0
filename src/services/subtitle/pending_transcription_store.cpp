/*
 * Converts unfinished transcription requests to and from JSON and keeps them as one list per user
 * in a key-value store. Nothing is cached: each call builds the user's key with keyFor() and loads
 * the list through readMap(), and a change goes back whole through writeMap(). In memory the list
 * is a hash by guid, so it has no order of its own; newerFirst() gives the order for reading and
 * decides which entries go at the limit. With a null store, reads are empty and writes do nothing.
 */
#include "services/subtitle/pending_transcription_store.h"

#include "models/json_read.h"
#include "services/audio/audio_player_service.h"
#include "services/logger/log.h"
#include "services/storage/key_value_store.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A JSON integer, or a string holding one; a real such as 1234.0 is none.
std::optional<qint64> integerOf(const QJsonValue &v)
{
    if (v.isString())
        return JsonRead::parseDecimal(v.toString());
    return JsonRead::exactInteger(v);
}

} // namespace

// An unset optional field gets no key at all rather than a null, and an invalid time is written as
// 0.
QJsonObject PendingTranscription::toJson() const
{
    QJsonObject o;
    o.insert(u"show_id"_s, showId);
    o.insert(u"rss_guid"_s, rssGuid);
    o.insert(u"title"_s, title);
    o.insert(u"audio_url"_s, audioUrl);
    o.insert(u"added_at"_s, addedAt.isValid() ? addedAt.toMSecsSinceEpoch() : qint64(0));
    if (showTitle)
        o.insert(u"show_title"_s, *showTitle);
    if (coverUrl)
        o.insert(u"cover_url"_s, *coverUrl);
    if (durationMs)
        o.insert(u"duration_ms"_s, *durationMs);
    return o;
}

PendingTranscription PendingTranscription::fromJson(const QJsonObject &json)
{
    PendingTranscription p;
    p.showId = JsonRead::text(json.value(u"show_id"));
    p.rssGuid = JsonRead::text(json.value(u"rss_guid"));
    p.title = JsonRead::text(json.value(u"title"));
    p.audioUrl = JsonRead::text(json.value(u"audio_url"));
    // A time that integerOf() cannot read becomes 0, the start of 1970: the entry is kept, but
    // sorts behind later ones and is among the first dropped at the limit.
    p.addedAt = QDateTime::fromMSecsSinceEpoch(integerOf(json.value(u"added_at")).value_or(0), Qt::UTC);
    p.showTitle = JsonRead::nullableText(json.value(u"show_title"));
    p.coverUrl = JsonRead::nullableText(json.value(u"cover_url"));
    p.durationMs = integerOf(json.value(u"duration_ms"));
    return p;
}

PendingTranscription PendingTranscription::fromNowPlaying(const NowPlaying &np, const QDateTime &at)
{
    PendingTranscription p;
    p.showId = np.showId;
    p.rssGuid = np.guid;
    p.title = np.title;
    p.audioUrl = np.audioUrl;
    // Rebuilt from the millisecond count so that the field is in UTC whatever time zone `at`
    // carries.
    p.addedAt = QDateTime::fromMSecsSinceEpoch(at.toMSecsSinceEpoch(), Qt::UTC);
    p.showTitle = np.showTitle;
    p.coverUrl = np.coverUrl;
    p.durationMs = np.durationMs;
    return p;
}

RssEpisode PendingTranscription::toEpisode() const
{
    RssEpisode e;
    e.guid = rssGuid;
    e.guidIsFallback = false;
    e.title = title;
    e.durationMs = durationMs;
    e.audioUrl = audioUrl;
    e.imageUrl = coverUrl;
    e.isExplicit = false;
    return e;
}

namespace {

// A user id that is blank after trimming has no list.
QString keyFor(const QString &userId)
{
    // " 42 " and "42" share one list; an empty result tells the callers to stop.
    const QString user = userId.trimmed();
    return user.isEmpty() ? QString() : KeyValuePendingTranscriptionStore::keyPrefix + user;
}

bool newerFirst(const PendingTranscription &a, const PendingTranscription &b)
{
    if (a.addedAt != b.addedAt)
        return a.addedAt > b.addedAt;
    return a.rssGuid < b.rssGuid; // a fixed order for equal times
}

} // namespace

KeyValuePendingTranscriptionStore::KeyValuePendingTranscriptionStore(KeyValueStore *store, QObject *parent)
    : PendingTranscriptionStore(parent)
    , m_store(store)
{ }

// A stored value that is not an object reads as an empty list, and a bad item is skipped alone.
// What is skipped here also leaves the storage at the next write, as add() and remove() write this
// map back.
QHash<QString, PendingTranscription> KeyValuePendingTranscriptionStore::readMap(const QString &key) const
{
    QHash<QString, PendingTranscription> map;
    if (!m_store)
        return map;
    const QJsonValue stored = m_store->value(key);
    if (!stored.isObject())
        return map;
    const QJsonObject object = stored.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject())
            continue;
        // Keyed by the entry's own guid; the outer key is not trusted.
        PendingTranscription entry = PendingTranscription::fromJson(it.value().toObject());
        if (!entry.rssGuid.isEmpty())
            map.insert(entry.rssGuid, std::move(entry));
    }
    return map;
}

// Replaces the stored object, so `map` must hold every entry to keep, not just the changed one.
void KeyValuePendingTranscriptionStore::writeMap(
    const QString &key, const QHash<QString, PendingTranscription> &map)
{
    if (!m_store)
        return;
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value().toJson());
    m_store->setValue(key, object);
}

QList<PendingTranscription> KeyValuePendingTranscriptionStore::entries(const QString &userId) const
{
    const QString key = keyFor(userId);
    if (key.isEmpty())
        return {};
    QList<PendingTranscription> list = readMap(key).values();
    std::sort(list.begin(), list.end(), newerFirst);
    return list;
}

void KeyValuePendingTranscriptionStore::add(const QString &userId, const PendingTranscription &entry)
{
    const QString key = keyFor(userId);
    if (key.isEmpty() || entry.rssGuid.isEmpty())
        return;
    QHash<QString, PendingTranscription> map = readMap(key);
    map.insert(entry.rssGuid, entry);
    // With 100 stored, a new guid makes 101 and the last in newerFirst() order goes, which is the
    // new entry itself if its time is the oldest. Replacing a known guid leaves the size alone and
    // drops nothing.
    if (map.size() > maxEntries) {
        QList<PendingTranscription> list = map.values();
        std::sort(list.begin(), list.end(), newerFirst);
        map.clear();
        for (qsizetype i = 0; i < maxEntries; ++i)
            map.insert(list[i].rssGuid, list[i]);
    }
    writeMap(key, map);
}

void KeyValuePendingTranscriptionStore::remove(const QString &userId, const QString &rssGuid)
{
    const QString key = keyFor(userId);
    if (key.isEmpty())
        return;
    QHash<QString, PendingTranscription> map = readMap(key);
    // An unknown guid causes no write.
    if (map.remove(rssGuid) > 0)
        writeMap(key, map);
}
