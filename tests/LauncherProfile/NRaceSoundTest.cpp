/*
 * Tests the launcher's race sound on the headless sound device: each case writes an 8-byte mono
 * 8-bit wave, makes a race sound from it, and inspects the last buffer the device created. The
 * cases cover the volume-to-attenuation mapping, retrying restores of a lost buffer, and the sound
 * cache making race sounds only after installation.
 */
#include "Sound/SoundFixture.h"

#include "Core/BuildProfile.h"
#include "Core/PLog.h"
#include "LauncherExtras/NRaceSound.h"
#include "Sound/NAudio.h"

#include <chrono>

using Platform::HeadlessSoundBuffer;

namespace {

class RaceSoundTest : public HeadlessSoundFixture {
protected:
    void SetUp() override
    {
        HeadlessSoundFixture::SetUp();
        ASSERT_TRUE(IsLauncherBuild());
        WriteSound("a.wav", SoundSynth::Wave(PcmFormat(1, 8), "abcdefgh"));
    }
    // The launcher build never deletes its engine objects, so its sounds stay
    // listed: the next case must not reach this one's.
    void TearDown() override
    {
        CNRaceSound::Uninstall();
        SoundList.clear();
        HeadlessSoundFixture::TearDown();
    }

    CPRefPtr<CNRaceSound> MakeRaceSound()
    {
        // The Windows-style path is resolved against the fixture's sound folder.
        return CPRefPtr<CNRaceSound>(new CNRaceSound(m_device.get(), "Data\\Sounds\\a.wav", 0));
    }
};

TEST_F(RaceSoundTest, SetVolumeFollowsTheVolumeLawOfItsOwnValue)
{
    CPRefPtr<CNRaceSound> sound = MakeRaceSound();
    SetMasterSoundVolume(0.5f);
    // With the master volume at 0.5 the attenuation still follows the sound's own value: full
    // volume gives 0, half gives -437, silence gives -7000.
    const std::pair<float, long> cases[] = {{1.0f, 0}, {0.5f, -437}, {0.0f, -7000}};
    for (const auto& [v, attenuation] : cases) {
        sound->SetVolume(v);
        EXPECT_EQ(LastBuffer().volume, attenuation) << v;
    }
    // The master volume still reaches it, as every listed sound.
    SetMasterSoundVolume(1.0f);
    EXPECT_EQ(LastBuffer().volume, 0);
}

TEST_F(RaceSoundTest, RestoreWaitsBetweenTriesOfAStillLostBuffer)
{
    CPRefPtr<CNRaceSound> sound = MakeRaceSound();
    HeadlessSoundBuffer& buffer = LastBuffer();
    buffer.lost = true;
    // Three failed restores before success mean Play tries four times.
    buffer.restoreFailures = 3;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(sound->Play(0, 0), S_OK);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(buffer.restores, 4);
    // The 30 ms bound implies a wait between the failing tries.
    EXPECT_GE(waited, std::chrono::milliseconds(30));
    // After restoring, the buffer holds the wave's samples again.
    EXPECT_EQ(std::string(buffer.data.begin(), buffer.data.end()), "abcdefgh");
}

TEST_F(RaceSoundTest, InstalledTheLoaderMakesRaceSounds)
{
    CNSoundCache cache(m_device.get());
    // Before Install the cache makes a plain sound.
    EXPECT_EQ(dynamic_cast<CNRaceSound*>(cache.GetOrLoad("a.wav", false, true).Get()), nullptr);
    CNRaceSound::Install();
    EXPECT_NE(dynamic_cast<CNRaceSound*>(cache.GetOrLoad("a.wav", false, true).Get()), nullptr);
}

} // namespace
