/*
 * Tests the script functions for options, named sounds, music, key actions and files, each against
 * headless platform pieces. The fixture holds default settings, a temporary game folder and a
 * headless audio backend per test; StartAudio writes a wave and a sound table and builds the audio
 * manager, and BufferOf finds the headless buffer behind a named sound. Run clears the ticks, adds
 * a script under a fresh name, updates it once and returns what it ticked. Input, music and the
 * audio manager that tests create are released in TearDown before the base fixture's own teardown.
 */
#include "ScriptFixture.h"

#include "Core/PGlobalTimer.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Input/NInput.h"
#include "Platform/AudioHeadless.h"
#include "Platform/Input.h"
#include "Platform/System.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "Sound/PMusic.h"

#include "SoundSynth.h"

#include <filesystem>

namespace {

using Ticks = std::vector<std::string>;

// A script that ticks every command it hears, as "name params".
const char* const kListener = "while true do\n"
                              "  while SetNextCommand(globalObject) do\n"
                              "    Tick(GetCurrentCommand(globalObject) .. ' ' .. "
                              "table.concat({GetCurrentParams(globalObject)}, ','))\n"
                              "  end\n"
                              "  Update()\n"
                              "end\n";

class OptionsFunctions : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // Both audio globals are reset at each start so values left by an earlier test never
        // change volume or pitch here.
        MasterSoundVolume = 0.0f;
        SoundFrequencyFactor = 1.0f;
    }
    void TearDown() override
    {
        m_input.Reset();
        m_music.Reset();
        m_manager.reset();
        ScriptFixture::TearDown();
    }

    std::vector<std::string> Run(const std::string& source)
    {
        s_ticks.clear();
        // The counter gives each script its own name: test0, test1 and so on.
        AddScript("test" + std::to_string(m_scripts++), source)->Update();
        return s_ticks;
    }

    // The audio manager over the table "engine" (3D) and "beep" (2D).
    void StartAudio()
    {
        // One channel of 8-bit samples at 22050 Hz, with the eight text bytes as its data.
        SoundSynth::WaveSpec format;
        format.channels = 1;
        format.bits = 8;
        format.rate = 22050;
        m_game.Write("Data/Sounds/hum.wav", SoundSynth::Wave(format, "abcdefgh"));
        // Each line gives a sound name, its file and whether it is 3D: "engine" is 3D, "beep" is
        // 2D.
        m_game.Write("Data/Sounds/Sounds.dat", "engine;hum.wav;3d\r\nbeep;hum.wav;2d\r\n");
        m_manager = std::make_unique<CNAudio>();
        ASSERT_EQ(m_manager->Init(&m_window), S_OK);
    }

    // Takes the first live buffer holding data whose 3D control flag matches the named sound; this
    // singles one out only because the table has one 3D and one 2D sound.
    Platform::HeadlessSoundBuffer& BufferOf(const std::string& name)
    {
        const CPRefPtr<CNSound> sound = m_manager->GetSound(name);
        for (const auto& buffer : m_audio.buffers)
            if (buffer->alive && !buffer->data.empty() &&
                ((buffer->flags & Platform::SOUND_CTRL_3D) != 0) == (sound->Is3D() != 0))
                return *buffer;
        // With no match the failure is recorded and the last buffer is returned so the test can go
        // on.
        ADD_FAILURE() << "no buffer for " << name;
        return *m_audio.buffers.back();
    }

    ScopedDefaultSettings m_settings;
    ScopedGameFolder m_game;
    Platform::HeadlessAudio m_audio;
    // Declared after m_audio, so it is built after and destroyed before the backend it installs.
    ScopedAudioBackend m_backend{&m_audio};
    // Its address stands for the window handle passed to Init.
    int m_window = 0;
    std::unique_ptr<CNAudio> m_manager;
    CPRefPtr<CPMusic> m_music;
    CPRefPtr<CNInput> m_input;
    int m_scripts = 0;
};

TEST_F(OptionsFunctions, PlaySpecialSound3DRestartsUnlessKeptAndOnlyTrueIsAFlag)
{
    StartAudio();
    Platform::HeadlessSoundBuffer& engine = BufferOf("engine");
    // An unknown sound name still answers true.
    EXPECT_EQ(Run("Tick(tostring(PlaySpecialSound3D('none', 1, 2, 3)))"), Ticks{"true"});

    // The fifth argument true makes the sound loop.
    EXPECT_EQ(Run("Tick(tostring(PlaySpecialSound3D('engine', 1, 2, 3, true)))"), Ticks{"true"});
    EXPECT_TRUE(engine.playing);
    EXPECT_TRUE(engine.looping);
    EXPECT_EQ(engine.parameters3D.position.y, 2.0f);
    EXPECT_EQ(engine.starts, 1);

    // Each case leaves the sound at position 3; a restart puts it back to 0 and adds a start. A
    // sixth argument of true keeps it going and answers false, but only true counts: 1 or 'yes'
    // restart it, and the loop flag follows the fifth argument. The position is moved to z 6
    // either way.
    const struct {
        const char* arguments;
        bool result;
        bool restarted;
        bool looping;
    } cases[] = {
        {"4, 5, 6, true, true", false, false, true}, // kept: goes on where it was
        {"4, 5, 6, 1, 1", true, true, false},        // 1 is not true
        {"4, 5, 6, nil, 'yes'", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const int starts = engine.starts;
        engine.position = 3;
        EXPECT_EQ(Run(std::string("Tick(tostring(PlaySpecialSound3D('engine', ") + c.arguments + ")))"),
                  Ticks{c.result ? "true" : "false"});
        EXPECT_TRUE(engine.playing);
        EXPECT_EQ(engine.starts, starts + (c.restarted ? 1 : 0));
        EXPECT_EQ(engine.position, c.restarted ? 0u : 3u);
        EXPECT_EQ(engine.looping, c.looping);
        EXPECT_EQ(engine.parameters3D.position.z, 6.0f);
    }
}

TEST_F(OptionsFunctions, NamedSoundsPlayStopAndMove)
{
    StartAudio();
    Platform::HeadlessSoundBuffer& beep = BufferOf("beep");
    Platform::HeadlessSoundBuffer& engine = BufferOf("engine");
    // An unknown name is ignored, and IsSpecialSoundPlaying answers false for it.
    EXPECT_EQ(Run("PlaySpecialSound('beep') PlaySpecialSound('none') Tick(tostring(IsSpecialSoundPlaying('beep'))) "
                  "Tick(tostring(IsSpecialSoundPlaying('none')))"),
              (Ticks{"true", "false"}));
    EXPECT_FALSE(beep.looping);
    // Playing a sound already playing rewinds it to 0 and counts a second start.
    beep.position = 2;
    Run("PlaySpecialSound('beep')");
    EXPECT_EQ(beep.position, 0u);
    EXPECT_EQ(beep.starts, 2);

    // Six numbers give position then velocity, so z velocity is the sixth.
    Run("UpdateSoundPosition('engine', 1, 2, 3, 4, 5, 6)");
    EXPECT_EQ(engine.parameters3D.velocity.z, 6.0f);
    // With five numbers the velocity is not taken from the arguments: its x is 0, not 4.
    Run("UpdateSoundPosition('engine', 1, 2, 3, 4, 5)");
    EXPECT_EQ(engine.parameters3D.velocity.x, 0.0f);

    Run("PlaySpecialSound3D('engine', 0, 0, 0) StopSpecialSound('beep')");
    EXPECT_FALSE(beep.playing);
    EXPECT_TRUE(engine.playing);
    engine.position = 4;
    // StopSounds stops and rewinds every sound, taking engine from 4 back to 0.
    Run("StopSounds()");
    EXPECT_FALSE(engine.playing);
    EXPECT_EQ(engine.position, 0u);
    // A table in place of a name raises a script error, which pcall catches.
    EXPECT_EQ(Run("local ok = pcall(PlaySpecialSound, {}) Tick(tostring(ok))"), Ticks{"false"});
}

TEST_F(OptionsFunctions, VolumesReachEverySoundAndTheSettingsFile)
{
    StartAudio();
    CPSettingsManager settings;
    EXPECT_EQ(Run("SetSoundVolume(0) Tick(GetSoundVolume())"), Ticks{"0"});
    // Volume 0 reaches every loaded sound, 2D and 3D alike, as a buffer volume of -7000.
    for (const char* name : {"engine", "beep"})
        EXPECT_EQ(BufferOf(name).volume, -7000) << name;
    // The volume set from script is what this manager saves, on its own CRLF-ended line.
    ASSERT_EQ(settings.SaveToFile("config.cfg"), S_OK);
    EXPECT_NE(m_game.Folder().ReadFile("config.cfg").find("soundVolume = 0\r\n"), std::string::npos);

    // Beyond the range is taken as its end, so the file never holds it.
    EXPECT_EQ(Run("SetSoundVolume(3) Tick(GetSoundVolume()) SetMusicVolume(-2) Tick(GetMusicVolume()) "
                  "SetSoundVolume(0/0) Tick(GetSoundVolume())"),
              (Ticks{"1", "0", "0"}));
    // Mouse reads back as set, brightness 1 reads back as 0.5, resolution answers 640, and SaveLog
    // returns nothing.
    EXPECT_EQ(Run("SetMouse(0.25) SetBrightness(1) Tick(GetMouse()) Tick(GetBrightness()) "
                  "Tick(GetCurrentResolution()) Tick(select('#', SaveLog('text')))"),
              (Ticks{"0.25", "0.5", "640", "0"}));
}

TEST_F(OptionsFunctions, AReassignedKeySendsItsAction)
{
    ScopedInputState inputState;
    ScopedGlobal<bool> active{g_applicationActive, true};
    // Throttle is bound to Up and nitro to Space, each line giving id, label, key and a false
    // field.
    m_game.Write("Actions.cfg", "throttle;Throttle;Up;false\r\nnitro;Nitro;Space;false\r\n");
    m_input = CPRefPtr<CNInput>(new CNInput());
    ASSERT_TRUE(m_input->Start());
    // Registered with the tags action_listener and interface; it ticks each command it receives.
    CPLuaScript* listener = AddScript("listener", kListener, {"action_listener", "interface"});
    Platform::InputDevices& keys = Platform::InputDevices::Get();
    // Each frame sets Q, updates input, then lets the listener handle what input sent, returning
    // only that frame's ticks.
    auto frame = [&](bool qDown) {
        s_ticks.clear();
        keys.SetKey(Platform::DIK_Q, qDown);
        m_input->Update();
        listener->Update();
        return s_ticks;
    };

    // GetActionNames returns the count, then the keys and the labels as tables in file order.
    EXPECT_EQ(Run("local n, keys, labels = GetActionNames() "
                  "Tick(n .. ':' .. table.concat(keys, ',') .. ':' .. table.concat(labels, ','))"),
              Ticks{"2:Up,Space:Throttle,Nitro"});
    Run("SetAssignKey()");
    // After SetAssignKey the key is reported on release: the press frame's ticks go unchecked, and
    // the release frame sends key_assign with Q and false.
    frame(true);
    EXPECT_EQ(frame(false), Ticks{"key_assign Q,false"});
    // Binding Q to Throttle and calling UpdateActions makes a press send key_action throttle with
    // 1, and the new key is written back to Actions.cfg.
    Run("SetAction('Throttle', 'Q', true) UpdateActions()");
    EXPECT_EQ(frame(true), Ticks{"key_action throttle,1"});
    EXPECT_NE(m_game.Folder().ReadFile("Actions.cfg").find("throttle;Throttle;Q;false"), std::string::npos);

    g_frameDelta = 0.5f;
    // SetActions(false) zeroes the frame delta and stops action commands, so releasing Q ticks
    // nothing.
    Run("SetActions(false)");
    EXPECT_EQ(g_frameDelta, 0.0f);
    EXPECT_EQ(frame(false), Ticks{});
}

// An action given on two lines is listed once, with the later line's key.
TEST_F(OptionsFunctions, ActionNamesListEachActionOnce)
{
    m_game.Write("Actions.cfg", "a;First;Q;false\r\nb;Second;E;false\r\na;Again;W;false\r\n");
    m_input = CPRefPtr<CNInput>(new CNInput());
    ASSERT_TRUE(m_input->LoadBindings());
    // The extra argument is ignored; action a keeps its first place but takes W from its later
    // line, so the keys read W,E.
    EXPECT_EQ(Run("local n, keys, labels = GetActionNames('x') "
                  "Tick(n .. ':' .. #keys .. ':' .. #labels .. ':' .. table.concat(keys, ','))"),
              Ticks{"2:2:2:W,E"});
}

// A 3 x 5 picture as an uncompressed true-colour TGA and a 24-bit BMP.
std::string Tga3x5()
{
    // An 18-byte TGA header: image type 2 (uncompressed true-colour) at byte 2, width 3 at 12,
    // height 5 at 14 and 24 bits per pixel at 16, followed by 45 bytes of 3-byte pixels.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 3;
    bytes[14] = 5;
    bytes[16] = 24;
    return bytes + std::string(3 * 5 * 3, '\x40');
}

std::string Bmp3x5()
{
    const std::uint32_t rowBytes = 12; // 9 padded to 4
    // 54 header bytes plus five rows of 12 gives 114 bytes; the pixels stay zero.
    const std::uint32_t size = 54 + rowBytes * 5;
    std::string bytes(size, '\0');
    // Writes value little-endian over width bytes.
    auto put = [&bytes](std::size_t at, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // File size at 2, pixel data offset 54 at 10, 40-byte info header at 14, width 3, height 5,
    // one plane, 24 bits per pixel, and 60 bytes of pixel data at 34.
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 3, 4);
    put(22, 5, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, rowBytes * 5, 4);
    return bytes;
}

TEST_F(OptionsFunctions, FilesAreTestedLooseAndMeasuredFromAnywhere)
{
    ScopedArchives archives;
    PackBuilder builder("Data");
    const std::string tga = Tga3x5();
    builder.AddFile("Textures/packed.tga", std::vector<std::uint8_t>(tga.begin(), tga.end()));
    const std::vector<std::uint8_t> archive = builder.Build();
    // The TGA exists only inside this archive, mounted from the game's Data folder.
    m_game.Write("Data/game1.dat", std::string(archive.begin(), archive.end()));
    ASSERT_EQ(MountArchives(), S_OK);
    m_game.Write("Data/Textures/loose.bmp", Bmp3x5());
    m_game.Write("Data/Textures/broken.tga", "not a picture");
    std::filesystem::create_directories(m_game.Path() + "/Data/Folder");

    // Backslashes are doubled once for C++ and once for Lua. IsFileExists sees only loose files,
    // so the packed texture answers false yet measures 3x5; the loose BMP is found despite its
    // letter case; the broken file exists but measures 0x0, as do the missing file and the folder.
    EXPECT_EQ(Run("for _, path in ipairs({'Data\\\\Textures\\\\packed.tga', 'data\\\\textures\\\\LOOSE.bmp', "
                  "'Data\\\\Textures\\\\broken.tga', 'Data\\\\missing.tga', 'Data\\\\Folder'}) do\n"
                  "  local w, h = GetTextureSize(path)\n"
                  "  Tick(tostring(IsFileExists(path)) .. ' ' .. w .. 'x' .. h)\n"
                  "end"),
              (Ticks{"false 3x5", "true 3x5", "true 0x0", "false 0x0", "false 0x0"}));
}

class RecordingStarter : public Platform::IProgramStarter {
public:
    // Records the program and its last argument instead of launching anything, and always reports
    // success.
    bool Start(const std::string& program, const std::vector<std::string>& arguments) override
    {
        started.push_back(program + (arguments.empty() ? "" : " " + arguments.back()));
        return true;
    }
    std::vector<std::string> started;
};

TEST_F(OptionsFunctions, GoURLOpensOnlyLooseFilesInsideTheGame)
{
    RecordingStarter starter;
    Platform::SetProgramStarter(&starter);
    m_game.Write("Data/readme.html", "<p>hi</p>");
    // Only the first path names an existing loose file in the game; it opens under its stored name
    // "Data/readme.html", while the missing file, the parent path and the absolute path launch
    // nothing.
    Run("GoURL('data\\\\README.html') GoURL('Data\\\\none.html') GoURL('..\\\\outside.html') GoURL('/etc/hostname')");
    // Cleared before the local starter goes out of scope.
    Platform::SetProgramStarter(nullptr);
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_EQ(starter.started[0], "xdg-open Data/readme.html");
    EXPECT_TRUE(m_log.Contains("outside the game's folder")) << m_log.Text();
}

TEST_F(OptionsFunctions, MusicPlayedOnceEndsWithOneStopMusic)
{
    SoundSynth::WaveSpec format;
    format.channels = 1;
    format.bits = 8;
    format.rate = 22050;
    m_game.Write("Data/Music/jingle.wav", SoundSynth::Wave(format, "abcdefgh"));
    m_music = CPRefPtr<CPMusic>(new CPMusic());
    CPLuaScript* main = AddScript("main", kListener);
    EXPECT_EQ(Run("PlayMusicNoLoop('jingle.wav') Tick(GetMusicName())"), Ticks{"jingle.wav"});
    Platform::HeadlessMusicTrack& track = *m_audio.tracks.back();
    EXPECT_TRUE(track.running);
    // Marks the headless track as played to its end.
    Platform::HeadlessAudio::FinishTrack(track);
    s_ticks.clear();
    // Three frames of music and listener updates bring a single stop_music, not one per frame.
    for (int frame = 0; frame < 3; ++frame) {
        m_music->Update();
        main->Update();
    }
    EXPECT_EQ(s_ticks, Ticks{"stop_music jingle.wav"});
    // StopPlayingMusic halts a track started just before it.
    Run("PlayMusicNoLoop('jingle.wav') StopPlayingMusic()");
    EXPECT_FALSE(m_audio.tracks.back()->running);
}

} // namespace

namespace {

// The functions of saves, profile, shop and options called with values of
// every wrong kind while every service they reach is there: each does
// nothing, answers, or raises a script error; none brings the engine down.
TEST_F(OptionsFunctions, WrongArgumentsWithEveryServiceThere)
{
    StartAudio();
    ScopedInputState inputState;
    m_game.Write("Actions.cfg", "throttle;Throttle;Up;false\r\n");
    m_input = CPRefPtr<CNInput>(new CNInput());
    ASSERT_TRUE(m_input->Start());
    m_music = CPRefPtr<CPMusic>(new CPMusic());
    // The game data, level and vehicle give the functions an item, setups, a recorded run and a
    // car to reach, not only empty tables.
    CPGameData data;
    data.GetItemTable(ItemKind::Weapon).Add("gun", ItemRecord());
    data.m_prebuiltSetups.resize(3);
    // Made with new and deleted at the end of this test, since this fixture's teardown does not
    // delete levels.
    auto* level = new CPLevel();
    level->m_recordedRun.resize(2);
    CPRefPtr<CPVehicleObject> vehicle(new CPVehicleObject());
    const char* names[] = {"SaveGame",
                           "LoadGame",
                           "GetSaves",
                           "DeleteSave",
                           "NewPlayer",
                           "InitPlayer",
                           "SetProfileName",
                           "GetProfileName",
                           "SetPlayerName",
                           "GetPlayerName",
                           "SetCurrentGameMode",
                           "GetCurrentGameMode",
                           "SetLevelMedalTime",
                           "GetLevelMedalTime",
                           "GetMedalsCount",
                           "GetMedalsCount2",
                           "SetMedalTimes",
                           "GetMedalTime",
                           "SetStarTimes",
                           "GetStarTime",
                           "GetStarsCount",
                           "GetStarsCollected",
                           "GetSavedLevel",
                           "SetSavedLevel",
                           "GetSavedLevelOffset",
                           "SetSavedLevelOffset",
                           "GetSavedBike",
                           "SetSavedBike",
                           "GetSavedGameMode",
                           "SetSavedGameMode",
                           "GetNumRacesPassed",
                           "SetNumRacesPassed",
                           "ClearGameData",
                           "SetDifficulty",
                           "GetDifficulty",
                           "SetDifficult",
                           "GetDifficult",
                           "CheckPlayerRecords",
                           "GetRecords",
                           "SaveScore",
                           "GetScore",
                           "AddScore",
                           "IsInTable",
                           "SetScoreLine",
                           "GetScoreLine",
                           "GetWeaponInfo",
                           "GetMineInfo",
                           "GetSuperWeaponInfo",
                           "GetBumperInfo",
                           "GetEquipmentInfo",
                           "GetArmorInfo",
                           "GetEngineInfo",
                           "GetWeaponNames",
                           "GetMineNames",
                           "GetSuperWeaponNames",
                           "GetBumperNames",
                           "GetEquipmentNames",
                           "GetArmorNames",
                           "GetEngineNames",
                           "IsValidGameDataName",
                           "SetMoney",
                           "GetMoney",
                           "GetCarInfo",
                           "GetRealCarInfo",
                           "SetCarInfo",
                           "CommitCarSettings",
                           "AutoSetting",
                           "GetActiveCar",
                           "SetCarParams",
                           "GetSoundVolume",
                           "SetSoundVolume",
                           "GetMusicVolume",
                           "SetMusicVolume",
                           "GetMouse",
                           "SetMouse",
                           "GetBrightness",
                           "GetCurrentResolution",
                           "SetActions",
                           "SetAssignKey",
                           "SetAction",
                           "GetActionNames",
                           "SaveActions",
                           "UpdateActions",
                           "LoadActions",
                           "SaveLog",
                           "IsFileExists",
                           "GoURL",
                           "GetTextureSize",
                           "PlaySpecialSound",
                           "PlaySpecialSound3D",
                           "UpdateSoundPosition",
                           "StopSpecialSound",
                           "IsSpecialSoundPlaying",
                           "StopSounds",
                           "PlayMusicNoLoop",
                           "StopPlayingMusic",
                           "GetMusicName"};
    RecordingStarter starter;
    // With the recording starter in place, GoURL calls open nothing.
    Platform::SetProgramStarter(&starter);
    // The values cover a table, a function, a file userdata, both booleans, a car pointer, huge
    // and NaN numbers, strings naming a sound, a save and the action file, and small integers.
    std::string source = "local car = StringToPointer('" + ObjectToText(vehicle.Get()) +
                         "')\n"
                         "local values = {{}, function() end, io.stdout, false, true, car, -1e300, 1e300, 0/0, "
                         "'engine', 'save1.sav', 'Actions.cfg', -1, 3}\n"
                         "local count = 0\n";
    // Each function is called with eleven copies of every value, then with 'engine' and six
    // copies; pcall keeps errors from ending the script, and count grows once per function.
    for (const char* name : names)
        source += std::string("for _, v in ipairs(values) do pcall(") + name + ", v, v, v, v, v, v, v, v, v, v, v) " +
                  "pcall(" + name + ", 'engine', v, v, v, v, v, v) end count = count + 1\n";
    source += "Tick(count)\n";
    // The script reaching its last Tick with the count of all names shows no call stopped it.
    EXPECT_EQ(Run(source), Ticks{std::to_string(std::size(names))});
    Platform::SetProgramStarter(nullptr);
    // Deletes the level made above.
    delete CPLevel::GetInstance();
}

} // namespace
