#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <iterator>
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

    // The reference frames of one hash: in file order, unless more than 32 entries share
    // its bucket (a hash listed that often, or a file made to crowd one), when the order is
    // unspecified.
    class Frames {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = quint32;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = quint32;
            iterator() = default;
            iterator(const quint64 *p, const quint64 *end, quint32 key)
                : m_p(p)
                , m_end(end)
                , m_key(key)
            {
                settle();
            }
            quint32 operator*() const { return quint32(*m_p); }
            iterator &operator++()
            {
                ++m_p;
                settle();
                return *this;
            }
            iterator operator++(int)
            {
                iterator old = *this;
                ++*this;
                return old;
            }
            friend bool operator==(const iterator &a, const iterator &b) { return a.m_p == b.m_p; }

        private:
            void settle()
            {
                while (m_p != m_end && quint32(*m_p >> 32) != m_key)
                    ++m_p;
            }
            const quint64 *m_p = nullptr;
            const quint64 *m_end = nullptr;
            quint32 m_key = 0;
        };
        Frames() = default;
        // The `count` entries of `key` among the entries [begin, end).
        Frames(const quint64 *begin, const quint64 *end, quint32 key, qsizetype count)
            : m_begin(begin)
            , m_end(end)
            , m_key(key)
            , m_count(count)
        { }
        iterator begin() const { return iterator(m_begin, m_end, m_key); }
        iterator end() const { return iterator(m_end, m_end, m_key); }
        qsizetype size() const { return m_count; }
        bool empty() const { return m_count == 0; }

    private:
        const quint64 *m_begin = nullptr;
        const quint64 *m_end = nullptr;
        quint32 m_key = 0;
        qsizetype m_count = 0;
    };

    static constexpr int headerSize = 20;

    static std::optional<ReferenceFingerprint> parse(const QByteArray &bytes);
    static ReferenceFingerprint fromEntries(const std::vector<Entry> &entries);
    // The file form of `entries`, in the order given.
    static QByteArray encode(const std::vector<Entry> &entries);

    Frames framesByHash(quint32 hash) const;
    // The frames of every pair's hash, index-aligned; for many pairs far quicker than one
    // lookup after another.
    std::vector<Frames> framesByHash(std::span<const FingerprintPair> pairs) const;
    qsizetype entryCount() const { return qsizetype(m_entries.size()); }

private:
    template<typename Read> void index(quint32 count, Read read);
    // One word per entry: the scrambled hash above the frame. Entries are bucketed by the
    // top bits of the scrambled hash, so a lookup is one bucket whatever the hashes look
    // like: a small bucket keeps file order and is scanned, a larger one is sorted by the
    // scrambled hash and searched. m_bucketStarts has one extra start that closes the last
    // bucket.
    static constexpr qsizetype smallBucket = 32;
    std::vector<quint64> m_entries;
    std::vector<quint32> m_bucketStarts;
    int m_shift = 32;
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
