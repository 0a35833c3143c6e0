#include "fingerprint_formats.h"

#include <algorithm>
#include <cstring>

namespace {

quint32 le32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const uchar *p)
{
    return quint16(p[0] | p[1] << 8);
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
    std::vector<Entry> entries(count);
    const uchar *e = p + headerSize;
    for (quint32 i = 0; i < count; ++i, e += 8)
        entries[i] = { le32(e), le32(e + 4) };
    ReferenceFingerprint ref;
    ref.index(std::move(entries));
    return ref;
}

ReferenceFingerprint ReferenceFingerprint::fromEntries(std::vector<Entry> entries)
{
    ReferenceFingerprint ref;
    ref.index(std::move(entries));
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

void ReferenceFingerprint::index(std::vector<Entry> entries)
{
    std::stable_sort(
        entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.hash < b.hash; });
    m_frames.resize(entries.size());
    m_hashes.clear();
    m_starts.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i == 0 || entries[i].hash != entries[i - 1].hash) {
            m_hashes.push_back(entries[i].hash);
            m_starts.push_back(quint32(i));
        }
        m_frames[i] = entries[i].frame;
    }
    m_starts.push_back(quint32(entries.size()));
}

std::span<const quint32> ReferenceFingerprint::framesByHash(quint32 hash) const
{
    const auto it = std::lower_bound(m_hashes.begin(), m_hashes.end(), hash);
    if (it == m_hashes.end() || *it != hash)
        return {};
    const size_t i = size_t(it - m_hashes.begin());
    return std::span<const quint32>(m_frames.data() + m_starts[i], m_starts[i + 1] - m_starts[i]);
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
