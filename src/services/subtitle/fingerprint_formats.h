#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <span>
#include <vector>

// The two byte formats of fingerprint alignment: the backend's reference file ("ZUFP",
// version 1, 8,000 Hz, hop 512) and the host's peaks reply. Both little-endian. Kept free
// of anything but QtCore so the fuzz tree builds them.

struct FingerprintPair {
    quint32 frame = 0; // the anchor peak's frame
    quint32 hash = 0;
};

class ReferenceFingerprint {
public:
    struct Entry {
        quint32 hash = 0;
        quint32 frame = 0;
    };

    static constexpr int headerSize = 20;

    static std::optional<ReferenceFingerprint> parse(const QByteArray &bytes);
    static ReferenceFingerprint fromEntries(std::vector<Entry> entries);
    // The file form of `entries`, in the order given.
    static QByteArray encode(const std::vector<Entry> &entries);

    // Reference frames that carry `hash`, in file order.
    std::span<const quint32> framesByHash(quint32 hash) const;
    qsizetype entryCount() const { return qsizetype(m_frames.size()); }

private:
    void index(std::vector<Entry> entries);
    // Sorted by hash (file order kept within a hash): distinct hashes with the start of
    // their run in m_frames; one extra start closes the last run.
    std::vector<quint32> m_hashes;
    std::vector<quint32> m_starts;
    std::vector<quint32> m_frames;
};

struct ClientPeaks {
    // More peaks than this is not audio the host produced (about 140 hours).
    static constexpr qint64 maxPeaks = 4'000'000;

    std::vector<quint32> frames;
    std::vector<quint16> bins;

    static std::optional<ClientPeaks> parse(const QByteArray &bytes);
    static QByteArray encode(const ClientPeaks &peaks);
    qsizetype size() const { return qsizetype(frames.size()); }
};

// Anchors paired with up to four later peaks 1 to 48 frames ahead; hash = anchor bin << 15 |
// target bin << 6 | dt.
std::vector<FingerprintPair> pairPeaks(const ClientPeaks &peaks);
