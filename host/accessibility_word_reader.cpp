/*
 * Finds the word under a screen point by asking the accessibility tree for the element there, then
 * for the character and the text around it. read() tries the character range first and turns to
 * the element's whole text when that path returns nullopt. A result of noWord is different: it is
 * a final answer and stops the fallback. When the application reports an offset whose box lies
 * away from the point, locateCharacter() searches the element and its static-text siblings by
 * character boxes. The time limit set at the start of read() covers all of these questions.
 */
#include "accessibility_word_reader.h"

#include "screen_word_tokenizer.h"
#include "services/logger/log.h"

#include <algorithm>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace {

// A rectangle grown by two points on every side, edges included: character boxes are often a
// little smaller than the glyphs the pointer is over.
bool nearlyContains(const QRect &box, QPoint p)
{
    // A box with x 10 and width 8 accepts x from 8 to 20.
    return p.x() >= box.x() - 2 && p.x() <= box.x() + box.width() + 2 && p.y() >= box.y() - 2
        && p.y() <= box.y() + box.height() + 2;
}

// The UTF-16 index of the character `characters` characters into the text: accessibility
// offsets count characters, and one outside the basic plane is two UTF-16 units.
qsizetype unitIndex(const QString &text, qsizetype characters)
{
    qsizetype i = 0;
    // An unpaired surrogate counts as one character, so malformed text still moves the index
    // forward.
    for (; characters > 0 && i < text.size(); --characters)
        i += (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    // Characters left over mean that the offset lies past the end, and the index is held at the
    // text's size.
    return characters > 0 ? text.size() : i;
}

} // namespace

AccessibilityWordReader::AccessibilityWordReader(AccessibilityTree *tree, Options options)
    : m_tree(tree)
    , m_options(std::move(options))
{ }

ScreenWordResult AccessibilityWordReader::read(QPoint point)
{
    // Must come before the first question, since the tree measures its later calls against this
    // deadline.
    m_tree->setDeadline(QDeadlineTimer(m_options.readBudgetMs));
    std::optional<AccessibleElement> element = m_tree->elementAtPoint(point);
    if (!element)
        return ScreenWordResult::unsupported();
    if (element->pid == m_options.ownPid)
        return ScreenWordResult::ownApp();

    if (m_options.sleep && m_options.requeryDelayMs > 0)
        m_options.sleep(m_options.requeryDelayMs);
    // If the second question fails, the element from the first one stays in use.
    if (std::optional<AccessibleElement> again = m_tree->elementAtPoint(point))
        element = again;

    QString path = u"range"_s;
    std::optional<ScreenWordResult> result = readCharacterRange(*element, point);
    if (!result) {
        path = u"static"_s;
        result = readStaticText(*element);
    }
    Log::info(u"Screen lookup AX path="_s + path + u" role="_s + role(*element) + u" result="_s
        + result->kindName());
    return *result;
}

// Returns nullopt when the element gives no usable offset or text, which lets read() try the
// static text. Once a character position is known but no word is there, it returns noWord instead.
std::optional<ScreenWordResult> AccessibilityWordReader::readCharacterRange(
    const AccessibleElement &element, QPoint point)
{
    const std::optional<int> offset = m_tree->offsetAtPoint(element, point);
    if (!offset || *offset < 0)
        return std::nullopt;
    AccessibleElement inUse = element;
    int index = *offset;
    const std::optional<QRect> bounds = characterBounds(element, index);
    // A missing or empty box proves nothing about the offset, so the offset is then used as it is.
    if (bounds && !bounds->isEmpty() && !nearlyContains(*bounds, point)) {
        // The application named a character elsewhere: look for the one under the point.
        const auto located = locateCharacter(element, point);
        if (!located)
            return ScreenWordResult::noWord();
        inUse = located->first;
        index = located->second;
    }
    // With no known count the window's end is limited by the context alone.
    const int count = characterCount(inUse).value_or(index + contextCharacters);
    const int start = std::max(index - contextCharacters, 0);
    // For index 100 and count 120 the window is [35, 120), and the character sits 65 characters
    // into it.
    const int end = std::min(index + contextCharacters, count);
    if (end <= start)
        return ScreenWordResult::noWord();
    const std::optional<QString> text = m_tree->text(inUse, start, end);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    // The offset within the window counts characters, while the tokenizer's range is applied to
    // UTF-16 units, hence the conversion.
    const auto range = ScreenWordTokenizer::wordRange(*text, unitIndex(*text, index - start), false);
    if (!range)
        return ScreenWordResult::noWord();
    return ScreenWordResult::found(text->mid(range->location, range->length));
}

std::optional<std::pair<AccessibleElement, int>> AccessibilityWordReader::locateCharacter(
    const AccessibleElement &near, QPoint point)
{
    // The element the application named is searched first, without a check of its frame; siblings
    // have to be static text with a frame near the point.
    QList<AccessibleElement> candidates { near };
    if (const std::optional<AccessibleElement> parent = m_tree->parent(near)) {
        for (const AccessibleElement &sibling : m_tree->children(*parent, maxSiblings)) {
            if (sibling == near || !m_tree->isStaticText(sibling))
                continue;
            const std::optional<QRect> frame = m_tree->frame(sibling);
            if (frame && nearlyContains(*frame, point))
                candidates.append(sibling);
        }
    }
    for (const AccessibleElement &candidate : std::as_const(candidates)) {
        const std::optional<int> count = characterCount(candidate);
        if (!count || *count <= 0 || *count > maxSearchedCharacters)
            continue;
        // The first character not before the point, by its box: earlier lines lie above,
        // later lines below, and on the point's line the boxes run left to right.
        int lo = 0;
        int hi = *count;
        // Binary search over [lo, hi). With 8 characters and the point on the seventh, index 4
        // lies to its left (lo = 5), index 6 does not (hi = 6), index 5 does (lo = 6), and the
        // search ends at 6.
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            std::optional<std::pair<int, QRect>> probe;
            // Some characters may have no box, so up to four in a row are tried before giving up
            // on this position.
            for (int j = mid; j < std::min(mid + 4, hi); ++j) {
                const std::optional<QRect> box = characterBounds(candidate, j);
                if (box && !box->isEmpty()) {
                    probe = { j, *box };
                    break;
                }
            }
            if (!probe) {
                // Without a box there is no direction to follow; the search goes on in the lower
                // half.
                hi = mid;
                continue;
            }
            const auto &[j, box] = *probe;
            if (point.y() >= box.y() + box.height())
                lo = j + 1;
            else if (point.y() < box.y())
                hi = mid;
            else if (point.x() < box.x() + box.width())
                hi = mid;
            else
                lo = j + 1;
        }
        // The search yields a position even when the point is over no character, so the first box
        // found from there has to contain the point.
        for (int k = lo; k < std::min(lo + 4, *count); ++k) {
            const std::optional<QRect> box = characterBounds(candidate, k);
            if (!box || box->isEmpty())
                continue;
            if (nearlyContains(*box, point))
                return std::pair { candidate, k };
            break;
        }
    }
    return std::nullopt;
}

std::optional<QRect> AccessibilityWordReader::characterBounds(const AccessibleElement &element, int index)
{
    return m_tree->characterExtents(element, index);
}

std::optional<int> AccessibilityWordReader::characterCount(const AccessibleElement &element)
{
    const std::optional<int> count = m_tree->characterCount(element);
    // A count of zero is treated as no answer, and the length of the element's value is used in
    // its place.
    if (count && *count > 0)
        return count;
    if (const std::optional<QString> value = m_tree->value(element))
        return int(value->size());
    return std::nullopt;
}

ScreenWordResult AccessibilityWordReader::readStaticText(const AccessibleElement &element)
{
    // The first of value, name and description with any text decides.
    using Reader = std::optional<QString> (AccessibilityTree::*)(const AccessibleElement &);
    for (Reader reader :
        { &AccessibilityTree::value, &AccessibilityTree::name, &AccessibilityTree::description }) {
        const std::optional<QString> text = (m_tree->*reader)(element);
        if (!text || text->trimmed().isEmpty())
            continue;
        if (const std::optional<QString> word = ScreenWordTokenizer::singleWord(*text))
            return ScreenWordResult::found(*word);
        // Text of several words ends the search here: without an offset there is no telling which
        // word the point is on.
        return ScreenWordResult::unsupported();
    }
    return ScreenWordResult::unsupported();
}

QString AccessibilityWordReader::role(const AccessibleElement &element)
{
    const QString name = m_tree->roleName(element);
    return name.isEmpty() ? u"?"_s : name;
}
