/*
 * Turns an audio file into a compact list of spectral peaks and offers this over a method channel.
 * Requests run on a small thread pool, where extract() streams decoded samples into a PeakGrid.
 * The grid cuts them into windowed frames, keeps the strongest bin of each band per group of
 * frames, and encodes the peaks in finish(). Samples have to be pushed in order, and finish()
 * comes last because it closes the group still open.
 */
#include "fingerprint_extractor.h"

#include "audio_decoder/audio_decoder.h"

#include "channel_names.h"
#include "method_channel.h"
#include "payload.h"
#include "services/logger/log.h"

#include <QFileInfo>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <kiss_fftr.h>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------------------------------
// Peak grid

struct PeakGrid::Fft {
    kiss_fftr_cfg cfg = nullptr;
    std::vector<kiss_fft_cpx> out;
    ~Fft()
    {
        if (cfg)
            kiss_fftr_free(cfg);
    }
};

PeakGrid::PeakGrid()
    : m_fft(std::make_unique<Fft>())
{
    // If this allocation fails, processFrame() still counts frames but finds no peaks.
    m_fft->cfg = kiss_fftr_alloc(frameSize, 0, nullptr, nullptr);
    // A real transform of frameSize samples gives frameSize / 2 + 1 distinct bins.
    m_fft->out.resize(frameSize / 2 + 1);
    m_window.resize(frameSize);
    // A Hann window: 0 at the first sample and 1 in the middle, which reduces leakage between bins
    // at the frame's edges.
    for (int i = 0; i < frameSize; ++i)
        m_window[i] = float(0.5 * (1.0 - std::cos(2.0 * M_PI * i / frameSize)));
    m_windowed.resize(frameSize);
    m_pending.reserve(frameSize * 16);
}

PeakGrid::~PeakGrid() = default;

// Takes blocks of any size and gives the same frames however the samples are divided. What does
// not fill a frame stays in m_pending for the next call.
void PeakGrid::push(const float *samples, size_t count)
{
    m_samplesSeen += int64_t(count);
    // Small slices keep the pending buffer bounded whatever the caller hands in.
    constexpr size_t slice = frameSize * 8;
    while (count > 0) {
        const size_t take = std::min(count, slice);
        m_pending.insert(m_pending.end(), samples, samples + take);
        samples += take;
        count -= take;
        while (m_pending.size() - m_pendingStart >= size_t(frameSize)) {
            processFrame(m_pending.data() + m_pendingStart);
            m_pendingStart += hop;
        }
        if (m_pendingStart > 0) {
            // Used samples are erased once per slice rather than after each frame, so the
            // remainder is moved less often.
            m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(m_pendingStart));
            m_pendingStart = 0;
        }
    }
}

void PeakGrid::processFrame(const float *frame)
{
    // A group is closed by the first frame of the next one. At frame 0 no group is open and
    // closeGroup() returns at once.
    if (m_frame % framesPerGroup == 0) {
        closeGroup();
        std::fill(std::begin(m_cells), std::end(m_cells), Cell {});
        m_groupOpen = true;
    }
    if (m_fft->cfg) {
        for (int i = 0; i < frameSize; ++i)
            m_windowed[i] = frame[i] * m_window[i];
        kiss_fftr(m_fft->cfg, m_windowed.data(), m_fft->out.data());
        const kiss_fft_cpx *spec = m_fft->out.data();
        for (int j = 0; j < bandCount; ++j) {
            Cell &cell = m_cells[j];
            // Bands are half-open: the bin at bandEdges[j + 1] belongs to the next band.
            for (int k = bandEdges[j]; k < bandEdges[j + 1]; ++k) {
                const float mag = std::sqrt(spec[k].r * spec[k].r + spec[k].i * spec[k].i);
                // Strictly greater: the first maximum met wins, and NaN never replaces.
                if (mag > cell.mag) {
                    cell.mag = mag;
                    cell.frame = int32_t(m_frame);
                    cell.bin = uint16_t(k);
                }
            }
        }
    }
    ++m_frame;
}

void PeakGrid::closeGroup()
{
    if (!m_groupOpen)
        return;
    m_groupOpen = false;
    Peak kept[bandCount];
    int n = 0;
    for (const Cell &cell : m_cells) {
        // Cells that are silent or nearly so are left out, so a group gives between zero and
        // bandCount peaks.
        if (cell.mag >= 1e-5f)
            kept[n++] = { cell.frame, cell.bin };
    }
    // Groups never share frames, so ordering each group orders the whole list.
    std::stable_sort(kept, kept + n,
        [](const Peak &a, const Peak &b) { return a.frame != b.frame ? a.frame < b.frame : a.bin < b.bin; });
    m_peaks.insert(m_peaks.end(), kept, kept + n);
}

// The last group may hold fewer frames than the others and still counts. Samples short of a full
// frame are not padded and add nothing.
QByteArray PeakGrid::finish()
{
    closeGroup();
    return encode(m_peaks);
}

// Writes the peak count in 4 bytes, then 4 bytes of frame and 2 of bin for each peak, low byte
// first on any machine. One peak at frame 258, bin 5 gives 1 0 0 0, 2 1 0 0, 5 0: ten bytes.
QByteArray PeakGrid::encode(const std::vector<Peak> &peaks)
{
    QByteArray out(qsizetype(4 + 6 * peaks.size()), Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(out.data());
    auto put32 = [&p](uint32_t v) {
        p[0] = uchar(v);
        p[1] = uchar(v >> 8);
        p[2] = uchar(v >> 16);
        p[3] = uchar(v >> 24);
        p += 4;
    };
    put32(uint32_t(peaks.size()));
    for (const Peak &peak : peaks) {
        put32(uint32_t(peak.frame));
        p[0] = uchar(peak.bin);
        p[1] = uchar(peak.bin >> 8);
        p += 2;
    }
    return out;
}

QByteArray gridPeaks(const float *samples, size_t count)
{
    PeakGrid grid;
    grid.push(samples, count);
    return grid.finish();
}

AudioFingerprintExtractor::Result AudioFingerprintExtractor::extract(const QString &path, int64_t sampleCap)
{
    Result result;
    const AudioDecoder::DecodeFn decode = AudioDecoder::load(&result.error);
    if (!decode)
        return result;
    PeakGrid grid;
    result.error
        = decode(path, sampleCap, [&grid](const float *samples, size_t count) { grid.push(samples, count); });
    // Peaks gathered before a decode error are dropped, so a result has either peaks or an error.
    if (result.error.isEmpty())
        result.peaks = grid.finish();
    return result;
}

QThreadPool *AudioFingerprintExtractor::pool()
{
    // Created on first use and not deleted; at most two extractions run at a time, and further
    // ones wait.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setObjectName(u"AudioFingerprint"_s);
        return p;
    }();
    return pool;
}

void AudioFingerprintExtractor::registerWith(ChannelMessenger *messenger)
{
    auto *channel
        = new MethodChannel(messenger, ChannelNames::audioFingerprint, ChannelSide::Host, messenger);
    channel->setMethodCallHandler(
        [channel](const QString &method, const QVariant &arguments, const MethodReply &reply) {
            // Another method, arguments that are not a map, and a path that cannot be read all end
            // in the same notImplemented answer.
            const std::optional<QString> path
                = method == u"extractPeaks"_s && arguments.typeId() == QMetaType::QVariantMap
                ? Payload::string(arguments.toMap(), u"path"_s)
                : std::nullopt;
            if (!path) {
                reply(MethodResult::notImplemented());
                return;
            }
            // The path is copied into the task, which outlives this handler call. The continuation
            // is bound to the channel, so the reply is sent from the channel's thread and not from
            // the pool.
            QtConcurrent::run(pool(), [p = *path] {
                return extract(p);
            }).then(channel, [reply](const Result &result) {
                if (result.ok()) {
                    reply(MethodResult::success(result.peaks));
                } else {
                    Log::warning(u"[Fingerprint] extractPeaks failed: "_s + result.error);
                    reply(MethodResult::error(u"extract_failed"_s, result.error));
                }
            });
        });
}
