#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// What an explanation or a note is about.
enum class ExplainTarget { None, Word, Selection, Sentence };

namespace ExplainTargets {
QString wireValue(ExplainTarget target); // "" for None
ExplainTarget parse(const QString &text); // no match gives None
} // namespace ExplainTargets

// One message of an explanation conversation.
struct ExplainMessage {
    QString role;
    QString content;

    static ExplainMessage fromJson(const QJsonObject &json); // role defaults to "assistant"
    friend bool operator==(const ExplainMessage &, const ExplainMessage &) = default;
};

// One sentence note of the user's.
struct PodcastNote {
    QString id;
    QString episodeId;
    qint64 startMs = 0;
    QString sentence;
    ExplainTarget targetType = ExplainTarget::None;
    QString targetText;
    QString sessionId;
    QString annotation;
    bool hasSnapshot = false;
    QList<ExplainMessage> snapshot;
    std::optional<QDateTime> createdAt; // UTC
    std::optional<QDateTime> updatedAt; // UTC
    std::optional<QString> showId;
    std::optional<QString> rssGuid;
    std::optional<QString> episodeTitle;
    std::optional<QString> showTitle;
    std::optional<QString> showCoverUrl;
    std::optional<QString> audioUrl;
    std::optional<qint64> episodeDurationMs;

    PodcastNote withAnnotation(const QString &text) const
    {
        PodcastNote n = *this;
        n.annotation = text;
        return n;
    }
    static PodcastNote fromJson(const QJsonObject &json);
};

Q_DECLARE_METATYPE(PodcastNote)
