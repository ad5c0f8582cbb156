/*
 * Opens Ogg movies through FFmpeg and turns them into BGR0 pictures and interleaved 16-bit sound
 * for IVideoStream callers. FfmpegBackend::OpenVideo installs LogCallback once, and
 * FfmpegStream::Open then runs OpenSteps under a LogScope that points this thread's FFmpeg error
 * capture at m_logErrors. OpenSteps checks the streams, opens the decoders and decodes the first
 * picture, which the first ReadFrame hands out. Decode pulls packets, sending pictures to Convert
 * and sound through ReceiveSound into m_samples until TakeSamples. A captured error, a failed call
 * or a file judged cut short ends the stream through Damaged.
 */
#include "Platform/System.h"
#include "Platform/Video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

// Movies are untrusted files: only the file protocol, the Ogg container and
// the Theora and Vorbis decoders are ever let near them, the decoders run on
// the calling thread, and anything FFmpeg reports as an error while a movie
// is read ends that movie.
namespace Platform {

namespace {

constexpr const char* kProtocols = "file";
constexpr const char* kFormats = "ogg";
constexpr const char* kCodecs = "theora,vorbis";
constexpr int kMaxSide = 4096;
// Sound that nobody takes is kept for this many seconds at most.
constexpr int kMaxWaitingSeconds = 10;

// FFmpeg's reports while this thread reads a movie go to that movie; the
// first error among them is what ended it.
thread_local std::string* t_capture = nullptr;

// On a thread with no capture, messages go to FFmpeg's default output. With one, messages less
// severe than errors (FFmpeg gives those higher numbers) and every error after the first are
// dropped. The first error is stored as one line, prefixed with the reporting context's item name
// when the context's AVClass offers one.
void LogCallback(void* context, int level, const char* format, va_list arguments)
{
    if (!t_capture) {
        av_log_default_callback(context, level, format, arguments);
        return;
    }
    if (level > AV_LOG_ERROR || !t_capture->empty())
        return;
    char line[512];
    // Without the prefix, which would print the context's address.
    int printPrefix = 0;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    std::string text(line);
    const AVClass* avClass = context ? *static_cast<const AVClass* const*>(context) : nullptr;
    if (avClass && avClass->item_name)
        text = std::string(avClass->item_name(context)) + ": " + text;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    *t_capture = text.empty() ? "an error in the movie" : text;
}

// Points this thread's capture at one string for the scope's lifetime and then puts back the
// previous target, so nested scopes each restore what they found.
class LogScope {
public:
    explicit LogScope(std::string& errors) : m_previous(t_capture) { t_capture = &errors; }
    ~LogScope() { t_capture = m_previous; }
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

private:
    std::string* m_previous;
};

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The Ogg page checksum: CRC-32 of polynomial 0x04C11DB7, most significant
// bit first, over the page with its checksum field read as zero.
std::uint32_t OggPageChecksum(const std::uint8_t* page, std::size_t size)
{
    constexpr std::size_t kChecksumAt = 22;
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = i >= kChecksumAt && i < kChecksumAt + 4 ? 0 : page[i];
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Whether the file's last whole Ogg page closes a stream, as a written
// movie's does, with no page begun after it. A file cut short ends inside a
// page, or after one that closes nothing; bytes after the last page that
// begin no page are stray and do not make the movie cut. Only the tail is
// read: the demuxer itself gives up on more stray bytes than a page holds.
bool EndsWithEndOfStream(const std::string& path)
{
    constexpr std::size_t kHeader = 27;
    constexpr std::size_t kLongestPage = kHeader + 255 + 255 * 255;
    // Twice the longest page (27 + 255 + 255*255 = 65307 bytes, so 130614) keeps a whole final
    // page in the tail even behind up to a page of stray bytes.
    constexpr long kTail = 2 * static_cast<long>(kLongestPage);
    static const char kCapture[] = "OggS";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::vector<std::uint8_t> tail;
    long size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0 && (size = std::ftell(file)) > 0) {
        const long start = size > kTail ? size - kTail : 0;
        tail.resize(static_cast<std::size_t>(size - start));
        if (std::fseek(file, start, SEEK_SET) != 0 || std::fread(tail.data(), 1, tail.size(), file) != tail.size())
            tail.clear();
    }
    std::fclose(file);
    // Scans backwards from the last offset where a 27-byte header still fits. The first version-0
    // page whose segment table and body lie inside the tail and whose checksum matches decides the
    // answer; candidates that fail a test are skipped, so stray "OggS" bytes do not count as a
    // page.
    for (std::size_t at = tail.size() >= kHeader ? tail.size() - kHeader + 1 : 0; at-- > 0;) {
        if (std::memcmp(&tail[at], kCapture, 4) != 0 || tail[at + 4] != 0)
            continue;
        const std::size_t segments = tail[at + 26];
        if (at + kHeader + segments > tail.size())
            continue;
        // The body length is the sum of the lacing values in the segment table; the page ends
        // after them.
        std::size_t end = at + kHeader + segments;
        for (std::size_t i = 0; i < segments; ++i)
            end += tail[at + kHeader + i];
        std::uint32_t stored = 0;
        for (int i = 3; i >= 0; --i)
            stored = (stored << 8) | tail[at + 22 + static_cast<std::size_t>(i)];
        if (end > tail.size() || OggPageChecksum(&tail[at], end - at) != stored)
            continue;
        // Bit 0x04 of the header-type byte marks a stream's last page. Up to four following bytes
        // are compared with "OggS" as a prefix: a trailing "Og" counts as a page that was begun
        // and cut, while "xyz" is stray.
        const bool closes = (tail[at + 5] & 0x04) != 0;
        const std::size_t after = std::min<std::size_t>(tail.size() - end, 4);
        const bool pageBegun = after > 0 && std::memcmp(&tail[end], kCapture, after) == 0;
        return closes && !pageBegun;
    }
    return false;
}

// One open movie. Close frees every FFmpeg object and resets the stream indices, after which Open
// can run again on the same path; Rewind relies on this pair.
class FfmpegStream : public IVideoStream {
public:
    FfmpegStream(std::string systemPath, bool withSound) : m_systemPath(std::move(systemPath)), m_withSound(withSound)
    {
    }
    ~FfmpegStream() override { Close(); }

    FfmpegStream(const FfmpegStream&) = delete;
    FfmpegStream& operator=(const FfmpegStream&) = delete;

    // The read state is reset first so that a reopen starts clean. On failure, the first captured
    // FFmpeg error is appended to the reason in parentheses and everything half-opened is freed.
    HRESULT Open(std::string& error)
    {
        m_logErrors.clear();
        m_error.clear();
        m_ended = false;
        m_draining = false;
        m_primed = false;
        m_samples.clear();
        LogScope scope(m_logErrors);
        const HRESULT hr = OpenSteps(error);
        if (FAILED(hr)) {
            if (!m_logErrors.empty())
                error += " (" + m_logErrors + ")";
            Close();
        }
        return hr;
    }

    const VideoFormat& Format() const override { return m_format; }

    VideoRead ReadFrame() override
    {
        // The picture OpenSteps decoded is handed out once without decoding, so the first
        // ReadFrame after Open or Rewind returns it.
        if (m_primed) {
            m_primed = false;
            return VideoRead::Frame;
        }
        if (m_ended)
            return VideoRead::End;
        LogScope scope(m_logErrors);
        return Decode();
    }

    const std::uint8_t* FramePixels() const override { return m_pixels.data(); }
    double FrameTime() const override { return m_frameTime; }

    std::size_t TakeSamples(std::vector<std::int16_t>& samples) override
    {
        return HandOverSamples(m_samples, m_format.channels, samples);
    }

    bool Rewind() override
    {
        // Close puts the stream indices back to -1, which the stream scan in OpenSteps needs in
        // order to pick the first streams again.
        Close();
        std::string error;
        // A stream that cannot be opened again reads as ended.
        if (SUCCEEDED(Open(error)))
            return true;
        m_ended = true;
        return false;
    }

    const std::string& Error() const override { return m_error; }

private:
    HRESULT OpenSteps(std::string& error)
    {
        bool exists = false;
        const std::string path = ResolvePath(m_systemPath, &exists);
        if (m_systemPath.empty() || !exists) {
            error = "no such file";
            return E_FAIL;
        }
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
        av_dict_set(&options, "format_whitelist", kFormats, 0);
        av_dict_set(&options, "codec_whitelist", kCodecs, 0);
        // Read front to back only: the demuxer then reads no more than the
        // headers here (it would otherwise scan the file's tail for the
        // length, and meet damage there before the first picture).
        av_dict_set(&options, "seekable", "0", 0);
        // The "file:" prefix keeps a name with a colon from naming a protocol.
        int result = avformat_open_input(&m_formatContext, ("file:" + path).c_str(), nullptr, &options);
        av_dict_free(&options);
        if (result < 0) {
            error = "not an Ogg movie: " + ErrorText(result);
            return E_FAIL;
        }
        // The Ogg headers give every stream's parameters; reading packets to
        // guess more would reach beyond them.
        m_cutShort = !EndsWithEndOfStream(path);
        // The first Theora and the first Vorbis stream are taken; a later stream of either codec
        // is left alone, and Decode drops its packets. Data streams are discarded, and any other
        // kind refuses the movie.
        for (unsigned i = 0; i < m_formatContext->nb_streams; ++i) {
            const AVCodecParameters* parameters = m_formatContext->streams[i]->codecpar;
            if (parameters->codec_id == AV_CODEC_ID_THEORA) {
                if (m_videoIndex < 0)
                    m_videoIndex = static_cast<int>(i);
            } else if (parameters->codec_id == AV_CODEC_ID_VORBIS) {
                if (m_soundIndex < 0)
                    m_soundIndex = static_cast<int>(i);
            } else if (parameters->codec_type == AVMEDIA_TYPE_DATA) {
                // Metadata beside the movie (an Ogg Skeleton track): nothing to decode.
                m_formatContext->streams[i]->discard = AVDISCARD_ALL;
            } else {
                const char* name = avcodec_get_name(parameters->codec_id);
                error =
                    std::string("it holds a stream that is neither Theora nor Vorbis (") + (name ? name : "?") + ")";
                return E_FAIL;
            }
        }
        if (m_videoIndex < 0) {
            error = "it holds no Theora pictures";
            return E_FAIL;
        }
        if (FAILED(OpenDecoder(m_videoIndex, m_video, error)))
            return E_FAIL;
        if (m_video->width <= 0 || m_video->height <= 0 || m_video->width > kMaxSide || m_video->height > kMaxSide) {
            error = "its picture size is out of range";
            return E_FAIL;
        }
        m_format = VideoFormat();
        m_format.width = m_video->width;
        m_format.height = m_video->height;
        const AVStream* video = m_formatContext->streams[m_videoIndex];
        // avg_frame_rate is preferred and r_frame_rate is the fallback; a rate without a positive
        // numerator and denominator gives 0. Example: 30000/1001 gives about 29.97.
        const AVRational rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
        m_format.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
        // The sound format must be set before the first Decode below, since sound packets met on
        // the way are converted with m_format.channels and frequency. A movie with more than two
        // channels keeps the first two.
        if (m_withSound && m_soundIndex >= 0) {
            if (FAILED(OpenDecoder(m_soundIndex, m_sound, error)))
                return E_FAIL;
            const int channels = m_sound->ch_layout.nb_channels;
            if (channels <= 0 || m_sound->sample_rate < 1000 || m_sound->sample_rate > 200000) {
                error = "its sound format is out of range";
                return E_FAIL;
            }
            m_format.hasSound = true;
            m_format.channels = std::min(channels, 2);
            m_format.frequency = m_sound->sample_rate;
        }
        m_frame = av_frame_alloc();
        m_soundFrame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_frame || !m_soundFrame || !m_packet) {
            error = "out of memory";
            return E_OUTOFMEMORY;
        }
        // Sized before the first Decode, which writes into it: 640 x 480 needs 1,228,800 bytes,
        // and the 4096 limit caps it at 64 MiB.
        m_pixels.assign(static_cast<std::size_t>(m_format.width) * static_cast<std::size_t>(m_format.height) * 4, 0);
        m_frameTime = 0.0;
        // The first picture proves the headers whole: a file cut or damaged
        // inside them fails here, before the caller changes anything.
        if (Decode() != VideoRead::Frame) {
            error = m_error.empty() ? "it holds no picture" : m_error;
            return E_FAIL;
        }
        m_primed = true;
        return S_OK;
    }

    HRESULT OpenDecoder(int index, AVCodecContext*& context, std::string& error)
    {
        const AVStream* stream = m_formatContext->streams[index];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) {
            error = "no decoder for its streams";
            return E_FAIL;
        }
        context = avcodec_alloc_context3(codec);
        if (!context || avcodec_parameters_to_context(context, stream->codecpar) < 0) {
            error = "its stream parameters cannot be used";
            return E_FAIL;
        }
        // A single thread keeps decoding, and so FFmpeg's log calls, on the calling thread, where
        // the thread-local capture sees them. pkt_timebase gives frames timestamps in the stream's
        // time base.
        context->thread_count = 1;
        context->pkt_timebase = stream->time_base;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "codec_whitelist", kCodecs, 0);
        const int result = avcodec_open2(context, codec, &options);
        av_dict_free(&options);
        if (result < 0) {
            error = "its decoder refuses the headers: " + ErrorText(result);
            return E_FAIL;
        }
        return S_OK;
    }

    // Only the first reason is kept, so a follow-on failure does not hide the cause.
    VideoRead Damaged(const std::string& why)
    {
        if (m_error.empty())
            m_error = why;
        m_ended = true;
        return VideoRead::End;
    }

    bool LogSaysDamaged()
    {
        if (m_logErrors.empty())
            return false;
        Damaged(m_logErrors);
        return true;
    }

    // Alternates between taking pictures from the video decoder and feeding it packets, with
    // EAGAIN asking for more input. At the end of the file, null packets flush both decoders and
    // m_draining is set; buffered pictures are then collected until the decoder's own AVERROR_EOF.
    // A captured log error ends the stream even right after a picture was converted.
    VideoRead Decode()
    {
        for (;;) {
            int result = avcodec_receive_frame(m_video, m_frame);
            if (result == 0) {
                const bool converted = Convert();
                av_frame_unref(m_frame);
                if (!converted)
                    return Damaged("a picture could not be converted");
                if (LogSaysDamaged())
                    return VideoRead::End;
                return VideoRead::Frame;
            }
            if (result == AVERROR_EOF) {
                // An error reported while draining still marks the end as damage.
                if (!LogSaysDamaged() && m_cutShort)
                    Damaged("the file ends inside the movie");
                m_ended = true;
                return VideoRead::End;
            }
            if (result != AVERROR(EAGAIN))
                return Damaged("a picture cannot be decoded: " + ErrorText(result));
            if (LogSaysDamaged())
                return VideoRead::End;
            if (m_draining) {
                m_ended = true;
                return VideoRead::End;
            }
            result = av_read_frame(m_formatContext, m_packet);
            if (result == AVERROR_EOF) {
                avcodec_send_packet(m_video, nullptr);
                if (m_sound && avcodec_send_packet(m_sound, nullptr) >= 0)
                    ReceiveSound();
                m_draining = true;
                continue;
            }
            if (result < 0)
                return Damaged("the file cannot be read on: " + ErrorText(result));
            if (m_packet->stream_index == m_videoIndex) {
                result = avcodec_send_packet(m_video, m_packet);
            } else if (m_sound && m_packet->stream_index == m_soundIndex) {
                result = avcodec_send_packet(m_sound, m_packet);
                if (result >= 0)
                    result = ReceiveSound();
            } else {
                result = 0;
            }
            av_packet_unref(m_packet);
            // EAGAIN from a send is passed over; any other negative result, including one from
            // ReceiveSound, ends the stream.
            if (result < 0 && result != AVERROR(EAGAIN))
                return Damaged("the movie cannot be decoded on: " + ErrorText(result));
        }
    }

    // Scales the decoded picture to the header's width and height in BGR0, the layout FramePixels
    // promises; a frame of another size is scaled to fit. sws_getCachedContext reuses the scaler
    // while sizes and format stay the same.
    bool Convert()
    {
        const auto source = static_cast<AVPixelFormat>(m_frame->format);
        m_scaler = sws_getCachedContext(m_scaler, m_frame->width, m_frame->height, source, m_format.width,
                                        m_format.height, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scaler || m_frame->width <= 0 || m_frame->height <= 0)
            return false;
        std::uint8_t* target[4] = {m_pixels.data(), nullptr, nullptr, nullptr};
        const int targetPitch[4] = {m_format.width * 4, 0, 0, 0};
        if (sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, m_frame->height, target, targetPitch) <= 0)
            return false;
        // The best-effort timestamp times the stream's time base gives the time: 60 at 1/30 is 2.0
        // s. Without a timestamp the time advances by one frame period, or stays put when no rate
        // is known.
        const std::int64_t stamp = m_frame->best_effort_timestamp;
        const AVStream* video = m_formatContext->streams[m_videoIndex];
        if (stamp != AV_NOPTS_VALUE)
            m_frameTime = static_cast<double>(stamp) * av_q2d(video->time_base);
        else if (m_format.frameRate > 0.0)
            m_frameTime += 1.0 / m_format.frameRate;
        return true;
    }

    // value == value is false only for NaN, which becomes silence. Other values are clamped to
    // -1..1 and scaled: 0.5 gives lround(16383.5) = 16384.
    static std::int16_t ToSample(float value)
    {
        if (!(value == value))
            return 0;
        return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
    }

    // Takes every sound frame the decoder has ready. EAGAIN and end of data are normal and give 0;
    // a frame that KeepSound refuses becomes AVERROR_INVALIDDATA, so Decode ends the stream.
    int ReceiveSound()
    {
        for (;;) {
            const int result = avcodec_receive_frame(m_sound, m_soundFrame);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return 0;
            if (result < 0)
                return result;
            const bool kept = KeepSound();
            av_frame_unref(m_soundFrame);
            if (!kept)
                return AVERROR_INVALIDDATA;
        }
    }

    // Appends the first m_format.channels channels of each sample. Planar formats hold one plane
    // per channel; packed ones interleave all of the frame's channels, hence i * channels + c.
    // Other sample formats, and frames with too few channels, are refused.
    bool KeepSound()
    {
        const AVFrame& frame = *m_soundFrame;
        const int channels = frame.ch_layout.nb_channels;
        const int kept = m_format.channels;
        if (channels < kept || frame.nb_samples < 0)
            return false;
        // Example: 10 s at 44100 Hz stereo is 882,000 samples. At or above the cap a whole frame
        // is dropped but still counts as kept; the check runs once per frame, so the buffer can
        // overshoot by up to one frame.
        const std::size_t limit =
            static_cast<std::size_t>(kMaxWaitingSeconds) * static_cast<std::size_t>(m_format.frequency * kept);
        if (m_samples.size() >= limit)
            return true;
        const auto format = static_cast<AVSampleFormat>(frame.format);
        for (int i = 0; i < frame.nb_samples; ++i)
            for (int c = 0; c < kept; ++c) {
                std::int16_t sample;
                switch (format) {
                case AV_SAMPLE_FMT_FLTP:
                    sample = ToSample(reinterpret_cast<const float*>(frame.extended_data[c])[i]);
                    break;
                case AV_SAMPLE_FMT_FLT:
                    sample = ToSample(reinterpret_cast<const float*>(frame.extended_data[0])[i * channels + c]);
                    break;
                case AV_SAMPLE_FMT_S16P:
                    sample = reinterpret_cast<const std::int16_t*>(frame.extended_data[c])[i];
                    break;
                case AV_SAMPLE_FMT_S16:
                    sample = reinterpret_cast<const std::int16_t*>(frame.extended_data[0])[i * channels + c];
                    break;
                default:
                    return false;
                }
                m_samples.push_back(sample);
            }
        return true;
    }

    // FFmpeg's free functions take the pointer's address and leave it null, so Close can run on a
    // partly opened or already closed stream.
    void Close()
    {
        if (m_scaler)
            sws_freeContext(m_scaler);
        m_scaler = nullptr;
        avcodec_free_context(&m_video);
        avcodec_free_context(&m_sound);
        avformat_close_input(&m_formatContext);
        av_frame_free(&m_frame);
        av_frame_free(&m_soundFrame);
        av_packet_free(&m_packet);
        m_videoIndex = -1;
        m_soundIndex = -1;
    }

    std::string m_systemPath;
    bool m_withSound;
    VideoFormat m_format;
    AVFormatContext* m_formatContext = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_sound = nullptr;
    int m_videoIndex = -1;
    int m_soundIndex = -1;
    SwsContext* m_scaler = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_soundFrame = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<std::uint8_t> m_pixels;
    std::vector<std::int16_t> m_samples;
    double m_frameTime = 0.0;
    // Set when Open has decoded a picture that ReadFrame has not handed out yet.
    bool m_primed = false;
    bool m_ended = false;
    bool m_draining = false;
    // Computed once per Open by EndsWithEndOfStream; it turns the decoder's normal end into
    // damage.
    bool m_cutShort = false;
    // Filled by LogCallback through LogScope; m_error holds the first reason the stream ended
    // early.
    std::string m_logErrors;
    std::string m_error;
};

class FfmpegBackend : public IVideoBackend {
public:
    // The log callback is installed once, before the first movie opens, and stays for the process.
    // `stream` is set only on success; on failure it is left as it was and `error` holds the
    // reason.
    HRESULT OpenVideo(const std::string& systemPath, bool withSound, std::unique_ptr<IVideoStream>& stream,
                      std::string& error) override
    {
        static std::once_flag logInstalled;
        std::call_once(logInstalled, [] { av_log_set_callback(LogCallback); });
        auto opened = std::make_unique<FfmpegStream>(systemPath, withSound);
        const HRESULT hr = opened->Open(error);
        if (FAILED(hr))
            return hr;
        stream = std::move(opened);
        return S_OK;
    }
};

} // namespace

IVideoBackend& FfmpegVideoBackend()
{
    static FfmpegBackend backend;
    return backend;
}

} // namespace Platform
