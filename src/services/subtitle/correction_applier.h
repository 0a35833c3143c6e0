#pragma once

#include "models/sentence.h"
#include "models/subtitle_correction.h"

#include <QList>
#include <QString>

#include <optional>

// Turns an episode's sentences and its corrections into the lines the views show. Pure: the
// inputs are never changed, and a line nothing touched comes back as it was (an untouched
// list comes back as the same shared list). Positions count UTF-16 code units, as QString does.

struct CorrectionPair {
    QString key;
    QString value;
};
using CorrectionLevel = QList<CorrectionPair>;

// Where one code unit of a corrected text comes from: a half-open range of the uncorrected
// text, and whether a replacement wrote it.
struct CorrectionOrigin {
    qint64 start = 0;
    qint64 end = 0;
    bool changed = false;
    friend bool operator==(const CorrectionOrigin &, const CorrectionOrigin &) = default;
};

struct CorrectedText {
    QString text;
    QList<CorrectionOrigin> origins; // one per code unit of `text`
    bool changed = false; // some replacement happened, at any level
    qsizetype skipped = 0; // replacements left out because the line would grow past its bound
};

// Show, then episode, then sentence corrections of the original text (lang "origin", source 0)
// and of the translation in use (its language and source; both absent when none is in use).
// Word timings of a changed original text are rebuilt, or dropped when they cannot be lined up.
// Replacements skipped by the growth bounds are counted in one warning per call.
QList<Sentence> applySubtitleCorrections(const QList<Sentence> &sentences,
    const QList<SubtitleCorrection> &corrections,
    const std::optional<QString> &translationLang = std::nullopt,
    std::optional<qint64> translationSource = std::nullopt);

// Applies the levels in order. Within a level the text is scanned once: at each position the
// first pair (longer key first, then code-unit order, then list order) whose key starts there
// replaces it, and what it wrote is not scanned again. A later level sees the earlier output.
// The cost is about the text's length plus the keys' whatever the keys are. Growth is bounded:
// one level may add max(256, its input's length) code units, all levels together max(512,
// twice the original length); a replacement past either bound is skipped (its key stays).
CorrectedText applyCorrectionLevels(const QString &text, const QList<CorrectionLevel> &levels);

// The words of `original` re-timed for `corrected`: words touched by one change become one
// word with the first start and the last end; none when a word cannot be found in order or a
// change touched only text between words.
QList<SubtitleWord> mergeCorrectedWords(
    const QString &original, const QList<SubtitleWord> &words, const CorrectedText &corrected);
