#pragma once

#include "models/sentence.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Splitting a subtitle line into tappable words. A word is a run of letters (any script),
// optionally continued by an apostrophe (' or ’) and more letters; digits, hyphens and other
// marks are not part of words.
struct SubtitleToken {
    QString text; // never empty
    bool isWord = false;
    friend bool operator==(const SubtitleToken &, const SubtitleToken &) = default;
};

namespace SubtitleTokens {

// Word and non-word pieces in order; joined they give the text back.
QList<SubtitleToken> tokenizeSentence(const QString &text);

// For each transcript word i, i once per word the pattern finds in its text ("U.S." twice, a
// lone dash not at all). Entry k names the transcript word holding the k-th word token.
QList<int> mapTokenWordsToTranscript(const QStringList &wordTexts);

// A corrected word looks up from its first to its last letter ("New York," -> "New York");
// none when it holds no letter.
std::optional<QString> correctedLookupText(const QString &wordText);

} // namespace SubtitleTokens

// The tappable words of one line: its tokens, the transcript word behind each word token, and
// the text a tap on each word token looks up.
struct SentenceWordMap {
    QList<SubtitleToken> tokens;
    QList<int> tokenToWord; // per word token, while the words split like the text
    QStringList lookups; // per word token
    QList<qsizetype> wordStarts; // per word token: UTF-16 offsets in the text
    QList<qsizetype> wordEnds;

    static SentenceWordMap build(const Sentence &sentence);
    int wordTokenCount() const { return int(lookups.size()); }
    // Word token k is the current word: its transcript word is `currentWord`, or, past the end
    // of the map, its own number is.
    bool isCurrent(int k, int currentWord) const;
    // `target` is the dictionary's word; compared trimmed and in lower case.
    bool isLookedUp(int k, const QString &target) const;
    // The word token at a UTF-16 offset, or -1.
    int wordTokenAt(qsizetype offset) const;
};
