#pragma once

#include "services/subtitle/fingerprint_formats.h"

#include <QList>
#include <optional>

// From `playerStartMs` on, transcript time = player time + `offsetMs`.
struct FingerprintPiece {
    qint64 offsetMs = 0;
    qint64 playerStartMs = 0;
    friend bool operator==(const FingerprintPiece &, const FingerprintPiece &) = default;
};

// An inserted ad in player time, with the offsets in force on either side (none at the
// start of a pre-roll and at the end of a tail ad).
struct FingerprintAdRange {
    static constexpr qint64 openEndMs = qint64(1) << 40;

    qint64 startMs = 0;
    qint64 endMs = 0;
    std::optional<qint64> offsetBeforeMs;
    std::optional<qint64> offsetAfterMs;
    friend bool operator==(const FingerprintAdRange &, const FingerprintAdRange &) = default;
};

struct FingerprintAlignment {
    QList<FingerprintPiece> pieces; // ascending playerStartMs
    double coverage = 0.0; // 0..1
    QList<FingerprintAdRange> adRanges;
    friend bool operator==(const FingerprintAlignment &, const FingerprintAlignment &) = default;
};

namespace FingerprintMatcher {

constexpr qint64 frameMs = 64;
constexpr qint64 segmentFrames = 468;
constexpr qint64 segmentMs = segmentFrames * frameMs; // 29,952
constexpr int minVotes = 15;
constexpr qint64 windowSlackMs = 180'000;

// Votes per segment of the played audio for the offset to the reference; pieces, coverage
// and ad ranges. `fullRound` is the pass over the complete audio (tail ads are found only there).
FingerprintAlignment matchAlignment(const std::vector<FingerprintPair> &pairs,
    const ReferenceFingerprint &reference, bool fullRound, std::optional<qint64> playerDurationMs,
    std::optional<qint64> transcriptDurationMs);

// Offsets in frames; whole seconds of player time.
QList<FingerprintAdRange> detectAdRanges(const std::vector<FingerprintPair> &pairs,
    const ReferenceFingerprint &reference, const QList<qint64> &offsets, bool fullRound);

// The whole match on raw bytes, synchronously: none when either input is unusable or the
// reply holds no peaks.
std::optional<FingerprintAlignment> matchBytes(bool fullRound, const QByteArray &peaksReply,
    std::optional<qint64> playerDurationMs, const QByteArray &referenceFile,
    std::optional<qint64> transcriptDurationMs);

} // namespace FingerprintMatcher
