#pragma once

#include "models/explain_subject.h"
#include "models/sentence.h"
#include "services/subtitle/subtitle_settings_service.h"
#include "services/subtitle/subtitle_time_mapper.h"

#include <QList>
#include <optional>

// The rules of the subtitle list that need no screen: which sentences show as rows, where the
// list anchors, the state of each row, when a follow scroll is due, the explanation subject
// and the copy text. Row positions index the visible rows; sentence indexes index sentences.
namespace SubtitleListRules {

enum class RowState { Played, Current, Upcoming };

// Sentence indexes in order, leaving out those inside an ad break.
QList<int> visibleRows(qsizetype sentenceCount, const QList<SubtitleAdBreak> &adBreaks);

// The row position the list keeps in view: the current sentence, or inside an ad break the
// first row after it (the last row when the break runs to the end).
std::optional<int> anchorRow(const QList<int> &rows, std::optional<qsizetype> currentIndex,
    std::optional<qsizetype> currentAdBreak, const QList<SubtitleAdBreak> &adBreaks);

// Inside an ad break no row is current.
RowState rowState(int position, std::optional<int> anchor, bool inAdBreak);

// Where a row lies, as fractions of the viewport height (0 top, 1 bottom).
struct RowEdges {
    bool laidOut = false;
    double leading = 0;
    double trailing = 0;
};

constexpr double comfortableBandEnd = 0.45;
constexpr double followAlignment = 0.35;
constexpr int followDurationMs = 320;
constexpr int lingerMs = 2500;

// Whether the anchor row needs a follow scroll: not when it sits in the band 0..0.45 and ends
// in view, nor when it is partly visible while the list's end is already in view.
bool needsFollowScroll(const RowEdges &anchor, const RowEdges &lastRow);

// The row the list opens at, and whether it opens at the top (else the row at 0.35).
int initialRow(std::optional<int> anchor, int rowCount);

// Position of a sentence among the visible rows, -1 when hidden.
int positionOf(const QList<int> &rows, qsizetype sentenceIndex);

// The passed sentence keeps its actions only when the current one moved exactly one visible
// row on; anything else (a jump, a step back, an ad break) clears the linger.
bool lingers(const QList<int> &rows, std::optional<qsizetype> previous, std::optional<qsizetype> current);

// None without an episode id or for an index out of range. Neighbours are visible rows only;
// a blank one or one over 600 UTF-16 units is left out, not replaced.
std::optional<ExplainSubject> explainSubjectFor(const QList<Sentence> &sentences, const QList<int> &rows,
    const std::optional<QString> &episodeId, qsizetype index, ExplainTarget target,
    const QString &targetText = {});

bool showsTranscript(SubtitleDisplayMode mode, bool hasTranslation);
bool showsTranslation(SubtitleDisplayMode mode, bool hasTranslation);

// The lines "Copy" puts on the clipboard, joined by a line feed.
QString copyText(const Sentence &sentence, SubtitleDisplayMode mode);

} // namespace SubtitleListRules
