/*
 * Turns stored review data into display text: times into clock labels, phonetics into one slashed
 * form, and a sentence into runs that mark where a word occurs, by building a regular expression
 * from that word.
 */
#include "features/review/review_text.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

QString ReviewText::clock(qint64 ms)
{
    // Cuts off part seconds: 59999 ms gives 59 and so 0:59, not 1:00.
    const qint64 total = qMax<qint64>(0, ms) / 1000;
    const qint64 h = total / 3600;
    const qint64 m = (total / 60) % 60;
    const qint64 s = total % 60;
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    if (h > 0)
        return QString::number(h) + u':' + two(m) + u':' + two(s);
    return QString::number(m) + u':' + two(s);
}

QString ReviewText::phonetic(const QString &stored)
{
    // Both ends lose any mix of the two, so " /rʌn/ " and "rʌn" both give "/rʌn/", while a slash
    // inside the text stays.
    const auto strip = [](QChar c) { return c.isSpace() || c == u'/'; };
    qsizetype from = 0;
    qsizetype to = stored.size();
    while (from < to && strip(stored.at(from)))
        ++from;
    while (to > from && strip(stored.at(to - 1)))
        --to;
    if (from == to)
        return {};
    return u'/' + stored.mid(from, to - from) + u'/';
}

namespace {

// Whether a word edge at `c` must meet a boundary: not for scripts written without spaces.
bool needsBoundary(QChar c)
{
    switch (c.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
        return false;
    default:
        return c.isLetterOrNumber() || c == u'_';
    }
}

} // namespace

QList<HighlightText::Span> ReviewText::wordSpans(const QString &sentence, const QString &word)
{
    const QStringList words = word.trimmed().split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return sentence.isEmpty() ? QList<HighlightText::Span>()
                                  : QList<HighlightText::Span> { { sentence, false } };
    QStringList escaped;
    for (const QString &w : words)
        escaped.append(QRegularExpression::escape(w));
    // Each word is escaped before joining, so its own signs match literally and only the gaps are
    // patterns: "C++ code" becomes C\+\+\s+code.
    const QString body = escaped.join(u"\\s+"_s);
    const QString first = words.first(), last = words.last();
    // Each edge is judged by its own character: "C++" gets the check before C but none after the
    // last +, so it is also marked inside "C++11".
    const QString before = needsBoundary(first.front()) ? u"(?<![\\p{L}\\p{N}_])"_s : QString();
    const QString after = needsBoundary(last.back()) ? u"(?![\\p{L}\\p{N}_])"_s : QString();
    const QRegularExpression pattern(before + body + after,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return HighlightText::spans(sentence, pattern);
}
