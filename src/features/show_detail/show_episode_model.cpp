/*
 * Serves episodes to a list view and decides how a new list replaces the old one. A list that
 * merely grew at the end is announced as inserted rows, which lets the view keep its place; any
 * other list resets the model. The role lookup is static, so other episode models can give the
 * same values.
 */
#include "features/show_detail/show_episode_model.h"

ShowEpisodeModel::ShowEpisodeModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

namespace {

// An empty prefix matches every list, so setEpisodes() checks for empty rows itself.
bool startsWith(const QList<RssEpisode> &list, const QList<RssEpisode> &prefix)
{
    if (prefix.size() > list.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (list[i] != prefix[i])
            return false;
    return true;
}

} // namespace

void ShowEpisodeModel::setEpisodes(
    const QList<RssEpisode> &episodes, const QString &showCover, TakenDown takenDown)
{
    // Compared before m_showCover is overwritten. A new cover changes the image of rows without
    // their own, so it needs a full reset.
    const bool sameLook = showCover == m_showCover;
    m_takenDown = std::move(takenDown);
    // Growing from 100 to 200 equal-start rows inserts rows 100 to 199, both ends included. A list
    // of the same size, a shorter one or one with a changed early episode takes the reset below.
    if (sameLook && !m_rows.isEmpty() && episodes.size() > m_rows.size() && startsWith(episodes, m_rows)) {
        beginInsertRows({}, int(m_rows.size()), int(episodes.size()) - 1);
        m_rows = episodes;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_rows = episodes;
    m_showCover = showCover;
    endResetModel();
}

int ShowEpisodeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ShowEpisodeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    return episodeData(m_rows[index.row()], role, m_showCover, m_takenDown);
}

QVariant ShowEpisodeModel::episodeData(
    const RssEpisode &e, int role, const QString &showCover, const TakenDown &takenDown)
{
    switch (role) {
    case GuidRole:
        return e.guid;
    case Qt::DisplayRole:
    case TitleRole:
        return e.title;
    case PublishedAtRole:
        // A missing date or length becomes an invalid QVariant, which QML sees as undefined.
        return e.publishedAt ? QVariant(*e.publishedAt) : QVariant();
    case DurationMsRole:
        return e.durationMs ? QVariant(*e.durationMs) : QVariant();
    case AudioUrlRole:
        return e.audioUrl;
    case ImageUrlRole:
        // The cover stands in just when the optional is unset; the next role gives "" instead, so
        // a view can tell the two apart.
        return e.imageUrl.value_or(showCover);
    case EpisodeImageUrlRole:
        return e.imageUrl.value_or(QString());
    case ExplicitRole:
        return e.isExplicit;
    case TakenDownRole:
        return takenDown && takenDown(e.guid);
    default:
        return {};
    }
}

QHash<int, QByteArray> ShowEpisodeModel::roleNames() const
{
    return {
        { GuidRole, "guid" },
        { TitleRole, "title" },
        { PublishedAtRole, "publishedAt" },
        { DurationMsRole, "durationMs" },
        { AudioUrlRole, "audioUrl" },
        { EpisodeImageUrlRole, "episodeImageUrl" },
        { ImageUrlRole, "imageUrl" },
        { ExplicitRole, "explicit" },
        { TakenDownRole, "takenDown" },
    };
}
