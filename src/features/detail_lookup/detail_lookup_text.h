#pragma once

#include "utils/detail_lookup_query.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QQuickTextDocument>
class QTextDocument;
class LookupLinkHighlighter;

// The rules behind DetailLookupText.qml: the segments after bare-URL splitting, their plain
// text, link styling on the view's document, and what a tap or a selection lookup does. Glyph
// boxes come from the document's own layout, so a tap beside a word's last letter (where the
// layout still answers an offset next to it) hits nothing.
class DetailLookupTextCore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Each entry: {text, linkUrl (optional), bareUrl (optional)}.
    Q_PROPERTY(QVariantList segments READ segmentsVariant WRITE setSegmentsVariant NOTIFY segmentsChanged)
    Q_PROPERTY(QString plainText READ plainText NOTIFY segmentsChanged)
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)
public:
    explicit DetailLookupTextCore(QObject *parent = nullptr);
    ~DetailLookupTextCore() override;

    QVariantList segmentsVariant() const { return m_input; }
    void setSegmentsVariant(const QVariantList &segments);
    void setSegments(const QList<LookupSegment> &segments);
    const QList<LookupSegment> &segments() const { return m_segments; }
    QString plainText() const { return m_plain; }

    QQuickTextDocument *document() const { return m_quickDocument; }
    void setDocument(QQuickTextDocument *document);
    // The laid-out text the glyph boxes come from (tests hand one in directly).
    void setTextDocument(QTextDocument *document);
    QColor linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor &color);

    // A completed tap at `offset` (the layout's answer for the point) and `point` (document
    // coordinates). Answers {action: "link", url} | {action: "lookup", word} |
    // {action: "notice", key} | {action: "none"}.
    Q_INVOKABLE QVariant tap(int offset, QPointF point) const;
    // "Look up" on the selection [start, end): {action: "lookup", word} | {action: "notice", key}
    // | {action: "none"}.
    Q_INVOKABLE QVariant lookupSelection(int start, int end) const;
    // Whether the point lies in one of the selection boxes of [start, end).
    bool withinGlyphs(qsizetype start, qsizetype end, QPointF point) const;

Q_SIGNALS:
    void segmentsChanged();
    void documentChanged();
    void linkColorChanged();

private:
    void attachHighlighter();
    QVariantList m_input;
    QList<LookupSegment> m_segments;
    QString m_plain;
    QPointer<QQuickTextDocument> m_quickDocument;
    QPointer<QTextDocument> m_document;
    QPointer<LookupLinkHighlighter> m_highlighter;
    QColor m_linkColor;
};
