/*
 * Checks the save functions that scripts call (SaveGame, LoadGame, DeleteSave, GetSaves,
 * NewPlayer) against six slot files under data/saves in a scoped game folder. The scripts change
 * the fixture's CPGameData, which a test may replace with a fresh one before a run. Helpers fill a
 * profile with known progress, write a slot from raw bytes or from WriteSaveBytes, and read a slot
 * back through ReadSaveSlot. The tests cover a full round trip, the byte layout, refused files,
 * how a free or the oldest slot is chosen, which slot names are accepted, and a write that fails.
 */
#include "ScriptFixture.h"

#include "Game/PGameData.h"
#include "ScriptApi/SaveFile.h"

#include <filesystem>

namespace {

using namespace ScriptApi;

// Every field depends on the seed, so frames with different seeds differ byte for byte; Frame(2),
// for example, has position (2, 3, 4) and time 0.1, and in each frame the visible flags run 0, 1,
// 0, 1.
CPGhostFrame Frame(float seed)
{
    CPGhostFrame frame;
    frame.position = Vec3(seed, seed + 1, seed + 2);
    frame.rotation = Quaternion(0.5f, -0.5f, 0.25f, seed);
    frame.time = seed * 0.05f;
    for (int i = 0; i < 4; ++i) {
        frame.parts[i].position = Vec3(seed * i, -seed, 3.5f);
        frame.parts[i].rotation = Quaternion(0, static_cast<float>(i), 0, 1);
        frame.visible[i] = i % 2;
    }
    return frame;
}

bool SameFrames(const std::vector<CPGhostFrame>& a, const std::vector<CPGhostFrame>& b)
{
    // Compares whole frames with memcmp, the size check first; two empty vectors count as equal
    // without memcmp being reached.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

std::string Text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class SaveFunctions : public ScriptFixture {
protected:
    void TearDown() override
    {
        m_data.reset();
        ScriptFixture::TearDown();
    }

    // Runs a script once; what it ticked.
    std::vector<std::string> Run(const std::string& source)
    {
        s_ticks.clear();
        // Each run gets a new name (test0, test1, ...), is updated once, and returns only the
        // ticks it made, since s_ticks is cleared first.
        AddScript("test" + std::to_string(m_scripts++), source)->Update();
        return s_ticks;
    }

    void FillProgress(const std::string& profile)
    {
        // SetProfileName is used here rather than plain assignment; a later test shows that a
        // change of profile through it resets the current slot to -1.
        m_data->SetProfileName(profile);
        m_data->m_playerName = "motorbike";
        m_data->m_racesPassed = {3, 4};
        m_data->m_savedGameMode = 1;
        m_data->m_savedLevel = {2, 5};
        m_data->m_savedLevelOffset = {1, 2};
        m_data->m_savedBike = {3, 1};
        CPLevelRecord& ridden = m_data->m_levelRecords[0];
        ridden.time = 61.5f;
        ridden.medal = 1;
        ridden.name = "motorbike";
        ridden.frames = {Frame(1), Frame(2)};
        // Record 16 has a time and a medal but no name and no frames, so it is saved without a
        // run.
        CPLevelRecord& noRun = m_data->m_levelRecords[16];
        noRun.time = 20.0f;
        noRun.medal = 0;
    }

    void WriteSlot(int slot, const std::string& bytes)
    {
        m_game.Write("data/saves/save" + std::to_string(slot) + ".sav", bytes);
    }

    // A slot's file written for a profile with a date.
    void WriteSlot(int slot, const std::string& profile, const SaveDate& date)
    {
        // The profile name is swapped by plain assignment, not SetProfileName, so the current slot
        // is left alone while the file is written under `profile`.
        const std::string own = m_data->m_profileName;
        m_data->m_profileName = profile;
        WriteSlot(slot, Text(WriteSaveBytes(*m_data, date)));
        m_data->m_profileName = own;
    }

    std::string SlotProfile(int slot)
    {
        SavedProgress progress;
        std::string error;
        // Any state but Loaded, including a refused file, reads as "<free>".
        if (ReadSaveSlot(slot, progress, error) != SlotState::Loaded)
            return "<free>";
        return progress.profileName;
    }

    bool SlotExists(int slot) const
    {
        return std::filesystem::exists(m_game.Path() + "/data/saves/save" + std::to_string(slot) + ".sav");
    }

    ScopedGameFolder m_game;
    std::unique_ptr<CPGameData> m_data = std::make_unique<CPGameData>();
    int m_scripts = 0;
};

TEST_F(SaveFunctions, BothModesRoundTripAndARecordWithoutRunKeepsItsOldOne)
{
    FillProgress("Ann");
    Run("SaveGame()");
    ASSERT_TRUE(SlotExists(0));
    // Worked total: 7 + 13 + 16 + 36 + 360 + 13 + 320 = 765 bytes, where the nine values are the
    // two races passed, the game mode and the two each of level, offset and bike, all 4-byte
    // integers.
    const std::string bytes = m_game.Folder().ReadFile("data/saves/save0.sav");
    // Names, date, nine values, 30 records of 12 bytes, one run of two frames.
    EXPECT_EQ(bytes.size(), (4u + 3) + (4 + 9) + 16 + 36 + 30 * 12 + (4 + 9) + 2 * 160);

    // The same profile, so the load resets nothing first.
    m_data = std::make_unique<CPGameData>();
    // Assigned directly so the name matches the file's. Record 16 gets its own run to show that a
    // record saved without a run keeps it, and record 0 gets a name that the file's run must
    // replace.
    m_data->m_profileName = "Ann";
    CPLevelRecord& kept = m_data->m_levelRecords[16];
    kept.name = "old bike";
    kept.frames = {Frame(9)};
    m_data->m_levelRecords[0].name = "replaced";
    Run("LoadGame('save0.sav')");

    EXPECT_EQ(m_data->m_profileName, "Ann");
    EXPECT_EQ(m_data->m_playerName, "motorbike");
    EXPECT_EQ(m_data->m_currentSaveSlot, 0);
    EXPECT_EQ(m_data->m_racesPassed, (std::array<std::int32_t, 2>{3, 4}));
    EXPECT_EQ(m_data->m_savedGameMode, 1);
    EXPECT_EQ(m_data->m_savedLevel, (std::array<std::int32_t, 2>{2, 5}));
    EXPECT_EQ(m_data->m_savedLevelOffset, (std::array<std::int32_t, 2>{1, 2}));
    EXPECT_EQ(m_data->m_savedBike, (std::array<std::int32_t, 2>{3, 1}));
    const CPLevelRecord& ridden = m_data->m_levelRecords[0];
    EXPECT_EQ(ridden.time, 61.5f);
    EXPECT_EQ(ridden.medal, 1);
    EXPECT_EQ(ridden.name, "motorbike");
    EXPECT_TRUE(SameFrames(ridden.frames, {Frame(1), Frame(2)}));
    EXPECT_EQ(kept.time, 20.0f);
    EXPECT_EQ(kept.medal, 0);
    EXPECT_EQ(kept.name, "old bike");
    EXPECT_TRUE(SameFrames(kept.frames, {Frame(9)}));
    EXPECT_EQ(m_data->m_levelRecords[29].medal, 4);
}

TEST_F(SaveFunctions, FramesAreStoredLittleEndianFieldByField)
{
    m_data->m_levelRecords[0].time = 1.0f;
    m_data->m_levelRecords[0].name = "b";
    m_data->m_levelRecords[0].frames = {Frame(1)};
    // The date fields are 2-byte values from byte 8 on: the year's two bytes at 8 and 9, and the
    // seventh field, 40, at 20. The date ends at 24, and the nine values end at 60.
    const std::vector<std::uint8_t> bytes = WriteSaveBytes(*m_data, SaveDate{2005, 3, 4, 10, 12, 30, 40, 7});
    // Empty names, the date at 8, the first record at 60.
    EXPECT_EQ(bytes[8], 2005 & 0xFF);
    EXPECT_EQ(bytes[9], 2005 >> 8);
    EXPECT_EQ(bytes[20], 40);
    // Record 0 takes 12 bytes; its run follows at once as a 4-byte name length and the one-byte
    // name "b", so its first frame starts at 77.
    const std::size_t frame = 60 + 12 + 4 + 1;
    float value;
    // Offset 28 is past the 12-byte position and the 16-byte rotation; Frame(1) has time 0.05.
    std::memcpy(&value, &bytes[frame + 28], 4); // the frame's time
    EXPECT_EQ(value, 0.05f);
    std::int32_t flag;
    // Offset 148 is 32 bytes of position, rotation and time, plus four parts of 28 bytes, plus one
    // 4-byte flag: the second visible flag, which Frame sets to 1.
    std::memcpy(&flag, &bytes[frame + 148], 4); // "biker_front"
    EXPECT_EQ(flag, 1);
}

TEST_F(SaveFunctions, ShortCorruptOrOverlongFilesAreRefusedAndChangeNothing)
{
    FillProgress("Ann");
    m_data->m_levelRecords[29].frames = {Frame(5)};
    m_data->m_levelRecords[29].name = "last";
    const std::string valid = Text(WriteSaveBytes(*m_data, LocalSaveDate()));
    // Overwrites four bytes at `at` with `value`, low byte first.
    auto withInt = [&valid](std::size_t at, std::uint32_t value) {
        std::string bytes = valid;
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i));
        return bytes;
    };
    // 80 bytes: the two names "Ann" and "motorbike" with their lengths, the date, the nine values,
    // and 8 bytes into record 0, where its entry count sits.
    const std::size_t firstCount = 7 + 13 + 16 + 36 + 8;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut in a name", valid.substr(0, 5)},
        {"cut in an entry", valid.substr(0, valid.size() - 100)},
        {"name length -1", withInt(0, 0xFFFFFFFFu)},
        {"name length 0x7FFFFFFF", withInt(0, 0x7FFFFFFFu)},
        {"entry count -1", withInt(firstCount, 0xFFFFFFFFu)},
        {"entry count beyond the file", withInt(firstCount, 0x7FFFFFFFu)},
        {"a trailing byte", valid + '\0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh data with marker values; a refused file must leave all of
        // them as they are.
        m_data = std::make_unique<CPGameData>();
        m_data->m_profileName = "Keep";
        m_data->m_currentSaveSlot = 4;
        m_data->m_savedLevel = {7, 7};
        m_data->m_levelRecords[0].medal = 2;
        WriteSlot(1, c.bytes);
        m_log.Clear();
        // GetSaves gives the slot count first and then a table of names; index 2 is slot 1, which
        // a refused file leaves empty.
        Run("LoadGame('save1.sav') Tick(GetSaves() .. ':' .. select(2, GetSaves())[2])");
        EXPECT_EQ(s_ticks, (std::vector<std::string>{"6:"}));
        EXPECT_TRUE(m_log.Contains("save1.sav\" is refused")) << m_log.Text();
        EXPECT_EQ(m_data->m_profileName, "Keep");
        EXPECT_EQ(m_data->m_currentSaveSlot, 4);
        EXPECT_EQ(m_data->m_savedLevel[0], 7);
        EXPECT_EQ(m_data->m_levelRecords[0].medal, 2);
        // Record 0 keeps time 0 even in the cases with a valid start, where the file holds 61.5,
        // so nothing is applied before the whole file is checked.
        EXPECT_EQ(m_data->m_levelRecords[0].time, 0.0f);
    }
}

TEST_F(SaveFunctions, SaveGameTakesTheFirstFreeSlotAndKeepsIt)
{
    m_data->m_profileName = "Ann";
    // No folder at all: it is made, and slot 0 taken and kept.
    Run("SaveGame() SaveGame()");
    EXPECT_TRUE(SlotExists(0));
    EXPECT_FALSE(SlotExists(1));
    EXPECT_EQ(m_data->m_currentSaveSlot, 0);

    // Each SetProfileName resets the current slot, so Bob and Cid take the next free slots, 1 and
    // 2.
    for (const char* profile : {"Bob", "Cid"}) {
        m_data->SetProfileName(profile);
        Run("SaveGame()");
    }
    EXPECT_EQ(m_data->m_currentSaveSlot, 2);
    // An emptied slot is free again once the profile resets; the current
    // slot stays through the delete.
    Run("DeleteSave('save2.sav')");
    EXPECT_EQ(m_data->m_currentSaveSlot, 2);
    // The deleted slot's file is left in place but empty.
    EXPECT_EQ(m_game.Folder().ReadFile("data/saves/save2.sav"), "");
    m_data->SetProfileName("Dee");
    EXPECT_EQ(m_data->m_currentSaveSlot, -1);
    // Dee takes the emptied slot 2. GetSaves lists six names, an empty one for each free slot.
    Run("SaveGame() local n, t = GetSaves() Tick(n .. ':' .. table.concat(t, ','))");
    EXPECT_EQ(m_data->m_currentSaveSlot, 2);
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"6:Ann,Bob,Dee,,,"}));

    // A corrupt slot counts as free, and is reported.
    WriteSlot(3, "junk");
    m_data->SetProfileName("Eve");
    Run("SaveGame()");
    EXPECT_EQ(m_data->m_currentSaveSlot, 3);
    EXPECT_EQ(SlotProfile(3), "Eve");
    EXPECT_TRUE(m_log.Contains("save3.sav\" is refused")) << m_log.Text();
}

TEST_F(SaveFunctions, WithEverySlotUsedTheDatesAreComparedFieldByField)
{
    // Field order as WriteSaveBytes stores it; the fourth field is the day and the seventh the
    // second.
    const SaveDate later{2006, 1, 0, 1, 0, 0, 0, 0};
    const struct {
        const char* name;
        SaveDate slot1;
        SaveDate slot3;
        int chosen;
    } cases[] = {
        // Slot 1 is older, but its day 20 is after slot 0's 10th: not taken.
        {"earlier month, later day", {2005, 2, 0, 20, 8, 0, 10, 0}, later, 0},
        {"every field earlier or equal", later, {2005, 3, 0, 9, 12, 30, 30, 0}, 3},
        {"same minute, same second", later, {2005, 3, 0, 10, 12, 30, 40, 0}, 0},
    };
    // All six slots hold other profiles. Slots 2, 4 and 5 have the later date and slot 0 a fixed
    // one, so only slots 1 and 3 decide. Slot 3 wins when none of its fields is later than slot
    // 0's, and slot 0 stays chosen when slot 3's date equals it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_data->m_profileName = "New";
        // Reset each case so SaveGame has no current slot and must pick one.
        m_data->m_currentSaveSlot = -1;
        WriteSlot(0, "p0", SaveDate{2005, 3, 0, 10, 12, 30, 40, 0});
        WriteSlot(1, "p1", c.slot1);
        WriteSlot(2, "p2", later);
        WriteSlot(3, "p3", c.slot3);
        WriteSlot(4, "p4", later);
        WriteSlot(5, "p5", later);
        Run("SaveGame()");
        EXPECT_EQ(m_data->m_currentSaveSlot, c.chosen);
        EXPECT_EQ(SlotProfile(c.chosen), "New");
    }
}

TEST_F(SaveFunctions, ALoadedSlotIsTheOneSavedAgain)
{
    WriteSlot(3, "Ann", LocalSaveDate());
    // The upper-case name is accepted. Saving after the load writes to the loaded slot 3, not to
    // the free slot 0.
    Run("LoadGame('SAVE3.sav') SetSavedLevel(9) SaveGame()");
    EXPECT_EQ(m_data->m_currentSaveSlot, 3);
    EXPECT_FALSE(SlotExists(0));
    SavedProgress progress;
    std::string error;
    ASSERT_EQ(ReadSaveSlot(3, progress, error), SlotState::Loaded) << error;
    EXPECT_EQ(progress.savedLevel[0], 9);
}

TEST_F(SaveFunctions, OnlyTheSixSlotNamesAreAccepted)
{
    WriteSlot(0, "Ann", LocalSaveDate());
    // Out of range, negative, a path, an extra suffix, too short and zero-padded are each refused
    // for both loading and deleting.
    for (const char* name : {"save6.sav", "save-1.sav", "..\\..\\config.cfg", "save0.sav.bak", "sav", "save00.sav"}) {
        SCOPED_TRACE(name);
        m_log.Clear();
        Run(std::string("LoadGame('") + name + "') DeleteSave('" + name + "')");
        EXPECT_TRUE(m_log.Contains("is not a save slot")) << m_log.Text();
        EXPECT_EQ(m_data->m_profileName, "");
    }
    EXPECT_EQ(SlotProfile(0), "Ann");
    // Slot 0 is the only entry left in the folder, so the refused deletes removed nothing and the
    // refused names created nothing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_game.Path() + "/data/saves"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(SaveFunctions, NewPlayerNeverOverwritesAnotherProfile)
{
    m_data->m_profileName = "Ann";
    // After each NewPlayer, the slots show where the Ann profile went: slot 0 first, no second
    // copy in slot 1, and then slot 2 once slots 0 and 1 hold other profiles. The current slot
    // stays -1 every time.
    Run("NewPlayer('motorbike')");
    EXPECT_EQ(SlotProfile(0), "Ann");
    EXPECT_EQ(m_data->m_playerName, "motorbike");
    EXPECT_EQ(m_data->m_currentSaveSlot, -1);
    Run("NewPlayer('motorbike')");
    EXPECT_FALSE(SlotExists(1));

    WriteSlot(0, "Bob", LocalSaveDate());
    WriteSlot(1, "Cid", LocalSaveDate());
    Run("NewPlayer('motorbike')");
    EXPECT_EQ(SlotProfile(0), "Bob");
    EXPECT_EQ(SlotProfile(2), "Ann");
    EXPECT_EQ(m_data->m_currentSaveSlot, -1);
}

TEST_F(SaveFunctions, AWriteThatFailsIsReportedAndTellsTheScript)
{
    m_data->m_profileName = "Ann";
    EXPECT_EQ(Run("Tick(tostring(SaveGame()))"), std::vector<std::string>{"true"}) << "written";
    // A slot that cannot be written: the script hears it as well as the log.
    std::filesystem::remove_all(m_game.Path() + "/data/saves");
    // A plain file stands where the folder should be, so the slot cannot be written; SaveGame
    // returns false, logs it, and the file is left untouched.
    m_game.Write("data/saves", "a file where the folder belongs");
    EXPECT_EQ(Run("Tick(tostring(SaveGame()))"), std::vector<std::string>{"false"});
    EXPECT_TRUE(m_log.Contains("cannot be")) << m_log.Text();
    EXPECT_EQ(m_game.Folder().ReadFile("data/saves"), "a file where the folder belongs");
}

} // namespace
