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
    pattern.replace(
        QStringLiteral("[^*\\s\\n]"), QStringLiteral("[^*\\n") + TextSpaces::patternSpaceClass() + u']');
    pattern.replace(QStringLiteral("\\s"), space);
    pattern.replace(QStringLiteral("(.*)"), QStringLiteral("([^\\n\\r\\x{2028}\\x{2029}]*)"));
    return pattern;
}
const RE &headingPattern()
{
    static const RE re(ecma(QStringLiteral("^(#{1,6})\\s+(.*)$")));
    return re;
}
const RE &bulletPattern()
{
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

QList<MarkdownBlock> parseMarkdownBlocks(const QString &text)
{
    QList<MarkdownBlock> blocks;
    QStringList para, code;
    bool inCode = false;
    const auto flush = [&] {
        if (!para.isEmpty()) {
            blocks.append({ MarkdownBlock::Kind::Paragraph, para.join(u'\n') });
            para.clear();
        }
    };
    QString src = text;
    src.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (src.isEmpty())
        return blocks;
    for (const QString &line : src.split(u'\n')) {
        const QString lead = trimStart(line);
        if (lead.startsWith(QStringLiteral("```"))) {
            if (!inCode) {
                flush();
                inCode = true;
            } else {
                blocks.append({ MarkdownBlock::Kind::Code, code.join(u'\n') });
                code.clear();
                inCode = false;
            }
            continue;
        }
        if (inCode) {
            code.append(line);
            continue;
        }
        const QString r = trimEnd(line);
        if (r.isEmpty()) {
            flush();
            continue;
        }
        if (const auto m = headingPattern().match(trimStart(r)); m.hasMatch()) {
            flush();
            MarkdownBlock b { MarkdownBlock::Kind::Heading, m.captured(2) };
            b.level = int(m.capturedLength(1));
            blocks.append(b);
        } else if (const auto m = bulletPattern().match(r); m.hasMatch()) {
            flush();
            MarkdownBlock b { MarkdownBlock::Kind::ListItem, m.captured(2) };
            b.marker = QString(QChar(0x2022));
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
            blocks.append({ MarkdownBlock::Kind::Quote, trimStart(q.mid(1)) });
        } else {
            para.append(r);
        }
    }
    if (inCode && !code.isEmpty())
        blocks.append({ MarkdownBlock::Kind::Code, code.join(u'\n') });
    flush();
    return blocks;
}

QList<std::pair<qsizetype, qsizetype>> markdownChangedRuns(
    const QList<MarkdownBlock> &before, const QList<MarkdownBlock> &after)
{
    QList<std::pair<qsizetype, qsizetype>> runs;
    const qsizetype common = std::min(before.size(), after.size());
    for (qsizetype i = 0; i < common; ++i) {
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
