/*
 * Splits one subtitle sentence into word tokens, colours the current and looked-up words in a text
 * document, and turns a tap into the word to look up. The sentence comes from a controller and an
 * index, or directly, and goes through setSentence() into rebuild(), which fills the token map.
 * The highlighter and wordAt() both read that map, so it must be up to date before rehighlight()
 * runs.
 */
#include "subtitle_sentence_text.h"

#include "features/detail_lookup/glyph_hit.h"

#include "services/subtitle/subtitle_controller.h"

#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

// The current word in the accent colour, the dictionary's word also at weight 800.
class SubtitleWordHighlighter : public QSyntaxHighlighter {
public:
    SubtitleWordHighlighter(QTextDocument *document, const SubtitleSentenceTextCore *core)
        : QSyntaxHighlighter(document)
        , m_core(core)
    { }

protected:
    void highlightBlock(const QString &text) override
    {
        const SentenceWordMap &map = m_core->map();
        if (!m_core->needsTokens())
            return;
        const qsizetype blockStart = currentBlock().position();
        const qsizetype blockEnd = blockStart + text.size();
        for (int k = 0; k < map.wordTokenCount(); ++k) {
            const int emphasis = m_core->emphasisOf(k);
            if (emphasis == 0)
                continue;
            const qsizetype s = map.wordStarts[k];
            const qsizetype tokenEnd = map.wordEnds[k];
            // Token offsets count from the start of the whole text but setFormat() counts from the
            // block's, so the token is cut to this block and shifted. A token 8-14 in a long block
            // starting at 10 gives a = 10, b = 14: four characters from 0.
            const qsizetype a = std::max(s, blockStart), b = std::min(tokenEnd, blockEnd);
            if (a >= b)
                continue;
            QTextCharFormat format;
            format.setForeground(m_core->accentColor());
            if (emphasis == 2)
                format.setFontWeight(800);
            setFormat(int(a - blockStart), int(b - a), format);
        }
    }

private:
    const SubtitleSentenceTextCore *m_core;
};

SubtitleSentenceTextCore::SubtitleSentenceTextCore(QObject *parent)
    : QObject(parent)
{ }

SubtitleSentenceTextCore::~SubtitleSentenceTextCore()
{
    // The highlighter belongs to the document, which may outlive this object, and holds a raw
    // pointer back here. If the document went first, the QPointer is null and the delete does
    // nothing.
    delete m_highlighter;
}

void SubtitleSentenceTextCore::setController(SubtitleController *controller)
{
    if (m_controller == controller)
        return;
    disconnect(m_sentencesConnection);
    m_controller = controller;
    if (controller)
        m_sentencesConnection = connect(
            controller, &SubtitleController::sentencesChanged, this, &SubtitleSentenceTextCore::reload);
    reload();
}

void SubtitleSentenceTextCore::setSentenceIndex(int index)
{
    if (m_index == index)
        return;
    m_index = index;
    reload();
}

void SubtitleSentenceTextCore::reload()
{
    // An index with no sentence gives an empty one; sentencesChanged runs this again, so the index
    // may be set before its sentence exists.
    if (!m_controller || m_index < 0 || m_index >= m_controller->sentenceCount())
        setSentence(Sentence {});
    else
        setSentence(m_controller->sentences()[m_index]);
}

void SubtitleSentenceTextCore::setSentence(const Sentence &sentence)
{
    const bool same = sentence.text == m_sentence.text && sentence.words == m_sentence.words;
    m_sentence = sentence;
    if (same && m_tokensBuilt)
        return;
    m_tokensBuilt = false;
    rebuild();
    Q_EMIT sentenceChanged();
}

void SubtitleSentenceTextCore::rebuild()
{
    if (!needsTokens()) {
        m_map = {};
        m_tokensBuilt = false;
        return;
    }
    if (m_tokensBuilt)
        return;
    m_map = SentenceWordMap::build(m_sentence);
    m_tokensBuilt = true;
}

void SubtitleSentenceTextCore::setTappable(bool on)
{
    if (m_tappable == on)
        return;
    m_tappable = on;
    rebuild();
    Q_EMIT tappableChanged();
    rehighlight();
}

void SubtitleSentenceTextCore::setCurrentWordIndex(int index)
{
    index = std::max(index, -1);
    if (m_currentWord == index)
        return;
    m_currentWord = index;
    // Going from -1 to a word can be what first makes tokens necessary, so the map is built before
    // listeners and the highlighter read it.
    rebuild();
    Q_EMIT highlightChanged();
    rehighlight();
}

void SubtitleSentenceTextCore::setLookedUpWord(const QString &word)
{
    if (m_lookedUp == word)
        return;
    m_lookedUp = word;
    Q_EMIT highlightChanged();
    rehighlight();
}

void SubtitleSentenceTextCore::setAccentColor(const QColor &color)
{
    if (m_accent == color)
        return;
    m_accent = color;
    Q_EMIT highlightChanged();
    rehighlight();
}

int SubtitleSentenceTextCore::emphasisOf(int k) const
{
    if (!needsTokens())
        return 0;
    // The looked-up word wins when it is also the current one.
    if (m_map.isLookedUp(k, m_lookedUp))
        return 2;
    return m_map.isCurrent(k, m_currentWord) ? 1 : 0;
}

void SubtitleSentenceTextCore::setDocument(QQuickTextDocument *document)
{
    if (m_quickDocument == document)
        return;
    m_quickDocument = document;
    setTextDocument(document ? document->textDocument() : nullptr);
    Q_EMIT documentChanged();
}

void SubtitleSentenceTextCore::setTextDocument(QTextDocument *document)
{
    if (m_document == document)
        return;
    // Deleting also clears the QPointer, so a null document leaves no highlighter behind.
    delete m_highlighter;
    m_document = document;
    if (document)
        m_highlighter = new SubtitleWordHighlighter(document, this);
}

void SubtitleSentenceTextCore::rehighlight()
{
    if (m_highlighter)
        m_highlighter->rehighlight();
}

QString SubtitleSentenceTextCore::wordAt(int offset, QPointF point) const
{
    // The map may be filled for the current-word highlight alone, so a filled map doesn't mean
    // that taps are on.
    if (!m_tappable)
        return {};
    const int k = m_map.wordTokenAt(offset);
    // The layout answers the nearest offset: a point just behind a word's last letter gives
    // the offset after it.
    for (int candidate : { k, m_map.wordTokenAt(offset - 1) }) {
        // The glyph test turns away a tap in blank space whose nearest offset lies in a word. For
        // a word at 3-7, a tap on the right half of its last letter may give 7; offset 6 then
        // finds it.
        if (candidate >= 0 && withinGlyphs(m_map.wordStarts[candidate], m_map.wordEnds[candidate], point))
            return m_map.lookups[candidate];
    }
    return {};
}

bool SubtitleSentenceTextCore::withinGlyphs(qsizetype start, qsizetype end, QPointF point) const
{
    return glyphsContain(m_document, start, end, point);
}
