/*
 * Tests the CNAudio sound manager over the headless audio backend. It covers start-up from the
 * settings globals (device, cooperative level, primary format and listener), how far the manager
 * still works after each failed start-up step, and reading named sounds from
 * Data/Sounds/Sounds.dat. It also covers passing listener and 3D positions through to the device
 * and setting sound and music volumes. Each test writes its files into the fixture's folder,
 * starts a fresh manager through StartManager, and checks the fixture's m_audio record of what the
 * backend was asked to do.
 */
#include "Sound/NAudio.h"
#include "Core/PLog.h"
#include "Sound/PMusic.h"

#include "SoundFixture.h"

#include <climits>

namespace {

class AudioManagerTest : public HeadlessSoundFixture {
protected:
    void TearDown() override
    {
        // The manager is destroyed before the fixture's own teardown runs, so it never outlives
        // the headless backend the fixture set up.
        m_manager.reset();
        HeadlessSoundFixture::TearDown();
    }

    void WriteTable(const std::string& text)
    {
        m_folder.WriteFile("Data/Sounds/Sounds.dat", text);
        // Dropping cached folder listings lets the next lookup see the table just written.
        Platform::ForgetCachedFolders();
    }

    HRESULT StartManager()
    {
        // Init's result is returned unchecked and m_manager is set even when Init fails, which
        // lets the failure test go on calling the manager afterwards.
        m_manager = std::make_unique<CNAudio>();
        return m_manager->Init(&m_window);
    }

    int m_window = 0;
    std::unique_ptr<CNAudio> m_manager;
};

} // namespace

TEST_F(AudioManagerTest, InitSetsThePrimaryFormatFromTheSettings)
{
    // Set before Init to show that Init copies the sound volume setting into MasterSoundVolume.
    g_soundVolume = 0.25f;
    ASSERT_EQ(StartManager(), S_OK);
    EXPECT_EQ(CNAudio::GetInstance(), m_manager.get());
    EXPECT_EQ(m_audio.cooperativeWindow, &m_window);
    ASSERT_TRUE(m_audio.hasPrimaryFormat);
    const Platform::WaveFormat& primary = m_audio.primaryFormat;
    EXPECT_EQ(primary.formatTag, Platform::WAVE_FORMAT_PCM);
    EXPECT_EQ(primary.channels, 2);
    EXPECT_EQ(primary.samplesPerSec, 22050u);
    EXPECT_EQ(primary.bitsPerSample, 8);
    // Block align is channels x bits / 8 = 2 x 8 / 8 = 2, and the byte rate is 22050 x 2 = 44100.
    EXPECT_EQ(primary.blockAlign, 2);
    EXPECT_EQ(primary.avgBytesPerSec, 44100u);
    EXPECT_TRUE(m_audio.listenerCreated);
    EXPECT_FLOAT_EQ(MasterSoundVolume, 0.25f);

    // Destroying the manager clears the pointer GetInstance returns.
    m_manager.reset();
    EXPECT_EQ(CNAudio::GetInstance(), nullptr);
}

TEST_F(AudioManagerTest, OutlandishFormatSettingsGiveWayToTheDefaultFormat)
{
    // Values a hand-edited settings file can hold: none may wrap into a
    // format the device takes, or overflow on the way. The device refuses
    // them, the settings are named, and the sound opens in the default format.
    struct Case {
        const char* name;
        int channels, bitrate;
        const char* named;
    };
    // Each value would look playable if it were cut to 16 bits: 65538 and 65552 are 2 and 16
    // modulo 65536. INT_MAX channels x 16 bits also overflows an int block size.
    const Case cases[] = {
        {"channels that wrap to stereo in 16 bits", 65538, 8, "channels = 65538"},
        {"bit rate that wraps to 16 in 16 bits", 2, 65552, "bitrate = 65552"},
        {"channels so many the block size overflows", INT_MAX, 16, "channels = 2147483647, bitrate = 16"},
        {"negative channels", -2, 16, "channels = -2, bitrate = 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_channels = c.channels;
        g_bitrate = c.bitrate;
        // Cleared so each case sees the primary format set by its own Init and not by an earlier
        // case.
        m_audio.hasPrimaryFormat = false;
        LogCapture log;
        EXPECT_EQ(StartManager(), S_OK);
        ASSERT_TRUE(m_audio.hasPrimaryFormat);
        EXPECT_EQ(m_audio.primaryFormat.channels, 2);
        EXPECT_EQ(m_audio.primaryFormat.samplesPerSec, 22050u);
        EXPECT_EQ(m_audio.primaryFormat.bitsPerSample, 8);
        EXPECT_TRUE(log.Contains(std::string("config.cfg: ") + c.named + " cannot be played")) << log.Text();
        EXPECT_EQ(g_channels, c.channels) << "the setting keeps what was read";
        EXPECT_EQ(g_bitrate, c.bitrate);
        // Dropped inside the loop so the next case's manager starts after this one is gone.
        m_manager.reset();
    }
}

TEST_F(AudioManagerTest, EachFailedStepStopsTheRestAndTheGameRunsSilently)
{
    WriteSound("a.wav", SoundSynth::Wave(PcmFormat(1, 8), "abcd"));
    WriteTable("a;a.wav\n");
    struct Case {
        const char* name;
        bool Platform::HeadlessAudio::*failure;
        bool loadsByFile;
        bool hasNamedSounds;
        // No device at all is the audio backend's to tell, once.
        bool reported;
    };
    // Cases follow the start-up order: device, cooperative level, primary format, listener.
    // Loading by file works once the cooperative level was granted, but named sounds are read only
    // when every step succeeds.
    const Case cases[] = {
        {"no device", &Platform::HeadlessAudio::failCreateDevice, false, false, false},
        {"cooperative level refused", &Platform::HeadlessAudio::failCooperativeLevel, false, false, true},
        {"primary format refused", &Platform::HeadlessAudio::failPrimaryFormat, true, false, true},
        {"no listener", &Platform::HeadlessAudio::failCreateListener, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer to member picks which headless failure switch this case turns on; the end of
        // the loop turns it off again.
        m_audio.*c.failure = true;
        LogCapture log;
        EXPECT_TRUE(FAILED(StartManager()));
        // Only the manager's own log lines carry Sound\\NAudio.
        EXPECT_EQ(log.Contains("Sound\\NAudio"), c.reported) << log.Text();
        EXPECT_EQ(static_cast<bool>(m_manager->LoadSound("a.wav", false, true)), c.loadsByFile);
        EXPECT_EQ(static_cast<bool>(m_manager->GetSound("a")), c.hasNamedSounds);
        // The listener calls and the 3D helpers do nothing without their objects.
        m_manager->SetListenerPosition(Vec3(1, 2, 3), Vec3(0, 0, 0));
        m_manager->SetListenerOrientation(Vec3(0, 0, 1), Vec3(0, -1, 0));
        SetSound3DPosition(m_manager->GetSound("a"), Vec3(1, 1, 1), Vec3(0, 0, 0));
        m_manager.reset();
        // Collects the sounds released with the manager so they do not carry into the next case.
        CollectGarbage();
        m_audio.*c.failure = false;
    }
}

TEST_F(AudioManagerTest, ReadsTheSoundTable)
{
    WriteSound("hum.wav", SoundSynth::Wave(PcmFormat(1, 16), "abcdefgh"));
    WriteSound("beep.wav", SoundSynth::Wave(PcmFormat(1, 8), "abcd"));
    // The rows exercise the table's rules: // comment lines, CRLF endings, the kind 3D in any
    // letter case, a missing or empty kind, and a quoted name holding the separator. They also
    // include a row whose file is missing, a row with no file, and a name given twice.
    WriteTable("// name;file;kind\r\n"
               "engine;hum.wav;3D\r\n"
               "idle;hum.wav;2d\r\n"
               "beep;beep.wav\r\n"
               "\"quoted; name\";beep.wav;\r\n"
               "gone;missing.wav;3d\r\n"
               "nofile\r\n"
               "beep;hum.wav;3d\r\n");
    ASSERT_EQ(StartManager(), S_OK);

    CPRefPtr<CNSound> engine = m_manager->GetSound("engine");
    CPRefPtr<CNSound> idle = m_manager->GetSound("idle");
    ASSERT_TRUE(engine && idle);
    EXPECT_NE(engine.Get(), idle.Get()); // the same file under two names: two sounds
    ASSERT_NE(engine->Get3DBuffer(), nullptr);
    EXPECT_EQ(idle->Get3DBuffer(), nullptr);
    Platform::Sound3DParameters parameters;
    engine->Get3DBuffer()->GetAllParameters(parameters);
    // A 3D sound from the table gets minimum distance 1 and maximum 1000.
    EXPECT_FLOAT_EQ(parameters.minDistance, 1.0f);
    EXPECT_FLOAT_EQ(parameters.maxDistance, 1000.0f);
    ASSERT_EQ(engine->Play(0, 0), S_OK);
    ASSERT_EQ(idle->Play(0, 0), S_OK);
    EXPECT_TRUE(engine->IsPlaying() && idle->IsPlaying());

    EXPECT_TRUE(m_manager->GetSound("quoted; name"));
    // Rows whose file is missing or absent create no sound.
    EXPECT_FALSE(m_manager->GetSound("gone"));
    EXPECT_FALSE(m_manager->GetSound("nofile"));
    EXPECT_FALSE(m_manager->GetSound("unknown"));
    EXPECT_FALSE(m_manager->GetSound("unknown"));

    // The second "beep" replaced the first, which is gone with its buffer.
    CPRefPtr<CNSound> beep = m_manager->GetSound("beep");
    ASSERT_TRUE(beep);
    // The stored path is the table's file under Data\\Sounds, written with backslashes.
    EXPECT_EQ(beep->GetPath(), "Data\\Sounds\\hum.wav");
    // After collection only live sounds remain in SoundList, so a single beep.wav entry shows the
    // first beep was released.
    CollectGarbage();
    int liveBeeps = 0;
    for (CNSound* sound : SoundList)
        liveBeeps += sound->GetPath() == "Data\\Sounds\\beep.wav";
    EXPECT_EQ(liveBeeps, 1); // only the quoted name's

    engine.Reset();
    idle.Reset();
    beep.Reset();
    // The manager keeps its own references to table sounds, so SoundList empties only after both
    // the local pointers and the manager's are released.
    m_manager->ReleaseNamedSounds();
    CollectGarbage();
    EXPECT_TRUE(SoundList.empty());
}

TEST_F(AudioManagerTest, NoSoundTableMeansNoNamedSoundsAndNoReport)
{
    // With no Sounds.dat written, start-up still succeeds and logs nothing.
    LogCapture log;
    ASSERT_EQ(StartManager(), S_OK);
    EXPECT_FALSE(m_manager->GetSound("engine"));
    EXPECT_EQ(log.Text(), "");
}

TEST_F(AudioManagerTest, ListenerAndSoundPositionsReachTheDevice)
{
    WriteSound("hum.wav", SoundSynth::Wave(PcmFormat(1, 16), "abcdefgh"));
    ASSERT_EQ(StartManager(), S_OK);
    m_manager->SetListenerPosition(Vec3(1, 2, 3), Vec3(4, 5, 6));
    m_manager->SetListenerOrientation(Vec3(0, 0, 1), Vec3(0, -1, 0));
    const Platform::ListenerParameters& listener = m_audio.listener;
    EXPECT_FLOAT_EQ(listener.position.z, 3.0f);
    EXPECT_FLOAT_EQ(listener.velocity.x, 4.0f);
    // SetListenerOrientation takes top first: (0,0,1) became top and (0,-1,0) front.
    EXPECT_FLOAT_EQ(listener.top.z, 1.0f); // top first, then front
    EXPECT_FLOAT_EQ(listener.front.y, -1.0f);
    EXPECT_FLOAT_EQ(listener.position.y, 2.0f); // orientation kept the position

    // Second argument true gives the sound a 3D buffer; the flat sound loaded below with false has
    // none.
    CPRefPtr<CNSound> spatial = m_manager->LoadSound("hum.wav", true, false);
    ASSERT_TRUE(spatial);
    // Reference to the buffer just created, re-read after each helper call.
    const Platform::HeadlessSoundBuffer& buffer = LastBuffer();
    SetSound3DPosition(spatial, Vec3(7, 8, 9), Vec3(-1, 0, 0));
    EXPECT_FLOAT_EQ(buffer.parameters3D.position.x, 7.0f);
    EXPECT_FLOAT_EQ(buffer.parameters3D.position.z, 9.0f);
    EXPECT_FLOAT_EQ(buffer.parameters3D.velocity.x, -1.0f);
    EXPECT_FLOAT_EQ(buffer.parameters3D.maxDistance, 1000.0f);
    SetSound3DDistances(spatial, 2.0f, 50.0f);
    EXPECT_FLOAT_EQ(buffer.parameters3D.minDistance, 2.0f);
    EXPECT_FLOAT_EQ(buffer.parameters3D.maxDistance, 50.0f);
    // Changing the distances leaves the position set earlier in place.
    EXPECT_FLOAT_EQ(buffer.parameters3D.position.y, 8.0f);
    // A minimum of 0 has no meaning to the distance model: it is raised.
    SetSound3DDistances(spatial, 0.0f, 200.0f);
    EXPECT_GT(buffer.parameters3D.minDistance, 0.0f);
    EXPECT_LT(buffer.parameters3D.minDistance, 0.1f);
    EXPECT_FLOAT_EQ(buffer.parameters3D.maxDistance, 200.0f);
    // A count of 1 means only spatial holds the sound.
    EXPECT_EQ(spatial->GetRefCount(), 1); // the helpers took their copy and let it go

    CPRefPtr<CNSound> flat = m_manager->LoadSound("hum.wav", false, false);
    SetSound3DPosition(flat, Vec3(7, 8, 9), Vec3(0, 0, 0));
    // The flat sound has no 3D buffer, so the helper leaves its position at 0.
    EXPECT_FLOAT_EQ(LastBuffer().parameters3D.position.x, 0.0f);
}

TEST_F(AudioManagerTest, VolumesGoToTheSettingsTheSoundsAndTheMusic)
{
    WriteSound("hum.wav", SoundSynth::Wave(PcmFormat(1, 16), "abcdefgh"));
    m_folder.WriteFile("Data/Music/track.wav", SoundSynth::Wave(PcmFormat(1, 8), "abcd"));
    // Created before the manager starts; afterwards its volume matches g_musicVolume at 1.0.
    CPRefPtr<CPMusic> music(new CPMusic());
    g_musicVolume = 1.0f;
    ASSERT_EQ(StartManager(), S_OK);
    EXPECT_FLOAT_EQ(music->GetVolume(), 1.0f);
    ASSERT_EQ(music->Play("track.wav", true), S_OK);
    const Platform::HeadlessMusicTrack& track = *m_audio.tracks.back();
    // Full volume is attenuation 0 on the track.
    EXPECT_EQ(track.volume, 0);

    CPRefPtr<CNSound> sound = m_manager->LoadSound("hum.wav", false, false);
    m_manager->SetSoundVolume(0.25f);
    EXPECT_FLOAT_EQ(g_soundVolume, 0.25f);
    // The sound's attenuation is VolumeToAttenuation(0.25), and the track below gets
    // VolumeToAttenuation(0.5); both settings globals are updated too.
    EXPECT_EQ(LastBuffer().volume, -2214);
    m_manager->SetMusicVolume(0.5f);
    EXPECT_FLOAT_EQ(g_musicVolume, 0.5f);
    EXPECT_EQ(track.volume, -437);

    music.Reset();
    CollectGarbage();
    m_manager->SetMusicVolume(0.75f); // no music task: nothing to reach
    EXPECT_FLOAT_EQ(g_musicVolume, 0.75f);
}
