/*
 * Turns text segments into plain text with styled link ranges, and answers taps and selections as
 * action maps. Segments store no offsets: the highlighter and `tap` each walk the list and add up
 * text sizes, so the document must hold exactly the plain text for the ranges to line up. The
 * highlighter reads segments and colour back from the core, which reruns it when either changes. A
 * tap tries link and bare-address segments first and then the English word at the offset, and both
 * must have the point on their glyphs.
 */
#include "detail_lookup_text.h"

#include "features/detail_lookup/glyph_hit.h"

#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

QVariantMap action(const char *name)
{
    return { { QStringLiteral("action"), QString::fromLatin1(name) } };
}

QVariantMap toAction(const SelectionLookup &result)
{
    switch (result.kind) {
    case SelectionLookup::Kind::Lookup: {
        QVariantMap out = action("lookup");
        out.insert(QStringLiteral("word"), result.word);
        return out;
    }
    case SelectionLookup::Kind::Notice: {
        QVariantMap out = action("notice");
        out.insert(QStringLiteral("key"), result.noticeKey);
        return out;
    }
    case SelectionLookup::Kind::Nothing:
        break;
    }
    return action("none");
}

} // namespace

// Link segments in the palette's first colour at weight 600; the text itself stays plain, so
// document offsets are plain-text offsets.
class LookupLinkHighlighter : public QSyntaxHighlighter {
public:
    LookupLinkHighlighter(QTextDocument *document, const DetailLookupTextCore *core)
        : QSyntaxHighlighter(document)
        , m_core(core)
    { }

protected:
    void highlightBlock(const QString &text) override
    {
        // Segments are measured over the whole document but setFormat counts from the block's
        // start, and a link may span blocks. Each link is therefore clipped to the block and then
        // shifted: in a block covering [10, 30), a link at [5, 14) is clipped to [10, 14) and
        // formatted as 4 characters from 0.
        const qsizetype blockStart = currentBlock().position();
        const qsizetype blockEnd = blockStart + text.size();
        QTextCharFormat format;
        format.setForeground(m_core->linkColor());
        format.setFontWeight(600);
        qsizetype s = 0;
        for (const LookupSegment &seg : m_core->segments()) {
            const qsizetype e = s + seg.text.size();
            if (seg.linkUrl) {
                const qsizetype a = std::max(s, blockStart), b = std::min(e, blockEnd);
                if (a < b)
                    setFormat(int(a - blockStart), int(b - a), format);
            }
            s = e;
        }
    }

private:
    const DetailLookupTextCore *m_core;
};

DetailLookupTextCore::DetailLookupTextCore(QObject *parent)
    : QObject(parent)
{ }

DetailLookupTextCore::~DetailLookupTextCore() = default;

void DetailLookupTextCore::setSegmentsVariant(const QVariantList &segments)
{
    // The input is kept as written so that the property reads back the same list, while
    // `m_segments` holds the split form.
    m_input = segments;
    QList<LookupSegment> list;
    list.reserve(segments.size());
    for (const QVariant &v : segments) {
        const QVariantMap m = v.toMap();
        LookupSegment seg;
        seg.text = m.value(QStringLiteral("text")).toString();
        const QString url = m.value(QStringLiteral("linkUrl")).toString();
        // An empty address leaves the optional unset, so the segment counts as plain text for both
        // styling and taps.
        if (!url.isEmpty())
            seg.linkUrl = url;
        seg.bareUrl = m.value(QStringLiteral("bareUrl")).toBool();
        list.append(seg);
    }
    setSegments(list);
}

void DetailLookupTextCore::setSegments(const QList<LookupSegment> &segments)
{
    // Splitting comes first and the plain text is built from its result, so that offsets summed
    // over `m_segments` match `m_plain`.
    m_segments = splitBareUrls(segments);
    m_plain = plainTextOf(m_segments);
    // Emitted before the rehighlight, so a view that updates its text directly on the signal has
    // the new text in the document when the formats are applied.
    Q_EMIT segmentsChanged();
    if (m_highlighter)
        m_highlighter->rehighlight();
}

void DetailLookupTextCore::setDocument(QQuickTextDocument *document)
{
    if (m_quickDocument == document)
        return;
    m_quickDocument = document;
    setTextDocument(document ? document->textDocument() : nullptr);
    Q_EMIT documentChanged();
}

void DetailLookupTextCore::setTextDocument(QTextDocument *document)
{
    if (m_document == document)
        return;
    // Takes the old formats off the previous document. If that document is already gone it took
    // the highlighter, its child, along; the guarded pointer is then null and the delete does
    // nothing.
    delete m_highlighter;
    m_document = document;
    attachHighlighter();
}

void DetailLookupTextCore::setLinkColor(const QColor &color)
{
    if (m_linkColor == color)
        return;
    m_linkColor = color;
    Q_EMIT linkColorChanged();
    if (m_highlighter)
        m_highlighter->rehighlight();
}

void DetailLookupTextCore::attachHighlighter()
{
    // The document becomes the highlighter's parent and destroys it. Without a document
    // `m_highlighter` stays null, which is why the setters test it before a rehighlight.
    if (m_document)
        m_highlighter = new LookupLinkHighlighter(m_document, this);
}

bool DetailLookupTextCore::withinGlyphs(qsizetype start, qsizetype end, QPointF point) const
{
    return glyphsContain(m_document, start, end, point);
}

QVariant DetailLookupTextCore::tap(int offset, QPointF point) const
{
    qsizetype s = 0;
    for (const LookupSegment &seg : m_segments) {
        const qsizetype e = s + seg.text.size();
        // Links are matched by the point alone, not by `offset`, so an offset the layout rounds to
        // a neighbouring character can't open a link that wasn't touched.
        if ((seg.linkUrl || seg.bareUrl) && withinGlyphs(s, e, point)) {
            // A bare address in plain text is not followed; only real links are.
            if (!seg.linkUrl)
                return action("none");
            QVariantMap out = action("link");
            out.insert(QStringLiteral("url"), *seg.linkUrl);
            return out;
        }
        s = e;
    }
    // The offset only proposes a word. The layout also answers one for a tap in the blank after a
    // line, and the glyph test turns that into "none".
    const auto hit = englishWordAt(m_plain, offset);
    if (!hit || !withinGlyphs(hit->start, hit->end, point))
        return action("none");
    return toAction(lookupTappedWord(hit->word));
}

QVariant DetailLookupTextCore::lookupSelection(int start, int end) const
{
    // The leading `::` picks the free function; without it the name would resolve to this member.
    return toAction(::lookupSelection(m_segments, start, end));
}
