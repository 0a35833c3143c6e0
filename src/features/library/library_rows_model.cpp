/*
 * Exposes a list of LibraryRow values to QML and replaces it with as little disturbance to the
 * view as it can. The controllers build a complete new list and pass it to setRows(), which
 * compares it with the current one and picks between no signal, an insertion at the end and a
 * reset. data(), get() and the controllers' row actions look rows up through row(), which does the
 * bounds check.
 */
#include "features/library/library_rows_model.h"

LibraryRowsModel::LibraryRowsModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

int LibraryRowsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent has none to report.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LibraryRowsModel::data(const QModelIndex &index, int role) const
{
    const LibraryRow *r = row(index.row());
    if (!r || index.parent().isValid())
        return {};
    switch (role) {
    case KeyRole:
        return r->key;
    case ShowIdRole:
        return r->showId;
    case GuidRole:
        return r->guid;
    case TitleRole:
        return r->title;
    case CoverUrlRole:
        return r->coverUrl;
    case LocalCoverUrlRole:
        return r->localCoverUrl;
    case MetaTimeRole:
        return r->metaTime;
    case ShowTitleRole:
        return r->showTitle;
    case InfoLineRole:
        return r->infoLine;
    case TranscriptBadgeRole:
        return r->transcriptBadge;
    case PlayableRole:
        return r->playable;
    case LastRole:
        // Depends on the position and not on the row's content, which is why setRows() has to
        // announce it separately when rows are appended.
        return index.row() == int(m_rows.size()) - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> LibraryRowsModel::roleNames() const
{
    return { { KeyRole, "rowKey" }, { ShowIdRole, "showId" }, { GuidRole, "guid" }, { TitleRole, "title" },
        { CoverUrlRole, "coverUrl" }, { LocalCoverUrlRole, "localCoverUrl" }, { MetaTimeRole, "metaTime" },
        { ShowTitleRole, "showTitle" }, { InfoLineRole, "infoLine" },
        { TranscriptBadgeRole, "transcriptBadge" }, { PlayableRole, "playable" }, { LastRole, "last" } };
}

const LibraryRow *LibraryRowsModel::row(int index) const
{
    // The pointer goes into m_rows, so it must not be kept across a setRows() call.
    return index >= 0 && index < m_rows.size() ? &m_rows[index] : nullptr;
}

QVariantMap LibraryRowsModel::get(int index) const
{
    QVariantMap out;
    if (!row(index))
        return out;
    const QHash<int, QByteArray> names = roleNames();
    // The map is keyed by the QML role names, so callers read the same names as a delegate does.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        out.insert(QString::fromLatin1(it.value()), data(this->index(index), it.key()));
    return out;
}

void LibraryRowsModel::setRows(QList<LibraryRow> rows)
{
    const qsizetype old = m_rows.size();
    // True when the old rows, in order, still begin the new list and look the same. A shorter list
    // can't qualify.
    bool prefixSame = rows.size() >= old;
    for (qsizetype i = 0; prefixSame && i < old; ++i)
        prefixSame = rows[i].sameShown(m_rows[i]);
    if (prefixSame && rows.size() == old) {
        m_rows = std::move(rows); // same drawing; targets may differ
        return;
    }
    if (prefixSame) {
        // From [a, b] to [a, b, c, d] this inserts rows 2 to 3, and row 1 then gets a change of
        // LastRole. From an empty list it inserts from row 0.
        beginInsertRows({}, int(old), int(rows.size()) - 1);
        m_rows = std::move(rows);
        endInsertRows();
        // The former last row now has a divider.
        if (old > 0)
            Q_EMIT dataChanged(index(int(old) - 1), index(int(old) - 1), { LastRole });
    } else {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    if (old != m_rows.size())
        Q_EMIT countChanged();
}
