/*
 * Splits a text into hit and plain runs, then renders them as styled text. The runs of spans()
 * joined in order give the text back, and styled() relies on the raw runs because it does the
 * escaping itself.
 */
#include "utils/highlight_text.h"

namespace HighlightText {

QList<Span> spans(const QString &text, const QRegularExpression &pattern)
{
    QList<Span> out;
    if (text.isEmpty())
        return out;
    // An empty pattern matches everywhere with no length and an invalid one never matches.
    if (pattern.pattern().isEmpty() || !pattern.isValid()) {
        out.append({ text, false });
        return out;
    }
    qsizetype plainFrom = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength() == 0)
            continue;
        if (m.capturedStart() > plainFrom)
            out.append({ text.mid(plainFrom, m.capturedStart() - plainFrom), false });
        out.append({ m.captured(), true });
        plainFrom = m.capturedEnd();
    }
    if (plainFrom < text.size())
        out.append({ text.mid(plainFrom), false });
    return out;
}

QString styled(const QList<Span> &spans, const QString &color)
{
    QString out;
    for (const Span &s : spans) {
        const QString escaped = s.text.toHtmlEscaped();
        // Both values go into one arg() call, so a "%1" or "%2" within the text is left as it is.
        if (s.hit)
            out += QStringLiteral("<font color=\"%1\"><b>%2</b></font>").arg(color.toHtmlEscaped(), escaped);
        else
            out += escaped;
    }
    return out;
}

} // namespace HighlightText
