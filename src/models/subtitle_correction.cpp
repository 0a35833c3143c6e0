/*
 * Converts subtitle corrections and their review groups from JSON, and corrections back to it. The
 * readers differ in how they refuse bad input: a single correction comes back empty and is dropped
 * from its list, while a group or its episode throws through strictNumber. Scopes and statuses
 * pass through wireValue and parse, which have to agree on the spelling.
 */
#include "models/subtitle_correction.h"

#include "models/json_read.h"

using namespace Qt::StringLiterals;
using namespace JsonRead;

// Sentence has no case of its own and is written by the default, so a new scope without a case
// would go out as "sentence".
QString SubtitleCorrectionScopes::wireValue(SubtitleCorrectionScope scope)
{
    switch (scope) {
    case SubtitleCorrectionScope::Episode:
        return u"episode"_s;
    case SubtitleCorrectionScope::Show:
        return u"show"_s;
    default:
        return u"sentence"_s;
    }
}

std::optional<SubtitleCorrectionScope> SubtitleCorrectionScopes::parse(const QJsonValue &value)
{
    // Compares with wireValue's output, so the spellings live in one place. A new scope must be
    // added to this list too, or it is never recognised.
    for (auto s : { SubtitleCorrectionScope::Sentence, SubtitleCorrectionScope::Episode,
             SubtitleCorrectionScope::Show })
        if (value == QJsonValue(wireValue(s)))
            return s;
    return std::nullopt;
}

QString SubtitleCorrectionStatuses::wireValue(SubtitleCorrectionStatus status)
{
    switch (status) {
    case SubtitleCorrectionStatus::Approved:
        return u"approved"_s;
    case SubtitleCorrectionStatus::Rejected:
        return u"rejected"_s;
    default:
        return u"pending"_s;
    }
}

// Never fails, unlike the scope parser. The match is exact, so "Approved" with a capital gives
// Pending.
SubtitleCorrectionStatus SubtitleCorrectionStatuses::parse(const QJsonValue &value)
{
    if (value == QJsonValue(u"approved"_s))
        return SubtitleCorrectionStatus::Approved;
    if (value == QJsonValue(u"rejected"_s))
        return SubtitleCorrectionStatus::Rejected;
    return SubtitleCorrectionStatus::Pending;
}

std::optional<SubtitleCorrection> SubtitleCorrection::fromJson(const QJsonObject &json)
{
    const auto scope = SubtitleCorrectionScopes::parse(json.value(u"scope"_s));
    const auto segIdx = truncatedNumber(json.value(u"seg_idx"_s));
    const auto source = truncatedNumber(json.value(u"source"_s));
    SubtitleCorrection c;
    c.lang = text(json.value(u"lang"_s));
    c.k = text(json.value(u"k"_s));
    // Without these five a correction cannot be placed or matched. "v" and "mine_pending" are not
    // tested: an empty replacement is valid.
    if (!scope || !segIdx || !source || c.lang.isEmpty() || c.k.isEmpty())
        return std::nullopt;
    c.scope = *scope;
    c.segIdx = *segIdx;
    c.source = *source;
    c.v = text(json.value(u"v"_s));
    c.minePending = flag(json.value(u"mine_pending"_s));
    return c;
}

// Keeps the order of the input; one bad entry does not affect the others.
QList<SubtitleCorrection> SubtitleCorrection::listFromJson(const QJsonValue &value)
{
    QList<SubtitleCorrection> out;
    for (const QJsonObject &o : objects(value))
        if (auto c = fromJson(o))
            out.append(*c);
    return out;
}

// Writes the seven keys that fromJson reads, so a correction with non-empty `lang` and `k` keeps a
// form that can be read back.
OrderedJson SubtitleCorrection::toJson() const
{
    OrderedJson o;
    o.add(u"scope"_s, SubtitleCorrectionScopes::wireValue(scope));
    o.add(u"seg_idx"_s, QJsonValue(segIdx));
    o.add(u"lang"_s, lang);
    o.add(u"source"_s, QJsonValue(source));
    o.add(u"k"_s, k);
    o.add(u"v"_s, v);
    o.add(u"mine_pending"_s, minePending);
    return o;
}

namespace {

// A number (truncated), or `fallback` when missing or null; any other kind is an error.
qint64 strictNumber(const QJsonObject &json, const QString &key, qint64 fallback)
{
    const QJsonValue v = json.value(key);
    // An absent key arrives as undefined and an explicit null as null; both take the fallback.
    if (v.isNull() || v.isUndefined())
        return fallback;
    const auto n = truncatedNumber(v);
    // Neither fromJson below catches this, so one bad number ends the reading of the whole group.
    if (!n)
        throw std::runtime_error(
            QStringLiteral("correction group: %1 is not a number").arg(key).toStdString());
    return *n;
}

} // namespace

// Only the duration can throw.
SubtitleCorrectionEpisode SubtitleCorrectionEpisode::fromJson(const QJsonObject &json)
{
    SubtitleCorrectionEpisode e;
    e.showId = text(json.value(u"show_id"_s));
    e.rssGuid = text(json.value(u"rss_guid"_s));
    e.title = text(json.value(u"title"_s));
    e.audioUrl = text(json.value(u"audio_url"_s));
    const qint64 duration = strictNumber(json, u"duration_ms"_s, 0);
    // The fallback 0 falls below this limit, so a missing duration and a sent 0 or -5 all leave
    // durationMs unset, while 1 is kept.
    if (duration >= 1)
        e.durationMs = duration;
    e.showTitle = optionalText(json.value(u"show_title"_s));
    e.coverUrl = optionalText(json.value(u"cover_url"_s));
    return e;
}

SubtitleCorrectionGroup SubtitleCorrectionGroup::fromJson(const QJsonObject &json)
{
    SubtitleCorrectionGroup g;
    g.id = text(json.value(u"id"_s));
    g.status = SubtitleCorrectionStatuses::parse(json.value(u"status"_s));
    // An unknown scope is read as Sentence here, whereas SubtitleCorrection::fromJson rejects the
    // entry.
    g.scope
        = SubtitleCorrectionScopes::parse(json.value(u"scope"_s)).value_or(SubtitleCorrectionScope::Sentence);
    g.lang = text(json.value(u"lang"_s));
    g.source = strictNumber(json, u"source"_s, 0);
    g.k = text(json.value(u"k"_s));
    g.v = text(json.value(u"v"_s));
    // A missing count means one proposal, the same as the field's default.
    g.count = strictNumber(json, u"count"_s, 1);
    g.rssGuidOrigin = text(json.value(u"rss_guid_origin"_s));
    g.startMs = strictNumber(json, u"start_ms"_s, 0);
    g.contextText = text(json.value(u"context_text"_s));
    g.showTitle = text(json.value(u"show_title"_s));
    // Checked although nothing shows them.
    strictNumber(json, u"seg_idx"_s, 0);
    strictNumber(json, u"seg_idx_origin"_s, 0);
    const QJsonValue episode = json.value(u"episode"_s);
    // A missing, null or otherwise non-object episode leaves the field unset. An object with a bad
    // duration throws and takes the group with it.
    if (episode.isObject())
        g.episode = SubtitleCorrectionEpisode::fromJson(episode.toObject());
    return g;
}
