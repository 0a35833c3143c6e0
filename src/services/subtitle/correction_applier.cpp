#include "services/subtitle/correction_applier.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

bool sameUnits(const char16_t *a, const QChar *b, qsizetype n)
{
    // Keys are a few units long: a plain loop beats a call to memcmp.
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i].unicode())
            return false;
    return true;
}

// Where keys occur in a text, found in one pass over it: keys of two units or more by their
// first two units in a small open-addressed table, one-unit keys in a bitmap. Each key is
// given as an id; the answer is exact (no key is reported that does not occur).
class KeyFinder {
public:
    void add(const QString &key, int id)
    {
        if (key.size() == 1) {
            if (m_singleBits.empty())
                m_singleBits.assign(65536 / 64, 0);
            const char16_t u = key[0].unicode();
            m_singleBits[u >> 6] |= quint64(1) << (u & 63);
            m_singles.push_back({ u, id });
        } else if (key.size() >= 2) {
            m_pending.push_back({ pairOf(key.constData()), { key, id } });
        }
    }

    void build()
    {
        std::stable_sort(m_singles.begin(), m_singles.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
        std::stable_sort(m_pending.begin(), m_pending.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
        size_t distinct = 0;
        for (size_t i = 0; i < m_pending.size(); ++i)
            distinct += i == 0 || m_pending[i].first != m_pending[i - 1].first;
        int bits = 4;
        while ((size_t(1) << bits) < distinct * 4) // at most a quarter full: misses end at once
            ++bits;
        m_shift = 32 - bits;
        m_slots.assign(size_t(1) << bits, Slot {});
        if (!m_pending.empty())
            m_pairBits.assign(65536 / 64, 0);
        m_keys.reserve(m_pending.size());
        for (size_t i = 0; i < m_pending.size();) {
            const quint32 pair = m_pending[i].first;
            Slot slot { pair, quint32(m_keys.size()), 0 };
            for (; i < m_pending.size() && m_pending[i].first == pair; ++i)
                m_keys.push_back(m_pending[i].second);
            slot.count = quint32(m_keys.size()) - slot.begin;
            setBit(m_pairBits, pair);
            size_t at = hashOf(pair, m_shift);
            while (m_slots[at].count)
                at = (at + 1) & (m_slots.size() - 1);
            m_slots[at] = slot;
        }
        m_strided = m_singles.empty() && !m_keys.empty()
            && std::all_of(m_keys.begin(), m_keys.end(), [](const Key &k) { return k.text.size() >= 3; });
        if (m_strided) {
            m_strideBits.assign(65536 / 64, 0);
            for (const Key &k : m_keys) {
                setBit(m_strideBits, pairOf(k.text.constData()));
                setBit(m_strideBits, pairOf(k.text.constData() + 1));
            }
        }
        m_pending = {};
    }

    // Calls found(id, position) for occurrences, each key's in text order (one-unit keys first);
    // stops when it returns false. Returns false when stopped.
    template<typename Found> bool scan(QStringView text, Found &&found) const
    {
        const char16_t *d = text.utf16();
        const qsizetype n = text.size();
        if (!m_singles.empty())
            for (qsizetype i = 0; i < n; ++i)
                if (m_singleBits[d[i] >> 6] >> (d[i] & 63) & 1) {
                    const auto range = std::equal_range(m_singles.begin(), m_singles.end(),
                        std::pair<char16_t, int> { d[i], 0 },
                        [](const auto &a, const auto &b) { return a.first < b.first; });
                    for (auto it = range.first; it != range.second; ++it)
                        if (!found(it->second, i))
                            return false;
                }
        if (m_keys.empty() || n < 2)
            return true;
        const Slot *table = m_slots.data();
        const quint64 *seen = m_pairBits.data();
        const size_t wrap = m_slots.size() - 1;
        const int shift = m_shift;
        // The keys starting at i whose first two units are `pair`.
        const auto probe = [&](qsizetype i, quint32 pair) {
            for (size_t at = hashOf(pair, shift); table[at].count; at = (at + 1) & wrap) {
                if (table[at].pair != pair)
                    continue;
                for (quint32 k = table[at].begin, end = k + table[at].count; k < end; ++k) {
                    const Key &key = m_keys[k];
                    if (key.text.size() <= n - i
                        && sameUnits(d + i + 2, key.text.constData() + 2, key.text.size() - 2)
                        && !found(key.id, i))
                        return false;
                }
                break;
            }
            return true;
        };
        // Most pairs of units start no key: one bit of their hash tells. Four positions at a
        // time, with one branch for the four.
        const auto pairAt = [d](qsizetype i) {
            quint32 pair;
            std::memcpy(&pair, d + i, sizeof pair); // packed as pairOf() packs a key's
            return pair;
        };
        const auto bitOf = [seen](quint32 pair) {
            const quint32 h = (pair * 2654435761u) >> 16;
            return seen[h >> 6] >> (h & 63) & 1;
        };
        if (m_strided) {
            // Every key has three units or more, so an occurrence at i covers the pair at i (i
            // even) or at i + 1 (i odd): only the pairs at even positions need a look, against a
            // filter of each key's first and second pairs. Each position is probed at most once,
            // in text order.
            const quint64 *either = m_strideBits.data();
            const auto hit = [either, &pairAt](qsizetype j) {
                const quint32 h = (pairAt(j) * 2654435761u) >> 16;
                return either[h >> 6] >> (h & 63) & 1;
            };
            const auto probeNear = [&](qsizetype j) {
                if (j > 0)
                    if (const quint32 p = pairAt(j - 1); bitOf(p) && !probe(j - 1, p))
                        return false;
                const quint32 p = pairAt(j);
                return !bitOf(p) || probe(j, p);
            };
            qsizetype j = 0;
            for (; j + 8 <= n; j += 8) {
                if (!(hit(j) | hit(j + 2) | hit(j + 4) | hit(j + 6)))
                    continue;
                if ((hit(j) && !probeNear(j)) || (hit(j + 2) && !probeNear(j + 2))
                    || (hit(j + 4) && !probeNear(j + 4)) || (hit(j + 6) && !probeNear(j + 6)))
                    return false;
            }
            for (; j + 2 <= n; j += 2)
                if (hit(j) && !probeNear(j))
                    return false;
            return true;
        }
        const qsizetype last = n - 1; // positions with a unit after them
        qsizetype i = 0;
        for (; i + 4 <= last; i += 4) {
            const quint32 p0 = pairAt(i), p1 = pairAt(i + 1), p2 = pairAt(i + 2), p3 = pairAt(i + 3);
            if (!(bitOf(p0) | bitOf(p1) | bitOf(p2) | bitOf(p3)))
                continue;
            if ((bitOf(p0) && !probe(i, p0)) || (bitOf(p1) && !probe(i + 1, p1))
                || (bitOf(p2) && !probe(i + 2, p2)) || (bitOf(p3) && !probe(i + 3, p3)))
                return false;
        }
        for (; i < last; ++i)
            if (const quint32 p = pairAt(i); bitOf(p) && !probe(i, p))
                return false;
        return true;
    }

    bool occursIn(QStringView text) const
    {
        return !scan(text, [](int, qsizetype) { return false; });
    }

private:
    struct Key {
        QString text;
        int id;
    };
    struct Slot {
        quint32 pair = 0;
        quint32 begin = 0;
        quint32 count = 0; // 0: free
    };
    static quint32 pairOf(const void *p)
    {
        quint32 pair;
        std::memcpy(&pair, p, sizeof pair);
        return pair;
    }
    static void setBit(std::vector<quint64> &bits, quint32 pair)
    {
        const quint32 h = (pair * 2654435761u) >> 16;
        bits[h >> 6] |= quint64(1) << (h & 63);
    }
    static size_t hashOf(quint32 pair, int shift) { return size_t((pair * 2654435761u) >> shift); }

    std::vector<std::pair<quint32, Key>> m_pending;
    std::vector<Slot> m_slots;
    std::vector<Key> m_keys;
    std::vector<quint64> m_pairBits; // 65536 bits: hashes of the pairs that start a key
    std::vector<quint64> m_singleBits; // 65536 bits, only with one-unit keys
    std::vector<std::pair<char16_t, int>> m_singles;
    std::vector<quint64> m_strideBits; // the first and second pairs of each key, when m_strided
    bool m_strided = false; // every key has three units or more
    int m_shift = 28;
};

// The pairs of one level, sorted (longer key first, then code-unit order, then list order).
class LevelMatcher {
public:
    // Levels this small are searched key by key; larger ones through their KeyFinder.
    static constexpr qsizetype directLimit = 2;

    explicit LevelMatcher(CorrectionLevel pairs)
        : m_pairs(std::move(pairs))
    {
        std::stable_sort(
            m_pairs.begin(), m_pairs.end(), [](const CorrectionPair &a, const CorrectionPair &b) {
                if (a.key.size() != b.key.size())
                    return a.key.size() > b.key.size();
                return a.key < b.key; // UTF-16 code-unit order
            });
        if (m_pairs.size() <= directLimit)
            return;
        for (int i = 0; i < int(m_pairs.size()); ++i)
            m_finder.add(m_pairs[i].key, i);
        m_finder.build();
    }

    LevelMatcher(LevelMatcher &&) = default;
    LevelMatcher(const LevelMatcher &) = delete;
    LevelMatcher &operator=(const LevelMatcher &) = delete;

    qsizetype size() const { return m_pairs.size(); }
    const CorrectionPair &pair(int i) const { return m_pairs[i]; }
    bool direct() const { return m_pairs.size() <= directLimit; }
    const KeyFinder &finder() const { return m_finder; }

private:
    CorrectionLevel m_pairs;
    KeyFinder m_finder;
};

// A text being corrected. While nothing has been replaced it is the caller's text (not even a
// reference count is taken) and the origins are implied (unit i comes from [i, i + 1)).
struct Work {
    const QString *source = nullptr;
    QString text; // once a level changed it
    QList<CorrectionOrigin> origins;
    bool identity = true;
    bool track = true; // false: only the text is wanted

    const QString &current() const { return identity ? *source : text; }
    CorrectionOrigin originAt(qsizetype i) const
    {
        return identity ? CorrectionOrigin { i, i + 1, false } : origins[i];
    }
};

// The first position >= from where `key` occurs, or -1. Keys are short and lines are short:
// a scan for the first unit (vectorised in Qt) beats the general substring search's set-up.
qsizetype nextOccurrence(QStringView text, QStringView key, qsizetype from)
{
    const qsizetype n = key.size();
    const QChar first = key.front();
    while (from + n <= text.size()) {
        const qsizetype at = text.indexOf(first, from);
        if (at < 0 || at + n > text.size())
            return -1;
        if (sameUnits(text.utf16() + at, key.data(), n))
            return at;
        from = at + 1;
    }
    return -1;
}

// The pairs of a level that occur in a text, each with its first position, in sorted order.
struct Candidates {
    QVarLengthArray<int, 16> ids;
    QVarLengthArray<qsizetype, 16> next;
};

bool applyLevel(const LevelMatcher &level, Work &work)
{
    const QString &text = work.current();
    const qsizetype size = text.size();
    const QChar *data = text.constData();
    const QStringView view(data, size);

    Candidates found;
    if (level.direct()) {
        for (int i = 0; i < int(level.size()); ++i) {
            if (level.pair(i).key.isEmpty())
                continue;
            const qsizetype at = nextOccurrence(view, level.pair(i).key, 0);
            if (at >= 0) {
                found.ids.append(i);
                found.next.append(at);
            }
        }
    } else {
        level.finder().scan(view, [&found](int id, qsizetype at) {
            if (std::find(found.ids.begin(), found.ids.end(), id) == found.ids.end()) {
                found.ids.append(id);
                found.next.append(at);
            }
            return true;
        });
        // Sorted order decides between keys at one position.
        for (qsizetype a = 1; a < found.ids.size(); ++a)
            for (qsizetype b = a; b > 0 && found.ids[b - 1] > found.ids[b]; --b) {
                std::swap(found.ids[b - 1], found.ids[b]);
                std::swap(found.next[b - 1], found.next[b]);
            }
    }
    if (found.ids.isEmpty())
        return false;

    // Jump from one occurrence to the next: the earliest wins, and at one position the first
    // in sorted order. What a replacement wrote is never looked at again.
    QVarLengthArray<std::pair<qsizetype, int>, 8> hits; // position, pair
    qsizetype outSize = size;
    for (qsizetype end = 0;;) {
        qsizetype at = -1;
        int hit = -1;
        for (qsizetype k = 0; k < found.ids.size(); ++k)
            if (found.next[k] >= 0 && (at < 0 || found.next[k] < at)) {
                at = found.next[k];
                hit = found.ids[k];
            }
        if (at < 0)
            break;
        const CorrectionPair &pair = level.pair(hit);
        hits.append({ at, hit });
        outSize += pair.value.size() - pair.key.size();
        end = at + pair.key.size();
        for (qsizetype k = 0; k < found.ids.size(); ++k)
            if (found.next[k] >= 0 && found.next[k] < end)
                found.next[k] = nextOccurrence(view, level.pair(found.ids[k]).key, end);
    }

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
        const CorrectionPair &pair = level.pair(hit);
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

// The levels that apply to one line, at most three.
struct Levels {
    const LevelMatcher *items[3] = {};
    int count = 0;
    bool isEmpty() const { return count == 0; }
    void add(const LevelMatcher *m) { items[count++] = m; }
    const LevelMatcher *const *begin() const { return items; }
    const LevelMatcher *const *end() const { return items + count; }
};

// Origins are kept only when the words will be re-timed, and only for a changed text.
CorrectedText correct(const QString &text, const Levels &levels, bool trackOrigins)
{
    Work work;
    work.source = &text;
    work.track = trackOrigins;
    for (const LevelMatcher *level : levels)
        applyLevel(*level, work);
    // Unchanged: the caller keeps its own text.
    return { std::move(work.text), std::move(work.origins), !work.identity };
}

// The corrections of one text kind, by reach.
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
        for (const CorrectionPair &p : std::as_const(show))
            m_wide.add(p.key, 0);
        for (const CorrectionPair &p : std::as_const(episode))
            m_wide.add(p.key, 0);
        m_wide.build();
        if (!show.isEmpty())
            m_show.emplace(std::move(show));
        if (!episode.isEmpty())
            m_episode.emplace(std::move(episode));
        for (auto it = sentence.begin(); it != sentence.end(); ++it)
            m_sentence.emplace(it.key(), LevelMatcher(std::move(it.value())));
    }

    bool isEmpty() const { return !m_show && !m_episode && m_sentence.empty(); }

    // The levels that may change `text`: the show and episode levels only when one of their
    // keys occurs in it (else neither can change it: the show level leaves it as it is).
    Levels levelsFor(qint64 idx, const QString &text) const
    {
        Levels out;
        if ((m_show || m_episode) && m_wide.occursIn(text)) {
            if (m_show)
                out.add(&*m_show);
            if (m_episode)
                out.add(&*m_episode);
        }
        if (!m_sentence.empty())
            if (const auto it = m_sentence.find(idx); it != m_sentence.end())
                out.add(&it->second);
        return out;
    }

private:
    KeyFinder m_wide; // the keys of the show and episode levels
    std::optional<LevelMatcher> m_show;
    std::optional<LevelMatcher> m_episode;
    std::unordered_map<qint64, LevelMatcher> m_sentence;
};

Sentence applyToSentence(
    const Sentence &sentence, const CorrectionSet &origin, const CorrectionSet &translation)
{
    std::optional<Sentence> line;
    const Levels originLevels = origin.levelsFor(sentence.idx, sentence.text);
    if (!originLevels.isEmpty()) {
        const CorrectedText corrected = correct(sentence.text, originLevels, !sentence.words.isEmpty());
        if (corrected.changed) {
            line = sentence.copyWith(corrected.text, std::nullopt,
                sentence.words.isEmpty() ? sentence.words
                                         : mergeCorrectedWords(sentence.text, sentence.words, corrected));
        }
    }
    if (sentence.translation) {
        const Levels levels = translation.levelsFor(sentence.idx, *sentence.translation);
        if (!levels.isEmpty()) {
            const CorrectedText corrected = correct(*sentence.translation, levels, false);
            if (corrected.changed)
                line = (line ? *line : sentence).copyWith(std::nullopt, corrected.text);
        }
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
    Work work;
    work.source = &text;
    for (const LevelMatcher &level : matchers)
        applyLevel(level, work);
    if (work.identity) {
        work.origins.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            work.origins.append({ i, i + 1, false });
        return { text, std::move(work.origins), false };
    }
    return { std::move(work.text), std::move(work.origins), true };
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
    for (const CorrectionOrigin &r : changedRanges) {
        const bool touchesWord = std::any_of(spans.begin(), spans.end(),
            [&](const Span &s) { return overlaps(r.start, r.end, s.start, s.end); });
        if (!touchesWord)
            return {};
    }

    QList<SubtitleWord> out;
    out.reserve(words.size());
    qsizetype first = 0;
    while (first < words.size()) {
        qsizetype last = first;
        while (last + 1 < words.size()) {
            const Span a = spans[last];
            const Span b = spans[last + 1];
            const bool bridged
                = std::any_of(changedRanges.begin(), changedRanges.end(), [&](const CorrectionOrigin &r) {
                      return overlaps(r.start, r.end, a.start, a.end)
                          && overlaps(r.start, r.end, b.start, b.end);
                  });
            if (!bridged)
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
    QList<Sentence> out;
    out.reserve(sentences.size());
    for (const Sentence &s : sentences)
        out.append(applyToSentence(s, origin, translation));
    return out;
}
