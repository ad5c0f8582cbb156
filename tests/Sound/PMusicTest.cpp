/*
 * Exercises the music task against the headless audio backend, with a script "main" registered to
 * catch the commands the task sends. Play loads a track from "Data\Music", and either Start or the
 * next Update runs it. Each later Update checks the track: a looping one is restarted at its end,
 * and a one-shot one is stopped and sends "stop_music:<name>" once. Track reads the newest track
 * the backend made, so a reference taken before a later Play still points at the replaced track.
 */
#include "Sound/PMusic.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"

#include "SoundFixture.h"

#include <vector>

namespace {

// The music task with a script "main" that collects the commands it is sent.
class MusicTaskTest : public HeadlessSoundFixture {
protected:
    void SetUp() override
    {
        HeadlessSoundFixture::SetUp();
        m_scripts = std::make_unique<CPScriptManager>();
        m_main = CPRefPtr<CPLuaScript>(new CPLuaScript());
        const char source[] = "";
        // With an empty source, "main" serves only as the queue that TakeCommands drains.
        m_main->LoadSource("main", source, 0);
        m_scripts->RegisterScript(m_main, {});
        m_main->Start();
        m_music = CPRefPtr<CPMusic>(new CPMusic());
        m_music->SetPriority(CPMusic::kPriority);
        // The file is written as "Theme.wav" but the tests play "theme.wav", and the expected
        // track path keeps the name as it was passed.
        m_folder.WriteFile("Data/Music/Theme.wav", SoundSynth::Wave(PcmFormat(2, 16), "abcdefgh"));
        m_folder.WriteFile("Data/Music/other.wav", SoundSynth::Wave(PcmFormat(1, 8), "abcd"));
        Platform::ForgetCachedFolders();
    }

    void TearDown() override
    {
        // The task, the script and the manager are released before the base TearDown, so its
        // checks run after they are gone.
        m_music.Reset();
        m_main.Reset();
        m_scripts.reset();
        HeadlessSoundFixture::TearDown();
    }

    // The commands "main" received since the last call, as "name:params".
    std::vector<std::string> TakeCommands()
    {
        std::vector<std::string> taken;
        while (m_main->SetNextCommand()) {
            const ScriptCommand* command = m_main->GetCurrentCommand();
            // Each entry is "name:" followed by the parameters joined with commas, so a command
            // without parameters still ends with a colon.
            std::string text = command->name + ":";
            for (std::size_t i = 0; i < command->params.size(); ++i)
                text += (i ? "," : "") + command->params[i];
            taken.push_back(text);
        }
        return taken;
    }

    Platform::HeadlessMusicTrack& Track() { return *m_audio.tracks.back(); }

    std::unique_ptr<CPScriptManager> m_scripts;
    CPRefPtr<CPLuaScript> m_main;
    CPRefPtr<CPMusic> m_music;
};

} // namespace

TEST_F(MusicTaskTest, ALoopingTrackStartsNextFrameAndRestartsAtItsEnd)
{
    m_music->SetVolume(0.5f);
    ASSERT_EQ(m_music->Play("theme.wav", true), S_OK);
    Platform::HeadlessMusicTrack& track = Track();
    EXPECT_EQ(track.path, "Data\\Music\\theme.wav");
    EXPECT_FALSE(track.running);
    // This is the volume the track was given for the task volume of 0.5, which was set before
    // Play.
    EXPECT_EQ(track.volume, -437);

    m_music->Update();
    EXPECT_TRUE(track.running);
    EXPECT_EQ(track.runs, 1);

    // A position away from zero shows that the restart also rewinds.
    track.position = 3.0;
    Platform::HeadlessAudio::FinishTrack(track);
    m_music->Update(); // stopped, rewound and started again in this frame
    EXPECT_TRUE(track.running);
    EXPECT_EQ(track.runs, 2);
    EXPECT_EQ(track.position, 0.0);
    EXPECT_TRUE(m_music->IsLoaded());
    m_music->Update();
    EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(MusicTaskTest, ATrackPlayedOnceSendsStopMusicOnceAtItsEnd)
{
    ASSERT_EQ(m_music->Play("theme.wav", false), S_OK);
    ASSERT_TRUE(m_music->Start());
    Platform::HeadlessMusicTrack& track = Track();
    EXPECT_TRUE(track.running);
    for (int frame = 0; frame < 3; ++frame)
        m_music->Update();
    EXPECT_TRUE(TakeCommands().empty());

    Platform::HeadlessAudio::FinishTrack(track);
    m_music->Update();
    EXPECT_FALSE(track.running);
    EXPECT_FALSE(m_music->IsLoaded());
    // Further frames after the end must not repeat the command: exactly one arrives.
    for (int frame = 0; frame < 3; ++frame)
        m_music->Update();
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"stop_music:theme.wav"});
}

TEST_F(MusicTaskTest, PlayReplacesTheTrackAndStopThenPlayStartsOver)
{
    ASSERT_EQ(m_music->Play("theme.wav", true), S_OK);
    m_music->Update();
    Platform::HeadlessMusicTrack& first = Track();
    // The replacing Play stops and releases the first track before making a new one, so first
    // still refers to the old track.
    ASSERT_EQ(m_music->Play("other.wav", true), S_OK);
    EXPECT_FALSE(first.running);
    EXPECT_FALSE(first.alive);

    m_music->Update();
    Track().position = 2.0;
    // Stop rewinds and unloads, so the next Update has nothing to restart.
    m_music->Stop();
    EXPECT_FALSE(Track().running);
    EXPECT_EQ(Track().position, 0.0);
    EXPECT_FALSE(m_music->IsLoaded());
    m_music->Update();
    EXPECT_FALSE(Track().running); // given up: nothing restarts it

    ASSERT_EQ(m_music->Play("other.wav", true), S_OK);
    m_music->Update();
    EXPECT_TRUE(Track().running);
    EXPECT_EQ(Track().position, 0.0);
    EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(MusicTaskTest, AnUnplayableTrackIsNotLoadedAndSendsNothing)
{
    m_folder.WriteFile("Data/Music/broken.ogg", "not a stream");
    const std::string tooLong(300, 'a');
    // A missing file, a file that is not a stream and a 300-character name must each fail to load.
    for (const std::string& name : {std::string("missing.ogg"), std::string("broken.ogg"), tooLong}) {
        SCOPED_TRACE(name.substr(0, 20));
        LogCapture log;
        EXPECT_TRUE(FAILED(m_music->Play(name, false)));
        EXPECT_TRUE(log.Contains("Sound\\PMusic"));
        EXPECT_FALSE(m_music->IsLoaded());
        // Start still reports success with nothing loaded, and Update does nothing harmful.
        EXPECT_TRUE(m_music->Start());
        m_music->Update();
    }
    // Loading succeeds but running the stream fails, so only Start reports the failure.
    m_audio.failMusicRun = true;
    ASSERT_EQ(m_music->Play("theme.wav", false), S_OK);
    LogCapture log;
    EXPECT_FALSE(m_music->Start());
    EXPECT_TRUE(log.Contains("Sound\\PMusic"));
    m_audio.failCreateMusicStream = true;
    // A failed Play also drops the track that was loaded just before it.
    EXPECT_TRUE(FAILED(m_music->Play("theme.wav", false)));
    EXPECT_FALSE(m_music->IsLoaded());
    EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(MusicTaskTest, RunsInTheKernelAsASystemTask)
{
    CPKernel kernel;
    EXPECT_EQ(m_music->GetType(), TASK_TYPE_SYSTEM);
    EXPECT_EQ(m_music->GetClassName(), "CPMusic");
    EXPECT_EQ(CPMusic::GetInstance(), m_music.Get());
    ASSERT_TRUE(kernel.AddTask(CPRefPtr<IPTask>(m_music.Get())));
    ASSERT_EQ(m_music->Play("theme.wav", false), S_OK);
    ASSERT_TRUE(m_music->Start());
    m_music->Stop(); // the scripts' stop leaves the task in the kernel
    EXPECT_TRUE(kernel.IsRunning(m_music.Get()));
    // This clears the kernel's tasks before the kernel is destroyed at the end of the test.
    kernel.KillAllTasks();
}
