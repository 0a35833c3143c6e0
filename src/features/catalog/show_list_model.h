#pragma once

#include "models/catalog_models.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One show as the catalog's lists draw it (DiscoverShowRow, ShowGrid).
struct ShowListEntry {
    QString showId;
    QString title;
    QString author;
    QString coverUrl;
    QString cefrLevel; // "" when the show has none
    bool explicitContent = false;

    static ShowListEntry fromChart(const ChartItem &item);
    bool operator==(const ShowListEntry &) const = default;
};

// The shows of a catalog list, with the roles the list elements bind: showId, title, author,
// coverUrl, cefrLevel, explicit.
class ShowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the controllers")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        ShowIdRole = Qt::UserRole + 1,
        TitleRole,
        AuthorRole,
        CoverUrlRole,
        CefrLevelRole,
        ExplicitRole
    };

    explicit ShowListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_entries.size()); }
    // A row's roles by name (an empty map out of range).
    Q_INVOKABLE QVariantMap get(int row) const;
    const QList<ShowListEntry> &entries() const { return m_entries; }
    // Replaces the rows (one reset); an equal list changes nothing.
    void setEntries(QList<ShowListEntry> entries);

Q_SIGNALS:
    void countChanged();

private:
    QList<ShowListEntry> m_entries;
};
