#pragma once

#include <QList>
#include <QString>

#include <optional>

// Word and link rules behind tap-to-look-up text. Offsets are UTF-16 code units into the
// concatenated text; ranges are half-open.

struct LookupSegment {
    QString text;
    std::optional<QString> linkUrl;
    bool bareUrl = false;
};

struct DetailWordHit {
    QString word;
    qsizetype start = 0;
    qsizetype end = 0;
    bool operator==(const DetailWordHit &) const = default;
};

// The English word at an offset; an offset just behind a word's last letter still hits it.
std::optional<DetailWordHit> englishWordAt(const QString &text, qsizetype offset);
// Start of the English word strictly containing the offset, else the offset itself.
qsizetype englishWordStartBefore(const QString &text, qsizetype offset);

// Splits bare web addresses out of plain segments; each piece keeps its segment's link URL.
QList<LookupSegment> splitBareUrls(const QList<LookupSegment> &segments);
QString plainTextOf(const QList<LookupSegment> &segments);

// Only http and https links are ever opened.
bool isOpenableLink(const QString &url);
// Plain text whose bare web addresses become links (the show summary): only openable http(s)
// addresses get a link URL; everything else stays plain text.
QList<LookupSegment> linkBareUrls(const QString &text);

struct SelectionLookup {
    enum class Kind { Nothing, Lookup, Notice };
    Kind kind = Kind::Nothing;
    QString word; // Lookup: the normalised text
    QString noticeKey; // Notice: "detailLookup.tooLong" or "detailLookup.invalid"
};

// A selection [start, end) over the plain text of already split segments.
SelectionLookup lookupSelection(const QList<LookupSegment> &segments, qsizetype start, qsizetype end);
// A tapped word: too long gives a notice, invalid gives nothing.
SelectionLookup lookupTappedWord(const QString &word);

// Summary paragraphs: split at line-feed runs, trimmed, empty ones dropped.
QStringList splitSummaryParagraphs(const QString &text);

struct SummaryParagraph {
    QString text;
    int lines = 1;
    bool cut = false;
    bool operator==(const SummaryParagraph &) const = default;
};

// Cuts a paragraph that overflowed its budget at the layout's last offset: back to a word start,
// never between the halves of a surrogate pair, trailing white space trimmed.
QString cutParagraphAt(const QString &text, qsizetype offset);
// Appends "…" to the last non-empty taken paragraph when it was cut.
void appendSummaryEllipsis(QList<SummaryParagraph> &taken);

// The first case-insensitive occurrence of the target's words (matched across any white space).
struct SentenceHighlight {
    qsizetype start = -1; // -1: nothing highlighted
    qsizetype length = 0;
};
SentenceHighlight highlightedSentenceRange(const QString &sentence, const QString &target);
// The same as escaped rich text, the match bold in the given colour.
QString highlightedSentence(const QString &sentence, const QString &target, const QString &colorName);
