#pragma once

#include "utils/detail_lookup_query.h"

#include <QFont>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// What SummaryLookupText.qml shows: every paragraph when expanded; when collapsed, the
// paragraphs that fit the line budget at the given width and font, the last one cut at a word
// start with "…" when text was left out.
class SummaryLookupLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY inputChanged)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY inputChanged)
    Q_PROPERTY(int maxLines READ maxLines WRITE setMaxLines NOTIFY inputChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY inputChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY inputChanged)
    // Each entry: {text, lines, segments}; lines 0 means no limit; segments carry the
    // paragraph's openable web addresses as links (linkBareUrls).
    Q_PROPERTY(QVariantList paragraphs READ paragraphsVariant NOTIFY paragraphsChanged)
    // True when the collapsed form leaves text out (the caller's "more" toggle).
    Q_PROPERTY(bool truncated READ truncated NOTIFY paragraphsChanged)
public:
    explicit SummaryLookupLayout(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int lines);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    double width() const { return m_width; }
    void setWidth(double width);

    QList<SummaryParagraph> paragraphs() const { return m_paragraphs; }
    QVariantList paragraphsVariant() const;
    bool truncated() const { return m_truncated; }

    // One paragraph laid out at `width` (less 3 px) under `budget` lines.
    static SummaryParagraph truncateParagraph(
        const QString &text, int budget, double width, const QFont &font);

Q_SIGNALS:
    void inputChanged();
    void paragraphsChanged();

private:
    void relayout();
    QString m_text;
    bool m_expanded = false;
    int m_maxLines = 2;
    QFont m_font;
    double m_width = 0;
    QList<SummaryParagraph> m_paragraphs;
    bool m_truncated = false;
};
