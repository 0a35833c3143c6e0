/*
 * Turns a tap or a selection in shown text into a word to look up, a notice key or nothing, and
 * prepares such text for display. Both lookup paths send their text through normalizeDetailQuery()
 * and differ in how fromQuery() answers an invalid one. Selection offsets count over the segments'
 * texts joined end to end, so they must belong to the same segments that are passed in. The
 * summary helpers build on each other: cutParagraphAt() may leave an empty text, which
 * appendSummaryEllipsis() allows for.
 */
#include "detail_lookup_query.h"

#include "detail_query.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

const QRegularExpression &englishWordPattern()
{
    // An apostrophe counts only between letters: "don't" is one word, while "well-known" is two.
    static const QRegularExpression re(QStringLiteral("[A-Za-z]+(?:['\u2019][A-Za-z]+)*"));
    return re;
}

const QRegularExpression &bareUrlPattern()
{
    // The Unicode option widens \s beyond ASCII, so an ideographic space (U+3000) ends an address
    // too.
    static const QRegularExpression re(
        QStringLiteral("https?://[^\\s<>()]+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString trimEnd(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

} // namespace

std::optional<DetailWordHit> englishWordAt(const QString &text, qsizetype offset)
{
    // A word ending at the offset is kept only as a fallback while the search goes on. In "go on",
    // offset 2 is the space and gives "go" as [0, 2); offset 3 lies in "on" and returns at once.
    std::optional<DetailWordHit> remembered;
    auto it = englishWordPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const qsizetype s = m.capturedStart(), e = m.capturedEnd();
        if (s <= offset && offset < e)
            return DetailWordHit { m.captured(), s, e };
        if (e == offset)
            remembered = DetailWordHit { m.captured(), s, e };
        if (s > offset)
            break;
    }
    return remembered;
}

qsizetype englishWordStartBefore(const QString &text, qsizetype offset)
{
    auto it = englishWordPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // An offset on a word's first letter stops here and comes back unchanged. In "go home",
        // offset 5 gives 3, and 3 stays 3.
        if (m.capturedStart() >= offset)
            break;
        if (m.capturedStart() < offset && offset < m.capturedEnd())
            return m.capturedStart();
    }
    return offset;
}

QList<LookupSegment> splitBareUrls(const QList<LookupSegment> &segments)
{
    QList<LookupSegment> out;
    for (const auto &seg : segments) {
        // Pieces already marked as addresses pass through whole, so their flag survives a second
        // split.
        if (seg.bareUrl) {
            out.append(seg);
            continue;
        }
        qsizetype prev = 0;
        auto it = bareUrlPattern().globalMatch(seg.text);
        while (it.hasNext()) {
            const auto m = it.next();
            if (m.capturedStart() > prev)
                out.append({ seg.text.mid(prev, m.capturedStart() - prev), seg.linkUrl, false });
            out.append({ m.captured(), seg.linkUrl, true });
            prev = m.capturedEnd();
        }
        // The tail after the last address, or the whole segment when it has none. An empty plain
        // segment adds nothing and so drops out.
        if (prev < seg.text.size())
            out.append({ seg.text.mid(prev), seg.linkUrl, false });
    }
    return out;
}

QString plainTextOf(const QList<LookupSegment> &segments)
{
    QString s;
    for (const auto &seg : segments)
        s += seg.text;
    return s;
}

bool isOpenableLink(const QString &url)
{
    // Strict mode rejects a malformed address instead of repairing it, and the host test turns
    // away an http address that names no host.
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QList<LookupSegment> linkBareUrls(const QString &text)
{
    QList<LookupSegment> out = splitBareUrls({ LookupSegment { text, std::nullopt, false } });
    // An address that fails the check keeps its bareUrl flag but gets no link, so a selection
    // touching it still ends in a notice.
    for (LookupSegment &seg : out)
        if (seg.bareUrl && isOpenableLink(seg.text))
            seg.linkUrl = seg.text;
    return out;
}

// The flag decides the Invalid case alone; a text that is too long gives a notice to either
// caller.
static SelectionLookup fromQuery(const DetailQuery &q, bool invalidIsNotice)
{
    switch (q.status) {
    case DetailQueryStatus::Ok:
        return { SelectionLookup::Kind::Lookup, q.word, {} };
    case DetailQueryStatus::TooLong:
        return { SelectionLookup::Kind::Notice, {}, QStringLiteral("detailLookup.tooLong") };
    case DetailQueryStatus::Invalid:
        break;
    }
    if (invalidIsNotice)
        return { SelectionLookup::Kind::Notice, {}, QStringLiteral("detailLookup.invalid") };
    return {};
}

SelectionLookup lookupSelection(const QList<LookupSegment> &segments, qsizetype a, qsizetype b)
{
    if (a < 0 || b < 0 || a == b)
        return {};
    // The ends may come in either order; from here on a is the smaller.
    if (a > b)
        std::swap(a, b);
    const QString plain = plainTextOf(segments);
    // Only b is clamped; a start past the text is caught by the next test. With 10 units of text,
    // 12 to 15 becomes a = 12, b = 10 and gives nothing.
    b = std::min(b, plain.size());
    if (a >= b)
        return {};
    qsizetype s = 0;
    for (const auto &seg : segments) {
        const qsizetype e = s + seg.text.size();
        // Half-open overlap: with an address at [4, 20), the selection [0, 4) merely touches it
        // and passes, while [0, 5) is refused whole. Without this test a part such as "https"
        // would pass as an English word.
        if (seg.bareUrl && a < e && s < b)
            return { SelectionLookup::Kind::Notice, {}, QStringLiteral("detailLookup.invalid") };
        s = e;
    }
    return fromQuery(normalizeDetailQuery(plain.mid(a, b - a)), true);
}

SelectionLookup lookupTappedWord(const QString &word)
{
    return fromQuery(normalizeDetailQuery(word), false);
}

QStringList splitSummaryParagraphs(const QString &text)
{
    QStringList out;
    // Trimming also removes the carriage return of a CR LF line end, and a line of nothing but
    // spaces becomes empty and is dropped.
    for (const QString &piece : text.split(QRegularExpression(QStringLiteral("\n+")))) {
        const QString t = piece.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

QString cutParagraphAt(const QString &text, qsizetype offset)
{
    // The clamp keeps the offset within the text, which the later steps index by it.
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    offset = englishWordStartBefore(text, offset);
    // The layout may report an offset inside a surrogate pair; cutting there leaves a lone half.
    if (offset > 0 && offset < text.size() && text.at(offset).isLowSurrogate()
        && text.at(offset - 1).isHighSurrogate())
        --offset;
    // The result is empty when the offset falls within a first word that opens the text: in
    // "hello", offset 3 goes back to 0.
    return trimEnd(text.left(offset));
}

void appendSummaryEllipsis(QList<SummaryParagraph> &taken)
{
    // The search ends at the last non-empty paragraph whether or not that one was cut; earlier cut
    // ones are not looked at.
    for (qsizetype i = taken.size() - 1; i >= 0; --i) {
        if (!taken[i].text.isEmpty()) {
            if (taken[i].cut)
                taken[i].text += QChar(0x2026);
            return;
        }
    }
    // Reached only when all paragraphs are empty; the ellipsis then stands alone as the last one's
    // text.
    if (!taken.isEmpty() && taken.last().cut)
        taken.last().text = QString(QChar(0x2026));
}

SentenceHighlight highlightedSentenceRange(const QString &sentence, const QString &target)
{
    const QString t = target.trimmed();
    // A blank target must leave here, since an empty pattern would match at 0 with length 0 and
    // count as found.
    if (t.isEmpty())
        return {};
    // Words are escaped one by one and joined by a white-space pattern, so "take off" also finds
    // "Take" and "off" on two lines. No word boundary is asked for: "art" matches inside "start".
    QStringList pieces;
    for (const QString &p :
        t.split(QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption),
            Qt::SkipEmptyParts))
        pieces.append(QRegularExpression::escape(p));
    const QRegularExpression re(pieces.join(QStringLiteral("\\s+")),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const auto m = re.match(sentence);
    if (!m.hasMatch())
        return {};
    return { m.capturedStart(), m.capturedLength() };
}

QString highlightedSentence(const QString &sentence, const QString &target, const QString &colorName)
{
    const SentenceHighlight h = highlightedSentenceRange(sentence, target);
    if (h.start < 0)
        return sentence.toHtmlEscaped();
    // The offsets refer to the raw sentence, so it is cut first and each part escaped afterwards;
    // escaping first would shift them. The colour keeps only "#", ASCII letters and digits, so it
    // cannot end the style attribute; a hex value or a colour name passes unchanged.
    return sentence.left(h.start).toHtmlEscaped() + QStringLiteral("<span style=\"font-weight:700; color:")
        + QString(colorName).remove(QRegularExpression(QStringLiteral("[^#A-Za-z0-9]")))
        + QStringLiteral("\">") + sentence.mid(h.start, h.length).toHtmlEscaped() + QStringLiteral("</span>")
        + sentence.mid(h.start + h.length).toHtmlEscaped();
}
