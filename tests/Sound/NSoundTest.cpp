/*
 * Tests the CNSound side of the engine over the headless backend. It covers CNWaveFile parsing of
 * RIFF WAVE files into a device buffer, the VolumeToAttenuation law, and the master volume and
 * frequency factor applied across SoundList. It also covers play, stop and rewind, restoring lost
 * buffers, and which sounds get a 3D buffer. Sounds come from the fixture's MakeSound, and each
 * test checks the fixture's record of buffers (m_audio.buffers, LastBuffer), not audible output. A
 * sound whose file is refused still exists as an object, so calls on it must do nothing, and Play
 * must fail.
 */
#include "Sound/NSound.h"
#include "Core/PLog.h"

#include "SoundFixture.h"

#include <cmath>
#include <limits>

using Platform::HeadlessSoundBuffer;

namespace {

// Returns times copies of pattern, or an empty string when times is 0 or less.
std::string Repeat(const std::string& pattern, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += pattern;
    return out;
}

} // namespace

using WaveFileTest = HeadlessSoundFixture;

TEST_F(WaveFileTest, ReadsOrRefusesEachFile)
{
    // Format chunk for 8-bit mono, reused by the cases that lay out their own RIFF contents.
    const std::string fmt8 = SoundSynth::Chunk("fmt ", SoundSynth::FormatRecord(PcmFormat(1, 8)));
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
        std::uint16_t channels, bits;
        std::uint32_t bufferSize;
        std::string expectedData; // the buffer's bytes, when valid
    };
    // In both truncated cases the data header claims 0x40 = 64 bytes but only 3 follow; with
    // 2-byte frames, 3 bytes round up to 4, padded with 0x80 for 8-bit and 0x00 for 16-bit. A
    // claimed size of 0xffffffff is cut to the 4 bytes present. RIFF chunks are word aligned, so
    // the 3-byte junk chunk has a pad byte the reader must skip.
    const Case cases[] = {
        {"8-bit mono", SoundSynth::Wave(PcmFormat(1, 8), "\x10\x20\x30\x40\x50"), true, 1, 8, 5,
         "\x10\x20\x30\x40\x50"},
        {"8-bit stereo", SoundSynth::Wave(PcmFormat(2, 8), "\x01\x02\x03\x04"), true, 2, 8, 4, "\x01\x02\x03\x04"},
        {"16-bit mono", SoundSynth::Wave(PcmFormat(1, 16), std::string("\x01\x00\xff\x7f", 4)), true, 1, 16, 4,
         std::string("\x01\x00\xff\x7f", 4)},
        {"16-bit stereo", SoundSynth::Wave(PcmFormat(2, 16), "ABCDEFGH"), true, 2, 16, 8, "ABCDEFGH"},
        // The last frame cut short is completed with 8-bit silence.
        {"8-bit stereo truncated mid-frame",
         SoundSynth::Riff("WAVE", fmt8.substr(0, 8) + SoundSynth::FormatRecord(PcmFormat(2, 8)) +
                                      std::string("data\x40\x00\x00\x00", 8) + "\x11\x22\x33"),
         true, 2, 8, 4, "\x11\x22\x33\x80"},
        {"16-bit truncated mid-frame",
         SoundSynth::Riff("WAVE", SoundSynth::Chunk("fmt ", SoundSynth::FormatRecord(PcmFormat(1, 16))) +
                                      std::string("data\x40\x00\x00\x00", 8) + "\x11\x22\x33"),
         true, 1, 16, 4, std::string("\x11\x22\x33\x00", 4)},
        {"chunk with pad byte before data",
         SoundSynth::Riff("WAVE", fmt8 + SoundSynth::Chunk("junk", "odd") + SoundSynth::Chunk("data", "wxyz")), true, 1,
         8, 4, "wxyz"},
        {"data chunk claiming 4 GB", SoundSynth::Riff("WAVE", fmt8 + std::string("data\xff\xff\xff\xff", 8) + "abcd"),
         true, 1, 8, 4, "abcd"},
        {"fmt chunk shorter than 16 bytes",
         SoundSynth::Riff("WAVE", SoundSynth::Chunk("fmt ", SoundSynth::FormatRecord(PcmFormat(1, 8)).substr(0, 12)) +
                                      SoundSynth::Chunk("data", "abcd")),
         false, 0, 0, 0, ""},
        {"fmt chunk running past the file", SoundSynth::Riff("WAVE", std::string("fmt \x40\x00\x00\x00", 8) + "abcd"),
         false, 0, 0, 0, ""},
        {"wrong form type", SoundSynth::Riff("AVI ", fmt8 + SoundSynth::Chunk("data", "abcd")), false, 0, 0, 0, ""},
        {"not RIFF first", SoundSynth::Chunk("JUNK", "xx") + SoundSynth::Wave(PcmFormat(1, 8), "abcd"), false, 0, 0, 0,
         ""},
        {"no data chunk", SoundSynth::Riff("WAVE", fmt8), false, 0, 0, 0, ""},
        {"24-bit samples", SoundSynth::Wave(PcmFormat(1, 24), "abcdef"), false, 0, 0, 0, ""},
        {"3 bytes of file", "RIF", false, 0, 0, 0, ""},
        {"empty file", "", false, 0, 0, 0, ""},
    };
    // Valid cases must give the listed format and exact bytes; refused ones must log under
    // Sound\\NSound and create no device buffer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSound("case.wav", c.bytes);
        LogCapture log;
        const std::size_t buffersBefore = m_audio.buffers.size();
        // MakeSound returns a sound object even for a refused file; validity is checked
        // separately.
        CPRefPtr<CNSound> sound = MakeSound("case.wav");
        EXPECT_EQ(sound->IsValid(), c.valid);
        if (!c.valid) {
            EXPECT_TRUE(log.Contains("Sound\\NSound"));
            EXPECT_EQ(m_audio.buffers.size(), buffersBefore);
            continue;
        }
        const HeadlessSoundBuffer& buffer = LastBuffer();
        EXPECT_EQ(buffer.format.channels, c.channels);
        EXPECT_EQ(buffer.format.bitsPerSample, c.bits);
        EXPECT_EQ(sound->GetBufferSize(), c.bufferSize);
        EXPECT_EQ(std::string(buffer.data.begin(), buffer.data.end()), c.expectedData);
        // Every case uses PcmFormat's default rate, which becomes the base frequency.
        EXPECT_EQ(sound->GetBaseFrequency(), 22050u);
    }
}

TEST_F(WaveFileTest, ReadStopsAtTheEndOfTheData)
{
    // A LIST chunk after the data shows that reads stop at the end of the data chunk, not at the
    // end of the file.
    WriteSound("a.wav", SoundSynth::Wave(PcmFormat(1, 8), "12345") + SoundSynth::Chunk("LIST", "trailing"));
    CNWaveFile wave;
    // The upper-case name still opens the file written as a.wav.
    ASSERT_EQ(wave.Open("Data\\Sounds\\A.WAV"), S_OK);
    EXPECT_EQ(wave.GetSize(), 5u);
    std::uint8_t bytes[16] = {};
    std::uint32_t read = 0;
    ASSERT_EQ(wave.Read(bytes, 3, read), S_OK);
    EXPECT_EQ(read, 3u);
    // Of the 5 data bytes, 3 were read, so a 16-byte request returns only the last 2, "45".
    ASSERT_EQ(wave.Read(bytes, 16, read), S_OK);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 2), "45");
    // ResetFile returns to the start of the data, so all 5 bytes read again.
    ASSERT_EQ(wave.ResetFile(), S_OK);
    ASSERT_EQ(wave.Read(bytes, 16, read), S_OK);
    EXPECT_EQ(read, 5u);

    // An empty name is an argument error, while a missing file is a plain failure.
    EXPECT_EQ(wave.Open(""), E_INVALIDARG);
    EXPECT_EQ(wave.Open("Data\\Sounds\\missing.wav"), E_FAIL);
}

TEST(SoundVolumeLaw, TruncatesTowardZeroAndClamps)
{
    struct Case {
        float v;
        long expected;
    };
    // Inputs outside 0..1 are clamped: 1.5 gives 0 like 1.0, and negative values and NaN give
    // -7000 like 0. Results truncate toward zero, so values near 1 still give 0.
    const Case cases[] = {
        {1.0f, 0},
        {0.5f, -437},
        {0.25f, -2214},
        {0.0f, -7000},
        {1.5f, 0},
        {-0.5f, -7000},
        {std::numeric_limits<float>::quiet_NaN(), -7000},
        {0.9f, 0}, // 7000 x 0.0001 = 0.7, truncated
    };
    for (const Case& c : cases)
        EXPECT_EQ(VolumeToAttenuation(c.v), c.expected) << c.v;
}

using SoundTest = HeadlessSoundFixture;

TEST_F(SoundTest, MasterVolumeReachesEveryListedSound)
{
    WriteSound("a.wav", SoundSynth::Wave(PcmFormat(1, 8), "abcd"));
    CPRefPtr<CNSound> first = MakeSound("a.wav");
    CPRefPtr<CNSound> second = MakeSound("a.wav", 1);
    CPRefPtr<CNSound> broken = MakeSound("missing.wav");
    // Only the two valid sounds are listed, in creation order; the one with a missing file is not.
    ASSERT_EQ(SoundList.size(), 2u);
    EXPECT_EQ(SoundList.front(), first.Get());
    HeadlessSoundBuffer& a = *m_audio.buffers[0];
    HeadlessSoundBuffer& b = *m_audio.buffers[1];
    EXPECT_EQ(a.volume, -7000); // master volume 0 until the manager sets it

    for (float v : {0.5f, 1.0f, 0.0f}) {
        SetMasterSoundVolume(v);
        EXPECT_EQ(a.volume, VolumeToAttenuation(v));
        EXPECT_EQ(b.volume, VolumeToAttenuation(v));
    }

    // Releasing and collecting a sound removes it from SoundList, so later master volume changes
    // reach only the rest.
    first.Reset();
    CollectGarbage();
    ASSERT_EQ(SoundList.size(), 1u);
    EXPECT_EQ(SoundList.front(), second.Get());
    SetMasterSoundVolume(0.5f);
    EXPECT_EQ(b.volume, -437);
}

TEST_F(SoundTest, PlayStopAndRewindKeepThePosition)
{
    WriteSound("a.wav", SoundSynth::Wave(PcmFormat(1, 8), Repeat("x", 100)));
    CPRefPtr<CNSound> sound = MakeSound("a.wav");
    HeadlessSoundBuffer& buffer = LastBuffer();

    EXPECT_FALSE(sound->IsPlaying());
    ASSERT_EQ(sound->Play(0, 0), S_OK);
    EXPECT_TRUE(sound->IsPlaying());
    // Moves the headless buffer as if play had reached byte 40.
    buffer.position = 40; // partway through
    ASSERT_EQ(sound->Play(0, 0), S_OK);
    EXPECT_EQ(buffer.starts, 1); // not restarted
    EXPECT_EQ(buffer.position, 40u);

    // Stop keeps the position, so the next Play starts the buffer again from byte 40.
    sound->Stop();
    EXPECT_FALSE(sound->IsPlaying());
    ASSERT_EQ(sound->Play(0, 0), S_OK);
    EXPECT_EQ(buffer.position, 40u); // goes on where it stopped
    EXPECT_EQ(buffer.starts, 2);

    sound->Stop();
    // Rewind after Stop puts the position back to 0, and the looping flag passes through Play to
    // the buffer.
    sound->Rewind();
    ASSERT_EQ(sound->Play(0, Platform::SOUND_PLAY_LOOPING), S_OK);
    EXPECT_EQ(buffer.position, 0u);
    EXPECT_TRUE(buffer.looping);
}

TEST_F(SoundTest, FrequencyFactorAppliesAtTheNextPlay)
{
    WriteSound("a.wav", SoundSynth::Wave(PcmFormat(1, 8), "abcd"));
    CPRefPtr<CNSound> playing = MakeSound("a.wav");
    CPRefPtr<CNSound> later = MakeSound("a.wav");
    HeadlessSoundBuffer& first = *m_audio.buffers[0];
    HeadlessSoundBuffer& second = *m_audio.buffers[1];
    ASSERT_EQ(playing->Play(0, 0), S_OK);

    // The new factor leaves a playing sound at 22050; the next Play starts at 22050 x 0.5 = 11025.
    SetSoundFrequencyFactor(0.5f);
    EXPECT_EQ(first.frequency, 22050u);
    ASSERT_EQ(later->Play(0, 0), S_OK);
    EXPECT_EQ(second.startFrequency, 11025u);

    // The vehicle's engine pitch: truncated.
    playing->SetFrequency(1.33333f);
    // SetFrequency applies at once from the base rate: 22050 x 1.33333 = 29399.9, truncated to
    // 29399.
    EXPECT_EQ(first.frequency, 29399u);
}

TEST_F(SoundTest, ARefusedFrequencyPlaysNothingAndFails)
{
    // A 150 Hz file, so the factor 0.5 asks the device for 75 Hz.
    WriteSound("a.wav", SoundSynth::Wave(PcmFormat(1, 8, 150), "abcd"));
    CPRefPtr<CNSound> sound = MakeSound("a.wav");
    SetSoundFrequencyFactor(0.5f); // 75 Hz: below what the device takes
    LogCapture log;
    EXPECT_TRUE(FAILED(sound->Play(0, 0)));
    EXPECT_FALSE(sound->IsPlaying());
    EXPECT_TRUE(log.Contains("Sound\\NSound"));

    // A sound whose file is missing fails Play, and Stop, Rewind and SetFrequency on it do
    // nothing.
    CPRefPtr<CNSound> none = MakeSound("missing.wav");
    EXPECT_TRUE(FAILED(none->Play(0, 0)));
    none->Stop();
    none->Rewind();
    none->SetFrequency(2.0f);
    EXPECT_FALSE(none->IsPlaying());
}

TEST_F(SoundTest, ALostBufferIsRestoredAndRefilledOnPlay)
{
    WriteSound("a.wav", SoundSynth::Wave(PcmFormat(1, 8), "abcdefgh"));
    CPRefPtr<CNSound> sound = MakeSound("a.wav");
    HeadlessSoundBuffer& buffer = LastBuffer();
    // The buffer is lost partway through, and two restore attempts are refused before one
    // succeeds.
    buffer.position = 4;
    buffer.lost = true;
    buffer.restoreFailures = 2;

    ASSERT_EQ(sound->Play(0, 0), S_OK);
    // Play kept restoring until it worked (2 failures + 1 success = 3), then refilled the data
    // from the file and started from 0.
    EXPECT_EQ(buffer.restores, 3);
    EXPECT_EQ(std::string(buffer.data.begin(), buffer.data.end()), "abcdefgh");
    EXPECT_EQ(buffer.position, 0u);
    EXPECT_TRUE(sound->IsPlaying());

    // A device that never gives the buffer back: the play gives up.
    sound->Stop();
    buffer.lost = true;
    // Restore now keeps failing, and Play must give up after a bounded number of attempts, fewer
    // than 100 here.
    buffer.restoreFailures = 1000;
    LogCapture log;
    EXPECT_TRUE(FAILED(sound->Play(0, 0)));
    EXPECT_FALSE(sound->IsPlaying());
    EXPECT_LT(buffer.restores, 100);
}

TEST_F(SoundTest, OnlyA3DSoundHasA3DBufferInNormalMode)
{
    WriteSound("mono.wav", SoundSynth::Wave(PcmFormat(1, 16), "abcd"));
    WriteSound("stereo.wav", SoundSynth::Wave(PcmFormat(2, 16), "abcdefgh"));

    // Second argument 0 makes a flat sound: no 3D control flag and the default algorithm.
    CPRefPtr<CNSound> flat = MakeSound("mono.wav", 0);
    EXPECT_EQ(flat->Get3DBuffer(), nullptr);
    EXPECT_EQ(LastBuffer().flags & Platform::SOUND_CTRL_3D, 0u);
    EXPECT_EQ(LastBuffer().algorithm, Platform::Sound3DAlgorithm::Default);

    // The next 3D buffer must end up in normal mode whatever mode was set here.
    LastBuffer().parameters3D.mode = Platform::SOUND_3D_DISABLE;
    CPRefPtr<CNSound> spatial = MakeSound("mono.wav", 1);
    ASSERT_NE(spatial->Get3DBuffer(), nullptr);
    EXPECT_EQ(LastBuffer().parameters3D.mode, Platform::SOUND_3D_NORMAL);
    EXPECT_EQ(LastBuffer().algorithm, Platform::Sound3DAlgorithm::HrtfLight);

    // With the default g_bitrate a 3D sound uses the light HRTF algorithm; a setting of 16 selects
    // the full one.
    g_bitrate = 16;
    CPRefPtr<CNSound> full = MakeSound("mono.wav", 1);
    EXPECT_EQ(LastBuffer().algorithm, Platform::Sound3DAlgorithm::HrtfFull);

    // The device refuses a stereo 3D buffer.
    LogCapture log;
    CPRefPtr<CNSound> stereo = MakeSound("stereo.wav", 1);
    EXPECT_FALSE(stereo->IsValid());
    EXPECT_TRUE(log.Contains("Sound\\NSound"));
    // A refused sound still reports a class name built from CNSound_ and its path.
    EXPECT_EQ(stereo->GetClassName(), "CNSound_Data\\Sounds\\stereo.wav");
}
