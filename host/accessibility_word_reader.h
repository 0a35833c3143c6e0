#pragma once

#include "accessibility_tree.h"
#include "screen_word_result.h"

#include <functional>

// Reads the word under a point through the accessibility tree of the application there: the
// character under the point and up to 65 characters on either side (the character-range path),
// else the element's own text when it is a single word (the static-text path). Platforms with
// text markers would try those first; AT-SPI has none. Blocks: run it on a reader thread.
class AccessibilityWordReader {
public:
    struct Options {
        qint64 ownPid = 0;
        // The pause before the element is asked for again, for applications that build their
        // tree on the first question.
        int requeryDelayMs = 50;
        // All questions of one read together, on top of each call's own time-out.
        int readBudgetMs = 3000;
        std::function<void(int ms)> sleep; // none: no pause
    };

    AccessibilityWordReader(AccessibilityTree *tree, Options options);

    ScreenWordResult read(QPoint point);

    // The window of text read around the character under the point.
    static constexpr int contextCharacters = 65;
    // Elements with more characters than this are not searched for the character.
    static constexpr int maxSearchedCharacters = 100000;
    static constexpr int maxSiblings = 100;

private:
    std::optional<ScreenWordResult> readCharacterRange(const AccessibleElement &element, QPoint point);
    std::optional<std::pair<AccessibleElement, int>> locateCharacter(
        const AccessibleElement &near, QPoint point);
    std::optional<QRect> characterBounds(const AccessibleElement &element, int index);
    std::optional<int> characterCount(const AccessibleElement &element);
    ScreenWordResult readStaticText(const AccessibleElement &element);
    QString role(const AccessibleElement &element);

    AccessibilityTree *m_tree;
    Options m_options;
};
