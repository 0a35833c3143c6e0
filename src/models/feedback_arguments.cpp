/*
 * Carries the show or episode a feedback report concerns, and renders it in two forms. The report
 * text extends the label with ids, and both skip whatever is empty.
 */
#include "models/feedback_arguments.h"

#include <QStringList>

using namespace Qt::StringLiterals;

FeedbackArguments FeedbackArguments::forShow(const QString &showId, const QString &showTitle)
{
    FeedbackArguments a;
    a.showId = showId;
    a.showTitle = showTitle;
    return a;
}

FeedbackArguments FeedbackArguments::forEpisode(
    const QString &showId, const QString &showTitle, const QString &episodeGuid, const QString &episodeTitle)
{
    FeedbackArguments a = forShow(showId, showTitle);
    a.episodeGuid = episodeGuid;
    a.episodeTitle = episodeTitle;
    return a;
}

std::optional<FeedbackArguments> FeedbackArguments::from(const QVariant &value)
{
    // The type must match exactly. An invalid variant, or one that could merely be converted,
    // gives none.
    if (value.metaType() != QMetaType::fromType<FeedbackArguments>())
        return std::nullopt;
    return value.value<FeedbackArguments>();
}

bool FeedbackArguments::hasContext() const
{
    // Ids do not count here: arguments with only a showId have no context.
    return !showTitle.isEmpty() || !episodeTitle.isEmpty();
}

QString FeedbackArguments::contextLabel() const
{
    QStringList parts;
    for (const QString &title : { showTitle, episodeTitle })
        if (!title.isEmpty())
            parts << u"《"_s + title + u"》"_s;
    return parts.join(u" · "_s);
}

QString FeedbackArguments::contextReport() const
{
    QStringList ids;
    if (!showId.isEmpty())
        ids << u"show_id="_s + showId;
    if (!episodeGuid.isEmpty())
        ids << u"episode_guid="_s + episodeGuid;
    // Without ids the label stands alone, which avoids empty parentheses. With titles A and B and
    // ids 1 and 2 the result is "《A》 · 《B》 (show_id=1, episode_guid=2)".
    if (ids.isEmpty())
        return contextLabel();
    return contextLabel() + u" ("_s + ids.join(u", "_s) + u')';
}
