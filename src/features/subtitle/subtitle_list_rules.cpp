/*
 * Pure functions over sentence indexes, ad breaks and the display mode, with no state kept between
 * calls. The list made by visibleRows is the base: it is ascending, and anchorRow and positionOf
 * binary-search it to turn a sentence index into a row position. rowState and initialRow then work
 * from the anchor's position, while lingers and explainSubjectFor go through positionOf, so they
 * count neighbours in visible rows, not in sentences.
 */
#include "subtitle_list_rules.h"

#include <algorithm>

namespace SubtitleListRules {

QList<int> visibleRows(qsizetype sentenceCount, const QList<SubtitleAdBreak> &adBreaks)
{
    QList<int> rows;
    rows.reserve(sentenceCount);
    for (qsizetype i = 0; i < sentenceCount; ++i) {
        // A break is half-open: firstSentence 2 with endSentence 4 hides sentences 2 and 3 and
        // keeps 4.
        const bool hidden = std::any_of(adBreaks.begin(), adBreaks.end(),
            [i](const SubtitleAdBreak &b) { return b.firstSentence <= i && i < b.endSentence; });
        if (!hidden)
            rows << int(i);
    }
    return rows;
}

std::optional<int> anchorRow(const QList<int> &rows, std::optional<qsizetype> currentIndex,
    std::optional<qsizetype> currentAdBreak, const QList<SubtitleAdBreak> &adBreaks)
{
    const bool inBreak = currentAdBreak.has_value();
    std::optional<qsizetype> target;
    if (!inBreak)
        target = currentIndex;
    else if (*currentAdBreak >= 0 && *currentAdBreak < adBreaks.size())
        target = adBreaks[*currentAdBreak].endSentence;
    if (!target)
        return std::nullopt;
    // With rows 0, 1, 4, 5 and a break over 2 to 4, the target is sentence 4 and the result is
    // position 2. lower_bound also copes with a target that is itself hidden by an adjoining
    // break: it lands on the next visible row.
    const auto it = std::lower_bound(rows.begin(), rows.end(), *target);
    if (it == rows.end()) {
        if (inBreak && !rows.isEmpty())
            return int(rows.size() - 1);
        return std::nullopt;
    }
    // Outside a break only an exact match counts; a hidden current sentence gives no anchor rather
    // than its neighbour.
    if (!inBreak && *it != *target)
        return std::nullopt;
    return int(it - rows.begin());
}

RowState rowState(int position, std::optional<int> anchor, bool inAdBreak)
{
    if (!inAdBreak && anchor && position == *anchor)
        return RowState::Current;
    // Inside a break the anchor is the first row still to come, so it counts as upcoming along
    // with those after it. With no anchor, every row is upcoming.
    if (!anchor || position >= *anchor)
        return RowState::Upcoming;
    return RowState::Played;
}

bool needsFollowScroll(const RowEdges &anchor, const RowEdges &lastRow)
{
    if (anchor.laidOut && anchor.leading >= 0 && anchor.leading <= comfortableBandEnd && anchor.trailing <= 1)
        return false;
    // An anchor at 0.8 to 0.9 is below the band, yet needs no scroll if the last row ends at 1 or
    // above, as the list has nothing further to bring up. If the last row ends at 1.3, the scroll
    // is due.
    const bool partlyVisible = anchor.laidOut && anchor.leading < 1 && anchor.trailing > 0;
    const bool endSettled = lastRow.laidOut && lastRow.trailing <= 1;
    return !(partlyVisible && endSettled);
}

int initialRow(std::optional<int> anchor, int rowCount)
{
    if (rowCount <= 0)
        return 0;
    return std::clamp(anchor.value_or(0), 0, rowCount - 1);
}

int positionOf(const QList<int> &rows, qsizetype sentenceIndex)
{
    const auto it = std::lower_bound(rows.begin(), rows.end(), sentenceIndex);
    return it != rows.end() && *it == sentenceIndex ? int(it - rows.begin()) : -1;
}

bool lingers(const QList<int> &rows, std::optional<qsizetype> previous, std::optional<qsizetype> current)
{
    if (!previous || !current)
        return false;
    // With rows 0, 1, 4, going from sentence 1 to 4 is position 1 to 2, so it lingers although the
    // sentence index jumps by three.
    const int from = positionOf(rows, *previous);
    const int to = positionOf(rows, *current);
    return to == from + 1;
}

std::optional<ExplainSubject> explainSubjectFor(const QList<Sentence> &sentences, const QList<int> &rows,
    const std::optional<QString> &episodeId, qsizetype index, ExplainTarget target, const QString &targetText)
{
    if (!episodeId || episodeId->isEmpty() || index < 0 || index >= sentences.size())
        return std::nullopt;
    const Sentence &s = sentences[index];
    ExplainSubject subject;
    subject.episodeId = *episodeId;
    subject.startMs = s.startMs;
    subject.sentence = s.text;
    subject.target = target;
    subject.targetText = targetText.trimmed();
    // A sentence hidden in an ad break still yields a subject, only with no neighbours.
    const int pos = positionOf(rows, index);
    if (pos >= 0) {
        const auto take = [&](int from, int to, QStringList &out) {
            for (int p = from; p <= to; ++p) {
                const QString &text = sentences[rows[p]].text;
                if (text.trimmed().isEmpty() || text.size() > 600)
                    continue;
                out << text;
            }
        };
        // Up to three rows on each side, clipped to the list: position 1 of 10 takes row 0 before
        // and rows 2 to 4 after. At position 0 the first range is 0 to -1 and the loop does not
        // run.
        take(std::max(pos - 3, 0), pos - 1, subject.before);
        take(pos + 1, std::min(pos + 3, int(rows.size()) - 1), subject.after);
    }
    return subject;
}

bool showsTranscript(SubtitleDisplayMode mode, bool hasTranslation)
{
    switch (mode) {
    case SubtitleDisplayMode::Bilingual:
    case SubtitleDisplayMode::Original:
        return true;
    case SubtitleDisplayMode::Translation:
        return !hasTranslation;
    case SubtitleDisplayMode::Off:
        return false;
    }
    return false;
}

bool showsTranslation(SubtitleDisplayMode mode, bool hasTranslation)
{
    return hasTranslation
        && (mode == SubtitleDisplayMode::Bilingual || mode == SubtitleDisplayMode::Translation);
}

QString copyText(const Sentence &sentence, SubtitleDisplayMode mode)
{
    const bool has = sentence.translation.has_value();
    QStringList lines;
    // A missing translation falls back to the original text, so Translation mode does not copy an
    // empty string.
    if (mode == SubtitleDisplayMode::Bilingual || mode == SubtitleDisplayMode::Original || !has)
        lines << sentence.text;
    if (has && (mode == SubtitleDisplayMode::Bilingual || mode == SubtitleDisplayMode::Translation))
        lines << *sentence.translation;
    return lines.join(u'\n');
}

} // namespace SubtitleListRules
