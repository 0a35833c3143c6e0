#include "subtitle_time_mapper.h"

const SubtitleTimeMapper &SubtitleTimeMapper::empty()
{
    static const SubtitleTimeMapper identity;
    return identity;
}

SubtitleTimeMapper SubtitleTimeMapper::single(qint64 offsetMs)
{
    return SubtitleTimeMapper(QList<FingerprintPiece> { { offsetMs, 0 } });
}

SubtitleTimeMapper SubtitleTimeMapper::piecewise(
    const QList<FingerprintPiece> &pieces, const QList<FingerprintAdRange> &adRanges)
{
    if (pieces.isEmpty())
        return empty();
    QList<FingerprintAdRange> ads = adRanges;
    std::sort(ads.begin(), ads.end(),
        [](const FingerprintAdRange &a, const FingerprintAdRange &b) { return a.startMs < b.startMs; });
    return SubtitleTimeMapper(pieces, std::move(ads));
}

qint64 SubtitleTimeMapper::offsetAtPlayer(qint64 playerMs) const
{
    if (m_pieces.isEmpty())
        return 0;
    qint64 offset = m_pieces.front().offsetMs;
    for (const FingerprintPiece &piece : m_pieces) {
        if (piece.playerStartMs > playerMs)
            break;
        offset = piece.offsetMs;
    }
    return offset;
}

qint64 SubtitleTimeMapper::transcriptToPlayer(qint64 transcriptMs) const
{
    if (m_pieces.isEmpty())
        return transcriptMs;
    qint64 playerMs = transcriptMs - m_pieces.front().offsetMs;
    for (auto it = m_pieces.crbegin(); it != m_pieces.crend(); ++it) {
        if (it->playerStartMs + it->offsetMs <= transcriptMs) {
            playerMs = transcriptMs - it->offsetMs;
            break;
        }
    }
    // A piece is found from whole segments, so the one after an ad can start inside the ad and
    // claim the last words before it: whatever the transcript has before an ad plays before it.
    for (const FingerprintAdRange &ad : m_adRanges) {
        if (playerMs < ad.startMs)
            break;
        if (ad.offsetBeforeMs && transcriptMs - *ad.offsetBeforeMs < ad.startMs)
            return transcriptMs - *ad.offsetBeforeMs;
    }
    return playerMs;
}
