/*
 * Holds the loop choice and turns it, with the playback time, into a place to jump back to.
 * Starting one loop drops the other's marks, which keeps the two exclusive. jumpTarget changes
 * nothing, so the loop stays on after a jump.
 */
#include "services/subtitle/subtitle_loops.h"

#include <algorithm>
#include <cstdlib>

bool SubtitleLoops::clear()
{
    const bool wasSet = m_sentence || m_abStart || m_abEnd;
    m_sentence.reset();
    m_abStart.reset();
    m_abEnd.reset();
    return wasSet;
}

bool SubtitleLoops::toggleSentence(std::optional<qsizetype> current)
{
    if (m_sentence) {
        m_sentence.reset();
        return true;
    }
    if (!current)
        return false;
    m_abStart.reset();
    m_abEnd.reset();
    m_sentence = current;
    return true;
}

void SubtitleLoops::cycleAb(qint64 t)
{
    if (!m_abStart) {
        m_sentence.reset();
        m_abStart = t;
    } else if (m_abEnd) {
        m_abStart.reset();
        m_abEnd.reset();
    } else if (std::abs(t - *m_abStart) >= minAbSpanMs) {
        const qint64 a = *m_abStart;
        m_abStart = std::min(t, a);
        m_abEnd = std::max(t, a);
    } else {
        m_abStart = t;
    }
}

bool SubtitleLoops::moveTo(qsizetype index)
{
    if (!m_sentence)
        return false;
    m_sentence = index;
    return true;
}

bool SubtitleLoops::follow(std::optional<qsizetype> current)
{
    if (!m_sentence || !current || *m_sentence == *current)
        return false;
    m_sentence = current;
    return true;
}

std::optional<qint64> SubtitleLoops::jumpTarget(qint64 t, const QList<Sentence> &sentences) const
{
    if (m_abStart && m_abEnd) {
        if (t >= std::max(*m_abStart, *m_abEnd))
            return std::min(*m_abStart, *m_abEnd);
        return std::nullopt;
    }
    // moveTo stores its index unchecked, so the bounds are tested here, before the list is read.
    if (m_sentence && *m_sentence >= 0 && *m_sentence < sentences.size()) {
        const Sentence &s = sentences[*m_sentence];
        if (t >= s.endMs)
            return s.startMs;
    }
    return std::nullopt;
}
