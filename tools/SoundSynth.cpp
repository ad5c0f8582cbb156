/*
 * Turns synthesized float samples into sound file bytes. Each generator returns rate × seconds
 * samples (truncated), mono except Tune. EncodePcm then Wave wrap them in a RIFF WAVE file;
 * EncodeOggVorbis instead encodes them through libvorbis and libogg. Noise always starts from the
 * same seed, so every run produces the same bytes.
 */
#include "SoundSynth.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace SoundSynth {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Writes the low byte first (little-endian). Only the low 16 bits of `value` are written.
void AppendU16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// The low half goes first, so 0x12345678 becomes the bytes 78 56 34 12.
void AppendU32(std::string& out, std::uint32_t value)
{
    AppendU16(out, value & 0xFFFF);
    AppendU16(out, value >> 16);
}

// A repeatable noise source, so generated files are the same on every build.
struct Noise {
    // Each Noise starts from this fixed seed, so every generator that makes one gets the same
    // sequence.
    std::uint32_t state = 12345;
    float Next()
    {
        // A linear congruential step; unsigned overflow wraps modulo 2^32.
        state = state * 1103515245u + 12345u;
        // Takes 16 bits starting at bit 9, giving 0..65535, and maps them to [-1, 1): 0 gives -1.0
        // and 65535 gives about 0.99997.
        return static_cast<float>((state >> 9) & 0xFFFF) / 32768.0f - 1.0f;
    }
};

// A linear rise over `attack` and a linear fall over the last `release` seconds; where they
// overlap, the lower level wins. For seconds 0.3, attack 0.02 and release 0.15: t = 0.01 gives
// 0.5, and t = 0.225 gives 0.075 / 0.15 = 0.5.
float Envelope(float t, float seconds, float attack, float release)
{
    float level = 1.0f;
    if (t < attack)
        level = t / attack;
    if (t > seconds - release)
        level = std::min(level, std::max(0.0f, (seconds - t) / release));
    return level;
}

} // namespace

// The size field counts only the body, not the pad byte. A 3-byte body gives 4 + 4 + 3 + 1 = 12
// bytes with size 3.
std::string Chunk(const char* id, const std::string& body)
{
    std::string out(id, 4);
    AppendU32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    if (body.size() & 1u)
        out.push_back('\0');
    return out;
}

std::string FormatRecord(const WaveSpec& format)
{
    // The bytes per frame: mono 8-bit gives 1 and stereo 16-bit gives 4. The byte rate below is
    // rate × align, so 22050 × 1 = 22050.
    const std::uint32_t align = format.channels * format.bits / 8u;
    std::string out;
    AppendU16(out, format.formatTag);
    AppendU16(out, format.channels);
    AppendU32(out, format.rate);
    AppendU32(out, format.rate * align);
    AppendU16(out, align);
    AppendU16(out, format.bits);
    return out;
}

std::string Riff(const char* formType, const std::string& chunks)
{
    std::string out("RIFF");
    // The size covers the 4-byte form type plus the chunks, but not "RIFF" or the size field
    // itself.
    AppendU32(out, static_cast<std::uint32_t>(chunks.size() + 4));
    out.append(formType, 4);
    out += chunks;
    return out;
}

std::string Wave(const WaveSpec& format, const std::string& samples)
{
    return Riff("WAVE", Chunk("fmt ", FormatRecord(format)) + Chunk("data", samples));
}

std::string EncodePcm(const std::vector<float>& samples, std::uint16_t bits)
{
    std::string out;
    out.reserve(samples.size() * bits / 8);
    for (float sample : samples) {
        // Out-of-range samples (Crash can exceed 1) are clamped. 8-bit samples are unsigned around
        // 128 (-1 → 1, 0 → 128, 1 → 255). Any other `bits` value is written as signed 16-bit,
        // where -1 → -32767.
        const float s = std::clamp(sample, -1.0f, 1.0f);
        if (bits == 8)
            out.push_back(static_cast<char>(static_cast<std::uint8_t>(std::lround(128.0f + s * 127.0f))));
        else
            AppendU16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767.0f))));
    }
    return out;
}

std::string EncodeOggVorbis(const std::vector<float>& samples, int channels, int rate)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // VBR quality 0.4. On failure only the info is cleared and an empty string is returned.
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) {
        vorbis_info_clear(&info);
        return std::string();
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed stream serial, so the output stays repeatable.
    ogg_stream_init(&stream, 1);

    std::string out;
    ogg_page page;
    auto writePage = [&out](const ogg_page& p) {
        out.append(reinterpret_cast<const char*>(p.header), static_cast<std::size_t>(p.header_len));
        out.append(reinterpret_cast<const char*>(p.body), static_cast<std::size_t>(p.body_len));
    };
    ogg_packet header;
    ogg_packet headerComment;
    ogg_packet headerCode;
    // The three header packets are flushed before any audio, so audio data starts on a fresh page
    // after them.
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);

    // Pulls each block that is ready through analysis and bitrate management. The packets go into
    // the stream, and only full pages are written here (pageout).
    auto drain = [&]() {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                    writePage(page);
            }
        }
    };
    // Leftover samples that do not fill a whole frame are dropped. Input is fed in pieces of up to
    // 1024 frames and de-interleaved into one buffer per channel.
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    const std::size_t step = 1024;
    for (std::size_t start = 0; start < frames; start += step) {
        const std::size_t count = std::min(step, frames - start);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                buffer[c][i] = samples[(start + i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        drain();
    }
    // Writing 0 frames marks the end of the stream. The last drain and flush emit the final,
    // partial page.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);

    // Everything is torn down in the reverse order of setup.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<float> EngineHum(int rate, float seconds)
{
    // Loops seamlessly: whole periods of 55 Hz and its harmonics.
    const int frames = static_cast<int>(rate * seconds);
    // Time comes from the index in double precision, so there is no drift. The peak of the three
    // partials is 0.8, within [-1, 1].
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        out[static_cast<std::size_t>(i)] = static_cast<float>(
            0.45 * std::sin(2 * kPi * 55 * t) + 0.25 * std::sin(2 * kPi * 110 * t) + 0.1 * std::sin(2 * kPi * 165 * t));
    }
    return out;
}

std::vector<float> Boost(int rate, float seconds)
{
    const int frames = static_cast<int>(rate * seconds);
    std::vector<float> out(static_cast<std::size_t>(frames));
    Noise noise;
    double phase = 0.0;
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / rate;
        // The pitch rises linearly from 200 Hz to 1600 Hz over the sound. Accumulating the phase
        // keeps the glide smooth.
        const double frequency = 200.0 + 1400.0 * t / seconds;
        phase += 2 * kPi * frequency / rate;
        out[static_cast<std::size_t>(i)] =
            Envelope(t, seconds, 0.02f, 0.15f) * (0.5f * static_cast<float>(std::sin(phase)) + 0.2f * noise.Next());
    }
    return out;
}

std::vector<float> Pickup(int rate, float seconds)
{
    const int frames = static_cast<int>(rate * seconds);
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / rate;
        // The pitch switches from 880 Hz to 1320 Hz (a 3:2 ratio) halfway through.
        const double frequency = t < seconds / 2 ? 880.0 : 1320.0;
        out[static_cast<std::size_t>(i)] =
            Envelope(t, seconds, 0.005f, 0.05f) * 0.6f * static_cast<float>(std::sin(2 * kPi * frequency * t));
    }
    return out;
}

std::vector<float> Cheer(int rate, float seconds)
{
    const int frames = static_cast<int>(rate * seconds);
    std::vector<float> out(static_cast<std::size_t>(frames));
    Noise noise;
    float low = 0.0f;
    const double notes[3] = {523.25, 659.25, 783.99};
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / rate;
        // A one-pole low-pass filter: `low` moves 30% of the way toward each new noise value.
        low += 0.3f * (noise.Next() - low);
        // The index steps through 0, 1, 2 by thirds of the duration; min keeps it at 2. For
        // seconds 1.5 and t 0.6, 3 × 0.6 / 1.5 = 1.2, so index 1 (659.25 Hz).
        const double note = notes[std::min(2, static_cast<int>(3 * t / seconds))];
        out[static_cast<std::size_t>(i)] =
            Envelope(t, seconds, 0.05f, 0.3f) * (0.35f * static_cast<float>(std::sin(2 * kPi * note * t)) + 0.8f * low);
    }
    return out;
}

std::vector<float> Crash(int rate, float seconds)
{
    const int frames = static_cast<int>(rate * seconds);
    std::vector<float> out(static_cast<std::size_t>(frames));
    Noise noise;
    float low = 0.0f;
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / rate;
        // A smoother low-pass (20%). The decay falls to e^-5 ≈ 0.0067 by the end, and the 0.9 ×
        // 2.5 gain relies on EncodePcm's clamp.
        low += 0.2f * (noise.Next() - low);
        out[static_cast<std::size_t>(i)] = 0.9f * std::exp(-5.0f * t / seconds) * low * 2.5f;
    }
    return out;
}

std::vector<float> Sweep(int rate, float seconds, double from, double to)
{
    const int frames = static_cast<int>(rate * seconds);
    std::vector<float> out(static_cast<std::size_t>(frames));
    // The phase runs on the glide's integral, so the pitch changes smoothly.
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / rate;
        // Linear from `from` to `to`. With the second harmonic at 0.3, peaks reach up to 0.5 × 1.3
        // = 0.65.
        const double frequency = from + (to - from) * t / seconds;
        phase += 2 * kPi * frequency / rate;
        out[static_cast<std::size_t>(i)] =
            Envelope(t, seconds, 0.01f, 0.08f) * 0.5f * static_cast<float>(std::sin(phase) + 0.3 * std::sin(2 * phase));
    }
    return out;
}

std::vector<float> Chime(int rate, float seconds)
{
    const int frames = static_cast<int>(rate * seconds);
    std::vector<float> out(static_cast<std::size_t>(frames));
    const float half = seconds / 2;
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / rate;
        const bool second = t >= half;
        const float inNote = second ? t - half : t;
        const double note = second ? 1174.66 : 783.99;
        // The ring restarts at 1 in each half and decays to e^-6 by that half's end. The 2.76×
        // partial is not an integer multiple of the note.
        const float ring = std::exp(-6.0f * inNote / half);
        out[static_cast<std::size_t>(i)] =
            Envelope(t, seconds, 0.002f, 0.03f) * 0.5f * ring *
            static_cast<float>(std::sin(2 * kPi * note * t) + 0.4 * std::sin(2 * kPi * note * 2.76 * t));
    }
    return out;
}

std::vector<float> Ratchet(int rate, float seconds)
{
    const int frames = static_cast<int>(rate * seconds);
    std::vector<float> out(static_cast<std::size_t>(frames));
    Noise noise;
    const float clickEvery = 0.04f;
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / rate;
        // 25 clicks per second. Each click decays by exp(-400 × sinceClick), about 0.018 after 10
        // ms.
        const float sinceClick = std::fmod(t, clickEvery);
        out[static_cast<std::size_t>(i)] =
            Envelope(t, seconds, 0.002f, 0.05f) * 0.8f * std::exp(-400.0f * sinceClick) *
            (0.6f * noise.Next() + 0.4f * static_cast<float>(std::sin(2 * kPi * 2200 * t)));
    }
    return out;
}

std::vector<float> Crackle(int rate, float seconds)
{
    const int frames = static_cast<int>(rate * seconds);
    std::vector<float> out(static_cast<std::size_t>(frames));
    Noise noise;
    float burst = 0;
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / rate;
        // A new burst now and then, each dying away quickly.
        if (noise.Next() > 0.9985f)
            burst = 1;
        burst *= 0.9992f;
        // A 120 Hz square wave taken from the sign of a sine.
        const float buzz = static_cast<float>(std::sin(2 * kPi * 120 * t)) > 0 ? 1.0f : -1.0f;
        out[static_cast<std::size_t>(i)] =
            Envelope(t, seconds, 0.005f, 0.1f) * (0.25f * buzz * (0.3f + burst) + 0.5f * burst * noise.Next());
    }
    return out;
}

std::vector<float> Tune(int rate, float seconds)
{
    // A plain arpeggio, left and right a little apart.
    static const double notes[] = {261.63, 329.63, 392.00, 523.25, 392.00, 329.63};
    const int frames = static_cast<int>(rate * seconds);
    const float noteLength = 0.25f;
    // Two values per frame, interleaved left then right.
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / rate;
        // Each note lasts 0.25 s and the six notes repeat every 1.5 s. At t 0.6 it plays note 2
        // (392 Hz), 0.1 s into that note.
        const int note = static_cast<int>(t / noteLength) % 6;
        const float inNote = std::fmod(t, noteLength);
        const float level = Envelope(inNote, noteLength, 0.01f, 0.08f) * Envelope(t, seconds, 0.01f, 0.1f) * 0.4f;
        const double f = notes[note];
        out[2 * static_cast<std::size_t>(i)] = level * static_cast<float>(std::sin(2 * kPi * f * t));
        // The right channel plays 1.5 × the left's frequency.
        out[2 * static_cast<std::size_t>(i) + 1] = level * static_cast<float>(std::sin(2 * kPi * f * 1.5 * t));
    }
    return out;
}

} // namespace SoundSynth
