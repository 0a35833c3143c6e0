#include "services/subtitle/correction_applier.h"

#include "services/logger/log.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <optional>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool sameUnits(const char16_t *a, const QChar *b, qsizetype n)
{
    // Keys are a few units long: a plain loop beats a call to memcmp.
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i].unicode())
            return false;
    return true;
}

// The longest key that starts at each position of a text, found in one pass whatever the keys:
// an Aho-Corasick automaton over the reversed keys, run from the end of the text to its start.
// After reading text[p..] backwards its state spells the longest text[p..p+j) that ends some
// key, so the longest key starting at p is the first key on that state's failure chain.
// Building costs the keys' total length (times a logarithm); a scan costs the text's length.
// Keys belong to one of two groups (the show and the episode level share one index), and a
// scan answers for each group.
class KeyIndex {
public:
    // `keys[id]` of group `groups[id]` (all 0 when `groups` is empty); empty keys never match;
    // of equal keys of a group the lowest id answers. An index that scans many texts gets two
    // 65,536-bit filters (24 KiB): of the units that end a key, of the one-unit keys and of the
    // last two units of the longer ones. From the root a unit that passes none leads back to
    // the root, so most units of a text cost a bit test or two.
    KeyIndex(const QList<QStringView> &keys, const QList<quint8> &groups, bool manyScans)
    {
        std::vector<int> order;
        order.reserve(size_t(keys.size()));
        for (int id = 0; id < int(keys.size()); ++id)
            if (!keys[id].isEmpty())
                order.push_back(id);
        // Reversed keys in code-unit order: each node's children then come in unit order,
        // and a key shares its path with the one before it as far as they agree.
        const auto unitAt = [&keys](int id, qsizetype depth) {
            const QStringView k = keys[id];
            return k[k.size() - 1 - depth].unicode();
        };
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const qsizetype n = std::min(keys[a].size(), keys[b].size());
            for (qsizetype d = 0; d < n; ++d)
                if (const char16_t x = unitAt(a, d), y = unitAt(b, d); x != y)
                    return x < y;
            return keys[a].size() < keys[b].size();
        });
        m_nodes.push_back({});
        std::vector<int> path { 0 }; // the previous key's nodes by depth
        std::vector<Edge> edges; // made in the order of the sorted keys
        int previous = -1;
        for (const int id : order) {
            const QStringView key = keys[id];
            qsizetype shared = 0;
            if (previous >= 0) {
                const qsizetype n = std::min(key.size(), keys[previous].size());
                while (shared < n && unitAt(id, shared) == unitAt(previous, shared))
                    ++shared;
            }
            path.resize(size_t(shared) + 1);
            for (qsizetype d = shared; d < key.size(); ++d) {
                const int child = int(m_nodes.size());
                m_nodes.push_back({});
                edges.push_back({ path.back(), unitAt(id, d), child });
                path.push_back(child);
            }
            int &terminal = m_nodes[path.back()].key[groups.isEmpty() ? 0 : groups[id] & 1];
            if (terminal < 0 || id < terminal)
                terminal = id;
            previous = id;
        }
        // Children of each node, contiguous and in unit order.
        std::vector<int> count(m_nodes.size() + 1, 0);
        for (const Edge &e : edges)
            ++count[size_t(e.parent) + 1];
        for (size_t i = 1; i < count.size(); ++i)
            count[i] += count[i - 1];
        m_units.resize(edges.size());
        m_children.resize(edges.size());
        for (size_t n = 0; n < m_nodes.size(); ++n) {
            m_nodes[n].firstEdge = count[n];
            m_nodes[n].edgeCount = count[n + 1] - count[n];
        }
        std::vector<int> fill(count.begin(), count.end() - 1);
        for (const Edge &e : edges) {
            const int at = fill[size_t(e.parent)]++;
            m_units[size_t(at)] = e.unit;
            m_children[size_t(at)] = e.child;
        }
        // The root's children by unit: a table for Latin-1, a search beyond.
        std::fill(std::begin(m_rootLatin), std::end(m_rootLatin), 0);
        for (int e = 0; e < m_nodes[0].edgeCount; ++e)
            if (m_units[size_t(e)] < 256)
                m_rootLatin[m_units[size_t(e)]] = m_children[size_t(e)];
        // Beyond Latin-1 (CJK translations) the units that end a key, for the same reason.
        if (manyScans || m_nodes[0].edgeCount > 8) {
            m_rootBits.assign(65536 / 64, 0);
            for (int e = 0; e < m_nodes[0].edgeCount; ++e)
                setBit(m_rootBits, m_units[size_t(e)]);
        }
        if (manyScans) {
            m_oneBits.assign(65536 / 64, 0);
            m_pairBits.assign(65536 / 64, 0);
            for (const int id : order) {
                const QStringView k = keys[id];
                if (k.size() == 1) {
                    setBit(m_oneBits, k[0].unicode());
                    m_anyOne = true;
                } else
                    setBit(m_pairBits, pairHash(k[k.size() - 2].unicode(), k.back().unicode()));
            }
        }
        // Failure links and answers, breadth first (a node's failure is shallower).
        std::vector<int> queue;
        queue.reserve(m_nodes.size());
        queue.push_back(0);
        for (size_t head = 0; head < queue.size(); ++head) {
            const int node = queue[head];
            const Node n = m_nodes[size_t(node)];
            for (int e = n.firstEdge; e < n.firstEdge + n.edgeCount; ++e) {
                const int child = m_children[size_t(e)];
                int fail = 0;
                if (node != 0) {
                    for (int f = n.fail;; f = m_nodes[size_t(f)].fail) {
                        if (const int next = childOf(f, m_units[size_t(e)]); next > 0) {
                            fail = next;
                            break;
                        }
                        if (f == 0)
                            break;
                    }
                }
                Node &c = m_nodes[size_t(child)];
                c.fail = fail;
                for (int g = 0; g < 2; ++g)
                    c.best[g] = c.key[g] >= 0 ? c.key[g] : m_nodes[size_t(fail)].best[g];
                queue.push_back(child);
            }
        }
        m_empty = order.empty();
    }

    bool isEmpty() const { return m_empty; }

    // For each group asked for, (*best)[p] = the id of its longest key starting at p, or -1.
    // Answers the groups that occur (bit 0, bit 1).
    int scan(QStringView text, std::vector<int> *best0, std::vector<int> *best1 = nullptr) const
    {
        const qsizetype n = text.size();
        if (best0)
            best0->assign(size_t(n), -1);
        if (best1)
            best1->assign(size_t(n), -1);
        const char16_t *d = text.utf16();
        int found = 0;
        int state = 0;
        for (qsizetype p = n - 1; p >= 0; --p) {
            if (state == 0) {
                // From the root, the units no key can end at pass in a tight loop.
                while (p >= 0 && !mayEnd(d, p))
                    --p;
                if (p < 0)
                    break;
                state = rootChild(d[p]);
            } else {
                state = step(state, d[p]);
                if (state == 0)
                    continue;
            }
            const Node &node = m_nodes[size_t(state)];
            if (best0 && node.best[0] >= 0) {
                (*best0)[size_t(p)] = node.best[0];
                found |= 1;
            }
            if (best1 && node.best[1] >= 0) {
                (*best1)[size_t(p)] = node.best[1];
                found |= 2;
            }
        }
        return found;
    }

private:
    struct Node {
        int firstEdge = 0;
        int edgeCount = 0;
        int fail = 0;
        int key[2] = { -1, -1 }; // the key of each group this node spells, reversed
        int best[2] = { -1, -1 }; // of each group, the longest key on the failure chain
    };
    struct Edge {
        int parent;
        char16_t unit;
        int child;
    };

    static quint32 pairHash(char16_t before, char16_t last)
    {
        return ((quint32(before) << 16) | last) * 2654435761u >> 16;
    }
    static void setBit(std::vector<quint64> &bits, quint32 i) { bits[i >> 6] |= quint64(1) << (i & 63); }
    static bool bit(const std::vector<quint64> &bits, quint32 i) { return bits[i >> 6] >> (i & 63) & 1; }

    // From the root, whether a key can end at d[p]: some key ends with the unit and (filtered)
    // it is a one-unit key or some key ends with d[p-1] d[p]. When not, the state after d[p-1]
    // is the root's, as if d[p] were not there.
    bool mayEnd(const char16_t *d, qsizetype p) const
    {
        const char16_t c = d[p];
        if (c < 256 ? m_rootLatin[c] == 0 : (!m_rootBits.empty() && !bit(m_rootBits, c)))
            return false;
        if (m_pairBits.empty())
            return true;
        return (m_anyOne && bit(m_oneBits, c)) || (p > 0 && bit(m_pairBits, pairHash(d[p - 1], c)));
    }

    int rootChild(char16_t unit) const
    {
        if (unit < 256)
            return m_rootLatin[unit];
        if (!m_rootBits.empty() && !bit(m_rootBits, unit))
            return 0;
        return search(m_nodes[0], unit);
    }

    // The child of `node` by `unit`, 0 for none (the root is nobody's child).
    int search(const Node &n, char16_t unit) const
    {
        const char16_t *begin = m_units.data() + n.firstEdge;
        const char16_t *end = begin + n.edgeCount;
        const char16_t *it
            = n.edgeCount <= 8 ? std::find(begin, end, unit) : std::lower_bound(begin, end, unit);
        return it != end && *it == unit ? m_children[size_t(it - m_units.data())] : 0;
    }

    int childOf(int node, char16_t unit) const
    {
        return node == 0 ? rootChild(unit) : search(m_nodes[size_t(node)], unit);
    }

    int step(int state, char16_t unit) const
    {
        for (;;) {
            if (const int next = childOf(state, unit); next > 0)
                return next;
            if (state == 0)
                return 0;
            state = m_nodes[size_t(state)].fail;
        }
    }

    std::vector<Node> m_nodes;
    std::vector<char16_t> m_units; // edge labels, grouped by parent
    std::vector<int> m_children;
    int m_rootLatin[256];
    std::vector<quint64> m_rootBits; // the units that end a key, when looked up often
    std::vector<quint64> m_oneBits; // the one-unit keys (indexes for many scans only)
    std::vector<quint64> m_pairBits; // hashes of the last two units of the longer keys
    bool m_anyOne = false;
    bool m_empty = true;
};

QList<QStringView> keysOf(const CorrectionLevel &pairs)
{
    QList<QStringView> keys;
    keys.reserve(pairs.size());
    for (const CorrectionPair &p : pairs)
        keys.append(p.key);
    return keys;
}

// The pairs of one level sorted (longer key first, then code-unit order, then list order), so
// that of the keys starting at one position the longest wins and of equal keys the first listed.
CorrectionLevel sortedLevel(CorrectionLevel pairs)
{
    std::stable_sort(pairs.begin(), pairs.end(), [](const CorrectionPair &a, const CorrectionPair &b) {
        if (a.key.size() != b.key.size())
            return a.key.size() > b.key.size();
        return a.key < b.key; // UTF-16 code-unit order
    });
    return pairs;
}

// One level with an index of its own (sentence levels and applyCorrectionLevels).
class LevelMatcher {
public:
    explicit LevelMatcher(CorrectionLevel pairs)
        : m_pairs(sortedLevel(std::move(pairs)))
        , m_index(keysOf(m_pairs), {}, false)
    { }

    LevelMatcher(LevelMatcher &&) = default;
    LevelMatcher(const LevelMatcher &) = delete;
    LevelMatcher &operator=(const LevelMatcher &) = delete;

    const CorrectionLevel &pairs() const { return m_pairs; }
    const KeyIndex &index() const { return m_index; }

private:
    CorrectionLevel m_pairs;
    KeyIndex m_index;
};

// How far corrections may grow a line: a level by max(256, its input's length) code units,
// all levels together by max(512, twice the original length). A replacement past either bound
// is skipped (its key stays as written) and counted.
constexpr qsizetype levelGrowthFloor = 256;
constexpr qsizetype totalGrowthFloor = 512;

qsizetype levelGrowthBound(qsizetype inputSize)
{
    return std::max(levelGrowthFloor, inputSize);
}

qsizetype totalGrowthBound(qsizetype originalSize)
{
    return std::max(totalGrowthFloor, 2 * originalSize);
}

// A text being corrected. While nothing has been replaced it is the caller's text (not even a
// reference count is taken) and the origins are implied (unit i comes from [i, i + 1)).
struct Work {
    const QString *source = nullptr;
    QString text; // once a level changed it
    QList<CorrectionOrigin> origins;
    bool identity = true;
    bool track = true; // false: only the text is wanted
    qsizetype skipped = 0; // replacements left out by the growth bounds

    const QString &current() const { return identity ? *source : text; }
    CorrectionOrigin originAt(qsizetype i) const
    {
        return identity ? CorrectionOrigin { i, i + 1, false } : origins[i];
    }
};

// Applies one level to the work's current text, given the level's longest key at each of its
// positions (pair ids, minus `firstId`, into `pairs`).
bool applyHits(const CorrectionLevel &pairs, int firstId, const std::vector<int> &best, Work &work)
{
    const QString &text = work.current();
    const qsizetype size = text.size();
    const QChar *data = text.constData();

    // From the start: the longest key at each position, and what a replacement wrote is never
    // looked at again.
    const qsizetype original = work.source->size();
    const qsizetype levelRoom = levelGrowthBound(size);
    const qsizetype totalRoom = totalGrowthBound(original) - (size - original);
    QVarLengthArray<std::pair<qsizetype, int>, 8> hits; // position, pair
    qsizetype growth = 0;
    for (qsizetype at = 0; at < size;) {
        const int hit = best[size_t(at)] - firstId;
        if (hit < 0) {
            ++at;
            continue;
        }
        const CorrectionPair &pair = pairs[hit];
        const qsizetype added = pair.value.size() - pair.key.size();
        if (added > 0 && (growth + added > levelRoom || growth + added > totalRoom)) {
            ++work.skipped;
        } else {
            hits.append({ at, hit });
            growth += added;
        }
        at += pair.key.size();
    }
    if (hits.isEmpty())
        return false;
    const qsizetype outSize = size + growth;

    // Then the output is written once, at its final size.
    QString out(outSize, Qt::Uninitialized);
    QChar *to = out.data();
    QList<CorrectionOrigin> outOrigins;
    CorrectionOrigin *origin = nullptr;
    if (work.track) {
        outOrigins.resize(outSize);
        origin = outOrigins.data();
    }
    const auto copyOrigins = [&](qsizetype from, qsizetype until) {
        if (work.identity)
            for (qsizetype j = from; j < until; ++j)
                *origin++ = { j, j + 1, false };
        else
            origin = std::copy(work.origins.cbegin() + from, work.origins.cbegin() + until, origin);
    };
    qsizetype copied = 0;
    for (const auto &[at, hit] : hits) {
        const CorrectionPair &pair = pairs[hit];
        const qsizetype end = at + pair.key.size();
        to = std::copy(data + copied, data + at, to);
        to = std::copy(pair.value.cbegin(), pair.value.cend(), to);
        if (origin) {
            copyOrigins(copied, at);
            CorrectionOrigin merged = work.originAt(at);
            for (qsizetype j = at + 1; j < end; ++j) {
                const CorrectionOrigin o = work.originAt(j);
                merged.start = std::min(merged.start, o.start);
                merged.end = std::max(merged.end, o.end);
            }
            merged.changed = true;
            origin = std::fill_n(origin, pair.value.size(), merged);
        }
        copied = end;
    }
    std::copy(data + copied, data + size, to);
    if (origin)
        copyOrigins(copied, size);
    work.text = std::move(out);
    work.origins = std::move(outOrigins);
    work.identity = false;
    return true;
}

// Scans one level of its own and applies it.
bool applyLevel(const LevelMatcher &level, Work &work, std::vector<int> &best)
{
    if (level.index().isEmpty() || !level.index().scan(work.current(), &best))
        return false;
    return applyHits(level.pairs(), 0, best, work);
}

struct Scratch {
    std::vector<int> best;
    std::vector<int> bestEpisode;
    qsizetype skipped = 0;
};

// The corrections of one text kind, by reach. The show and episode levels share one index
// (group 0 and 1): one scan tells for most lines that neither applies, and gives both levels'
// keys for a line that only the episode level (or neither) changes.
class CorrectionSet {
public:
    template<typename Pred> CorrectionSet(const QList<SubtitleCorrection> &corrections, Pred belongs)
    {
        CorrectionLevel show;
        CorrectionLevel episode;
        QHash<qint64, CorrectionLevel> sentence;
        for (const SubtitleCorrection &c : corrections) {
            if (!belongs(c))
                continue;
            switch (c.scope) {
            case SubtitleCorrectionScope::Show:
                show.append({ c.k, c.v });
                break;
            case SubtitleCorrectionScope::Episode:
                episode.append({ c.k, c.v });
                break;
            case SubtitleCorrectionScope::Sentence:
                sentence[c.segIdx].append({ c.k, c.v });
                break;
            }
        }
        m_show = sortedLevel(std::move(show));
        m_episode = sortedLevel(std::move(episode));
        QList<QStringView> keys = keysOf(m_show) + keysOf(m_episode);
        QList<quint8> groups(m_show.size(), 0);
        groups.resize(keys.size(), 1);
        m_wide.emplace(keys, groups, true);
        for (auto it = sentence.begin(); it != sentence.end(); ++it)
            m_sentence.emplace(it.key(), LevelMatcher(std::move(it.value())));
    }

    bool isEmpty() const { return m_show.isEmpty() && m_episode.isEmpty() && m_sentence.empty(); }

    // Origins are kept only when the words will be re-timed, and only for a changed text.
    CorrectedText correct(qint64 idx, const QString &text, bool trackOrigins, Scratch &scratch) const
    {
        Work work;
        work.source = &text;
        work.track = trackOrigins;
        if (!m_wide->isEmpty()) {
            const int found = m_wide->scan(text, &scratch.best, &scratch.bestEpisode);
            if (found & 1)
                applyHits(m_show, 0, scratch.best, work);
            // The episode level sees the show level's output.
            if (!work.identity && !m_episode.isEmpty()) {
                if (m_wide->scan(work.text, nullptr, &scratch.bestEpisode) & 2)
                    applyHits(m_episode, int(m_show.size()), scratch.bestEpisode, work);
            } else if (found & 2) {
                applyHits(m_episode, int(m_show.size()), scratch.bestEpisode, work);
            }
        }
        if (!m_sentence.empty())
            if (const auto it = m_sentence.find(idx); it != m_sentence.end())
                applyLevel(it->second, work, scratch.best);
        scratch.skipped += work.skipped;
        // Unchanged: the caller keeps its own text.
        return { std::move(work.text), std::move(work.origins), !work.identity, work.skipped };
    }

private:
    CorrectionLevel m_show;
    CorrectionLevel m_episode;
    std::optional<KeyIndex> m_wide; // the show keys (group 0), then the episode keys (group 1)
    std::unordered_map<qint64, LevelMatcher> m_sentence;
};

Sentence applyToSentence(
    const Sentence &sentence, const CorrectionSet &origin, const CorrectionSet &translation, Scratch &scratch)
{
    std::optional<Sentence> line;
    if (!origin.isEmpty()) {
        const CorrectedText corrected
            = origin.correct(sentence.idx, sentence.text, !sentence.words.isEmpty(), scratch);
        if (corrected.changed) {
            line = sentence.copyWith(corrected.text, std::nullopt,
                sentence.words.isEmpty() ? sentence.words
                                         : mergeCorrectedWords(sentence.text, sentence.words, corrected));
        }
    }
    if (sentence.translation && !translation.isEmpty()) {
        const CorrectedText corrected
            = translation.correct(sentence.idx, *sentence.translation, false, scratch);
        if (corrected.changed)
            line = (line ? *line : sentence).copyWith(std::nullopt, corrected.text);
    }
    return line ? *line : sentence;
}

// A word's text without white space at its ends (as QStringView::trimmed() gives it), inline:
// it runs for every word of a changed line.
QStringView trimmedView(const QString &text)
{
    const QChar *d = text.constData();
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && d[begin].isSpace())
        ++begin;
    while (end > begin && d[end - 1].isSpace())
        --end;
    return QStringView(d + begin, end - begin);
}

struct Span {
    qsizetype start;
    qsizetype end;
    QStringView trimmed; // the word's text
};

bool overlaps(qint64 aStart, qint64 aEnd, qint64 bStart, qint64 bEnd)
{
    return aStart < bEnd && bStart < aEnd;
}

} // namespace

CorrectedText applyCorrectionLevels(const QString &text, const QList<CorrectionLevel> &levels)
{
    std::vector<LevelMatcher> matchers;
    matchers.reserve(size_t(levels.size()));
    for (const CorrectionLevel &level : levels)
        matchers.emplace_back(level);
    std::vector<int> best;
    Work work;
    work.source = &text;
    for (const LevelMatcher &level : matchers)
        applyLevel(level, work, best);
    if (work.identity) {
        work.origins.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            work.origins.append({ i, i + 1, false });
        return { text, std::move(work.origins), false, work.skipped };
    }
    return { std::move(work.text), std::move(work.origins), true, work.skipped };
}

QList<SubtitleWord> mergeCorrectedWords(
    const QString &original, const QList<SubtitleWord> &words, const CorrectedText &corrected)
{
    // Where each word sits in the uncorrected text, in order.
    QVarLengthArray<Span, 32> spans;
    spans.reserve(words.size());
    qsizetype from = 0;
    const QStringView source(original);
    for (const SubtitleWord &w : words) {
        const QStringView trimmed = trimmedView(w.text);
        if (trimmed.isEmpty())
            return {};
        // Usually the word starts at the next unit that is not blank. No occurrence can start
        // on a blank (the trimmed word starts with none), so a match there is the first one.
        qsizetype at = from;
        while (at < source.size() && source[at].isSpace())
            ++at;
        if (trimmed.size() > source.size() - at
            || !sameUnits(source.utf16() + at, trimmed.data(), trimmed.size())) {
            at = source.indexOf(trimmed, from);
            if (at < 0)
                return {};
        }
        spans.append({ at, at + trimmed.size(), trimmed });
        from = at + trimmed.size();
    }

    QVarLengthArray<CorrectionOrigin, 8> changedRanges;
    // Origins never go backwards, so equal ranges are neighbours.
    for (const CorrectionOrigin &o : corrected.origins)
        if (o.changed && (changedRanges.isEmpty() || changedRanges.back() != o))
            changedRanges.append(o);
    // Both lists run forwards (ranges by start and by end, spans without overlaps), so one
    // sweep finds for each range the first word that ends after it starts.
    for (qsizetype r = 0, s = 0; r < changedRanges.size(); ++r) {
        while (s < spans.size() && spans[s].end <= changedRanges[r].start)
            ++s;
        if (s == spans.size()
            || !overlaps(changedRanges[r].start, changedRanges[r].end, spans[s].start, spans[s].end))
            return {};
    }

    QList<SubtitleWord> out;
    out.reserve(words.size());
    qsizetype first = 0;
    qsizetype before = 0; // the changed ranges that start before the current word ends
    while (first < words.size()) {
        qsizetype last = first;
        while (last + 1 < words.size()) {
            // A range touches two neighbouring words when it starts before the first ends and
            // ends after the second starts; of the ranges starting in time the last ends latest.
            const Span a = spans[last];
            const Span b = spans[last + 1];
            while (before < changedRanges.size() && changedRanges[before].start < a.end)
                ++before;
            if (before == 0 || changedRanges[before - 1].end <= b.start)
                break;
            ++last;
        }
        const qint64 rStart = spans[first].start;
        const qint64 rEnd = spans[last].end;
        qsizetype lo = -1;
        qsizetype hi = -1;
        bool anyChanged = false;
        // Origins never go backwards, so the units of this cluster start after every unit that
        // ends before it.
        const auto from = std::partition_point(corrected.origins.cbegin(), corrected.origins.cend(),
            [rStart](const CorrectionOrigin &o) { return o.end <= rStart; });
        for (qsizetype i = from - corrected.origins.cbegin(); i < corrected.origins.size(); ++i) {
            const CorrectionOrigin &o = corrected.origins[i];
            if (o.start >= rEnd)
                break;
            const bool belongs
                = o.changed ? overlaps(o.start, o.end, rStart, rEnd) : (o.start >= rStart && o.start < rEnd);
            if (!belongs)
                continue;
            if (lo < 0)
                lo = i;
            hi = i;
            anyChanged = anyChanged || o.changed;
        }
        if (lo >= 0) {
            const QStringView text = QStringView(corrected.text).mid(lo, hi - lo + 1);
            const QStringView own = spans[first].trimmed;
            if (first == last && !anyChanged && text.size() == own.size()
                && sameUnits(text.utf16(), own.data(), own.size()))
                out.append(words[first]);
            else
                out.append({ text.toString(), words[first].startMs, words[last].endMs, anyChanged });
        }
        first = last + 1;
    }
    return out;
}

QList<Sentence> applySubtitleCorrections(const QList<Sentence> &sentences,
    const QList<SubtitleCorrection> &corrections, const std::optional<QString> &translationLang,
    std::optional<qint64> translationSource)
{
    if (corrections.isEmpty() || sentences.isEmpty())
        return sentences;
    const CorrectionSet origin(
        corrections, [](const SubtitleCorrection &c) { return c.isOrigin() && c.source == 0; });
    const bool translated = translationLang && translationSource;
    const CorrectionSet translation(corrections, [&](const SubtitleCorrection &c) {
        return translated && c.lang == *translationLang && c.source == *translationSource;
    });
    if (origin.isEmpty() && translation.isEmpty())
        return sentences;
    Scratch scratch;
    QList<Sentence> out;
    out.reserve(sentences.size());
    for (const Sentence &s : sentences)
        out.append(applyToSentence(s, origin, translation, scratch));
    if (scratch.skipped > 0)
        Log::warning(u"[Subtitle] Skipped %1 correction(s) that would grow a line past its bound"_s.arg(
            scratch.skipped));
    return out;
}
