/*
 * Tests the script functions over the player's profile in CPGameData: level medal records,
 * per-mode saved progress, medal and star times, score tables, and small score and difficulty
 * calls. Each test sets fields of m_data or of a newly created CPLevel, then runs a snippet
 * through Run. Run gives each script a fresh name and returns the Tick values it produced, and the
 * test compares those values and the stored fields.
 */
#include "ScriptFixture.h"

#include "Core/PSettingsManager.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"

namespace {

class ProfileFunctions : public ScriptFixture {
protected:
    void TearDown() override
    {
        // Deletes whatever level is current, including those the tests create with new and leave,
        // then drops the store before the fixture's own teardown.
        delete CPLevel::GetInstance();
        m_data.reset();
        ScriptFixture::TearDown();
    }

    std::vector<std::string> Run(const std::string& source)
    {
        // Clears the ticks first, so the result holds only this script's; the counter gives each
        // script a distinct name: test0, test1 and so on.
        s_ticks.clear();
        AddScript("test" + std::to_string(m_scripts++), source)->Update();
        return s_ticks;
    }

    ScopedGameFolder m_game;
    ScopedDefaultSettings m_settings;
    std::unique_ptr<CPGameData> m_data = std::make_unique<CPGameData>();
    int m_scripts = 0;
};

using Ticks = std::vector<std::string>;

TEST_F(ProfileFunctions, MedalRecordTakesABetterMedalOrTheSameMedalFaster)
{
    // Levels are numbered as the loader numbers "level1" to "level15": level 3
    // keeps record 2.
    Run("SetLevelMedalTime(3, 61, 1)");
    // Medal 4 is what an untouched record holds here and what a reset record returns to.
    EXPECT_EQ(m_data->m_levelRecords[2].medal, 4) << "no level, no record";

    auto* level = new CPLevel();
    level->m_playerModelName = "motorbike";
    level->m_recordedRun.resize(3);
    // After a taken offer, the record holds these three frames, the last at 0.15.
    level->m_recordedRun[2].time = 0.15f;
    const struct {
        float time;
        int medal;
        bool taken;
    } offers[] = {{61.0f, 1, true}, {61.0f, 1, false}, {60.0f, 1, true}, {10.0f, 2, false}};
    for (const auto& offer : offers) {
        SCOPED_TRACE(offer.time);
        EXPECT_EQ(Run("Tick(tostring(SetLevelMedalTime(3, " + std::to_string(offer.time) + ", " +
                      std::to_string(offer.medal) + ")))"),
                  Ticks{offer.taken ? "true" : "false"});
    }
    const CPLevelRecord& record = m_data->m_levelRecords[2];
    EXPECT_EQ(record.time, 60.0f);
    EXPECT_EQ(record.medal, 1);
    EXPECT_EQ(record.name, "motorbike");
    ASSERT_EQ(record.frames.size(), 3u);
    EXPECT_EQ(record.frames[2].time, 0.15f);
    EXPECT_EQ(Run("Tick(table.concat({GetLevelMedalTime(3)}, ','))"), Ticks{"60,1,motorbike"});

    // The second mode keeps how far under the slowest medal time the run came.
    level->m_medalTimes[2] = 120.0f;
    // In mode 1 the stored time is the slowest medal time minus the run, 120 - 100 = 20. Level 1's
    // record sits at index 15, after the fifteen first-mode records.
    EXPECT_EQ(Run("SetCurrentGameMode(1) Tick(tostring(SetLevelMedalTime(1, 100, 0))) Tick(GetLevelMedalTime(1))"),
              (Ticks{"true", "20"}));
    EXPECT_EQ(m_data->m_levelRecords[15].time, 20.0f);
}

// The last level keeps a record of its own; numbers the loader gives no
// level have none.
TEST_F(ProfileFunctions, LevelFifteenKeepsItsRecordAndOtherNumbersHaveNone)
{
    auto* level = new CPLevel();
    level->m_playerModelName = "motorbike";
    level->m_medalTimes[2] = 120.0f;
    // Level 15's first-mode record is index 14; its mode-1 record is index 29 and holds 120 - 100
    // = 20.
    EXPECT_EQ(Run("Tick(tostring(SetLevelMedalTime(15, 30, 0))) Tick(table.concat({GetLevelMedalTime(15)}, ','))"),
              (Ticks{"true", "30,0,motorbike"}));
    EXPECT_EQ(m_data->m_levelRecords[14].time, 30.0f);
    EXPECT_EQ(Run("SetCurrentGameMode(1) Tick(tostring(SetLevelMedalTime(15, 100, 1)))"), Ticks{"true"});
    EXPECT_EQ(m_data->m_levelRecords[29].time, 20.0f);
    EXPECT_EQ(m_data->m_levelRecords[0].medal, 4) << "the first level's records are another's";
    EXPECT_EQ(m_data->m_levelRecords[15].medal, 4);

    // 0, 16, -1 and 31 lie outside 1 to 15, so both calls return no values and the two counts join
    // to "00".
    for (const char* outside : {"0", "16", "-1", "31"})
        EXPECT_EQ(Run(std::string("Tick(select('#', SetLevelMedalTime(") + outside +
                      ", 1, 0)) .. select('#', GetLevelMedalTime(" + outside + ")))"),
                  Ticks{"00"})
            << outside;
}

TEST_F(ProfileFunctions, MedalCountsOnlyCountEarnedRecords)
{
    // Medals of the first mode, with times; a gold without time is not earned.
    const struct {
        float time;
        int medal;
    } records[] = {{10, 0}, {0, 0}, {12, 1}, {13, 1}, {14, 2}, {15, 3}, {16, -1}};
    for (std::size_t i = 0; i < std::size(records); ++i) {
        m_data->m_levelRecords[i].time = records[i].time;
        m_data->m_levelRecords[i].medal = records[i].medal;
    }
    m_data->m_levelRecords[15].time = 5; // the other mode's
    m_data->m_levelRecords[15].medal = 0;
    // GetMedalsCount counts first-mode records of exactly that medal with a nonzero time, e.g.
    // kind 1 gives 12 and 13, so 2. GetMedalsCount2 gives 2, 4 and 5 for kinds 0 to 2. This
    // matches counting that medal or a better one over both modes: for kind 1, the two timed
    // medal-0 records (10 and the other mode's 5) plus the two medal-1 records.
    EXPECT_EQ(Run("local t = {}\n"
                  "for _, kind in ipairs({0, 1, 2, 7, -1}) do\n"
                  "  t[#t + 1] = GetMedalsCount(kind) .. '/' .. GetMedalsCount2(kind)\n"
                  "end\n"
                  "Tick(table.concat(t, ' '))"),
              Ticks{"1/2 2/4 1/5 0/0 0/0"});
}

TEST_F(ProfileFunctions, ANewProfileResetsTheProgressAndTheSameOneNothing)
{
    m_data->m_profileName = "Ann";
    m_data->m_savedLevel = {4, 5};
    m_data->m_savedBike = {2, 2};
    m_data->m_savedGameMode = 1;
    m_data->m_currentSaveSlot = 3;
    m_data->m_currentMission = 6;
    m_data->m_racesPassed = {7, 8};
    m_data->m_levelRecords[20].medal = 0;
    m_data->m_levelRecords[20].time = 5;
    m_data->m_levelRecords[20].name = "bike";
    m_data->m_levelRecords[20].frames.resize(2);
    // The same name resets nothing, as the unchanged saved level and slot show.
    Run("SetProfileName('Ann')");
    EXPECT_EQ(m_data->m_savedLevel[1], 5);
    EXPECT_EQ(m_data->m_currentSaveSlot, 3);

    // A new name resets the saved level, bike, mode, slot, mission and each record's medal, time
    // and name, but keeps the records' frames and m_racesPassed. GetSavedLevel in mode 1 then
    // reads the reset value 1.
    EXPECT_EQ(Run("SetProfileName('Bob') SetCurrentGameMode(1) Tick(GetProfileName()) Tick(GetSavedLevel())"),
              (Ticks{"Bob", "1"}));
    EXPECT_EQ(m_data->m_savedLevel, (std::array<std::int32_t, 2>{1, 1}));
    EXPECT_EQ(m_data->m_savedBike, (std::array<std::int32_t, 2>{1, 1}));
    EXPECT_EQ(m_data->m_savedGameMode, 0);
    EXPECT_EQ(m_data->m_currentSaveSlot, -1);
    EXPECT_EQ(m_data->m_currentMission, 1);
    EXPECT_EQ(m_data->m_levelRecords[20].medal, 4);
    EXPECT_EQ(m_data->m_levelRecords[20].time, 0.0f);
    EXPECT_EQ(m_data->m_levelRecords[20].name, "");
    EXPECT_EQ(m_data->m_levelRecords[20].frames.size(), 2u);
    EXPECT_EQ(m_data->m_racesPassed, (std::array<std::int32_t, 2>{7, 8}));
}

TEST_F(ProfileFunctions, PerModeValuesFollowTheCurrentMode)
{
    // SetCurrentGameMode(5) is ignored, so the getters read the mode-1 values just set. Back in
    // mode 0, they give the untouched values 1, 0, 1 and 1.
    EXPECT_EQ(Run("SetCurrentGameMode(1) SetSavedLevel(3) SetSavedLevelOffset(4) SetSavedBike(2) "
                  "SetNumRacesPassed(6) SetSavedGameMode(1) SetCurrentGameMode(5)\n"
                  "Tick(table.concat({GetCurrentGameMode(), GetSavedLevel(), GetSavedLevelOffset(), GetSavedBike(), "
                  "GetNumRacesPassed(), GetSavedGameMode()}, ','))\n"
                  "SetCurrentGameMode(0)\n"
                  "Tick(table.concat({GetSavedLevel(), GetSavedLevelOffset(), GetSavedBike(), GetNumRacesPassed()}, "
                  "','))"),
              (Ticks{"1,3,4,2,6,1", "1,0,1,1"}));
}

TEST_F(ProfileFunctions, LevelTimesAndStars)
{
    // Without a level, SetMedalTimes does nothing and both getters return no values, ticked
    // together as "00".
    EXPECT_EQ(Run("SetMedalTimes(1, 2, 3) Tick(select('#', GetMedalTime(0)) .. select('#', GetStarsCount()))"),
              Ticks{"00"});
    auto* level = new CPLevel();
    level->m_starPickups.resize(4);
    level->m_starsCollected = 2;
    // GetStarsCount counts the four pickups and the string '3.5' is accepted. Index 3 for medal
    // times and -1 for star times return nothing.
    EXPECT_EQ(Run("SetMedalTimes(30, 40, 50) SetStarTimes(1.5, 2.5, '3.5')\n"
                  "Tick(table.concat({GetMedalTime(0), GetMedalTime(2), GetStarTime(1), GetStarTime(2), "
                  "GetStarsCount(), GetStarsCollected()}, ','))\n"
                  "Tick(select('#', GetMedalTime(3)) .. select('#', GetStarTime(-1)))"),
              (Ticks{"30,50,2.5,3.5,4,2", "00"}));
}

TEST_F(ProfileFunctions, RecordTablesKeepTheBestRoundAndShowTimesAsText)
{
    m_data->m_profileName = "Ann";
    // Only the first m_roundsNumber times count, so the best round is 65.25 of 70.5 and 65.25, and
    // 50 is left out.
    m_data->m_roundTimes = {70.5f, 65.25f, 50.0f};
    m_data->m_roundsNumber = 2; // the third round is not counted
    auto& table = m_data->m_scoreTables[1];
    table[0] = {"Bob", 1, 5, 25};
    m_data->m_scoreTables[1].resize(2);
    // Times show as minutes, seconds and hundredths: 65.25 s becomes "01:05:25", the same as Bob's
    // {1, 5, 25}. Table 2 reads m_scoreTables[1]: its blank second entry shows "|", Ann comes
    // third, and keep stays empty.
    EXPECT_EQ(Run("Tick(tostring(CheckPlayerRecords(2)))\n"
                  "local keep = {}\n"
                  "local t = GetRecords(2, keep)\n"
                  "for i, e in ipairs(t) do Tick(i .. '=' .. e[1] .. '|' .. e[2]) end\n"
                  "Tick(tostring(next(keep)))"),
              (Ticks{"true", "1=Bob|01:05:25", "2=|", "3=Ann|01:05:25", "nil"}));
    // Tables 7 and 0 give false, and GetRecords(9) gives an empty table.
    EXPECT_EQ(Run("Tick(tostring(CheckPlayerRecords(7))) Tick(tostring(CheckPlayerRecords(0))) Tick(#GetRecords(9))"),
              (Ticks{"false", "false", "0"}));
    m_data->m_roundTimes.clear();
    // With no round times nothing is added, and the table keeps its three entries.
    EXPECT_EQ(Run("Tick(tostring(CheckPlayerRecords(2)))"), Ticks{"false"});
    EXPECT_EQ(m_data->m_scoreTables[1].size(), 3u);
}

TEST_F(ProfileFunctions, ScoreStubsDifficultyAndPlayerName)
{
    m_data->m_score = 12;
    m_data->m_playerName = "motorbike";
    CPRefPtr<CPVehicleObject> vehicle(new CPVehicleObject());
    vehicle->m_modelName = "uaz";
    // AddScore returns its second argument, and nothing when called bare. GetScoreLine(1) gives an
    // empty name and 0. GetPlayerName reads m_playerName with no argument, gives "" for nil and
    // the model name for a vehicle. SetDifficulty(0) makes GetDifficulty false and 2 makes it
    // true. SetDifficult(true) and nil give 1 and 0.
    EXPECT_EQ(Run("Tick(GetScore()) Tick(AddScore(4, 'last')) Tick(select('#', AddScore()))\n"
                  "Tick(tostring(IsInTable(1))) Tick(select('#', SetScoreLine('a', 1, 2)))\n"
                  "Tick(table.concat({GetScoreLine(1)}, ','))\n"
                  "Tick(GetPlayerName()) Tick(GetPlayerName(nil) .. '|') Tick(GetPlayerName(StringToPointer('" +
                  ObjectToText(vehicle.Get()) +
                  "')))\n"
                  "SetDifficulty(0) Tick(tostring(GetDifficulty())) SetDifficulty(2) Tick(tostring(GetDifficulty()))\n"
                  "SetDifficult(true) Tick(GetDifficult()) SetDifficult(nil) Tick(GetDifficult())"),
              (Ticks{"12", "last", "0", "false", "0", ",0", "motorbike", "|", "uaz", "false", "true", "1", "0"}));
    // After SetDifficulty(2) the camera speed holds 2.
    EXPECT_EQ(g_cam_speed, 2);
}

} // namespace
