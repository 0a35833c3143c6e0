#pragma once

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The blocks SimpleMarkdown.qml stacks, parsed again on each change of the text (a streaming
// answer changes it piece by piece). Inline pieces arrive as escaped rich text only.
class SimpleMarkdownModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The base text colour: inline code sits on it at 8 % opacity.
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textChanged)
    // Each entry: {kind: "heading" | "paragraph" | "listItem" | "quote" | "code", html (all
    // but code), text (code), level, marker, indent}.
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY blocksChanged)
public:
    explicit SimpleMarkdownModel(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    QVariantList blocks() const { return m_blocks; }

Q_SIGNALS:
    void textChanged();
    void blocksChanged();

private:
    void rebuild();
    QString m_text;
    QColor m_textColor;
    QVariantList m_blocks;
};
