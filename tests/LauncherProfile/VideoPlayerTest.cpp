/*
 * Tests the launcher's two movie players and the script functions that drive them, on the render
 * fixture. A headless video backend hands out scripted movies keyed by path, and a headless audio
 * backend records sample streams. Tests register movies with AddMovie, call the script functions
 * through a Lua state, and advance time with Pass. Pass sets g_frameDelta and updates each running
 * kernel task. Results are read from texture texels, the "video" and "video1" records, log reports
 * and the audio streams. RealMovieTest removes the video backend and plays files that MovieWriter
 * writes into the fixture folder.
 */
#include "Render/RenderFixture.h"

#include "Core/BuildProfile.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "LauncherExtras/PAVIPlayer.h"
#include "LauncherExtras/VideoFunctions.h"
#include "MovieWriter.h"
#include "Platform/AudioHeadless.h"
#include "Platform/VideoHeadless.h"
#include "Render/PTexture.h"
#include "ScriptApi/BindingTables.h"
#include "ScriptApi/ScriptArguments.h"
#include "Sound/NSound.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using namespace Platform;

namespace {

// Installs the backend for the guard's lifetime, and sets it back to null, not to any earlier
// backend, when the guard is destroyed.
class ScopedVideoBackend {
public:
    explicit ScopedVideoBackend(IVideoBackend* backend) { SetVideoBackend(backend); }
    ~ScopedVideoBackend() { SetVideoBackend(nullptr); }
    ScopedVideoBackend(const ScopedVideoBackend&) = delete;
    ScopedVideoBackend& operator=(const ScopedVideoBackend&) = delete;
};

// The texel at (x, y) of a texture's top level as red, green, blue.
std::array<int, 3> Texel(ITexture* texture, int x, int y)
{
    LockedRect locked;
    EXPECT_EQ(texture->LockRect(0, locked, 0), S_OK);
    SurfaceDesc desc;
    texture->GetLevelDesc(0, desc);
    const auto* row = static_cast<const std::uint8_t*>(locked.bits) + static_cast<std::ptrdiff_t>(locked.pitch) * y;
    std::array<int, 3> rgb{};
    // A 16-bit texel is widened by shifting, so 0xFFFF reads as (248, 252, 248). Up to 7 is lost
    // per channel, which is why 16-bit cases allow a difference of 7.
    if (desc.format == PixelFormat::R5G6B5) {
        std::uint16_t texel;
        std::memcpy(&texel, row + 2 * x, 2);
        rgb = {(texel >> 11) << 3, ((texel >> 5) & 0x3F) << 2, (texel & 0x1F) << 3};
    } else {
        // A 32-bit texel is laid out blue, green, red, unused in memory, so red is byte 2.
        rgb = {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
    }
    texture->UnlockRect(0);
    return rgb;
}

// The colour HeadlessVideo::Solid gives picture i.
std::array<int, 3> SolidColour(int i)
{
    // Each channel differs, so swapped channels would show; picture 5 is (53, 52, 51).
    return {10 * i + 3, 10 * i + 2, 10 * i + 1};
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened yields an empty string, which callers check for.
    bytes << in.rdbuf();
    return bytes.str();
}

// The launcher's renderer on the headless device, a kernel, a headless audio
// backend, and the players gone at the end of each case.
class VideoPlayerTest : public RenderTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(IsLauncherBuild());
        Write("Data/Textures/error.tga", MakeTga(2, 2, 0xFFFF00FFu));
        UseAdapter();
        ASSERT_TRUE(StartRenderer());
        // The state gets the launcher's render functions, so Run can call PlayVideo and the other
        // movie functions.
        m_lua = luaL_newstate();
        RegisterScriptFunctions(m_lua, LauncherRenderScriptFunctions());
    }

    // The players and the kernel's hold on them go while the renderer that
    // made their textures still runs.
    void TearDown() override
    {
        ReleaseAVIPlayers();
        lua_close(m_lua);
        m_kernel.reset();
        CollectGarbage();
    }

    // A failed chunk reports the Lua error message from the top of the stack. The ASSERT returns
    // only from Run, so the calling test carries on.
    void Run(const std::string& code) { ASSERT_EQ(luaL_dostring(m_lua, code.c_str()), 0) << lua_tostring(m_lua, -1); }

    void AddMovie(const std::string& name, std::shared_ptr<HeadlessMovie> movie)
    {
        // Keys use the "Data\Video\" prefix with backslashes, the same form the tests use later to
        // look up m_video.movies.
        m_video.movies["Data\\Video\\" + name] = std::move(movie);
    }

    // One kernel pass over the players with the frame delta `seconds`.
    void Pass(float seconds)
    {
        g_frameDelta = seconds;
        // Only tasks still running are updated, so a task stopped earlier stays stopped.
        for (IPTask* task : m_kernel->RunningTasks())
            if (task->IsRunning())
                task->Update();
    }

    CPTexture* Record(const char* name) { return m_library->GetTextureManager()->GetTexture(name).Get(); }

    // False for a null task, so it can be given FindAVIPlayer1() before any second player exists.
    bool Listed(const IPTask* task) const { return task && m_kernel->IsRunning(task); }

    // 32-bit textures, so that pictures reach them unchanged.
    ScopedGlobal<std::int32_t> m_bpp{g_screenBPP, 32};
    HeadlessVideo m_video;
    ScopedVideoBackend m_videoBackend{&m_video};
    HeadlessAudio m_audio;
    ScopedAudioBackend m_audioBackend{&m_audio};
    ScopedGlobal<float> m_delta{g_frameDelta, 0.0f};
    std::unique_ptr<CPKernel> m_kernel = std::make_unique<CPKernel>();
    lua_State* m_lua = nullptr;
};

TEST(PowerOfTwoAbove, IsStrictlyAboveAndAtLeastTwo)
{
    // The result is the smallest power of two strictly above n and never below 2: 240 gives 256,
    // but 256 gives 512. No larger power of two fits a 32-bit signed value for 1 << 30, so 0 is
    // expected.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{-5, 2},    {0, 2},     {1, 2},     {2, 4},      {3, 4},
                                                           {240, 256}, {256, 512}, {320, 512}, {1 << 30, 0}};
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(PowerOfTwoAbove(n), expected) << n;
}

TEST(LauncherVideoBindings, RenderTableKeepsItsOrderWithTheFiveMovieNamesBoundToThePlayers)
{
    const std::map<std::string, lua_CFunction> movie = {
        {"PlayVideo", LauncherExtras::PlayVideo},   {"PlayVideoNoSound", LauncherExtras::PlayVideoNoSound},
        {"PlayVideo1", LauncherExtras::PlayVideo1}, {"StopVideo", LauncherExtras::StopVideo},
        {"StopVideo1", LauncherExtras::StopVideo1},
    };
    const ScriptFunction* launcher = LauncherRenderScriptFunctions();
    std::size_t i = 0;
    // Walks the game's table up to its null-named end; the launcher table must have the same names
    // in the same order.
    for (; g_renderScriptFunctions[i].name; ++i) {
        const ScriptFunction& game = g_renderScriptFunctions[i];
        // Stops before reading past the launcher table if it is shorter.
        ASSERT_NE(launcher[i].name, nullptr);
        EXPECT_STREQ(launcher[i].name, game.name);
        const auto found = movie.find(game.name);
        if (found != movie.end()) {
            // The five movie names are empty functions in the game table and are bound to the
            // players in the launcher table; every other entry must be the same function in both.
            EXPECT_EQ(game.function, ScriptApi::EmptyFunction) << "the game build keeps " << game.name << " empty";
            EXPECT_EQ(launcher[i].function, found->second) << game.name;
        } else {
            EXPECT_EQ(launcher[i].function, game.function) << game.name;
        }
    }
    // Both tables must end at the same index.
    EXPECT_EQ(launcher[i].name, nullptr);
}

TEST_F(VideoPlayerTest, PlaySizesTheTextureByScreenDepthAndShowsTheFirstPictureInTheRecord)
{
    struct Case {
        int width, height, bpp;
        int textureWidth, textureHeight;
        PixelFormat format;
    } cases[] = {
        {320, 240, 32, 512, 256, PixelFormat::X8R8G8B8},
        {256, 256, 32, 512, 512, PixelFormat::X8R8G8B8},
        {320, 240, 16, 512, 256, PixelFormat::R5G6B5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.bpp));
        ScopedGlobal<std::int32_t> bpp(g_screenBPP, c.bpp);
        AddMovie("m.ogv", HeadlessVideo::Solid(c.width, c.height, 3));
        // Both players are checked in each case: the first fills the "video" record and the second
        // fills "video1".
        for (bool second : {false, true}) {
            CPAVIPlayer* player = second ? GetAVIPlayer1() : GetAVIPlayer();
            ASSERT_EQ(player->Play("m.ogv", false), S_OK);
            SurfaceDesc desc;
            player->GetTexture()->GetLevelDesc(0, desc);
            EXPECT_EQ(desc.width, c.textureWidth);
            EXPECT_EQ(desc.height, c.textureHeight);
            EXPECT_EQ(desc.format, c.format);
            CPTexture* record = Record(second ? "video1" : "video");
            EXPECT_EQ(record->GetTexture(), player->GetTexture());
            EXPECT_EQ(record->GetName(), second ? "VIDEO1" : "VIDEO");
            const std::array<int, 3> first = SolidColour(0);
            // The bottom-right texel of the picture, inside the larger texture, must already hold
            // picture 0.
            const std::array<int, 3> got = Texel(player->GetTexture(), c.width - 1, c.height - 1);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], first[k], c.bpp == 32 ? 0 : 7);
        }
        // Releasing both players makes the next case's Play create new textures at the new depth.
        ReleaseAVIPlayers();
    }
}

TEST_F(VideoPlayerTest, TextureIsKeptForTheSameSizeAndDepthAndTheRecordFollowsANewOne)
{
    AddMovie("a.ogv", HeadlessVideo::Solid(320, 240, 2));
    AddMovie("b.ogv", HeadlessVideo::Solid(300, 200, 2));
    AddMovie("c.ogv", HeadlessVideo::Solid(64, 64, 2));
    CPAVIPlayer* player = GetAVIPlayer();
    ASSERT_EQ(player->Play("a.ogv", true), S_OK);
    // first keeps the old texture, so a newly made texture cannot take its address and pass the
    // EXPECT_NE below by accident.
    GraphicsPtr<ITexture> first(player->GetTexture());
    ASSERT_EQ(player->Play("b.ogv", true), S_OK);
    // 320 x 240 and 300 x 200 both round up to 512 x 256, so the same texture is kept.
    EXPECT_EQ(player->GetTexture(), first.Get()) << "512 x 256 fits both";

    ScopedGlobal<std::int32_t> bpp(g_screenBPP, 16);
    ASSERT_EQ(player->Play("b.ogv", true), S_OK);
    EXPECT_NE(player->GetTexture(), first.Get()) << "a new depth";
    EXPECT_EQ(Record("video")->GetTexture(), player->GetTexture());
    GraphicsPtr<ITexture> second(player->GetTexture());
    ASSERT_EQ(player->Play("c.ogv", true), S_OK);
    EXPECT_NE(player->GetTexture(), second.Get()) << "a new size";
    EXPECT_EQ(Record("video")->GetTexture(), player->GetTexture());
    // 64 x 64 rounds up to 128 x 128, and the record reports the new texture's width.
    EXPECT_EQ(Record("video")->GetWidth(), 128);
}

// The script functions, the task's states and the two flags, pass by pass.
TEST_F(VideoPlayerTest, FunctionsStartLoopEndAndStopThePlayers)
{
    AddMovie("four.ogv", HeadlessVideo::Solid(32, 32, 4, 1, 100));
    struct Case {
        const char* what;
        const char* call;
        bool second;
        int passes; // of one picture's length each
        bool running, ended, playFlag;
        int shown;
        int opens;
    } cases[] = {
        {"played once, the end stops the task on the last picture", "PlayVideo('four.ogv')", false, 6, false, true,
         false, 3, 1},
        {"the boolean loops it", "PlayVideo('four.ogv', true)", false, 6, true, false, true, 2, 2},
        {"the second player always loops", "PlayVideo1('four.ogv')", true, 9, true, false, true, 1, 3},
        {"stopped by StopVideo", "PlayVideo('four.ogv') StopVideo()", false, 0, false, false, false, 0, 1},
        {"StopVideo1 stops the second", "PlayVideo1('four.ogv') StopVideo1()", true, 0, false, false, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run(c.call);
        CPAVIPlayer* player = c.second ? static_cast<CPAVIPlayer*>(FindAVIPlayer1()) : FindAVIPlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->GetPriority(), 400);
        for (int i = 0; i < c.passes; ++i)
            Pass(0.04f);
        EXPECT_EQ(player->IsRunning(), c.running);
        EXPECT_EQ(player->IsEnded(), c.ended);
        EXPECT_EQ(player->GetPlayFlag(), c.playFlag);
        EXPECT_EQ(player->GetShownFrame(), c.shown);
        EXPECT_EQ(m_video.movies["Data\\Video\\four.ogv"]->opens, c.opens);
        const std::array<int, 3> shown = Texel(player->GetTexture(), 5, 5);
        EXPECT_EQ(shown, SolidColour(c.shown));
        ReleaseAVIPlayers();
        // The open count is reset so that each case counts only its own opens.
        m_video.movies["Data\\Video\\four.ogv"]->opens = 0;
    }
}

TEST_F(VideoPlayerTest, StopOfAPlayerNeverMadeMakesNone)
{
    Run("StopVideo() StopVideo1()");
    // Stopping a player that was never played does not create it.
    EXPECT_EQ(FindAVIPlayer(), nullptr);
    EXPECT_EQ(FindAVIPlayer1(), nullptr);
}

TEST_F(VideoPlayerTest, PicturesFollowTheFrameClockAndALatePassSkips)
{
    AddMovie("ten.ogv", HeadlessVideo::Solid(16, 16, 10));
    Run("PlayVideo('ten.ogv')");
    CPAVIPlayer* player = FindAVIPlayer();
    ASSERT_NE(player, nullptr);
    // Time adds up across passes: 0, 0.02, 0.04, 0.05, 0.25, 0.29 seconds. With 0.04 s pictures
    // this gives 0, 0, 1, 1, 6 and 7; the 0.2 s pass jumps from 1 to 6.
    const std::pair<float, int> passes[] = {{0.0f, 0}, {0.02f, 0}, {0.02f, 1}, {0.01f, 1}, {0.2f, 6}, {0.04f, 7}};
    for (const auto& [delta, shown] : passes) {
        Pass(delta);
        EXPECT_EQ(player->GetShownFrame(), shown) << "after a pass of " << delta;
    }
    // Pictures 0 to 7 make eight reads, so the skipped pictures were read on the way and picture 8
    // was not.
    EXPECT_EQ(m_video.movies["Data\\Video\\ten.ogv"]->framesRead, 8) << "no picture is read ahead of the next";
}

TEST_F(VideoPlayerTest, FailedPlayAddsNoTaskAndLeavesTheRecord)
{
    AddMovie("good.ogv", HeadlessVideo::Solid(16, 16, 2));
    auto damaged = HeadlessVideo::Solid(16, 16, 2);
    damaged->openError = "its headers are damaged";
    AddMovie("damaged.ogv", damaged);
    // A successful play and stop first, so the record holds a texture that every failed call below
    // must leave in place.
    Run("PlayVideo('good.ogv') StopVideo()");
    CPAVIPlayer* player = FindAVIPlayer();
    ASSERT_NE(player, nullptr);
    ITexture* shown = Record("video")->GetTexture();
    ASSERT_NE(shown, nullptr);
    const std::string longName(300, 'a');
    struct Case {
        std::string call;
        const char* report;
    } cases[] = {
        {"PlayVideo('missing.ogv')", "no such file"},
        {"PlayVideo('damaged.ogv', true)", "its headers are damaged"},
        {"PlayVideoNoSound('../good.ogv')", "must name a file"},
        {"PlayVideo('sub/good.ogv')", "must name a file"},
        {"PlayVideo('sub\\\\good.ogv')", "must name a file"},
        {"PlayVideo('')", "must name a file"},
        {"PlayVideo('" + longName + "')", "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        LogCapture log;
        Run(c.call);
        EXPECT_FALSE(player->IsRunning());
        EXPECT_EQ(Record("video")->GetTexture(), shown);
        EXPECT_EQ(Record("video")->GetName(), "VIDEO");
        // Each failure gives exactly one report, naming the player and the reason.
        ASSERT_EQ(log.Reports().size(), 1u);
        EXPECT_NE(log.Text().find("Render\\PAVIPlayer"), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find(c.report), std::string::npos) << log.Text();
    }
    // No path given to the backend contains "..", so rejected names never reach it.
    for (const auto& entry : m_video.opened)
        EXPECT_EQ(entry.find(".."), std::string::npos);
    // A failed play leaves the second player's record alone too.
    LogCapture log;
    Run("PlayVideo1('missing.ogv')");
    EXPECT_NE(log.Text().find("Render\\PAVIPlayer1"), std::string::npos) << log.Text();
    EXPECT_FALSE(Listed(FindAVIPlayer1()));
    // The second player never played, so its record still has no texture after the failed play.
    EXPECT_EQ(Record("video1")->GetTexture(), nullptr);
}

TEST_F(VideoPlayerTest, SoundPlaysAtTheSoundSettingOrNotAtAll)
{
    ScopedGlobal<float> volume(g_soundVolume, 0.5f);
    AddMovie("tone.ogv", HeadlessVideo::Solid(16, 16, 3, 2, 50));
    Run("PlayVideo('tone.ogv')");
    ASSERT_EQ(m_audio.sampleStreams.size(), 1u);
    HeadlessSampleStream& stream = *m_audio.sampleStreams[0];
    EXPECT_EQ(stream.channels, 2u);
    EXPECT_EQ(stream.frequency, 22050u);
    // One play opens one stream, with the movie's two channels at 22050 Hz, and it is already
    // playing.
    EXPECT_EQ(stream.volume, -437);
    EXPECT_TRUE(stream.playing);
    for (int i = 0; i < 3; ++i)
        Pass(0.04f);
    // Each picture's sound, in order, both channels.
    std::vector<std::int16_t> expected;
    // Picture i's sound is 100 samples of value i, both channels interleaved, in picture order.
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), 100, static_cast<std::int16_t>(i));
    EXPECT_EQ(stream.samples, expected);
    Run("StopVideo()");
    EXPECT_FALSE(stream.playing);

    Run("PlayVideoNoSound('tone.ogv')");
    // A silent play drops the previous movie's stream and makes no new one. opensWithSound stays
    // at 1, from the first play.
    EXPECT_FALSE(stream.alive) << "the last movie's sound goes with it";
    EXPECT_EQ(m_audio.sampleStreams.size(), 1u) << "no sound stream for a silent play";
    EXPECT_EQ(m_video.movies["Data\\Video\\tone.ogv"]->opensWithSound, 1);
    EXPECT_TRUE(FindAVIPlayer()->IsNoSound());
}

TEST_F(VideoPlayerTest, DamageEndsTheMovieAsItsEndWouldWithOneReport)
{
    auto movie = HeadlessVideo::Solid(16, 16, 5);
    // Pictures 0 to 2 decode, and the damage comes after them.
    movie->damagedAfter = 3;
    AddMovie("broken.ogv", movie);
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        LogCapture log;
        Run(loop ? "PlayVideo('broken.ogv', true)" : "PlayVideo('broken.ogv')");
        CPAVIPlayer* player = FindAVIPlayer();
        for (int i = 0; i < 12; ++i)
            Pass(0.04f);
        // Over 12 passes a looping play still reports the damage only once.
        ASSERT_EQ(log.Reports().size(), 1u) << log.Text();
        EXPECT_NE(log.Text().find("damaged data"), std::string::npos);
        EXPECT_EQ(player->IsEnded(), !loop);
        EXPECT_EQ(player->IsRunning(), loop);
        if (!loop) {
            // Played once, the movie ends on picture 2, the last good one; looping, it keeps
            // running.
            EXPECT_EQ(player->GetShownFrame(), 2) << "the last good picture stays";
        }
        EXPECT_EQ(Texel(player->GetTexture(), 0, 0), SolidColour(player->GetShownFrame()));
        ReleaseAVIPlayers();
    }
}

// The real decoders on movies written by the project's movie writer.
class RealMovieTest : public VideoPlayerTest {
protected:
    void SetUp() override
    {
        VideoPlayerTest::SetUp();
        // Clears the headless video backend that the base fixture installed.
        SetVideoBackend(nullptr);
    }

    std::string WriteMovie(const std::string& name, const MovieWriter::MovieSpec& movieSpec = {})
    {
        // Writing the empty .keep file makes the Data/Video folder exist before the movie writer
        // writes into it.
        m_folder.WriteFile("Data/Video/.keep", "");
        const std::string path = m_folder.Path() + "/Data/Video/" + name;
        const std::string failure = MovieWriter::WriteColourBars(path, movieSpec);
        EXPECT_EQ(failure, "");
        // The file's bytes come back so that tests can write cut or altered copies.
        return ReadBytes(path);
    }

    // Plays to the end, one picture's length a pass; the passes it took.
    int PlayOut(CPAVIPlayer* player)
    {
        int passes = 0;
        // The cap of 1000 passes ends the loop for a player that loops and never stops.
        while (player->IsRunning() && passes < 1000) {
            Pass(0.04f);
            ++passes;
        }
        return passes;
    }
};

TEST_F(RealMovieTest, SampleMovieShowsColourBarsAndItsToneReachesTheAudioStream)
{
    const std::string sample = ReadBytes(std::string(KORVANTA_GAME_FOLDER) + "/Data/Video/intro.ogv");
    ASSERT_FALSE(sample.empty()) << "the game folder's sample movie";
    m_folder.WriteFile("Data/Video/intro.ogv", sample);
    Run("PlayVideo('intro.ogv')");
    CPAVIPlayer* player = FindAVIPlayer();
    ASSERT_TRUE(player && player->IsRunning());
    ITexture* texture = Record("video")->GetTexture();
    ASSERT_EQ(texture, player->GetTexture());
    for (int bar = 0; bar < 8; ++bar) {
        SCOPED_TRACE("bar " + std::to_string(bar));
        // Texels are probed at the centre of each 40-texel bar, on row 100.
        const std::array<int, 3> got = Texel(texture, 40 * bar + 20, 100);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], MovieWriter::kBars[bar][k], 12);
    }
    const int passes = PlayOut(player);
    EXPECT_NEAR(passes, 100, 2);
    EXPECT_TRUE(player->IsEnded());
    EXPECT_EQ(player->GetShownFrame(), 99);
    // The moving square of the last picture: 8 pixels a picture, wrapping at 304.
    const int squareX = (99 * 8) % 304;
    const std::array<int, 3> square = Texel(texture, squareX + 8, 235);
    const auto& bar = MovieWriter::kBars[static_cast<std::size_t>((squareX + 8) / 40)];
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(square[k], 255 - bar[k], 24);

    ASSERT_EQ(m_audio.sampleStreams.size(), 1u);
    const HeadlessSampleStream& stream = *m_audio.sampleStreams[0];
    EXPECT_EQ(stream.channels, 1u);
    EXPECT_EQ(stream.frequency, 22050u);
    const double seconds = static_cast<double>(stream.samples.size()) / 22050.0;
    // 100 pictures of 0.04 s are about 4 s of mono sound at 22050 Hz.
    EXPECT_NEAR(seconds, 4.0, 0.1);
    int crossings = 0;
    for (std::size_t i = 1; i < stream.samples.size(); ++i)
        crossings += (stream.samples[i - 1] < 0) != (stream.samples[i] < 0);
    // A tone crosses zero twice a cycle, so crossings per second halved gives its frequency.
    EXPECT_NEAR(crossings / seconds / 2.0, 440.0, 5.0) << "the tone's pitch";
}

TEST_F(RealMovieTest, HeadersCutOrAnotherFormatOrCodecFailPlayWithAReport)
{
    const std::string movie = WriteMovie("good.ogv");
    MovieWriter::MovieSpec flac;
    flac.soundEncoder = "flac";
    WriteMovie("flac.ogv", flac);
    // The movie is cut to its first 3000 bytes, and the wave file is a WAVE header padded with
    // zeros to 4000 bytes.
    m_folder.WriteFile("Data/Video/cut.ogv", movie.substr(0, 3000));
    std::string wave = "RIFF\x24\x00\x00\x00WAVEfmt ";
    wave.resize(4000, '\0');
    m_folder.WriteFile("Data/Video/wave.ogv", wave);
    Run("PlayVideo('good.ogv') StopVideo()");
    ITexture* shown = Record("video")->GetTexture();
    const std::pair<const char*, const char*> cases[] = {
        {"cut.ogv", "not an Ogg movie"},
        {"flac.ogv", "neither Theora nor Vorbis (flac)"},
        {"wave.ogv", "not an Ogg movie"},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        LogCapture log;
        Run(std::string("PlayVideo('") + name + "')");
        EXPECT_FALSE(FindAVIPlayer()->IsRunning());
        EXPECT_EQ(Record("video")->GetTexture(), shown);
        ASSERT_EQ(log.Reports().size(), 1u) << log.Text();
        EXPECT_NE(log.Text().find(reason), std::string::npos) << log.Text();
    }
}

// A skeleton track is metadata beside the movie, and bytes after its last
// page are no part of it: either way the whole movie plays, with its sound,
// and ends without a report.
TEST_F(RealMovieTest, ASkeletonTrackOrStrayBytesAfterTheEndPlayTheWholeMovie)
{
    MovieWriter::MovieSpec skeleton;
    skeleton.skeleton = true;
    const std::string movie = WriteMovie("good.ogv");
    const std::string withSkeleton = WriteMovie("skeleton.ogv", skeleton);
    m_folder.WriteFile("Data/Video/zeros.ogv", movie + std::string(1000, '\0'));
    m_folder.WriteFile("Data/Video/text.ogv", withSkeleton + "uploaded 2024-05-01\n");
    const char* const names[] = {"zeros.ogv", "skeleton.ogv", "text.ogv"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        LogCapture log;
        Run(std::string("PlayVideo('") + name + "')");
        CPAVIPlayer* player = FindAVIPlayer();
        ASSERT_TRUE(player->IsRunning()) << log.Text();
        PlayOut(player);
        EXPECT_TRUE(player->IsEnded());
        EXPECT_EQ(player->GetShownFrame(), 99);
        EXPECT_TRUE(log.Reports().empty()) << log.Text();
        ASSERT_FALSE(m_audio.sampleStreams.empty());
        // back() is the newest stream, since each play in the loop adds one.
        EXPECT_NEAR(static_cast<double>(m_audio.sampleStreams.back()->samples.size()) / 22050.0, 4.0, 0.1);
        ReleaseAVIPlayers();
    }
}

// The second player loops every movie: the decoder reads the file again
// from its start at each end, pictures and sound alike.
TEST_F(RealMovieTest, ALoopingMovieShowsItsFirstPictureAgainAfterEachEnd)
{
    MovieWriter::MovieSpec four;
    four.width = 64;
    four.height = 48;
    four.frames = 4;
    WriteMovie("loop.ogv", four);
    LogCapture log;
    Run("PlayVideo1('loop.ogv')");
    CPAVIPlayer* player = FindAVIPlayer1();
    ASSERT_TRUE(player && player->IsRunning()) << log.Text();
    ASSERT_EQ(m_audio.sampleStreams.size(), 1u);
    const HeadlessSampleStream& stream = *m_audio.sampleStreams[0];
    // Picture 0 alone has its square (the inverse of the white bar) at x 4.
    const auto squareShown = [&] { return Texel(player->GetTexture(), 4, 44)[0] < 128; };
    EXPECT_TRUE(squareShown());
    std::size_t soundOfOneRun = 0;
    for (int pass = 1; pass <= 9; ++pass) {
        Pass(0.04f);
        SCOPED_TRACE("pass " + std::to_string(pass));
        ASSERT_TRUE(player->IsRunning());
        EXPECT_FALSE(player->IsEnded());
        // Pass 4 shows picture 0 again, and from then on the shown picture runs as pass % 4.
        EXPECT_EQ(player->GetShownFrame(), pass % 4);
        EXPECT_EQ(squareShown(), pass % 4 == 0);
        if (pass == 4)
            soundOfOneRun = stream.samples.size();
    }
    EXPECT_EQ(Record("video1")->GetTexture(), player->GetTexture());
    EXPECT_GT(soundOfOneRun, 0u);
    EXPECT_GT(stream.samples.size(), soundOfOneRun * 3 / 2) << "the tone plays again with the pictures";
    EXPECT_TRUE(log.Reports().empty()) << log.Text();
}

TEST_F(RealMovieTest, CutOrCorruptedMidStreamPlaysWhatItCanThenEndsWithOneReport)
{
    const std::string movie = WriteMovie("good.ogv");
    std::string corrupt = movie;
    // 200 bytes starting three quarters of the way into the file are flipped, and the cut copy
    // ends at that same point.
    for (std::size_t i = movie.size() * 3 / 4; i < movie.size() * 3 / 4 + 200; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    m_folder.WriteFile("Data/Video/cut.ogv", movie.substr(0, movie.size() * 3 / 4));
    m_folder.WriteFile("Data/Video/corrupt.ogv", corrupt);
    const std::pair<const char*, const char*> cases[] = {
        {"cut.ogv", "the file ends inside the movie"},
        {"corrupt.ogv", "CRC mismatch"},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        LogCapture log;
        Run(std::string("PlayVideo('") + name + "')");
        CPAVIPlayer* player = FindAVIPlayer();
        ASSERT_TRUE(player->IsRunning()) << log.Text();
        // The damage lies later in the file, so play starts without a report.
        EXPECT_TRUE(log.Reports().empty()) << log.Text();
        PlayOut(player);
        EXPECT_TRUE(player->IsEnded());
        // The movie ends early, somewhere after picture 30 and before the last picture, 99.
        EXPECT_GT(player->GetShownFrame(), 30);
        EXPECT_LT(player->GetShownFrame(), 99);
        ASSERT_EQ(log.Reports().size(), 1u) << log.Text();
        EXPECT_NE(log.Text().find(reason), std::string::npos) << log.Text();
        EXPECT_EQ(Record("video")->GetTexture(), player->GetTexture()) << "the last picture stays shown";
        ReleaseAVIPlayers();
    }
}

} // namespace
