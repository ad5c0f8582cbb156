// The game's script functions that act on "the level" act on the race level
// while one is current: each is called from Lua on a loaded, started race of
// the sample's "level2" (the player's car of the second team under way and
// turned off the track's heading, three opponents, 75 s on the level's
// clock, some of the nitro burnt, the player's damage 63 and then 100) and
// must give what the race holds; called again with no level, each answer
// differs.
#include "RaceHarness.h"

#include "LevelWriter.h"

#include "Core/PLuaScript.h"
#include "Core/PSettingsManager.h"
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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    // `after` reads what outlives the level (the race clock, the display's
    // texts, the live shots), so it is read again with no level.
    bool outlives = false;
    // Run on the race before the row (with no level, not at all).
    std::function<void(const Probe&)> before = {};
};

Answer Is(const std::string& text)
{
    return [text](const Probe&) { return text; };
}

const char* const kShot = "probe_spark";

// The level's clock as the display shows it, "mm:ss".
std::string ClockText(float seconds)
{
    const int whole = static_cast<int>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", whole / 60, whole % 60);
    return text;
}

// Where the map of the display puts each opponent the race last wrote: the
// offset from the player's car turned by the camera's heading, 500 pixels
// for the level's side, about (width - 109, 100), pushed off screen when
// outside the map.
std::string MapPoints(const Probe& p)
{
    const HashTable<Vec2>& positions = CPGameData::GetInstance()->m_aiPositions;
    const Vec2 size = p.level->GetLevelSize();
    const float scale = 500.0f / std::max(size.x, size.y);
    const Matrix4 turn = MatrixRotationZ(p.level->GetCameraYaw() - 1.5707964f);
    const Vec3 at = p.player->GetPosition();
    const auto width = static_cast<float>(g_screenWidth);
    std::string text = N(3.0 * static_cast<double>(positions.Size()));
    positions.ForEach([&](const std::string&, const Vec2& position) {
        const Vec3 v = Vec3TransformCoord(Vec3(position.x - at.x, at.y - position.y, 0), turn);
        const float y = 100 + scale * v.y;
        float x = width - 109 + scale * v.x;
        if (x < width - 205 || y > 200)
            x = width + 50;
        text += "," + N(x) + "," + N(y);
    });
    return text;
}

// The health bar over the player's car: the top left of the car's box,
// shrunk to half about its centre, on the screen; its length from the damage.
std::string HealthBar(const Probe& p)
{
    const CPPerspectiveCamera& view = *p.level->GetViewCamera();
    const Vec3* corners = p.player->GetMainBox().corners;
    Vec3 centre;
    for (int i = 0; i < 8; ++i)
        centre = centre + corners[i] * 0.125f;
    float left = 1e30f, top = 1e30f;
    for (int i = 0; i < 8; ++i) {
        const Vec4 clip = Vec3Transform(centre + (corners[i] - centre) * 0.5f, view.viewProjection);
        left = std::min(left, clip.x / clip.w);
        top = std::min(top, -clip.y / clip.w);
    }
    return N((left + 1.0f) * static_cast<float>(g_screenWidth) * 0.5f) + "," +
           N((top + 1.0f) * static_cast<float>(g_screenHeight) * 0.5f) + "," +
           N((100.0f - p.player->m_damage) * 0.47001317f);
}

// In the order they run: a row may rely on what an earlier one left.
std::vector<Case> Cases()
{
    return {
        // The race is not under way until a script starts its clock.
        {"IsRaceStarted",
         "local before = IsRaceStarted() SetUpdateTime(true) All(before, IsRaceStarted())",
         Is("false,true"),
         {}},
        {"SetUpdateTime", "SetUpdateTime(true)", Is("|running"),
         [](const Probe& p) { return p.level->m_clockRunning ? "running" : "stopped"; }},
        {"ClearLevelTimers", "ClearLevelTimers()", Is("|0.00"),
         [](const Probe&) { return N(CPGameData::GetInstance()->m_raceClock); }, true},
        {"SetLevelTime", "SetLevelTime(123)", Is("|123"),
         [](const Probe& p) { return std::to_string(static_cast<int>(p.level->m_timeLimit)); }},
        {"SetLensFlare", "SetLensFlare(1, 2, 3)", Is("|flare"),
         [](const Probe& p) { return p.level->m_lensFlare ? "flare" : "none"; }},
        // The speed of the car the race views, as its last frame measured it.
        {"GetPlayerSpeed", "All(GetPlayerSpeed())", [](const Probe& p) { return N(p.Car().GetSpeed()); }, {}},
        // What the burn left of the car's reserve.
        {"GetNitro", "All(GetNitro())", [](const Probe& p) { return N(p.Car().GetBoostLeft()); }, {}},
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
        {"LockPlayers", "LockPlayers(true)", Is("|LLLL"),
         [](const Probe& p) {
             std::string locks;
             for (const auto& car : p.level->m_vehicles)
                 locks += car->m_locked ? "L" : "f";
             return locks + (p.player->m_locked ? "L" : "f");
         }},
        // The count, then each opponent's place on the map.
        {"GetAIPositions",
         "local n, t = GetAIPositions() local s = {n} for i = 1, #(t or {}), 3 do s[#s + 1] = t[i] "
         "s[#s + 1] = t[i + 1] end All(unpack(s))",
         MapPoints,
         {}},
        {"UpdateTime", "UpdateTime(hud)", [](const Probe& p) { return "|" + ClockText(p.level->GetLevelTime()); },
         [](const Probe& p) { return p.hud->FindText("time")->text; }, true},
        {"GetCameraPlayer",
         "SetCameraPlayer(true) local second = GetCameraPlayer() SetCameraPlayer(false) All(second, GetCameraPlayer())",
         Is("1.00,0.00"),
         {}},
        // The "fov" of the car's "camera" and "camera2".
        {"GetFov1", "All(GetFov1())", Is("55.00"), {}},
        {"GetFov2", "All(GetFov2())", Is("75.00"), {}},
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
        // Seen by the camera, and seen no more behind it (the opponent
        // moved there and back).
        {"CheckVisible",
         "local behind local ex, ey, ez, ax, ay = GetCameraPositions() local ox, oy, oz = GetPosition(rival) "
         "if ex then SetPosition(rival, ex + 10 * (ex - ax), ey + 10 * (ey - ay), ez) behind = CheckVisible(rival) "
         "SetPosition(rival, ox, oy, oz) end All(CheckVisible(player), behind)",
         Is("true,false"),
         {}},
        // On screen, over the car's box.
        {"GetHelthBarCoord", "All(GetHelthBarCoord(player))", HealthBar, {}},
        // Damaged, not yet wrecked.
        {"GetPlayerDamage", "All(GetPlayerDamage())", Is("63.00"), {}},
        {"IsPlayerDead before the wreck", "All(IsPlayerDead(), IsDamageMsg())", Is("false,false"), {}},
        // The race never sets the vehicle's dead flag; its defeat shows here.
        {"IsDead", "All(IsDead())", Is("false"), {}, false, [](const Probe& p) { p.player->m_damage = 100.0f; }},
        {"IsDamageMsg", "All(IsDamageMsg())", Is("true"), {}},
        {"IsPlayerDead", "All(IsPlayerDead(), GetPlayerDamage())", Is("true,100.00"), {}},
        // No bar left for a wreck.
        {"GetHelthBarCoord of a wreck", "local x, y, l = GetHelthBarCoord(player) All(l)", Is("0.00"), {}},
        // The car's heading against the race's track heading: turned about,
        // the car gets the other answer, and turned back the first again.
        {"IsPlayerMovingBackwards",
         "local before = IsPlayerMovingBackwards() local dx, dy = GetPlayerDirection() dx, dy = dx or 0, dy or 1 "
         "SetRotation(player, 0, 0, math.atan2(-dx, dy)) local turned = IsPlayerMovingBackwards() "
         "SetRotation(player, 0, 0, math.atan2(dx, -dy)) All(before, turned, IsPlayerMovingBackwards())",
         Is("false,true,false"),
         {}},
        {"IsPlayerMoveForward", "All(IsPlayerMoveForward())", Is("true"), {}},
        {"GetAIDamage",
         "All(GetAIDamage('viper2'), GetAIDamage('viper1'), GetAIDamage('viper'))",
         Is("37.00,0.00,0.00"),
         {}},
        {"GetAICount", "All(GetAICount())", Is("3.00"), {}},
        // The chase camera turned with the car.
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
         [](const Probe&) { return std::to_string(CPWeaponsSystem::GetInstance()->GetLiveShots().size()); }, true},
        // Last: the respawn moves the car, freed, away from where the camera
        // last saw it, 2 units above a point of the centre path (its body's
        // centre a little off the car's origin).
        {"Spawn", "LockPlayer(false) Spawn(player)", Is("|on the path"),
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

std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::string(KORVANTA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteInto(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// What a case asks of level2 beyond the sample's race.
struct Level2Setup {
    bool reversed = false;
    // A third opponent, "viper3" (viper2's car), on the grid behind the others.
    bool thirdOpponent = false;
    // The player's car's "camera" and "camera2" lenses at 55 and 75 degrees
    // (the sample's are 60 and 70, the race's own defaults 50).
    bool ownLenses = false;
};

// level2 from the assembled sample game, loaded and started as a race with
// its opponents and the player on the second team.
class Level2 {
public:
    explicit Level2(const Level2Setup& setup = {}) : race(RaceTerrain::Flat)
    {
        if (!race.Ready())
            return;
        const fs::path data = fs::path(race.Folder()) / "Data";
        fs::copy(fs::path(KORVANTA_GAME_FOLDER) / "Data", data,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // Loose files, which the game takes before the packed ones.
        if (setup.thirdOpponent) {
            LevelFile file;
            std::vector<LevelSplineRecord> splines;
            std::string error;
            if (!ParseLevelSource(ReadSource("SampleGame/Levels/level2.txt"), file, error, &splines)) {
                ADD_FAILURE() << error;
                return;
            }
            LevelObjectRecord third;
            third.name = "enemy3";
            third.position = Vec3(-24, -40, 0.5f);
            third.rotation = Quaternion(0, 0, 0.7071068f, 0.7071068f);
            file.objects.push_back(third);
            WriteInto(data / "Levels" / "level2.lvl", WriteLevelFile(file, splines));
            WriteInto(data / "Meshes" / "viper3_enemy.rdf",
                      ReadSource("SampleGame/Packed/Data/Meshes/viper2_enemy.rdf"));
        }
        if (setup.ownLenses) {
            std::string description = ReadSource("SampleGame/Packed/Data/Descriptions/zil_130_.xml");
            for (const auto& [from, to] :
                 {std::pair{"fov=\"60\"", "fov=\"55\""}, std::pair{"fov=\"70\"", "fov=\"75\""}}) {
                const std::size_t at = description.find(from);
                if (at == std::string::npos) {
                    ADD_FAILURE() << "no lens " << from;
                    return;
                }
                description.replace(at, std::strlen(from), to);
            }
            WriteInto(data / "Descriptions" / "zil_130_.xml", description);
        }
        Platform::ForgetCachedFolders();
        EXPECT_EQ(MountArchives(), S_OK);
        const std::size_t opponents = setup.thirdOpponent ? 3 : 2;
        RunProbe("SetLevelTransportCount(" + std::to_string(opponents) + ") SetNumRounds(3) SetPlayerType(true)");
        level = new CPRaceLevel;
        if (!level->Load("level2", false, false)) {
            ADD_FAILURE() << "level2 did not load: " << race.Log().Text();
            return;
        }
        RunProbe(setup.reversed ? "SetReversed(true)" : "SetReversed(false)");
        if (!level->Start()) {
            ADD_FAILURE() << "level2 did not start: " << race.Log().Text();
            return;
        }
        ok = level->m_vehicles.size() == opponents;
        EXPECT_TRUE(ok) << opponents << " opponents";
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
        Level2Setup setup;
        setup.thirdOpponent = true;
        setup.ownLenses = true;
        Level2 run(setup);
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
        const std::string names = "player = " + Level2::Handle(*player) +
                                  " rival = " + Level2::Handle(run.Opponent(1)) + " hud = " + Level2::Handle(*hud) +
                                  "\n";

        // The cars wait on the grid while the level's clock runs past a
        // minute; then the race's clock runs while the player burns nitro
        // down to about 37, and stops again.
        run.race.Run(300, 0.25f);
        RunProbe("SetUpdateTime(true) PlayerNitro(1)");
        run.Run(76);
        RunProbe("PlayerNitro(0) SetUpdateTime(false)");
        ASSERT_GT(level.GetLevelTime(), 75.0f);
        ASSERT_NEAR(player->GetRaceCar()->GetBoostLeft(), 37.0f, 1.0f);
        // Under way: the car turned 30 degrees off the track and driven along
        // its nose, a few frames run so the level measures it, the camera
        // turns with it and the opponents write their places. The lens the
        // race's script gives the camera at the start.
        RunProbe(names + "SetFOV(GetFov1()) SetRotation(player, 0, 0, math.rad(120))");
        const Vec3 nose = Vec3Rotate(Vec3(0, -1, 0), player->GetRotation());
        player->GetRaceCar()->GetBody()->SetVelocity(nose * 12.0f);
        run.Run(10);
        ASSERT_GT(std::fabs(level.m_camera->m_heading), 0.2f) << "the camera turned with the car";
        player->m_damage = 63.0f;
        run.Opponent(1).m_damage = 37.0f;
        const Probe probe{&level, player, &run.Opponent(1), hud.Get()};

        const std::vector<Case> cases = Cases();
        // What each ticked, and what it left.
        std::map<std::string, std::pair<std::string, std::string>> raceAnswers;
        for (const Case& c : cases) {
            if (c.before)
                c.before(probe);
            const std::string expected = c.expected(probe);
            const std::string ticks = RunProbe(names + c.source);
            const std::string left = c.after ? c.after(probe) : std::string();
            EXPECT_EQ(c.after ? ticks + "|" + left : ticks, expected) << c.name;
            raceAnswers[c.name] = {ticks, left};
        }
        // The race's clock runs on from 0 before the level goes.
        run.Run(3);
        hud->SetTextByName("time", "--:--");

        // The same calls with no level, once the shots have run out. What a
        // call leaves in the gone level is not looked at.
        level.Stop();
        delete run.level;
        run.level = nullptr;
        ASSERT_EQ(IPLevel::GetCurrent(), nullptr);
        run.race.Run(30, kFrame);
        ASSERT_TRUE(CPWeaponsSystem::GetInstance()->GetLiveShots().empty());
        ASSERT_GT(CPGameData::GetInstance()->m_raceClock, 0.05f);
        for (const Case& c : cases) {
            const std::string ticks = RunProbe(names + c.source);
            const auto& [raceTicks, raceLeft] = raceAnswers[c.name];
            if (c.outlives) {
                EXPECT_NE(ticks + "|" + c.after(probe), raceTicks + "|" + raceLeft)
                    << c.name << " leaves the same without a level";
            } else if (!raceTicks.empty()) {
                EXPECT_NE(ticks, raceTicks) << c.name << " answers the same without a level";
            }
        }
    });
}

// level2's race runs counter-clockwise round the loop, a reversed one
// clockwise. Either way a car put back on the track faces the next node of
// the lap, throttle takes it further round the lap, it is not told that it
// goes backwards, and on the lower straight before the turn at its end the
// hint points into the turn (1 to the left, -1 to the right).
TEST(RaceLevelWay, ARespawnedCarDrivesRoundItsLap)
{
    struct Case {
        const char* name;
        bool reversed;
        float beforeTurn;
        std::int32_t hint;
    };
    const Case cases[] = {{"race", false, 50.0f, 1}, {"reversed race", true, -50.0f, -1}};
    for (const Case& c : cases)
        RunIsolated([&c] {
            SCOPED_TRACE(c.name);
            Level2Setup setup;
            setup.reversed = c.reversed;
            Level2 run(setup);
            ASSERT_TRUE(run.ok);
            CPRaceLevel& level = *run.level;
            CPRaceVehicleObject& player = run.Player();
            const std::string car = "player = " + Level2::Handle(player) + "\n";
            RunProbe(car + "SetUpdateTime(true) Spawn(player)");

            const std::vector<CPLine*>& ring = level.m_nodeRing;
            ASSERT_GT(ring.size(), 40u);
            const Vec3 at = player.GetPosition();
            std::size_t nearest = 0;
            float best = 1e30f;
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const Vec3 d = ring[i]->m_centre - at;
                if (d.x * d.x + d.y * d.y <= best) {
                    best = d.x * d.x + d.y * d.y;
                    nearest = i;
                }
            }
            const Vec3 ahead = ring[(nearest + 1) % ring.size()]->m_centre - at;
            const Vec3 nose = Vec3Rotate(Vec3(0, -1, 0), player.GetRotation());
            EXPECT_GT(Vec3Dot(Vec3Normalize(Vec3(ahead.x, ahead.y, 0)), Vec3Normalize(Vec3(nose.x, nose.y, 0))), 0.9f)
                << "the nose points to the next node of the lap";

            // Landed on the road, two seconds of throttle: past the next node.
            run.Run(40);
            const std::int32_t progress = level.m_viewProgress;
            RunProbe(car + "SetCarParams(player, 1, 0)");
            run.Run(60);
            EXPECT_GT(level.m_viewProgress, progress) << "the lap's progress";
            EXPECT_EQ(RunProbe("All(IsPlayerMovingBackwards())"), "false");

            RunProbe(car + "SetCarParams(player, 0, 0) SetPosition(player, " + std::to_string(c.beforeTurn) +
                     ", -40, 1)");
            run.Run(2);
            EXPECT_EQ(player.m_lastArrow, c.hint) << "the hint before the turn";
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
