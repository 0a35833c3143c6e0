/*
 * Holds the catalog's shows as a flat, read-only list model for QML. setEntries() swaps the whole
 * list in one reset, and views then read it through data() by role or get() by row. get() builds
 * its map from roleNames() and data(), so a new field needs an entry in both and in the enum.
 */
#include "show_list_model.h"

using namespace Qt::StringLiterals;

ShowListEntry ShowListEntry::fromChart(const ChartItem &item)
{
    return { item.showId, item.title, item.author, item.coverUrl, item.cefrLevel.value_or(QString()),
        item.isExplicit() };
}

ShowListModel::ShowListModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

int ShowListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent counts none.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ShowListModel::data(const QModelIndex &index, int role) const
{
    // An invalid, foreign or out-of-range index gives an empty variant, so at() below is reached
    // with a row that exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ShowListEntry &e = m_entries.at(index.row());
    switch (role) {
    case ShowIdRole:
        return e.showId;
    case Qt::DisplayRole:
    case TitleRole:
        return e.title;
    case AuthorRole:
        return e.author;
    case CoverUrlRole:
        return e.coverUrl;
    case CefrLevelRole:
        return e.cefrLevel;
    case ExplicitRole:
        return e.explicitContent;
    default:
        return {};
    }
}

QHash<int, QByteArray> ShowListModel::roleNames() const
{
    return { { ShowIdRole, "showId" }, { TitleRole, "title" }, { AuthorRole, "author" },
        { CoverUrlRole, "coverUrl" }, { CefrLevelRole, "cefrLevel" }, { ExplicitRole, "explicit" } };
}

QVariantMap ShowListModel::get(int row) const
{
    QVariantMap out;
    if (row < 0 || row >= m_entries.size())
        return out;
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        out.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    return out;
}

void ShowListModel::setEntries(QList<ShowListEntry> entries)
{
    if (entries == m_entries)
        return;
    // Compared before the move, while the old size is still known; countChanged() waits until the
    // reset is over, so a listener sees the new rows.
    const bool countChanges = entries.size() != m_entries.size();
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}
