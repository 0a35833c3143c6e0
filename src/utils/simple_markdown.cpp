/*
 * Turns answer text into a list of blocks, line by line, and the text inside a block into plain,
 * bold, italic and code pieces or HTML. parseBlocksFrom() does the block work for the one-shot
 * parse and for MarkdownBlockStream, which keeps the blocks up to a resume point and parses the
 * rest again on each update. markdownChangedRuns() compares two block lists row by row. Blocks
 * keep their inline marks; parseMarkdownInline() splits them when asked.
 */
#include "simple_markdown.h"

#include "utils/text_spaces.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

using RE = QRegularExpression;

// The patterns' \s and . as in ECMAScript: \s is the trim set without U+0085 (U+FEFF
// included), and . stops at any line terminator (LF, CR, U+2028, U+2029); digits stay ASCII.
QString ecma(QString pattern)
{
    const QString space = u'[' + TextSpaces::patternSpaceClass() + u']';
    // This class goes first: the plain \s replacement below puts in a bracketed class, which would
    // nest brackets inside [^*\s\n] and change its meaning.
    pattern.replace(
        QStringLiteral("[^*\\s\\n]"), QStringLiteral("[^*\\n") + TextSpaces::patternSpaceClass() + u']');
    pattern.replace(QStringLiteral("\\s"), space);
    pattern.replace(QStringLiteral("(.*)"), QStringLiteral("([^\\n\\r\\x{2028}\\x{2029}]*)"));
    return pattern;
}
const RE &headingPattern()
{
    // A title needs white space and text behind the hashes: "#tag", a bare "#" and seven hashes
    // all stay paragraph text.
    static const RE re(ecma(QStringLiteral("^(#{1,6})\\s+(.*)$")));
    return re;
}
const RE &bulletPattern()
{
    // The space after the mark keeps "**bold** words" from reading as a bullet.
    static const RE re(ecma(QStringLiteral("^(\\s*)[-*+]\\s+(.*)$")));
    return re;
}
const RE &numberedPattern()
{
    static const RE re(ecma(QStringLiteral("^(\\s*)([0-9]+)[.)]\\s+(.*)$")));
    return re;
}
const RE &inlinePattern()
{
    // An italic may not open on white space, so "2 * 3 * 4" stays plain. Single underscores are no
    // mark, which leaves snake_case alone.
    static const RE re(
        ecma(QStringLiteral("(\\*\\*[^*\\n]+?\\*\\*|__[^_\\n]+?__|`[^`\\n]+?`|\\*[^*\\s\\n][^*\\n]*?\\*)")));
    return re;
}

bool isTrimSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680
        || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F
        || u == 0x3000 || u == 0xFEFF;
}

QString trimStart(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && isTrimSpace(s.at(i)))
        ++i;
    return s.mid(i);
}

QString trimEnd(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && isTrimSpace(s.at(n - 1)))
        --n;
    return s.left(n);
}

} // namespace

namespace {

// Parses `text` from `from` (the start of a line where no block is open) and appends its blocks.
// `resume` and `kept` end as the last such line start and the blocks before it: nothing after
// that point can change them, so a longer text need only be parsed again from there.
void parseBlocksFrom(
    const QString &text, qsizetype from, QList<MarkdownBlock> &blocks, qsizetype &resume, qsizetype &kept)
{
    QStringList para, code;
    bool inCode = false;
    // Closes the open paragraph, if there is one. The other block kinds call it before they add
    // theirs, so blocks keep the text's order.
    const auto flush = [&] {
        if (!para.isEmpty()) {
            blocks.append({ MarkdownBlock::Kind::Paragraph, para.join(u'\n') });
            para.clear();
        }
    };
    resume = from;
    kept = blocks.size();
    if (from >= text.size())
        return;
    qsizetype pos = from;
    for (;;) {
        const qsizetype nl = text.indexOf(u'\n', pos);
        const bool ended = nl >= 0;
        qsizetype end = ended ? nl : text.size();
        // CRLF reads as LF; a CR alone stays in the line.
        if (ended && end > pos && text.at(end - 1) == u'\r')
            --end;
        const QString line = text.mid(pos, end - pos);
        const QString lead = trimStart(line);
        // Fences are tested before everything else, so nothing inside code is read as markdown.
        // Text behind the backticks is dropped, and a closed fence without lines still gives an
        // empty Code block.
        if (lead.startsWith(QStringLiteral("```"))) {
            if (!inCode) {
                flush();
                inCode = true;
            } else {
                blocks.append({ MarkdownBlock::Kind::Code, code.join(u'\n') });
                code.clear();
                inCode = false;
            }
        } else if (inCode) {
            code.append(line);
        } else if (const QString r = trimEnd(line); r.isEmpty()) {
            flush();
        } else if (const auto m = headingPattern().match(trimStart(r)); m.hasMatch()) {
            flush();
            MarkdownBlock b { MarkdownBlock::Kind::Heading, m.captured(2) };
            b.level = int(m.capturedLength(1));
            blocks.append(b);
        } else if (const auto m = bulletPattern().match(r); m.hasMatch()) {
            flush();
            MarkdownBlock b { MarkdownBlock::Kind::ListItem, m.captured(2) };
            b.marker = QString(QChar(0x2022));
            // Two leading characters make one level: 4 give 2, 3 give 1, and a tab counts as one
            // character and gives 0.
            b.indent = int(m.capturedLength(1) / 2);
            blocks.append(b);
        } else if (const auto m = numberedPattern().match(r); m.hasMatch()) {
            flush();
            MarkdownBlock b { MarkdownBlock::Kind::ListItem, m.captured(3) };
            b.marker = m.captured(2) + u'.';
            b.indent = int(m.capturedLength(1) / 2);
            blocks.append(b);
        } else if (const QString q = trimStart(r); q.startsWith(u'>')) {
            flush();
            // Each quoted line is a block of its own and loses one mark: ">> a" gives "> a".
            blocks.append({ MarkdownBlock::Kind::Quote, trimStart(q.mid(1)) });
        } else {
            para.append(r);
        }
        // The last line may still grow, so it is parsed but never becomes a resume point: "#
        // A\nhe" gives two blocks with resume 4 and kept 1.
        if (!ended)
            break;
        pos = nl + 1;
        // An open paragraph or fence can still take the next line in, so the resume point waits
        // until it closes.
        if (para.isEmpty() && !inCode) {
            resume = pos;
            kept = blocks.size();
        }
    }
    if (inCode && !code.isEmpty())
        blocks.append({ MarkdownBlock::Kind::Code, code.join(u'\n') });
    flush();
}

} // namespace

QList<MarkdownBlock> parseMarkdownBlocks(const QString &text)
{
    QList<MarkdownBlock> blocks;
    qsizetype resume = 0, kept = 0;
    parseBlocksFrom(text, 0, blocks, resume, kept);
    return blocks;
}

qsizetype MarkdownBlockStream::update(const QString &text)
{
    // Anything but a text that keeps the parsed part as it was is parsed whole.
    const bool continues
        = m_resume <= text.size() && QStringView(text).first(m_resume) == QStringView(m_text).first(m_resume);
    if (!continues) {
        m_resume = 0;
        m_kept = 0;
    }
    const qsizetype same = m_kept;
    // Blocks past m_kept came from the tail that is parsed again; leaving them in would double
    // them.
    m_blocks.resize(m_kept);
    m_text = text;
    // m_resume goes in by value as the start and by reference as the result, so writing the new
    // one does not move the start.
    parseBlocksFrom(m_text, m_resume, m_blocks, m_resume, m_kept);
    return same;
}

void MarkdownBlockStream::clear()
{
    m_text.clear();
    m_resume = 0;
    m_kept = 0;
    m_blocks.clear();
}

// With rows 1, 2 and 4 changed out of 5 and a sixth added, the runs are [1, 2] and [4, 4]; the
// added row is left to the caller.
QList<std::pair<qsizetype, qsizetype>> markdownChangedRuns(
    const QList<MarkdownBlock> &before, const QList<MarkdownBlock> &after, qsizetype from)
{
    QList<std::pair<qsizetype, qsizetype>> runs;
    const qsizetype common = std::min(before.size(), after.size());
    for (qsizetype i = std::max<qsizetype>(0, from); i < common; ++i) {
        if (before.at(i) == after.at(i))
            continue;
        if (!runs.isEmpty() && runs.last().second == i - 1)
            runs.last().second = i;
        else
            runs.append({ i, i });
    }
    return runs;
}

QList<MarkdownInline> parseMarkdownInline(const QString &text)
{
    // Pieces do not nest: "**a `b`**" is one Bold piece with the text "a `b`". Empty text gives no
    // piece.
    QList<MarkdownInline> out;
    qsizetype prev = 0;
    auto it = inlinePattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > prev)
            out.append({ MarkdownInline::Kind::Plain, text.mid(prev, m.capturedStart() - prev) });
        const QString s = m.captured();
        if (s.startsWith(QStringLiteral("**")) || s.startsWith(QStringLiteral("__")))
            out.append({ MarkdownInline::Kind::Bold, s.mid(2, s.size() - 4) });
        else if (s.startsWith(u'`'))
            out.append({ MarkdownInline::Kind::Code, s.mid(1, s.size() - 2) });
        else
            out.append({ MarkdownInline::Kind::Italic, s.mid(1, s.size() - 2) });
        prev = m.capturedEnd();
    }
    if (prev < text.size())
        out.append({ MarkdownInline::Kind::Plain, text.mid(prev) });
    return out;
}

QString markdownInlineHtml(const QString &text, const QString &codeBackground)
{
    // The colour lands inside a style attribute, so quotes, semicolons and angle brackets, which
    // could end it, are dropped.
    static const RE unsafeColour(QStringLiteral("[^#A-Za-z0-9(),.% ]"));
    const QString bg = QString(codeBackground).remove(unsafeColour);
    QString html;
    for (const auto &piece : parseMarkdownInline(text)) {
        // Line breaks of a paragraph stay breaks in rich text.
        const QString t = piece.text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br/>"));
        switch (piece.kind) {
        case MarkdownInline::Kind::Plain:
            html += t;
            break;
        case MarkdownInline::Kind::Bold:
            html += QStringLiteral("<b>") + t + QStringLiteral("</b>");
            break;
        case MarkdownInline::Kind::Italic:
            html += QStringLiteral("<i>") + t + QStringLiteral("</i>");
            break;
        case MarkdownInline::Kind::Code:
            html += QStringLiteral("<span style=\"font-family:monospace;")
                + (bg.isEmpty() ? QString() : QStringLiteral(" background-color:") + bg + u';')
                + QStringLiteral("\">") + t + QStringLiteral("</span>");
            break;
        }
    }
    return html;
}
