/*
 * Exercises the race save format and the script bindings that keep it in six save slots.
 * WriteRaceSaveBytes turns a CPRaceGameData and a date into bytes, ReadRaceSaveBytes parses them
 * into a RaceSavedProgress or refuses them with an error text, and ApplyRaceSavedProgress copies
 * that progress into a store under a given slot. The slot tests set a temporary folder as the
 * working folder before touching any slot file. They call SaveGame, GetSaves, LoadGame and
 * NewPlayer directly or through Lua and expect them to act on the store the test built.
 */
#include "Core/PFileReader.h"
#include "Core/PLog.h"
#include "LauncherExtras/PRaceGameData.h"
#include "LauncherExtras/RaceLevelFunctions.h"
#include "Platform/System.h"
#include "ScriptApi/SaveFile.h"
#include "support/ScopedGuards.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <array>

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
    // The expected size adds up to 237 bytes.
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
    // Level numbers in the store start at 1, so level 2 reads back as records[1] and level 10 as
    // records[9].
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
    // Slot 4 is passed so the next check can see that the slot number is stored.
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
    // An empty date is enough here because only the byte layout matters.
    const std::vector<std::uint8_t> bytes = LauncherExtras::WriteRaceSaveBytes(saved.data, {});
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    // Every prefix length from 0 to one short of the full file is tried, so a cut at any field
    // boundary or inside any field must be refused.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        files.push_back({"cut at " + std::to_string(cut), {bytes.begin(), bytes.begin() + cut}});
    std::vector<std::uint8_t> longer = bytes;
    longer.push_back(0);
    files.push_back({"a byte after the end", longer});
    std::vector<std::uint8_t> negative = bytes;
    // The first four bytes hold the profile name length; all set to 0xFF they read as -1 as a
    // signed 32-bit value.
    negative[0] = negative[1] = negative[2] = negative[3] = 0xFF;
    files.push_back({"a negative name length", negative});
    std::vector<std::uint8_t> badCount = bytes;
    // This sum is 49; the case below sets 0x80 in the fourth byte from there, which the case names
    // a negative sample count.
    const std::size_t firstCount = 4 + 3 + 4 + 6 + 16 + 8 + 8;
    badCount[firstCount + 3] = 0x80;
    files.push_back({"a negative sample count", badCount});
    // The game's own layout of the same store must not be taken for a race save.
    files.push_back({"the game's layout", ScriptApi::WriteSaveBytes(saved.data, {})});
    for (const auto& [what, file] : files) {
        RaceSavedProgress read;
        std::string error;
        EXPECT_FALSE(LauncherExtras::ReadRaceSaveBytes(file.data(), file.size(), read, error)) << what;
        // A refusal must also leave a message, not only return false.
        EXPECT_FALSE(error.empty()) << what;
    }
}

// The bindings over the slots: SaveGame takes the first free slot and keeps
// it, GetSaves lists the profile, LoadGame reads it back into the store.
TEST(RaceSave, SlotsThroughTheBindings)
{
    TempFolder folder;
    // Slot files are then written under the temporary folder instead of the real working folder.
    ScopedWorkingFolder working(folder.Path());
    SavedRace saved;
    lua_State* state = luaL_newstate();
    // With no saves yet, the first free slot is 0, and SaveGame pushes one boolean result.
    ASSERT_EQ(LauncherExtras::SaveGame(state), 1);
    EXPECT_TRUE(lua_toboolean(state, -1));
    EXPECT_EQ(saved.data.m_currentSaveSlot, 0);
    lua_settop(state, 0);
    // The second of GetSaves' two results is a table; its element 1 holds the profile name.
    ASSERT_EQ(LauncherExtras::GetSaves(state), 2);
    lua_rawgeti(state, 2, 1);
    EXPECT_STREQ(lua_tostring(state, -1), "Ann");
    lua_settop(state, 0);

    // Spoiling the time, the track and the slot lets LoadGame's restore show in the checks below.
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

// What each slot file holds now ("" for a free slot).
std::array<std::string, 6> SlotBytes()
{
    // A slot whose file fails to load stays an empty string, so a free slot compares unequal to a
    // written one.
    std::array<std::string, 6> slots;
    for (int slot = 0; slot < 6; ++slot) {
        CPFileReader reader(ScriptApi::SaveSlotPath(slot), false);
        if (SUCCEEDED(reader.Load()))
            slots[static_cast<std::size_t>(slot)].assign(reinterpret_cast<const char*>(reader.GetData()),
                                                         static_cast<std::size_t>(reader.GetSize()));
    }
    return slots;
}

// Builds a date one field at a time; fields not listed here keep their defaults.
ScriptApi::SaveDate Date(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                         std::uint16_t minute, std::uint16_t second)
{
    ScriptApi::SaveDate date;
    date.year = year;
    date.month = month;
    date.day = day;
    date.hour = hour;
    date.minute = minute;
    date.second = second;
    return date;
}

// The race store's save functions as a script calls them.
class RaceSaveSlots : public ::testing::Test {
protected:
    // The globals are registered so that Run can call the functions the way a script does.
    RaceSaveSlots()
    {
        lua_register(m_lua, "NewPlayer", LauncherExtras::NewPlayer);
        lua_register(m_lua, "SaveGame", LauncherExtras::SaveGame);
    }
    ~RaceSaveSlots() override { lua_close(m_lua); }

    // If the script fails, the Lua error message on top of the stack is reported.
    void Run(const char* code) { ASSERT_EQ(luaL_dostring(m_lua, code), 0) << lua_tostring(m_lua, -1); }

    // A slot holding `profile`'s progress, saved at the given date (the
    // store's own profile is put back after).
    void WriteSlot(int slot, const std::string& profile, const ScriptApi::SaveDate& date = {})
    {
        // The profile name is swapped only while the bytes are written, so the store the tests use
        // still belongs to its own profile.
        const std::string own = m_saved.data.m_profileName;
        m_saved.data.m_profileName = profile;
        EXPECT_TRUE(ScriptApi::WriteSaveSlotBytes(slot, LauncherExtras::WriteRaceSaveBytes(m_saved.data, date)));
        m_saved.data.m_profileName = own;
    }

    TempFolder m_folder;
    // Members are initialised in declaration order, so the folder exists and is the working folder
    // before the store and the Lua state are made.
    ScopedWorkingFolder m_working{m_folder.Path()};
    SavedRace m_saved;
    lua_State* m_lua = luaL_newstate();
};

// A new player is written to slot 0 when it is free or already the
// profile's; else to the first free slot; never over another profile.
TEST_F(RaceSaveSlots, NewPlayerWritesSlotZeroOrAFreeSlotAndNeverAnotherProfilesSave)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, const char*>> held; // slot, profile
        int written;                                   // -1: none
    } cases[] = {
        {"no saves", {}, 0},
        {"slot 0 holds this profile", {{0, "Ann"}, {1, "Cid"}}, 0},
        {"slots 0 and 1 hold others", {{0, "Cid"}, {1, "Dee"}, {3, "Eve"}}, 2},
        {"every slot holds another", {{0, "Cid"}, {1, "Dee"}, {2, "Eve"}, {3, "Fay"}, {4, "Gus"}, {5, "Hal"}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every slot is emptied before each case so that no case sees another case's files.
        for (int slot = 0; slot < 6; ++slot)
            ScriptApi::EmptySaveSlot(slot);
        for (const auto& [slot, profile] : c.held)
            WriteSlot(slot, profile);
        // Slot 4 is set beforehand to check that NewPlayer writes without changing the current
        // slot.
        m_saved.data.m_currentSaveSlot = 4;
        const std::array<std::string, 6> before = SlotBytes();
        LogCapture log;
        Run("NewPlayer('Bob')");
        EXPECT_EQ(m_saved.data.GetPlayerName(), "Bob");
        EXPECT_EQ(m_saved.data.m_currentSaveSlot, 4) << "the current slot stays";
        const std::array<std::string, 6> after = SlotBytes();
        for (int slot = 0; slot < 6; ++slot) {
            const auto i = static_cast<std::size_t>(slot);
            // Only the expected slot may change; with written -1 no slot changes at all.
            if (slot != c.written) {
                EXPECT_EQ(after[i], before[i]) << "slot " << slot << " is untouched";
                continue;
            }
            RaceSavedProgress read;
            std::string error;
            ASSERT_TRUE(LauncherExtras::ReadRaceSaveBytes(reinterpret_cast<const std::uint8_t*>(after[i].data()),
                                                          after[i].size(), read, error))
                << error;
            EXPECT_EQ(read.profileName, "Ann");
            EXPECT_EQ(read.playerName, "Bob");
            EXPECT_EQ(read.racesPassed, 3);
        }
        // With all six slots held by other profiles, exactly one log report is expected.
        if (c.written < 0) {
            ASSERT_EQ(log.Reports().size(), 1u) << log.Text();
            EXPECT_TRUE(log.Contains("every save slot holds a profile")) << log.Text();
        } else {
            EXPECT_TRUE(log.Reports().empty()) << log.Text();
        }
    }
}

// With every slot in use, SaveGame takes the slot whose date is nowhere
// later than the candidate's field by field, and keeps slot 0 otherwise.
TEST_F(RaceSaveSlots, SaveGameWithEverySlotUsedChoosesFieldByField)
{
    // In the first case slot 0 is 2005-3-10 12:30:40; slot 1's day 20 is later than 10, and slots
    // 2 to 5 have day 11, so none wins and slot 0 is kept. In the second case slot 3 matches slot
    // 0 except for second 39, so it is taken.
    struct Case {
        const char* what;
        ScriptApi::SaveDate dates[6];
        int chosen;
    } cases[] = {
        {"slot 1's day 20 is later than 10 though its month is earlier",
         {Date(2005, 3, 10, 12, 30, 40), Date(2005, 2, 20, 8, 0, 10), Date(2005, 3, 11, 12, 30, 40),
          Date(2005, 3, 11, 12, 30, 40), Date(2005, 3, 11, 12, 30, 40), Date(2005, 3, 11, 12, 30, 40)},
         0},
        {"slot 3 is earlier in every field",
         {Date(2005, 3, 10, 12, 30, 40), Date(2005, 2, 20, 8, 0, 10), Date(2005, 3, 11, 12, 30, 40),
          Date(2005, 3, 10, 12, 30, 39), Date(2005, 3, 11, 12, 30, 40), Date(2005, 3, 11, 12, 30, 40)},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All six slots hold another profile, "Cid", so there is no free slot and no slot of the
        // store's own profile.
        for (int slot = 0; slot < 6; ++slot)
            WriteSlot(slot, "Cid", c.dates[slot]);
        // A current slot of -1 makes SaveGame choose a slot itself.
        m_saved.data.m_currentSaveSlot = -1;
        const std::array<std::string, 6> before = SlotBytes();
        Run("saved = SaveGame()");
        lua_getglobal(m_lua, "saved");
        EXPECT_TRUE(lua_toboolean(m_lua, -1));
        lua_pop(m_lua, 1);
        EXPECT_EQ(m_saved.data.m_currentSaveSlot, c.chosen);
        const std::array<std::string, 6> after = SlotBytes();
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ(after[static_cast<std::size_t>(slot)] != before[static_cast<std::size_t>(slot)], slot == c.chosen)
                << "slot " << slot;
    }
}

} // namespace
