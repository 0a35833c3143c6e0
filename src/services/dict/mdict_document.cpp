/*
 * Turns a dictionary entry's HTML into a page that loads its files through a custom URL scheme,
 * and reads the messages the page sends back. build() bounds the HTML, parses it with Gumbo and
 * has Builder write new markup from the tree instead of passing the source through. Styles go
 * through rewriteCss() and addresses through resourceUrl(). The URLs made here carry the result of
 * host(), and resourcePath() and allowsNavigation() compare against the same result, so the three
 * must stay in step. parseEvent() covers the way back, turning a two-item message into a
 * PageEvent.
 */
#include "services/dict/mdict_document.h"

#include "services/dict/mdict/mdict_lookup.h"
#include "services/podcast/html_nesting_guard.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <gumbo.h>

#include <array>

using namespace Qt::StringLiterals;

namespace MdictDocument {

// An id that is a valid DNS label (1 to 63 letters, digits and inner hyphens) is used in lower
// case. Any other, such as "my_dict" with its underscore, becomes "b" and the first 40 hex digits
// of its SHA-256: 41 characters, within the limit for a label.
QString host(const QString &bundleId)
{
    if (bundleId.isEmpty())
        return {};
    const QString lower = bundleId.toLower();
    static const QRegularExpression label(u"^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$"_s);
    if (label.match(lower).hasMatch())
        return lower;
    return u"b"_s
        + QString::fromLatin1(
            QCryptographicHash::hash(bundleId.toUtf8(), QCryptographicHash::Sha256).toHex().left(40));
}

QString documentUrl(const QString &bundleId)
{
    return bundleId.isEmpty() ? QString() : QLatin1StringView(scheme) + u"://"_s + host(bundleId) + u'/';
}

// A reference is taken relative to `base` unless it starts with "/", which means the bundle's
// root. The result is empty when the normalizer refuses the path, and callers treat that as having
// no address.
QString resourceUrl(const QString &bundleId, const QString &reference, const QString &base)
{
    if (reference.startsWith(u"data:image/"_s))
        return reference;
    QString joined = reference;
    if (!reference.startsWith(u'/') && !base.isEmpty())
        joined = base + u'/' + reference;
    const std::optional<QString> normalized = normalizeMdictResource(joined);
    if (!normalized)
        return {};
    QUrl url;
    url.setScheme(QLatin1StringView(scheme));
    url.setHost(host(bundleId));
    // DecodedMode takes the path literally, so a "#" in a file name is escaped to "%23" and does
    // not start a fragment.
    url.setPath(u'/' + *normalized, QUrl::DecodedMode);
    return url.toString(QUrl::FullyEncoded);
}

// The counterpart of resourceUrl(): gives the path, still percent-encoded and with its leading
// slash, but only for a URL of this bundle. Another bundle's host gives nullopt.
std::optional<QString> resourcePath(const QString &text, const QString &bundleId)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1StringView(scheme) || bundleId.isEmpty()
        || url.host() != host(bundleId))
        return std::nullopt;
    return url.path(QUrl::FullyEncoded);
}

namespace {

// Every code point from 0x80 up counts as a name character, except surrogates. NUL and values
// above 0x10FFFF do not, so plainCss() leaves their escapes as written.
bool isIdentifierChar(char32_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
        || c == u'_' || (c >= 0x80 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF));
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// CSS reads CR, LF, FF and CR LF alike as one newline.
bool isCssNewline(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\f';
}

// CSS as the engine reads it, for the rules below: comments become a space (so `u/**/rl(` stays
// two words) and an escape that stands for a name character is written as that character, in
// strings too (so `u\72l(` reads as `url(`); every other escape stays as written.
QString plainCss(const QString &css)
{
    QString out;
    out.reserve(css.size());
    const qsizetype n = css.size();
    QChar quote; // inside a string: its quote
    qsizetype i = 0;
    while (i < n) {
        const QChar c = css.at(i);
        if (quote.isNull() && c == u'/' && i + 1 < n && css.at(i + 1) == u'*') {
            const qsizetype end = css.indexOf(u"*/"_s, i + 2);
            i = end < 0 ? n : end + 2;
            out += u' ';
        } else if (c == u'\\' && i + 1 < n && !isCssNewline(css.at(i + 1))) {
            qsizetype j = i + 1;
            char32_t code = 0;
            int digits = 0;
            // CSS allows at most six hex digits. For `\72l(` the loop reads 7 and 2, giving 7 * 16
            // + 2 = 0x72, which is "r", and stops at "l".
            for (; j < n && digits < 6; ++j, ++digits) {
                const int d = hexValue(css.at(j));
                if (d < 0)
                    break;
                code = code * 16 + char32_t(d);
            }
            // Without a hex digit the escape stands for the next character itself, so `\-` is "-".
            if (digits == 0)
                code = css.at(j++).unicode();
            else if (j < n && (css.at(j) == u' ' || css.at(j) == u'\t' || isCssNewline(css.at(j))))
                j += QStringView(css).mid(j, 2) == u"\r\n" ? 2 : 1; // the space that ends the escape
            // Other characters must stay escaped: decoding `\22` would put a bare quote into a
            // string and end it early.
            if (isIdentifierChar(code))
                out += QString::fromUcs4(&code, 1);
            else
                out += QStringView(css).mid(i, j - i);
            i = j;
        } else {
            // Tracks whether the scan is inside a string. An unescaped newline ends one too, so a
            // missing quote does not turn the rest of the sheet into a string.
            if (quote.isNull() && (c == u'"' || c == u'\''))
                quote = c;
            else if (!quote.isNull() && (c == quote || isCssNewline(c)))
                quote = QChar();
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace

QString rewriteCss(const QString &css, const QString &bundleId, const QString &base)
{
    // An @import at the very end may lack its semicolon.
    static const QRegularExpression importRule(
        u"@import\\b[^;]*(?:;|$)"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression urlRef(
        u"url\\(\\s*(?:\"((?:[^\"\\\\]|\\\\.)*)\"|'((?:[^'\\\\]|\\\\.)*)'|([^'\"\\)]*))\\s*\\)"_s,
        QRegularExpression::CaseInsensitiveOption);
    // What else loads an address: a call the rule above did not take whole (a string with an odd
    // ending, a parenthesis inside) and the image functions, whose strings are addresses. Renamed,
    // they are unknown functions and their declarations are dropped.
    static const QRegularExpression loading(
        u"(url|image-set|image|cross-fade|element|src)\\("_s, QRegularExpression::CaseInsensitiveOption);
    // This has to come first: the patterns look for literal words and would miss a name spelled
    // with escapes.
    QString text = plainCss(css);
    text.remove(importRule);
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    // Copies the text from `at` up to `end`, renaming the loading functions in it: `image-set(`
    // becomes `blocked-image-set(`. Only text between matches passes through here, so the url()
    // calls written below keep their name.
    const auto keep = [&](qsizetype end) {
        QString between = text.mid(at, end - at);
        between.replace(loading, u"blocked-\\1("_s);
        out += between;
    };
    for (auto it = urlRef.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString reference = m.captured(1);
        // A start of -1 means the group took no part in the match. Testing for an empty string
        // instead would confuse that with `url("")`, where group 1 matched nothing but did match.
        if (m.capturedStart(1) < 0)
            reference = m.capturedStart(2) >= 0 ? m.captured(2) : m.captured(3);
        keep(m.capturedStart());
        // A reference that resourceUrl() refuses leaves `url("")`, which keeps the declaration's
        // syntax intact.
        out += u"url(\""_s + resourceUrl(bundleId, reference.trimmed(), base) + u"\")"_s;
        at = m.capturedEnd();
    }
    // The rest after the last match, or the whole text if there was none.
    keep(text.size());
    return out;
}

// Lets a view go only to about:blank or to the root of the bundle's own host. A path to one of the
// bundle's files is refused, as are a query, user info and a port. The fragment is not looked at,
// so jumps within the page pass.
bool allowsNavigation(const QString &text, const QString &bundleId)
{
    if (text == u"about:blank"_s)
        return true;
    const QUrl url(text, QUrl::StrictMode);
    return !bundleId.isEmpty() && url.isValid() && url.scheme() == QLatin1StringView(scheme)
        && url.host() == host(bundleId) && (url.path().isEmpty() || url.path() == u"/"_s) && !url.hasQuery()
        && url.userInfo().isEmpty() && url.port() < 0;
}

// Both class names must occur, found by a plain text search. Builder applies its accent and
// language rules only to such entries.
bool isOxfordEntry(const QString &html)
{
    return html.contains(u"o-def-eng"_s) && html.contains(u"o-def-simp"_s);
}

QString newNonce()
{
    // Five words are 20 bytes, of which 18 are used. As 18 is a multiple of 3, the Base64 text is
    // exactly 24 characters with no "=" padding.
    std::array<quint32, 5> words {};
    QRandomGenerator::system()->generate(words.begin(), words.end());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), 18);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

// Whatever is not listed falls back to 'none', and a script runs only with the nonce. Inline
// styles have to be allowed, since the page carries style elements and style attributes. The
// scheme must be the one resourceUrl() writes, or style sheets, images and fonts are blocked.
QString contentSecurityPolicy(const QString &nonce)
{
    return u"default-src 'none'; script-src 'nonce-"_s + nonce
        + u"'; style-src 'unsafe-inline' mdict-resource:; img-src mdict-resource: data:; "
          "font-src mdict-resource: data:; connect-src 'none'; base-uri 'none'; form-action 'none'"_s;
}

namespace {

QString escapeText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // Goes character by character, so the "&" of an entity just written is never escaped again.
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += u"&amp;"_s;
            break;
        case '<':
            out += u"&lt;"_s;
            break;
        case '>':
            out += u"&gt;"_s;
            break;
        case 0xA0:
            out += u"&nbsp;"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Also escapes "<" and ">": a value can then never read as markup, whatever element the web
// engine takes its surroundings for.
QString escapeAttribute(QStringView text)
{
    QString out = escapeText(text);
    // Runs after escapeText(), which would otherwise turn the "&" of "&quot;" into "&amp;".
    out.replace(u'"', u"&quot;"_s);
    return out;
}

// Elements without content or an end tag. element() stops after their start tag, because a parser
// would read "</br>" as a second line break.
bool isVoidElement(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// These go together with everything inside them, as element() returns before it reaches the
// children. Styles and style sheet links are not lost: collectHead() has gathered them from the
// same tree before.
bool isRemovedElement(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_META:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
    // Moved to the head, or dropped.
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_LINK:
        return true;
    default:
        return false;
    }
}

// Expects a lower-cased name. The prefix test covers all event handlers (onclick, onload and so
// on), but also any other attribute that starts with "on".
bool isRemovedAttribute(const QString &name)
{
    static const QStringList names { u"srcdoc"_s, u"srcset"_s, u"formaction"_s, u"action"_s, u"target"_s,
        u"download"_s, u"ping"_s, u"nonce"_s };
    return name.startsWith(u"on"_s) || names.contains(name);
}

// Attributes whose value is an address the engine loads by itself (a table's `background`
// too): only the dictionary's own files.
bool isAddressAttribute(const QString &name)
{
    static const QStringList names { u"src"_s, u"background"_s, u"poster"_s, u"lowsrc"_s, u"dynsrc"_s };
    return names.contains(name);
}

// The element's name as written (lower-cased); empty when it is not a plain name.
QString tagName(const GumboElement &e)
{
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(e.tag));
    // For an unknown tag Gumbo keeps only the source text, brackets and attributes included. The
    // call narrows the piece to the bare name, so `<My-Tag id=1>` gives "my-tag".
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    static const QRegularExpression plain(u"^[a-z][a-z0-9-]{0,63}$"_s);
    const QString name = QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
    return plain.match(name).hasMatch() ? name : QString();
}

// A missing attribute and an empty one both read as an empty string.
QString attribute(const GumboElement &e, const char *name)
{
    const GumboAttribute *a = gumbo_get_attribute(&e.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

// Compares whole names in the space-separated list, so "o-voice-brx" does not count as
// "o-voice-br".
bool hasClass(const QString &classAttribute, QStringView name)
{
    static const QRegularExpression space(u"[ \\t\\n\\f\\r]+"_s);
    for (const QString &c : classAttribute.split(space, Qt::SkipEmptyParts))
        if (c == name)
            return true;
    return false;
}

// Joins only the direct text children. That is enough for a style element, whose content the
// parser keeps as plain text.
QString elementText(const GumboNode *node)
{
    QString text;
    const GumboVector &children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE
            || child->type == GUMBO_NODE_CDATA)
            text += QString::fromUtf8(child->v.text.text);
    }
    return text;
}

// Keeps fragments and the listed schemes, and returns them as written. Anything else gives an
// empty string, which makes element() drop the href: a relative "word.html" has no scheme, and
// "javascript:" is not in the list.
QString cleanLink(const QString &href)
{
    const QString trimmed = href.trimmed();
    if (trimmed.startsWith(u'#'))
        return href;
    static const QRegularExpression schemePart(u"^([A-Za-z][A-Za-z0-9+.-]*):"_s);
    const QRegularExpressionMatch m = schemePart.match(trimmed);
    if (!m.hasMatch())
        return {};
    static const QStringList kept { u"entry"_s, u"bword"_s, u"sound"_s, u"http"_s, u"https"_s };
    return kept.contains(m.captured(1).toLower()) ? href : QString();
}

// Writes one parsed entry out again in two passes over the same tree: collectHead() gathers styles
// and style sheet links, then children(), write() and element() call each other to produce the
// body. The lists only grow, so a Builder serves a single run().
class Builder {
public:
    Builder(const MdictEntry &entry, const QString &accent, DefinitionLanguage language)
        : m_id(entry.bundle.id)
        , m_oxford(isOxfordEntry(entry.html))
        , m_accent(accent)
        , m_language(language)
    {
        for (const QString &file : entry.bundle.files)
            if (file.toLower().endsWith(u".css"_s))
                m_bundleCss.append(file);
    }

    // A page links at most this many style sheets, however many the bundle holds.
    static constexpr qsizetype kMaxStyleSheets = 16;

    // The head elements (joined by line breaks) and the body's inner HTML.
    std::pair<QString, QString> run(const GumboOutput *output)
    {
        // Must run before the sheets are chosen, as it fills m_namedCss.
        collectHead(output->document);
        // The bundle's sheets the entry names; none named: the bundle's first ones.
        const QStringList &sheets = m_namedCss.isEmpty() ? m_bundleCss : m_namedCss;
        // Only one source ever fills m_links. When the bundle has sheets, collectHead() adds no
        // links of its own; when it has none, this list is empty and the links found in the entry
        // stand. The min() is needed because first() must not be asked for more items than there
        // are.
        for (const QString &file : sheets.first(std::min(sheets.size(), kMaxStyleSheets))) {
            const QString url = resourceUrl(m_id, file);
            if (!url.isEmpty())
                m_links.append(u"<link rel=\"stylesheet\" href=\""_s + escapeAttribute(url) + u"\">"_s);
        }
        m_head.append(m_links); // the entry's styles first, then the style sheets
        QString body;
        // Without a body element the body stays empty and the head is still returned.
        if (const GumboNode *b = findBody(output->root))
            children(b, body);
        return { m_head.join(u'\n'), body };
    }

private:
    static const GumboNode *findBody(const GumboNode *html)
    {
        if (!html || html->type != GUMBO_NODE_ELEMENT)
            return nullptr;
        const GumboVector &c = html->v.element.children;
        for (unsigned i = 0; i < c.length; ++i) {
            const auto *n = static_cast<const GumboNode *>(c.data[i]);
            if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_BODY)
                return n;
        }
        return nullptr;
    }

    // Style elements and (for bundles without style sheets of their own) stylesheet links,
    // wherever they are, in document order. Depth is bounded by the nesting guard.
    void collectHead(const GumboNode *node)
    {
        // Only these node types have children. A template node uses the same element part of the
        // union, so it can be read like an element below.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT
            && node->type != GUMBO_NODE_TEMPLATE)
            return;
        if (node->type != GUMBO_NODE_DOCUMENT) {
            const GumboElement &e = node->v.element;
            if (e.tag == GUMBO_TAG_STYLE && e.tag_namespace == GUMBO_NAMESPACE_HTML) {
                QString css = rewriteCss(elementText(node), m_id);
                // Stops a "</style" inside the CSS from closing the element early. In a CSS string
                // `\/` still means "/", so the value does not change.
                css.replace(u"</"_s, u"<\\/"_s);
                m_head.append(u"<style>"_s + css + u"</style>"_s);
                return;
            }
            if (e.tag == GUMBO_TAG_LINK) {
                // With sheets in the bundle, a link only selects among them; its own address is
                // never written out.
                if (!m_bundleCss.isEmpty() && attribute(e, "rel").toLower() == u"stylesheet"_s) {
                    nameBundleSheet(attribute(e, "href"));
                    return;
                }
                if (m_links.size() < kMaxStyleSheets && attribute(e, "rel").toLower() == u"stylesheet"_s) {
                    const QString url = resourceUrl(m_id, attribute(e, "href"));
                    if (!url.isEmpty())
                        m_links.append(
                            u"<link rel=\"stylesheet\" href=\""_s + escapeAttribute(url) + u"\">"_s);
                }
                return;
            }
        }
        const GumboVector &c
            = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        for (unsigned i = 0; i < c.length; ++i)
            collectHead(static_cast<const GumboNode *>(c.data[i]));
    }

    // Matches the link to a bundle file ignoring case and keeps the bundle's spelling. A sheet
    // linked twice is listed once, and one that the bundle lacks is ignored.
    void nameBundleSheet(const QString &href)
    {
        const auto path = MdictLookup::normalizeResource(href);
        if (!path)
            return;
        for (const QString &file : std::as_const(m_bundleCss))
            if (file.compare(*path, Qt::CaseInsensitive) == 0 && !m_namedCss.contains(file))
                m_namedCss.append(file);
    }

    void children(const GumboNode *node, QString &out)
    {
        const GumboVector &c = node->v.element.children;
        for (unsigned i = 0; i < c.length; ++i)
            write(static_cast<const GumboNode *>(c.data[i]), out);
    }

    void write(const GumboNode *node, QString &out)
    {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            // The parser has already decoded entities, so the text must be escaped again before it
            // is written.
            out += escapeText(QString::fromUtf8(node->v.text.text));
            return;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            element(node, out);
            return;
        default: // comments and the document type
            return;
        }
    }

    void element(const GumboNode *node, QString &out)
    {
        const GumboElement &e = node->v.element;
        // Elements of other namespaces, which are SVG and MathML content, are dropped with all
        // they contain.
        if (isRemovedElement(e.tag) || e.tag_namespace != GUMBO_NAMESPACE_HTML)
            return;
        static const QRegularExpression soundCall(
            u"^\\s*v0r\\.v\\(\\s*this\\s*,\\s*(?:'([^'\"]+)'|\"([^'\"]+)\")\\s*\\)\\s*;?\\s*$"_s);
        static const QRegularExpression plainName(u"^[a-z_:][a-z0-9_.:-]*$"_s);

        const bool isLink = e.tag == GUMBO_TAG_A;
        QList<std::pair<QString, QString>> attributes;
        QString soundHref;
        if (isLink) {
            const QRegularExpressionMatch m = soundCall.match(attribute(e, "onclick"));
            if (m.hasMatch())
                soundHref = u"sound://"_s + (m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2));
        }
        bool hrefSet = false;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[i]);
            const QString name = QString::fromUtf8(a->name).toLower();
            // Names are written without escaping, so only plain ones get through.
            if (!plainName.match(name).hasMatch() || isRemovedAttribute(name))
                continue;
            QString value = QString::fromUtf8(a->value);
            // Each kind of value has its own filter: styles are rewritten, addresses are mapped to
            // the bundle's files, and links are limited to known schemes. Other values are kept
            // and only escaped on output.
            if (name == u"style"_s)
                value = rewriteCss(value, m_id);
            else if (isAddressAttribute(name))
                value = resourceUrl(m_id, value);
            else if (name == u"href"_s) { // also an area's, or any element's the engine may follow
                hrefSet = true;
                // The address from the click handler takes precedence over the link's own href.
                if (!soundHref.isEmpty())
                    value = soundHref;
                value = cleanLink(value);
                if (value.isEmpty())
                    continue;
            }
            attributes.append({ name, value });
        }
        // A link that had only a click handler gets the href it lacked.
        if (isLink && !hrefSet && !soundHref.isEmpty())
            attributes.append({ u"href"_s, soundHref });

        // Tested on the finished attributes, so an href that came from a click handler is judged
        // too.
        if (m_oxford && isOxfordRemoved(e, attributes))
            return;

        const QString name = tagName(e);
        if (name.isEmpty()) { // not a plain name: its content stays
            children(node, out);
            return;
        }
        out += u'<' + name;
        // Every value is escaped at this one place, so the filters above deal with raw text.
        for (const auto &[key, value] : std::as_const(attributes))
            out += u' ' + key + u"=\""_s + escapeAttribute(value) + u'"';
        out += u'>';
        if (isVoidElement(e.tag))
            return;
        children(node, out);
        out += u"</"_s + name + u'>';
    }

    bool isOxfordRemoved(const GumboElement &e, const QList<std::pair<QString, QString>> &attributes) const
    {
        QString classes;
        QString href;
        for (const auto &[key, value] : attributes) {
            if (key == u"class"_s)
                classes = value;
            else if (key == u"href"_s)
                href = value;
        }
        if (e.tag == GUMBO_TAG_A && href.startsWith(u"sound://audio/example/"_s)) {
            if (m_accent == u"american"_s && hasClass(classes, u"o-voice-br"))
                return true;
            if (m_accent == u"british"_s && hasClass(classes, u"o-voice-n_am"))
                return true;
        }
        if (m_language == DefinitionLanguage::original && hasClass(classes, u"o-def-simp"))
            return true;
        if (m_language == DefinitionLanguage::target && hasClass(classes, u"o-def-eng"))
            return true;
        return false;
    }

    QString m_id;
    bool m_oxford;
    QString m_accent;
    DefinitionLanguage m_language;
    // Whether this is empty decides how collectHead() treats the entry's style sheet links.
    QStringList m_bundleCss;
    QStringList m_namedCss; // the bundle's sheets the entry links, in its order
    QStringList m_head;
    QStringList m_links;
};

} // namespace

QString build(const MdictEntry &entry, const QString &accent, bool dark, DefinitionLanguage language,
    const QString &script)
{
    // A fresh nonce for each page, so one page's nonce is of no use in the next.
    return build(entry, accent, dark, language, script, newNonce());
}

QString build(const MdictEntry &entry, const QString &accent, bool dark, DefinitionLanguage language,
    const QString &script, const QString &nonce)
{
    QString head;
    QString body;
    const QByteArray utf8 = entry.html.toUtf8();
    // The limit counts UTF-8 bytes. Above it the entry is not parsed at all and the page shows
    // only its headword.
    if (utf8.size() > maxEntryBytes) {
        body = u"<p>"_s + escapeText(entry.headword) + u"</p>"_s;
    } else {
        // Bounded before the parser sees it: nesting, attribute count, no SVG or MathML content.
        HtmlNestingGuard::Options options;
        options.keepTables = true;
        options.dropActive = true;
        // Must outlive the parse output: Gumbo's original_tag points into this buffer, and
        // tagName() reads it for unknown elements.
        const QByteArray bounded = HtmlNestingGuard::bound(utf8, options).html;
        GumboOutput *output
            = gumbo_parse_with_options(&kGumboDefaultOptions, bounded.constData(), size_t(bounded.size()));
        // The results are strings of their own, so the tree can be freed right after.
        std::tie(head, body) = Builder(entry, accent, language).run(output);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }

    QString page;
    page.reserve(body.size() + head.size() + script.size() + 2048);
    page += u"<!doctype html><html><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, maximum-scale=1\">"_s;
    // Placed before all styles and scripts, because a policy in a meta element governs only what
    // comes after it.
    page += u"<meta http-equiv=\"Content-Security-Policy\" content=\""_s
        + escapeAttribute(contentSecurityPolicy(nonce)) + u"\">"_s;
    // Comes before the entry's head, so the entry's own rules win at equal specificity. The style
    // block after the head is placed the other way round and wins over theirs.
    page += u"<style>html,body{margin:0;padding:0;overflow-x:hidden;font:16px -apple-system,sans-serif;"
            "overflow-wrap:anywhere;color:"_s
        + (dark ? u"#eeeeee"_s : u"#222222"_s) + u";background:"_s + (dark ? u"#202020"_s : u"#ffffff"_s)
        + u";}body{padding:4px 0 16px;}img{max-width:100%;height:auto;}a{cursor:pointer;}"
          "table{max-width:100%;}*{box-sizing:border-box;}</style>"_s;
    if (!head.isEmpty())
        page += head;
    page += u"<style>.o-headword .o-head-symbols { font-size: 14px; gap: 4px; }\n"
            ".o-headword .o-head-symbols .o-symbol img { height: 18px; max-height: 18px; width: auto; }\n"
            ".o-headword .o-head-symbols .o-symbol-tip { top: calc(100% + 6px); bottom: auto; }\n"
            ".o-pos-switch { touch-action: pan-y; }</style>"_s;
    // Inverts the whole page, so light designs turn dark: invert(.88) takes the white background
    // from 255 to about 31 and the #222222 text from 34 to about 199. Turning the hue by 180
    // degrees brings colours back near their original hue, and images are inverted once more to
    // look roughly as before.
    if (dark)
        page += u"<style>body{filter:invert(.88) hue-rotate(180deg);background:#fff;color:#222}"
                "img{filter:invert(1) hue-rotate(180deg)}</style>"_s;
    QString safeScript = script;
    safeScript.replace(u"</"_s, u"<\\/"_s); // the script can never close its element early
    // The script stands last in the body, so the entry's elements exist when it runs.
    page += u"</head><body>"_s + body + u"<script nonce=\""_s + escapeAttribute(nonce) + u"\">"_s + safeScript
        + u"</script></body></html>"_s;
    return page;
}

namespace {

// decodeURIComponent: every "%" starts two hex digits, and the bytes are valid UTF-8.
std::optional<QString> decodeComponent(const QString &text)
{
    QByteArray bytes;
    // Works on bytes because one character may take several escapes: "%C3%A9" gives the bytes C3
    // A9, which only together decode to "é".
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes += utf8[i];
            continue;
        }
        // Both digits must be there. For "a%4" the "%" is at index 1 of 3 bytes, and 1 + 2 >= 3
        // refuses it.
        if (i + 2 >= utf8.size() || !isxdigit(uchar(utf8[i + 1])) || !isxdigit(uchar(utf8[i + 2])))
            return std::nullopt;
        bytes += char(QByteArray::fromHex(utf8.mid(i + 1, 2)).at(0));
        // Skips the two digits; the loop's own increment moves past the "%".
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

} // namespace

// A message that doesn't fit gives a default-made PageEvent, so the caller needs no error path.
// Types are checked strictly, without QVariant's conversions: a number in place of the text is
// refused.
PageEvent parseEvent(const QVariantList &message)
{
    if (message.size() != 2 || message[0].typeId() != QMetaType::QString)
        return {};
    const QString event = message[0].toString();
    const QVariant &value = message[1];
    const bool isText = value.typeId() == QMetaType::QString;
    PageEvent out;
    if (event == u"top"_s) {
        out.kind = PageEvent::Top;
        // Any value other than a boolean counts as not at the top.
        out.atTop = value.typeId() == QMetaType::Bool && value.toBool();
    } else if (event == u"missing"_s) {
        out.kind = PageEvent::Missing;
    } else if (event == u"lookup"_s && isText && value.toString().size() <= maxLookupLength) {
        const std::optional<QString> decoded = decodeComponent(value.toString());
        if (!decoded)
            return {};
        // Keeps what comes before the first "#": "run#noun" looks up "run". This happens after
        // decoding, so "%23" cuts the text as well, and a bare fragment leaves nothing to look up.
        out.text = decoded->section(u'#', 0, 0).trimmed();
        if (out.text.isEmpty())
            return {};
        out.kind = PageEvent::Lookup;
    } else if (event == u"audio"_s && isText && value.toString().startsWith(u"sound://"_s)) {
        out.kind = PageEvent::Audio;
        out.text = value.toString();
    } else if (event == u"external"_s && isText) {
        // Only an absolute http or https address with a host is passed on, in fully encoded form.
        const QUrl url(value.toString(), QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s)
            || url.host().isEmpty())
            return {};
        out.kind = PageEvent::External;
        out.text = url.toString(QUrl::FullyEncoded);
    }
    return out;
}

} // namespace MdictDocument
