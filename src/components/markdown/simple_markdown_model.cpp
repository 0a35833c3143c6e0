/*
 * Turns a markdown text into list rows and keeps those rows in step as the text changes. A new
 * text is parsed whole, compared with the rows already held, and only the differences are
 * announced to the views. Each row's rich text is built when the row is written and data() just
 * hands it out, so a new text colour has to rebuild it. The blocks and their HTML sit in two
 * parallel lists that must keep the same length and order; update() is the one place that writes
 * them.
 */
#include "simple_markdown_model.h"

QString SimpleMarkdownModel::kindName(MarkdownBlock::Kind kind)
{
    switch (kind) {
    case MarkdownBlock::Kind::Heading:
        return QStringLiteral("heading");
    case MarkdownBlock::Kind::ListItem:
        return QStringLiteral("listItem");
    case MarkdownBlock::Kind::Quote:
        return QStringLiteral("quote");
    case MarkdownBlock::Kind::Code:
        return QStringLiteral("code");
    case MarkdownBlock::Kind::Paragraph:
        break;
    }
    return QStringLiteral("paragraph");
}

QString SimpleMarkdownModel::codeBackgroundOf(const QColor &textColor)
{
    // Eight percent of 255 is 20.4, rounded to 20, so a text colour of 10, 20, 30 gives "rgba(10,
    // 20, 30, 20)". The text colour's own alpha plays no part.
    return textColor.isValid() ? QStringLiteral("rgba(%1, %2, %3, %4)")
                                     .arg(textColor.red())
                                     .arg(textColor.green())
                                     .arg(textColor.blue())
                                     .arg(qRound(255 * 0.08))
                               : QString();
}

SimpleMarkdownModel::SimpleMarkdownModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

void SimpleMarkdownModel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    // A directly connected handler sees the new text here while the rows are still those of the
    // old one.
    Q_EMIT textChanged();
    update(parseMarkdownBlocks(m_text), false);
}

void SimpleMarkdownModel::setTextColor(const QColor &color)
{
    if (m_textColor == color)
        return;
    m_textColor = color;
    // htmlOf() reads this member, so it must be set before update() rebuilds the rows.
    m_codeBackground = codeBackgroundOf(m_textColor);
    Q_EMIT textColorChanged();
    update(m_blocks, true);
}

QString SimpleMarkdownModel::blockHtml(const MarkdownBlock &block, const QString &codeBackground)
{
    if (block.kind == MarkdownBlock::Kind::Code)
        return {};
    return (block.kind == MarkdownBlock::Kind::Heading ? QStringLiteral("<div style=\"line-height:140%\">")
                                                       : QStringLiteral("<div style=\"line-height:155%\">"))
        + markdownInlineHtml(block.text, codeBackground) + QStringLiteral("</div>");
}

QString SimpleMarkdownModel::htmlOf(const MarkdownBlock &block) const
{
    return blockHtml(block, m_codeBackground);
}

// The list comes by value so that setTextColor() can pass m_blocks itself: the loop then reads an
// unchanged copy while it writes to the member.
void SimpleMarkdownModel::update(QList<MarkdownBlock> blocks, bool colourChanged)
{
    const qsizetype common = std::min(m_blocks.size(), blocks.size());
    // Changed rows in place, in runs, so that a view keeps the items of the others.
    const QList<std::pair<qsizetype, qsizetype>> runs = colourChanged
        ? (common > 0 ? QList<std::pair<qsizetype, qsizetype>> { { 0, common - 1 } }
                      : QList<std::pair<qsizetype, qsizetype>> {})
        : markdownChangedRuns(m_blocks, blocks);
    // Both ends of a run are inclusive and index both lists, so a run must end before row
    // `common`.
    for (const auto &[first, last] : runs) {
        for (qsizetype i = first; i <= last; ++i) {
            m_blocks[i] = blocks.at(i);
            m_html[i] = htmlOf(blocks.at(i));
        }
        m_touched += int(last - first + 1);
        Q_EMIT dataChanged(index(int(first)), index(int(last)));
    }
    // Growing from 3 rows to 5 inserts rows 3 to 4; shrinking from 5 to 3 removes the same two.
    if (blocks.size() > m_blocks.size()) {
        beginInsertRows({}, int(m_blocks.size()), int(blocks.size() - 1));
        for (qsizetype k = m_blocks.size(); k < blocks.size(); ++k) {
            m_html.append(htmlOf(blocks.at(k)));
            m_blocks.append(blocks.at(k));
        }
        // m_blocks has already grown by now, so the number of new rows has to come from `common`.
        m_touched += int(blocks.size() - common);
        endInsertRows();
        Q_EMIT countChanged();
    } else if (blocks.size() < m_blocks.size()) {
        beginRemoveRows({}, int(blocks.size()), int(m_blocks.size() - 1));
        m_touched += int(m_blocks.size() - blocks.size());
        m_blocks.resize(blocks.size());
        m_html.resize(blocks.size());
        endRemoveRows();
        Q_EMIT countChanged();
    }
}

int SimpleMarkdownModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_blocks.size());
}

QVariant SimpleMarkdownModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_blocks.size())
        return {};
    const MarkdownBlock &b = m_blocks.at(index.row());
    switch (role) {
    case KindRole:
        return kindName(b.kind);
    case HtmlRole:
        // Safe to index with the same row because update() keeps both lists equally long.
        return m_html.at(index.row());
    case TextRole:
        return b.kind == MarkdownBlock::Kind::Code ? b.text : QString();
    case LevelRole:
        return b.level;
    case MarkerRole:
        return b.marker;
    case IndentRole:
        return b.indent;
    default:
        return {};
    }
}

QHash<int, QByteArray> SimpleMarkdownModel::roleNames() const
{
    return { { KindRole, "kind" }, { HtmlRole, "html" }, { TextRole, "text" }, { LevelRole, "level" },
        { MarkerRole, "marker" }, { IndentRole, "indent" } };
}

QVariantList SimpleMarkdownModel::blocks() const
{
    QVariantList out;
    const QHash<int, QByteArray> names = roleNames();
    for (int row = 0; row < rowCount(); ++row) {
        QVariantMap m;
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            // The old maps held html only for text blocks and text only for code.
            const bool code = m_blocks.at(row).kind == MarkdownBlock::Kind::Code;
            if ((it.key() == HtmlRole && code) || (it.key() == TextRole && !code))
                continue;
            m.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
        }
        out.append(m);
    }
    return out;
}
