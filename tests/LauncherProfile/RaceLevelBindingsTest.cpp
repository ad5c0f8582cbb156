// The game's script functions that act on "the level" act on the race level
// while one is current: each is called from Lua on a loaded, started race of
// the sample's "level2" (the player's car of the second team under way, two
// opponents, the player's damage 100) and must give what the race holds;
// called again with no level, each answer differs.
#include "RaceHarness.h"

#include "Core/PLuaScript.h"
#include "Core/PackArchive.h"
#include "LauncherExtras/LauncherBindingTables.h"
#include "LauncherExtras/PRaceCamera.h"
#include "LauncherExtras/PRaceCar.h"
#include "LauncherExtras/PRaceLevel.h"
#include "LauncherExtras/PSpline.h"
#include "Physics/PPhysicData.h"
#include "Platform/Physics.h"
#include "Platform/System.h"
#include "ScriptApi/BindingTables.h"
#include "UserInterface/PFontManager.h"
#include "UserInterface/PInterface.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr float kFrame = 1.0f / 30.0f;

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

// A number as All ticks it.
std::string N(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Three numbers as All ticks them.
std::string N(const Vec3& v)
{
    return N(v.x) + "," + N(v.y) + "," + N(v.z);
}

// A vector the race holds, to three places.
std::string Text(const Vec3& v)
{
    std::ostringstream out;
    out.precision(3);
    out << std::fixed << v.x << "," << v.y << "," << v.z;
    return out.str();
}

// The race as the functions see it: its player's car and the level's state
// each case reads ("" with no level).
struct Probe {
    CPRaceLevel* level = nullptr;
    CPRaceVehicleObject* player = nullptr;
    CPRaceVehicleObject* rival = nullptr;
    CPInterface* hud = nullptr;

    CPRaceCar& Car() const { return *player->GetRaceCar(); }
    Vec3 BodyVelocity() const { return Car().GetBody()->GetVelocity(); }
    float BodyMass() const { return Car().GetBody()->GetMass(); }
    // The player's car's motion as the vehicle reports it (its last step).
    Vec3 Velocity() const
    {
        const Vec4 v = player->GetVelocity();
        return Vec3(v.x, v.y, v.z);
    }
};

using Answer = std::function<std::string(const Probe&)>;

struct Case {
    const char* name;
    // Lua run with `player`, `rival` (the second opponent, "viper2") and
    // `hud` defined.
    std::string source;
    // The race's answer, worked out from the race as it stands before the
    // call: what the Lua ticked, then "|" and what `after` read.
    Answer expected;
    // What the call left in the race; empty for a function that answers.
    Answer after;
};

Answer Is(const std::string& text)
{
    return [text](const Probe&) { return text; };
}

const char* const kShot = "probe_spark";

// In the order they run: a row may rely on what an earlier one left.
std::vector<Case> Cases()
{
    return {
        {"SetUpdateTime", "SetUpdateTime(true)", Is("|running"),
         [](const Probe& p) { return p.level->m_clockRunning ? "running" : "stopped"; }},
        {"ClearLevelTimers", "ClearLevelTimers()", Is("|0"),
         [](const Probe&) { return std::to_string(static_cast<int>(CPGameData::GetInstance()->m_raceClock)); }},
        {"IsRaceStarted", "All(IsRaceStarted())", Is("true"), {}},
        {"SetLevelTime", "SetLevelTime(123)", Is("|123"),
         [](const Probe& p) { return std::to_string(static_cast<int>(p.level->m_timeLimit)); }},
        {"SetLensFlare", "SetLensFlare(1, 2, 3)", Is("|flare"),
         [](const Probe& p) { return p.level->m_lensFlare ? "flare" : "none"; }},
        // The speed of the car the race views, as its last frame measured it.
        {"GetPlayerSpeed", "All(GetPlayerSpeed())", [](const Probe& p) { return N(p.Car().GetSpeed()); }, {}},
        {"GetNitro", "All(GetNitro())", Is("100.00"), {}},
        {"SetAbilitiesCount", "SetAbilitiesCount(3)", Is("|3"),
         [](const Probe& p) { return std::to_string(p.player->m_abilityCount); }},
        {"ActivateAbilities",
         "All(ActivateAbilities())",
         [](const Probe&) { return "3.00," + N(CPGameData::GetInstance()->m_maxAbilityCount); },
         {}},
        {"SetBrake", "SetBrake(player, true)", Is("|braking"),
         [](const Probe& p) { return p.Car().IsBraking() ? "braking" : "rolling"; }},
        // The vehicle alone puts the nitro out; with a strength it boosts.
        {"PlayerNitroAI",
         "PlayerNitro(1) local lit = IsNitro() PlayerNitroAI(player) local out = IsNitro() "
         "PlayerNitroAI(rival, 1, 2) All(lit, out)",
         Is("true,false|boosted"), [](const Probe& p) { return p.rival->m_boosted ? "boosted" : "plain"; }},
        {"LockPlayer", "LockPlayer(true)", Is("|locked"),
         [](const Probe& p) { return p.player->m_locked ? "locked" : "free"; }},
        {"LockPlayers", "LockPlayers(true)", Is("|LLL"),
         [](const Probe& p) {
             std::string locks;
             for (const auto& car : p.level->m_vehicles)
                 locks += car->m_locked ? "L" : "f";
             return locks + (p.player->m_locked ? "L" : "f");
         }},
        {"GetAIPositions", "local n = GetAIPositions() All(n)", Is("6.00"), {}},
        {"UpdateTime", "UpdateTime(hud)", Is("|00:00"), [](const Probe& p) { return p.hud->FindText("time")->text; }},
        {"GetCameraPlayer",
         "SetCameraPlayer(true) local second = GetCameraPlayer() SetCameraPlayer(false) All(second, GetCameraPlayer())",
         Is("1.00,0.00"),
         {}},
        // The "fov" of the car's "camera" and "camera2".
        {"GetFov1", "All(GetFov1())", Is("60.00"), {}},
        {"GetFov2", "All(GetFov2())", Is("70.00"), {}},
        {"GetLight",
         "All(GetLight())",
         [](const Probe& p) {
             const Platform::Light& light = p.level->m_light;
             std::string text;
             for (const ColorValue* colour : {&light.diffuse, &light.specular, &light.ambient})
                 text += N(colour->r) + "," + N(colour->g) + "," + N(colour->b) + "," + N(colour->a) + ",";
             return text + N(light.direction);
         },
         {}},
        {"SetLight", "SetLight(0.1, 0.2, 0.3, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, -1)", Is("|0.000,1.000,-1.000"),
         [](const Probe& p) { return Text(p.level->m_light.direction); }},
        {"GetLevelSize", "All(GetLevelSize())", Is("3000.00,3000.00"), {}},
        {"GetPlayerPosition",
         "All(GetPlayerPosition())",
         [](const Probe& p) { return N(p.player->GetPosition()); },
         {}},
        {"GetPlayerDirection",
         "All(GetPlayerDirection())",
         [](const Probe& p) { return N(Vec3Normalize(Vec3Rotate(Vec3(0, -1, 0), p.player->GetRotation()))); },
         {}},
        {"GetPlayerMass", "All(GetPlayerMass())", [](const Probe& p) { return N(PhysicDataOf(p.player)->m_mass); }, {}},
        // At the car, and at a point of the caller's.
        {"PlayerApplyImpulse", "PlayerApplyImpulse(0, 0, 40) PlayerApplyImpulse(0, 0, 0, 0, 20, 0)",
         [](const Probe& p) { return "|" + Text(p.BodyVelocity() + Vec3(0, 20, 40) / p.BodyMass()); },
         [](const Probe& p) { return Text(p.BodyVelocity()); }},
        {"StopPlayerCar", "StopPlayerCar()",
         [](const Probe& p) { return "|" + Text(p.BodyVelocity() - p.Velocity() * (4 / p.BodyMass())); },
         [](const Probe& p) { return Text(p.BodyVelocity()); }},
        // Near the player's car of the second team, then nowhere near it.
        {"CheckIntersection",
         "local x, y, z = GetPlayerPosition() CheckIntersection(x + 1, y - 1, z + 50, 2) "
         "CheckIntersection(x + 30, y, z, 2)",
         [](const Probe& p) {
             return "|" + Text(p.BodyVelocity() - Vec3Normalize(p.Velocity()) * (72 / p.BodyMass()));
         },
         [](const Probe& p) { return Text(p.BodyVelocity()); }},
        {"GetPlayerDamage", "All(GetPlayerDamage())", Is("100.00"), {}},
        // The race never sets the vehicle's dead flag; its defeat shows here.
        {"IsDead", "All(IsDead())", Is("false"), {}},
        {"IsDamageMsg", "All(IsDamageMsg())", Is("true"), {}},
        {"IsPlayerDead", "All(IsPlayerDead())", Is("true"), {}},
        // The car's heading against the race's track heading: turned about,
        // the car gets the other answer (and is turned back).
        {"IsPlayerMovingBackwards",
         "local before = IsPlayerMovingBackwards() local dx, dy = GetPlayerDirection() dx, dy = dx or 0, dy or 1 "
         "SetRotation(player, 0, 0, math.atan2(-dx, dy)) local turned = IsPlayerMovingBackwards() "
         "SetRotation(player, 0, 0, math.atan2(dx, -dy)) All(before ~= turned, before == IsPlayerMovingBackwards())",
         Is("true,true"),
         {}},
        {"IsPlayerMoveForward", "All(IsPlayerMoveForward())", Is("true"), {}},
        {"GetAIDamage",
         "All(GetAIDamage('viper2'), GetAIDamage('viper1'), GetAIDamage('viper'))",
         Is("37.00,0.00,0.00"),
         {}},
        {"GetAICount", "All(GetAICount())", Is("2.00"), {}},
        {"GetCameraZAngle",
         "All(GetCameraZAngle())",
         [](const Probe& p) { return N(p.level->m_camera->m_heading); },
         {}},
        // The chase view: its eye, and the point it follows.
        {"GetCameraPositions",
         "All(GetCameraPositions())",
         [](const Probe& p) {
             return N(p.level->m_camera->GetFirstView()->eye) + "," + N(p.level->m_camera->m_basePoint);
         },
         {}},
        {"CheckVisible", "All(CheckVisible(player))", Is("true"), {}},
        // On screen, and no bar left for a wreck.
        {"GetHelthBarCoord",
         "local x, y, l = GetHelthBarCoord(player) All(x and x > -100 and y > -100, l)",
         Is("true,0.00"),
         {}},
        // The first tuning value, the car's wheels' x.
        {"Pleft", "All(Pleft())", [](const Probe& p) { return "0.00," + N(p.Car().m_mountOffsetX - 0.01f); }, {}},
        {"Pright", "All(Pright())", [](const Probe& p) { return "0.00," + N(p.Car().m_mountOffsetX + 0.01f); }, {}},
        // A point beside the caller's, inside the level's area and past it;
        // then a square of side 40 about the player's car.
        {"GetPositionForEnemy",
         "All(GetPositionForEnemy('s', 0, 'near', 10, 20)) All(GetPositionForEnemy('s', 0, 'near', 1477, 0)) "
         "All(GetPositionForEnemy('s', 0, 'near', 1479, 0)) local px, py = GetPlayerPosition() "
         "local ok, x, y = GetPositionForEnemy('s', 40) local d = ok and math.sqrt((x - px) ^ 2 + (y - py) ^ 2) "
         "All(ok, d and d > 19.99 and d < 28.29)",
         Is("true,12.00,22.00;true,1479.00,2.00;false,1481.00,2.00;true,true"),
         {}},
        {"Shot", std::string("Shot('") + kShot + "', player, 0, 0, 0)", Is("|1"),
         [](const Probe&) { return std::to_string(CPWeaponsSystem::GetInstance()->GetLiveShots().size()); }},
        // Last: the respawn moves the car away from where the camera last
        // saw it, 2 units above a point of the centre path (its body's
        // centre a little off the car's origin).
        {"Spawn", "Spawn(player)", Is("|on the path"),
         [](const Probe& p) {
             const Vec3 at = p.player->GetPosition() - Vec3(0, 0, 2);
             for (const CPLine* node : p.level->m_nodeRing)
                 for (const Vec3& point : {node->m_pointA, node->m_centre, node->m_pointB})
                     if (Vec3Length(point - at) < 0.7f)
                         return std::string("on the path");
             return Text(p.player->GetPosition());
         }},
    };
}

// level2 from the assembled sample game, loaded and started as a race with
// two opponents and the player on the second team.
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
        RunProbe("SetLevelTransportCount(2) SetNumRounds(3) SetPlayerType(true)");
        level = new CPRaceLevel;
        if (!level->Load("level2", false, false) || !level->Start()) {
            ADD_FAILURE() << "level2 did not start: " << race.Log().Text();
            return;
        }
        ok = level->m_vehicles.size() == 2;
        EXPECT_TRUE(ok) << "two opponents";
    }
    ~Level2()
    {
        if (level) {
            level->Stop();
            delete level;
        }
        UnmountArchives();
    }

    CPRaceVehicleObject& Player() const { return *level->m_playerCar; }
    CPRaceVehicleObject& Opponent(std::size_t i) const
    {
        return *static_cast<CPRaceVehicleObject*>(level->m_vehicles[i].Get());
    }
    // Lua's handle of `object`.
    static std::string Handle(const IPMMObject& object)
    {
        return "StringToPointer('" + std::to_string(object.GetSerial()) + "')";
    }
    // `frames` frames of the race, each drawn.
    void Run(int frames)
    {
        for (int frame = 0; frame < frames; ++frame) {
            race.Run(1, kFrame);
            race.Render().Update();
        }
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
        CPRaceVehicleObject* player = &run.Player();
        ASSERT_EQ(player->m_sideFlags, kSidePlayer | kSideSecondTeam);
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
        run.Run(10);
        player->m_damage = 100.0f;
        run.Opponent(1).m_damage = 37.0f;
        CPGameData::GetInstance()->m_raceClock = 42.0f;
        const Probe probe{&level, player, &run.Opponent(1), hud.Get()};

        const std::string names = "player = " + Level2::Handle(*player) +
                                  " rival = " + Level2::Handle(run.Opponent(1)) + " hud = " + Level2::Handle(*hud) +
                                  "\n";
        const std::vector<Case> cases = Cases();
        std::map<std::string, std::string> raceAnswers;
        for (const Case& c : cases) {
            const std::string expected = c.expected(probe);
            std::string answer = RunProbe(names + c.source);
            if (c.after)
                answer += "|" + c.after(probe);
            EXPECT_EQ(answer, expected) << c.name;
            raceAnswers[c.name] = answer;
        }
        hud->SetTextByName("time", "--:--");

        // The same calls with no level.
        level.Stop();
        delete run.level;
        run.level = nullptr;
        ASSERT_EQ(IPLevel::GetCurrent(), nullptr);
        for (const Case& c : cases) {
            const std::string answer = RunProbe(names + c.source) + (c.after ? "|" : "");
            EXPECT_NE(answer, raceAnswers[c.name]) << c.name << " answers the same without a level";
        }
    });
}

// The camera's aim point in each view while the car drives forward, then
// backwards: the chase views aim at the point they follow above the car,
// the fixed view (set 2) at its look-at point just ahead of its eye on the
// car's nose; IsPlayerMoveForward measures the car's motion against it.
TEST(RaceLevelBindings, EachViewAimsWhereItLooksAndTellsTheCarsWay)
{
    RunIsolated([] {
        Level2 run;
        ASSERT_TRUE(run.ok);
        CPRaceVehicleObject& player = run.Player();
        const std::string car = "player = " + Level2::Handle(player) + "\n";
        // The first key set applied, as the race's start leaves it unset.
        RunProbe("SetUpdateTime(true) SetFOV(GetFov1()) SetCameraPlayer(false)");

        struct View {
            // Above the car, in the chase views: the key set's height.
            float height;
            bool fixed;
        };
        // The sample car's "camera", "camera2" and "camera3" (0.5 ahead, 1.6 up).
        const View views[] = {{3.0f, false}, {4.0f, false}, {0, true}};
        for (const float throttle : {1.0f, -1.0f}) {
            SCOPED_TRACE(throttle > 0 ? "forward" : "backwards");
            RunProbe(car + "SetCarParams(player, " + std::to_string(throttle) + ", 0)");
            run.Run(throttle > 0 ? 45 : 120);
            for (std::int32_t set = 0; set < 3; ++set) {
                SCOPED_TRACE(set);
                // A frame for the level to place the view of the set.
                run.Run(1);
                ASSERT_EQ(run.level->m_cameraSet, set);
                const Vec3 p = player.GetPosition();
                const Vec3 nose = Vec3Rotate(Vec3(0, -1, 0), player.GetRotation());
                const Vec3 up = Vec3Rotate(Vec3(0, 0, 1), player.GetRotation());
                const Vec3 v = player.GetCarVelocity();
                ASSERT_GT(Vec3Length(v), 3.0f);
                ASSERT_EQ(Vec3Dot(v, nose) > 0, throttle > 0) << "the car's way";

                double numbers[6] = {};
                g_ticks.clear();
                const std::string answer =
                    RunProbe("All(GetCameraPositions()) All(IsPlayerMoveForward()) All(ChangeGameCamera())");
                ASSERT_EQ(std::sscanf(answer.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &numbers[0], &numbers[1], &numbers[2],
                                      &numbers[3], &numbers[4], &numbers[5]),
                          6)
                    << answer;
                const Vec3 eye(static_cast<float>(numbers[0]), static_cast<float>(numbers[1]),
                               static_cast<float>(numbers[2]));
                const Vec3 aim(static_cast<float>(numbers[3]), static_cast<float>(numbers[4]),
                               static_cast<float>(numbers[5]));
                // The view was placed where the car stood a step before.
                const float step = Vec3Length(v) * kFrame + 0.5f;
                if (views[set].fixed) {
                    EXPECT_LT(Vec3Length(eye - (p + nose * 0.5f + up * 1.6f)), step) << answer;
                    EXPECT_LT(Vec3Length(aim - eye - nose), 0.05f) << answer;
                } else {
                    EXPECT_LT(Vec3Length(aim - (p + Vec3(0, 0, views[set].height))), step) << answer;
                    EXPECT_GT(Vec3Length(eye - aim), 2.0f) << answer;
                }
                const std::string way = answer.substr(answer.find(';') + 1);
                EXPECT_EQ(way.substr(0, way.find(';')), throttle > 0 ? "true" : "false") << answer;
            }
        }
    });
}

// A locked car whose damage reaches 100 is wrecked: the race is lost
// (IsDamageMsg), but the vehicle's dead flag, which IsDead answers, stays
// clear, as the race's physics never sets it.
TEST(RaceLevelBindings, AWreckedCarIsDefeatedNotDead)
{
    RunIsolated([] {
        Level2 run;
        ASSERT_TRUE(run.ok);
        CPRaceVehicleObject& player = run.Player();
        RunProbe("SetUpdateTime(true) All(IsDead(), IsDamageMsg())");
        EXPECT_EQ(g_ticks, std::vector<std::string>{"false,false"});
        player.m_damage = 100.0f;
        RunProbe("LockPlayer(true)");
        run.Run(3);
        ASSERT_TRUE(player.m_wrecked);
        EXPECT_EQ(RunProbe("All(IsDead(), IsDamageMsg(), IsPlayerDead())"), "false,true,true");
        EXPECT_FALSE(player.m_dead);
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
