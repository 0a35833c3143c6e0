/*
 * Turns shownote HTML into a flat list of blocks, each a run of text spans with optional links,
 * and derives plain text for search and channel descriptions from those blocks. Gumbo builds the
 * tree inside an Arena, visitBody walks it with its own stack, and BlockBuilder gathers spans
 * until a block edge flushes them. Link addresses pass through linkTarget on the way, which
 * resolves relative ones against the base and drops those that can't be opened. The blocks hold
 * their own copies of the text, so they outlive the tree, which is gone before parseShownote
 * returns.
 */
#include "shownote_parser.h"

#include "services/podcast/html_nesting_guard.h"
#include "utils/text_spaces.h"

#include <QRegularExpression>
#include <QUrl>

#include <gumbo.h>

#include <cstdlib>
#include <new>

using namespace Qt::StringLiterals;

QString ShownoteBlock::plainText() const
{
    QString out;
    for (const ShownoteSpan &s : spans)
        out += s.text;
    return out;
}

namespace Shownote {
namespace {

const QRegularExpression &bareUrlPattern()
{
    // Round brackets end a match, so an address in parentheses doesn't take the closing one along.
    static const QRegularExpression re(u"https?://[^<>()"_s + TextSpaces::patternSpaceClass() + u"]+"_s);
    return re;
}

class BlockBuilder {
public:
    QList<ShownoteBlock> blocks;
    bool listItem = false;

    // Text inside a link stays one span; elsewhere bare web addresses become links to themselves.
    // "See", an address and "now" in one text node give three spans, the outer two without a link.
    void appendText(QStringView raw, const QString &link)
    {
        const QString text = TextSpaces::collapsed(raw);
        if (text.isEmpty())
            return;
        if (!link.isEmpty()) {
            m_pending.append({ text, link });
            return;
        }
        qsizetype at = 0;
        auto it = bareUrlPattern().globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            if (m.capturedStart() > at)
                m_pending.append({ text.mid(at, m.capturedStart() - at), std::nullopt });
            m_pending.append({ m.captured(), m.captured() });
            at = m.capturedEnd();
        }
        if (at < text.size())
            m_pending.append({ text.mid(at), std::nullopt });
    }

    // Trims the gathered spans as one line: blank spans fall off both ends, spaces between words
    // stay. The spans " ", " Hello ", "world " become "Hello ", "world". When nothing is left no
    // block is added, so flushing twice in a row does no harm.
    void flush()
    {
        QList<ShownoteSpan> runs;
        runs.swap(m_pending);
        while (!runs.isEmpty()) {
            QStringView t = runs.first().text;
            qsizetype i = 0;
            while (i < t.size() && TextSpaces::isTrimSpace(t[i].unicode()))
                ++i;
            if (i == t.size()) {
                runs.removeFirst();
                continue;
            }
            if (i > 0)
                runs.first().text = t.mid(i).toString();
            break;
        }
        while (!runs.isEmpty()) {
            QStringView t = runs.last().text;
            qsizetype n = t.size();
            while (n > 0 && TextSpaces::isTrimSpace(t[n - 1].unicode()))
                --n;
            if (n == 0) {
                runs.removeLast();
                continue;
            }
            if (n < t.size())
                runs.last().text = t.left(n).toString();
            break;
        }
        // listItem is read here, not when the text arrived, so callers flush before they change
        // it.
        if (!runs.isEmpty())
            blocks.append({ runs, listItem });
    }

private:
    QList<ShownoteSpan> m_pending;
};

// Tags not listed are walked as inline, so their text joins its neighbours; li and br have their
// own cases in visitBody.
bool isBlockTag(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
        return true;
    default:
        return false;
    }
}

enum class FrameKind { Plain, Block, ListItem };

// One open element on visitBody's stack. next is the index of the child to visit next, link the
// address in force for the text below, empty for none; savedListItem counts only for ListItem
// frames. The nodes belong to the tree and end with it.
struct Frame {
    const GumboNode *node;
    unsigned next;
    QString link;
    FrameKind kind;
    bool savedListItem;
};

const GumboVector *childrenOf(const GumboNode *node)
{
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
        return &node->v.element.children;
    return nullptr;
}

// Walks the body without recursion: feed HTML can nest arbitrarily deep.
void visitBody(const GumboNode *body, const QUrl &base, BlockBuilder &builder)
{
    std::vector<Frame> stack;
    stack.push_back({ body, 0, QString(), FrameKind::Plain, false });
    while (!stack.empty()) {
        Frame &top = stack.back();
        const GumboVector *children = childrenOf(top.node);
        if (!children || top.next >= children->length) {
            if (top.kind == FrameKind::Block) {
                builder.flush();
            } else if (top.kind == FrameKind::ListItem) {
                // Flushed while listItem still describes this item, then restored. After a nested
                // list inside an item the restored value is true, so the outer item's remaining
                // text is still marked as a list item.
                builder.flush();
                builder.listItem = top.savedListItem;
            }
            stack.pop_back();
            continue;
        }
        // Advanced before any push, so the walk goes on with the next sibling once the child's
        // frame is popped.
        const auto *child = static_cast<const GumboNode *>(children->data[top.next++]);
        const QString link = top.link; // copy: push_back may move `top`
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            builder.appendText(QString::fromUtf8(child->v.text.text), link);
            continue;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            break;
        default:
            continue;
        }
        const GumboTag tag = child->v.element.tag;
        switch (tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_HEAD:
            continue;
        case GUMBO_TAG_BR:
            builder.flush();
            continue;
        case GUMBO_TAG_A: {
            QString inner = link;
            if (const GumboAttribute *href = gumbo_get_attribute(&child->v.element.attributes, "href")) {
                // An address that can't be opened counts as none, like an empty one.
                if (auto url = linkTarget(QString::fromUtf8(href->value), base))
                    inner = *url;
            }
            stack.push_back({ child, 0, inner, FrameKind::Plain, false });
            continue;
        }
        case GUMBO_TAG_LI:
            builder.flush();
            // The frame saves the old flag before it is set; the flush above has already closed
            // the preceding text under that old flag.
            stack.push_back({ child, 0, link, FrameKind::ListItem, builder.listItem });
            builder.listItem = true;
            continue;
        default:
            if (isBlockTag(tag)) {
                builder.flush();
                stack.push_back({ child, 0, link, FrameKind::Block, false });
            } else {
                stack.push_back({ child, 0, link, FrameKind::Plain, false });
            }
            continue;
        }
    }
}

// Every allocation of one parse, freed together afterwards: gumbo's own destruction recurses
// once per tree level.
class Arena {
public:
    Arena() = default;
    // The ring of blocks points at m_head inside the object, so a copy would have links into the
    // original.
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;
    ~Arena()
    {
        while (m_head.next != &m_head) {
            Header *h = m_head.next;
            unlink(h);
            std::free(h);
        }
    }

    static void *allocate(void *self, size_t size)
    {
        auto *h = static_cast<Header *>(std::malloc(sizeof(Header) + size));
        if (!h)
            std::abort(); // as Qt does when memory runs out; nothing may unwind through gumbo
        Arena *a = static_cast<Arena *>(self);
        h->prev = &a->m_head;
        h->next = a->m_head.next;
        a->m_head.next->prev = h;
        a->m_head.next = h;
        return h + 1;
    }

    static void deallocate(void *, void *ptr)
    {
        if (!ptr)
            return;
        // ptr must come from allocate(): its Header lies directly before it, and unlinking needs
        // only the neighbours, not the arena.
        Header *h = static_cast<Header *>(ptr) - 1;
        unlink(h);
        std::free(h);
    }

private:
    // The alignment pads sizeof(Header) to a multiple of 16, so the memory after it is 16-byte
    // aligned whenever malloc's result is.
    struct alignas(16) Header {
        Header *prev;
        Header *next;
    };
    static void unlink(Header *h)
    {
        h->prev->next = h->next;
        h->next->prev = h->prev;
    }
    Header m_head { &m_head, &m_head };
};

const GumboNode *findBody(const GumboOutput *out)
{
    if (!out || !out->root)
        return nullptr;
    const GumboVector &kids = out->root->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        const auto *n = static_cast<const GumboNode *>(kids.data[i]);
        if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_BODY)
            return n;
    }
    return nullptr;
}

} // namespace

namespace {

bool isWebUrl(const QUrl &u)
{
    const QString scheme = u.scheme(); // QUrl lower-cases it
    return u.isValid() && (scheme == u"http" || scheme == u"https") && !u.host().isEmpty();
}

} // namespace

bool isOpenableLink(const QString &url)
{
    const QUrl u(url, QUrl::TolerantMode);
    if (!u.isValid())
        return false;
    // A mail address has no host, so its path is checked instead; "mailto:?subject=x" has an empty
    // path and is refused.
    if (u.scheme() == u"mailto")
        return !TextSpaces::trimmed(u.path()).isEmpty();
    return isWebUrl(u);
}

std::optional<QString> linkTarget(const QString &href, const QUrl &base)
{
    const QString url = TextSpaces::trimmed(href);
    if (url.isEmpty())
        return std::nullopt;
    const QUrl u(url, QUrl::TolerantMode);
    if (!u.isValid())
        return std::nullopt;
    // Relative means without a scheme. On a base with the path /show/index.html, "ep2" becomes
    // /show/ep2; without a web base it is dropped.
    if (u.isRelative()) {
        if (!isWebUrl(base))
            return std::nullopt;
        const QUrl resolved = base.resolved(u);
        if (!isWebUrl(resolved))
            return std::nullopt;
        return resolved.toString(QUrl::FullyEncoded);
    }
    if (!isOpenableLink(url))
        return std::nullopt;
    return url;
}

QUrl linkBase(const QString &feedLink, const QString &feedUrl)
{
    // The channel's own link goes first, the feed URL is the fallback. With neither, the empty
    // result makes linkTarget drop relative addresses.
    for (const QString &candidate : { feedLink, feedUrl }) {
        const QUrl u(TextSpaces::trimmed(candidate), QUrl::StrictMode);
        if (isWebUrl(u))
            return u;
    }
    return {};
}

QList<ShownoteBlock> parseShownote(const QString &html, const QUrl &base)
{
    // Shownotes are kilobytes; anything past the cap is left out, and the text says so.
    qsizetype length = html.size();
    const bool cut = length > maxHtmlLength;
    if (cut) {
        length = maxHtmlLength;
        // A cut between the halves of a surrogate pair would leave a lone one, which UTF-8 can't
        // hold, so that half is dropped.
        if (html.at(length - 1).isHighSurrogate())
            --length;
    }
    const QByteArray markup = HtmlNestingGuard::bound(QStringView(html).left(length).toUtf8()).html;
    BlockBuilder builder;
    {
        Arena arena;
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        options.allocator = &Arena::allocate;
        options.deallocator = &Arena::deallocate;
        options.userdata = &arena;
        const GumboOutput *out
            = gumbo_parse_with_options(&options, markup.constData(), size_t(markup.size()));
        if (const GumboNode *body = findBody(out)) {
            visitBody(body, base, builder);
            // The body's own frame is Plain, so text after the last block is still pending.
            builder.flush();
        }
        // The arena frees the tree.
    }
    if (cut)
        builder.blocks.append({ { { cutNote(), std::nullopt } }, false });
    return builder.blocks;
}

QString cutNote()
{
    // The size is spelled out in the text, so a new maxHtmlLength has to be followed here.
    return u"[\u2026 shownote cut: longer than 1 MiB]"_s;
}

QString shownoteSearchText(const QString &html)
{
    if (html.isEmpty())
        return {};
    QStringList parts;
    for (const ShownoteBlock &block : parseShownote(html)) {
        QString joined;
        for (const ShownoteSpan &span : block.spans) {
            // Bare addresses, whose text equals their link, stay out; a named link keeps its name.
            // "Book: " followed by an address leaves "Book: ".
            if (span.linkUrl && *span.linkUrl == span.text)
                continue;
            joined += span.text;
        }
        if (!joined.isEmpty())
            parts.append(joined);
    }
    return parts.join(u' ');
}

QStringList shownoteSearchTexts(const QStringList &htmls)
{
    // One entry per input at the same index; empty HTML gives an empty string rather than a gap.
    QStringList out;
    out.reserve(htmls.size());
    for (const QString &h : htmls)
        out.append(shownoteSearchText(h));
    return out;
}

// One line per block, so two paragraphs "News" and "Daily" give two lines; of a link only its text
// stays, not its address.
QString channelText(const QString &html)
{
    if (html.isEmpty())
        return {};
    QStringList lines;
    for (const ShownoteBlock &block : parseShownote(html)) {
        const QString line = TextSpaces::trimmed(block.plainText());
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines.join(u'\n');
}

} // namespace Shownote
