#include "fingerprint_formats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <sys/mman.h>

namespace {

quint32 le32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const uchar *p)
{
    return quint16(p[0] | p[1] << 8);
}

// One-to-one (odd multiplier), and spreads hashes that differ only in a few bits.
quint32 scramble(quint32 hash)
{
    return hash * 0x9E3779B1u;
}

// Entries ordered by their scrambled hash only (a function object, so that sorts and
// searches inline it).
constexpr auto byKey = [](quint64 a, quint64 b) { return (a >> 32) < (b >> 32); };

// Insertion sort by key: stable, and cheaper than a stable sort's buffer for a few entries.
void insertionSortByKey(quint64 *first, quint64 *last)
{
    for (quint64 *it = first + 1; it < last; ++it) {
        const quint64 v = *it;
        quint64 *hole = it;
        for (; hole != first && byKey(v, *(hole - 1)); --hole)
            *hole = *(hole - 1);
        *hole = v;
    }
}

// Sorts [first, last) by the low `keyBits` bits of the key (the bits above are equal), in
// place, a byte of the key at a time: linear time whatever the file holds. The frames of one
// hash then come in no particular order (no vote depends on it).
void groupByKey(quint64 *first, quint64 *last, int keyBits)
{
    if (last - first <= 32) {
        insertionSortByKey(first, last);
        return;
    }
    if (keyBits <= 0)
        return;
    const int digitBits = std::min(8, keyBits);
    const int shift = 32 + keyBits - digitBits;
    const quint64 mask = (quint64(1) << digitBits) - 1;
    std::array<size_t, 257> starts {};
    for (const quint64 *p = first; p < last; ++p)
        ++starts[((*p >> shift) & mask) + 1];
    for (size_t d = 1; d < starts.size(); ++d)
        starts[d] += starts[d - 1];
    std::array<size_t, 256> next;
    std::copy(starts.begin(), starts.end() - 1, next.begin());
    for (size_t d = 0; d <= mask; ++d) {
        while (next[d] < starts[d + 1]) {
            quint64 v = first[next[d]];
            size_t home = (v >> shift) & mask;
            while (home != d) {
                std::swap(v, first[next[home]++]);
                home = (v >> shift) & mask;
            }
            first[next[d]++] = v;
        }
    }
    for (size_t d = 0; d <= mask; ++d) {
        quint64 *from = first + starts[d];
        quint64 *to = first + starts[d + 1];
        if (to - from > 1 && !std::is_sorted(from, to, byKey))
            groupByKey(from, to, keyBits - digitBits);
    }
}

// The fill below writes all over a large array; on huge pages it misses the TLB far less.
void adviseHugePages(void *data, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

void put32(QByteArray &out, quint32 v)
{
    const char b[4] = { char(v), char(v >> 8), char(v >> 16), char(v >> 24) };
    out.append(b, 4);
}

} // namespace

std::optional<ReferenceFingerprint> ReferenceFingerprint::parse(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    if (size < headerSize)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    if (std::memcmp(p, "ZUFP", 4) != 0 || p[4] != 1 || le32(p + 8) != 8000 || le32(p + 12) != 512)
        return std::nullopt;
    const quint32 count = le32(p + 16);
    // 64-bit: 20 + 8 x count does not fit 32 bits for large counts.
    if (qint64(headerSize) + 8 * qint64(count) > size)
        return std::nullopt;
    // Indexed straight from the file bytes: no copy of the entries is made on the way.
    const uchar *e = p + headerSize;
    ReferenceFingerprint ref;
    ref.index(count, [e](size_t i) { return Entry { le32(e + 8 * i), le32(e + 8 * i + 4) }; });
    return ref;
}

ReferenceFingerprint ReferenceFingerprint::fromEntries(const std::vector<Entry> &entries)
{
    ReferenceFingerprint ref;
    ref.index(quint32(entries.size()), [&entries](size_t i) { return entries[i]; });
    return ref;
}

QByteArray ReferenceFingerprint::encode(const std::vector<Entry> &entries)
{
    QByteArray out;
    out.reserve(qsizetype(headerSize + 8 * entries.size()));
    out.append("ZUFP", 4);
    out.append(char(1));
    out.append(3, '\0');
    put32(out, 8000);
    put32(out, 512);
    put32(out, quint32(entries.size()));
    for (const Entry &entry : entries) {
        put32(out, entry.hash);
        put32(out, entry.frame);
    }
    return out;
}

template<typename Read> void ReferenceFingerprint::index(quint32 count, Read read)
{
    // Eight to sixteen entries a bucket (two or three cache lines), at most 2^18 buckets.
    const int bits = std::clamp(int(std::bit_width(count)) - 3, 4, 18);
    m_shift = 32 - bits;
    const size_t buckets = size_t(1) << bits;
    m_bucketStarts.assign(buckets + 1, 0);
    for (size_t i = 0; i < count; ++i)
        ++m_bucketStarts[(scramble(read(i).hash) >> m_shift) + 1];
    for (size_t b = 1; b <= buckets; ++b)
        m_bucketStarts[b] += m_bucketStarts[b - 1];
    // Filled in file order, each bucket's start serving as its cursor; afterwards every
    // start has moved to the next bucket's, so the list is shifted back by one.
    m_entries.reserve(count);
    adviseHugePages(m_entries.data(), count * sizeof(quint64));
    m_entries.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const Entry entry = read(i);
        const quint32 key = scramble(entry.hash);
        m_entries[m_bucketStarts[key >> m_shift]++] = quint64(key) << 32 | entry.frame;
    }
    std::copy_backward(m_bucketStarts.begin(), m_bucketStarts.end() - 1, m_bucketStarts.end());
    m_bucketStarts[0] = 0;

    for (size_t b = 0; b < buckets; ++b) {
        quint64 *first = m_entries.data() + m_bucketStarts[b];
        quint64 *last = m_entries.data() + m_bucketStarts[b + 1];
        if (last - first > smallBucket && !std::is_sorted(first, last, byKey))
            groupByKey(first, last, m_shift);
    }
}

ReferenceFingerprint::Frames ReferenceFingerprint::framesByHash(quint32 hash) const
{
    if (m_entries.empty())
        return {};
    const quint32 key = scramble(hash);
    const quint64 *base = m_entries.data();
    const quint64 *first = base + m_bucketStarts[key >> m_shift];
    const quint64 *last = base + m_bucketStarts[(key >> m_shift) + 1];
    if (last - first <= smallBucket) {
        qsizetype count = 0;
        for (const quint64 *p = first; p < last; ++p)
            count += quint32(*p >> 32) == key;
        return count > 0 ? Frames(first, last, key, count) : Frames();
    }
    const auto [lo, hi] = std::equal_range(first, last, quint64(key) << 32, byKey);
    return Frames(lo, hi, key, hi - lo);
}

std::vector<ReferenceFingerprint::Frames> ReferenceFingerprint::framesByHash(
    std::span<const FingerprintPair> pairs) const
{
    std::vector<Frames> out(pairs.size());
    if (m_entries.empty())
        return out;
    // Each lookup is a cache miss or two in a large reference; fetching the start of the
    // bucket two steps of `ahead` in advance, and its entries one step ahead, lets those
    // misses overlap.
    constexpr size_t ahead = 8;
    const size_t n = pairs.size();
    const auto bucketOf = [&](size_t i) { return scramble(pairs[i].hash) >> m_shift; };
    for (size_t i = 0; i < std::min(2 * ahead, n); ++i)
        __builtin_prefetch(m_bucketStarts.data() + bucketOf(i));
    for (size_t i = 0; i < n; ++i) {
        if (i + 2 * ahead < n)
            __builtin_prefetch(m_bucketStarts.data() + bucketOf(i + 2 * ahead));
        if (i + ahead < n) {
            const size_t b = bucketOf(i + ahead);
            const quint64 *first = m_entries.data() + m_bucketStarts[b];
            const quint64 *last = std::min(m_entries.data() + m_bucketStarts[b + 1], first + 32);
            for (const quint64 *p = first; p < last; p += 8)
                __builtin_prefetch(p);
        }
        out[i] = framesByHash(pairs[i].hash);
    }
    return out;
}

std::optional<ClientPeaks> ClientPeaks::parse(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    if (size < 4)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const quint32 count = le32(p);
    if (qint64(count) > maxPeaks || 4 + 6 * qint64(count) > size)
        return std::nullopt;
    ClientPeaks peaks;
    peaks.frames.resize(count);
    peaks.bins.resize(count);
    const uchar *e = p + 4;
    for (quint32 i = 0; i < count; ++i, e += 6) {
        peaks.frames[i] = le32(e);
        peaks.bins[i] = le16(e + 4);
    }
    return peaks;
}

QByteArray ClientPeaks::encode(const ClientPeaks &peaks)
{
    QByteArray out;
    out.reserve(4 + 6 * peaks.size());
    put32(out, quint32(peaks.size()));
    for (qsizetype i = 0; i < peaks.size(); ++i) {
        put32(out, peaks.frames[size_t(i)]);
        const quint16 bin = peaks.bins[size_t(i)];
        const char b[2] = { char(bin), char(bin >> 8) };
        out.append(b, 2);
    }
    return out;
}

std::vector<FingerprintPair> pairPeaks(const ClientPeaks &peaks)
{
    const size_t n = std::min(peaks.frames.size(), peaks.bins.size());
    std::vector<FingerprintPair> pairs;
    pairs.reserve(n * 4);
    // Peaks of one frame are adjacent; the scan starts past the anchor's frame, so peaks of
    // the same frame are skipped without being walked one by one for every anchor.
    std::vector<size_t> nextFrame(n);
    for (size_t i = n; i-- > 0;)
        nextFrame[i] = (i + 1 < n && peaks.frames[i + 1] == peaks.frames[i]) ? nextFrame[i + 1] : i + 1;
    for (size_t i = 0; i < n; ++i) {
        const qint64 anchor = peaks.frames[i];
        int made = 0;
        for (size_t k = nextFrame[i]; k < n && made < 4; ++k) {
            const qint64 dt = qint64(peaks.frames[k]) - anchor;
            // dt <= 0 here means peaks out of order: end the scan rather than walk on.
            if (dt <= 0 || dt > 48)
                break;
            pairs.push_back({ quint32(anchor),
                quint32(peaks.bins[i]) << 15 | quint32(peaks.bins[k]) << 6 | quint32(dt) });
            ++made;
        }
    }
    return pairs;
}
