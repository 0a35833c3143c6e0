#include "fingerprint_matcher.h"

#include <algorithm>
#include <map>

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

// Vote counts of one segment: offsets in the order they first got a vote, found through a
// small open-addressing table that is reused (not freed) from one segment to the next.
class SegmentVotes {
public:
    void clear()
    {
        m_votes.clear();
        ++m_generation;
    }
    void add(qint64 offset)
    {
        if ((m_votes.size() + 1) * 2 > m_slots.size())
            grow();
        size_t i = slotOf(offset);
        for (;; i = (i + 1) & (m_slots.size() - 1)) {
            Slot &slot = m_slots[i];
            if (slot.generation != m_generation) {
                slot = { m_generation, offset, qint32(m_votes.size()) };
                m_votes.push_back({ offset, 1 });
                return;
            }
            if (slot.offset == offset) {
                ++m_votes[size_t(slot.index)].second;
                return;
            }
        }
    }
    const std::vector<std::pair<qint64, qint32>> &votes() const { return m_votes; }

private:
    struct Slot {
        quint32 generation = 0;
        qint64 offset = 0;
        qint32 index = 0;
    };
    size_t slotOf(qint64 offset) const
    {
        return size_t((quint64(offset) * 0x9E3779B97F4A7C15ull) >> 20) & (m_slots.size() - 1);
    }
    void grow()
    {
        m_slots.assign(std::max<size_t>(1024, m_slots.size() * 2), Slot {});
        m_generation = 1;
        for (size_t k = 0; k < m_votes.size(); ++k) {
            size_t i = slotOf(m_votes[k].first);
            while (m_slots[i].generation == m_generation)
                i = (i + 1) & (m_slots.size() - 1);
            m_slots[i] = { m_generation, m_votes[k].first, qint32(k) };
        }
    }
    std::vector<Slot> m_slots;
    std::vector<std::pair<qint64, qint32>> m_votes;
    quint32 m_generation = 1;
};

std::vector<Candidate> segmentCandidates(
    const std::vector<FingerprintPair> &pairs, const ReferenceFingerprint &reference, qsizetype *segmentsSeen)
{
    // Each segment is judged on its own, so its pairs are taken together, in their order.
    // The host's peaks come by frame; anything else is put in that order first (stable, so
    // each segment's offsets keep their first-vote order).
    const auto segmentOf = [](const FingerprintPair &p) { return qint64(p.frame) / segmentFrames; };
    const bool inOrder = std::is_sorted(pairs.begin(), pairs.end(),
        [&](const auto &a, const auto &b) { return segmentOf(a) < segmentOf(b); });
    std::vector<FingerprintPair> sorted;
    if (!inOrder) {
        sorted = pairs;
        std::stable_sort(sorted.begin(), sorted.end(),
            [&](const auto &a, const auto &b) { return segmentOf(a) < segmentOf(b); });
    }
    const std::vector<FingerprintPair> &ordered = inOrder ? pairs : sorted;

    std::vector<Candidate> candidates;
    SegmentVotes votes;
    *segmentsSeen = 0;
    size_t i = 0;
    while (i < ordered.size()) {
        const qint64 segment = segmentOf(ordered[i]);
        ++*segmentsSeen;
        votes.clear();
        for (; i < ordered.size() && segmentOf(ordered[i]) == segment; ++i) {
            const qint64 frame = ordered[i].frame;
            for (const quint32 refFrame : reference.framesByHash(ordered[i].hash))
                votes.add(qint64(refFrame) - frame);
        }
        qint32 top = 0, second = 0;
        qint64 topOffset = 0;
        for (const auto &[offset, count] : votes.votes()) {
            if (count > top) {
                second = top;
                top = count;
                topOffset = offset;
            } else if (count > second) {
                second = count; // a tie with the top lands here
            }
        }
        if (top >= minVotes && (second == 0 || double(top) >= 2.0 * double(second)))
            candidates.push_back({ topOffset, segment });
    }
    return candidates;
}

// Hits per second and offset, dense for ordinary lengths, sparse when a reply claims frames
// far beyond any real episode (so a hostile frame number cannot size a huge table).
class HitTable {
public:
    HitTable(qint64 seconds, int offsets)
        : m_offsets(offsets)
    {
        m_dense = seconds * offsets <= (qint64(1) << 22);
        if (m_dense)
            m_table.assign(size_t(seconds * offsets), 0);
    }
    void add(qint64 second, int k)
    {
        if (m_dense) {
            ++m_table[size_t(second * m_offsets + k)];
        } else {
            auto &row = m_sparse[second];
            if (row.empty())
                row.assign(size_t(m_offsets), 0);
            ++row[size_t(k)];
        }
    }
    // Calls f(second, counts) for every second that has a row, ascending.
    template<typename F> void forEachSecond(qint64 seconds, F f) const
    {
        if (m_dense) {
            for (qint64 j = 0; j < seconds; ++j)
                f(j, m_table.data() + j * m_offsets);
        } else {
            for (const auto &[j, row] : m_sparse)
                f(j, row.data());
        }
    }

private:
    int m_offsets;
    bool m_dense;
    std::vector<qint32> m_table;
    std::map<qint64, std::vector<qint32>> m_sparse;
};

} // namespace

QList<FingerprintAdRange> detectAdRanges(const std::vector<FingerprintPair> &pairs,
    const ReferenceFingerprint &reference, const QList<qint64> &offsets, bool fullRound)
{
    if (offsets.isEmpty() || pairs.empty())
        return {};
    qint64 maxFrame = 0;
    for (const FingerprintPair &pair : pairs)
        maxFrame = std::max(maxFrame, qint64(pair.frame));
    const qint64 n = maxFrame * frameMs / 1000 + 1;
    const int k = int(offsets.size());

    HitTable hits(n, k);
    for (const FingerprintPair &pair : pairs) {
        const qint64 second = qint64(pair.frame) * frameMs / 1000;
        for (const quint32 refFrame : reference.framesByHash(pair.hash)) {
            const qint64 d = qint64(refFrame) - qint64(pair.frame);
            for (int i = 0; i < k; ++i) {
                if (std::abs(d - offsets[i]) <= 1)
                    hits.add(second, i);
            }
        }
    }

    std::vector<Run> runs;
    hits.forEachSecond(n, [&](qint64 j, const qint32 *row) {
        int best = -1;
        qint32 bestHits = 0;
        for (int i = 0; i < k; ++i) {
            if (row[i] > bestHits) {
                bestHits = row[i];
                best = i;
            }
        }
        if (best < 0)
            return;
        if (!runs.empty() && runs.back().offsetIndex == best && j - runs.back().endSec <= 8) {
            runs.back().endSec = j + 1;
            ++runs.back().seconds;
        } else {
            runs.push_back({ best, j, j + 1, 1 });
        }
    });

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
    std::optional<qint64> transcriptDurationMs)
{
    FingerprintAlignment alignment;
    if (pairs.empty())
        return alignment;
    qsizetype segmentsSeen = 0;
    std::vector<Candidate> candidates = segmentCandidates(pairs, reference, &segmentsSeen);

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
    alignment.coverage = segmentsSeen > 0 ? double(candidates.size()) / double(segmentsSeen) : 0.0;

    // The distinct offsets, in piece order.
    QList<qint64> distinct;
    for (const qint64 o : offsets) {
        if (!distinct.contains(o))
            distinct.append(o);
    }
    alignment.adRanges = detectAdRanges(pairs, reference, distinct, fullRound);
    return alignment;
}

std::optional<FingerprintAlignment> matchBytes(bool fullRound, const QByteArray &peaksReply,
    std::optional<qint64> playerDurationMs, const QByteArray &referenceFile,
    std::optional<qint64> transcriptDurationMs)
{
    const std::optional<ClientPeaks> peaks = ClientPeaks::parse(peaksReply);
    const std::optional<ReferenceFingerprint> reference = ReferenceFingerprint::parse(referenceFile);
    if (!peaks || !reference || peaks->size() == 0)
        return std::nullopt;
    return matchAlignment(pairPeaks(*peaks), *reference, fullRound, playerDurationMs, transcriptDurationMs);
}

} // namespace FingerprintMatcher
