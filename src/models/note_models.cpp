/*
 * Reads the user's notes, and the explanation messages kept with them, from backend JSON without
 * failing on odd content. PodcastNote::fromJson passes the objects in "snapshot" on to
 * ExplainMessage::fromJson. Plain text fields fall back to "", while optional ones stay unset, so
 * callers can tell a missing value from a present one.
 */
#include "models/note_models.h"

#include "models/json_read.h"

using namespace Qt::StringLiterals;
using namespace JsonRead;

QString ExplainTargets::wireValue(ExplainTarget target)
{
    switch (target) {
    case ExplainTarget::Word:
        return u"word"_s;
    case ExplainTarget::Selection:
        return u"selection"_s;
    case ExplainTarget::Sentence:
        return u"sentence"_s;
    default:
        return {};
    }
}

ExplainTarget ExplainTargets::parse(const QString &text)
{
    // Searches through wireValue, so the spellings live in one place. A new target must be added
    // to both the switch and this list to be read back.
    for (auto t : { ExplainTarget::Word, ExplainTarget::Selection, ExplainTarget::Sentence })
        if (text == wireValue(t))
            return t;
    return ExplainTarget::None;
}

ExplainMessage ExplainMessage::fromJson(const QJsonObject &json)
{
    const QJsonValue role = json.value(u"role"_s);
    // Only an absent or null role gets the default; an empty string stays empty.
    return { (role.isNull() || role.isUndefined()) ? u"assistant"_s : text(role),
        text(json.value(u"content"_s)) };
}

PodcastNote PodcastNote::fromJson(const QJsonObject &json)
{
    PodcastNote n;
    n.id = text(json.value(u"id"_s));
    n.episodeId = text(json.value(u"episode_id"_s));
    // Rounds half away from zero: 1234.5 becomes 1235. Missing or unreadable gives 0.
    n.startMs = roundedInt(json.value(u"start_ms"_s)).value_or(0);
    n.sentence = text(json.value(u"sentence"_s));
    n.targetType = ExplainTargets::parse(text(json.value(u"target_type"_s)));
    n.targetText = text(json.value(u"target_text"_s));
    n.sessionId = text(json.value(u"session_id"_s));
    n.annotation = text(json.value(u"annotation"_s));
    for (const QJsonObject &o : objects(json.value(u"snapshot"_s)))
        n.snapshot.append(ExplainMessage::fromJson(o));
    // Has to follow the loop above: messages that were read count as a snapshot even when the flag
    // is false or missing.
    n.hasSnapshot = flag(json.value(u"has_snapshot"_s)) || !n.snapshot.isEmpty();
    n.createdAt = time(json.value(u"created_at"_s));
    n.updatedAt = time(json.value(u"updated_at"_s));
    n.showId = nullableText(json.value(u"show_id"_s));
    n.rssGuid = nullableText(json.value(u"rss_guid"_s));
    n.episodeTitle = nullableText(json.value(u"episode_title"_s));
    n.showTitle = nullableText(json.value(u"show_title"_s));
    n.showCoverUrl = nullableText(json.value(u"show_cover_url"_s));
    n.audioUrl = nullableText(json.value(u"audio_url"_s));
    // Stays unset when unreadable, unlike startMs, so an unknown duration differs from 0.
    n.episodeDurationMs = roundedInt(json.value(u"episode_duration_ms"_s));
    return n;
}
