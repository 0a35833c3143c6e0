#pragma once

#include "services/subtitle/fingerprint_formats.h"

#include <QList>
#include <optional>
#include <span>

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

// A hash listed more often than this in a reference of `referenceEntries` entries is not
// voted on: it says nothing about the offset and costs its count for every pair. Speech
// references have their most frequent hash at about 1/750 of the entries (11 of 8,160 for
// four minutes, 148 of 112,501 for an hour); 1/256 leaves three times that.
constexpr qsizetype maxFramesPerHash(qsizetype referenceEntries)
{
    return referenceEntries / 256 > 64 ? referenceEntries / 256 : 64;
}

struct MatchLimits {
    // Votes counted in one match; past it the match ends with the segments judged so far
    // (an hour of speech takes about 0.8 million).
    qint64 maxVotes = 8'000'000;
    // Distinct offsets within one segment; a segment with more yields no candidate. Speech
    // gives at most 9,000 votes a segment against an hour, growing with the reference's length.
    qint64 maxSegmentOffsets = 1 << 16;
};

// Votes per segment of the played audio for the offset to the reference; pieces, coverage
// and ad ranges. `fullRound` is the pass over the complete audio (tail ads are found only there).
FingerprintAlignment matchAlignment(const std::vector<FingerprintPair> &pairs,
    const ReferenceFingerprint &reference, bool fullRound, std::optional<qint64> playerDurationMs,
    std::optional<qint64> transcriptDurationMs, const MatchLimits &limits = {});

// Offsets in frames; whole seconds of player time.
QList<FingerprintAdRange> detectAdRanges(std::span<const FingerprintPair> pairs,
    const ReferenceFingerprint &reference, const QList<qint64> &offsets, bool fullRound);

// The whole match on raw bytes, synchronously: none when either input is unusable or the
// reply holds no peaks.
std::optional<FingerprintAlignment> matchBytes(bool fullRound, const QByteArray &peaksReply,
    std::optional<qint64> playerDurationMs, const QByteArray &referenceFile,
    std::optional<qint64> transcriptDurationMs, const MatchLimits &limits = {});

} // namespace FingerprintMatcher
