/*
 * Scans a feed document from front to back and refuses it, lets it stand, or describes a shorter
 * version of it. Scanner jumps from one '<' to the next, tracks the open elements, and records the
 * result as pieces, either slices of the input or short literal texts. The two check() overloads
 * run the same template on bytes or UTF-16 units and then join the pieces into the matching
 * buffer. Start and end tag names are not compared, and malformed markup is left for the reader to
 * report. A Scanner holds a pointer and offsets, so the input must outlive it, and it runs once.
 */
#include "feed_bounds.h"

#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace FeedBounds {
namespace {

// Inlined in unoptimised builds too: the scan touches every character of up to 64 MiB.
#define FEED_BOUNDS_INLINE [[gnu::always_inline]] inline

// Widens an ASCII literal to the scanned character type, so one template can emit the same text as
// bytes or as UTF-16.
template<typename C> std::basic_string<C> literal(const char *s)
{
    std::basic_string<C> out;
    for (; *s; ++s)
        out += C(*s);
    return out;
}

// C is char for UTF-8 and char16_t for UTF-16. The markup searched for is ASCII, and the bytes of
// a longer UTF-8 character are all 0x80 or above, so a byte search for '<' cannot hit the inside
// of a character.
template<typename C> class Scanner {
public:
    using View = std::basic_string_view<C>;

    explicit Scanner(View s)
        : m_s(s.data())
        , m_n(s.size())
    { }

    // check() tells the two kinds apart by whether literal is empty, so a replacement text must
    // not be empty.
    struct Piece {
        size_t from, to; // a slice of the input, or
        std::basic_string<C> literal; // text put in its place
    };

    QString error;
    std::vector<Piece> pieces; // the bounded document, when it differs
    bool changed = false;
    // Counts item starts up to the cut and the later ones after it, so droppedItems is a part of
    // this total.
    int items = 0;
    int droppedItems = 0;
    int cutRuns = 0;

    // Alternates between the text before the next '<' and the markup that starts there; markup()
    // returns where to go on. Once itemEnded() has set m_cutAt, the structure is no longer
    // followed and the rest is just counted.
    void run()
    {
        const size_t n = m_n;
        size_t i = 0;
        while (i < n && error.isEmpty()) {
            if (!active()) {
                countDroppedItems(i);
                break;
            }
            const size_t lt = findChar(i, C('<'));
            const size_t textEnd = lt == View::npos ? n : lt;
            if (textEnd > i)
                textRun(i, textEnd);
            if (lt == View::npos)
                break;
            i = markup(lt);
        }
        // After a cut, itemEnded() has already written the end of the document; otherwise the tail
        // from m_kept on is still owed. With neither a cut nor a shortened run there are no
        // pieces.
        if (m_cutAt != View::npos || changed) {
            changed = true;
            if (m_cutAt == View::npos)
                keep(m_kept, n);
        }
        // A refusal wins over runs that were cut earlier: with changed false, check() builds no
        // output.
        if (!error.isEmpty())
            changed = false;
    }

private:
    // A start at or past the end gives npos, so callers may pass an index that has run off the
    // input.
    FEED_BOUNDS_INLINE size_t findChar(size_t from, C c) const
    {
        if (from >= m_n)
            return View::npos;
        const C *p = std::char_traits<C>::find(m_s + from, m_n - from, c); // memchr for bytes
        return p ? size_t(p - m_s) : View::npos;
    }

    // After the last item kept, the rest is only counted for the log: "<item" tags, wherever
    // they are.
    void countDroppedItems(size_t from)
    {
        while (true) {
            const size_t p = find(from, "<item");
            if (p == View::npos)
                return;
            from = p + 5;
            // The character after "<item" must end the name, so "<items>" is not counted.
            if (from < m_n && (m_s[from] == C('>') || m_s[from] == C('/') || isSpace(m_s[from]))) {
                ++items;
                ++droppedItems;
            }
        }
    }

    FEED_BOUNDS_INLINE bool at(size_t i, const char *lit) const
    {
        for (size_t k = 0; lit[k]; ++k)
            if (i + k >= m_n || m_s[i + k] != C(lit[k]))
                return false;
        return true;
    }

    size_t find(size_t from, const char *lit) const
    {
        while (true) {
            const size_t p = findChar(from, C(lit[0]));
            if (p == View::npos || at(p, lit))
                return p;
            // Moves on by one, not by the literal's length, so "]]]>" still yields "]]>" at its
            // second bracket.
            from = p + 1;
        }
    }

    FEED_BOUNDS_INLINE static bool isSpace(C c)
    {
        return c == C(' ') || c == C('\t') || c == C('\n') || c == C('\r');
    }

    FEED_BOUNDS_INLINE bool active() const { return m_cutAt == View::npos; }

    // Copies the input up to `to` into the output as it is.
    void keep(size_t from, size_t to)
    {
        if (to > from)
            pieces.push_back({ from, to, {} });
    }

    // A run longer than the bound keeps its first maxTextRun units, cut on a character.
    size_t cutPoint(size_t from, bool escaped) const
    {
        // The callers have checked that the run is longer than maxTextRun, so m_s[cut] exists.
        size_t cut = from + size_t(maxTextRun);
        if constexpr (sizeof(C) == 1) {
            // Bytes of the form 10xxxxxx continue a character; stepping back to the lead byte
            // leaves the whole character out.
            while (cut > from && (static_cast<unsigned char>(m_s[cut]) & 0xC0) == 0x80)
                --cut;
        } else {
            // A high surrogate just before the cut would lose its partner, so it goes too.
            if (cut > from && m_s[cut - 1] >= 0xD800 && m_s[cut - 1] < 0xDC00)
                --cut;
        }
        if (escaped) {
            // Not inside a character or entity reference.
            for (size_t k = cut; k > from && cut - k < 16; --k) {
                // A ';' met first means the last reference is complete. If "&amp;" is cut after
                // "&am", k steps back over 'm' and 'a' to the '&', and the cut moves in front of
                // it. The search covers 16 units at most.
                if (m_s[k - 1] == C(';'))
                    break;
                if (m_s[k - 1] == C('&')) {
                    cut = k - 1;
                    break;
                }
            }
        }
        return cut;
    }

    void textRun(size_t from, size_t to)
    {
        if (!active() || to - from <= size_t(maxTextRun))
            return;
        const size_t cut = cutPoint(from, true);
        keep(m_kept, cut);
        // Moving m_kept past the run makes the removed part fall between two pieces.
        m_kept = to;
        changed = true;
        ++cutRuns;
    }

    size_t skipTo(size_t from, const char *close) const
    {
        const size_t p = find(from, close);
        return p == View::npos ? m_n : p + std::char_traits<char>::length(close);
    }

    // Returns the index after the construct at `lt`. It is greater than `lt` even for a '<' that
    // starts no tag, which keeps run() advancing.
    size_t markup(size_t lt)
    {
        const size_t n = m_n;
        const C next = lt + 1 < n ? m_s[lt + 1] : C(0);
        if (next == C('/'))
            return endTag(lt + 2);
        if (next == C('?'))
            return skipTo(lt + 2, "?>");
        if (next != C('!'))
            return startTag(lt + 1);
        if (at(lt, "<!--"))
            return skipTo(lt + 4, "-->");
        if (at(lt, "<![CDATA[")) {
            const size_t body = lt + 9;
            const size_t close = find(body, "]]>");
            const size_t end = close == View::npos ? n : close;
            if (active() && end - body > size_t(maxTextRun)) {
                const size_t cut = cutPoint(body, false);
                keep(m_kept, cut);
                // The cut removes the section's own terminator as well, so one is put back before
                // the input goes on.
                pieces.push_back({ 0, 0, literal<C>("]]>") });
                m_kept = close == View::npos ? n : close + 3;
                changed = true;
                ++cutRuns;
            }
            return close == View::npos ? n : close + 3;
        }
        if (at(lt, "<!DOCTYPE"))
            return doctype(lt + 9);
        return skipTo(lt + 2, ">"); // anything else the reader refuses
    }

    size_t doctype(size_t i)
    {
        const size_t n = m_n;
        C quote = 0;
        for (; i < n; ++i) {
            const C c = m_s[i];
            // Inside a quoted identifier '[' and '>' are plain characters and must not be taken
            // for a subset or the end.
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == C('"') || c == C('\'')) {
                quote = c;
            } else if (c == C('[')) {
                // Real feeds declare no entities; an internal subset is how a document makes
                // the reader expand text without bound.
                if (active())
                    error = u"malformed XML: the document type declares an internal subset (refused)"_s;
                return n;
            } else if (c == C('>')) {
                return i + 1;
            }
        }
        return n;
    }

    FEED_BOUNDS_INLINE size_t nameEnd(size_t i) const
    {
        const size_t n = m_n;
        while (i < n && !isSpace(m_s[i]) && m_s[i] != C('>') && m_s[i] != C('/') && m_s[i] != C('='))
            ++i;
        return i;
    }

    FEED_BOUNDS_INLINE bool nameIs(size_t from, size_t to, const char *lit) const
    {
        return to - from == std::char_traits<char>::length(lit) && at(from, lit);
    }

    // Pops one element whatever its name. The depth is taken after the pop, so size plus one is
    // the level of the element just closed: one below the channel it may be an item, and at the
    // channel's own level the channel ends.
    size_t endTag(size_t i)
    {
        const size_t name = i;
        const size_t nameStop = nameEnd(i);
        const size_t close = findChar(nameStop, C('>'));
        const size_t next = close == View::npos ? m_n : close + 1;
        if (!m_open.empty()) {
            m_open.pop_back();
            const int depth = int(m_open.size()) + 1;
            if (m_channelOpen && depth == m_channelDepth + 1 && nameIs(name, nameStop, "item"))
                itemEnded(next);
            if (m_channelOpen && depth == m_channelDepth)
                m_channelOpen = false;
        }
        return next;
    }

    size_t startTag(size_t i)
    {
        const size_t n = m_n;
        const size_t name = i;
        const size_t nameStop = nameEnd(i);
        if (nameStop == name)
            return i; // not a tag; the reader says what is wrong
        i = nameStop;
        int attributes = 0;
        bool selfClosing = false;
        while (i < n) {
            while (i < n && isSpace(m_s[i]))
                ++i;
            if (i >= n)
                break;
            if (m_s[i] == C('>')) {
                ++i;
                break;
            }
            if (m_s[i] == C('/')) {
                // A '/' counts as self-closing when '>' follows directly; any other is skipped.
                selfClosing = i + 1 < n && m_s[i + 1] == C('>');
                i += selfClosing ? 2 : 1;
                if (selfClosing)
                    break;
                continue;
            }
            const size_t attrStop = nameEnd(i);
            if (attrStop == i) {
                ++i; // a stray '='; the reader reports it
                continue;
            }
            // Counted before the comparison: 256 attributes pass and the 257th refuses the
            // document.
            if (++attributes > maxAttributes && active()) {
                error = u"malformed XML: an element has more than %1 attributes"_s.arg(maxAttributes);
                return n;
            }
            i = attrStop;
            while (i < n && isSpace(m_s[i]))
                ++i;
            if (i < n && m_s[i] == C('=')) {
                ++i;
                while (i < n && isSpace(m_s[i]))
                    ++i;
                // A '>' inside quotes must not end the tag. An unquoted value is not skipped here,
                // so the loop takes it for another attribute name.
                if (i < n && (m_s[i] == C('"') || m_s[i] == C('\''))) {
                    const size_t close = findChar(i + 1, m_s[i]);
                    i = close == View::npos ? n : close + 1;
                }
            }
        }
        const int depth = int(m_open.size()) + 1;
        const bool isItem = m_channelOpen && depth == m_channelDepth + 1 && nameIs(name, nameStop, "item");
        if (isItem)
            ++items;
        // A self-closing element does not go on m_open, and a self-closing item ends at once.
        if (selfClosing) {
            if (isItem)
                itemEnded(i);
            return i;
        }
        if (depth > maxDepth && active()) {
            error = u"malformed XML: elements nested deeper than %1 levels"_s.arg(maxDepth);
            return n;
        }
        m_open.push_back({ name, nameStop });
        // m_channelSeen stays set after the channel closes, so items of a later channel are not
        // counted as items here.
        if (!m_channelSeen && nameIs(name, nameStop, "channel")) {
            m_channelSeen = true;
            m_channelOpen = true;
            m_channelDepth = depth;
        }
        return i;
    }

    // Runs when the item is not on m_open, so the closing tags cover just its ancestors. Items are
    // counted at their start, so the test holds when item number maxItems ends; the document is
    // cut there even if no item follows.
    void itemEnded(size_t next)
    {
        if (items != maxItems || !active())
            return;
        // The document ends after the last item kept, with its open elements closed.
        keep(m_kept, next);
        std::basic_string<C> closes;
        // Innermost first: with rss and channel open this writes "</channel></rss>".
        for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
            closes += C('<');
            closes += C('/');
            closes.append(m_s + it->first, it->second - it->first);
            closes += C('>');
        }
        pieces.push_back({ 0, 0, closes });
        m_cutAt = next;
    }

    // Plain pointer access: this runs over up to 64 MiB, in unoptimised test builds too.
    const C *m_s;
    size_t m_n;
    std::vector<std::pair<size_t, size_t>> m_open; // names of the open elements
    size_t m_kept = 0; // input before this is in `pieces`
    size_t m_cutAt = View::npos;
    bool m_channelSeen = false;
    bool m_channelOpen = false;
    int m_channelDepth = 0;
};

template<typename C> void fill(Checked &c, const Scanner<C> &scan)
{
    c.error = scan.error;
    c.changed = scan.changed;
    c.items = scan.items;
    c.droppedItems = scan.droppedItems;
    c.cutRuns = scan.cutRuns;
}

#undef FEED_BOUNDS_INLINE

} // namespace

Checked check(QByteArrayView utf8)
{
    const std::string_view in(utf8.data(), size_t(utf8.size()));
    Scanner<char> scan(in);
    scan.run();
    Checked c;
    fill(c, scan);
    // When nothing changed the output stays empty and the caller's own document stands.
    if (c.changed) {
        for (const auto &p : scan.pieces) {
            if (p.literal.empty())
                c.utf8.append(in.data() + p.from, qsizetype(p.to - p.from));
            else
                c.utf8.append(p.literal.data(), qsizetype(p.literal.size()));
        }
    }
    return c;
}

// Works as the byte version does, but lengths and the text bound count UTF-16 units.
Checked check(QStringView text)
{
    const std::u16string_view in(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
    Scanner<char16_t> scan(in);
    scan.run();
    Checked c;
    fill(c, scan);
    if (c.changed) {
        for (const auto &p : scan.pieces) {
            if (p.literal.empty())
                c.utf16.append(QStringView(in.data() + p.from, qsizetype(p.to - p.from)));
            else
                c.utf16.append(QStringView(p.literal.data(), qsizetype(p.literal.size())));
        }
    }
    return c;
}

} // namespace FeedBounds
