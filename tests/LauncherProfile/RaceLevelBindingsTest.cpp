// The game's script functions that act on "the level" act on the race level
// while one is current: each is called from Lua on a loaded, started race of
// the sample's "level2" (the player's car moving, two opponents, the player's
// damage 100) and again with no level, and the two answers differ.
#include "RaceHarness.h"

#include "Core/PLuaScript.h"
#include "Core/PackArchive.h"
#include "LauncherExtras/LauncherBindingTables.h"
#include "LauncherExtras/PRaceCamera.h"
#include "LauncherExtras/PRaceCar.h"
#include "LauncherExtras/PRaceLevel.h"
#include "Physics/PPhysicData.h"
#include "Platform/Physics.h"
#include "Platform/System.h"
#include "ScriptApi/BindingTables.h"
#include "UserInterface/PFontManager.h"
#include "UserInterface/PInterface.h"

#include <cmath>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_ticks;

int Tick(lua_State* state)
{
    const char* text = lua_tostring(state, 1);
    g_ticks.push_back(text ? text : "-");
    return 0;
}

const ScriptFunction kTick[] = {{"Tick", Tick}, {nullptr, nullptr}};

// Lua that ticks every result of a call, joined by ",", numbers to 0.01.
const char kAll[] = "function All(...) local t = {} for i = 1, select('#', ...) do local v = select(i, ...) "
                    "t[i] = type(v) == 'number' and string.format('%.2f', v) or tostring(v) end "
                    "Tick(table.concat(t, ',')) end\n";

// Runs `source` with the launcher's tables; what it ticked, joined by ";".
std::string RunProbe(const std::string& source)
{
    g_ticks.clear();
    ScopedScriptTables tables(
        {g_baseScriptFunctions, LauncherGameScriptFunctions(), LauncherFullRenderScriptFunctions(), kTick});
    const std::string code = kAll + source;
    CPRefPtr<CPLuaScript> script(new CPLuaScript());
    script->LoadSource("level_probe", code.data(), code.size());
    script->Start();
    script->Update();
    EXPECT_TRUE(script->IsFinished()) << source;
    EXPECT_FALSE(script->IsKilled()) << source;
    std::string joined;
    for (const std::string& tick : g_ticks)
        joined += (joined.empty() ? "" : ";") + tick;
    return joined;
}

std::string Text(const Vec3& v)
{
    std::ostringstream out;
    out.precision(3);
    out << std::fixed << v.x << "," << v.y << "," << v.z;
    return out.str();
}

// The race as the functions see it: its player's car and the level's state
// each case reads after its call ("" with no level).
struct Probe {
    CPRaceLevel* level = nullptr;
    CPRaceVehicleObject* player = nullptr;
    CPInterface* hud = nullptr;
};

struct Case {
    const char* name;
    // Lua run with `player`, `rival` (the first opponent) and `hud` defined.
    const char* source;
    // What the call left in the race; empty for a function that answers.
    std::function<std::string(const Probe&)> after;
};

const char* const kShot = "probe_spark";

// "name: expected race answer" is checked by the table below; the no-level
// answer of every row must differ from it.
const std::vector<Case> kCases = {
    {"SetUpdateTime", "SetUpdateTime(true)",
     [](const Probe& p) { return p.level->m_clockRunning ? "running" : "stopped"; }},
    {"ClearLevelTimers", "ClearLevelTimers()",
     [](const Probe&) { return std::to_string(static_cast<int>(CPGameData::GetInstance()->m_raceClock)); }},
    {"IsRaceStarted", "All(IsRaceStarted())", {}},
    {"SetLevelTime", "SetLevelTime(123)",
     [](const Probe& p) { return std::to_string(static_cast<int>(p.level->m_timeLimit)); }},
    {"SetLensFlare", "SetLensFlare(1, 2, 3)", [](const Probe& p) { return p.level->m_lensFlare ? "flare" : "none"; }},
    {"GetPlayerSpeed", "All(GetPlayerSpeed())", {}},
    {"GetNitro", "All(GetNitro())", {}},
    {"ActivateAbilities", "All(ActivateAbilities())", {}},
    {"SetBrake", "SetBrake(player, true)",
     [](const Probe& p) { return p.player->GetRaceCar()->IsBraking() ? "braking" : "rolling"; }},
    {"PlayerNitroAI", "PlayerNitroAI(player)",
     [](const Probe& p) { return std::to_string(static_cast<int>(p.player->GetRaceCar()->m_nitroReserve)); }},
    {"SetAbilitiesCount", "SetAbilitiesCount(3)",
     [](const Probe& p) { return std::to_string(p.player->m_abilityCount); }},
    {"LockPlayer", "LockPlayer(true)", [](const Probe& p) { return p.player->m_locked ? "locked" : "free"; }},
    {"LockPlayers", "LockPlayers(true)",
     [](const Probe& p) {
         std::string locks;
         for (const auto& car : p.level->m_vehicles)
             locks += car->m_locked ? "L" : "f";
         return locks + (p.player->m_locked ? "L" : "f");
     }},
    {"GetAIPositions", "local n = GetAIPositions() All(n)", {}},
    {"UpdateTime", "UpdateTime(hud)", [](const Probe& p) { return p.hud->FindText("time")->text; }},
    {"GetCameraPlayer", "All(GetCameraPlayer())", {}},
    {"GetFov1", "All(GetFov1())", {}},
    {"GetFov2", "All(GetFov2())", {}},
    {"GetLight", "All(GetLight())", {}},
    {"SetLight", "SetLight(0.1, 0.2, 0.3, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, -1)",
     [](const Probe& p) { return Text(p.level->m_light.direction); }},
    {"GetLevelSize", "All(GetLevelSize())", {}},
    {"GetPlayerPosition", "All(GetPlayerPosition())", {}},
    {"GetPlayerDirection", "All(GetPlayerDirection())", {}},
    {"GetPlayerMass", "All(GetPlayerMass())", {}},
    {"PlayerApplyImpulse", "PlayerApplyImpulse(0, 0, 5000)",
     [](const Probe& p) { return Text(p.player->GetRaceCar()->GetBody()->GetVelocity()); }},
    {"StopPlayerCar", "StopPlayerCar()",
     [](const Probe& p) { return Text(p.player->GetRaceCar()->GetBody()->GetVelocity()); }},
    {"GetPlayerDamage", "All(GetPlayerDamage())", {}},
    {"IsDead", "All(IsDead())", {}},
    {"IsDamageMsg", "All(IsDamageMsg())", {}},
    {"IsPlayerDead", "All(IsPlayerDead())", {}},
    {"IsPlayerMovingBackwards", "All(IsPlayerMovingBackwards())", {}},
    {"IsPlayerMoveForward", "All(IsPlayerMoveForward())", {}},
    {"GetAIDamage", "All(GetAIDamage('viper'))", {}},
    {"GetAICount", "All(GetAICount())", {}},
    {"GetCameraZAngle", "All(GetCameraZAngle())", {}},
    {"GetCameraPositions", "All(GetCameraPositions())", {}},
    {"CheckVisible", "All(CheckVisible(player))", {}},
    {"GetHelthBarCoord", "All(GetHelthBarCoord(player))", {}},
    {"Pleft", "All(Pleft())", {}},
    {"Pright", "All(Pright())", {}},
    {"Shot", "Shot('probe_spark', player, 0, 0, 0)",
     [](const Probe&) { return std::to_string(CPWeaponsSystem::GetInstance()->GetLiveShots().size()); }},
    // Last: the respawn moves the car away from where the camera last saw it.
    {"Spawn", "Spawn(player)", [](const Probe& p) { return Text(p.player->GetPosition()); }},
};

// What each row answers on the race, beyond differing from no level.
const std::map<std::string, std::string> kRaceAnswers = {
    {"SetUpdateTime", "running"},
    {"ClearLevelTimers", "0"},
    {"IsRaceStarted", "true"},
    {"SetLevelTime", "123"},
    {"SetLensFlare", "flare"},
    {"GetNitro", "100.00"},
    {"SetAbilitiesCount", "3"},
    {"LockPlayer", "locked"},
    {"LockPlayers", "LLL"},
    {"GetAIPositions", "6.00"},
    {"GetLevelSize", "3000.00,3000.00"},
    {"SetLight", "0.000,1.000,-1.000"},
    {"GetPlayerDamage", "100.00"},
    {"UpdateTime", "00:00"},
    {"IsDead", "false"},
    {"IsDamageMsg", "true"},
    {"IsPlayerDead", "true"},
    {"GetAICount", "2.00"},
    {"CheckVisible", "true"},
    {"Shot", "1"},
    {"SetBrake", "braking"},
};

// level2 from the assembled sample game, loaded and started as a race with
// two opponents; the player's car under way.
class Level2 {
public:
    Level2() : race(RaceTerrain::Flat)
    {
        if (!race.Ready())
            return;
        fs::copy(fs::path(KORVANTA_GAME_FOLDER) / "Data", fs::path(race.Folder()) / "Data",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        Platform::ForgetCachedFolders();
        EXPECT_EQ(MountArchives(), S_OK);
        auto& data = *CPGameData::GetInstance();
        data.m_levelTransportCount = 2;
        data.m_roundsNumber = 3;
        level = new CPRaceLevel;
        if (!level->Load("level2", false, false) || !level->Start()) {
            ADD_FAILURE() << "level2 did not start: " << race.Log().Text();
            return;
        }
        ok = true;
    }
    ~Level2()
    {
        if (level) {
            level->Stop();
            delete level;
        }
        UnmountArchives();
    }

    RaceHarness race;
    CPRaceLevel* level = nullptr;
    bool ok = false;
};

TEST(RaceLevelBindings, TheLevelsFunctionsActOnTheRaceLevelAndDoNothingWithoutOne)
{
    RunIsolated([] {
        Level2 run;
        ASSERT_TRUE(run.ok);
        CPRaceLevel& level = *run.level;
        ASSERT_EQ(level.m_vehicles.size(), 2u);
        auto* player = static_cast<CPRaceVehicleObject*>(level.m_playerCar.Get());
        const std::string table = std::string(kShot) + " sparks spark;16;0.1;5;90;1;0.5;none\n";
        CPWeaponsSystem::GetInstance()->ReadTable(reinterpret_cast<const std::uint8_t*>(table.data()),
                                                  static_cast<std::int32_t>(table.size()));
        CPFontManager fonts;
        fonts.LoadFonts();
        CPRefPtr<CPInterface> hud = new CPInterface;
        hud->Load("race_hud", 0);
        ASSERT_NE(hud->FindText("time"), nullptr);
        hud->SetTextByName("time", "--:--");

        // Under way: the car driven along its nose, a few frames run so the
        // level measures it and the opponents write their places.
        // The lens the race's script gives the camera at the start.
        RunProbe("SetFOV(GetFov1())");
        const Vec3 nose = Vec3Rotate(Vec3(0, -1, 0), player->GetRotation());
        player->GetRaceCar()->GetBody()->SetVelocity(nose * 12.0f);
        for (int frame = 0; frame < 10; ++frame) {
            run.race.Run(1, 1.0f / 30.0f);
            run.race.Render().Update();
        }
        player->m_damage = 100.0f;
        CPGameData::GetInstance()->m_raceClock = 42.0f;
        const Probe probe{&level, player, hud.Get()};

        const auto handle = [](const IPMMObject* object) {
            return "StringToPointer('" + std::to_string(object->GetSerial()) + "')";
        };
        const std::string names = "player = " + handle(player) + " rival = " + handle(level.m_vehicles[0].Get()) +
                                  " hud = " + handle(hud.Get()) + "\n";
        std::map<std::string, std::string> raceAnswers;
        for (const Case& c : kCases) {
            std::string answer = RunProbe(names + c.source);
            if (c.after)
                answer += "|" + c.after(probe);
            raceAnswers[c.name] = answer;
        }
        for (const auto& [name, expected] : kRaceAnswers) {
            const std::string& answer = raceAnswers[name];
            const std::string got =
                answer.rfind('|') != std::string::npos ? answer.substr(answer.rfind('|') + 1) : answer;
            EXPECT_EQ(got, expected) << name << ": " << answer;
        }
        EXPECT_NE(raceAnswers["Spawn"], "|" + Text(Vec3())) << "the car's respawn";
        hud->SetTextByName("time", "--:--");

        // The same calls with no level.
        const std::string stale = names;
        level.Stop();
        delete run.level;
        run.level = nullptr;
        ASSERT_EQ(IPLevel::GetCurrent(), nullptr);
        for (const Case& c : kCases) {
            const std::string answer = RunProbe(stale + c.source) + (c.after ? "|" : "");
            EXPECT_NE(answer, raceAnswers[c.name]) << c.name << " answers the same without a level";
        }
    });
}

// The race level's sky hands its sun light to the race level, which queues
// it for the frame: the device gets the light the sky wrote into the level.
TEST(RaceLevelBindings, TheSkysSunLightIsQueuedByTheRaceLevel)
{
    RunIsolated([] {
        Level2 run;
        ASSERT_TRUE(run.ok);
        ASSERT_NE(run.race.Render().GetSky(), nullptr) << "level2 has its sky";
        run.level->m_light.direction = Vec3(9, 9, 9);
        run.race.Run(1, 1.0f / 30.0f);
        run.race.Render().Update();
        const Platform::Light& light = run.level->m_light;
        EXPECT_NEAR(Vec3Length(light.direction), 1.0f, 1e-4f) << "the sky wrote the level's light";
        Platform::IGraphicsDevice* device = run.race.Render().GetDevice();
        ASSERT_NE(device, nullptr);
        Platform::Light applied;
        ASSERT_EQ(device->GetLight(0, applied), S_OK);
        EXPECT_TRUE(device->IsLightEnabled(0));
        EXPECT_EQ(applied.direction, light.direction);
        EXPECT_EQ(applied.diffuse.r, light.diffuse.r);
        EXPECT_EQ(applied.specular.b, light.specular.b);
    });
}

} // namespace
