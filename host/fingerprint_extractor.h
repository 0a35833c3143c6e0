#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ChannelMessenger;
class QThreadPool;

// Spectral peak grid of 8 kHz mono audio, fed in a stream: frames of 1,024 samples every
// 512 samples (64 ms), a Hann window, and per group of 16 frames the loudest bin of each of
// eight bands. The result is the little-endian peaks reply of "zu.audio_fingerprint":
// u32 count, then per peak u32 frame and u16 bin, ascending by frame, then bin.
class PeakGrid {
public:
    static constexpr int frameSize = 1024;
    static constexpr int hop = 512;
    static constexpr int framesPerGroup = 16;
    static constexpr int bandCount = 8;
    static constexpr int bandEdges[bandCount + 1] = { 8, 13, 22, 38, 63, 107, 179, 300, 504 };

    struct Peak {
        int32_t frame;
        uint16_t bin;
    };

    PeakGrid();
    ~PeakGrid();
    PeakGrid(const PeakGrid &) = delete;
    PeakGrid &operator=(const PeakGrid &) = delete;

    void push(const float *samples, size_t count);
    // Closes the last group and writes the reply. The grid is spent afterwards.
    QByteArray finish();

    int64_t samplesSeen() const { return m_samplesSeen; }
    int64_t framesDone() const { return m_frame; }
    const std::vector<Peak> &peaks() const { return m_peaks; }

    static QByteArray encode(const std::vector<Peak> &peaks);

private:
    struct Cell {
        float mag = 0;
        int32_t frame = 0;
        uint16_t bin = 0;
    };
    void processFrame(const float *frame);
    void closeGroup();

    struct Fft;
    std::unique_ptr<Fft> m_fft;
    std::vector<float> m_window;
    std::vector<float> m_windowed;
    std::vector<float> m_pending; // samples not yet consumed by a full frame
    size_t m_pendingStart = 0;
    int64_t m_samplesSeen = 0;
    int64_t m_frame = 0;
    Cell m_cells[bandCount];
    bool m_groupOpen = false;
    std::vector<Peak> m_peaks;
};

// Grid of a whole sample array at once (tests and tools).
QByteArray gridPeaks(const float *samples, size_t count);

// The host side of "zu.audio_fingerprint": decoding with FFmpeg and the peak grid.
class AudioFingerprintExtractor {
public:
    // Longest audio decoded before a file is refused: 12 hours.
    static constexpr int64_t maxSamples = int64_t(8000) * 3600 * 12;

    struct Result {
        QByteArray peaks; // the reply, when ok
        QString error; // description, when not ok
        bool ok() const { return error.isEmpty(); }
    };

    // Decodes `path` in a stream (8 kHz mono float) into the peak grid. Never throws; a file
    // that cannot be opened, holds no audio stream or exceeds maxSamples gives an error.
    static Result extract(const QString &path, int64_t sampleCap = maxSamples);

    // Installs the "extractPeaks" handler on the host end of the channel. Work runs on a
    // small pool of its own (two at once); answers are made on the messenger's thread.
    static void registerWith(ChannelMessenger *messenger);

    static QThreadPool *pool();
};
