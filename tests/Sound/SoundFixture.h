#pragma once

#include "Core/IPMMObject.h"
#include "Core/PSettingsManager.h"
#include "Platform/AudioHeadless.h"
#include "Platform/System.h"
#include "Sound/NSound.h"

#include "SoundSynth.h"
#include "support/ScopedGuards.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The headless audio backend installed, a fresh game folder as the working
// folder, and the module's volumes and settings at their start values.
class HeadlessSoundFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        MasterSoundVolume = 0.0f;
        SoundFrequencyFactor = 1.0f;
        RestoreDefaultSettings();
        ASSERT_EQ(m_audio.CreateSoundDevice(m_device), S_OK);
    }

    void TearDown() override
    {
        m_device.reset();
        CollectGarbage();
        EXPECT_TRUE(SoundList.empty());
        RestoreDefaultSettings();
    }

    static SoundSynth::WaveSpec PcmFormat(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate = 22050)
    {
        SoundSynth::WaveSpec format;
        format.channels = channels;
        format.bits = bits;
        format.rate = rate;
        return format;
    }

    void WriteSound(const std::string& name, const std::string& bytes) { m_game.Write("Data/Sounds/" + name, bytes); }

    // A sound of `name` in "Data\Sounds", made on the headless device.
    CPRefPtr<CNSound> MakeSound(const std::string& name, std::int32_t is3D = 0)
    {
        return CPRefPtr<CNSound>(new CNSound(m_device.get(), "Data\\Sounds\\" + name, is3D));
    }

    Platform::HeadlessSoundBuffer& LastBuffer() { return *m_audio.buffers.back(); }

    Platform::HeadlessAudio m_audio;
    ScopedAudioBackend m_backend{&m_audio};
    ScopedGameFolder m_game;
    TempFolder& m_folder = m_game.Folder();
    std::unique_ptr<Platform::ISoundDevice> m_device;
};
