/*
 * Rewrites HTML so that the tree gumbo builds from it stays within limits on depth, attributes and
 * elements, by leaving out tags. Guard walks from one '<' to the next, reads the tag there and
 * checks it against Model; accepted tags and text are copied unchanged. Model imitates the
 * parser's stack of open elements and its list of active formatting elements, so it has to see the
 * copied tags in input order and must not be changed by a dropped one. Its depth estimate may be
 * too high but must not be too low. The bound() overloads run one Guard per document.
 */
#include "html_nesting_guard.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace HtmlNestingGuard {
namespace {

// Elements the parser may create in all (reopened formatting elements included); past this the
// rest of the markup is given as text only. Real shownotes have a few hundred.
constexpr int maxElements = 100'000;

// HTML white space includes the form feed, which ends a tag name just as a blank does.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// Elements the parser remembers when something else closes them and reopens before later content.
// That is why Model counts them even while they are off the stack.
bool isFormatting(GumboTag t)
{
    switch (t) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_I:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
        return true;
    default:
        return false;
    }
}

// Elements that stop a generic end tag from closing anything below them and that hold back the
// adoption step. Start tags of this group also do not reopen pending formatting elements in
// startTag().
bool isHtmlSpecial(GumboTag t)
{
    switch (t) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_MENUITEM:
    case GUMBO_TAG_META:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_XMP:
        return true;
    default:
        return false;
    }
}

// Kept for each element because the same tag behaves differently by namespace: title is special in
// HTML, an integration point in Svg, and neither in MathMl.
enum Namespace : uint8_t { Html, Svg, MathMl };

// SVG and MathML elements inside which markup is HTML again; also special and scope ends.
// (annotation-xml is left out of what the parser sees.)
bool isForeignIntegration(Namespace ns, GumboTag t)
{
    if (ns == Svg)
        return t == GUMBO_TAG_FOREIGNOBJECT || t == GUMBO_TAG_DESC || t == GUMBO_TAG_TITLE;
    if (ns == MathMl)
        return t == GUMBO_TAG_MI || t == GUMBO_TAG_MO || t == GUMBO_TAG_MN || t == GUMBO_TAG_MS
            || t == GUMBO_TAG_MTEXT;
    return false;
}

// Elements without content or end tag. They do not go on the model's stack, and dropping one
// leaves no end tag to drop later.
bool isVoid(GumboTag t)
{
    switch (t) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_FRAME:
        return true;
    default:
        return false;
    }
}

// Content read as text up to the matching end tag, as gumbo does (it parses without
// scripting, so noscript holds markup).
bool isRawText(GumboTag t)
{
    // The others (xmp, iframe, noembed, noframes, plaintext) are left out.
    return t == GUMBO_TAG_SCRIPT || t == GUMBO_TAG_STYLE || t == GUMBO_TAG_TITLE;
}

// Left out of what the parser sees, with their end tags (their text stays): tables, forms,
// selects, templates, framesets and plug-in elements bring insertion modes of their own, and
// in gumbo 0.10 several of their mixes with SVG or MathML trip assertions that abort the
// process ("<table><svg><desc><![CDATA[</div>]]>--!>"). A shownote reads the same without them.
bool isLeftOut(GumboTag t)
{
    switch (t) {
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_MENUITEM:
    case GUMBO_TAG_PLAINTEXT: // would make the rest text
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
        return true;
    default:
        return false;
    }
}

// The part of isLeftOut() that the keepTables option lets through; see leftOut().
bool isTablePart(GumboTag t)
{
    switch (t) {
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
        return true;
    default:
        return false;
    }
}

// Start tags before which the parser ends an open p, so "<p>a<div>" makes siblings and not
// nesting. Missing one here makes the estimate too high; a wrong extra one makes it too low.
bool closesP(GumboTag t)
{
    switch (t) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_XMP:
        return true;
    default:
        return false;
    }
}

// Start tags that take the parser out of SVG or MathML content.
bool breaksOutOfForeign(GumboTag t)
{
    switch (t) {
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_I:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_META:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_RUBY:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_VAR:
        return true;
    default:
        return false;
    }
}

// Headings stand in for one another: a heading start tag closes a heading on top of the stack, and
// "</h2>" closes an open h1.
bool isHeading(GumboTag t)
{
    return t == GUMBO_TAG_H1 || t == GUMBO_TAG_H2 || t == GUMBO_TAG_H3 || t == GUMBO_TAG_H4
        || t == GUMBO_TAG_H5 || t == GUMBO_TAG_H6;
}

struct Tag {
    GumboTag tag = GUMBO_TAG_UNKNOWN;
    // Unknown names carry a hash with the top bit set, so they cannot collide with the small
    // values of known tags.
    uint64_t key = 0; // the tag, or a hash of an unknown name
    uint64_t attributes = 0; // hash of the attribute set, for formatting elements
    int attributeCount = 0;
    bool end = false;
    bool selfClosing = false;
    bool fontBreaksOut = false; // font with color, face or size
};

// One open element as the parser would have it.
struct Element {
    uint64_t key;
    GumboTag tag;
    Namespace ns;
    // True while an entry of Model::formatting refers to this element; pop() then turns that entry
    // into a pending one.
    bool inFormattingList;
    bool foreign() const { return ns != Html; }
    // Unique per element pushed. It links the stack to the formatting list, where positions would
    // shift and tags can repeat.
    uint32_t id;
};

// An entry of the list of active formatting elements. No element left to the parser inserts
// a marker, so the list has none.
struct Formatting {
    uint64_t key;
    GumboTag tag;
    uint64_t attributes;
    uint32_t id; // of its element
    bool open; // its element is on the stack
};

// Model of the parser's state after the tags copied so far. It keeps two rules: `pending` equals
// the number of formatting entries that are not open, and each entry that is open names the id of
// its stack element. Code that touches `stack` or `formatting` directly has to keep both.
class Model {
public:
    std::vector<Element> stack;
    std::vector<Formatting> formatting;
    int pending = 0; // formatting elements the parser will reopen
    // Does not go down when elements close. The depth limit alone does not bound it: after
    // "<p><b><i><u></p>", each further "<p>x</p>" creates four elements, the p and three reopened
    // ones.
    long created = 0;

    // The depth reached if the pending elements were reopened now. Counting them early means that
    // text, which cannot be refused, does not push the depth past the limit.
    int estimate() const { return int(stack.size()) + pending; }

    // An integration point on top, such as title in svg, counts as HTML content, since markup
    // inside it is HTML again.
    bool foreignContent() const
    {
        return !stack.empty() && stack.back().foreign()
            && !isForeignIntegration(stack.back().ns, stack.back().tag);
    }

    void push(const Tag &t, Namespace ns)
    {
        stack.push_back({ t.key, t.tag, ns, false, m_nextId++ });
        ++created;
    }

    // Needs a stack that is not empty. An element in the formatting list moves from the stack to
    // `pending`, so the estimate stays the same: "<div><b></div>" goes from two open elements to
    // none open and one pending.
    void pop()
    {
        const Element e = stack.back();
        stack.pop_back();
        if (e.inFormattingList) {
            for (auto it = formatting.rbegin(); it != formatting.rend(); ++it) {
                if (it->id == e.id) {
                    it->open = false;
                    ++pending;
                    break;
                }
            }
        }
    }

    // Pops the element at `index` too, together with everything above it.
    void popThrough(int index)
    {
        while (int(stack.size()) > index)
            pop();
    }

    bool isSpecial(const Element &e) const
    {
        return e.foreign() ? isForeignIntegration(e.ns, e.tag) : isHtmlSpecial(e.tag);
    }

    // Elements beyond which a search for an open element does not look, so an end tag inside a
    // table cell cannot close something outside the table.
    bool isScopeEnd(const Element &e) const
    {
        if (e.foreign())
            return isForeignIntegration(e.ns, e.tag);
        switch (e.tag) {
        case GUMBO_TAG_APPLET:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_HTML:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
        case GUMBO_TAG_MARQUEE:
        case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_TEMPLATE:
            return true;
        default:
            return false;
        }
    }

    enum class Scope { Default, Button, ListItem };

    // Index of the nearest HTML element matching `match` in the given scope, or -1.
    template<typename Match> int inScope(Match match, Scope scope) const
    {
        // The match is tested before the barriers, so a scope-ending element such as table can be
        // found itself. Foreign elements do not match, yet their integration points end the
        // search.
        for (int i = int(stack.size()) - 1; i >= 0; --i) {
            const Element &e = stack[i];
            if (!e.foreign() && match(e))
                return i;
            if (isScopeEnd(e))
                return -1;
            if (scope == Scope::Button && !e.foreign() && e.tag == GUMBO_TAG_BUTTON)
                return -1;
            if (scope == Scope::ListItem && !e.foreign() && (e.tag == GUMBO_TAG_OL || e.tag == GUMBO_TAG_UL))
                return -1;
        }
        return -1;
    }

    int inScope(GumboTag tag, Scope scope = Scope::Default) const
    {
        return inScope([tag](const Element &e) { return e.tag == tag; }, scope);
    }

    int findOnStack(uint32_t id) const
    {
        for (int i = int(stack.size()) - 1; i >= 0; --i)
            if (stack[i].id == id)
                return i;
        return -1;
    }

    void removeFormatting(int index)
    {
        const Formatting f = formatting[index];
        formatting.erase(formatting.begin() + index);
        // Keeps both sides in step: a closed entry leaves `pending`, while an open one clears its
        // element's flag, so that a later pop() does not count it as pending.
        if (!f.open) {
            --pending;
        } else if (const int at = findOnStack(f.id); at >= 0) {
            stack[at].inFormattingList = false;
        }
    }

    // The element must have just been pushed, as the entry is tied to the top of the stack.
    void addFormatting(const Tag &t)
    {
        // At most three equal entries.
        int same = 0;
        int earliest = -1;
        for (int i = int(formatting.size()) - 1; i >= 0; --i) {
            if (formatting[i].key == t.key && formatting[i].attributes == t.attributes) {
                ++same;
                earliest = i;
            }
        }
        // The loop runs downwards, so `earliest` ends at the oldest equal entry. After
        // "<b><b><b><b>" four elements are open but three are listed, and closing them by other
        // means leaves three pending.
        if (same >= 3)
            removeFormatting(earliest);
        stack.back().inFormattingList = true;
        formatting.push_back({ t.key, t.tag, t.attributes, stack.back().id, true });
    }

    // Reopens the closed entries at the end of the list, oldest first, as the parser does before
    // text and many inline tags. The walk back stops at the first open entry.
    void reconstruct()
    {
        size_t from = formatting.size();
        while (from > 0 && !formatting[from - 1].open)
            --from;
        for (size_t i = from; i < formatting.size(); ++i) {
            Formatting &f = formatting[i];
            // The reopened element is a new one, so the entry must take over its id. The estimate
            // does not move: the stack grows by one as `pending` shrinks by one.
            stack.push_back({ f.key, f.tag, Html, true, m_nextId++ });
            ++created;
            f.id = stack.back().id;
            f.open = true;
            --pending;
        }
    }

    // Generic end tag: pops through the nearest element of that name unless a special element
    // comes first.
    void anyOtherEnd(uint64_t key)
    {
        for (int i = int(stack.size()) - 1; i >= 0; --i) {
            if (stack[i].key == key && !stack[i].foreign()) {
                popThrough(i);
                return;
            }
            // Tested after the name, so a special element may still be closed by its own end tag.
            // With "<i><div></span>" the search stops at the div and nothing is popped.
            if (isSpecial(stack[i]))
                return;
        }
    }

    // The adoption agency, kept to the cases that shrink the stack; the restructuring case
    // leaves the estimate as it is, which never counts fewer elements than the parser has.
    void adopt(const Tag &t)
    {
        // An element whose entry was pushed out by the limit of three is closed directly, without
        // touching older entries of the same name.
        if (!stack.empty() && stack.back().key == t.key && !stack.back().foreign()
            && !stack.back().inFormattingList) {
            pop();
            return;
        }
        int fi = -1;
        // From the end, since the latest entry of that name is the one an end tag closes.
        for (int i = int(formatting.size()) - 1; i >= 0; --i) {
            if (formatting[i].key == t.key) {
                fi = i;
                break;
            }
        }
        // Not in the list, so the tag is treated like any other end tag.
        if (fi < 0) {
            anyOtherEnd(t.key);
            return;
        }
        // The element is already closed, so the end tag just stops it from being reopened.
        if (!formatting[fi].open) {
            removeFormatting(fi);
            return;
        }
        const int si = findOnStack(formatting[fi].id);
        // An element off the stack or behind a scope end stays as it is. Comparing indexes works
        // because inScope() gives -1 when a barrier comes first.
        if (si < 0
            || inScope([id = formatting[fi].id](const Element &e) { return e.id == id; }, Scope::Default)
                != si)
            return;
        // A special element above, as in "<b><div></b>", is the restructuring case, where nothing
        // is changed.
        for (int i = si + 1; i < int(stack.size()); ++i)
            if (isSpecial(stack[i]))
                return;
        // The order matters: popping first makes the entry pending and removing it then takes it
        // off the count. For "<b><i></b>", `pending` goes to two and back to one, the i that will
        // be reopened.
        popThrough(si);
        removeFormatting(fi);
    }

private:
    uint32_t m_nextId = 1;
};

// One step of a byte-wise hash; the unsigned product wraps, which is well defined. The order of
// the bytes matters.
uint64_t fnv(uint64_t h, char c)
{
    return (h ^ uint8_t(c)) * 1099511628211ULL;
}

// Holds a view of the input, which must stay alive until run() has returned. The flow is run(),
// markup(), readTag(), then startTag() or endTag(), and finally a copy or a drop.
class Guard {
public:
    Guard(QByteArrayView in, const Options &options)
        : m_in(in)
        , m_options(options)
    {
        // The output is built from slices of the input in order, so it does not outgrow this
        // reservation.
        m_out.reserve(in.size());
    }

    Result run()
    {
        const qsizetype n = m_in.size();
        qsizetype i = 0;
        while (i < n) {
            const qsizetype lt = m_in.indexOf('<', i);
            if (lt < 0) {
                text(i, n);
                break;
            }
            if (lt > i)
                text(i, lt);
            i = markup(lt);
        }
        return { m_out, m_dropped };
    }

private:
    // Text in HTML content makes the parser reopen pending formatting elements, so the model does
    // the same here. In text-only mode no more tags go out and the model is not needed.
    void text(qsizetype from, qsizetype to)
    {
        m_out.append(m_in.sliced(from, to - from));
        if (!m_textOnly && !m.foreignContent())
            m.reconstruct();
    }

    void copy(qsizetype from, qsizetype to) { m_out.append(m_in.sliced(from, to - from)); }

    // Handles the markup at `lt` ('<'), returns where to go on.
    qsizetype markup(qsizetype lt)
    {
        const qsizetype n = m_in.size();
        const char *s = m_in.data();
        // A '<' as the last character is copied as it stands.
        if (lt + 1 >= n) {
            copy(lt, n);
            return n;
        }
        const char c = s[lt + 1];
        if (c == '!') {
            qsizetype end;
            // The search for "-->" starts at the opener's own dashes, so "<!-->" is a complete
            // comment and the text after it is not swallowed.
            if (lt + 3 < n && s[lt + 2] == '-' && s[lt + 3] == '-') {
                // A comment also ends at "--!>".
                const qsizetype close = m_in.indexOf("-->", lt + 2);
                const qsizetype bang = m_in.indexOf("--!>", lt + 4);
                // Whichever terminator comes first wins; an unterminated comment takes the rest of
                // the input.
                if (bang >= 0 && (close < 0 || bang < close))
                    end = bang + 4;
                else
                    end = close < 0 ? n : close + 3;
            } else if (m_in.sliced(lt).startsWith("<![CDATA[")) {
                // Text in SVG and MathML, a bogus comment up to ">" in HTML: whichever the
                // parser takes it for, without the opener both read it as markup.
                ++m_dropped;
                // Goes on right after the opener, so the content passes through the ordinary tag
                // handling.
                return lt + 9;
            } else {
                // A doctype or other declaration ends at the first '>' and opens no element.
                const qsizetype close = m_in.indexOf('>', lt + 2);
                end = close < 0 ? n : close + 1;
            }
            copy(lt, end);
            return end;
        }
        if (c == '?') {
            const qsizetype close = m_in.indexOf('>', lt + 2);
            const qsizetype end = close < 0 ? n : close + 1;
            copy(lt, end);
            return end;
        }
        const bool end = c == '/';
        // "</" without a letter after it is read as a comment up to '>' and closes nothing.
        // Searching from lt + 2 lets "</>" end at once.
        if (end && (lt + 2 >= n || !isAsciiLetter(s[lt + 2]))) {
            const qsizetype close = m_in.indexOf('>', lt + 2);
            const qsizetype stop = close < 0 ? n : close + 1;
            copy(lt, stop);
            return stop;
        }
        // A '<' without a letter after it is plain text, as in "a < 3", and reopens formatting
        // elements as other text does.
        if (!end && !isAsciiLetter(c)) {
            text(lt, lt + 1);
            return lt + 1;
        }
        Tag t;
        t.end = end;
        const qsizetype stop = readTag(lt + (end ? 2 : 1), t);
        if (stop < 0) {
            // Cut off inside a tag: the parser drops it.
            copy(lt, n);
            return n;
        }
        // Past the element limit tags go and the text between them stays.
        if (m_textOnly) {
            ++m_dropped;
            return stop;
        }
        // Tested before the model sees the tag, so the model does not change. A start tag takes
        // its content along, while a stray end tag goes alone.
        if (m_options.dropActive && isActive(t.tag)) {
            ++m_dropped;
            return t.end || t.selfClosing ? stop : skipActive(t, stop);
        }
        // Raw text only in HTML content (in SVG and MathML, script and style are elements).
        const bool rawText = !t.end && !t.selfClosing && isRawText(t.tag) && !m.foreignContent();
        // A start tag dropped here is remembered by drop(), so that its end tag does not close
        // some other element of that name. The content of a raw-text element must go too, or it
        // would turn into markup.
        if (t.attributeCount > maxAttributes) {
            drop(t);
            return rawText ? skipRawText(t, stop, false) : stop;
        }
        if (t.end) {
            // dropEnd() comes first: an end tag that belongs to a dropped start tag must not reach
            // the model.
            if (dropEnd(t) || !endTag(t)) {
                ++m_dropped;
                return stop;
            }
            copy(lt, stop);
            return stop;
        }
        // A refusal leaves the model unchanged, which is what lets the tag be left out without the
        // two drifting apart.
        if (!startTag(t)) {
            drop(t);
            return rawText ? skipRawText(t, stop, false) : stop;
        }
        copy(lt, stop);
        // Checked after the copy, so the tag that passes the limit still goes out, and text-only
        // mode starts with what follows.
        if (m.created > maxElements)
            m_textOnly = true;
        return rawText ? skipRawText(t, stop, true) : stop;
    }

    // After a raw-text start tag, its content is text up to its end tag: kept when the tag
    // was, else dropped with the end tag.
    qsizetype skipRawText(const Tag &t, qsizetype from, bool kept)
    {
        const qsizetype n = m_in.size();
        // The name comes in lower case, so lowering the input is enough for a comparison that
        // ignores case.
        const char *name = gumbo_normalized_tagname(t.tag);
        const qsizetype len = qsizetype(strlen(name));
        // Whether a tag named like the element starts at `i` (just after "<" or "</").
        auto named = [&](qsizetype i) {
            if (i + len > n)
                return false;
            for (qsizetype k = 0; k < len; ++k)
                if (lower(m_in[i + k]) != name[k])
                    return false;
            // The name has to end here, so "</titles" does not close a title. The end of the input
            // counts as an end of the name.
            return i + len == n || isSpace(m_in[i + len]) || m_in[i + len] == '/' || m_in[i + len] == '>';
        };
        qsizetype at = from;
        if (t.tag == GUMBO_TAG_SCRIPT) {
            // Script data: after "<!--", a "<script" starts a stretch in which "</script" does
            // not end the element; "-->" ends the escape.
            enum { Data, Escaped, DoubleEscaped } state = Data;
            while (true) {
                at = indexOfAny(at);
                if (at < 0)
                    break;
                // indexOfAny() stops at a '-' just where "-->" starts, and this ends both kinds of
                // escape.
                if (m_in[at] == '-') {
                    state = Data;
                    at += 3;
                    continue;
                }
                if (m_in.sliced(at).startsWith("<!--")) {
                    if (state == Data)
                        state = Escaped;
                    at += 4;
                    continue;
                }
                // In "<!--<script></script>--></script>" the state goes from Data to Escaped, to
                // DoubleEscaped at the inner start tag, back to Escaped at the first end tag and
                // to Data at "-->"; the last end tag ends the element.
                if (at + 1 < n && m_in[at + 1] == '/' && named(at + 2)) {
                    if (state != DoubleEscaped)
                        break;
                    state = Escaped;
                } else if (state == Escaped && named(at + 1)) {
                    state = DoubleEscaped;
                }
                ++at;
            }
        } else {
            // Title and style have no escapes, so the first matching end tag ends them.
            while (true) {
                at = m_in.indexOf("</", at);
                if (at < 0 || named(at + 2))
                    break;
                at += 2;
            }
        }
        // Without an end tag the element takes the rest of the input, which is copied or lost with
        // it.
        if (at < 0) {
            if (kept)
                copy(from, n);
            return n;
        }
        if (kept) {
            copy(from, at);
            return at; // the end tag is handled as usual
        }
        // Dropped: skip its end tag too.
        const qsizetype close = m_in.indexOf('>', at);
        // drop() counted an end tag still to come for this start tag. It is skipped here, so the
        // count is taken back; otherwise a later, unrelated end tag would go missing.
        --m_droppedOpen[t.key];
        return close < 0 ? n : close + 1;
    }

    // Next '<' or "-->" start at or after `from`, or -1.
    qsizetype indexOfAny(qsizetype from) const
    {
        const qsizetype lt = m_in.indexOf('<', from);
        const qsizetype dash = m_in.indexOf("-->", from);
        if (lt < 0)
            return dash;
        if (dash < 0)
            return lt;
        return std::min(lt, dash);
    }

    // Remembers by key that an end tag is owed. End tags, self-closing tags and void elements owe
    // none.
    void drop(const Tag &t)
    {
        ++m_dropped;
        if (!t.end && !t.selfClosing && !isVoid(t.tag))
            ++m_droppedOpen[t.key];
    }

    // Uses up one owed end tag of that name. In nested markup the end tags of the deepest, dropped
    // elements come first, so the earliest ones after a drop are the right ones to leave out.
    bool dropEnd(const Tag &t)
    {
        auto it = m_droppedOpen.find(t.key);
        if (it == m_droppedOpen.end() || it->second <= 0)
            return false;
        --it->second;
        ++m_dropped;
        return true;
    }

    // Reads a tag's name and attributes from `at` (just after "<" or "</"); returns the index
    // after its ">" or -1 when the input ends first.
    qsizetype readTag(qsizetype at, Tag &t)
    {
        const qsizetype n = m_in.size();
        const char *s = m_in.data();
        uint64_t h = 1469598103934665603ULL;
        char name[16];
        qsizetype len = 0;
        while (at < n && !isSpace(s[at]) && s[at] != '/' && s[at] != '>') {
            const char c = lower(s[at]);
            // Stores at most 16 characters, but counts and hashes the whole name, so long names
            // still get a key of their own.
            if (len < qsizetype(sizeof name))
                name[len] = c;
            ++len;
            h = fnv(h, c);
            ++at;
        }
        // A name too long for the buffer is taken as unknown and not compared by its first part.
        t.tag = len <= qsizetype(sizeof name) ? gumbo_tagn_enum(name, unsigned(len)) : GUMBO_TAG_UNKNOWN;
        t.key = t.tag == GUMBO_TAG_UNKNOWN ? (h | (1ULL << 63)) : uint64_t(t.tag);
        uint64_t attributes = 0;
        bool slashLast = false;
        while (true) {
            while (at < n && (isSpace(s[at]) || s[at] == '/')) {
                // Set anew by each character, so just a '/' directly before '>' counts: "<br/>" is
                // self-closing, "<br/ >" is not.
                slashLast = s[at] == '/';
                ++at;
            }
            if (at >= n)
                return -1;
            if (s[at] == '>') {
                t.selfClosing = slashLast;
                t.attributes = attributes;
                return at + 1;
            }
            slashLast = false;
            // Attribute name (a leading '=' belongs to it).
            uint64_t ah = 1469598103934665603ULL;
            const qsizetype nameStart = at;
            do {
                ah = fnv(ah, lower(s[at]));
                ++at;
            } while (at < n && !isSpace(s[at]) && s[at] != '/' && s[at] != '>' && s[at] != '=');
            const qsizetype nameLen = at - nameStart;
            ++t.attributeCount;
            // In SVG or MathML, a font start tag leaves the foreign content if it has one of these
            // three attributes; startTag() reads the flag.
            if (t.tag == GUMBO_TAG_FONT && !t.end) {
                auto is = [&](const char *w) {
                    const qsizetype wl = qsizetype(strlen(w));
                    if (wl != nameLen)
                        return false;
                    for (qsizetype k = 0; k < wl; ++k)
                        if (lower(s[nameStart + k]) != w[k])
                            return false;
                    return true;
                };
                if (is("color") || is("face") || is("size"))
                    t.fontBreaksOut = true;
            }
            while (at < n && isSpace(s[at]))
                ++at;
            if (at < n && s[at] == '=') {
                ++at;
                while (at < n && isSpace(s[at]))
                    ++at;
                if (at >= n)
                    return -1;
                // A quoted value may contain '>', so the tag end is looked for after the closing
                // quote. If that quote is missing, the tag has no end.
                if (s[at] == '"' || s[at] == '\'') {
                    const qsizetype close = m_in.indexOf(s[at], at + 1);
                    if (close < 0)
                        return -1;
                    for (qsizetype k = at + 1; k < close; ++k)
                        ah = fnv(ah, s[k]);
                    at = close + 1;
                } else {
                    // A '/' belongs to an unquoted value, so "<a href=/x/>" is not self-closing.
                    while (at < n && !isSpace(s[at]) && s[at] != '>') {
                        ah = fnv(ah, s[at]);
                        ++at;
                    }
                }
            }
            // Order-free: equal attribute sets in any order give equal sums.
            attributes += ah * 0x9E3779B97F4A7C15ULL;
        }
    }

    // Applies a start tag to the model; false when it must be dropped.
    bool startTag(const Tag &t)
    {
        // True when the tag stays in SVG or MathML content; tags that break out are handled as
        // HTML below.
        const bool foreign = m.foreignContent()
            && !(breaksOutOfForeign(t.tag) || (t.tag == GUMBO_TAG_FONT && t.fontBreaksOut));
        if (foreign) {
            if (t.tag == GUMBO_TAG_ANNOTATION_XML)
                return false; // HTML or not inside by its encoding attribute: not worth following
            // In foreign content a self-closing tag of any name is complete, so it does not go on
            // the stack.
            if (t.selfClosing)
                return true;
            // Written as estimate plus one, so an element at exactly maxDepth is still accepted.
            if (m.estimate() + 1 > maxDepth)
                return false;
            m.push(t, m.stack.back().ns); // a foreign element takes its parent's namespace
            return true;
        }
        if (leftOut(t.tag))
            return false;
        if (t.tag == GUMBO_TAG_HTML || t.tag == GUMBO_TAG_BODY || t.tag == GUMBO_TAG_HEAD)
            return true; // merged into the ones the parser has
        // The slash in "<div/>" has no effect in HTML, so such a tag still opens an element; it
        // counts for svg and math.
        const bool pushes
            = !isVoid(t.tag) && !(t.selfClosing && (t.tag == GUMBO_TAG_SVG || t.tag == GUMBO_TAG_MATH));
        // Checked before the tag's own pops: a dropped tag must leave the model as it was.
        if (pushes && m.estimate() + (t.tag == GUMBO_TAG_TABLE ? 3 : 1) > maxDepth)
            return false;
        // Stops at the first HTML element or integration point, where HTML content begins.
        while (m.foreignContent())
            m.pop(); // a tag that ends SVG or MathML content
        switch (t.tag) {
        case GUMBO_TAG_SVG:
        case GUMBO_TAG_MATH:
            // Reopening comes before the push, because the parser puts the svg inside the reopened
            // elements.
            m.reconstruct();
            if (pushes)
                m.push(t, t.tag == GUMBO_TAG_SVG ? Svg : MathMl);
            return true;
        case GUMBO_TAG_LI:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DT:
            // A new list item closes the previous one of its own list. In "<ul><li>a<li>b" the
            // second li pops the first; in "<li><ul><li>" the ul stops the search and the items
            // nest.
            for (int i = int(m.stack.size()) - 1; i >= 0; --i) {
                const Element &e = m.stack[i];
                // A dt also closes an open dd, and the other way round.
                const bool same = !e.foreign()
                    && (t.tag == GUMBO_TAG_LI ? e.tag == GUMBO_TAG_LI
                                              : (e.tag == GUMBO_TAG_DD || e.tag == GUMBO_TAG_DT));
                if (same) {
                    m.popThrough(i);
                    break;
                }
                // Address, div and p do not stop the search, so "<li><div><li>" still closes the
                // first li.
                if (m.isSpecial(e)
                    && (e.foreign()
                        || (e.tag != GUMBO_TAG_ADDRESS && e.tag != GUMBO_TAG_DIV && e.tag != GUMBO_TAG_P)))
                    break;
            }
            // After the search, since a p may still be open when no earlier item was closed.
            closeP();
            m.push(t, Html);
            return true;
        case GUMBO_TAG_A:
            // Links do not nest, so an earlier a in the list is closed as if by an end tag. The
            // loop deals with the latest one and then stops.
            for (int i = int(m.formatting.size()) - 1; i >= 0; --i) {
                if (m.formatting[i].tag != GUMBO_TAG_A)
                    continue;
                // Saved first, because adopt() may remove the entry and shift the others.
                const uint32_t id = m.formatting[i].id;
                m.adopt(t);
                // The entry is still here if adopt() stopped at a special element. For
                // "<a><div><a>" the old a is taken out of the list and out of the middle of the
                // stack, the div stays, and the new a goes on top of it.
                for (int k = int(m.formatting.size()) - 1; k >= 0; --k) {
                    if (m.formatting[k].id == id && m.formatting[k].tag == GUMBO_TAG_A) {
                        const bool open = m.formatting[k].open;
                        m.removeFormatting(k);
                        if (open)
                            if (const int at = m.findOnStack(id); at >= 0)
                                m.stack.erase(m.stack.begin() + at);
                        break;
                    }
                }
                break;
            }
            m.reconstruct();
            m.push(t, Html);
            m.addFormatting(t);
            return true;
        case GUMBO_TAG_NOBR:
            m.reconstruct();
            // The scope is tested after reopening, because a pending nobr counts as open by then.
            // The second call reopens what adopt() closed along with it, such as the b in
            // "<nobr><b><nobr>".
            if (m.inScope(GUMBO_TAG_NOBR) >= 0) {
                m.adopt(t);
                m.reconstruct();
            }
            m.push(t, Html);
            m.addFormatting(t);
            return true;
        default:
            break;
        }
        if (closesP(t.tag))
            closeP();
        // Just the top of the stack is looked at, so a heading deeper down stays open.
        if (isHeading(t.tag) && !m.stack.empty() && !m.stack.back().foreign()
            && isHeading(m.stack.back().tag))
            m.pop();
        // Void elements have done their part by closing a p. Pending elements need no reopening
        // here, as the estimate counts them either way.
        if (!pushes)
            return true;
        if (isFormatting(t.tag)) {
            m.reconstruct();
            m.push(t, Html);
            m.addFormatting(t);
            return true;
        }
        // Inline and unknown elements reopen pending formatting elements first; block elements
        // such as div do not.
        if (!isHtmlSpecial(t.tag))
            m.reconstruct();
        m.push(t, Html);
        // The body section and row the parser adds to a table that lacks them (a real row or
        // section then sits above them: an over-estimate by at most two per table).
        if (t.tag == GUMBO_TAG_TABLE) {
            // Together with the table these make the three levels that the depth check above asked
            // for.
            m.push(Tag { GUMBO_TAG_TBODY, uint64_t(GUMBO_TAG_TBODY) }, Html);
            m.push(Tag { GUMBO_TAG_TR, uint64_t(GUMBO_TAG_TR) }, Html);
        }
        return true;
    }

    // Pops the p with what is still open inside it. For "<p><b>x</p>" the b becomes pending and is
    // reopened by the next text.
    void closeP()
    {
        if (const int at = m.inScope(GUMBO_TAG_P, Model::Scope::Button); at >= 0)
            m.popThrough(at);
    }

    // False when the end tag must be dropped.
    bool endTag(const Tag &t)
    {
        if (!m.stack.empty() && m.stack.back().foreign()) {
            // Looks through the foreign elements on top, down to the first HTML element. Without a
            // match the end tag is treated as HTML and may close an element below the svg.
            for (int i = int(m.stack.size()) - 1; i >= 0 && m.stack[i].foreign(); --i) {
                if (m.stack[i].key == t.key) {
                    m.popThrough(i);
                    return true;
                }
            }
        }
        if (leftOut(t.tag))
            return false;
        switch (t.tag) {
        case GUMBO_TAG_P:
            closeP();
            return true;
        case GUMBO_TAG_LI:
            // The ListItem scope keeps an "</li>" inside a nested ul from closing the item around
            // that list.
            if (const int at = m.inScope(GUMBO_TAG_LI, Model::Scope::ListItem); at >= 0)
                m.popThrough(at);
            return true;
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
            if (const int at
                = m.inScope([](const Element &e) { return isHeading(e.tag); }, Model::Scope::Default);
                at >= 0)
                m.popThrough(at);
            return true;
        // The model does not hold html or body, and "</br>" opens nothing that lasts, so the stack
        // stays as it is.
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_HTML:
        case GUMBO_TAG_BR:
            return true;
        default:
            break;
        }
        if (isFormatting(t.tag))
            m.adopt(t);
        else if (isHtmlSpecial(t.tag)) {
            // Found in scope, it closes with everything above it; out of scope the tag changes
            // nothing.
            if (const int at = m.inScope(t.tag); at >= 0)
                m.popThrough(at);
        } else
            m.anyOtherEnd(t.key);
        // End tags without a match are copied as well, because they do not make the tree deeper.
        return true;
    }

    // With keepTables the table elements reach the model; the remaining tags of isLeftOut() still
    // go.
    bool leftOut(GumboTag t) const { return isLeftOut(t) && !(m_options.keepTables && isTablePart(t)); }

    // Elements that go with their whole content when dropActive is set, and not just their tags.
    static bool isActive(GumboTag t)
    {
        return t == GUMBO_TAG_SVG || t == GUMBO_TAG_MATH || t == GUMBO_TAG_IFRAME || t == GUMBO_TAG_OBJECT
            || t == GUMBO_TAG_FORM;
    }

    // After a dropped active start tag: everything up to its matching end tag goes (counted by
    // name, so an element of the same name inside does not end it early).
    qsizetype skipActive(const Tag &t, qsizetype from)
    {
        const qsizetype n = m_in.size();
        const QByteArray name(gumbo_normalized_tagname(t.tag));
        auto named = [&](qsizetype i) {
            if (i + name.size() > n)
                return false;
            // The character after the name is checked below, so "<formula" is not counted as a
            // form.
            for (qsizetype k = 0; k < name.size(); ++k)
                if (lower(m_in[i + k]) != name[k])
                    return false;
            const qsizetype e = i + name.size();
            return e == n || isSpace(m_in[e]) || m_in[e] == '/' || m_in[e] == '>';
        };
        // Counts nesting: for "<svg><svg></svg></svg>" it starts at one for the tag already read,
        // then goes to two, one and zero.
        int open = 1;
        qsizetype at = from;
        while (open > 0) {
            at = m_in.indexOf('<', at);
            // Without a matching end tag the rest of the document goes with the element.
            if (at < 0)
                return n;
            if (at + 1 < n && m_in[at + 1] == '/' && named(at + 2))
                --open;
            else if (named(at + 1))
                ++open;
            ++at;
        }
        // The loop leaves `at` just after the '<' of the last end tag, so this finds that tag's
        // own '>'.
        const qsizetype close = m_in.indexOf('>', at);
        return close < 0 ? n : close + 1;
    }

    QByteArrayView m_in;
    Options m_options;
    QByteArray m_out;
    Model m;
    // Number of end tags still to be dropped, by element key; filled by drop() and used up by
    // dropEnd() and skipRawText().
    std::unordered_map<uint64_t, int> m_droppedOpen;
    int m_dropped = 0;
    // Set once `created` passes maxElements and not reset during the run.
    bool m_textOnly = false;
};

} // namespace

// Uses the default Options.
Result bound(QByteArrayView utf8)
{
    return Guard(utf8, Options {}).run();
}

Result bound(QByteArrayView utf8, const Options &options)
{
    return Guard(utf8, options).run();
}

} // namespace HtmlNestingGuard
