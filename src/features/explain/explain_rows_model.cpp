/*
 * Flattens a conversation into list rows: a fixed lead at row 0, one row for a question and one
 * for each markdown block of an answer. The source model's signals drive it: appended or removed
 * tail rows and changed rows are applied in place, other structural changes rebuild through reset.
 * m_messages mirrors the source, and each entry holds its first flat row; these starts must stay
 * contiguous, because rowCount and locate, and through them data, are computed from them. So
 * blocks and starts change only between the matching begin and end calls.
 */
#include "features/explain/explain_rows_model.h"

#include "components/markdown/simple_markdown_model.h"
#include "features/explain/explain_conversation_model.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

ExplainRowsModel::ExplainRowsModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

void ExplainRowsModel::setConversation(ExplainConversationModel *conversation)
{
    if (m_conversation == conversation)
        return;
    // Without this, a former source that is still alive would go on editing rows that now mirror
    // another one.
    if (m_conversation)
        disconnect(m_conversation, nullptr, this, nullptr);
    m_conversation = conversation;
    if (conversation) {
        connect(conversation, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) {
                // Only an insert at the end of the mirror is applied in place. With 3 messages
                // mirrored, first must be 3; any other position rebuilds everything.
                if (first != m_messages.size()) {
                    reset();
                    return;
                }
                for (int i = first; i <= last; ++i) {
                    Message m = read(i);
                    // The first message starts at 1, after the lead. A message following one that
                    // starts at 2 with 3 blocks starts at 5.
                    m.first = m_messages.isEmpty() ? 1 : m_messages.last().first + m_messages.last().rows();
                    const int rows = m.rows();
                    // An answer without blocks is mirrored but takes no flat rows, and the range
                    // for a begin call would end before it starts.
                    if (rows > 0)
                        beginInsertRows({}, m.first, m.first + rows - 1);
                    m_messages.append(std::move(m));
                    m_touched += rows;
                    if (rows > 0) {
                        endInsertRows();
                        Q_EMIT countChanged();
                    }
                }
            });
        connect(conversation, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                // A removal that reaches the last message leaves nothing behind it to move; one
                // from the middle is rebuilt.
                if (last != m_messages.size() - 1 || first > last) {
                    reset();
                    return;
                }
                const int from = m_messages.at(first).first;
                // The inclusive end of the flat range. If the only message removed starts at 5 and
                // has no rows, this gives 4, below `from`, and no removal is announced.
                const int to = m_messages.last().first + m_messages.last().rows() - 1;
                if (to >= from)
                    beginRemoveRows({}, from, to);
                m_messages.resize(first);
                if (to >= from) {
                    m_touched += to - from + 1;
                    endRemoveRows();
                    Q_EMIT countChanged();
                }
            });
        connect(conversation, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // When the counts differ, source rows no longer match mirror indexes, so a single
                // message cannot be updated reliably.
                if (m_conversation && m_messages.size() != m_conversation->rowCount()) {
                    reset();
                    return;
                }
                for (int i = topLeft.row(); i <= bottomRight.row() && i < m_messages.size(); ++i)
                    resync(i);
            });
        connect(conversation, &QAbstractItemModel::modelReset, this, &ExplainRowsModel::reset);
        connect(conversation, &QAbstractItemModel::layoutChanged, this, &ExplainRowsModel::reset);
        connect(conversation, &QAbstractItemModel::rowsMoved, this, &ExplainRowsModel::reset);
        // The QPointer is already null when destroyed is emitted, so reset finds no conversation
        // and leaves just the lead row.
        connect(conversation, &QObject::destroyed, this, &ExplainRowsModel::reset);
    }
    reset();
    Q_EMIT conversationChanged();
}

void ExplainRowsModel::setTextColor(const QColor &color)
{
    if (m_textColor == color)
        return;
    m_textColor = color;
    // The cached html carries this background, so every block is rendered again below; the parsed
    // blocks themselves stay valid.
    m_codeBackground = SimpleMarkdownModel::codeBackgroundOf(color);
    Q_EMIT textColorChanged();
    for (Message &m : m_messages)
        for (qsizetype k = 0; k < m.blocks.size(); ++k)
            m.html[k] = htmlOf(m.blocks.at(k));
    // With only the lead there is no row 1 to signal. The range also spans question rows, whose
    // html is empty either way.
    if (rowCount() > 1)
        Q_EMIT dataChanged(index(1), index(rowCount() - 1), { HtmlRole });
}

// Leaves `first` at 0: the start depends on the messages before this one, so the caller has to set
// it.
ExplainRowsModel::Message ExplainRowsModel::read(int row, bool parsed) const
{
    Message m;
    if (!m_conversation)
        return m;
    const QModelIndex at = m_conversation->index(row);
    m.question = at.data(ExplainConversationModel::RoleRole).toString() == u"user"_s;
    m.content = at.data(ExplainConversationModel::ContentRole).toString();
    m.streaming = at.data(ExplainConversationModel::StreamingRole).toBool();
    if (!m.question && parsed) {
        // The parser stays in the message with its state, so later pieces of the answer can
        // continue from it.
        m.parser.update(m.content);
        m.blocks = m.parser.blocks();
        m.html.reserve(m.blocks.size());
        for (const MarkdownBlock &b : std::as_const(m.blocks))
            m.html.append(htmlOf(b));
    }
    return m;
}

QString ExplainRowsModel::htmlOf(const MarkdownBlock &block) const
{
    return SimpleMarkdownModel::blockHtml(block, m_codeBackground);
}

void ExplainRowsModel::reset()
{
    beginResetModel();
    m_messages.clear();
    m_touched = 0;
    const int n = m_conversation ? m_conversation->rowCount() : 0;
    // A running sum of rows: a question, an answer of 3 blocks and another question start at 1, 2
    // and 5.
    int first = 1;
    for (int i = 0; i < n; ++i) {
        Message m = read(i);
        m.first = first;
        first += m.rows();
        m_messages.append(std::move(m));
    }
    endResetModel();
    Q_EMIT countChanged();
}

void ExplainRowsModel::placeFrom(int message)
{
    // Each start is derived from the message before, which must already be right. Message 0 is
    // skipped because it starts at 1 whatever follows.
    for (int i = std::max(1, message); i < m_messages.size(); ++i)
        m_messages[i].first = m_messages.at(i - 1).first + m_messages.at(i - 1).rows();
}

void ExplainRowsModel::resync(int message)
{
    // Html is made for the blocks that changed only: a piece must not cost the whole answer.
    Message next = read(message, false);
    Message &now = m_messages[message];
    const int first = now.first;
    if (next.question != now.question) {
        // Not something the conversation does; kept right all the same.
        const int oldRows = now.rows();
        if (oldRows > 0)
            beginRemoveRows({}, first, first + oldRows - 1);
        now.blocks.clear();
        now.html.clear();
        now.parser.clear();
        // An answer with no blocks counts 0 rows, so rowCount agrees with the removal before
        // endRemoveRows is called.
        now.question = false;
        placeFrom(message + 1);
        if (oldRows > 0)
            endRemoveRows();
        // Read again with parsing, as the first read left out the blocks and html that the new
        // rows need.
        next = read(message);
        next.first = first;
        const int newRows = next.rows();
        if (newRows > 0)
            beginInsertRows({}, first, first + newRows - 1);
        m_messages[message] = std::move(next);
        placeFrom(message + 1);
        m_touched += oldRows + newRows;
        if (newRows > 0)
            endInsertRows();
        Q_EMIT countChanged();
        return;
    }
    const bool streamingChanged = now.streaming != next.streaming;
    // Stored before the content is handled, so a view that rereads rows during those signals sees
    // the new flag. Its own signal waits until the number of rows is settled.
    now.streaming = next.streaming;
    if (now.content != next.content) {
        now.content = next.content;
        if (now.question) {
            ++m_touched;
            // A question shows the same text under both roles, so both are reported.
            Q_EMIT dataChanged(index(first), index(first), { BodyRole, ContentRole });
        } else {
            // Only the text from the answer's last open block on is parsed again, and only the
            // blocks from there on are compared: a piece costs what its last block costs.
            const qsizetype from = now.parser.update(now.content);
            const QList<MarkdownBlock> &after = now.parser.blocks();
            const qsizetype common = std::min(now.blocks.size(), after.size());
            // Each run is an inclusive span of block indexes present in both lists. Blocks and
            // html are replaced before the signal, which names no roles because kind, level or
            // marker may differ too.
            for (const auto &[a, b] : markdownChangedRuns(now.blocks, after, from)) {
                for (qsizetype k = a; k <= b; ++k) {
                    now.blocks[k] = after.at(k);
                    now.html[k] = htmlOf(after.at(k));
                }
                m_touched += int(b - a + 1);
                Q_EMIT dataChanged(index(first + int(a)), index(first + int(b)));
            }
            if (after.size() > now.blocks.size()) {
                // With the answer starting at row 4 and growing from 3 blocks to 5, rows 7 and 8
                // are inserted.
                beginInsertRows({}, first + int(now.blocks.size()), first + int(after.size()) - 1);
                for (qsizetype k = now.blocks.size(); k < after.size(); ++k) {
                    now.blocks.append(after.at(k));
                    now.html.append(htmlOf(after.at(k)));
                }
                m_touched += int(after.size() - common);
                // Has to precede endInsertRows: rowCount is read from the last message's start,
                // which is stale until later messages have moved.
                placeFrom(message + 1);
                endInsertRows();
                Q_EMIT countChanged();
            } else if (after.size() < now.blocks.size()) {
                // The reverse case: starting at row 4 and shrinking from 5 blocks to 3, rows 7 and
                // 8 go.
                beginRemoveRows({}, first + int(after.size()), first + int(now.blocks.size()) - 1);
                m_touched += int(now.blocks.size() - after.size());
                now.blocks.resize(after.size());
                now.html.resize(after.size());
                placeFrom(message + 1);
                endRemoveRows();
                Q_EMIT countChanged();
            }
            // The whole text is read from the answer's first row.
            if (!m_messages.at(message).blocks.isEmpty())
                Q_EMIT dataChanged(index(first), index(first), { ContentRole });
        }
    }
    const Message &m = m_messages.at(message);
    // Every row of a message reports its flag, so the whole span is signalled, unless the message
    // has no rows.
    if (streamingChanged && m.rows() > 0)
        Q_EMIT dataChanged(index(first), index(first + m.rows() - 1), { StreamingRole });
}

// Relies on the starts never decreasing. With starts 1, 2 and 5, row 4 stops the search at the
// third message; one step back gives message 1, block 2. A row no message holds gives -1 for both.
std::pair<int, int> ExplainRowsModel::locate(int row) const
{
    // The last message that starts at or before the row.
    auto it = std::upper_bound(
        m_messages.cbegin(), m_messages.cend(), row, [](int r, const Message &m) { return r < m.first; });
    if (it == m_messages.cbegin())
        return { -1, -1 };
    --it;
    // Messages without rows start where the next one does: take the last one that holds the row.
    while (it != m_messages.cbegin() && it->rows() == 0)
        --it;
    const int block = row - it->first;
    if (block < 0 || block >= it->rows())
        return { -1, -1 };
    return { int(it - m_messages.cbegin()), block };
}

int ExplainRowsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The last message's end is also the total, lead included: a question starting at 5 makes 6
    // rows. This holds when the last message has no rows.
    return m_messages.isEmpty() ? 1 : m_messages.last().first + m_messages.last().rows();
}

QVariant ExplainRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // The lead belongs to no message, so it is answered before locate. It gives typed defaults,
    // with -1 for message and block.
    if (index.row() == 0) {
        switch (role) {
        case KindRole:
            return u"lead"_s;
        case MessageRole:
        case BlockRole:
            return -1;
        case LevelRole:
        case IndentRole:
            return 0;
        case StreamingRole:
            return false;
        case HtmlRole:
        case BodyRole:
        case MarkerRole:
        case ContentRole:
            return QString();
        default:
            return {};
        }
    }
    const auto [message, block] = locate(index.row());
    if (message < 0)
        return {};
    const Message &m = m_messages.at(message);
    // Null marks a question; the cases below test for it before reading block fields.
    const MarkdownBlock *b = m.question ? nullptr : &m.blocks.at(block);
    switch (role) {
    case KindRole:
        return m.question ? u"question"_s : SimpleMarkdownModel::kindName(b->kind);
    case HtmlRole:
        return b ? m.html.at(block) : QString();
    case BodyRole:
        return !b ? m.content : b->kind == MarkdownBlock::Kind::Code ? b->text : QString();
    case LevelRole:
        return b ? b->level : 0;
    case MarkerRole:
        return b ? b->marker : QString();
    case IndentRole:
        return b ? b->indent : 0;
    case MessageRole:
        return message;
    case BlockRole:
        return block;
    case ContentRole:
        // Only a message's first row carries the whole text, which is why resync reports
        // ContentRole for that row alone.
        return block == 0 ? m.content : QString();
    case StreamingRole:
        return m.streaming;
    default:
        return {};
    }
}

QHash<int, QByteArray> ExplainRowsModel::roleNames() const
{
    // QML delegates reach the values by these names, so a rename must be matched there.
    return { { KindRole, "kind" }, { HtmlRole, "html" }, { BodyRole, "body" }, { LevelRole, "level" },
        { MarkerRole, "marker" }, { IndentRole, "indent" }, { MessageRole, "message" },
        { BlockRole, "block" }, { ContentRole, "content" }, { StreamingRole, "streaming" } };
}
