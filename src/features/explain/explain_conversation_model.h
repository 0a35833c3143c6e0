#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The sheet's conversation, one row per question or answer, the answer that is streaming
// included as the last row. Rows are appended, and a streaming answer changes only its own
// row, so the sheet keeps the items of everything above it.
class ExplainConversationModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the explanation controller's")
public:
    enum Role { RoleRole = Qt::UserRole + 1, ContentRole, StreamingRole };

    using QAbstractListModel::QAbstractListModel;

    void append(const QString &role, const QString &content, bool streaming = false);
    // The last row's content and streaming flag; nothing when there is no row.
    void setLast(const QString &content, bool streaming);
    void removeLast();
    bool lastIsStreaming() const { return !m_rows.isEmpty() && m_rows.last().streaming; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString role;
        QString content;
        bool streaming = false;
    };
    QList<Row> m_rows;
};
