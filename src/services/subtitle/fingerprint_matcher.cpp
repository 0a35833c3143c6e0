#include "fingerprint_matcher.h"

#include "services/logger/log.h"

#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace FingerprintMatcher {

namespace {

struct Candidate {
    qint64 offsetFrames;
    qint64 segment;
};

struct Run {
    int offsetIndex;
    qint64 startSec;
    qint64 endSec; // exclusive
    qint64 seconds;
};

// Vote counts of one segment: offsets in the order they first got a vote, found through an
// open-addressing table that is reused (not freed) from one segment to the next. It stops
// taking new offsets at its limit, so a segment of noise cannot grow it without end.
class SegmentVotes {
public:
    explicit SegmentVotes(qint64 maxOffsets)
        : m_maxOffsets(size_t(std::max<qint64>(maxOffsets, 1)))
        , m_slots(1024, 0)
    { }
    void clear()
    {
        for (const quint32 i : m_order)
            m_slots[i] = 0;
        m_order.clear();
        m_full = false;
    }
    // One vote for each of `frames` minus `frame`; false once the segment holds more
    // distinct offsets than the limit. The slots of a few votes are fetched ahead, as
    // scattered offsets make nearly every vote a cache miss.
    bool add(const ReferenceFingerprint::Frames &frames, qint64 frame)
    {
        constexpr int batch = 16;
        qint64 offsets[batch];
        for (auto it = frames.begin(), end = frames.end(); it != end;) {
            int n = 0;
            for (; n < batch && it != end; ++n, ++it) {
                offsets[n] = qint64(*it) - frame;
                __builtin_prefetch(m_slots.data() + slotOf(offsets[n]));
            }
            for (int k = 0; k < n; ++k) {
                if (!add(offsets[k]))
                    return false;
            }
        }
        return true;
    }
    bool full() const { return m_full; }
    template<typename F> void forEach(F f) const
    {
        for (const quint32 i : m_order)
            f(qint64(m_slots[i] >> countBits) - offsetBias, qint32(m_slots[i] & countMask));
    }

private:
    // A slot is the offset plus 2^32 (33 bits, never 0, as frames are 32-bit) above a
    // 31-bit count; 0 is an empty slot.
    static constexpr int countBits = 31;
    static constexpr quint64 countMask = (quint64(1) << countBits) - 1;
    static constexpr qint64 offsetBias = qint64(1) << 32;

    size_t slotOf(qint64 offset) const
    {
        return size_t((quint64(offset) * 0x9E3779B97F4A7C15ull) >> 20) & (m_slots.size() - 1);
    }
    bool add(qint64 offset)
    {
        if (m_full)
            return false;
        const quint64 key = quint64(offset + offsetBias) << countBits;
        const size_t mask = m_slots.size() - 1;
        size_t i = slotOf(offset);
        for (; m_slots[i] != 0; i = (i + 1) & mask) {
            if ((m_slots[i] & ~countMask) == key) {
                if ((m_slots[i] & countMask) != countMask)
                    ++m_slots[i];
                return true;
            }
        }
        if (m_order.size() >= m_maxOffsets) {
            m_full = true;
            return false;
        }
        m_slots[i] = key | 1;
        m_order.push_back(quint32(i));
        if (m_order.size() * 2 > m_slots.size())
            grow();
        return true;
    }
    void grow()
    {
        std::vector<quint64> old(m_slots.size() * 2, 0);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (quint32 &index : m_order) {
            const quint64 slot = old[index];
            size_t i = slotOf(qint64(slot >> countBits) - offsetBias);
            while (m_slots[i] != 0)
                i = (i + 1) & mask;
            m_slots[i] = slot;
            index = quint32(i);
        }
    }

    size_t m_maxOffsets;
    std::vector<quint64> m_slots;
    std::vector<quint32> m_order; // slots in first-vote order
    bool m_full = false;
};

struct Voting {
    std::vector<Candidate> candidates;
    qsizetype segmentsSeen = 0;
    size_t pairsJudged = 0; // the leading pairs whose segments were judged
    qint64 votes = 0;
    qsizetype crowdedSegments = 0;
    bool cut = false;
};

qint64 segmentOf(const FingerprintPair &p)
{
    return qint64(p.frame) / segmentFrames;
}

// `pairs` in segment order.
Voting vote(
    std::span<const FingerprintPair> pairs, const ReferenceFingerprint &reference, const MatchLimits &limits)
{
    const qsizetype perHash = maxFramesPerHash(reference.entryCount());
    const std::vector<ReferenceFingerprint::Frames> found = reference.framesByHash(pairs);
    Voting result;
    SegmentVotes votes(limits.maxSegmentOffsets);
    size_t i = 0;
    while (i < pairs.size()) {
        const size_t first = i;
        const qint64 segment = segmentOf(pairs[i]);
        votes.clear();
        for (; i < pairs.size() && segmentOf(pairs[i]) == segment; ++i) {
            const ReferenceFingerprint::Frames &frames = found[i];
            if (frames.size() > perHash)
                continue;
            // Counted even where a crowded segment no longer takes them: the ad pass walks
            // the same frames.
            if (result.votes + frames.size() > limits.maxVotes) {
                result.cut = true;
                break;
            }
            result.votes += frames.size();
            if (votes.full())
                continue;
            votes.add(frames, pairs[i].frame);
        }
        if (result.cut) {
            // The segment in progress has only part of its votes: it is not judged.
            result.pairsJudged = first;
            return result;
        }
        ++result.segmentsSeen;
        if (votes.full()) {
            ++result.crowdedSegments;
            continue;
        }
        qint32 top = 0, second = 0;
        qint64 topOffset = 0;
        votes.forEach([&](qint64 offset, qint32 count) {
            if (count > top) {
                second = top;
                top = count;
                topOffset = offset;
            } else if (count > second) {
                second = count; // a tie with the top lands here
            }
        });
        if (top >= minVotes && (second == 0 || double(top) >= 2.0 * double(second)))
            result.candidates.push_back({ topOffset, segment });
    }
    result.pairsJudged = pairs.size();
    return result;
}

} // namespace

QList<FingerprintAdRange> detectAdRanges(std::span<const FingerprintPair> pairs,
    const ReferenceFingerprint &reference, const QList<qint64> &offsets, bool fullRound)
{
    if (offsets.isEmpty() || pairs.empty())
        return {};
    qint64 maxFrame = 0;
    for (const FingerprintPair &pair : pairs)
        maxFrame = std::max(maxFrame, qint64(pair.frame));
    const qint64 n = maxFrame * frameMs / 1000 + 1;
    const int k = int(offsets.size());

    // Each second is counted and judged on its own, its pairs taken together; the host's
    // come by frame, anything else is put in that order first.
    const auto secondOf = [](const FingerprintPair &p) { return qint64(p.frame) * frameMs / 1000; };
    const auto bySecond
        = [&](const FingerprintPair &a, const FingerprintPair &b) { return secondOf(a) < secondOf(b); };
    std::vector<FingerprintPair> sorted;
    if (!std::is_sorted(pairs.begin(), pairs.end(), bySecond)) {
        sorted.assign(pairs.begin(), pairs.end());
        std::stable_sort(sorted.begin(), sorted.end(), bySecond);
        pairs = sorted;
    }
    // The offsets by value, so those within a frame of a difference are found by search.
    std::vector<std::pair<qint64, int>> byValue;
    for (int i = 0; i < k; ++i)
        byValue.push_back({ offsets[i], i });
    std::sort(byValue.begin(), byValue.end());

    const qsizetype perHash = maxFramesPerHash(reference.entryCount());
    const std::vector<ReferenceFingerprint::Frames> found = reference.framesByHash(pairs);
    std::vector<qint32> hits(size_t(k), 0);
    std::vector<int> touched;
    std::vector<Run> runs;
    for (size_t p = 0; p < pairs.size();) {
        const qint64 j = secondOf(pairs[p]);
        for (; p < pairs.size() && secondOf(pairs[p]) == j; ++p) {
            const ReferenceFingerprint::Frames &frames = found[p];
            if (frames.size() > perHash)
                continue;
            for (const quint32 refFrame : frames) {
                const qint64 d = qint64(refFrame) - qint64(pairs[p].frame);
                auto it = std::lower_bound(byValue.begin(), byValue.end(), std::pair<qint64, int>(d - 1, -1));
                for (; it != byValue.end() && it->first <= d + 1; ++it) {
                    if (hits[size_t(it->second)]++ == 0)
                        touched.push_back(it->second);
                }
            }
        }
        // Most hits wins; a tie keeps the lower index.
        int best = -1;
        qint32 bestHits = 0;
        for (const int i : touched) {
            const qint32 h = hits[size_t(i)];
            if (h > bestHits || (h == bestHits && i < best)) {
                bestHits = h;
                best = i;
            }
            hits[size_t(i)] = 0;
        }
        touched.clear();
        if (best < 0)
            continue;
        if (!runs.empty() && runs.back().offsetIndex == best && j - runs.back().endSec <= 8) {
            runs.back().endSec = j + 1;
            ++runs.back().seconds;
        } else {
            runs.push_back({ best, j, j + 1, 1 });
        }
    }

    std::vector<Run> kept;
    for (const Run &run : runs) {
        if (run.seconds < 3)
            continue;
        if (!kept.empty() && kept.back().offsetIndex == run.offsetIndex
            && run.startSec - kept.back().endSec <= 8) {
            kept.back().endSec = run.endSec;
            kept.back().seconds += run.seconds;
        } else {
            kept.push_back(run);
        }
    }
    if (kept.empty())
        return {};

    const auto offsetMs = [&](const Run &run) { return offsets[run.offsetIndex] * frameMs; };
    const qint64 endMs = n * 1000;
    QList<FingerprintAdRange> ranges;
    if (kept.front().startSec * 1000 >= 5000)
        ranges.append({ 0, kept.front().startSec * 1000, std::nullopt, offsetMs(kept.front()) });
    for (size_t i = 1; i < kept.size(); ++i) {
        const Run &a = kept[i - 1];
        const Run &b = kept[i];
        const qint64 gapStart = a.endSec * 1000;
        const qint64 gapEnd = b.startSec * 1000;
        if (std::abs(offsetMs(a) - offsetMs(b)) >= 1000 || gapStart < windowSlackMs
            || (fullRound && gapEnd > endMs - windowSlackMs))
            ranges.append({ gapStart, gapEnd, offsetMs(a), offsetMs(b) });
    }
    if (fullRound && endMs - kept.back().endSec * 1000 >= 5000)
        ranges.append({ kept.back().endSec * 1000, FingerprintAdRange::openEndMs, offsetMs(kept.back()),
            std::nullopt });
    return ranges;
}

FingerprintAlignment matchAlignment(const std::vector<FingerprintPair> &pairs,
    const ReferenceFingerprint &reference, bool fullRound, std::optional<qint64> playerDurationMs,
    std::optional<qint64> transcriptDurationMs, const MatchLimits &limits)
{
    FingerprintAlignment alignment;
    if (pairs.empty())
        return alignment;
    // Each segment is judged on its own, so its pairs are taken together, in their order.
    // The host's peaks come by frame; anything else is put in that order first (stable, so
    // each segment's offsets keep their first-vote order).
    const auto bySegment
        = [](const FingerprintPair &a, const FingerprintPair &b) { return segmentOf(a) < segmentOf(b); };
    std::vector<FingerprintPair> sorted;
    std::span<const FingerprintPair> ordered = pairs;
    if (!std::is_sorted(pairs.begin(), pairs.end(), bySegment)) {
        sorted = pairs;
        std::stable_sort(sorted.begin(), sorted.end(), bySegment);
        ordered = sorted;
    }
    const Voting voting = vote(ordered, reference, limits);
    std::vector<Candidate> candidates = voting.candidates;
    if (voting.cut)
        Log::warning(
            u"[Fingerprint] match cut after %1 votes: %2 segments judged, the rest of the audio not"_s
                .arg(voting.votes)
                .arg(voting.segmentsSeen));
    if (voting.crowdedSegments > 0)
        Log::warning(
            u"[Fingerprint] %1 segments matched too many offsets to vote"_s.arg(voting.crowdedSegments));

    if (playerDurationMs && transcriptDurationMs) {
        const qint64 a = *transcriptDurationMs - *playerDurationMs;
        const qint64 lo = std::min<qint64>(a, 0) - windowSlackMs;
        const qint64 hi = std::max<qint64>(a, 0) + windowSlackMs;
        std::erase_if(candidates, [&](const Candidate &c) {
            const qint64 ms = c.offsetFrames * frameMs;
            return ms < lo || ms > hi;
        });
    }
    std::sort(candidates.begin(), candidates.end(),
        [](const Candidate &a, const Candidate &b) { return a.segment < b.segment; });

    QList<qint64> offsets;
    for (const Candidate &c : candidates) {
        if (alignment.pieces.isEmpty() || std::abs(c.offsetFrames - offsets.back()) > 1) {
            alignment.pieces.append({ c.offsetFrames * frameMs, c.segment * segmentMs });
            offsets.append(c.offsetFrames); // offset of the last piece started
        }
    }
    alignment.coverage
        = voting.segmentsSeen > 0 ? double(candidates.size()) / double(voting.segmentsSeen) : 0.0;

    // The distinct offsets, in piece order.
    QList<qint64> distinct;
    QSet<qint64> seen;
    for (const qint64 o : offsets) {
        if (!seen.contains(o)) {
            seen.insert(o);
            distinct.append(o);
        }
    }
    // After a cut the end of the audio was never looked at, so no tail ad is claimed.
    alignment.adRanges
        = detectAdRanges(ordered.first(voting.pairsJudged), reference, distinct, fullRound && !voting.cut);
    return alignment;
}

std::optional<FingerprintAlignment> matchBytes(bool fullRound, const QByteArray &peaksReply,
    std::optional<qint64> playerDurationMs, const QByteArray &referenceFile,
    std::optional<qint64> transcriptDurationMs, const MatchLimits &limits)
{
    const std::optional<ClientPeaks> peaks = ClientPeaks::parse(peaksReply);
    const std::optional<ReferenceFingerprint> reference = ReferenceFingerprint::parse(referenceFile);
    if (!peaks || !reference || peaks->size() == 0)
        return std::nullopt;
    return matchAlignment(
        pairPeaks(*peaks), *reference, fullRound, playerDurationMs, transcriptDurationMs, limits);
}

} // namespace FingerprintMatcher
