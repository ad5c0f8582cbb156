#include "LauncherExtras/PRaceGameData.h"
#include "LauncherExtras/RaceLevelFunctions.h"
#include "Platform/System.h"
#include "ScriptApi/SaveFile.h"
#include "support/ScopedGuards.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <lua.hpp>

namespace {

using LauncherExtras::RaceSavedProgress;

// A race store with a profile, the race counters and records of levels 2
// (with a ghost track) and 10 (time only).
struct SavedRace {
    SavedRace()
    {
        data.m_profileName = "Ann";
        data.m_playerName = "Driver";
        data.SetNumRacesPassed(3);
        data.SetCurrentRace(2);
        data.GetRaceRecord(2)->time = 71.25f;
        data.GetRaceRecord(2)->medal = 1;
        data.GetRaceRecord(2)->name = "zil_130_";
        *data.GetRaceGhostTrack(2) = {{Vec3(1, 2, 3), Quaternion(0, 0, 0.6f, 0.8f), 0.05f},
                                      {Vec3(4, 5, 6), Quaternion(0, 0, 0, 1), 0.1f}};
        data.GetRaceRecord(10)->time = 99.5f;
    }
    CPRaceGameData data;
};

TEST(RaceSave, TheLayoutReadsBackWhatWasWritten)
{
    SavedRace saved;
    ScriptApi::SaveDate date;
    date.year = 2026;
    date.second = 7;
    const std::vector<std::uint8_t> bytes = LauncherExtras::WriteRaceSaveBytes(saved.data, date);
    // Names, date, two counters, ten records of 12 bytes, level 2's model
    // and its two 32-byte samples.
    EXPECT_EQ(bytes.size(), 4 + 3 + 4 + 6 + 16 + 8 + 10 * 12 + 4 + 8 + 2 * 32u);
    RaceSavedProgress read;
    std::string error;
    ASSERT_TRUE(LauncherExtras::ReadRaceSaveBytes(bytes.data(), bytes.size(), read, error)) << error;
    EXPECT_EQ(read.profileName, "Ann");
    EXPECT_EQ(read.date.second, 7);
    EXPECT_EQ(read.racesPassed, 3);
    EXPECT_EQ(read.currentRace, 2);
    EXPECT_FLOAT_EQ(read.records[1].time, 71.25f);
    EXPECT_EQ(read.records[1].model, "zil_130_");
    ASSERT_EQ(read.records[1].track.size(), 2u);
    EXPECT_FLOAT_EQ(read.records[1].track[0].rotation.z, 0.6f);
    EXPECT_FLOAT_EQ(read.records[1].track[1].time, 0.1f);
    EXPECT_FALSE(read.records[9].hasRun);
    EXPECT_FLOAT_EQ(read.records[9].time, 99.5f);

    // Applied to a store of the same profile: a record without a track keeps
    // the model and the track the store had.
    CPRaceGameData other;
    other.m_profileName = "Ann";
    other.GetRaceRecord(10)->name = "uaz";
    other.GetRaceGhostTrack(10)->resize(3);
    LauncherExtras::ApplyRaceSavedProgress(other, read, 4);
    EXPECT_EQ(other.m_currentSaveSlot, 4);
    EXPECT_EQ(other.GetNumRacesPassed(), 3);
    EXPECT_EQ(other.GetRaceRecord(2)->name, "zil_130_");
    EXPECT_EQ(other.GetRaceGhostTrack(2)->size(), 2u);
    EXPECT_FLOAT_EQ(other.GetRaceRecord(10)->time, 99.5f);
    EXPECT_EQ(other.GetRaceRecord(10)->name, "uaz");
    EXPECT_EQ(other.GetRaceGhostTrack(10)->size(), 3u);
}

// Every shorter file, a longer one, a negative count or name length, and a
// file of the game's layout are refused.
TEST(RaceSave, ShortLongAndForeignFilesAreRefused)
{
    SavedRace saved;
    const std::vector<std::uint8_t> bytes = LauncherExtras::WriteRaceSaveBytes(saved.data, {});
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        files.push_back({"cut at " + std::to_string(cut), {bytes.begin(), bytes.begin() + cut}});
    std::vector<std::uint8_t> longer = bytes;
    longer.push_back(0);
    files.push_back({"a byte after the end", longer});
    std::vector<std::uint8_t> negative = bytes;
    negative[0] = negative[1] = negative[2] = negative[3] = 0xFF;
    files.push_back({"a negative name length", negative});
    std::vector<std::uint8_t> badCount = bytes;
    const std::size_t firstCount = 4 + 3 + 4 + 6 + 16 + 8 + 8;
    badCount[firstCount + 3] = 0x80;
    files.push_back({"a negative sample count", badCount});
    files.push_back({"the game's layout", ScriptApi::WriteSaveBytes(saved.data, {})});
    for (const auto& [what, file] : files) {
        RaceSavedProgress read;
        std::string error;
        EXPECT_FALSE(LauncherExtras::ReadRaceSaveBytes(file.data(), file.size(), read, error)) << what;
        EXPECT_FALSE(error.empty()) << what;
    }
}

// The bindings over the slots: SaveGame takes the first free slot and keeps
// it, GetSaves lists the profile, LoadGame reads it back into the store.
TEST(RaceSave, SlotsThroughTheBindings)
{
    TempFolder folder;
    ScopedWorkingFolder working(folder.Path());
    SavedRace saved;
    lua_State* state = luaL_newstate();
    ASSERT_EQ(LauncherExtras::SaveGame(state), 1);
    EXPECT_TRUE(lua_toboolean(state, -1));
    EXPECT_EQ(saved.data.m_currentSaveSlot, 0);
    lua_settop(state, 0);
    ASSERT_EQ(LauncherExtras::GetSaves(state), 2);
    lua_rawgeti(state, 2, 1);
    EXPECT_STREQ(lua_tostring(state, -1), "Ann");
    lua_settop(state, 0);

    saved.data.GetRaceRecord(2)->time = 1;
    saved.data.GetRaceGhostTrack(2)->clear();
    saved.data.m_currentSaveSlot = -1;
    lua_pushstring(state, "SAVE0.SAV");
    LauncherExtras::LoadGame(state);
    EXPECT_EQ(saved.data.m_currentSaveSlot, 0);
    EXPECT_FLOAT_EQ(saved.data.GetRaceRecord(2)->time, 71.25f);
    EXPECT_EQ(saved.data.GetRaceGhostTrack(2)->size(), 2u);
    lua_close(state);
}

} // namespace
