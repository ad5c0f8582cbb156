#include "RaceHarness.h"

#include "Core/PLuaScript.h"
#include "LauncherExtras/LauncherBindingTables.h"
#include "LauncherExtras/NRaceSound.h"
#include "LauncherExtras/RaceFunctions.h"
#include "LauncherExtras/VideoFunctions.h"
#include "Platform/AudioHeadless.h"
#include "Platform/System.h"
#include "Render/PRenderObject.h"
#include "Render/RenderFixture.h"
#include "ScriptApi/BindingTables.h"
#include "ScriptApi/CameraFunctions.h"
#include "ScriptApi/EffectFunctions.h"
#include "ScriptApi/InterfaceFunctions.h"
#include "ScriptApi/PlayerFunctions.h"
#include "ScriptApi/ScriptArguments.h"
#include "ScriptApi/VehicleFunctions.h"
#include "UserInterface/PFontManager.h"
#include "UserInterface/PInterface.h"
#include "support/BindingOrder.h"

#include "SoundSynth.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace BindingOrder;

// Stops at the first entry with a null name, so every table must end with such an entry.
std::vector<std::string> Names(const ScriptFunction* table)
{
    std::vector<std::string> names;
    for (; table->name; ++table)
        names.push_back(table->name);
    return names;
}

// The first entry with a matching name wins, and a missing name gives nullptr. The const char* is
// compared by content against the std::string.
lua_CFunction Find(const ScriptFunction* table, const std::string& name)
{
    for (; table->name; ++table)
        if (table->name == name)
            return table->function;
    return nullptr;
}

// Sixteen names that the launcher's game table appends after the game's own.
const std::vector<std::string> kRaceOnlyNames = {
    "GetPlayerSlide",    "IsNitro",           "SetReversed",   "IsLevelStarted",  "SetPlaceToFinish", "GetTimeBest",
    "GetCheckpointTime", "GetPoints",         "SetPoints",     "GetTextPosition", "SetTextPosition",  "IsSingleMode",
    "IsTimeMode",        "GetBestTimeAttack", "GetTimeAttack", "GoURLlink"};

TEST(LauncherBindingTables, TheGameTableDropsTheGamesProgressNamesAndEndsWithTheRaceOnes)
{
    // The 22 progress names are dropped. With the 16 race names appended, a total of 230 leaves
    // 214 from the game's order.
    std::vector<std::string> expected = Without(kGameOrder, {"GetTime2",
                                                             "SetMedalTimes",
                                                             "GetMedalTime",
                                                             "GetFormattedTime",
                                                             "SetLevelMedalTime",
                                                             "GetMedalsCount",
                                                             "GetLevelMedalTime",
                                                             "GetStarsCollected",
                                                             "GetStarsCount",
                                                             "SetCurrentGameMode",
                                                             "GetCurrentGameMode",
                                                             "GetSavedGameMode",
                                                             "SetSavedGameMode",
                                                             "SetSavedLevel",
                                                             "GetSavedLevel",
                                                             "SetSavedLevelOffset",
                                                             "GetSavedLevelOffset",
                                                             "SetSavedBike",
                                                             "GetSavedBike",
                                                             "SetStarTimes",
                                                             "GetStarTime",
                                                             "GetMedalsCount2"});
    expected.insert(expected.end(), kRaceOnlyNames.begin(), kRaceOnlyNames.end());
    // 230 names, of which the render table's SetCursor and GetWindowPosition
    // are the ones scripts reach, as in the game's build.
    ASSERT_EQ(expected.size(), 230u);
    EXPECT_EQ(Names(LauncherGameScriptFunctions()), Without(expected, {"SetCursor", "GetWindowPosition"}));

    const ScriptFunction* launcher = LauncherGameScriptFunctions();
    EXPECT_EQ(Find(launcher, "CreateArrow"), &ScriptApi::EmptyFunction);
    EXPECT_EQ(Find(launcher, "SetCarParams"), &LauncherExtras::SetCarParams);
    EXPECT_EQ(Find(launcher, "PlayerNitro"), &LauncherExtras::PlayerNitro);
    EXPECT_EQ(Find(launcher, "SetFOV"), &LauncherExtras::SetFOV);
    EXPECT_EQ(Find(launcher, "ChangeGameCamera"), &LauncherExtras::ChangeGameCamera);
    EXPECT_EQ(Find(launcher, "EditBoxProcessKey"), &LauncherExtras::EditBoxProcessKey);
    EXPECT_EQ(Find(launcher, "GoURLlink"), &LauncherExtras::GoURLlink);
    // The rest are the game's own functions.
    EXPECT_EQ(Find(launcher, "SetText"), Find(g_gameScriptFunctions, "SetText"));
    // Scripts calling GetCurrentRace reach the game's GetCurrentMission function.
    EXPECT_EQ(Find(launcher, "GetCurrentRace"), Find(g_gameScriptFunctions, "GetCurrentMission"));

    const ScriptFunction* render = LauncherFullRenderScriptFunctions();
    EXPECT_EQ(Names(render), kRenderOrder);
    EXPECT_EQ(Find(render, "SetCameraPlayer"), &LauncherExtras::SetCameraPlayer);
    EXPECT_EQ(Find(render, "PlayVideo"), &LauncherExtras::PlayVideo);
    EXPECT_EQ(Find(render, "GetCursor"), Find(g_renderScriptFunctions, "GetCursor"));
}

TEST(LauncherBindingTables, TheGameBuildsTablesAreUnchanged)
{
    // Assembling the launcher's tables leaves the game's as they were.
    LauncherGameScriptFunctions();
    LauncherFullRenderScriptFunctions();
    EXPECT_EQ(Names(g_baseScriptFunctions), kBaseOrder);
    EXPECT_EQ(Names(g_gameScriptFunctions), Without(kGameOrder, {"SetCursor", "GetWindowPosition"}));
    EXPECT_EQ(Names(g_renderScriptFunctions), kRenderOrder);
    EXPECT_EQ(Find(g_gameScriptFunctions, "CreateArrow"), &ScriptApi::CreateArrow);
    EXPECT_EQ(Find(g_gameScriptFunctions, "SetCarParams"), &ScriptApi::SetCarParams);
    EXPECT_EQ(Find(g_gameScriptFunctions, "PlayerNitro"), &ScriptApi::PlayerNitro);
    EXPECT_EQ(Find(g_gameScriptFunctions, "SetFOV"), &ScriptApi::SetFOV);
    EXPECT_EQ(Find(g_gameScriptFunctions, "EditBoxProcessKey"), &ScriptApi::EditBoxProcessKey);
    EXPECT_EQ(Find(g_renderScriptFunctions, "SetCameraPlayer"), &ScriptApi::SetCameraPlayer);
}

// What a script hands to Tick, in order.
std::vector<std::string> g_ticks;

// lua_tostring also turns numbers into text. Booleans are spelled out, and anything else, such as
// nil or a table, is recorded as "-".
int Tick(lua_State* state)
{
    const char* text = lua_tostring(state, 1);
    g_ticks.push_back(text ? text : (lua_isboolean(state, 1) ? (lua_toboolean(state, 1) ? "true" : "false") : "-"));
    return 0;
}

const ScriptFunction kTick[] = {{"Tick", Tick}, {nullptr, nullptr}};

// Lua that ticks every result of a call, joined by ",".
const char kAll[] = "function All(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring(select(i, ...)) end "
                    "Tick(table.concat(t, ',')) end\n";

void RunSource(const std::string& source)
{
    // kAll goes first so every snippet can call All.
    const std::string code = kAll + source;
    CPRefPtr<CPLuaScript> script(new CPLuaScript());
    script->LoadSource("race_probe", code.data(), code.size());
    script->Start();
    // A single Update must run the whole snippet. IsKilled would mean a Lua error stopped it.
    script->Update();
    EXPECT_TRUE(script->IsFinished());
    EXPECT_FALSE(script->IsKilled());
}

// Runs `source` as a script with the launcher's tables and Tick.
void RunScript(const std::string& source)
{
    ScopedScriptTables tables(
        {g_baseScriptFunctions, LauncherGameScriptFunctions(), LauncherFullRenderScriptFunctions(), kTick});
    RunSource(source);
}

// The desktop's opener, recorded.
class RecordingStarter : public Platform::IProgramStarter {
public:
    bool Start(const std::string& program, const std::vector<std::string>& arguments) override
    {
        // Only the first argument is kept, which is enough to show that nothing was started.
        started.push_back(program + (arguments.empty() ? "" : " " + arguments.front()));
        return true;
    }
    bool Open(const std::string& target) override
    {
        opened.push_back(target);
        return true;
    }
    std::vector<std::string> started;
    std::vector<std::string> opened;
};

// The race data alone: what the data's functions answer needs no race.
class RaceDataFunctions : public ::testing::Test {
protected:
    // g_ticks is a global shared by all the tests, so each one starts with it empty.
    void SetUp() override { g_ticks.clear(); }

    LogCapture m_log;
    ScopedRaceGameData m_data;
};

TEST_F(RaceDataFunctions, TimesSplitAndTheBestLapReadsOnlyLapsThatExist)
{
    std::vector<float>& laps = m_data.data->m_roundTimes;
    laps[0] = 75.256f;
    // 75.256 s gives minutes, seconds and truncated hundredths: 1, 15, 25.
    RunScript("All(GetTimeAttack())\n");
    laps[0] = 0.0f;
    laps[1] = 43.5f;
    laps[2] = 41.2f;
    m_data.data->SetRoundIndex(3);
    // With round index 3, laps 0..2 are read. The zero first lap is not taken as a best, so 41.2
    // gives 0,41,20.
    RunScript("All(GetTimeBest())\n");
    m_data.data->SetRoundIndex(1);
    // Round index 1 reads only lap 0, which is 0, and yields 0,0,0.
    RunScript("All(GetTimeBest())\n");
    // More laps than slots: only the slots there are count.
    m_data.data->SetRoundIndex(1000);
    laps.resize(3);
    // Index 1000 against 3 slots reads only the 3, so the best is still 41.2.
    RunScript("All(GetTimeBest())\n");
    m_data.data->SetRoundIndex(0);
    RunScript("All(GetTimeBest())\n");
    laps.clear();
    RunScript("All(GetTimeAttack())\n");
    EXPECT_EQ(g_ticks, (std::vector<std::string>{"1,15,25", "0,41,20", "0,0,0", "0,41,20", "0,0,0", "0,0,0"}));
}

TEST_F(RaceDataFunctions, PointsTruncateAndTheLevelStartedFlagIsTheData)
{
    m_data.data->m_levelStarted = false;
    // Points truncate toward zero (-2.7 to -2), a numeric string is read as a number ('12.9' to
    // 12), and a table gives 0.
    RunScript("SetPoints(-2.7) All(GetPoints()) SetPoints('12.9') All(GetPoints()) SetPoints({}) All(GetPoints())\n"
              "All(IsLevelStarted()) All(GetPlayerSlide())\n");
    EXPECT_EQ(m_data.data->GetPoints(), 0);
    EXPECT_EQ(g_ticks, (std::vector<std::string>{"-2", "12", "0", "false", "1"}));
}

TEST_F(RaceDataFunctions, TheGamesFunctionsReachTheRaceValuesAndClearingForgetsTheOpponents)
{
    CPRaceGameData& data = *m_data.data;
    RaceAiRecord& record = data.GetAiRecord(2);
    EXPECT_EQ(record.lap, 1);
    // A new AI record starts on lap 1 with 20 zeroed lap times.
    EXPECT_EQ(record.lapTimes, std::vector<float>(20, 0.0f));
    EXPECT_EQ(record.totalProgress, 0);
    record.totalProgress = 300;
    data.m_lastLapIndex = 4;
    data.SetRoundIndex(3);
    RunScript("SetCurrentRace(4) All(GetCurrentRace()) SetNumRacesPassed(3) All(GetNumRacesPassed())\n"
              "ClearGameData()\n");
    EXPECT_EQ(g_ticks, (std::vector<std::string>{"4", "3"}));
    EXPECT_EQ(data.GetCurrentRace(), 4);
    EXPECT_EQ(data.GetNumRacesPassed(), 3);
    // The clear drops AI records and resets the last lap to -1, the round to 1 and all 20 round
    // times to 0.
    EXPECT_EQ(data.FindAiRecord(2), nullptr);
    EXPECT_EQ(data.m_lastLapIndex, -1);
    EXPECT_EQ(data.GetCurrentRound(), 1);
    EXPECT_EQ(data.m_roundTimes, std::vector<float>(20, 0.0f));
}

TEST_F(RaceDataFunctions, OnlyWebAddressesAreOpened)
{
    RecordingStarter starter;
    // The starter is a local, so it is removed again before the test returns.
    Platform::SetProgramStarter(&starter);
    RunScript("GoURLlink('https://korvanta.example/stats?id=7') GoURLlink('file:///etc/passwd')\n"
              "GoURLlink('javascript:alert(1)') GoURLlink('HTTP://KORVANTA.EXAMPLE') GoURLlink('http://')\n"
              "GoURLlink('https://a.example/ -x') GoURLlink('Data/page.html') GoURLlink(80)\n");
    Platform::SetProgramStarter(nullptr);
    // Only http and https addresses with a host are opened, and the scheme is matched regardless
    // of case. An empty host, a space, a relative path and a number are refused without stopping
    // the script, and nothing goes through Start.
    EXPECT_EQ(starter.opened,
              (std::vector<std::string>{"https://korvanta.example/stats?id=7", "HTTP://KORVANTA.EXAMPLE"}));
    EXPECT_TRUE(starter.started.empty());
    EXPECT_TRUE(m_log.Contains("GoURLlink: \"file:///etc/passwd\" is not a web address")) << m_log.Text();
    EXPECT_TRUE(m_log.Contains("\"javascript:alert(1)\"")) << m_log.Text();
}

// Unlike the number in the last test, a table argument raises a Lua error, so the script is killed
// before Tick('after') runs.
TEST_F(RaceDataFunctions, AnAddressThatIsNoStringStopsTheScript)
{
    ScopedScriptTables tables({g_baseScriptFunctions, LauncherGameScriptFunctions(), kTick});
    const std::string code = "GoURLlink({}) Tick('after')";
    CPRefPtr<CPLuaScript> script(new CPLuaScript());
    script->LoadSource("race_probe", code.data(), code.size());
    script->Start();
    script->Update();
    EXPECT_TRUE(script->IsKilled());
    EXPECT_TRUE(g_ticks.empty());
}

// Every race-only function, and the launcher forms, with no race level:
// those that need one answer nothing and change nothing.
TEST(RaceFunctions, WithoutARaceLevel)
{
    RunIsolated([] {
        RaceHarness harness(RaceTerrain::Flat);
        ASSERT_TRUE(harness.Ready());
        harness.AddCar(Vec3(0, 0, 0), true);
        // The car is added first and the race level then removed, so the functions find the player
        // data but no level.
        SetCurrentRaceLevel(nullptr);
        g_ticks.clear();
        RunScript("for _, n in ipairs({'IsNitro', 'SetReversed', 'SetPlaceToFinish', 'GetCheckpointTime',\n"
                  "    'IsSingleMode', 'IsTimeMode', 'GetBestTimeAttack', 'PlayerNitro', 'SetFOV',\n"
                  "    'SetCameraPlayer'}) do\n"
                  "  Tick(n .. ' ' .. select('#', _G[n](1)))\n"
                  "end\n"
                  "All(GetPlayerSlide()) All(ChangeGameCamera()) All(GetTextPosition(nil, 't'))\n"
                  "SetTextPosition(nil, 't', 1, 2) SetPoints(4) All(GetPoints()) All(IsLevelStarted())\n"
                  "All(GetTimeBest()) All(GetTimeAttack())\n");
        // Each level-bound function called with 1 returns no results. The rest give fallbacks:
        // slide 1, camera -1, text position -1,-1 and times 0,0,0. Points still work without a
        // level.
        EXPECT_EQ(g_ticks, (std::vector<std::string>{
                               "IsNitro 0", "SetReversed 0", "SetPlaceToFinish 0", "GetCheckpointTime 0",
                               "IsSingleMode 0", "IsTimeMode 0", "GetBestTimeAttack 0", "PlayerNitro 0", "SetFOV 0",
                               "SetCameraPlayer 0", "1", "-1", "-1,-1", "4", "true", "0,0,0", "0,0,0"}));
        const StandInRaceLevel& level = harness.Level();
        EXPECT_FALSE(level.reversed);
        EXPECT_EQ(level.placeToFinish, 0);
        EXPECT_EQ(level.fieldOfView, 0.0f);
        EXPECT_EQ(level.cameraMode, 0);
        const auto* car = dynamic_cast<const CPRaceCar*>(level.player->GetCar());
        ASSERT_NE(car, nullptr);
        EXPECT_EQ(car->m_nitroDrive, 0.0f);
    });
}

TEST(RaceFunctions, WithARaceLevel)
{
    RunIsolated([] {
        RaceHarness harness(RaceTerrain::Flat);
        ASSERT_TRUE(harness.Ready());
        CPRefPtr<CPRaceVehicleObject> player = harness.AddCar(Vec3(0, 0, 0), true);
        ASSERT_TRUE(player);
        auto* car = dynamic_cast<CPRaceCar*>(player->GetCar());
        ASSERT_NE(car, nullptr);
        StandInRaceLevel& level = harness.Level();
        level.checkpointTime = 75.256f;
        level.singleRace = true;
        level.levelNumber = 3;
        level.running = true;
        auto* data = CPRaceGameData::GetInstance();
        ASSERT_NE(data, nullptr);
        data->GetRaceRecord(3)->time = 41.2f;
        // The harness has installed the launcher's tables.
        RunSource("SetPoints(9) SetReversed(false)");
        EXPECT_EQ(data->GetPoints(), 9);
        g_ticks.clear();

        // The player travels into Lua as text and back through StringToPointer.
        const std::string p = "local p = StringToPointer('" + ObjectToText(player.Get()) + "')\n";
        RunScript(p + "All(IsNitro()) PlayerNitro(1) All(IsNitro())\n"
                      "SetReversed(0) SetPlaceToFinish(2.9) All(GetCheckpointTime())\n"
                      "All(IsSingleMode()) All(IsTimeMode()) All(GetBestTimeAttack())\n"
                      "SetFOV(90) All(ChangeGameCamera()) All(ChangeGameCamera()) All(ChangeGameCamera())\n"
                      "SetCameraPlayer(true) SetCarParams(p, 0.5, -0.25)\n");
        EXPECT_EQ(g_ticks,
                  (std::vector<std::string>{"false", "true", "1,15,25", "true", "false", "0,41,20", "1", "2", "0"}));
        // Lua treats 0 as true, so SetReversed(0) reverses.
        EXPECT_TRUE(level.reversed) << "0 is true";
        // 2.9 truncates to 2, and later -1.5 truncates to -1.
        EXPECT_EQ(level.placeToFinish, 2);
        EXPECT_EQ(level.fieldOfView, 90.0f);
        // SetCameraPlayer(true) sets camera mode 1 after the cycle left it at 0.
        EXPECT_EQ(level.cameraMode, 1);
        EXPECT_EQ(player->m_throttle, 0.5f);
        EXPECT_EQ(player->m_steering, -0.25f);

        // A spent reserve, a race not running, a level with no record.
        g_ticks.clear();
        level.levelNumber = 0;
        car->m_nitroReserve = 0;
        // With an empty reserve PlayerNitro leaves the drive off. Level 0 has no record, so the
        // best time is 0,0,0.
        RunScript("All(IsNitro()) PlayerNitro(1) SetPlaceToFinish(-1.5) SetFOV(0) All(GetBestTimeAttack())\n");
        EXPECT_EQ(car->m_nitroDrive, 0.0f);
        car->m_nitroReserve = 50;
        level.running = false;
        // With the race not running, a full-enough reserve still does not start the nitro.
        RunScript("PlayerNitro(1) All(IsNitro())\n");
        EXPECT_EQ(g_ticks, (std::vector<std::string>{"false", "0,0,0", "false"}));
        EXPECT_EQ(level.placeToFinish, -1);
        EXPECT_EQ(level.fieldOfView, 1.0f) << "a view of 0 degrees has no projection";
    });
}

TEST(RaceFunctions, TheCameraModeSetsTheVolumeOfThePlayersSounds)
{
    RunIsolated([] {
        RaceHarness harness(RaceTerrain::Flat);
        ASSERT_TRUE(harness.Ready());
        CPRefPtr<CPRaceVehicleObject> player = harness.AddCar(Vec3(0, 0, 0), true);
        auto* car = dynamic_cast<CPRaceCar*>(player->GetCar());
        ASSERT_NE(car, nullptr);
        Platform::HeadlessAudio audio;
        std::unique_ptr<Platform::ISoundDevice> device;
        ASSERT_EQ(audio.CreateSoundDevice(device), S_OK);
        SoundSynth::WaveSpec format;
        format.channels = 1;
        format.bits = 8;
        format.rate = 22050;
        std::filesystem::create_directories(harness.Folder() + "/Data/Sounds");
        std::ofstream(harness.Folder() + "/Data/Sounds/a.wav", std::ios::binary) << SoundSynth::Wave(format, "abcd");
        // Each call makes a new sound and so a new device buffer. The car's three sounds come
        // first, and the reference is the fourth.
        auto sound = [&]() { return CPRefPtr<CNSound>(new CNRaceSound(device.get(), "Data\\Sounds\\a.wav", 0)); };
        car->m_engineSound = sound();
        car->m_skidSound = sound();
        car->m_nitroSound = sound();
        CPRefPtr<CNSound> reference = sound();
        g_soundVolume = 0.5f;
        // Each camera mode scales the sound volume by its share: 0.35, 0.4, 0.3, and 0.35 again
        // after SetCameraPlayer.
        for (const auto& [call, share] : {std::pair<const char*, float>{"ChangeGameCamera()", 0.35f},
                                          {"ChangeGameCamera()", 0.4f},
                                          {"ChangeGameCamera()", 0.3f},
                                          {"SetCameraPlayer(true)", 0.35f}}) {
            RunScript(call);
            // Setting the reference to 0.5 × share (0.175 for the first mode) gives the device
            // volume that the car's three buffers must match.
            static_cast<CNRaceSound*>(reference.Get())->SetVolume(0.5f * share);
            const long expected = audio.buffers.back()->volume;
            ASSERT_EQ(audio.buffers.size(), 4u);
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_EQ(audio.buffers[i]->volume, expected) << call << " " << i;
        }
    });
}

void WriteFile(const std::string& folder, const std::string& path, const std::string& bytes)
{
    std::ofstream(folder + "/" + path, std::ios::binary) << bytes;
}

TEST(RaceFunctions, TextsMoveAndKeepWhatWasLaidOutOnThem)
{
    RunIsolated([] {
        RaceHarness harness(RaceTerrain::Flat);
        ASSERT_TRUE(harness.Ready());
        const std::string& folder = harness.Folder();
        std::filesystem::create_directories(folder + "/Data/Interface");
        std::filesystem::create_directories(folder + "/Data/Effects");
        std::filesystem::create_directories(folder + "/Data/Textures");
        WriteFile(folder, "Data/Effects/interface.fx", MakeEffect("texture tex0;"));
        WriteFile(folder, "Data/Textures/ui.tga", MakeTga(4, 4, 0xFFFFFFFFu));
        // The layout has a text "t" at 10,20 in the font "big" and an edit box "name" at 200,400.
        WriteFile(folder, "Data/Interface/face1024.int",
                  "menu\nui.tga,64,64\nx\ntext\nt big,10,20,k\ntextedit\nname 200,400,big,4,,JO\n");
        CPFontManager fonts;
        g_ticks.clear();
        RunScript("local f = CreateInterface('face', 3) g_face = f\n"
                  "All(GetTextPosition(f, 't')) All(GetTextPosition(f, 'nobody')) All(GetTextPosition(f))\n"
                  "SetText(f, 't', 'AB') SetFont(f, 't', 'big', 'XYZ')\n"
                  "Tick(PointerToString(f))\n");
        ASSERT_EQ(g_ticks.size(), 4u);
        // Reads of a laid-out text add half a pixel, so 10,20 comes back as 10.5,20.5.
        EXPECT_EQ(g_ticks[0], "10.5,20.5") << "the layout's half-pixel shift";
        // An unknown text name and a missing name both give -1,-1.
        EXPECT_EQ(g_ticks[1], "-1,-1");
        EXPECT_EQ(g_ticks[2], "-1,-1");
        // PointerToString gives the object's serial number, which FindObjectBySerial turns back
        // into the interface.
        auto* face = dynamic_cast<CPInterface*>(FindObjectBySerial(std::stoi(g_ticks[3])));
        ASSERT_NE(face, nullptr);
        FontText* text = face->FindText("t");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text, "AB") << "SetFont changes nothing in the record";

        // Moving lays the kept text out again at the new place (without the
        // game's fonts the launcher's layout is empty, and it replaces this).
        auto* mesh = static_cast<CPRenderObject*>(text->object->GetRenderObjectReference().Get());
        // Four dummy vertices are put in place, so finding them gone after the move proves the
        // text was laid out again.
        mesh->GetVertices().resize(4);
        g_ticks.clear();
        RunScript("local f = StringToPointer('" + ObjectToText(face) +
                  "')\n"
                  "SetTextPosition(f, 't', 300, 40.5) All(GetTextPosition(f, 't'))\n"
                  "SetTextPosition(f, 'nobody', 1, 2) SetTextPosition(f, 'name', 7, 8)\n");
        // A moved text reads back exactly as it was set, with no half pixel added. The unknown
        // name is ignored without a result.
        EXPECT_EQ(g_ticks, (std::vector<std::string>{"300,40.5"}));
        EXPECT_TRUE(mesh->GetVertices().empty());
        EXPECT_EQ(text->text, "AB");
        EXPECT_EQ(face->FindText("name")->x, 7.0f) << "an edit box's text is a text element too";
    });
}

} // namespace
