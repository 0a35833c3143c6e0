/*
 * Turns backend JSON into saved words and study activity, and a review rating into the word sent
 * back. Numbers that may be missing stay optional in a saved word, apart from one that falls back
 * to 0, while the activity counters all fall back to 0. Activity days are keyed by calendar date,
 * so the date rules used when reading must agree with the local-time lookup that later asks for a
 * day.
 */
#include "models/vocab_models.h"

#include "models/json_read.h"
#include "utils/date_text.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace JsonRead;

QString ReviewRatings::wireValue(ReviewRating rating)
{
    // Known has no case of its own: any value other than Forgot and Fuzzy goes out as "known", so
    // a new rating needs its own case here.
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
    v.id = text(json.value("id"_L1));
    v.word = text(json.value("word"_L1));
    v.phonetic = nullableText(json.value("phonetic"_L1));
    v.definition = nullableText(json.value("definition"_L1));
    for (const QJsonObject &o : objects(json.value("senses"_L1)))
        v.senses.append(DictSense::fromJson(o));
    v.episodeId = nullableText(json.value("episode_id"_L1));
    v.timestampMs = roundedInt(json.value("timestamp_ms"_L1));
    v.contextSentence = nullableText(json.value("context_sentence"_L1));
    v.wordStatus = nullableText(json.value("word_status"_L1));
    v.nextReviewAt = time(json.value("next_review_at"_L1));
    v.createdAt = time(json.value("created_at"_L1));
    v.showId = nullableText(json.value("show_id"_L1));
    v.rssGuid = nullableText(json.value("rss_guid"_L1));
    v.audioUrl = nullableText(json.value("audio_url"_L1));
    v.episodeTitle = nullableText(json.value("episode_title"_L1));
    v.episodeDurationMs = roundedInt(json.value("episode_duration_ms"_L1));
    v.showTitle = nullableText(json.value("show_title"_L1));
    v.showCoverUrl = nullableText(json.value("show_cover_url"_L1));
    v.glimraId = nullableText(json.value("glimra_id"_L1));
    v.glimraMedia = roundedInt(json.value("glimra_media"_L1)).value_or(0);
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
    // The size limit sends longer text such as "2024-05-01T23:30:00Z" on to the date-time path,
    // even where its first ten characters parse as a date.
    if (plain.isValid() && t.size() <= 10)
        return plain;
    const auto at = DateText::parseIso8601(t);
    if (!at)
        return std::nullopt;
    // A zoned time gives its UTC date; a time without a zone is local, so its date is the one
    // written.
    static const QRegularExpression zone(u"(?:[Zz]|[+-]\\d{2}(?::?\\d{2})?)$"_s);
    // The zone is sought from the "T" or space onwards, because the "-01" that ends "2024-05-01"
    // would itself match as an offset. With "2024-05-01T23:30:00-02:00" the result is the UTC
    // date, 2024-05-02.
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
        // A date that occurs twice keeps its later entry; the counts are not added together.
        a.days.insert(*date, { countOf(o.value(u"added"_s)), countOf(o.value(u"reviewed"_s)) });
    }
    a.currentStreak = countOf(json.value(u"current_streak"_s));
    a.longestStreak = countOf(json.value(u"longest_streak"_s));
    a.activeDays = countOf(json.value(u"active_days"_s));
    return a;
}
