#pragma once

#include "models/rss_episode.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The rows a show page builds: the controller's display list cut to its visible count. Growing
// the list keeps the rows already built (rows are appended), so the view keeps its place.
class ShowEpisodeModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the show page controller owns it")
public:
    enum Role {
        GuidRole = Qt::UserRole + 1,
        TitleRole,
        PublishedAtRole,
        DurationMsRole,
        AudioUrlRole,
        ImageUrlRole, // the episode's image, else the show's cover
        ExplicitRole,
        TakenDownRole, // shown to managers only
        EpisodeImageUrlRole, // the episode's own image, "" when it has none
    };
    using TakenDown = std::function<bool(const QString &guid)>;

    explicit ShowEpisodeModel(QObject *parent = nullptr);

    void setEpisodes(const QList<RssEpisode> &episodes, const QString &showCover, TakenDown takenDown);
    const QList<RssEpisode> &episodes() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // One episode's value for a role of this model; other episode lists share it.
    static QVariant episodeData(
        const RssEpisode &e, int role, const QString &showCover, const TakenDown &takenDown);

private:
    QList<RssEpisode> m_rows;
    QString m_showCover;
    TakenDown m_takenDown;
};
