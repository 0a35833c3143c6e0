/*
 * Searches episodes by words and marks the hits. EpisodeSearchQuery::parse() turns the typed text
 * into one pattern per word, which matches() uses to filter, and one joined pattern, which
 * episodeSnippet() and the highlighting functions take as an argument. A blank query has no tokens
 * and no joined pattern: it matches every episode and highlights nothing.
 */
#include "utils/episode_search.h"

#include "utils/text_spaces.h"

#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype snippetLead = 16;
constexpr qsizetype snippetLength = 200;

bool isLowSurrogate(QChar c)
{
    return c.unicode() >= 0xDC00 && c.unicode() <= 0xDFFF;
}

QStringList words(const QString &text)
{
    QStringList out;
    QString current;
    for (const QChar c : TextSpaces::trimmedView(text)) {
        if (TextSpaces::isPatternSpace(c.unicode()) || TextSpaces::isTrimSpace(c.unicode())) {
            // Tested so that a run of spaces yields no empty word; the exchange also empties
            // current for the next one.
            if (!current.isEmpty())
                out.append(std::exchange(current, QString()));
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}
} // namespace

EpisodeSearchQuery EpisodeSearchQuery::parse(const QString &text)
{
    QStringList distinct;
    QSet<QString> seen;
    for (const QString &w : words(text)) {
        // The comparison respects case, so "Cat cat" keeps both words; their tokens match the same
        // texts, so the filter's answer does not change.
        if (!seen.contains(w)) {
            seen.insert(w);
            distinct.append(w);
        }
    }
    EpisodeSearchQuery q;
    if (distinct.isEmpty())
        return q;
    for (const QString &w : distinct)
        q.tokens.append(
            QRegularExpression(QRegularExpression::escape(w), QRegularExpression::CaseInsensitiveOption));
    // Alternation takes the first branch that fits, so longer words must come first: with "art"
    // ahead of "artist", only three letters of "artist" would be marked.
    QStringList byLength = distinct;
    std::stable_sort(byLength.begin(), byLength.end(),
        [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // Escaping comes after the sort because it adds backslashes: "c++" grows from 3 units to 5 and
    // would sort as a longer word.
    for (QString &w : byLength)
        w = QRegularExpression::escape(w);
    q.highlightPattern = QRegularExpression(byLength.join(u'|'), QRegularExpression::CaseInsensitiveOption);
    return q;
}

bool EpisodeSearchQuery::matches(const QString &title, const QString &searchText) const
{
    // Each word is tried on the two texts separately, so none can match across the end of one and
    // the start of the other.
    for (const QRegularExpression &t : tokens) {
        if (!t.match(title).hasMatch() && !t.match(searchText).hasMatch())
            return false;
    }
    return true;
}

std::optional<QString> episodeSnippet(const QString &searchText, const QRegularExpression &highlightPattern)
{
    const QRegularExpressionMatch m = highlightPattern.match(searchText);
    if (!m.hasMatch())
        return std::nullopt;
    const qsizetype matchStart = m.capturedStart();
    qsizetype begin = matchStart - snippetLead;
    if (begin <= 0) {
        begin = 0;
    } else {
        // Starts after the first space in the lead so that no word is cut. For a match at 50,
        // begin is 34; a space at 38 moves it to 39. With no space before the match, it stays at
        // 34.
        const qsizetype space = searchText.indexOf(u' ', begin);
        if (space >= 0 && space < matchStart)
            begin = space + 1;
        if (begin < searchText.size() && isLowSurrogate(searchText.at(begin)))
            ++begin;
    }
    // The start skips a stray low half, while the end moves on to complete its pair, so a snippet
    // can reach 201 units before the ellipsis is added.
    qsizetype end = begin + snippetLength;
    if (end >= searchText.size())
        end = searchText.size();
    else if (isLowSurrogate(searchText.at(end)))
        ++end;
    QString snippet = searchText.mid(begin, end - begin);
    if (begin != 0)
        snippet.prepend(u'\u2026');
    return snippet;
}

QList<std::pair<qsizetype, qsizetype>> highlightRanges(const QString &text, const QRegularExpression &pattern)
{
    QList<std::pair<qsizetype, qsizetype>> out;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // An empty match would give highlightedHtml() a bold element with nothing in it.
        if (m.capturedLength() > 0)
            out.append({ m.capturedStart(), m.capturedLength() });
    }
    return out;
}

QString highlightedHtml(
    const QString &text, const std::optional<QRegularExpression> &pattern, const QString &color)
{
    if (!pattern)
        return text.toHtmlEscaped();
    QString out;
    qsizetype at = 0;
    // Ranges index the raw text, so each piece is cut out before it is escaped.
    for (const auto &[start, length] : highlightRanges(text, *pattern)) {
        out += QStringView(text).mid(at, start - at).toString().toHtmlEscaped();
        out += u"<b><font color=\""_s + color.toHtmlEscaped() + u"\">"_s
            + QStringView(text).mid(start, length).toString().toHtmlEscaped() + u"</font></b>"_s;
        at = start + length;
    }
    out += QStringView(text).mid(at).toString().toHtmlEscaped();
    return out;
}
