#include "services/subtitle/correction_applier.h"

#include <QHash>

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

    bool isEmpty() const { return m_pairs.isEmpty(); }
    const CorrectionPair &pair(int i) const { return m_pairs[i]; }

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

    CorrectionLevel m_pairs;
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

    CorrectionOrigin originAt(qsizetype i) const
    {
        return identity ? CorrectionOrigin { i, i + 1, false } : origins[i];
    }
};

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
    while (pos < size) {
        const int hit = level.match(data, size, pos);
        if (hit < 0) {
            ++pos;
            continue;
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
    Work work { text, {}, true, trackOrigins };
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
    Work work { text, {}, true, true };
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
    QList<Span> spans;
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

    QList<CorrectionOrigin> changedRanges;
    for (const CorrectionOrigin &o : corrected.origins)
        if (o.changed && !changedRanges.contains(o))
            changedRanges.append(o);
    for (const CorrectionOrigin &r : changedRanges) {
        const bool touchesWord = std::any_of(spans.begin(), spans.end(),
            [&](const Span &s) { return overlaps(r.start, r.end, s.start, s.end); });
        if (!touchesWord)
            return {};
    }

    QList<SubtitleWord> out;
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
        for (qsizetype i = 0; i < corrected.origins.size(); ++i) {
            const CorrectionOrigin &o = corrected.origins[i];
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
            const QString text = corrected.text.mid(lo, hi - lo + 1);
            if (first == last && !anyChanged && text == QStringView(words[first].text).trimmed())
                out.append(words[first]);
            else
                out.append({ text, words[first].startMs, words[last].endMs, anyChanged });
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
