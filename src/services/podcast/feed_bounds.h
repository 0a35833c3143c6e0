#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Bounds on a feed document, checked by one linear scan before the XML reader sees it. The
// reader compares every attribute with all earlier ones of its element, holds a text or CDATA
// run whole, and expands internal entities with a limit per entity only; feeds come from
// anyone, so those shapes are refused or cut here.
namespace FeedBounds {

inline constexpr int maxDepth = 512; // nested elements
inline constexpr int maxAttributes = 256; // of one element
inline constexpr int maxItems = 20'000; // kept; the rest are dropped
inline constexpr qsizetype maxTextRun = 4 << 20; // one text or CDATA run, in code units

struct Checked {
    QString error; // non-empty: the document is refused
    bool changed = false; // `text` replaces the document
    QByteArray utf8; // the bounded document when it came as UTF-8
    QString utf16; // the bounded document when it came as text
    int items = 0; // items of the first channel in the whole document
    int droppedItems = 0;
    int cutRuns = 0;
};

// Refuses a document type with an internal subset, an element with more than maxAttributes
// attributes and nesting deeper than maxDepth; keeps the first maxItems items of the first
// `channel` (the document ends after the last one kept, its open elements closed) and the
// first maxTextRun units of each text or CDATA run.
Checked check(QByteArrayView utf8);
Checked check(QStringView text);

} // namespace FeedBounds
