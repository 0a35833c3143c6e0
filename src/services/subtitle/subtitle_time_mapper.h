#pragma once

#include "services/subtitle/fingerprint_matcher.h"

#include <QList>
#include <algorithm>
#include <optional>
#include <span>

// Maps player time (the audio actually played) to transcript time (the audio the transcript
// was made from) with a step function of offsets. Immutable; the empty mapper is the identity.
class SubtitleTimeMapper {
public:
    SubtitleTimeMapper() = default;

    static const SubtitleTimeMapper &empty();
    static SubtitleTimeMapper single(qint64 offsetMs);
    // `adRanges` are the detected ads: a transcript time before an ad keeps the mapping in
    // force before it, even where the matcher's next piece starts a little early.
    static SubtitleTimeMapper piecewise(
        const QList<FingerprintPiece> &pieces, const QList<FingerprintAdRange> &adRanges = {});

    const QList<FingerprintPiece> &pieces() const { return m_pieces; }
    bool isEmpty() const { return m_pieces.isEmpty(); }

    qint64 offsetAtPlayer(qint64 playerMs) const;
    qint64 playerToTranscript(qint64 playerMs) const { return playerMs + offsetAtPlayer(playerMs); }
    qint64 transcriptToPlayer(qint64 transcriptMs) const;

private:
    explicit SubtitleTimeMapper(QList<FingerprintPiece> pieces, QList<FingerprintAdRange> adRanges = {})
        : m_pieces(std::move(pieces))
        , m_adRanges(std::move(adRanges))
    { }
    QList<FingerprintPiece> m_pieces; // in the order given
    QList<FingerprintAdRange> m_adRanges; // by start
};

// The sentences an inserted ad covers, so none of them is current while the ad plays.
struct SubtitleAdBreak {
    qint64 startMs = 0; // player time
    qint64 endMs = 0; // player time; 2^40 for an ad that runs to the end
    qsizetype firstSentence = 0;
    qsizetype endSentence = 0; // exclusive
    friend bool operator==(const SubtitleAdBreak &, const SubtitleAdBreak &) = default;
};

// The search helpers take any timed items with `startMs` and `endMs` (sentences, words),
// sorted by start.
namespace SubtitleTiming {

template<typename T> qint64 midpoint(const T &item)
{
    return (item.startMs + item.endMs) / 2;
}

template<typename Items>
QList<SubtitleAdBreak> computeSubtitleAdBreaks(
    const Items &sentences, const QList<FingerprintAdRange> &ranges)
{
    const qsizetype count = qsizetype(std::size(sentences));
    const auto firstAtOrAfter = [&](qsizetype from, qint64 t) {
        for (qsizetype i = from; i < count; ++i) {
            if (midpoint(sentences[i]) >= t)
                return i;
        }
        return count;
    };
    QList<SubtitleAdBreak> breaks;
    breaks.reserve(ranges.size());
    for (const FingerprintAdRange &range : ranges) {
        const qsizetype first
            = range.offsetBeforeMs ? firstAtOrAfter(0, range.startMs + *range.offsetBeforeMs) : 0;
        const qsizetype end
            = range.offsetAfterMs ? firstAtOrAfter(first, range.endMs + *range.offsetAfterMs) : count;
        breaks.append({ range.startMs, range.endMs, first, end });
    }
    return breaks;
}

// The last item starting at or before t, by binary search; -1 when t is before the first.
template<typename Items> qsizetype lastStartingAtOrBefore(const Items &items, qint64 t)
{
    const auto begin = std::begin(items);
    const auto it = std::upper_bound(
        begin, std::end(items), t, [](qint64 v, const auto &item) { return v < item.startMs; });
    return qsizetype(it - begin) - 1;
}

template<typename Items> std::optional<qsizetype> locateSentenceIndex(const Items &sentences, qint64 t)
{
    const qsizetype count = qsizetype(std::size(sentences));
    if (count == 0)
        return std::nullopt;
    const qsizetype i = lastStartingAtOrBefore(sentences, t);
    if (i < 0)
        return 0;
    if (t < sentences[i].endMs || i == count - 1)
        return i;
    // In the gap: the nearer of the two, the earlier on a tie.
    if (sentences[i + 1].startMs - t < t - sentences[i].endMs)
        return i + 1;
    return i;
}

template<typename Items> std::optional<qsizetype> locateWordIndex(const Items &words, qint64 t)
{
    const qsizetype i = lastStartingAtOrBefore(words, t);
    if (i < 0)
        return std::nullopt;
    return i;
}

template<typename Items> std::optional<qint64> prevSentenceStartMs(const Items &sentences, qint64 t)
{
    if (std::size(sentences) == 0 || t < sentences[0].startMs)
        return std::nullopt;
    const qsizetype i = *locateSentenceIndex(sentences, t);
    return sentences[i > 0 ? i - 1 : 0].startMs;
}

template<typename Items> std::optional<qint64> nextSentenceStartMs(const Items &sentences, qint64 t)
{
    const qsizetype count = qsizetype(std::size(sentences));
    if (count == 0)
        return std::nullopt;
    if (t < sentences[0].startMs)
        return sentences[0].startMs;
    const qsizetype i = *locateSentenceIndex(sentences, t);
    if (i + 1 >= count)
        return std::nullopt;
    return sentences[i + 1].startMs;
}

} // namespace SubtitleTiming
