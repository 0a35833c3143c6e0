/*
 * Builds catalog records from JSON objects, field by field through the JsonRead helpers, so one
 * bad value doesn't spoil the rest of a record. Two readers are stricter: a directory hit without
 * a usable id or feed is dropped, and a remote category list is refused as a whole over one bad
 * element. A saved item also merges two sources, its top-level keys and the snapshot stored with
 * it. The remaining functions choose a wire word, a search source or a display name, each with a
 * fixed fallback.
 */
#include "models/catalog_models.h"

#include "models/json_read.h"
#include "utils/text_spaces.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;
using namespace JsonRead;

Show Show::fromJson(const QJsonObject &json)
{
    Show s;
    s.id = text(json.value(u"id"_s));
    s.title = text(json.value(u"title"_s));
    s.author = text(json.value(u"author"_s));
    s.coverUrl = text(json.value(u"cover_url"_s));
    s.summary = text(json.value(u"summary"_s));
    s.feedUrl = text(json.value(u"feed_url"_s));
    s.cefrLevel = nullableText(json.value(u"cefr_level"_s));
    s.isFaved = flag(json.value(u"is_faved"_s));
    // A missing key reads as undefined, which differs from false, so the show stays transcribable;
    // so do 0 and "false".
    s.transcribable = json.value(u"transcribable"_s) != QJsonValue(false);
    // An unreadable value becomes 0, meaning no bits set and thus no open-network warning. A value
    // of 3 has bit 2 set and does raise it.
    s.reachability = exactInteger(json.value(u"reachability"_s)).value_or(0);
    return s;
}

ChartItem ChartItem::fromJson(const QJsonObject &json)
{
    ChartItem c;
    c.showId = text(json.value(u"show_id"_s));
    c.title = text(json.value(u"title"_s));
    c.author = text(json.value(u"author"_s));
    c.coverUrl = text(json.value(u"cover_url"_s));
    c.cefrLevel = nullableText(json.value(u"cefr_level"_s));
    c.explicitness = nullableText(json.value(u"explicitness"_s));
    return c;
}

CategoryEpisodeItem CategoryEpisodeItem::fromJson(const QJsonObject &json)
{
    CategoryEpisodeItem e;
    e.showId = text(json.value(u"show_id"_s));
    e.rssGuid = text(json.value(u"rss_guid"_s));
    e.title = text(json.value(u"title"_s));
    e.audioUrl = text(json.value(u"audio_url"_s));
    e.showTitle = text(json.value(u"show_title"_s));
    e.author = text(json.value(u"author"_s));
    e.coverUrl = text(json.value(u"cover_url"_s));
    // Stays optional so that an unknown duration can be told from one of 0.
    e.durationMs = nullableInt(json.value(u"duration_ms"_s));
    e.publishedAt = time(json.value(u"published_at"_s));
    e.explicitness = nullableText(json.value(u"explicitness"_s));
    e.cefrLevel = nullableText(json.value(u"cefr_level"_s));
    return e;
}

SearchShowItem SearchShowItem::fromJson(const QJsonObject &json)
{
    SearchShowItem s;
    s.showId = text(json.value(u"show_id"_s));
    s.title = text(json.value(u"title"_s));
    s.author = text(json.value(u"author"_s));
    s.coverUrl = text(json.value(u"cover_url"_s));
    s.cefrLevel = nullableText(json.value(u"cefr_level"_s));
    s.explicitness = nullableText(json.value(u"explicitness"_s));
    return s;
}

std::optional<SearchShowItem> SearchShowItem::fromApple(const QJsonObject &json, const QString &storefront)
{
    const auto collectionId = exactInteger(json.value(u"collectionId"_s));
    if (!collectionId || *collectionId <= 0)
        return std::nullopt;
    // The feed address is only a condition here. The record has no field for it, so it isn't
    // passed on.
    if (trimmedText(json.value(u"feedUrl"_s)).isEmpty())
        return std::nullopt;
    SearchShowItem s;
    // Tried in this order, and the first address that isn't blank wins. With none, the cover stays
    // empty and the hit is still kept.
    for (const auto key : { u"artworkUrl600"_s, u"artworkUrl100"_s, u"artworkUrl60"_s, u"artworkUrl30"_s }) {
        const QString url = trimmedText(json.value(key));
        if (!url.isEmpty()) {
            s.coverUrl = url;
            break;
        }
    }
    // The collection's own mark goes before the track's. If both are blank, the field stays none
    // and isExplicit() gives false.
    QString explicitness = trimmedText(json.value(u"collectionExplicitness"_s));
    if (explicitness.isEmpty())
        explicitness = trimmedText(json.value(u"trackExplicitness"_s));
    if (!explicitness.isEmpty())
        s.explicitness = explicitness;
    s.title = trimmedText(json.value(u"collectionName"_s));
    s.author = trimmedText(json.value(u"artistName"_s));
    // The id and the storefront are set only on this path; records read by fromJson leave both
    // none.
    s.appleCollectionId = collectionId;
    s.storefront = storefront;
    return s;
}

AuthorShowItem AuthorShowItem::fromJson(const QJsonObject &json)
{
    AuthorShowItem a;
    a.showId = text(json.value(u"show_id"_s));
    a.title = text(json.value(u"title"_s));
    a.coverUrl = text(json.value(u"cover_url"_s));
    a.explicitness = nullableText(json.value(u"explicitness"_s));
    return a;
}

QString FaveTargetTypes::wireValue(FaveTargetType type)
{
    return type == FaveTargetType::Episode ? u"episode"_s : u"show"_s;
}

// The comparison is exact, so "Episode", null or a missing key all give Show.
FaveTargetType FaveTargetTypes::parse(const QJsonValue &value)
{
    return value == QJsonValue(u"episode"_s) ? FaveTargetType::Episode : FaveTargetType::Show;
}

FaveItem FaveItem::fromJson(const QJsonObject &json)
{
    // A snapshot that isn't an object is replaced by an empty one, so the lookups below find
    // nothing and need no check of their own.
    const QJsonValue snapValue = json.value(u"snapshot"_s);
    const QJsonObject snap = snapValue.isObject() ? snapValue.toObject() : QJsonObject();
    // The top-level value wins if nullableText yields one, then the snapshot's. With neither, the
    // result is an empty string, since these fields aren't optional.
    const auto topOrSnapshot = [&](const QString &key) {
        return nullableText(json.value(key)).value_or(nullableText(snap.value(key)).value_or(QString()));
    };
    FaveItem f;
    f.showId = text(json.value(u"show_id"_s));
    f.rssGuid = text(json.value(u"rss_guid"_s));
    f.title = topOrSnapshot(u"title"_s);
    f.author = topOrSnapshot(u"author"_s);
    f.coverUrl = topOrSnapshot(u"cover_url"_s);
    f.feedUrl = nullableText(json.value(u"feed_url"_s));
    f.showTitle = nullableText(json.value(u"show_title"_s));
    // Here the snapshot goes first, the reverse of the texts above. A snapshot of 50000 beats a
    // top-level 60000, and the top-level value is used only if the snapshot's is null or missing.
    // A snapshot value that is present but unreadable doesn't fall back.
    const QJsonValue snapDuration = snap.value(u"duration_ms"_s);
    f.durationMs = (snapDuration.isNull() || snapDuration.isUndefined())
        ? nullableInt(json.value(u"duration_ms"_s))
        : nullableInt(snapDuration);
    // Back to the top-level value first, with the snapshot filling in only when there is none.
    f.audioUrl = nullableText(json.value(u"audio_url"_s));
    if (!f.audioUrl)
        f.audioUrl = nullableText(snap.value(u"audio_url"_s));
    f.createdAt = time(json.value(u"created_at"_s));
    // Read from the top level only. The snapshot's own boolean is kept apart, and isExplicit() is
    // true if either one says so.
    f.explicitness = nullableText(json.value(u"explicitness"_s));
    f.snapshotExplicit = flag(snap.value(u"explicit"_s));
    return f;
}

PodcastSearchSource PodcastSearchSources::fromRuntimeExtras(const QJsonObject &extras)
{
    const QJsonValue podcast = extras.value(u"podcast"_s);
    if (podcast.isObject() && podcast.toObject().value(u"search_source"_s) == QJsonValue(u"server"_s))
        return PodcastSearchSource::Server;
    return PodcastSearchSource::Apple;
}

QString PodcastCategory::localizedName(const QLocale &locale) const
{
    // QLocale already canonicalises legacy codes (iw -> he).
    const QString lang = QLocale::languageToCode(locale.language());
    // Only the language counts, not script or region, so zh-TW also gets "zh-Hans". A language
    // such as French asks for "en".
    const QString key = lang == u"zh"_s ? u"zh-Hans"_s : lang == u"ja"_s ? u"ja"_s : u"en"_s;
    // Gives an empty string both for a missing key and for an empty name, so either one moves on
    // to the next fallback.
    const auto find = [&](const QString &k) {
        for (const auto &n : names)
            if (n.first == k)
                return n.second;
        return QString();
    };
    if (const QString n = find(key); !n.isEmpty())
        return n;
    if (const QString n = find(u"en"_s); !n.isEmpty())
        return n;
    // With the keys "de" and "fr" and a French locale, neither "fr" nor its own name is tried: the
    // key is "en", which is missing, so the first name, "de", is shown.
    if (!names.isEmpty())
        return names.first().second;
    return genreId;
}

std::optional<QList<PodcastCategory>> PodcastCategory::parseRemote(const QJsonObject &extras)
{
    const QJsonValue podcast = extras.value(u"podcast"_s);
    if (!podcast.isObject())
        return std::nullopt;
    const QJsonValue categories = podcast.toObject().value(u"categories"_s);
    // An empty list counts as no list, so a caller that gets a value has at least one category.
    if (!categories.isArray() || categories.toArray().isEmpty())
        return std::nullopt;
    QList<PodcastCategory> out;
    const QJsonArray list = categories.toArray();
    for (const QJsonValue &e : list) {
        if (!e.isObject())
            return std::nullopt;
        const QJsonObject o = e.toObject();
        PodcastCategory c;
        c.genreId = text(o.value(u"genre_id"_s));
        if (c.genreId.isEmpty())
            return std::nullopt;
        const QJsonValue nameValue = o.value(u"name"_s);
        if (!nameValue.isObject())
            return std::nullopt;
        // QJsonObject iterates its keys sorted; the answer's own order is kept by the raw text
        // only, so the names follow key order here.
        const QJsonObject names = nameValue.toObject();
        // Null names are left out. A category whose names are all null ends up with none, and that
        // refuses the entire list.
        for (auto it = names.begin(); it != names.end(); ++it)
            if (!it.value().isNull() && !it.value().isUndefined())
                c.names.append({ it.key(), text(it.value()) });
        if (c.names.isEmpty())
            return std::nullopt;
        out.append(c);
    }
    return out;
}
