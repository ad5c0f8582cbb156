#include "ScriptFixture.h"

#include "Game/PGameData.h"
#include "Game/PGameObject.h"
#include "Game/PLevel.h"
#include "ScriptApi/LevelFunctions.h"

namespace {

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
        SCOPED_TRACE(c.time);
        const ScriptApi::SplitTime split = ScriptApi::SplitSeconds(c.time);
        EXPECT_EQ(split.minutes, c.minutes);
        EXPECT_EQ(split.seconds, c.seconds);
        EXPECT_EQ(split.hundredths, c.hundredths);
    }
}

class LevelFunctions : public ScriptFixture {
protected:
    void TearDown() override
    {
        delete CPLevel::GetInstance();
        m_data.reset();
        ScriptFixture::TearDown();
    }
    std::unique_ptr<CPGameData> m_data = std::make_unique<CPGameData>();
};

TEST_F(LevelFunctions, RoundTimesComeBackAsATableBesideTheirCount)
{
    m_data->m_roundTimes = {61.5f, 75.25f, 30.0f};
    m_data->m_roundIndex = 2;
    // Extra arguments do not move the table, and stay as they were.
    AddScript("rounds", "local keep = {}\n"
                        "local n, t = UpdateRoundsTime(keep, 'x', 3)\n"
                        "local parts = {n}\n"
                        "for i = 1, 40 do parts[#parts + 1] = tostring(t[i]) end\n"
                        "Tick(table.concat(parts, ','))\n"
                        "Tick(tostring(next(keep)))\n")
        ->Update();
    std::string expected = "40,1,1,50,true,1,15,25,true,0,30,0,false";
    for (int round = 4; round <= 10; ++round)
        expected += ",0,0,0,false";
    EXPECT_EQ(s_ticks, (std::vector<std::string>{expected, "nil"}));
}

TEST_F(LevelFunctions, CountersMissionAndBonusList)
{
    CPRefPtr<CPGameObject> a(new CPGameObject("a")), b(new CPGameObject("b"));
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
    EXPECT_EQ(s_ticks,
              (std::vector<std::string>{"4", "3", "12.5", "1", "7,0,9,2.5", "0", "0",
                                        "2:" + ObjectToText(b.Get()) + "=6," + ObjectToText(a.Get()) + "=7", "1"}));
    EXPECT_EQ(a->GetRefCount(), 2) << "the list's one entry of a";
    AddScript("clear", "ClearBonuses() Tick(GetBonusesCount())")->Update();
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 1);
}

TEST_F(LevelFunctions, InitLevelAnswersWhetherTheLevelLoadedAndReplacesTheOldOne)
{
    AddScript("levels", "Tick(tostring(InitLevel('no_such_level')))\n")->Update();
    CPLevel* first = CPLevel::GetInstance();
    ASSERT_NE(first, nullptr);
    AddScript("again", "Tick(tostring(InitLevel('no_such_level')))\nStopLevel()\n")->Update();
    EXPECT_NE(CPLevel::GetInstance(), nullptr);
    AddScript("delete", "DeleteLevel() DeleteLevel() StopLevel()\n")->Update();
    EXPECT_EQ(CPLevel::GetInstance(), nullptr);
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"false", "false"}));
}

} // namespace
