#include "models/vocab_models.h"

#include "models/json_read.h"
#include "utils/date_text.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace JsonRead;

QString ReviewRatings::wireValue(ReviewRating rating)
{
    switch (rating) {
    case ReviewRating::Forgot:
        return u"forgot"_s;
    case ReviewRating::Fuzzy:
        return u"fuzzy"_s;
    default:
        return u"known"_s;
    }
}

PodcastVocabItem PodcastVocabItem::fromJson(const QJsonObject &json)
{
    PodcastVocabItem v;
    v.id = text(json.value(u"id"_s));
    v.word = text(json.value(u"word"_s));
    v.phonetic = nullableText(json.value(u"phonetic"_s));
    v.definition = nullableText(json.value(u"definition"_s));
    for (const QJsonObject &o : objects(json.value(u"senses"_s)))
        v.senses.append(DictSense::fromJson(o));
    v.episodeId = nullableText(json.value(u"episode_id"_s));
    v.timestampMs = roundedInt(json.value(u"timestamp_ms"_s));
    v.contextSentence = nullableText(json.value(u"context_sentence"_s));
    v.wordStatus = nullableText(json.value(u"word_status"_s));
    v.nextReviewAt = time(json.value(u"next_review_at"_s));
    v.createdAt = time(json.value(u"created_at"_s));
    v.showId = nullableText(json.value(u"show_id"_s));
    v.rssGuid = nullableText(json.value(u"rss_guid"_s));
    v.audioUrl = nullableText(json.value(u"audio_url"_s));
    v.episodeTitle = nullableText(json.value(u"episode_title"_s));
    v.episodeDurationMs = roundedInt(json.value(u"episode_duration_ms"_s));
    v.showTitle = nullableText(json.value(u"show_title"_s));
    v.showCoverUrl = nullableText(json.value(u"show_cover_url"_s));
    v.glimraId = nullableText(json.value(u"glimra_id"_s));
    v.glimraMedia = roundedInt(json.value(u"glimra_media"_s)).value_or(0);
    return v;
}

namespace {

// A number rounded half away from zero; anything else (text included) gives 0.
qint64 countOf(const QJsonValue &v)
{
    return v.isDouble() ? roundedInt(v).value_or(0) : 0;
}

std::optional<QDate> dateOf(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // A plain date is that calendar day; a date-time is taken as an instant.
    const QDate plain = QDate::fromString(t, Qt::ISODate);
    if (plain.isValid() && t.size() <= 10)
        return plain;
    const auto at = DateText::parseIso8601(t);
    if (!at)
        return std::nullopt;
    // A zoned time gives its UTC date; a time without a zone is local, so its date is the one
    // written.
    static const QRegularExpression zone(u"(?:[Zz]|[+-]\\d{2}(?::?\\d{2})?)$"_s);
    const qsizetype timeAt = t.indexOf(QRegularExpression(u"[Tt ]"_s));
    const bool zoned = timeAt > 0 && zone.match(QStringView(t).mid(timeAt)).hasMatch();
    return zoned ? at->toUTC().date() : at->toLocalTime().date();
}

} // namespace

std::optional<VocabActivityDay> VocabActivity::on(const QDateTime &time) const
{
    const auto it = days.constFind(time.toLocalTime().date());
    if (it == days.constEnd())
        return std::nullopt;
    return *it;
}

VocabActivity VocabActivity::fromJson(const QJsonObject &json)
{
    VocabActivity a;
    for (const QJsonObject &o : objects(json.value(u"days"_s))) {
        const auto date = dateOf(text(o.value(u"date"_s)));
        if (!date)
            continue;
        a.days.insert(*date, { countOf(o.value(u"added"_s)), countOf(o.value(u"reviewed"_s)) });
    }
    a.currentStreak = countOf(json.value(u"current_streak"_s));
    a.longestStreak = countOf(json.value(u"longest_streak"_s));
    a.activeDays = countOf(json.value(u"active_days"_s));
    return a;
}
