/*
 * Exercises the platform audio layer from raw bytes upward: the RIFF chunk walker and
 * format-record reader, the checks a sound-buffer description must pass, the volume-to-gain curve,
 * the headless device's buffer state, and the music decoder for wave and Ogg Vorbis files. Inputs
 * are built in memory with SoundSynth helpers and, where a path is needed, written to a TempFolder
 * before being handed to the code under test. Headless buffers leave their state in the
 * HeadlessAudio object that made them, so a test can read back what each call changed.
 */
#include "Platform/Audio.h"
#include "Platform/AudioDecoder.h"
#include "Platform/AudioHeadless.h"
#include "Platform/AudioRiff.h"

#include "SoundSynth.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Platform;

namespace {

// Copies each character as one byte, so synthesized strings with embedded zero bytes reach
// OpenMemory intact.
std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Sets only the channel count, bits per sample and rate; other WaveSpec fields keep SoundSynth's
// defaults, which the ADPCM case below overrides through formatTag.
SoundSynth::WaveSpec PcmFormat(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate = 22050)
{
    SoundSynth::WaveSpec format;
    format.channels = channels;
    format.bits = bits;
    format.rate = rate;
    return format;
}

} // namespace

// Each case wraps a "fmt " chunk and more in a RIFF "WAVE" form, then checks whether descending
// for "data" reaches it and how many of its bytes count as available.
TEST(RiffFile, WalksChunksWithinTheirSizes)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool findsData;
        std::uint32_t available;
    };
    // An 8-bit mono format record, used as the first chunk of every case.
    const std::string fmt = SoundSynth::Chunk("fmt ", SoundSynth::FormatRecord(PcmFormat(1, 8)));
    const Case cases[] = {
        {"plain", SoundSynth::Riff("WAVE", fmt + SoundSynth::Chunk("data", "abcd")), true, 4},
        {"odd chunk with pad byte before data",
         SoundSynth::Riff("WAVE", fmt + SoundSynth::Chunk("note", "xyz") + SoundSynth::Chunk("data", "abcd")), true, 4},
        // A chunk before "data" claiming more than is left hides it.
        {"oversized chunk before data",
         SoundSynth::Riff("WAVE", fmt + std::string("note\xff\xff\xff\x0f", 8) + SoundSynth::Chunk("data", "ab")),
         false, 0},
        // A "data" chunk cut short keeps only the bytes present.
        {"truncated data", SoundSynth::Riff("WAVE", fmt + std::string("data\x00\x10\x00\x00", 8) + "abc"), true, 3},
        {"chunk header cut off", SoundSynth::Riff("WAVE", fmt + std::string("dat", 3)), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RiffFile file;
        file.OpenMemory(Bytes(c.bytes));
        RiffChunk riff;
        ASSERT_EQ(file.Descend(riff, nullptr, MakeFourCC('W', 'A', 'V', 'E'), true), S_OK);
        RiffChunk data;
        // The search starts inside the WAVE form; a failed result means "data" was not reached, as
        // in the oversized and cut-off cases.
        const bool found = SUCCEEDED(file.Descend(data, &riff, MakeFourCC('d', 'a', 't', 'a')));
        EXPECT_EQ(found, c.findsData);
        if (found) {
            // available counts only the bytes actually present, so the truncated case yields 3
            // even though its header declares more than the three bytes that follow.
            EXPECT_EQ(data.available, c.available);
            // Whatever a header claims, the chunk's end may not pass the end of the loaded bytes.
            EXPECT_LE(data.end, file.Size());
        }
    }
}

// Each case puts a different "fmt " body ahead of a small data chunk and checks whether
// ReadWaveFormat accepts it and how many extra bytes it keeps.
TEST(RiffFile, ReadsTheFormatRecordAndRefusesBadOnes)
{
    struct Case {
        const char* name;
        std::string fmtBody;
        bool ok;
        std::size_t extra;
    };
    const std::string pcm = SoundSynth::FormatRecord(PcmFormat(2, 16));
    // A 4-bit record with formatTag 2, a format other than PCM, so a count of extra bytes is
    // expected to follow it.
    SoundSynth::WaveSpec adpcm = PcmFormat(1, 4);
    adpcm.formatTag = 2;
    const std::string adpcmRecord = SoundSynth::FormatRecord(adpcm);
    // A 14-byte record is too short; after the non-PCM record, a two-byte count of 2 keeps two
    // extra bytes, a count larger than the two bytes that follow is refused, and no count at all
    // is refused.
    const Case cases[] = {
        {"pcm", pcm, true, 0},
        {"short record", pcm.substr(0, 14), false, 0},
        {"other format with extra bytes", adpcmRecord + std::string("\x02\x00\x07\x08", 4), true, 2},
        {"extra count beyond the chunk", adpcmRecord + std::string("\x20\x00\x07\x08", 4), false, 0},
        {"other format without a count", adpcmRecord, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RiffFile file;
        file.OpenMemory(
            Bytes(SoundSynth::Riff("WAVE", SoundSynth::Chunk("fmt ", c.fmtBody) + SoundSynth::Chunk("data", "ab"))));
        RiffChunk riff;
        ASSERT_EQ(file.Descend(riff, nullptr, MakeFourCC('W', 'A', 'V', 'E'), true), S_OK);
        WaveFormat format;
        EXPECT_EQ(SUCCEEDED(ReadWaveFormat(file, riff, format)), c.ok);
        if (c.ok) {
            EXPECT_EQ(format.extra.size(), c.extra);
        }
    }
}

// Each case breaks one field and leaves the rest valid, so the expected result points at that
// field alone.
TEST(SoundBufferDesc, RefusesWhatADeviceWouldRefuse)
{
    struct Case {
        const char* name;
        std::uint16_t tag, channels, bits, align;
        std::uint32_t rate, bytes, flags;
        bool ok;
    };
    // Per these cases only PCM with one or two channels of 8 or 16 bits passes, block alignment
    // must equal channels times bytes per sample (16-bit stereo needs 4, so 2 fails), 3D needs
    // mono, and a 99 Hz rate or a 3-byte size is refused.
    const Case cases[] = {
        {"8-bit mono", 1, 1, 8, 1, 22050, 100, SOUND_CTRL_VOLUME, true},
        {"16-bit stereo", 1, 2, 16, 4, 44100, 100, SOUND_CTRL_VOLUME, true},
        {"3D mono", 1, 1, 16, 2, 22050, 100, SOUND_CTRL_3D, true},
        {"3D stereo", 1, 2, 16, 4, 22050, 100, SOUND_CTRL_3D, false},
        {"not PCM", 2, 1, 16, 2, 22050, 100, 0, false},
        {"24-bit", 1, 1, 24, 3, 22050, 100, 0, false},
        {"three channels", 1, 3, 8, 3, 22050, 100, 0, false},
        {"wrong block alignment", 1, 2, 16, 2, 22050, 100, 0, false},
        {"rate below the device's", 1, 1, 8, 1, 99, 100, 0, false},
        {"too small", 1, 1, 8, 1, 22050, 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveFormat format;
        format.formatTag = c.tag;
        format.channels = c.channels;
        format.bitsPerSample = c.bits;
        format.blockAlign = c.align;
        format.samplesPerSec = c.rate;
        // Derived from rate and alignment so the average byte rate always agrees with the other
        // fields and is never the field under test.
        format.avgBytesPerSec = c.rate * c.align;
        SoundBufferDesc desc;
        desc.format = &format;
        desc.bytes = c.bytes;
        desc.flags = c.flags;
        EXPECT_EQ(SUCCEEDED(ValidateBufferDesc(desc)), c.ok);
    }
    // A description with no format pointer is refused even with a usable size.
    SoundBufferDesc none;
    none.bytes = 100;
    EXPECT_TRUE(FAILED(ValidateBufferDesc(none)));
}

// Volumes are hundredths of a decibel, so gain is 10 to the power volume/2000: -600 is -6 dB,
// about 0.5012; -2000 is -20 dB, 0.1; -10000 gives 1e-5.
TEST(SoundVolume, HundredthsOfADecibelBecomeGain)
{
    EXPECT_FLOAT_EQ(VolumeToGain(0), 1.0f);
    EXPECT_NEAR(VolumeToGain(-600), 0.5012f, 1e-4);
    EXPECT_NEAR(VolumeToGain(-2000), 0.1f, 1e-6);
    EXPECT_NEAR(VolumeToGain(-10000), 1e-5f, 1e-9);
}

TEST(HeadlessSoundBuffer, PlayGoesOnAndStopKeepsThePosition)
{
    HeadlessAudio audio;
    std::unique_ptr<ISoundDevice> device;
    ASSERT_EQ(audio.CreateSoundDevice(device), S_OK);
    WaveFormat format;
    format.formatTag = WAVE_FORMAT_PCM;
    format.channels = 1;
    format.bitsPerSample = 16;
    format.blockAlign = 2;
    format.samplesPerSec = 22050;
    format.avgBytesPerSec = 44100;
    SoundBufferDesc desc;
    desc.format = &format;
    desc.bytes = 400;
    desc.flags = SOUND_CTRL_VOLUME | SOUND_CTRL_FREQUENCY;
    std::unique_ptr<ISoundBuffer> buffer;
    ASSERT_EQ(device->CreateSoundBuffer(desc, buffer), S_OK);
    // The record of the first buffer created; it outlives the buffer, which lets the test check
    // alive after reset.
    HeadlessSoundBuffer& state = *audio.buffers.at(0);

    // The flags ask for volume and frequency control but not SOUND_CTRL_3D, so no 3D interface
    // comes back.
    EXPECT_EQ(buffer->Get3DBuffer(), nullptr);
    // Volumes outside -10000 to 0 and frequencies outside the SOUND_FREQUENCY range are refused,
    // leaving the frequency at the format's 22050.
    EXPECT_EQ(buffer->SetVolume(-10001), E_INVALIDARG);
    EXPECT_EQ(buffer->SetVolume(1), E_INVALIDARG);
    EXPECT_EQ(buffer->SetFrequency(SOUND_FREQUENCY_MAX + 1), E_INVALIDARG);
    EXPECT_EQ(buffer->SetFrequency(SOUND_FREQUENCY_MIN - 1), E_INVALIDARG);
    EXPECT_EQ(state.frequency, 22050u);

    ASSERT_EQ(buffer->Play(0, 0), S_OK);
    ASSERT_EQ(buffer->SetCurrentPosition(100), S_OK);
    // Playing a buffer that already plays does not start it again, so starts stays 1, and the
    // position set while playing is kept.
    ASSERT_EQ(buffer->Play(0, 0), S_OK);
    EXPECT_EQ(state.starts, 1);
    EXPECT_EQ(state.position, 100u);
    // Stop clears the playing bit but leaves the position at byte 100.
    buffer->Stop();
    std::uint32_t status = 0;
    buffer->GetStatus(status);
    EXPECT_EQ(status & SOUND_STATUS_PLAYING, 0u);
    EXPECT_EQ(state.position, 100u);

    // Destroying the interface marks its headless record dead.
    buffer.reset();
    EXPECT_FALSE(state.alive);
}

TEST(MusicDecoder, DecodesWaveAndOggToStereo)
{
    TempFolder folder;
    // 8-bit mono: 0x80 is silence, 0xFF near full scale, duplicated on both sides.
    folder.WriteFile("Music/eight.wav", SoundSynth::Wave(PcmFormat(1, 8), std::string("\x80\xff\x00", 3)));
    std::unique_ptr<IMusicDecoder> decoder;
    // The file was written as "Music/eight.wav"; opening "music/EIGHT.WAV" checks that the path is
    // matched regardless of case.
    ASSERT_EQ(OpenMusicDecoder(folder.Path() + "/music/EIGHT.WAV", decoder), S_OK);
    std::int16_t samples[16] = {};
    // Read counts stereo frames: three mono bytes give three frames, so asking for 8 returns 3.
    ASSERT_EQ(decoder->Read(samples, 8), 3u);
    // Each 8-bit sample becomes (byte - 128) * 256 on both sides: 0x80 gives 0, 0xFF gives
    // 127*256, 0x00 gives -128*256.
    const std::int16_t expected[] = {0, 0, 127 * 256, 127 * 256, -128 * 256, -128 * 256};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(samples[i], expected[i]) << i;
    // At the end Read returns 0; seeking to 0 seconds brings all 3 frames back.
    EXPECT_EQ(decoder->Read(samples, 8), 0u);
    ASSERT_TRUE(decoder->Seek(0.0));
    EXPECT_EQ(decoder->Read(samples, 8), 3u);

    // Half a second of a 440 Hz tone at half scale, left only.
    const int rate = 22050;
    // rate floats interleaved as two channels are rate/2 frames, half a second; only even indices,
    // the left side, carry the tone.
    std::vector<float> tone(static_cast<std::size_t>(rate), 0.0f);
    for (int i = 0; i < rate / 2; ++i)
        tone[2 * static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / rate));
    folder.WriteFile("Music/tone.ogg", SoundSynth::EncodeOggVorbis(tone, 2, rate));
    ASSERT_EQ(OpenMusicDecoder(folder.Path() + "/Music/tone.ogg", decoder), S_OK);
    EXPECT_EQ(decoder->Frequency(), 22050u);
    std::vector<std::int16_t> decoded(static_cast<std::size_t>(rate) * 2);
    // Asks for a full second; only the encoded half second returns.
    const std::size_t frames = decoder->Read(decoded.data(), static_cast<std::size_t>(rate));
    EXPECT_EQ(frames, static_cast<std::size_t>(rate / 2));
    int peakLeft = 0;
    int peakRight = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        peakLeft = std::max(peakLeft, std::abs(static_cast<int>(decoded[2 * i])));
        peakRight = std::max(peakRight, std::abs(static_cast<int>(decoded[2 * i + 1])));
    }
    // Half of 16-bit full scale is 16384; the 1600 margin allows for lossy coding on the left and
    // leakage into the silent right.
    EXPECT_NEAR(peakLeft, 16384, 1600);
    EXPECT_LT(peakRight, 1600);
}

TEST(MusicDecoder, OggPageLostMidwayIsSkippedNotTheEnd)
{
    const int rate = 22050;
    // Noise, so the stream spreads over many pages.
    std::vector<float> noise(static_cast<std::size_t>(rate) * 4);
    // A linear congruential generator: the top 24 bits of each state divided by 2^24 lie in [0,
    // 1), shifted to [-0.5, 0.5).
    std::uint32_t seed = 1;
    for (float& sample : noise) {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    std::string file = SoundSynth::EncodeOggVorbis(noise, 1, rate);
    std::vector<std::size_t> pages;
    // Each "OggS" capture pattern marks where a page begins.
    for (std::size_t at = file.find("OggS"); at != std::string::npos; at = file.find("OggS", at + 4))
        pages.push_back(at);
    ASSERT_GT(pages.size(), 6u);
    // A damaged byte in the body of a page in the middle: its checksum fails.
    const std::size_t page = pages[pages.size() / 2];
    // An Ogg page header is 27 bytes with its segment count at offset 26, followed by one lacing
    // byte per segment, so the body starts after both.
    const std::size_t body = page + 27 + static_cast<unsigned char>(file[page + 26]);
    file[body + 10] = static_cast<char>(file[body + 10] ^ 0x5A);
    TempFolder folder;
    folder.WriteFile("holed.ogg", file);
    std::unique_ptr<IMusicDecoder> decoder;
    ASSERT_EQ(OpenMusicDecoder(folder.Path() + "/holed.ogg", decoder), S_OK);

    // One frame a call, so the gap meets a call that has nothing yet.
    std::size_t frames = 0;
    std::int16_t samples[2];
    // Reading stops at the first call that returns no frame; taking the damaged page for the end
    // of the stream would stop near half way.
    while (decoder->Read(samples, 1) == 1)
        ++frames;
    // More than three quarters of the encoded samples must come through, and never more than were
    // encoded.
    EXPECT_GT(frames, noise.size() * 3 / 4);
    EXPECT_LE(frames, noise.size());
}

// Each file must fail to open and leave the decoder pointer empty: a capture pattern with no
// stream behind it, text named .wav, 32-bit samples, and a file that does not exist.
TEST(MusicDecoder, RefusesWhatItCannotPlay)
{
    TempFolder folder;
    folder.WriteFile("garbage.ogg", "OggS but nothing of a stream");
    folder.WriteFile("text.wav", "hello");
    folder.WriteFile("float.wav", SoundSynth::Wave(PcmFormat(1, 32), std::string(8, '\0')));
    std::unique_ptr<IMusicDecoder> decoder;
    for (const char* name : {"garbage.ogg", "text.wav", "float.wav", "missing.ogg"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(FAILED(OpenMusicDecoder(folder.Path() + "/" + name, decoder)));
        EXPECT_EQ(decoder, nullptr);
    }
}
