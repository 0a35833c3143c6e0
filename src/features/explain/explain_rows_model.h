#pragma once

#include "utils/simple_markdown.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class ExplainConversationModel;

// The sheet's conversation as flat rows for a list view that makes only the items near its
// viewport: a lead row (the line the session is about), then one row per question and one
// per markdown block of each answer. A streaming answer changes, appends or removes only the
// rows of its own blocks that differ, so a long answer costs a piece what its last block costs.
class ExplainRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ExplainConversationModel *conversation READ conversation WRITE setConversation NOTIFY
            conversationChanged)
    // The base text colour: inline code sits on it at 8 % opacity.
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    // kind: "lead" | "question" | a markdown block kind ("heading", "paragraph", "listItem",
    // "quote", "code"). message: the conversation row; block: the block within its answer.
    // content: the message's whole text; body: a question's or a code block's text.
    enum Role {
        KindRole = Qt::UserRole + 1,
        HtmlRole,
        BodyRole,
        LevelRole,
        MarkerRole,
        IndentRole,
        MessageRole,
        BlockRole,
        ContentRole,
        StreamingRole
    };

    explicit ExplainRowsModel(QObject *parent = nullptr);

    ExplainConversationModel *conversation() const { return m_conversation; }
    void setConversation(ExplainConversationModel *conversation);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rows changed, inserted and removed since the last reset (a test's view of the work).
    int rowsTouched() const { return m_touched; }

Q_SIGNALS:
    void conversationChanged();
    void textColorChanged();
    void countChanged();

private:
    struct Message {
        bool question = false;
        QString content;
        bool streaming = false;
        QList<MarkdownBlock> blocks; // answers only: the rows the view was told of
        QStringList html;
        MarkdownBlockStream parser; // answers only: parses a growing answer from its last block
        int first = 0; // its first flat row
        int rows() const { return question ? 1 : int(blocks.size()); }
    };

    void reset();
    // A row of the conversation; an answer's blocks and their html with `parsed`.
    Message read(int row, bool parsed = true) const;
    QString htmlOf(const MarkdownBlock &block) const;
    void resync(int message);
    void placeFrom(int message);
    // The message and block of a flat row past the lead row.
    std::pair<int, int> locate(int row) const;

    QPointer<ExplainConversationModel> m_conversation;
    QColor m_textColor;
    QString m_codeBackground;
    QList<Message> m_messages;
    int m_touched = 0;
};
