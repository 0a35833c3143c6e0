#pragma once

#include "models/rss_episode.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// What a library row opens and plays: the episode with its show's names and cover.
struct LibraryEpisodeTarget {
    RssEpisode episode;
    QString showId;
    QString showTitle;
    std::optional<QString> showAuthor;
    std::optional<QString> coverUrl; // none when empty
};

// One drawn row of the library's lists (timeline, saved episodes, downloads), its texts
// already made.
struct LibraryRow {
    QString key; // the element key: "tl-", "fav-" or "dl-" + show id + "-" + guid
    QString showId;
    QString guid;
    QString title;
    QString coverUrl; // remote image
    QString localCoverUrl; // a downloaded cover file, "" when none
    QString metaTime; // relative publication time, "" when unknown
    QString showTitle; // "" when none: no show name in the meta line
    QString infoLine; // duration (and size) label, "" when none
    bool transcriptBadge = false; // the row shows the transcript badge
    bool playable = true; // a saved episode that resolves to no episode is not
    std::optional<LibraryEpisodeTarget> target;

    bool sameShown(const LibraryRow &o) const
    {
        return key == o.key && title == o.title && coverUrl == o.coverUrl && localCoverUrl == o.localCoverUrl
            && metaTime == o.metaTime && showTitle == o.showTitle && infoLine == o.infoLine
            && transcriptBadge == o.transcriptBadge && playable == o.playable;
    }
};

// The rows of one library list. Growing by rows at the end inserts them, so a list view
// keeps its place while it pages; any other change resets.
class LibraryRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the library controllers")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        ShowIdRole,
        GuidRole,
        TitleRole,
        CoverUrlRole,
        LocalCoverUrlRole,
        MetaTimeRole,
        ShowTitleRole,
        InfoLineRole,
        TranscriptBadgeRole,
        PlayableRole,
        LastRole,
    };

    explicit LibraryRowsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<LibraryRow> &rows() const { return m_rows; }
    const LibraryRow *row(int index) const;
    Q_INVOKABLE QVariantMap get(int row) const;
    void setRows(QList<LibraryRow> rows);

Q_SIGNALS:
    void countChanged();

private:
    QList<LibraryRow> m_rows;
};
