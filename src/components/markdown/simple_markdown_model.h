#pragma once

#include "utils/simple_markdown.h"

#include <QAbstractListModel>
#include <QColor>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The blocks SimpleMarkdown.qml stacks, one row each. A change of the text is parsed in one
// pass, and only the rows that differ are changed, inserted or removed: a streaming answer
// grows at its end, so its earlier blocks (and their items in the view) stay as they are.
// Inline pieces arrive as escaped rich text only.
class SimpleMarkdownModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The base text colour: inline code sits on it at 8 % opacity.
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    // Each row: kind ("heading" | "paragraph" | "listItem" | "quote" | "code"), html (all but
    // code), text (code), level, marker, indent.
    enum Role { KindRole = Qt::UserRole + 1, HtmlRole, TextRole, LevelRole, MarkerRole, IndentRole };

    explicit SimpleMarkdownModel(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows as maps with the role names as keys.
    QVariantList blocks() const;
    // Rows changed, inserted and removed since the model was made (a test's view of the work).
    int rowsTouched() const { return m_touched; }

    // A block kind as the views name it.
    static QString kindName(MarkdownBlock::Kind kind);
    // The CSS colour inline code sits on over `textColor`; empty for an invalid colour.
    static QString codeBackgroundOf(const QColor &textColor);
    // A text block's rich text as its view draws it: the escaped inline pieces in a wrapper
    // that carries the line height. Made here, not in a binding, so that a new or changed row
    // puts no string on the JS heap (its collector would run every hundred pieces of a stream).
    // Empty for a code block, which is drawn as plain text.
    static QString blockHtml(const MarkdownBlock &block, const QString &codeBackground);

Q_SIGNALS:
    void textChanged();
    void textColorChanged();
    void countChanged();

private:
    QString htmlOf(const MarkdownBlock &block) const;
    void update(QList<MarkdownBlock> blocks, bool colourChanged);

    QString m_text;
    QColor m_textColor;
    QString m_codeBackground;
    QList<MarkdownBlock> m_blocks;
    QStringList m_html;
    int m_touched = 0;
};
