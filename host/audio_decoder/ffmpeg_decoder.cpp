/*
 * Decodes the best audio stream of a local file with FFmpeg and hands it to a sink as 8 kHz mono
 * floats, block by block. The exported function builds one Decoder per call; open() prepares the
 * demuxer and codec, and decodeAll() moves packets through drain(), convert() and the resampler to
 * the sink. Errors travel back up as strings, where an empty string means success. At the end the
 * codec has to be drained before the resampler is flushed, because the last frames still pass
 * through it.
 */
#include "audio_decoder.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

using namespace Qt::StringLiterals;

namespace {

// Containers an episode's audio comes in. Playlists and concatenating demuxers are left
// out on purpose: they would open further files or URLs named inside the file.
constexpr const char *allowedFormats = "mp3,mov,mp4,m4a,3gp,3g2,mj2,aac,ogg,flac,wav,matroska,webm,asf,"
                                       "aiff,w64,caf,au,amr,ac3,eac3,mpeg";
// An upper bound for one converted block: 1,048,576 samples, about 131 seconds at 8 kHz.
constexpr int maxConvertSamples = 1 << 20;

QString avError(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

class Decoder {
public:
    Decoder(int64_t cap, const AudioDecoder::Sink &sink)
        : m_cap(cap)
        , m_sink(sink)
    { }
    // These calls accept members that are still null, so a Decoder whose open() stopped half-way
    // is released in the same way.
    ~Decoder()
    {
        swr_free(&m_swr);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }

    QString run(const QString &path)
    {
        if (QString e = open(path); !e.isEmpty())
            return e;
        return decodeAll();
    }

private:
    QString open(const QString &path)
    {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile())
            return u"The file could not be opened."_s;
        m_format = avformat_alloc_context();
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_format || !m_packet || !m_frame)
            return u"buffer allocation failed"_s;
        // The context frees both whitelist strings itself, so they have to be allocated with
        // av_strdup. Both must be set before the file is opened, as they decide what the open may
        // use.
        m_format->protocol_whitelist = av_strdup("file");
        m_format->format_whitelist = av_strdup(allowedFormats);
        // The explicit prefix keeps a file name containing a colon from being read as a protocol
        // name.
        const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
        int rc = avformat_open_input(&m_format, url.constData(), nullptr, nullptr);
        if (rc < 0) // the context is freed by a failed open
            return avError(rc);
        rc = avformat_find_stream_info(m_format, nullptr);
        if (rc < 0)
            return avError(rc);
        const AVCodec *codec = nullptr;
        // Also picks the matching decoder; a stream without one is treated as unsupported.
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec)
            return u"unsupported audio format"_s;
        m_codec = avcodec_alloc_context3(codec);
        if (!m_codec)
            return u"buffer allocation failed"_s;
        if (avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0)
            return u"unsupported audio format"_s;
        m_codec->thread_count = 1;
        rc = avcodec_open2(m_codec, codec, nullptr);
        if (rc < 0)
            return u"unsupported audio format"_s;
        // Only the audio stream is of interest; the demuxer may drop the rest.
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            // The stream chosen above is the one left with its discard setting untouched.
            if (int(i) != m_stream)
                m_format->streams[i]->discard = AVDISCARD_ALL;
        }
        return {};
    }

    QString decodeAll()
    {
        // A read error ends the audio like the end of the file: what was decoded counts.
        while (av_read_frame(m_format, m_packet) >= 0) {
            // Packets of other streams can still arrive despite the discard setting, so the index
            // is checked here as well.
            if (m_packet->stream_index == m_stream) {
                // A damaged packet is skipped; the decoder resynchronises on the next.
                if (avcodec_send_packet(m_codec, m_packet) >= 0) {
                    if (QString e = drain(); !e.isEmpty()) {
                        // The early return leaves the loop before the common unref, so the packet
                        // is released here.
                        av_packet_unref(m_packet);
                        return e;
                    }
                }
            }
            av_packet_unref(m_packet);
        }
        // A null packet tells the codec that the input is over, which makes it give out the frames
        // it was holding back.
        avcodec_send_packet(m_codec, nullptr);
        if (QString e = drain(); !e.isEmpty())
            return e;
        return flushResampler();
    }

    // Takes frames until the codec wants more input or has ended. One packet may give no frame or
    // several. An error returned from here comes from convert(), and so ends the whole decode.
    QString drain()
    {
        for (;;) {
            const int rc = avcodec_receive_frame(m_codec, m_frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return {};
            if (rc < 0)
                return {}; // a decoder fault mid-stream ends nothing but this packet
            QString e = convert(m_frame);
            av_frame_unref(m_frame);
            if (!e.isEmpty())
                return e;
        }
    }

    // Builds the resampler for the format of this frame. convert() calls it with m_swr null, so a
    // new context is allocated. The local layout copy is released before each return that follows
    // a successful copy.
    QString configure(const AVFrame *frame)
    {
        AVChannelLayout in = {};
        // A stream may give a channel count without a layout; two channels are then taken as
        // stereo, so that the mix to mono is defined.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&in, frame->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
            return u"buffer allocation failed"_s;
        if (in.nb_channels <= 0 || frame->sample_rate <= 0) {
            av_channel_layout_uninit(&in);
            return u"unsupported audio format"_s;
        }
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        const int rc = swr_alloc_set_opts2(&m_swr, &mono, AV_SAMPLE_FMT_FLT, 8000, &in,
            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        // The options have to be set between allocation and swr_init(), which builds the filter
        // from them.
        if (m_swr) {
            // Half the default filter, exact phases: a third of the resampling time, and peaks
            // within a fraction of a percent of the default's (bins stop at 3.9 kHz).
            av_opt_set_int(m_swr, "filter_size", 16, 0);
            av_opt_set_int(m_swr, "linear_interp", 0, 0);
            av_opt_set_int(m_swr, "exact_rational", 1, 0);
        }
        if (rc < 0 || !m_swr || swr_init(m_swr) < 0)
            return u"unsupported audio format"_s;
        // Kept for convert(), which compares each later frame with these values to notice a change
        // of format.
        m_inRate = frame->sample_rate;
        m_inFormat = frame->format;
        m_inChannels = frame->ch_layout.nb_channels;
        return {};
    }

    QString convert(const AVFrame *frame)
    {
        // The first frame also comes this way, since no resampler exists yet.
        if (!m_swr || frame->sample_rate != m_inRate || frame->format != m_inFormat
            || frame->ch_layout.nb_channels != m_inChannels) {
            // A stream that changes its format mid-way: finish the old converter first.
            if (m_swr) {
                // Samples still inside the old resampler would be lost if it were freed without
                // this flush.
                if (QString e = flushResampler(); !e.isEmpty())
                    return e;
                swr_free(&m_swr);
            }
            if (QString e = configure(frame); !e.isEmpty())
                return e;
        }
        // This is an upper bound that includes samples buffered from earlier frames; the real
        // number is what swr_convert() returns.
        const int want = swr_get_out_samples(m_swr, frame->nb_samples);
        if (want < 0 || want > maxConvertSamples)
            return u"unsupported audio format"_s;
        return run(const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples, want);
    }

    QString flushResampler()
    {
        if (!m_swr)
            return {};
        // Asking with no new input gives the size of the tail that the filter still holds.
        const int want = swr_get_out_samples(m_swr, 0);
        if (want <= 0)
            return {};
        return run(nullptr, 0, std::min(want, maxConvertSamples));
    }

    QString run(const uint8_t **in, int inCount, int outCapacity)
    {
        // The buffer grows when needed and is reused for later blocks; the sink gets a pointer
        // into it that the next block overwrites.
        if (size_t(outCapacity) > m_out.size())
            m_out.resize(size_t(outCapacity));
        auto *out = reinterpret_cast<uint8_t *>(m_out.data());
        const int n = swr_convert(m_swr, &out, outCapacity, in, inCount);
        if (n < 0)
            return u"unsupported audio format"_s;
        // Checked before the sink is called, so the block that crosses the cap is not delivered,
        // though earlier ones were. With a cap of 100 and 96 delivered, 4 more pass and 5 fail.
        if (m_samples + n > m_cap)
            return u"The audio is too long."_s;
        m_samples += n;
        m_sink(m_out.data(), size_t(n));
        return {};
    }

    int64_t m_cap;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    SwrContext *m_swr = nullptr;
    int m_stream = -1;
    int m_inRate = 0;
    int m_inFormat = -1;
    int m_inChannels = 0;
    std::vector<float> m_out;
    // Held by reference: the caller's sink has to outlive the Decoder, as it does in the exported
    // function below.
    const AudioDecoder::Sink &m_sink;
    int64_t m_samples = 0;
};

} // namespace

extern "C" Q_DECL_EXPORT QString merlowave_decode_mono_8k(
    const QString &path, int64_t sampleCap, const AudioDecoder::Sink &sink)
{
    // Damaged files are expected input here; FFmpeg's per-packet warnings would only be noise.
    static const bool quiet = [] {
        // The level is process-wide, so it is lowered just when it still has the value
        // AV_LOG_INFO; another level set by the host stays.
        if (av_log_get_level() == AV_LOG_INFO)
            av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    Q_UNUSED(quiet);
    Decoder decoder(sampleCap, sink);
    return decoder.run(path);
}

// Checked at build time against the type the host calls through.
static_assert(std::is_same_v<decltype(&merlowave_decode_mono_8k), AudioDecoder::DecodeFn>);
