/*
 * Tests the enemy-related script functions against a hand-built level. Each test fills the level's
 * vehicle list, or the game data's sources and missions, then runs a short Lua snippet through Run
 * and compares the strings the script passed to Tick. SetUp builds a level, a camera and a player
 * vehicle that every test shares. SetOpponents replaces the opponents, so a test calls it before
 * any Run whose answer depends on them. EnemySources adds enemy sources and one mission on top of
 * this fixture. Random picks are pinned by Platform::Srand or by a fake clock, so each expected
 * pick is fixed.
 */
#include "ScriptFixture.h"

#include "Core/PSettingsManager.h"
#include "Game/PCamera.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PShot.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Physics/PCar.h"
#include "Platform/System.h"

#include "support/FakeClock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One opponent for SetOpponents, with its model, side flags, damage and position. In the cases
// below, flag 1 goes with the Luxfield calls, flag 2 with the Noxfield calls, and 4 marks the
// vehicle named traffic.
struct Opponent {
    const char* model;
    std::int32_t flags;
    float damage;
    Vec3 position;
};

// A level whose player (first team, model "gaz_3110_main") stands at
// (100, 50, 0), and a game data store for the mission's records and sources.
class EnemyFunctions : public ScriptFixture {
protected:
    // The player is the level's m_playerVehicle and is not in m_vehicles, so the searches weigh it
    // apart from the opponents that SetOpponents installs.
    void SetUp() override
    {
        ScriptFixture::SetUp();
        m_level = new CPLevel();
        m_level->m_camera = new CPCamera();
        m_player = new CPVehicleObject();
        m_player->SetModelName("gaz_3110_main");
        m_player->m_sideFlags = kSidePlayer | kSideFirstTeam;
        m_player->SetPosition(Vec3(100, 50, 0));
        m_level->m_playerVehicle = m_player;
    }
    void TearDown() override
    {
        // Deletes through the level's accessor rather than through m_level, because a test may
        // already have deleted m_level itself.
        delete CPLevel::GetInstance();
        m_player.Reset();
        ScriptFixture::TearDown();
    }

    // Clears the list first, so each call fully replaces the opponents. List order matters: the
    // cases rely on it for tie-breaking and for the first-five limit.
    void SetOpponents(const std::vector<Opponent>& opponents)
    {
        m_level->m_vehicles.clear();
        for (const Opponent& o : opponents) {
            CPRefPtr<CPVehicleObject> vehicle(new CPVehicleObject(o.model));
            vehicle->SetModelName(o.model);
            vehicle->m_sideFlags = o.flags;
            vehicle->m_damage = o.damage;
            vehicle->SetPosition(o.position);
            m_level->m_vehicles.push_back(vehicle);
        }
    }

    // Clears the collected ticks before adding the script, so the result holds only what Tick
    // received during this single Update.
    std::vector<std::string> Run(const std::string& source)
    {
        s_ticks.clear();
        AddScript("enemy", source)->Update();
        return s_ticks;
    }

    CPGameData m_data;
    CPLevel* m_level = nullptr;
    CPRefPtr<CPVehicleObject> m_player;
};

// The nearest vehicle of a team to the origin, as "x,distance" (each vehicle
// stands at its own x), or "none".
TEST_F(EnemyFunctions, TheNearestVehicleOfATeam)
{
    // Of the five results, only x and the distance are printed, or 'none' when no vehicle comes
    // back. The %s is filled with each case's call.
    const char* const kAsk = "local x, y, z, v, d = %s\n"
                             "Tick(v and (x .. ',' .. d) or 'none')\n";
    // Traced: in the first case uaz at (5,0,0), zil at (0,5,0) and the player at (0,0,5) all lie 5
    // from the origin. The answer 0,5 is zil's x, so the later candidate wins a tie. In the narrow
    // case the five bmw at 9 fill the first five places, so uaz at 2 and traffic at 1 go unseen,
    // and the player at 500 is the only first-team match.
    const struct {
        const char* what;
        std::vector<Opponent> opponents;
        Vec3 player;
        const char* call;
        const char* expected;
    } cases[] = {
        {"a tie goes to the later opponent, not to the player",
         {{"uaz", 1, 0, Vec3(5, 0, 0)}, {"zil_130_", 1, 0, Vec3(0, 5, 0)}},
         Vec3(0, 0, 5),
         "GetNearestLuxfieldPlayer(0, 0, 0)",
         "0,5"},
        {"the player when strictly nearer",
         {{"uaz", 1, 0, Vec3(5, 0, 0)}},
         Vec3(4, 0, 0),
         "GetNearestLuxfieldPlayer(0, 0, 0)",
         "4,4"},
        {"a wreck is no first-team candidate",
         {{"uaz", 1, 100, Vec3(1, 0, 0)}, {"zil_130_", 1, 99, Vec3(3, 0, 0)}},
         Vec3(500, 0, 0),
         "GetNearestLuxfieldPlayer(0, 0, 0)",
         "3,3"},
        {"but a second-team wreck is found",
         {{"bmw", 2, 100, Vec3(1, 0, 0)}, {"audi_tt", 2, 0, Vec3(3, 0, 0)}},
         Vec3(500, 0, 0),
         "GetNearestNoxfieldPlayer(0, 0, 0)",
         "1,1"},
        {"nothing beyond 10000",
         {{"uaz", 1, 0, Vec3(10001, 0, 0)}},
         Vec3(0, 20000, 0),
         "GetNearestLuxfieldPlayer(0, 0, 0)",
         "none"},
        {"10000 itself is in reach",
         {{"uaz", 1, 0, Vec3(10000, 0, 0)}},
         Vec3(0, 20000, 0),
         "GetNearestLuxfieldPlayer(0, 0, 0)",
         "10000,10000"},
        {"the narrow search looks at five opponents, then the player",
         {{"bmw", 2, 0, Vec3(9, 0, 0)},
          {"bmw", 2, 0, Vec3(9, 0, 0)},
          {"bmw", 2, 0, Vec3(9, 0, 0)},
          {"bmw", 2, 0, Vec3(9, 0, 0)},
          {"bmw", 2, 0, Vec3(9, 0, 0)},
          {"uaz", 1, 0, Vec3(2, 0, 0)},
          {"traffic", 4, 0, Vec3(1, 0, 0)}},
         Vec3(500, 0, 0),
         "GetNearestLuxfieldPlayer(0, 0, 0, false)",
         "500,500"},
        {"the wide search takes traffic too",
         {{"bmw", 2, 0, Vec3(9, 0, 0)},
          {"bmw", 2, 0, Vec3(9, 0, 0)},
          {"bmw", 2, 0, Vec3(9, 0, 0)},
          {"bmw", 2, 0, Vec3(9, 0, 0)},
          {"bmw", 2, 0, Vec3(9, 0, 0)},
          {"uaz", 1, 0, Vec3(2, 0, 0)},
          {"traffic", 4 | 2, 100, Vec3(1, 0, 0)}},
         Vec3(500, 0, 0),
         "GetNearestLuxfieldPlayer(0, 0, 0, 0)",
         "1,1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetOpponents(c.opponents);
        // The player moves each case and competes with the opponents.
        m_player->SetPosition(c.player);
        // 256 bytes hold kAsk with the longest call among the cases.
        char source[256];
        std::snprintf(source, sizeof(source), kAsk, c.call);
        EXPECT_EQ(Run(source), std::vector<std::string>{c.expected});
    }

    // The vehicle itself comes back.
    SetOpponents({{"uaz", 1, 0, Vec3(5, 0, 0)}});
    // The fourth result must print as the same object text as the level's first vehicle.
    EXPECT_EQ(Run("local _, _, _, v = GetNearestLuxfieldPlayer(0, 0, 0) Tick(PointerToString(v))"),
              std::vector<std::string>{ObjectToText(m_level->m_vehicles[0].Get())});
}

// Only the first five vehicles count toward IsLightLeft (flag 1) and IsDarkLeft (flag 2), and only
// those below 100 damage. GetAICount counts all six. At first the three uaz are at 100, 150 and
// 100 and the bmw at 99.9 is alive, giving 0 and 1. After the changes below, uaz 4 at 0 lives and
// bmw 1 at 100 is wrecked, giving 1 and 0. The sixth vehicle, zil at 0, never counts.
TEST_F(EnemyFunctions, TeamsLeftCountTheFirstFiveOpponentsStillInTheRace)
{
    SetOpponents({{"uaz", 1, 100, Vec3()},
                  {"bmw", 2, 99.9f, Vec3()},
                  {"uaz", 1, 150, Vec3()},
                  {"bmw", 2, 100, Vec3()},
                  {"uaz", 1, 100, Vec3()},
                  {"zil_130_", 1, 0, Vec3()}});
    const char* const kAsk = "Tick(IsLightLeft()) Tick(IsDarkLeft()) Tick(GetAICount())";
    EXPECT_EQ(Run(kAsk), (std::vector<std::string>{"0", "1", "6"}));
    m_level->m_vehicles[1]->m_damage = 100;
    m_level->m_vehicles[4]->m_damage = 0;
    EXPECT_EQ(Run(kAsk), (std::vector<std::string>{"1", "0", "6"}));
    // With the level gone, all three report 0 and the nearest search returns no values at all.
    delete m_level;
    EXPECT_EQ(Run(kAsk + std::string(" Tick(select('#', GetNearestNoxfieldPlayer(0, 0, 0)))")),
              (std::vector<std::string>{"0", "0", "0", "0"}));
}

// A panel name such as 'uaz_469' and a model name such as 'uaz' both find the uaz at 40. A name
// with no vehicle gives damage 0 and not dead. 'gaz_z110' and the call with no argument both
// answer for the player, at 100 damage.
TEST_F(EnemyFunctions, DamageAndDefeatByPanelOrModelName)
{
    SetOpponents({{"uaz", 1, 40, Vec3()}, {"bmw", 2, 100, Vec3()}, {"uaz", 1, 100, Vec3()}});
    m_player->m_damage = 100;
    EXPECT_EQ(Run("Tick(GetAIDamage('uaz_469')) Tick(GetAIDamage('uaz')) Tick(GetAIDamage('volk_t'))\n"
                  "Tick(tostring(IsPlayerDead('uaz_469'))) Tick(tostring(IsPlayerDead('bmw_i745')))\n"
                  "Tick(tostring(IsPlayerDead('gaz_z110'))) Tick(tostring(IsPlayerDead('nobody')))\n"
                  "Tick(tostring(IsPlayerDead()))\n"),
              (std::vector<std::string>{"40", "40", "0", "false", "true", "true", "false", "true"}));
    // At 99 the player is alive, so dead begins at 100. A table argument makes IsPlayerDead return
    // nothing.
    m_player->m_damage = 99;
    EXPECT_EQ(Run("Tick(tostring(IsPlayerDead())) Tick(select('#', IsPlayerDead({})))"),
              (std::vector<std::string>{"false", "0"}));
}

// Each function takes its vehicle from StringToPointer. The crate, a plain game object, gets no
// results from the getters, and the setters leave the player untouched.
TEST_F(EnemyFunctions, VehicleFunctionsTakeTheirVehicle)
{
    CPRefPtr<CPCar> car(new CPCar(m_player.Get()));
    car->m_speed = 12.5f;
    m_player->m_car = car;
    m_player->m_abilityCount = 2;
    // Turned a quarter turn about z, the vehicle heads along +x.
    m_player->SetRotation(QuaternionRotationMatrix(MatrixRotationZ(1.5707964f)));
    CPRefPtr<CPGameObject> crate(new CPGameObject("crate"));
    const std::string prelude = "local v = StringToPointer('" + ObjectToText(m_player.Get()) +
                                "')\nlocal c = StringToPointer('" + ObjectToText(crate.Get()) + "')\n";
    // SetAbilitiesCountAI(v, 5.9) stores 5, as the count check below shows. The heading is printed
    // in thousandths with +0.5 before formatting, so (1, 0, 0) prints as '1000 0 0'.
    const auto ticks =
        Run(prelude + "Tick(ActivateAbilitiesAI(v)) SetAbilitiesCountAI(v, 5.9) Tick(ActivateAbilitiesAI(v))\n"
                      "Tick(GetPlayerSpeedAI(v))\n"
                      "local x, y, z = GetPlayerDirectionAI(v)\n"
                      "Tick(string.format('%d %d %d', x * 1000 + 0.5, y * 1000 + 0.5, z * 1000 + 0.5))\n"
                      "Tick(select('#', ActivateAbilitiesAI(c)) + select('#', GetPlayerSpeedAI(c)) +\n"
                      "     select('#', GetPlayerDirectionAI(c)))\n"
                      "SetAbilitiesCountAI(c, 9) PlayerNitroAI(c, 5)\n");
    EXPECT_EQ(ticks, (std::vector<std::string>{"2", "5", "12.5", "1000 0 0", "0"}));
    EXPECT_EQ(m_player->m_abilityCount, 5);
    // Calls made on the crate started nothing on the player's vehicle.
    EXPECT_FALSE(m_player->m_noThrottle);

    // With a strength the push along the heading starts.
    Run(prelude + "PlayerNitroAI(v, 7)\n");
    // With a strength given, the push starts: m_noThrottle is set, and the car holds strength 7
    // with its push time at 0.
    EXPECT_TRUE(m_player->m_noThrottle);
    EXPECT_FLOAT_EQ(car->GetPushStrength(), 7);
    EXPECT_FLOAT_EQ(car->PushTime(), 0);
    m_player->m_car.Reset();
}

// Sources under "north" at 20, 30 and 35 from the player (kind true), one at
// 30 of the other kind; mission 1 draws from a list with a gap from 40 on.
class EnemySources : public EnemyFunctions {
protected:
    // The helper places each source dx along x from the player at (100, 50, 0). The second source
    // is then moved to (100, 80, 0), which puts it 30 away along y.
    void SetUp() override
    {
        EnemyFunctions::SetUp();
        const auto source = [](float dx, bool kind, const char* kinds) {
            CPEnemySource s;
            s.position = Vec3(100 + dx, 50, 0);
            s.kind = kind;
            s.enemyKinds = WeightedNameList::Parse(kinds);
            return s;
        };
        m_data.m_enemySources["north"] = {source(20, true, "near,100"), source(0, false, "other,100"),
                                          source(30, true, "a30,100"), source(35, true, "a,50;b35,30")};
        m_data.m_enemySources["north"][1].position = Vec3(100, 80, 0);
        CPMissionCheckpoint mission;
        mission.enemyKinds = WeightedNameList::Parse("first,20;second,20");
        m_data.m_checkpoints = {mission};
    }
};

// Each source sits along y, dx from the player, so its distance is exactly dx. A first argument of
// 1 matches kind true, while false matches no source here.
TEST_F(EnemySources, ASourceIsNearStrictlyBetween25And40)
{
    const struct {
        float dx;
        const char* expected;
    } cases[] = {{25, "false"}, {25.01f, "true"}, {30, "true"}, {39.99f, "true"}, {40, "false"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dx);
        CPEnemySource source;
        source.position = Vec3(100, 50 + c.dx, 0);
        source.kind = true;
        m_data.m_enemySources["east"] = {source};
        EXPECT_EQ(Run("Tick(tostring(IsEnemySourceNear(1, 'east'))) Tick(tostring(IsEnemySourceNear(false, "
                      "'east')))"),
                  (std::vector<std::string>{c.expected, "false"}));
    }
    // An unknown key gives false, and a table as the key returns no values.
    EXPECT_EQ(Run("Tick(tostring(IsEnemySourceNear(true, 'west'))) Tick(select('#', IsEnemySourceNear(true, {})))"),
              (std::vector<std::string>{"false", "0"}));
}

// GetEnemyType returns a name, whether a near source supplied it, and the x, y of that source or
// else of the player at (100, 50).
TEST_F(EnemySources, EnemyTypesComeFromANearSourceElseFromTheMission)
{
    const char* const kAsk = "local name, near, x, y = GetEnemyType(%s)\n"
                             "Tick(name .. ',' .. tostring(near) .. ',' .. x .. ',' .. y)\n";
    // After seed 1 the generator draws 41, 18467, 6334, ...
    const struct {
        const char* arguments;
        const char* expected;
        int nextDraw;
    } cases[] = {
        // Candidates at 30 and 35: 41 picks the second, 67 falls in "b35".
        {"'north', true", "b35,true,135,50", 6334},
        // No source under the key "1": mission 1, where 41 lands in the gap.
        {"1, false", ",false,100,50", 18467},
        // Missions that do not exist give nothing and draw nothing.
        {"0, false", ",false,100,50", 41},
        {"2, false", ",false,100,50", 41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        Platform::Srand(1);
        char source[256];
        std::snprintf(source, sizeof(source), kAsk, c.arguments);
        EXPECT_EQ(Run(source), std::vector<std::string>{c.expected});
        // The next draw shows how many draws the call used: two for a source pick, one for a
        // mission, none when the mission does not exist.
        EXPECT_EQ(Platform::Rand(), c.nextDraw);
    }
    // With draws that fall inside the mission's list.
    m_data.m_checkpoints[0].enemyKinds = WeightedNameList::Parse("first,20;second,30");
    Platform::Srand(1);
    EXPECT_EQ(Run("Tick((GetEnemyType(1, false)))"), std::vector<std::string>{"second"});

    // For any name, GetEnemyData returns five values: 0 in the first and third places and empty
    // strings elsewhere. AddEnemy returns nothing.
    EXPECT_EQ(Run("Tick(select('#', GetEnemyData('anything'))) Tick(table.concat({GetEnemyData('x')}, '|'))\n"
                  "Tick(select('#', AddEnemy('tank', 1, 2)))\n"),
              (std::vector<std::string>{"5", "0||0||", "0"}));
}

TEST_F(EnemyFunctions, SpawnPointsNearThePlayerOrTheGivenPoint)
{
    m_level->m_groundWidth = 400;
    m_level->m_groundDepth = 200;
    // Moving fast, with a point given: the side is 2, and its quarter has no
    // whole part to draw from.
    m_level->m_playerSpeed = 3;
    // Every seed gives (10+2, -20+2), so with a point given this result does not depend on the
    // random draw.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        Platform::Srand(seed);
        EXPECT_EQ(Run("local ok, x, y = GetPositionForEnemy(nil, 0, 'given', 10, -20)\n"
                      "Tick(tostring(ok) .. ',' .. x .. ',' .. y)\n"),
                  std::vector<std::string>{"true,12,-18"});
    }
    EXPECT_EQ(Run("local ok, x, y = GetPositionForEnemy(nil, 0, 'given', 179, 0)\n"
                  "Tick(tostring(ok) .. ',' .. x .. ',' .. y)\n"),
              std::vector<std::string>{"false,181,2"})
        << "beyond the level's margin of 20";

    // Standing still: a point on the border of a square of side 8.
    m_level->m_playerSpeed = 0;
    // Offsets are read relative to the player at (100, 50).
    for (unsigned seed = 1; seed <= 20; ++seed) {
        Platform::Srand(seed);
        const auto ticks = Run("local ok, x, y = GetPositionForEnemy(nil, 8)\n"
                               "Tick(tostring(ok)) Tick(x - 100) Tick(y - 50)\n");
        ASSERT_EQ(ticks.size(), 3u);
        EXPECT_EQ(ticks[0], "true");
        const float dx = std::stof(ticks[1]);
        const float dy = std::stof(ticks[2]);
        EXPECT_TRUE(std::fabs(dx) == 4 || std::fabs(dy) == 4) << dx << ", " << dy;
        EXPECT_TRUE(dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4) << dx << ", " << dy;
    }
    // A side below 1 gives no draw to divide by.
    EXPECT_EQ(Run("local ok, x, y = GetPositionForEnemy(nil, 0.5) Tick(tostring(ok))\n"),
              std::vector<std::string>{"true"});
}

// SetBonus drops a shot at (x, y, 0) when the first draw mod 100, seeded with the clock's
// milliseconds, is at most the chance times m_coefficientB. For example, chance 2 at 0.5 gives 1,
// so a draw of 1 drops; chance 3 at 0.3 gives 0.9, so it does not. Only mission index 0 reaches
// the single checkpoint here.
TEST_F(EnemyFunctions, BonusesDropByTheMissionsChanceOnAClockSeededDraw)
{
    // One weapons-table row for 'burst', the only bonus kind the mission lists, read by ReadTable.
    const std::string table = "burst sparks spark;0;0.5;10;30;1;1.0;none\n";
    CPRefPtr<CPWeaponsSystem> weapons(new CPWeaponsSystem);
    weapons->ReadTable(reinterpret_cast<const std::uint8_t*>(table.data()), static_cast<std::int32_t>(table.size()));
    CPMissionCheckpoint mission;
    mission.bonusChance = 0;
    mission.bonusKinds = WeightedNameList::Parse("burst,100");
    m_data.m_checkpoints = {mission};
    // Clock values whose first draw is 0 and 1.
    const auto firstDraw = [](std::uint32_t ms) {
        Platform::Srand(ms);
        return Platform::Rand() % 100;
    };
    // Searches upward from 0 for the smallest clock value whose first draw mod 100 is 0, then does
    // the same for 1.
    std::uint32_t drawsZero = 0;
    while (firstDraw(drawsZero) != 0)
        ++drawsZero;
    std::uint32_t drawsOne = 0;
    while (firstDraw(drawsOne) != 1)
        ++drawsOne;
    FakeClock clock;

    const struct {
        std::uint32_t ms;
        int chance;
        float coefficient;
        const char* mission;
        std::size_t drops;
    } cases[] = {
        {drawsZero, 0, 1, "0", 1},   {drawsOne, 0, 1, "0", 0},  {drawsOne, 1, 1, "0", 1},   {drawsOne, 2, 0.5f, "0", 1},
        {drawsOne, 3, 0.3f, "0", 0}, {drawsZero, 0, 1, "1", 0}, {drawsZero, 0, 1, "-1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + " " + c.mission);
        // Clears the previous case's shots, so the count covers only this run.
        weapons->ClearShots();
        m_data.m_checkpoints[0].bonusChance = c.chance;
        m_data.m_coefficientB = c.coefficient;
        clock.SetMilliseconds(c.ms);
        Run(std::string("SetBonus(7, 8, ") + c.mission + ")");
        ASSERT_EQ(weapons->GetLiveShots().size(), c.drops);
        if (c.drops) {
            EXPECT_EQ(weapons->GetLiveShots().front()->GetShotPosition(), Vec3(7, 8, 0));
        }
    }
    // Leaves no live shots behind after the weapons system is gone.
    weapons->ClearShots();
}

// GetAIPositions returns a count and a flat table with three entries per vehicle in
// m_data.m_aiPositions, so three vehicles give 9.
TEST_F(EnemyFunctions, TheRadarPlacesTheAIVehiclesAroundThePlayer)
{
    // The screen width is 800 for this test and restored when it ends.
    ScopedGlobal<std::int32_t> width(g_screenWidth, 800);
    m_level->m_groundWidth = 100;
    m_level->m_groundDepth = 200;
    const char* const kAsk =
        "local n, t = GetAIPositions()\n"
        "Tick(n)\n"
        "for k = 1, n, 3 do Tick(string.format('%.1f,%.1f,%s', t[k], t[k + 1], tostring(t[k + 2]))) end\n";
    EXPECT_EQ(Run(kAsk), std::vector<std::string>{"0"}) << "nothing fills the table in the game";

    // 500 / 200 pixels a unit; a yaw of a quarter turn turns nothing.
    m_data.m_aiPositions["uaz"] = Vec2(110, 30);
    m_data.m_aiPositions["bmw"] = Vec2(100, -10);
    m_data.m_aiPositions["audi_tt"] = Vec2(50, 50);
    const struct {
        float yaw;
        std::vector<std::string> expected;
    } cases[] = {
        {1.5707964f, {"9", "716.0,150.0,true", "850.0,250.0,false", "850.0,100.0,false"}},
        // A yaw of 0 turns a quarter turn clockwise: (10, 20) to (20, -10).
        {0, {"9", "741.0,75.0,true", "841.0,100.0,false", "850.0,225.0,false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaw);
        m_level->m_camera->SetYaw(c.yaw);
        std::vector<std::string> ticks = Run(kAsk);
        ASSERT_FALSE(ticks.empty());
        // Entries come back in the map's order, so the vehicle lines are sorted on both sides
        // while the count stays first.
        std::sort(ticks.begin() + 1, ticks.end());
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin() + 1, expected.end());
        EXPECT_EQ(ticks, expected);
    }
}

} // namespace
