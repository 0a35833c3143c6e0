/*
 * Turns backend JSON into takedown, ad-state and language records, and the takedown list back into
 * JSON. Fields go through the shared JsonRead helpers, so a missing or null text becomes "" and a
 * missing count becomes 0. Two places are stricter: a wrongly shaped id list makes
 * TakedownList::fromJson throw, and an unknown kind yields no TakedownItem. Episodes travel as
 * two-field objects but are held as one joined key, which toJson splits again.
 */
#include "models/moderation_models.h"

#include "models/json_read.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;
using namespace JsonRead;

namespace {

// Keeps different pairs apart: without it, "a" + "bc" and "ab" + "c" would both give "abc".
const QChar kKeySeparator(u'\0');

} // namespace

// fromJson and hidesEpisode both build their keys here, so lookups depend on the two halves being
// joined the same way on both sides.
QString TakedownList::episodeKey(const QString &showId, const QString &rssGuid)
{
    return showId + kKeySeparator + rssGuid;
}

TakedownList TakedownList::fromJson(const QJsonObject &json)
{
    TakedownList t;
    t.version = text(json.value(u"version"_s));

    const QJsonValue shows = json.value(u"show_ids"_s);
    // Absent and null count as an empty list. Any other shape throws, so a broken answer is not
    // taken for a list without takedowns.
    if (!shows.isNull() && !shows.isUndefined() && !shows.isArray())
        throw std::runtime_error("takedown list: show_ids is not a list");
    for (const QJsonValue &v : shows.toArray()) {
        if (v.isNull())
            continue;
        // A numeric id is accepted as its text, 123 as "123". Empty ids are dropped, so
        // hidesShow("") does not match through an entry read here.
        const QString id = text(v);
        if (!id.isEmpty())
            t.showIds.insert(id);
    }

    const QJsonValue collections = json.value(u"apple_collection_ids"_s);
    if (!collections.isNull() && !collections.isUndefined() && !collections.isArray())
        throw std::runtime_error("takedown list: apple_collection_ids is not a list");
    // Only integer literals count: 12 is kept, while "12" and 12.5 are skipped without an error.
    for (const QJsonValue &v : collections.toArray())
        if (const auto id = exactInteger(v))
            t.appleCollectionIds.insert(*id);

    // A value that is not a list gives no episodes here instead of throwing. Repeated pairs
    // collapse into the first one.
    for (const QJsonObject &o : objects(json.value(u"episodes"_s)))
        t.episodeKeys.insert(episodeKey(text(o.value(u"show_id"_s)), text(o.value(u"rss_guid"_s))));
    return t;
}

QJsonObject TakedownList::toJson() const
{
    QJsonArray shows;
    for (const QString &id : showIds.values())
        shows.append(id);
    QJsonArray collections;
    for (qint64 id : appleCollectionIds.values())
        collections.append(id);
    QJsonArray episodes;
    for (const QString &key : episodeKeys.values()) {
        // Cuts at the first separator, so "s1", U+0000, "g1" gives show "s1" and guid "g1". A key
        // without a separator becomes a show id with an empty guid.
        const qsizetype cut = key.indexOf(kKeySeparator);
        const QString show = cut < 0 ? key : key.left(cut);
        const QString guid = cut < 0 ? QString() : key.mid(cut + 1);
        episodes.append(QJsonObject { { u"show_id"_s, show }, { u"rss_guid"_s, guid } });
    }
    return QJsonObject {
        { u"version"_s, version },
        { u"show_ids"_s, shows },
        { u"apple_collection_ids"_s, collections },
        { u"episodes"_s, episodes },
    };
}

QString TakedownKinds::wireValue(TakedownKind kind)
{
    return kind == TakedownKind::Episode ? u"episode"_s : u"show"_s;
}

// Compares whole JSON values, so "Show" with a capital or a non-string gives none.
std::optional<TakedownKind> TakedownKinds::fromWire(const QJsonValue &value)
{
    if (value == QJsonValue(u"show"_s))
        return TakedownKind::Show;
    if (value == QJsonValue(u"episode"_s))
        return TakedownKind::Episode;
    return std::nullopt;
}

std::optional<TakedownItem> TakedownItem::fromJson(const QJsonObject &json)
{
    const auto kind = TakedownKinds::fromWire(json.value(u"kind"_s));
    // Must be settled before the item is filled: the field's default is Show, which would
    // otherwise stand in for an unknown kind.
    if (!kind)
        return std::nullopt;
    TakedownItem t;
    t.kind = *kind;
    t.showId = text(json.value(u"show_id"_s));
    t.rssGuid = text(json.value(u"rss_guid"_s));
    t.title = text(json.value(u"title"_s));
    t.showTitle = text(json.value(u"show_title"_s));
    t.coverUrl = text(json.value(u"cover_url"_s));
    t.reason = text(json.value(u"reason"_s));
    // Parsed here and not with JsonRead's time(), which would convert to UTC and lose the offset
    // as sent. Text that does not parse leaves createdAt unset.
    const QString created = text(json.value(u"created_at"_s)).trimmed();
    if (!created.isEmpty()) {
        QDateTime at = QDateTime::fromString(created, Qt::ISODateWithMs);
        if (at.isValid())
            t.createdAt = at;
    }
    return t;
}

ShowDaiState ShowDaiStates::parse(const QJsonValue &value)
{
    if (value == QJsonValue(u"yes"_s))
        return ShowDaiState::Yes;
    if (value == QJsonValue(u"no"_s))
        return ShowDaiState::No;
    return ShowDaiState::Unknown;
}

QString ShowDaiStates::wireValue(ShowDaiState state)
{
    switch (state) {
    case ShowDaiState::Yes:
        return u"yes"_s;
    case ShowDaiState::No:
        return u"no"_s;
    default:
        return {};
    }
}

ShowDaiTag ShowDaiTag::fromJson(const QJsonObject &json)
{
    ShowDaiTag t;
    t.title = text(json.value(u"title"_s));
    t.override_ = text(json.value(u"override"_s));
    // Counts and thresholds must be JSON numbers: 3.7 becomes 3, while the string "3" gives none
    // and so 0.
    t.yesUsers = truncatedNumber(json.value(u"yes_users"_s)).value_or(0);
    t.noUsers = truncatedNumber(json.value(u"no_users"_s)).value_or(0);
    t.autoState = ShowDaiStates::parse(json.value(u"auto_state"_s));
    t.yesThreshold = truncatedNumber(json.value(u"yes_threshold"_s)).value_or(0);
    t.noThreshold = truncatedNumber(json.value(u"no_threshold"_s)).value_or(0);
    return t;
}

ShowLangTag ShowLangTag::fromJson(const QJsonObject &json)
{
    ShowLangTag t;
    t.title = text(json.value(u"title"_s));
    t.language = text(json.value(u"language"_s));
    t.langTarget = text(json.value(u"lang_target"_s));
    t.langFrom = text(json.value(u"lang_from"_s));
    return t;
}
