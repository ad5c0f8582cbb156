/*
 * Tests the script functions for round times, checkpoints, bonuses, level lifetime and track-line
 * queries, plus SplitSeconds called directly. The fixture tests run Lua through
 * AddScript(...)->Update() and compare the strings each script passes to Tick, gathered in
 * s_ticks. Every test gets a fresh CPGameData, and TearDown deletes whatever CPLevel instance a
 * test or script left, so tests that make a level with new never delete it themselves.
 */
#include "ScriptFixture.h"

#include "Core/PGlobalTimer.h"
#include "Game/PGameData.h"
#include "Game/PGameObject.h"
#include "Game/PLevel.h"
#include "Game/TrackLine.h"
#include "ScriptApi/LevelFunctions.h"

namespace {

// Hundredths are cut, not rounded: 59.999 gives 0:59 and 99 rather than carrying to a minute, and
// 3600 gives 60 minutes because minutes are not folded into hours.
TEST(SplitSeconds, WholeMinutesSecondsAndTruncatedHundredths)
{
    const struct {
        float time;
        int minutes, seconds, hundredths;
    } cases[] = {
        {61.5f, 1, 1, 50},   {75.25f, 1, 15, 25}, {30.0f, 0, 30, 0},     {59.999f, 0, 59, 99},
        {3600.0f, 60, 0, 0}, {0.0f, 0, 0, 0},     {-61.5f, 0, -61, -50}, // negative fields, kept as they come
    };
    for (const auto& c : cases) {
        // Labels each failure with its time, since the loop goes on through every case after one
        // fails.
        SCOPED_TRACE(c.time);
        const ScriptApi::SplitTime split = ScriptApi::SplitSeconds(c.time);
        EXPECT_EQ(split.minutes, c.minutes);
        EXPECT_EQ(split.seconds, c.seconds);
        EXPECT_EQ(split.hundredths, c.hundredths);
    }
}

class LevelFunctions : public ScriptFixture {
protected:
    // Deleting the instance when no level exists does nothing, so tests that never make one take
    // the same path.
    void TearDown() override
    {
        delete CPLevel::GetInstance();
        m_data.reset();
        ScriptFixture::TearDown();
    }
    // Built anew before each test body, so round times, checkpoints and coefficients set by one
    // test never reach the next.
    std::unique_ptr<CPGameData> m_data = std::make_unique<CPGameData>();
};

TEST_F(LevelFunctions, RoundTimesComeBackAsATableBesideTheirCount)
{
    m_data->m_roundTimes = {61.5f, 75.25f, 30.0f};
    // Rounds before this index are flagged true: rounds 1 and 2 are, round 3 is not.
    m_data->m_roundIndex = 2;
    // Extra arguments do not move the table, and stay as they were.
    AddScript("rounds", "local keep = {}\n"
                        "local n, t = UpdateRoundsTime(keep, 'x', 3)\n"
                        "local parts = {n}\n"
                        "for i = 1, 40 do parts[#parts + 1] = tostring(t[i]) end\n"
                        "Tick(table.concat(parts, ','))\n"
                        "Tick(tostring(next(keep)))\n")
        ->Update();
    // The table always holds ten rounds of minutes, seconds, hundredths and flag, so the count is
    // 40; 61.5 gives 1,1,50, and rounds with no time come back as zeros and false.
    std::string expected = "40,1,1,50,true,1,15,25,true,0,30,0,false";
    for (int round = 4; round <= 10; ++round)
        expected += ",0,0,0,false";
    EXPECT_EQ(s_ticks, (std::vector<std::string>{expected, "nil"}));
}

TEST_F(LevelFunctions, CountersMissionAndBonusList)
{
    CPRefPtr<CPGameObject> a(new CPGameObject("a")), b(new CPGameObject("b"));
    // Only index 0 is valid, and the field left unset comes back as 0.
    m_data->m_checkpoints.resize(1);
    m_data->m_checkpoints[0].value = 2.5f;
    m_data->m_checkpoints[0].first = 7;
    m_data->m_checkpoints[0].third = 9;
    const std::string objects = "local a = StringToPointer('" + ObjectToText(a.Get()) + "')\n" +
                                "local b = StringToPointer('" + ObjectToText(b.Get()) + "')\n";
    AddScript("counters", objects + "SetCurrentRace(4) Tick(GetCurrentMission())\n"
                                    "SetNumRounds(3.9) Tick(GetRoundsNumber())\n"
                                    "SetRoundTime(12.5) Tick(GetRoundTime())\n"
                                    "Tick(GetCheckPointsCount())\n"
                                    "Tick(table.concat({GetCheckPointInfo(0)}, ','))\n"
                                    "Tick(select('#', GetCheckPointInfo(1)))\n"
                                    "Tick(select('#', GetCheckPointInfo(-1)))\n"
                                    "AddBonus(a, 5) AddBonus(b, 6) AddBonus(a, 7) AddBonus(nil, 8)\n"
                                    "EraseBonus(a) EraseBonus(StringToPointer('0'))\n"
                                    "local list = GetBonusList()\n"
                                    "Tick(GetBonusesCount() .. ':' .. PointerToString(list[1][1]) .. '=' .. "
                                    "list[1][2] .. ',' .. PointerToString(list[2][1]) .. '=' .. list[2][2])\n"
                                    "Tick(GetSplineLineCount())\n")
        ->Update();
    // SetNumRounds(3.9) reads back as 3; checkpoints 1 and -1 return nothing. Bonuses keep
    // insertion order and duplicates: nil is skipped, EraseBonus(a) drops only the earlier a
    // entry, and the null pointer erases nothing, leaving b=6 then a=7.
    EXPECT_EQ(s_ticks,
              (std::vector<std::string>{"4", "3", "12.5", "1", "7,0,9,2.5", "0", "0",
                                        "2:" + ObjectToText(b.Get()) + "=6," + ObjectToText(a.Get()) + "=7", "1"}));
    EXPECT_EQ(a->GetRefCount(), 2) << "the list's one entry of a";
    // ClearBonuses releases the list's references, leaving each object with only the test's own.
    AddScript("clear", "ClearBonuses() Tick(GetBonusesCount())")->Update();
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 1);
}

TEST_F(LevelFunctions, InitLevelAnswersWhetherTheLevelLoadedAndReplacesTheOldOne)
{
    // A missing level file makes InitLevel answer false, yet an instance is still created.
    AddScript("levels", "Tick(tostring(InitLevel('no_such_level')))\n")->Update();
    CPLevel* first = CPLevel::GetInstance();
    ASSERT_NE(first, nullptr);
    AddScript("again", "Tick(tostring(InitLevel('no_such_level')))\nStopLevel()\n")->Update();
    EXPECT_NE(CPLevel::GetInstance(), nullptr);
    // Repeated DeleteLevel and a StopLevel after it run without failing once the instance is gone.
    AddScript("delete", "DeleteLevel() DeleteLevel() StopLevel()\n")->Update();
    EXPECT_EQ(CPLevel::GetInstance(), nullptr);
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"false", "false"}));
}

TEST_F(LevelFunctions, LevelValuesTrackLineAndCheckpointsNeedALevel)
{
    // Each probe contributes its number of returned values, so "00000" means all five return
    // nothing.
    const std::string probes = "Tick(select('#', IsRaceStarted()) .. select('#', GetLevelSize()) .. "
                               "select('#', GetSplineLinePoint(0)) .. select('#', GetClosestLineCenter(0, 0, 0, 0)) .. "
                               "select('#', GetPlayerSplineAngle()))\n";
    AddScript("none", "StartLevel() SetLevelTime(5) SetUpdateTime(true) ClearLevelTimers() ShowCheckPoint()\n" + probes)
        ->Update();
    EXPECT_EQ(s_ticks, std::vector<std::string>{"00000"});

    // A level whose file was missing: it does not start, its values answer.
    s_ticks.clear();
    auto* level = new CPLevel;
    level->Load("no_such_level");
    // With coefficient 2, SetLevelTime(30) leaves a countdown of 60.
    m_data->m_coefficientD = 2;
    level->m_medalTimes[2] = 120;
    ASSERT_TRUE(m_data->SetCurrentGameMode(1));
    CPRefPtr<CPGameObject> cone(new CPGameObject("cone"));
    // Starts hidden so ShowCheckPoint's effect shows.
    cone->SetVisible(false);
    level->m_checkpoints.push_back({"1", 1, cone});
    level->m_currentCheckpoint = level->m_checkpoints.begin();
    // GetFullTime reads this global; it is put back to 0 afterwards so later tests start clean.
    g_runningTime = 12.5;
    AddScript("level", "StartLevel() SetLevelTime(30) Tick(select('#', GetLevelSize()))\n"
                       "SetUpdateTime(0) Tick(tostring(IsRaceStarted()))\n"
                       "SetUpdateTime(nil) Tick(tostring(IsRaceStarted()))\n"
                       "ClearLevelTimers() Tick(GetTime2()) Tick(GetFullTime())\n"
                       "ShowCheckPoint() ChangeCheckpointPosition(4, 5)\n" +
                           probes)
        ->Update();
    g_runningTime = 0;
    // SetUpdateTime(0) counts as started because 0 is true in Lua, nil does not; GetTime2 gives
    // the 120 in medal slot 2; only IsRaceStarted (one value) and GetLevelSize (two) answer,
    // giving "12000".
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"2", "true", "false", "120", "12.5", "12000"}));
    // StartLevel adds no kernel task for a level that failed to load.
    EXPECT_TRUE(m_kernel->RunningTasks().empty()) << "an unloaded level is not started";
    EXPECT_FLOAT_EQ(level->m_countdown, 60);
    EXPECT_EQ(level->m_currentCheckpointObject.Get(), cone.Get());
    EXPECT_TRUE(cone->IsVisible());
    EXPECT_FLOAT_EQ(cone->GetPosition().x, 4);
    EXPECT_FLOAT_EQ(cone->GetPosition().y, 5);
}

TEST_F(LevelFunctions, TrackLineQueriesWalkTheFirstLine)
{
    auto* level = new CPLevel;
    level->Load("no_such_level");
    // Eight points on a circle of radius 50, counter-clockwise from (50, 0).
    const float d = 35.36f;
    level->m_trackLines[0] = TrackLine::FromPoints({Vec3(50, 0, 1), Vec3(d, d, 1), Vec3(0, 50, 1), Vec3(-d, d, 1),
                                                    Vec3(-50, 0, 1), Vec3(-d, -d, 1), Vec3(0, -50, 1), Vec3(d, -d, 1)});
    // show formats each returned value to one decimal and ticks them joined by commas.
    AddScript("line",
              "local function show(...) local t = {...} for i = 1, #t do t[i] = string.format('%.1f', t[i]) end "
              "Tick(table.concat(t, ',')) end\n"
              "show(GetSplineLinePoint(0)) show(GetSplineLinePoint(2))\n"
              "show(GetClosestLineCenter(0, 48, 7, 0))\n"
              "show(GetClosestLineCenter(0, 48, 7, -1))\n"
              "show(GetClosestLineCenter(0, 48, 7, 1))\n"
              "Tick(select('#', GetClosestLineCenter(0, 0, 0, 0)))\n"
              "Tick(select('#', GetClosestLineCenter(50, 0, 0, 0)))\n"
              "show(GetSplineLinePoint(2147483647))\n"
              "show(GetClosestLineCenter(0, 48, 7, -2147483648))\n"
              "show(GetClosestLineCenter(0, 48, 7, 2147483647))\n")
        ->Update();
    // Near point 2 (0, 50), then one on in list order and one back; the
    // angle is the nearest segment's heading less a quarter turn. No point
    // lies within 20 of the centre, and the head is never the answer.
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"50.0,0.0,1.0", "0.0,50.0,1.0", "0.0,50.0,0.5,-4.3",
                                                 "-35.4,35.4,0.5,-3.5", "35.4,35.4,0.5,1.2", "0", "0",
                                                 // Huge indices and offsets come round the ring of
                                                 // eight at once: 7, then 0 and 1 on.
                                                 "35.4,-35.4,1.0", "0.0,50.0,0.5,-4.3", "-35.4,35.4,0.5,-3.5"}));
}

} // namespace
