#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <optional>

// What a feedback report is about: a show, or an episode of a show. Built by the show and
// episode pages, read by the feedback form.
struct FeedbackArguments {
    Q_GADGET
public:
    QString showTitle;
    QString episodeTitle;
    QString showId;
    QString episodeGuid;

    static FeedbackArguments forShow(const QString &showId, const QString &showTitle);
    static FeedbackArguments forEpisode(const QString &showId, const QString &showTitle,
        const QString &episodeGuid, const QString &episodeTitle);
    // The arguments a route carries, or none (anything else than FeedbackArguments).
    static std::optional<FeedbackArguments> from(const QVariant &value);

    // A title is set.
    bool hasContext() const;
    // "《show》 · 《episode》", each part only when its title is set.
    QString contextLabel() const;
    // The label, then "(show_id=..., episode_guid=...)" with the ids that are set.
    QString contextReport() const;
};
Q_DECLARE_METATYPE(FeedbackArguments)
