/*
 * Stores the conversation as a plain list and tells attached views about each edit: a row inserted
 * at the end, the last row changed, or the last row removed. No edit here reaches a row above the
 * last, so a model that mirrors these rows only has to follow the tail.
 */
#include "features/explain/explain_conversation_model.h"

void ExplainConversationModel::append(const QString &role, const QString &content, bool streaming)
{
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append({ role, content, streaming });
    endInsertRows();
}

void ExplainConversationModel::setLast(const QString &content, bool streaming)
{
    if (m_rows.isEmpty())
        return;
    Row &last = m_rows.last();
    QList<int> roles;
    if (last.content != content) {
        last.content = content;
        roles << ContentRole;
    }
    if (last.streaming != streaming) {
        last.streaming = streaming;
        roles << StreamingRole;
    }
    // An update that alters nothing is silent. Otherwise the signal lists just the differing
    // roles: ending a stream with unchanged text reports StreamingRole alone.
    if (!roles.isEmpty())
        Q_EMIT dataChanged(index(int(m_rows.size() - 1)), index(int(m_rows.size() - 1)), roles);
}

void ExplainConversationModel::removeLast()
{
    if (m_rows.isEmpty())
        return;
    const int row = int(m_rows.size() - 1);
    beginRemoveRows({}, row, row);
    m_rows.removeLast();
    endRemoveRows();
}

int ExplainConversationModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ExplainConversationModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case RoleRole:
        return r.role;
    case ContentRole:
        return r.content;
    case StreamingRole:
        return r.streaming;
    default:
        return {};
    }
}

QHash<int, QByteArray> ExplainConversationModel::roleNames() const
{
    return { { RoleRole, "role" }, { ContentRole, "content" }, { StreamingRole, "streaming" } };
}
