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

SubtitleTimeMapper SubtitleTimeMapper::piecewise(const QList<FingerprintPiece> &pieces)
{
    if (pieces.isEmpty())
        return empty();
    return SubtitleTimeMapper(pieces);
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
    for (auto it = m_pieces.crbegin(); it != m_pieces.crend(); ++it) {
        if (it->playerStartMs + it->offsetMs <= transcriptMs)
            return transcriptMs - it->offsetMs;
    }
    return transcriptMs - m_pieces.front().offsetMs;
}
