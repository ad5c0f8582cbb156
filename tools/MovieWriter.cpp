/*
 * Writes a test movie: Theora pictures of eight colour bars with a 16-pixel square that slides
 * along the bottom in inverted colours, and, when a tone is given, a mono sine wave from the named
 * sound encoder, muxed into Ogg by libavformat. WriteMovie checks the spec, builds an Output that
 * owns every FFmpeg object, opens the encoders, then for each frame encodes the picture and as
 * much sound as reaches that frame's end, flushes both encoders and writes the trailer. When a
 * skeleton is asked for, AddSkeleton reads the finished file back, splits it into Ogg pages and
 * rewrites it with a skeleton stream around the streams' first pages. Every step reports failure
 * as text, and an empty string means success.
 */
#include "MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace MovieWriter {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Joins a label with FFmpeg's message for an error code into the text the callers return.
std::string ErrorText(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

// Studio-range BT.601, as Theora pictures are decoded.
void ToYuv(const std::array<std::uint8_t, 3>& rgb, std::uint8_t& y, std::uint8_t& u, std::uint8_t& v)
{
    const double r = rgb[0] / 255.0;
    const double g = rgb[1] / 255.0;
    const double b = rgb[2] / 255.0;
    // Worked ends of the range: white (1, 1, 1) gives y = 16 + 65.481 + 128.553 + 24.966 = 235 and
    // u = v = 128; black gives 16, 128, 128.
    y = static_cast<std::uint8_t>(std::lround(16.0 + 65.481 * r + 128.553 * g + 24.966 * b));
    u = static_cast<std::uint8_t>(std::lround(128.0 - 37.797 * r - 74.203 * g + 112.0 * b));
    v = static_cast<std::uint8_t>(std::lround(128.0 + 112.0 * r - 93.786 * g - 18.214 * b));
}

// Holds every FFmpeg object of one write, so any early return in WriteMovie frees what was made so
// far; the destructor closes the file only when it was opened.
struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    ~Output()
    {
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Sends one frame (null to flush) and writes every packet that comes out.
    std::string Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* input)
    {
        // A null input starts draining, after which receive ends with AVERROR_EOF; EAGAIN means
        // the encoder wants more input, so both end the loop without an error.
        int result = avcodec_send_frame(codec, input);
        if (result < 0)
            return ErrorText("encoding", result);
        for (;;) {
            result = avcodec_receive_packet(codec, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return std::string();
            if (result < 0)
                return ErrorText("encoding", result);
            // The muxer may change the stream's time base in avformat_write_header, so timestamps
            // are moved from the encoder's base to the stream's before writing.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            result = av_interleaved_write_frame(format, packet);
            if (result < 0)
                return ErrorText("writing", result);
        }
    }
};

// The context and stream are stored through references into the Output, so its destructor frees
// the context even when a later step here fails.
std::string OpenEncoder(Output& out, const char* name, AVCodecContext*& context, AVStream*& stream,
                        const MovieSpec& movieSpec, bool video)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec)
        return std::string("no encoder ") + name;
    stream = avformat_new_stream(out.format, nullptr);
    context = avcodec_alloc_context3(codec);
    if (!stream || !context)
        return "out of memory";
    // Asks the encoder for reproducible output, matching the muxer's bit-exact flag.
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    if (video) {
        context->width = movieSpec.width;
        context->height = movieSpec.height;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        // A time base of 1/fps makes a picture's pts its frame number; gop_size gives one keyframe
        // per second.
        context->time_base = AVRational{1, movieSpec.framesPerSecond};
        context->framerate = AVRational{movieSpec.framesPerSecond, 1};
        context->gop_size = movieSpec.framesPerSecond;
        context->flags |= AV_CODEC_FLAG_QSCALE;
        // QSCALE with global_quality sets a fixed quality of 8 in lambda units instead of a
        // bitrate; libvorbis below gets quality 3 the same way.
        context->global_quality = FF_QP2LAMBDA * 8;
    } else {
        context->sample_rate = movieSpec.frequency;
        av_channel_layout_default(&context->ch_layout, 1);
        // Uses the first sample format the encoder lists, or S16 when it lists none; WriteSound
        // only fills float, 16-bit and 32-bit formats.
        context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        // A time base of 1/frequency makes a sound frame's pts its first sample's index.
        context->time_base = AVRational{1, movieSpec.frequency};
        if (std::string(name) == "libvorbis") {
            context->flags |= AV_CODEC_FLAG_QSCALE;
            context->global_quality = FF_QP2LAMBDA * 3;
        }
    }
    // The global-header flag has to be set before avcodec_open2 for it to take effect.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(context, codec, nullptr);
    if (result < 0)
        return ErrorText("opening the encoder", result);
    result = avcodec_parameters_from_context(stream->codecpar, context);
    if (result < 0)
        return ErrorText("stream parameters", result);
    stream->time_base = context->time_base;
    return std::string();
}

void DrawPicture(AVFrame& frame, const MovieSpec& movieSpec, int index)
{
    // Example with width 100: bars are 12 pixels wide and x = 99 gives bar 8, which std::min
    // clamps to the last bar, so leftover columns widen bar 7.
    const int barWidth = std::max(movieSpec.width / 8, 1);
    for (int y = 0; y < movieSpec.height; ++y)
        for (int x = 0; x < movieSpec.width; ++x) {
            std::array<std::uint8_t, 3> rgb = kBars[static_cast<std::size_t>(std::min(x / barWidth, 7))];
            // The square moves 8 pixels per frame and wraps: with width 64 it starts at (index *
            // 8) % 48, so frame 6 is back at x = 0 and the square never passes the right edge.
            const int squareX = (index * 8) % std::max(movieSpec.width - 16, 1);
            if (y >= movieSpec.height - 16 && x >= squareX && x < squareX + 16)
                rgb = {static_cast<std::uint8_t>(255 - rgb[0]), static_cast<std::uint8_t>(255 - rgb[1]),
                       static_cast<std::uint8_t>(255 - rgb[2])};
            std::uint8_t luma, u, v;
            ToYuv(rgb, luma, u, v);
            frame.data[0][y * frame.linesize[0] + x] = luma;
            // Chroma is 4:2:0: each 2x2 block takes the top-left pixel's u and v without
            // averaging, which needs the even sides WriteMovie checks.
            if (y % 2 == 0 && x % 2 == 0) {
                frame.data[1][(y / 2) * frame.linesize[1] + x / 2] = u;
                frame.data[2][(y / 2) * frame.linesize[2] + x / 2] = v;
            }
        }
}

// Writes whole chunks until written reaches until, so written may pass until and the excess counts
// toward the next frame; with a 1024-sample chunk and until 1764 it writes two chunks and stops at
// 2048.
std::string WriteSound(Output& out, const MovieSpec& movieSpec, std::int64_t& written, std::int64_t until)
{
    AVCodecContext* codec = out.sound;
    const int chunk = codec->frame_size > 0 ? codec->frame_size : 1024;
    while (written < until) {
        AVFrame* frame = av_frame_alloc();
        if (!frame)
            return "out of memory";
        // A fresh frame per chunk, freed at the end of each pass or on any return by the
        // unique_ptr.
        std::unique_ptr<AVFrame, void (*)(AVFrame*)> owned(frame, [](AVFrame* f) { av_frame_free(&f); });
        frame->nb_samples = chunk;
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        int result = av_frame_get_buffer(frame, 0);
        if (result < 0)
            return ErrorText("sound frame", result);
        // Only data[0] is filled: with one channel, packed and planar formats both keep channel 0
        // there.
        for (int i = 0; i < chunk; ++i) {
            // The phase comes from the absolute sample index, so chunks join without a jump;
            // amplitude 0.5 keeps the integer forms well inside their range.
            const double t = static_cast<double>(written + i) / movieSpec.frequency;
            const double value = 0.5 * std::sin(2.0 * kPi * movieSpec.tone * t);
            switch (codec->sample_fmt) {
            case AV_SAMPLE_FMT_FLTP:
            case AV_SAMPLE_FMT_FLT:
                reinterpret_cast<float*>(frame->data[0])[i] = static_cast<float>(value);
                break;
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S16P:
                reinterpret_cast<std::int16_t*>(frame->data[0])[i] =
                    static_cast<std::int16_t>(std::lround(value * 32767.0));
                break;
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P:
                reinterpret_cast<std::int32_t*>(frame->data[0])[i] =
                    static_cast<std::int32_t>(std::lround(value * 2147483647.0));
                break;
            default:
                return "an encoder sample format this writer does not make";
            }
        }
        // Counts in samples, matching the 1/frequency time base set in OpenEncoder.
        frame->pts = written;
        written += chunk;
        const std::string failure = out.Encode(codec, out.soundStream, frame);
        if (!failure.empty())
            return failure;
    }
    return std::string();
}

// --- Ogg Skeleton ---

constexpr std::size_t kPageHeader = 27;
// Header-type bits of an Ogg page: 0x02 marks a stream's first page and 0x04 its last.
constexpr std::uint8_t kBeginsStream = 0x02;
constexpr std::uint8_t kEndsStream = 0x04;

// Appends the low bytes of value first; GetLittle reads the same order back.
void PutLittle(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t GetLittle(const std::string& in, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(in[at + static_cast<std::size_t>(i)]);
    return value;
}

// CRC-32 with polynomial 0x04C11DB7, not reflected, starting at 0 with no final inversion, taken
// over the whole page while its checksum field is zero.
std::uint32_t PageChecksum(const std::string& page)
{
    std::uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// One page holding one whole packet (shorter than 255 x 255 bytes).
std::string Page(std::uint8_t flags, std::uint32_t serial, std::uint32_t sequence, const std::string& packet)
{
    std::string page = "OggS";
    page += '\0';
    page += static_cast<char>(flags);
    PutLittle(page, 0, 8); // granule position
    PutLittle(page, serial, 4);
    PutLittle(page, sequence, 4);
    PutLittle(page, 0, 4); // checksum, below
    // Lacing: as many 255s as fit, then the remainder; a 300-byte packet gives 255 and 45, and an
    // empty packet a single 0, which the skeleton's end page uses.
    const std::size_t full = packet.size() / 255;
    page += static_cast<char>(full + 1);
    page.append(full, static_cast<char>(255));
    page += static_cast<char>(packet.size() % 255);
    page += packet;
    const std::uint32_t crc = PageChecksum(page);
    for (int i = 0; i < 4; ++i)
        page[22 + static_cast<std::size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return page;
}

// One page found in the movie: its offset and total size, the header-type byte (offset 5), the
// serial (offset 14) and where its data starts after the lacing table.
struct OggPage {
    std::size_t at, size;
    std::uint8_t flags;
    std::uint32_t serial;
    std::size_t firstPacket; // where the page's data begins
};

// The movie's pages; false when the bytes are not whole pages.
bool SplitPages(const std::string& bytes, std::vector<OggPage>& pages)
{
    // A page's size is the 27-byte header plus one lacing byte per segment plus the lacing values
    // summed; each length is checked against what remains before it is read.
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes.size() - at < kPageHeader || bytes.compare(at, 4, "OggS") != 0)
            return false;
        const std::size_t segments = static_cast<std::uint8_t>(bytes[at + 26]);
        if (bytes.size() - at < kPageHeader + segments)
            return false;
        std::size_t size = kPageHeader + segments;
        for (std::size_t i = 0; i < segments; ++i)
            size += static_cast<std::uint8_t>(bytes[at + kPageHeader + i]);
        if (bytes.size() - at < size)
            return false;
        pages.push_back({at, size, static_cast<std::uint8_t>(bytes[at + 5]),
                         static_cast<std::uint32_t>(GetLittle(bytes, at + 14, 4)), at + kPageHeader + segments});
        at += size;
    }
    return true;
}

// The skeleton's bone (version 3.0) for one stream, from its first packet.
std::string Bone(const std::string& bytes, const OggPage& head, const MovieSpec& movieSpec)
{
    // A stream whose first packet is a Theora identification header counts as video; every other
    // stream is given the Vorbis values.
    const bool video = bytes.compare(head.firstPacket, 7, "\x80theora") == 0;
    std::string bone("fisbone", 8);
    // Counted from after the 8-byte magic: the fields below take 44 bytes, so the text headers
    // start at byte 52.
    PutLittle(bone, 44, 4); // where the message headers begin
    PutLittle(bone, head.serial, 4);
    PutLittle(bone, 3, 4); // header packets, for Theora and Vorbis alike
    // Granule rate as numerator then denominator: frames or samples per second over 1.
    PutLittle(bone, static_cast<std::uint64_t>(video ? movieSpec.framesPerSecond : movieSpec.frequency), 8);
    PutLittle(bone, 1, 8);
    PutLittle(bone, 0, 8);             // base granule
    PutLittle(bone, video ? 0 : 2, 4); // preroll
    // Theora's keyframe shift: 5 bits across bytes 40 and 41 of its first header.
    std::uint8_t shift = 0;
    // Read only when the identification header reaches byte 41; otherwise the shift stays 0.
    if (video && head.firstPacket + 42 <= bytes.size())
        shift = static_cast<std::uint8_t>(((static_cast<std::uint8_t>(bytes[head.firstPacket + 40]) & 0x03) << 3) |
                                          (static_cast<std::uint8_t>(bytes[head.firstPacket + 41]) >> 5));
    bone += static_cast<char>(shift);
    bone.append(3, '\0');
    bone += video ? "Content-Type: video/theora\r\n" : "Content-Type: audio/vorbis\r\n";
    return bone;
}

// Rewrites the movie with a skeleton track: its head page first, the
// streams' first pages, a bone page per stream and the skeleton's end, then
// the rest of the movie.
std::string AddSkeleton(const std::string& path, const MovieSpec& movieSpec)
{
    // The scope closes the input file before the same path is opened for writing below.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        bytes = read.str();
    }
    std::vector<OggPage> pages;
    if (!SplitPages(bytes, pages) || pages.empty())
        return "the written movie is not whole Ogg pages";
    std::size_t heads = 0;
    std::uint32_t serial = 0;
    // The leading pages that begin streams are the streams' first pages; the skeleton's serial is
    // one above the largest of theirs, so it differs from each.
    while (heads < pages.size() && (pages[heads].flags & kBeginsStream) != 0)
        serial = std::max(serial, pages[heads++].serial + 1);

    // Skeleton head: the magic with its nul, version 3.0, presentation and base times as numerator
    // over denominator, and 20 zero bytes for the UTC field.
    std::string head("fishead", 8);
    PutLittle(head, 3, 2); // version 3.0
    PutLittle(head, 0, 2);
    PutLittle(head, 0, 8); // presentation time 0 / 1000
    PutLittle(head, 1000, 8);
    PutLittle(head, 0, 8); // base time 0 / 1000
    PutLittle(head, 1000, 8);
    head.append(20, '\0'); // no UTC time
    std::uint32_t sequence = 0;
    // The skeleton's head page comes first, then the streams' first pages, then one bone page each
    // and the empty end page, with sequence numbers counting up from 0.
    std::string out = Page(kBeginsStream, serial, sequence++, head);
    for (std::size_t i = 0; i < heads; ++i)
        out.append(bytes, pages[i].at, pages[i].size);
    for (std::size_t i = 0; i < heads; ++i)
        out += Page(0, serial, sequence++, Bone(bytes, pages[i], movieSpec));
    out += Page(kEndsStream, serial, sequence++, std::string());
    // Everything from the first page that does not begin a stream is copied unchanged to the end.
    if (heads < pages.size())
        out.append(bytes, pages[heads].at, std::string::npos);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out;
    return file ? std::string() : "the movie could not be rewritten with its skeleton";
}

std::string WriteMovie(const std::string& path, const MovieSpec& movieSpec)
{
    // Even sides of at least 16 keep the 4:2:0 chroma planes whole and give the square its
    // 16-pixel room.
    if (movieSpec.width < 16 || movieSpec.height < 16 || movieSpec.width % 2 || movieSpec.height % 2 ||
        movieSpec.framesPerSecond <= 0 || movieSpec.frames <= 0)
        return "picture size, rate and count must be positive (sides even, at least 16)";
    av_log_set_level(AV_LOG_ERROR);
    Output out;
    // Only the Ogg muxer is set up here; the file is opened after the encoders.
    int result = avformat_alloc_output_context2(&out.format, nullptr, "ogg", path.c_str());
    if (result < 0 || !out.format)
        return ErrorText("the Ogg muxer", result);
    // Fixed stream serials and no encoder tags: the same bytes on every run.
    out.format->flags |= AVFMT_FLAG_BITEXACT;
    std::string failure = OpenEncoder(out, "libtheora", out.video, out.videoStream, movieSpec, true);
    // Sound is made only when a tone above zero is given.
    if (failure.empty() && movieSpec.tone > 0.0)
        failure = OpenEncoder(out, movieSpec.soundEncoder.c_str(), out.sound, out.soundStream, movieSpec, false);
    if (!failure.empty())
        return failure;
    result = avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0)
        return ErrorText("opening the file", result);
    result = avformat_write_header(out.format, nullptr);
    if (result < 0)
        return ErrorText("the Ogg headers", result);

    // One picture frame serves every frame of the movie.
    out.frame = av_frame_alloc();
    out.packet = av_packet_alloc();
    if (!out.frame || !out.packet)
        return "out of memory";
    out.frame->format = AV_PIX_FMT_YUV420P;
    out.frame->width = movieSpec.width;
    out.frame->height = movieSpec.height;
    result = av_frame_get_buffer(out.frame, 0);
    if (result < 0)
        return ErrorText("picture frame", result);

    std::int64_t soundWritten = 0;
    for (int i = 0; i < movieSpec.frames; ++i) {
        // The encoder may still hold the previous picture's buffers; make_writable gives new ones
        // in that case before drawing.
        result = av_frame_make_writable(out.frame);
        if (result < 0)
            return ErrorText("picture frame", result);
        DrawPicture(*out.frame, movieSpec, i);
        out.frame->pts = i;
        failure = out.Encode(out.video, out.videoStream, out.frame);
        if (failure.empty() && out.sound)
            failure = WriteSound(out, movieSpec, soundWritten,
                                 static_cast<std::int64_t>(i + 1) * movieSpec.frequency / movieSpec.framesPerSecond);
        if (!failure.empty())
            return failure;
    }
    // Null frames drain each encoder so its last packets are written before the trailer.
    failure = out.Encode(out.video, out.videoStream, nullptr);
    if (failure.empty() && out.sound)
        failure = out.Encode(out.sound, out.soundStream, nullptr);
    if (!failure.empty())
        return failure;
    result = av_write_trailer(out.format);
    if (result < 0)
        return ErrorText("the Ogg trailer", result);
    return std::string();
}

} // namespace

// The skeleton is added only after the movie was written without error, and only when the spec
// asks for it.
std::string WriteColourBars(const std::string& path, const MovieSpec& movieSpec)
{
    const std::string failure = WriteMovie(path, movieSpec);
    if (!failure.empty() || !movieSpec.skeleton)
        return failure;
    return AddSkeleton(path, movieSpec);
}

} // namespace MovieWriter
