/*
 * Turns a typed word into a dictionary entry and picks the audio, file paths and plain text out of
 * what the entry holds. resolve() tries the spellings from candidates() against the reader and
 * follows redirects until it reaches real content. wordAudioReferences() parses that HTML with
 * Gumbo and lets collect() filter links, using normalizeResource() to reject unusable paths and
 * accentOf() to tell British from American. The functions share no mutable state; their statics
 * are constant tables and patterns.
 */
#include "services/dict/mdict/mdict_lookup.h"

#include "quillmark/quillmark.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "services/podcast/html_nesting_guard.h"

#include <gumbo.h>

using namespace Qt::StringLiterals;

namespace MdictLookup {

// Order is priority, since resolve() stops at the first spelling that leads to an entry. "Apple"
// gives "Apple", "apple", "APPLE": the capitalised form repeats the first and is dropped. An empty
// word still yields one empty candidate.
QStringList candidates(const QString &word)
{
    QStringList out;
    auto add = [&](const QString &c) {
        if (!out.contains(c))
            out.append(c);
    };
    add(word.trimmed());
    add(word.trimmed().toLower());
    if (!word.isEmpty())
        add(word.left(1).toUpper() + word.mid(1).toLower());
    add(word.toUpper());
    return out;
}

std::optional<Found> resolve(Quillmark &reader, const QString &word)
{
    static const QString link = u"@@@LINK="_s;
    for (const QString &candidate : candidates(word)) {
        // The cycle record and the step budget start afresh for each candidate, so a missing
        // target, a loop or an overlong chain only ends this spelling and the next one is tried.
        QSet<QString> seen;
        QString headword = candidate;
        for (int step = 0; step < kMaxLinkChain; ++step) {
            if (seen.contains(headword))
                break;
            seen.insert(headword);
            const auto info = reader.locate(headword);
            if (!info)
                break;
            const QString text = reader.readOneMdx(*info);
            const QString trimmed = text.trimmed();
            // The test uses the trimmed copy, but the caller gets the text untrimmed, together
            // with the headword the chain ended on rather than the one it began with.
            if (!trimmed.startsWith(link))
                return Found { headword, text };
            // NULs go before the final trim because trimmed() does not treat them as whitespace; a
            // line break in front of a trailing NUL would otherwise stay in the next headword.
            headword = trimmed.mid(link.size()).remove(QChar(0)).trimmed();
        }
    }
    return std::nullopt;
}

namespace {

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

// Works on UTF-8 bytes because one character may span several escapes: "%C3%A9" becomes two bytes
// and then "é". Malformed escapes and invalid UTF-8 yield nullopt instead of a partial result.
std::optional<QString> percentDecode(const QString &in)
{
    if (!in.contains(u'%'))
        return in;
    QByteArray bytes;
    const QByteArray utf8 = in.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // Both hex digits must exist: in "a%4" the escape starts at 1 and the size is 3, so the
        // input is rejected.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int hi = hexValue(QChar(utf8[i + 1])), lo = hexValue(QChar(utf8[i + 2]));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.append(char(hi * 16 + lo));
        i += 2;
    }
    QStringDecoder utf8Decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Assigning to QString is what runs the conversion, so hasError() is meaningful only after
    // this line. Stateless makes a sequence cut off at the end count as an error.
    QString out = utf8Decoder.decode(bytes);
    if (utf8Decoder.hasError())
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QString> normalizeResource(const QString &reference)
{
    // Decoding comes first, and only once, so the checks below see "%2e%2e" as ".." and "%5c" as a
    // separator.
    const auto decoded = percentDecode(reference);
    if (!decoded)
        return std::nullopt;
    QString path = *decoded;
    path.replace(u'\\', u'/');
    if (path.startsWith(u"sound://"_s))
        path = path.mid(8);
    for (QChar c : path)
        if (c.unicode() < 0x20)
            return std::nullopt;
    if (path.contains(u':') || path.startsWith(u"//"_s))
        return std::nullopt;
    QStringList kept;
    for (const QString &segment : path.split(u'/')) {
        if (segment.isEmpty() || segment == u".")
            continue;
        // ".." may only cancel a segment already kept: "a/../b.mp3" becomes "b.mp3", while
        // "../b.mp3" is refused.
        if (segment == u"..") {
            if (kept.isEmpty())
                return std::nullopt;
            kept.removeLast();
            continue;
        }
        kept.append(segment);
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(u'/');
}

QString mimeType(const QString &normalizedPath)
{
    static const QHash<QString, QString> table {
        { u"css"_s, u"text/css"_s },
        { u"png"_s, u"image/png"_s },
        { u"jpg"_s, u"image/jpeg"_s },
        { u"jpeg"_s, u"image/jpeg"_s },
        { u"gif"_s, u"image/gif"_s },
        { u"webp"_s, u"image/webp"_s },
        { u"svg"_s, u"image/svg+xml"_s },
        { u"ttf"_s, u"font/ttf"_s },
        { u"otf"_s, u"font/otf"_s },
        { u"woff"_s, u"font/woff"_s },
        { u"woff2"_s, u"font/woff2"_s },
        { u"mp3"_s, u"audio/mpeg"_s },
        { u"wav"_s, u"audio/wav"_s },
        { u"ogg"_s, u"audio/ogg"_s },
        { u"m4a"_s, u"audio/mp4"_s },
    };
    // Only the last segment is searched, so a dot in a folder name is not mistaken for an
    // extension.
    const QString name = normalizedPath.section(u'/', -1).toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return u"application/octet-stream"_s;
    return table.value(name.mid(dot + 1), u"application/octet-stream"_s);
}

namespace {

QString attribute(const GumboElement &e, const char *name)
{
    const GumboAttribute *a = gumbo_get_attribute(&e.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

QStringList classesOf(const GumboNode *node)
{
    // The node's v is a union, so the type must be checked before v.element is read.
    if (node->type != GUMBO_NODE_ELEMENT)
        return {};
    return attribute(node->v.element, "class").split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
}

// The nearest marked element wins, starting with the link itself, and classes outrank the file
// name. As a fallback "word_gb_1.mp3" gives british, whereas "bus.mp3" gives nothing because "us"
// must stand between delimiters. Empty means unknown.
QString accentOf(const GumboNode *node, const QString &normalized)
{
    for (const GumboNode *n = node; n && n->type == GUMBO_NODE_ELEMENT; n = n->parent) {
        const QStringList classes = classesOf(n);
        if (classes.contains(u"o-voice-BrE"_s) || classes.contains(u"o-pron-BrE"_s))
            return u"british"_s;
        if (classes.contains(u"o-voice-NAmE"_s) || classes.contains(u"o-pron-NAmE"_s))
            return u"american"_s;
    }
    static const QRegularExpression tag(u"(?:^|[_-])(gb|us)(?:[_.-]|$)"_s);
    const auto m = tag.match(normalized.section(u'/', -1).toLower());
    if (m.hasMatch())
        return m.captured(1) == u"gb" ? u"british"_s : u"american"_s;
    return {};
}

void collect(const GumboNode *node, const QString &accent, QStringList &out)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
        return;
    if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_A) {
        static const QRegularExpression onclick(
            u"^\\s*v0r\\.v\\(this,\\s*['\"]([^'\"]+)['\"]\\s*\\)\\s*;?\\s*$"_s);
        const auto &e = node->v.element;
        const auto m = onclick.match(attribute(e, "onclick"));
        const QString reference = m.hasMatch() ? u"sound://"_s + m.captured(1) : attribute(e, "href");
        bool keep = reference.startsWith(u"sound://"_s);
        const auto normalized = keep ? normalizeResource(reference) : std::nullopt;
        keep = keep && normalized && !normalized->toLower().contains(u"example/"_s);
        if (keep) {
            const QStringList own = classesOf(node);
            keep = !own.contains(u"o-voice-br"_s) && !own.contains(u"o-voice-n_am"_s);
        }
        // Substring match on ancestor classes, so "examples" also excludes the link.
        for (const GumboNode *p = node->parent; keep && p && p->type == GUMBO_NODE_ELEMENT; p = p->parent)
            for (const QString &c : classesOf(p))
                if (c.contains(u"example"_s))
                    keep = false;
        if (keep && !accent.isEmpty()) {
            const QString found = accentOf(node, *normalized);
            // A link of unknown accent is kept; only a known, different accent drops it.
            keep = found.isEmpty() || found == accent;
        }
        if (keep)
            out.append(reference);
    }
    const GumboVector &children
        = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        collect(static_cast<const GumboNode *>(children.data[i]), accent, out);
}

} // namespace

QStringList wordAudioReferences(const QString &html, const QString &accent)
{
    // An entry is outside input: bounded as the entry page bounds it, before the parser and the
    // recursive walk below see it.
    if (html.size() > 2 * 1024 * 1024)
        return {};
    HtmlNestingGuard::Options options;
    options.keepTables = true;
    options.dropActive = true;
    // Gumbo's tree points into this buffer, so it must outlive the output.
    const QByteArray utf8 = HtmlNestingGuard::bound(html.toUtf8(), options).html;
    GumboOutput *output
        = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    QStringList out;
    collect(output->document, accent, out);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return out;
}

// A single pass that never rescans its own output: "&amp;lt;" becomes "&lt;", not "<".
// Unrecognised references stay verbatim.
QString attributeValue(const QString &raw)
{
    static const QRegularExpression reference(
        u"&(?:(lt|gt|quot|apos|amp)|#([0-9]{1,7})|#[xX]([0-9a-fA-F]{1,6}));"_s);
    QString out;
    qsizetype at = 0;
    for (auto it = reference.globalMatch(raw); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(raw).mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        const QString name = m.captured(1);
        if (!name.isEmpty()) {
            static const QHash<QString, QChar> named { { u"lt"_s, u'<' }, { u"gt"_s, u'>' },
                { u"quot"_s, u'"' }, { u"apos"_s, u'\'' }, { u"amp"_s, u'&' } };
            out += named.value(name);
            continue;
        }
        const bool decimal = m.capturedStart(2) >= 0;
        // The pattern's digit limits keep the number within uint: at most 9999999 decimal or
        // 0xFFFFFF hex. Zero, surrogates and values past 0x10FFFF then become the replacement
        // character.
        const uint code = decimal ? m.captured(2).toUInt() : m.captured(3).toUInt(nullptr, 16);
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            out += QChar(QChar::ReplacementCharacter);
        else {
            const char32_t c = char32_t(code);
            out += QString::fromUcs4(&c, 1);
        }
    }
    out += QStringView(raw).mid(at);
    return out;
}

QString plainText(const QString &html)
{
    // Header attributes are outside input: the tree is bounded first and walked without recursion.
    const QByteArray utf8 = HtmlNestingGuard::bound(html.toUtf8()).html;
    GumboOutput *output
        = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    QString text;
    QList<const GumboNode *> stack { output->root };
    while (!stack.isEmpty()) {
        const GumboNode *node = stack.takeLast();
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            text += QString::fromUtf8(node->v.text.text);
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            // Children are pushed last to first so that takeLast() returns them in document order.
            // Counting down to 1 avoids wrapping the unsigned index when there are none.
            for (unsigned i = node->v.element.children.length; i > 0; --i)
                stack.append(static_cast<const GumboNode *>(node->v.element.children.data[i - 1]));
            break;
        default:
            break;
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return text;
}

} // namespace MdictLookup
