/*
 * Cuts a subtitle line into word and non-word tokens and ties each word token to a transcript
 * word. build() runs the same word pattern over the line and over the transcript words, then pairs
 * the two by counting: word token k takes entry k. The queries below number word tokens the same
 * way, so tokens, tokenToWord, lookups and offsets must come from one build().
 */
#include "subtitle_tokens.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &wordPattern()
{
    static const QRegularExpression re(
        QStringLiteral("[\\p{L}]+(?:['\u2019][\\p{L}]+)*"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &correctedPattern()
{
    // The greedy middle runs on to the last letter; the second branch is for text with a single
    // letter.
    static const QRegularExpression re(
        QStringLiteral("[\\p{L}].*[\\p{L}]|[\\p{L}]"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

} // namespace

namespace SubtitleTokens {

QList<SubtitleToken> tokenizeSentence(const QString &text)
{
    QList<SubtitleToken> tokens;
    if (text.isEmpty())
        return tokens;
    qsizetype at = 0;
    auto it = wordPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > at)
            tokens.append({ text.mid(at, m.capturedStart() - at), false });
        tokens.append({ m.captured(), true });
        at = m.capturedEnd();
    }
    if (at < text.size())
        tokens.append({ text.mid(at), false });
    return tokens;
}

QList<int> mapTokenWordsToTranscript(const QStringList &wordTexts)
{
    QList<int> out;
    for (int i = 0; i < wordTexts.size(); ++i) {
        auto it = wordPattern().globalMatch(wordTexts[i]);
        while (it.hasNext()) {
            it.next();
            // The words "well-known" and "fact" give 0, 0, 1, as the hyphen splits the first one
            // in two.
            out.append(i);
        }
    }
    return out;
}

std::optional<QString> correctedLookupText(const QString &wordText)
{
    const QRegularExpressionMatch m = correctedPattern().match(wordText);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured();
}

} // namespace SubtitleTokens

SentenceWordMap SentenceWordMap::build(const Sentence &sentence)
{
    SentenceWordMap map;
    map.tokens = SubtitleTokens::tokenizeSentence(sentence.text);
    QStringList texts;
    texts.reserve(sentence.words.size());
    for (const SubtitleWord &w : sentence.words)
        texts << w.text;
    map.tokenToWord = SubtitleTokens::mapTokenWordsToTranscript(texts);
    qsizetype at = 0;
    for (const SubtitleToken &token : std::as_const(map.tokens)) {
        if (token.isWord) {
            const int k = int(map.lookups.size());
            QString lookup = token.text;
            // Past the map's end the token's own text is looked up. When a corrected "well-known,"
            // covers two tokens, both look up "well-known".
            if (k < map.tokenToWord.size()) {
                const SubtitleWord &w = sentence.words[map.tokenToWord[k]];
                if (w.corrected)
                    lookup = SubtitleTokens::correctedLookupText(w.text).value_or(token.text);
            }
            map.lookups << lookup;
            map.wordStarts << at;
            map.wordEnds << at + token.text.size();
        }
        at += token.text.size();
    }
    return map;
}

bool SentenceWordMap::isCurrent(int k, int currentWord) const
{
    if (currentWord < 0 || k < 0)
        return false;
    if (k < tokenToWord.size())
        return tokenToWord[k] == currentWord;
    return k == currentWord;
}

bool SentenceWordMap::isLookedUp(int k, const QString &target) const
{
    // A blank target matches no word.
    const QString t = target.trimmed().toLower();
    if (t.isEmpty() || k < 0 || k >= lookups.size())
        return false;
    return lookups[k].toLower() == t;
}

int SentenceWordMap::wordTokenAt(qsizetype offset) const
{
    // In "It's ok" offset 2 gives 0, the space at 4 gives -1, 5 gives 1, and the end, 7, gives -1.
    int word = 0;
    qsizetype at = 0;
    for (const SubtitleToken &token : tokens) {
        const qsizetype end = at + token.text.size();
        if (offset >= at && offset < end)
            return token.isWord ? word : -1;
        if (token.isWord)
            ++word;
        at = end;
    }
    return -1;
}
