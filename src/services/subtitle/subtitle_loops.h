#pragma once

#include "models/sentence.h"

#include <QList>

#include <optional>

// The sentence loop and the A-B loop, in transcript time; at most one is on. A command answers
// whether anything changed, so that its owner notifies once.
class SubtitleLoops {
public:
    // Two marks closer than this move the A mark rather than close the loop.
    static constexpr qint64 minAbSpanMs = 500;

    std::optional<qsizetype> sentenceIndex() const { return m_sentence; }
    std::optional<qint64> abStartMs() const { return m_abStart; }
    std::optional<qint64> abEndMs() const { return m_abEnd; }
    bool sentenceLoopOn() const { return m_sentence.has_value(); }
    bool abArmed() const { return m_abStart && !m_abEnd; }
    bool abActive() const { return m_abStart && m_abEnd; }

    bool clear();
    // Off when on; else loops `current` (none: nothing to loop) and ends any A-B loop.
    bool toggleSentence(std::optional<qsizetype> current);
    // A, then B (the pair ordered), then off; a B within minAbSpanMs of A moves A instead.
    // Always a change.
    void cycleAb(qint64 transcriptMs);
    // A jump to a sentence takes the sentence loop along: on, it moves to `index`.
    bool moveTo(qsizetype index);
    // Keeps the sentence loop on the sentence playing.
    bool follow(std::optional<qsizetype> current);
    // Where playback at `transcriptMs` must go back to: the A mark past B, the sentence's start
    // past its end; none to play on.
    std::optional<qint64> jumpTarget(qint64 transcriptMs, const QList<Sentence> &sentences) const;

private:
    std::optional<qsizetype> m_sentence;
    std::optional<qint64> m_abStart;
    std::optional<qint64> m_abEnd;
};
