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

// The pairs of one level, sorted, with an index for finding the pair that starts at a
// position without trying every key there (a show can carry hundreds of corrections).
class LevelMatcher {
public:
    explicit LevelMatcher(CorrectionLevel pairs)
        : m_pairs(std::move(pairs))
    {
        std::stable_sort(
            m_pairs.begin(), m_pairs.end(), [](const CorrectionPair &a, const CorrectionPair &b) {
                if (a.key.size() != b.key.size())
                    return a.key.size() > b.key.size();
                return a.key < b.key; // UTF-16 code-unit order
            });
        m_masks.reserve(size_t(m_pairs.size()));
        m_heads.reserve(size_t(m_pairs.size()));
        for (const CorrectionPair &p : std::as_const(m_pairs)) {
            m_masks.push_back(unitMask(p.key));
            m_heads.push_back(
                { p.key.isEmpty() ? char16_t(0) : p.key[0].unicode(), p.key.size(), p.key.constData() });
        }
        if (m_pairs.size() <= linearLimit)
            return;
        m_indexed = true;
        m_singleBits.assign(bitmapWords, 0);
        m_doubleBits.assign(bitmapWords, 0);
        for (int i = 0; i < int(m_pairs.size()); ++i) {
            const QString &key = m_pairs[i].key;
            if (key.size() == 1) {
                const char16_t u = key[0].unicode();
                setBit(m_singleBits, u);
                m_byUnit[u].append(i);
            } else if (key.size() >= 2) {
                const quint32 k = twoUnits(key.constData());
                setBit(m_doubleBits, bucket(k));
                m_byTwoUnits[k].append(i);
            }
        }
    }

    // Moves keep the keys' storage (m_heads points into it); copies are not needed.
    LevelMatcher(LevelMatcher &&) = default;
    LevelMatcher(const LevelMatcher &) = delete;
    LevelMatcher &operator=(const LevelMatcher &) = delete;

    bool isEmpty() const { return m_pairs.isEmpty(); }
    const CorrectionPair &pair(int i) const { return m_pairs[i]; }

    // Which code units a text holds, as 256 bits (Latin-1 exactly, others hashed): a key can
    // only occur in a text whose mask covers the key's, which rules out most keys for most
    // lines before any scanning.
    // The units and the pairs of neighbouring units a text holds, as 256 bits each (Latin-1
    // units exactly, the rest hashed): a key can only occur in a text whose mask covers the
    // key's, which rules out most keys for most lines before any scanning.
    struct Mask {
        quint64 bits[8] = {};
        static unsigned unitBit(char16_t u) { return u < 256 ? u : (u * 2654435761u) >> 24; }
        static unsigned pairBit(char16_t a, char16_t b)
        {
            return 256 + (((a * 31u) ^ b) * 2654435761u >> 24);
        }
        bool covers(const Mask &key) const
        {
            quint64 missing = 0;
            for (int i = 0; i < 8; ++i)
                missing |= key.bits[i] & ~bits[i];
            return missing == 0;
        }
    };
    static Mask unitMask(QStringView text)
    {
        // The words stay in registers: an indexed store per unit would chain memory writes.
        // Units go to words 0-3, pairs to words 4-7; each picks its word without a branch.
        quint64 w[8] = {};
        const auto set = [](quint64 *words, unsigned b) {
            const quint64 bit = quint64(1) << (b & 63);
            const unsigned k = b >> 6 & 3;
            for (unsigned i = 0; i < 4; ++i)
                words[i] |= bit & (quint64(0) - quint64(k == i));
        };
        char16_t previous = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            set(w, Mask::unitBit(u));
            if (i > 0)
                set(w + 4, Mask::pairBit(previous, u));
            previous = u;
        }
        Mask m;
        for (int i = 0; i < 8; ++i)
            m.bits[i] = w[i];
        return m;
    }

    char16_t firstUnit(int i) const { return m_heads[size_t(i)].first; }

    // The pairs, in sorted order, that may occur in a text with this mask; false when there
    // are more than `Candidates` holds (then match() over the whole level is used).
    template<typename Candidates> bool candidates(const Mask &textMask, Candidates &out) const
    {
        for (int i = 0; i < int(m_masks.size()); ++i) {
            if (!textMask.covers(m_masks[size_t(i)]) || m_heads[size_t(i)].size == 0)
                continue;
            if (out.size() == out.capacity())
                return false;
            out.push_back(i);
        }
        return true;
    }

    // The first of `candidates` whose key occurs at `pos`; -1 when none does.
    template<typename Candidates>
    int matchAmong(const Candidates &candidates, const QChar *text, qsizetype size, qsizetype pos) const
    {
        const char16_t u = text[pos].unicode();
        for (int i : candidates) {
            const Head &h = m_heads[size_t(i)];
            if (h.first == u && h.size <= size - pos
                && std::memcmp(text + pos, h.data, size_t(h.size) * sizeof(QChar)) == 0)
                return i;
        }
        return -1;
    }

    // The first pair, in sorted order, whose key occurs at `pos`; -1 when none does.
    int match(const QChar *text, qsizetype size, qsizetype pos) const
    {
        if (!m_indexed) {
            for (int i = 0; i < int(m_pairs.size()); ++i)
                if (occursAt(m_pairs[i].key, text, size, pos))
                    return i;
            return -1;
        }
        int best = INT_MAX;
        const char16_t u = text[pos].unicode();
        if (testBit(m_singleBits, u))
            if (const auto it = m_byUnit.constFind(u); it != m_byUnit.constEnd())
                best = it->first();
        if (pos + 1 < size) {
            const quint32 k = twoUnits(text + pos);
            if (testBit(m_doubleBits, bucket(k))) {
                const auto it = m_byTwoUnits.constFind(k);
                if (it != m_byTwoUnits.constEnd())
                    for (int i : *it) {
                        if (i >= best)
                            break;
                        if (occursAt(m_pairs[i].key, text, size, pos)) {
                            best = i;
                            break;
                        }
                    }
            }
        }
        return best == INT_MAX ? -1 : best;
    }

private:
    static constexpr qsizetype linearLimit = 8;
    static constexpr size_t bitmapWords = 65536 / 64;

    static quint32 twoUnits(const QChar *p) { return quint32(p[0].unicode()) << 16 | p[1].unicode(); }
    static quint16 bucket(quint32 k) { return quint16((k * 2654435761u) >> 16); }
    static void setBit(std::vector<quint64> &bits, quint16 i) { bits[i >> 6] |= quint64(1) << (i & 63); }
    static bool testBit(const std::vector<quint64> &bits, quint16 i) { return bits[i >> 6] >> (i & 63) & 1; }

    static bool occursAt(const QString &key, const QChar *text, qsizetype size, qsizetype pos)
    {
        const qsizetype n = key.size();
        return n > 0 && n <= size - pos && text[pos] == key[0]
            && std::memcmp(text + pos, key.constData(), size_t(n) * sizeof(QChar)) == 0;
    }

    // The first unit, length and data of each key, side by side for the scan.
    struct Head {
        char16_t first;
        qsizetype size;
        const QChar *data;
    };

    CorrectionLevel m_pairs;
    std::vector<Mask> m_masks;
    std::vector<Head> m_heads;
    bool m_indexed = false;
    std::vector<quint64> m_singleBits;
    std::vector<quint64> m_doubleBits;
    QHash<char16_t, QList<int>> m_byUnit;
    QHash<quint32, QList<int>> m_byTwoUnits;
};

// A text being corrected. While nothing has been replaced the origins are implied (unit i
// comes from [i, i + 1)), so untouched lines cost no allocation.
struct Work {
    QString text;
    QList<CorrectionOrigin> origins;
    bool identity = true;
    bool track = true; // false: only the text is wanted
    std::optional<LevelMatcher::Mask> mask; // of `text`, once computed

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
        if (std::memcmp(text.data() + at, key.data(), size_t(n) * sizeof(QChar)) == 0)
            return at;
        from = at + 1;
    }
    return -1;
}

bool applyLevel(const LevelMatcher &level, Work &work)
{
    const QString &text = work.text;
    const qsizetype size = text.size();
    const QChar *data = text.constData();
    QString out;
    QList<CorrectionOrigin> outOrigins;
    bool any = false;
    qsizetype copied = 0;
    qsizetype pos = 0;
    QVarLengthArray<int, 16> few;
    if (!work.mask)
        work.mask = LevelMatcher::unitMask(text);
    const bool narrowed = level.candidates(*work.mask, few);
    if (narrowed && few.isEmpty())
        return false;
    // With few candidates, jump from one occurrence to the next (QStringView::indexOf) rather
    // than trying every position: the earliest occurrence wins, and at one position the first
    // candidate in sorted order.
    QVarLengthArray<qsizetype, 16> next;
    const QStringView view(data, size);
    if (narrowed)
        for (int i : few)
            next.append(nextOccurrence(view, level.pair(i).key, 0));
    while (pos < size) {
        int hit = -1;
        if (narrowed) {
            qsizetype at = -1;
            for (qsizetype k = 0; k < few.size(); ++k)
                if (next[k] >= 0 && (at < 0 || next[k] < at)) {
                    at = next[k];
                    hit = few[k];
                }
            if (at < 0)
                break;
            pos = at;
        } else {
            hit = level.match(data, size, pos);
            if (hit < 0) {
                ++pos;
                continue;
            }
        }
        if (!any) {
            any = true;
            out.reserve(size + 16);
            if (work.track)
                outOrigins.reserve(size + 16);
        }
        out.append(QStringView(data + copied, pos - copied));
        const CorrectionPair &pair = level.pair(hit);
        const qsizetype end = pos + pair.key.size();
        out.append(pair.value);
        if (work.track) {
            for (qsizetype j = copied; j < pos; ++j)
                outOrigins.append(work.originAt(j));
            CorrectionOrigin merged = work.originAt(pos);
            for (qsizetype j = pos + 1; j < end; ++j) {
                const CorrectionOrigin o = work.originAt(j);
                merged.start = std::min(merged.start, o.start);
                merged.end = std::max(merged.end, o.end);
            }
            merged.changed = true;
            for (qsizetype j = 0; j < pair.value.size(); ++j)
                outOrigins.append(merged);
        }
        pos = end;
        copied = end;
        if (narrowed)
            for (qsizetype k = 0; k < few.size(); ++k)
                if (next[k] >= 0 && next[k] < pos)
                    next[k] = nextOccurrence(view, level.pair(few[k]).key, pos);
    }
    if (!any)
        return false;
    out.append(QStringView(data + copied, size - copied));
    if (work.track)
        for (qsizetype j = copied; j < size; ++j)
            outOrigins.append(work.originAt(j));
    work.text = std::move(out);
    work.origins = std::move(outOrigins);
    work.identity = false;
    work.mask.reset();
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
    Work work { text, {}, true, trackOrigins, std::nullopt };
    bool changed = false;
    for (const LevelMatcher *level : levels)
        changed = applyLevel(*level, work) || changed;
    return { std::move(work.text), std::move(work.origins), changed };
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
        if (!show.isEmpty())
            m_show.emplace(std::move(show));
        if (!episode.isEmpty())
            m_episode.emplace(std::move(episode));
        for (auto it = sentence.begin(); it != sentence.end(); ++it)
            m_sentence.emplace(it.key(), LevelMatcher(std::move(it.value())));
    }

    bool isEmpty() const { return !m_show && !m_episode && m_sentence.empty(); }

    Levels levelsFor(qint64 idx) const
    {
        Levels out;
        if (m_show)
            out.add(&*m_show);
        if (m_episode)
            out.add(&*m_episode);
        if (!m_sentence.empty())
            if (const auto it = m_sentence.find(idx); it != m_sentence.end())
                out.add(&it->second);
        return out;
    }

private:
    std::optional<LevelMatcher> m_show;
    std::optional<LevelMatcher> m_episode;
    std::unordered_map<qint64, LevelMatcher> m_sentence;
};

Sentence applyToSentence(
    const Sentence &sentence, const CorrectionSet &origin, const CorrectionSet &translation)
{
    std::optional<Sentence> line;
    const Levels originLevels = origin.levelsFor(sentence.idx);
    if (!originLevels.isEmpty()) {
        const CorrectedText corrected = correct(sentence.text, originLevels, !sentence.words.isEmpty());
        if (corrected.changed) {
            line = sentence.copyWith(corrected.text, std::nullopt,
                sentence.words.isEmpty() ? sentence.words
                                         : mergeCorrectedWords(sentence.text, sentence.words, corrected));
        }
    }
    if (sentence.translation) {
        const Levels levels = translation.levelsFor(sentence.idx);
        if (!levels.isEmpty()) {
            const CorrectedText corrected = correct(*sentence.translation, levels, false);
            if (corrected.changed)
                line = (line ? *line : sentence).copyWith(std::nullopt, corrected.text);
        }
    }
    return line ? *line : sentence;
}

struct Span {
    qsizetype start;
    qsizetype end;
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
    Work work { text, {}, true, true, std::nullopt };
    bool changed = false;
    for (const LevelMatcher &level : matchers)
        changed = applyLevel(level, work) || changed;
    if (work.identity) {
        work.origins.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            work.origins.append({ i, i + 1, false });
    }
    return { std::move(work.text), std::move(work.origins), changed };
}

QList<SubtitleWord> mergeCorrectedWords(
    const QString &original, const QList<SubtitleWord> &words, const CorrectedText &corrected)
{
    // Where each word sits in the uncorrected text, in order.
    QVarLengthArray<Span, 32> spans;
    spans.reserve(words.size());
    qsizetype from = 0;
    for (const SubtitleWord &w : words) {
        const QStringView trimmed = QStringView(w.text).trimmed();
        if (trimmed.isEmpty())
            return {};
        const qsizetype at = original.indexOf(trimmed, from);
        if (at < 0)
            return {};
        spans.append({ at, at + trimmed.size() });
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
            if (first == last && !anyChanged && text == QStringView(words[first].text).trimmed())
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
