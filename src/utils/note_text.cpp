/*
 * Splits a note's sentence into plain and emphasised runs around the first match of its target,
 * and passes those runs on for styling as HTML. The runs joined in order always give the sentence
 * back unchanged, and an empty sentence gives no runs.
 */
#include "utils/note_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace NoteText {

QString highlightTarget(const PodcastNote &note)
{
    return note.targetType == ExplainTarget::Word || note.targetType == ExplainTarget::Selection
        ? note.targetText
        : QString();
}

QList<HighlightText::Span> highlightedSentence(const QString &sentence, const QString &target)
{
    QList<HighlightText::Span> out;
    if (sentence.isEmpty())
        return out;
    const QStringList words
        = target.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        out.append({ sentence, false });
        return out;
    }
    // Each word is escaped by itself, so "C++" matches literally while the gaps between words stay
    // flexible.
    QStringList escaped;
    for (const QString &w : words)
        escaped.append(QRegularExpression::escape(w));
    const QRegularExpression pattern(escaped.join(QStringLiteral("\\s+")),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = pattern.match(sentence);
    if (!m.hasMatch() || m.capturedLength() == 0) {
        out.append({ sentence, false });
        return out;
    }
    // Empty pieces are left out: "big cat" in "A big  cat sat" gives "A ", "big  cat" and " sat",
    // but a match at the very start gives no leading run.
    if (m.capturedStart() > 0)
        out.append({ sentence.left(m.capturedStart()), false });
    out.append({ m.captured(), true });
    if (m.capturedEnd() < sentence.size())
        out.append({ sentence.mid(m.capturedEnd()), false });
    return out;
}

QString highlightedHtml(const QString &sentence, const QString &target, const QString &color)
{
    return HighlightText::styled(highlightedSentence(sentence, target), color);
}

} // namespace NoteText
