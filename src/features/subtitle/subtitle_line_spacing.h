#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

// Line height for a TextEdit, which has no property of its own for it: every block of the
// edit's document gets a proportional line height, again whenever its text is replaced.
class SubtitleLineSpacing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    // A multiple of the font's line height; 1 leaves the document alone.
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY lineHeightChanged)
public:
    explicit SubtitleLineSpacing(QObject *parent = nullptr);

    QQuickTextDocument *document() const { return m_quickDocument; }
    void setDocument(QQuickTextDocument *document);
    qreal lineHeight() const { return m_lineHeight; }
    void setLineHeight(qreal lineHeight);

    // Gives every block of `document` the line height; true when one had to change.
    static bool apply(QTextDocument *document, qreal lineHeight);

Q_SIGNALS:
    void documentChanged();
    void lineHeightChanged();

private:
    void update();

    QPointer<QQuickTextDocument> m_quickDocument;
    QPointer<QTextDocument> m_document;
    QMetaObject::Connection m_changed;
    qreal m_lineHeight = 1.0;
    bool m_applying = false;
};
