/*
 * Counts and cuts text by stepping through Qt's grapheme boundaries, so a cut never falls inside a
 * cluster.
 */
#include "utils/grapheme_text.h"

#include <QTextBoundaryFinder>

namespace GraphemeText {

int count(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    // The finder starts at 0, so each step closes one cluster, the last at the text's end.
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QString truncated(const QString &text, int max)
{
    if (max <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    qsizetype at = 0;
    while (n < max) {
        // Running out before max means the text is short enough to return whole.
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        at = next;
        ++n;
    }
    return text.left(at);
}

} // namespace GraphemeText
