/*
 * Reads and writes one row per downloaded episode in the SQLite table episode_downloads, keyed by
 * show id and guid. Every operation takes its prepared query from a cache keyed by SQL text, then
 * runs it with positional values. Reading turns each row into a record through checked column
 * accessors, and a value of the wrong type or range throws, so a single bad row fails the whole
 * listing instead of yielding a partial one.
 */
#include "services/download/episode_download_store.h"

#include "services/queue/playback_record.h"
#include "services/queue/sql_support.h"

#include <QSqlRecord>
#include <limits>

using namespace SqlSupport;

namespace {

// The placeholders are positional, so the column order here must match the value list in upsert().
// On conflict created_at is left out of the update: saving a record again keeps the row's first
// creation time, and with it its place in the order all() returns.
const QString kUpsert = QStringLiteral(
    "INSERT INTO episode_downloads (show_id, rss_guid, title, audio_url, show_title, cover_url, duration_ms, "
    "explicit, state, audio_path, audio_bytes, cover_path, subtitle_meta, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (show_id, rss_guid) DO UPDATE SET "
    "title = excluded.title, audio_url = excluded.audio_url, show_title = excluded.show_title, "
    "cover_url = excluded.cover_url, duration_ms = excluded.duration_ms, explicit = excluded.explicit, "
    "state = excluded.state, audio_path = excluded.audio_path, audio_bytes = excluded.audio_bytes, "
    "cover_path = excluded.cover_path, subtitle_meta = excluded.subtitle_meta, updated_at = "
    "excluded.updated_at");

[[noreturn]] void badRow(const char *column)
{
    throw PlaybackSqlError(QStringLiteral("episode_downloads row with an unusable ") + QLatin1String(column));
}

// Typed access to the query's current row by column name. It keeps a reference to the query, so it
// must not outlive it. A name absent from the result has index -1 and reads as null, which the
// required accessors reject and the optional ones report as nullopt.
class Row {
public:
    explicit Row(const QSqlQuery &q)
        : m_q(q)
        , m_rec(q.record())
    { }

    QVariant value(const char *column) const { return m_q.value(m_rec.indexOf(QLatin1String(column))); }

    QString text(const char *column) const
    {
        const QVariant v = value(column);
        if (v.isNull() || v.metaType().id() != QMetaType::QString)
            badRow(column);
        return v.toString();
    }
    std::optional<QString> optionalText(const char *column) const
    {
        const QVariant v = value(column);
        if (v.isNull())
            return std::nullopt;
        if (v.metaType().id() != QMetaType::QString)
            badRow(column);
        return v.toString();
    }
    std::optional<qint64> optionalInteger(const char *column, qint64 lo, qint64 hi) const
    {
        const QVariant v = value(column);
        if (v.isNull())
            return std::nullopt;
        // SQLite types values, not columns, so the stored type is checked before converting: 1.5
        // or the text "12" throws here rather than being converted.
        const int type = v.metaType().id();
        if (type != QMetaType::LongLong && type != QMetaType::Int)
            badRow(column);
        const qint64 n = v.toLongLong();
        if (n < lo || n > hi)
            badRow(column);
        return n;
    }
    qint64 integer(const char *column, qint64 lo, qint64 hi) const
    {
        const auto n = optionalInteger(column, lo, hi);
        if (!n)
            badRow(column);
        return *n;
    }

private:
    const QSqlQuery &m_q;
    QSqlRecord m_rec;
};

EpisodeDownloadRecord fromRow(const QSqlQuery &q)
{
    constexpr qint64 big = std::numeric_limits<qint64>::max();
    const Row row(q);
    EpisodeDownloadRecord r;
    r.showId = row.text("show_id");
    r.rssGuid = row.text("rss_guid");
    r.title = row.text("title");
    r.audioUrl = row.text("audio_url");
    r.showTitle = row.optionalText("show_title");
    r.coverUrl = row.optionalText("cover_url");
    // The full qint64 range means only the type is checked here; the timestamps below are also
    // held within PlaybackTime::maxMs either way before conversion.
    r.durationMs = row.optionalInteger("duration_ms", std::numeric_limits<qint64>::min(), big);
    r.isExplicit = row.integer("explicit", std::numeric_limits<qint64>::min(), big) != 0;
    r.done = row.integer("state", std::numeric_limits<qint64>::min(), big) != 0;
    r.audioPath = row.text("audio_path");
    r.audioBytes = row.optionalInteger("audio_bytes", std::numeric_limits<qint64>::min(), big).value_or(0);
    r.coverPath = row.optionalText("cover_path");
    r.subtitleMeta = SubtitleCacheMeta::tryParse(row.optionalText("subtitle_meta"));
    r.createdAt = PlaybackTime::fromMs(row.integer("created_at", -PlaybackTime::maxMs, PlaybackTime::maxMs));
    r.updatedAt = PlaybackTime::fromMs(row.integer("updated_at", -PlaybackTime::maxMs, PlaybackTime::maxMs));
    return r;
}

QVariant textOrNull(const std::optional<QString> &v)
{
    // The null carries the QString type, so it binds as SQL NULL and reads back as nullopt.
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<QString>());
}

} // namespace

SqliteEpisodeDownloadStore::SqliteEpisodeDownloadStore(QSqlDatabase db)
    : m_db(std::move(db))
{ }

// The reference points into the hash, and a later insert may move its entries, so use it before
// asking for another statement. A query is stored only once prepare() has returned; if that
// throws, nothing is cached.
QSqlQuery &SqliteEpisodeDownloadStore::statement(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        prepare(q, sql);
        it = m_statements.insert(sql, q);
    }
    return it.value();
}

QList<EpisodeDownloadRecord> SqliteEpisodeDownloadStore::all()
{
    QSqlQuery &q = statement(QStringLiteral("SELECT * FROM episode_downloads ORDER BY created_at DESC"));
    run(q);
    QList<EpisodeDownloadRecord> out;
    try {
        while (q.next())
            out.append(fromRow(q));
    } catch (...) {
        // The cached query outlives this call, so it is reset on both paths; left active, it would
        // keep its read on the database open.
        q.finish();
        throw;
    }
    q.finish();
    return out;
}

void SqliteEpisodeDownloadStore::upsert(const EpisodeDownloadRecord &r)
{
    // Both ids form the row's key, so a record lacking either is silently dropped.
    if (r.showId.isEmpty() || r.rssGuid.isEmpty())
        return;
    run(statement(kUpsert),
        { r.showId, r.rssGuid, r.title, r.audioUrl, textOrNull(r.showTitle), textOrNull(r.coverUrl),
            r.durationMs ? QVariant(*r.durationMs) : QVariant(QMetaType::fromType<qint64>()),
            r.isExplicit ? 1 : 0, r.done ? 1 : 0, r.audioPath, r.audioBytes, textOrNull(r.coverPath),
            r.subtitleMeta ? QVariant(r.subtitleMeta->encode()) : QVariant(QMetaType::fromType<QString>()),
            PlaybackTime::toMs(r.createdAt), PlaybackTime::toMs(r.updatedAt) });
}

void SqliteEpisodeDownloadStore::remove(const QString &showId, const QString &rssGuid)
{
    run(statement(QStringLiteral("DELETE FROM episode_downloads WHERE show_id = ? AND rss_guid = ?")),
        { showId, rssGuid });
}

void SqliteEpisodeDownloadStore::wipe()
{
    run(statement(QStringLiteral("DELETE FROM episode_downloads")));
}
