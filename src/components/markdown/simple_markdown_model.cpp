#include "simple_markdown_model.h"

#include "utils/simple_markdown.h"

SimpleMarkdownModel::SimpleMarkdownModel(QObject *parent)
    : QObject(parent)
{ }

void SimpleMarkdownModel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    rebuild();
}

void SimpleMarkdownModel::setTextColor(const QColor &color)
{
    if (m_textColor == color)
        return;
    m_textColor = color;
    Q_EMIT textChanged();
    rebuild();
}

void SimpleMarkdownModel::rebuild()
{
    const QString codeBackground = m_textColor.isValid() ? QStringLiteral("rgba(%1, %2, %3, %4)")
                                                               .arg(m_textColor.red())
                                                               .arg(m_textColor.green())
                                                               .arg(m_textColor.blue())
                                                               .arg(qRound(255 * 0.08))
                                                         : QString();
    QVariantList out;
    for (const MarkdownBlock &block : parseMarkdownBlocks(m_text)) {
        QVariantMap m;
        switch (block.kind) {
        case MarkdownBlock::Kind::Heading:
            m.insert(QStringLiteral("kind"), QStringLiteral("heading"));
            break;
        case MarkdownBlock::Kind::Paragraph:
            m.insert(QStringLiteral("kind"), QStringLiteral("paragraph"));
            break;
        case MarkdownBlock::Kind::ListItem:
            m.insert(QStringLiteral("kind"), QStringLiteral("listItem"));
            break;
        case MarkdownBlock::Kind::Quote:
            m.insert(QStringLiteral("kind"), QStringLiteral("quote"));
            break;
        case MarkdownBlock::Kind::Code:
            m.insert(QStringLiteral("kind"), QStringLiteral("code"));
            break;
        }
        if (block.kind == MarkdownBlock::Kind::Code)
            m.insert(QStringLiteral("text"), block.text);
        else
            m.insert(QStringLiteral("html"), markdownInlineHtml(block.text, codeBackground));
        m.insert(QStringLiteral("level"), block.level);
        m.insert(QStringLiteral("marker"), block.marker);
        m.insert(QStringLiteral("indent"), block.indent);
        out.append(m);
    }
    m_blocks = out;
    Q_EMIT blocksChanged();
}
