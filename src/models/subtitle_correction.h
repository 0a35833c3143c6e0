#pragma once

#include "utils/ordered_json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

enum class SubtitleCorrectionScope { Sentence, Episode, Show };
enum class SubtitleCorrectionStatus { Pending, Approved, Rejected };

namespace SubtitleCorrectionScopes {
QString wireValue(SubtitleCorrectionScope scope);
std::optional<SubtitleCorrectionScope> parse(const QJsonValue &value); // exact wire values
} // namespace SubtitleCorrectionScopes

namespace SubtitleCorrectionStatuses {
QString wireValue(SubtitleCorrectionStatus status);
SubtitleCorrectionStatus parse(const QJsonValue &value); // unknown values give Pending
} // namespace SubtitleCorrectionStatuses

// A listener's proposed replacement in a subtitle line.
struct SubtitleCorrection {
    SubtitleCorrectionScope scope = SubtitleCorrectionScope::Sentence;
    qint64 segIdx = 0;
    QString lang; // "origin" for the transcript text
    qint64 source = 0;
    QString k; // never empty
    QString v; // empty: delete
    bool minePending = false;

    bool isOrigin() const { return lang == QStringLiteral("origin"); }

    static std::optional<SubtitleCorrection> fromJson(const QJsonObject &json);
    // A non-list gives nothing; unreadable entries are dropped.
    static QList<SubtitleCorrection> listFromJson(const QJsonValue &value);
    OrderedJson toJson() const;

    friend bool operator==(const SubtitleCorrection &, const SubtitleCorrection &) = default;
};

// The episode a correction group points to.
struct SubtitleCorrectionEpisode {
    QString showId;
    QString rssGuid;
    QString title;
    QString audioUrl;
    std::optional<qint64> durationMs; // absent below 1
    std::optional<QString> showTitle;
    std::optional<QString> coverUrl;

    // Throws std::runtime_error when "duration_ms" is neither a number nor missing/null.
    static SubtitleCorrectionEpisode fromJson(const QJsonObject &json);
};

// Identical proposals under review, counted together.
struct SubtitleCorrectionGroup {
    QString id;
    SubtitleCorrectionStatus status = SubtitleCorrectionStatus::Pending;
    SubtitleCorrectionScope scope = SubtitleCorrectionScope::Sentence;
    QString lang;
    qint64 source = 0;
    QString k;
    QString v;
    qint64 count = 1;
    QString rssGuidOrigin;
    qint64 startMs = 0;
    QString contextText;
    QString showTitle;
    std::optional<SubtitleCorrectionEpisode> episode;

    // Throws std::runtime_error when a numeric key holds another kind of value: the whole
    // list then fails to load.
    static SubtitleCorrectionGroup fromJson(const QJsonObject &json);
};
