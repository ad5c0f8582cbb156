/*
 * Tests the game-data store: strings, items and prebuilt set-ups read from the Data folder, the
 * progress and records that Load resets, mission checkpoints and enemy sources, score tables and
 * their scrambled save file, difficulty coefficients, round times and set-up prices. Each fixture
 * test makes a fresh temporary folder its working folder and captures the log, so a test can check
 * both the store's fields and what it reported. Files are written with forward-slash paths, but
 * the store names them in its reports with backslashes. The source-position lookup is a static
 * hook shared by every store, so it has to be cleared between tests.
 */
#include "Core/PFileReader.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Game/PGameData.h"
#include "Game/PGameObject.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// A store in a fresh installation folder, with the log captured.
class GameData : public ::testing::Test {
protected:
    // Members are built in declaration order, so m_folder exists before m_working takes its path.
    // Settings are restored here and again in the destructor, so a setting one test changes does
    // not carry into the next.
    GameData() : m_working(m_folder.Path()) { RestoreDefaultSettings(); }
    ~GameData() override
    {
        // The lookup is static, so a lambda installed by one test would otherwise still answer in
        // the next.
        CPGameData::SetSourcePositionLookup(nullptr);
        RestoreDefaultSettings();
    }

    // The path is relative to the temporary folder and uses forward slashes.
    void Write(const std::string& path, const std::string& text) { m_folder.WriteFile(path, text); }

    // Declaration order is also destruction order: m_data goes first, while the working folder and
    // the log capture still exist.
    TempFolder m_folder;
    ScopedWorkingFolder m_working;
    LogCapture m_log;
    CPGameData m_data;
};

// Gives the names in table order, so one expectation can check both which entries a table holds
// and their order.
std::vector<std::string> Names(const std::vector<CPScoreEntry>& entries)
{
    std::vector<std::string> names;
    for (const CPScoreEntry& entry : entries)
        names.push_back(entry.name);
    return names;
}

// Builds an entry whose time is minutes, seconds and hundredths; the score-table cases show them
// compared in that order.
CPScoreEntry Entry(const std::string& name, std::int32_t minutes, std::int32_t seconds, std::int32_t hundredths)
{
    CPScoreEntry entry;
    entry.name = name;
    entry.minutes = minutes;
    entry.seconds = seconds;
    entry.hundredths = hundredths;
    return entry;
}

// A new store registers itself as the singleton, and every score table holds seven unnamed entries
// at 999 minutes, so any real time beats them.
TEST_F(GameData, ANewStoreStartsWithEveryFieldDefined)
{
    EXPECT_EQ(CPGameData::GetInstance(), &m_data);
    for (const auto& table : m_data.m_scoreTables) {
        ASSERT_EQ(table.size(), 7u);
        for (const CPScoreEntry& entry : table) {
            EXPECT_EQ(entry.name, "");
            EXPECT_EQ(entry.minutes, 999);
        }
    }
    EXPECT_EQ(m_data.GetCurrentGameMode(), 0);
    EXPECT_EQ(m_data.m_roundsNumber, 1);
    EXPECT_EQ(m_data.m_coefficientA, 1.0f);
    EXPECT_EQ(m_data.m_coefficientB, 1.0f);
    EXPECT_EQ(m_data.m_coefficientC, 1.0f);
    EXPECT_EQ(m_data.m_coefficientD, 1.0f);
    EXPECT_EQ(m_data.m_roundTimes, std::vector<float>(20, 0.0f));
    EXPECT_EQ(m_data.m_currentSaveSlot, -1);
}

// This uses a plain test because the fixture's own store would otherwise be the singleton;
// deleting the store must leave a null instance, not a dangling one.
TEST(GameDataInstance, TheSingletonIsNullAfterTheStoreIsDeleted)
{
    auto data = std::make_unique<CPGameData>();
    EXPECT_EQ(CPGameData::GetInstance(), data.get());
    data.reset();
    EXPECT_EQ(CPGameData::GetInstance(), nullptr);
}

TEST_F(GameData, StringsKeepTheLaterKeyQuotedTextsAndEmptyTextsAndDropCommentLines)
{
    // The cases: a CR before the newline is stripped, a repeated key keeps its later text, a blank
    // line adds nothing, and a line without "~" gives a key with empty text. Quotes keep a "~"
    // inside the text and are removed. A line containing "//" anywhere is dropped as a comment.
    Write("Data/strings.txt", "title~Korvanta\r\n"
                              "greeting~first\n"
                              "\n"
                              "greeting~second\n"
                              "lonely\n"
                              "quoted~\"a ~ b\"\n"
                              "link~http://example.org\n");
    m_data.Load();
    EXPECT_EQ(*m_data.m_strings.Find("title"), "Korvanta");
    EXPECT_EQ(*m_data.m_strings.Find("greeting"), "second");
    ASSERT_NE(m_data.m_strings.Find("lonely"), nullptr);
    EXPECT_EQ(*m_data.m_strings.Find("lonely"), "");
    EXPECT_EQ(*m_data.m_strings.Find("quoted"), "a ~ b");
    EXPECT_EQ(m_data.m_strings.Find("link"), nullptr) << "a line holding \"//\" is a comment";
}

// Load puts saved progress back to its defaults (mode 0, level and bike {1, 1}, offset {0, 0},
// score 0). It also resets each level record's time, medal (to 4) and name, but leaves the
// recorded frames in place. A missing strings file is reported, and strings already held are kept.
TEST_F(GameData, LoadResetsProgressAndRecordsButKeepsTheRecordingsAndAMissingFileKeepsTheStrings)
{
    m_data.m_strings["kept"] = "yes";
    m_data.m_savedGameMode = 1;
    m_data.m_savedLevel = {4, 5};
    m_data.m_savedLevelOffset = {2, 3};
    m_data.m_savedBike = {6, 7};
    m_data.m_score = 12;
    // Index 29 is the last record: 15 levels times 2 modes gives 30.
    CPLevelRecord& record = m_data.m_levelRecords[29];
    record.time = 61.5f;
    record.medal = 1;
    record.name = "bike";
    record.frames.resize(3);

    m_data.Load();

    EXPECT_EQ(m_data.m_savedGameMode, 0);
    EXPECT_EQ(m_data.m_savedLevel, (std::array<std::int32_t, 2>{1, 1}));
    EXPECT_EQ(m_data.m_savedLevelOffset, (std::array<std::int32_t, 2>{0, 0}));
    EXPECT_EQ(m_data.m_savedBike, (std::array<std::int32_t, 2>{1, 1}));
    EXPECT_EQ(m_data.m_score, 0);
    EXPECT_EQ(record.time, 0.0f);
    EXPECT_EQ(record.medal, 4);
    EXPECT_EQ(record.name, "");
    EXPECT_EQ(record.frames.size(), 3u);
    EXPECT_EQ(*m_data.m_strings.Find("kept"), "yes");
    EXPECT_TRUE(m_log.Contains("\"Data\\strings.txt\" cannot be read")) << m_log.Text();
}

TEST_F(GameData, LevelRecordsAndGameModesOutsideTheirRangesAreRefused)
{
    // Levels are numbered as their files, "level1" to "level15".
    EXPECT_EQ(m_data.GetLevelRecord(1, 0), &m_data.m_levelRecords[0]);
    // A record's index is mode * 15 + level - 1, so level 15 in mode 1 gives 15 + 14 = 29.
    EXPECT_EQ(m_data.GetLevelRecord(15, 0), &m_data.m_levelRecords[14]);
    EXPECT_EQ(m_data.GetLevelRecord(1, 1), &m_data.m_levelRecords[15]);
    EXPECT_EQ(m_data.GetLevelRecord(15, 1), &m_data.m_levelRecords[29]);
    // A level outside 1 to 15 or a mode outside 0 to 1 yields null rather than an index into
    // another mode's records.
    const std::pair<std::int32_t, std::int32_t> outside[] = {{0, 0},  {16, 0}, {0, 1},  {16, 1},
                                                             {-1, 0}, {1, 2},  {1, -1}, {31, 0}};
    for (const auto& [level, mode] : outside)
        EXPECT_EQ(m_data.GetLevelRecord(level, mode), nullptr) << "level " << level << " mode " << mode;

    EXPECT_TRUE(m_data.SetCurrentGameMode(1));
    // Without a mode argument the current mode is used: level 3 in mode 1 gives 15 + 2 = 17.
    EXPECT_EQ(m_data.GetLevelRecord(3), &m_data.m_levelRecords[17]);
    // A refused mode leaves the current mode as it was, 1 here.
    EXPECT_FALSE(m_data.SetCurrentGameMode(2));
    EXPECT_FALSE(m_data.SetCurrentGameMode(-1));
    EXPECT_EQ(m_data.GetCurrentGameMode(), 1);
}

// --- Missions ---

const char* const kMission = "10.5 1 2 3 tank,40;jeep,60 25 money,100\n"
                             "20 4 5 6 \"\" 0 \"\"\n"
                             "sources\n"
                             "barrel north 0 1.5 tank,100\n"
                             "ghost south 00 2 jeep,10\n"
                             "barrel north false 3\n";

// Each checkpoint line holds a value, three integers, an enemy list of "name,weight" pairs joined
// by ";", a bonus chance and a bonus list; "" is an empty list. After the "sources" line, each
// line holds an object name, a group name, a kind flag, a value and an optional list.
TEST_F(GameData, AMissionGivesCheckpointsWeightedListsAndSourcesAtTheLevelsPositions)
{
    Write("Data/Levels/mission1.txt", kMission);
    // The lookup places only "barrel", at (1, 2, 3). Because a lookup is installed, the unknown
    // "ghost" is left at the origin without a report.
    CPGameData::SetSourcePositionLookup([](const std::string& name, Vec3& position) {
        if (name != "barrel")
            return false;
        position = Vec3(1, 2, 3);
        return true;
    });
    m_data.LoadMissionInfo("mission1.txt");

    ASSERT_EQ(m_data.m_checkpoints.size(), 2u);
    const CPMissionCheckpoint& first = m_data.m_checkpoints[0];
    EXPECT_EQ(first.value, 10.5f);
    EXPECT_EQ(first.first, 1);
    EXPECT_EQ(first.second, 2);
    EXPECT_EQ(first.third, 3);
    EXPECT_EQ(first.bonusChance, 25);
    // Weights become consecutive ranges: 40 then 60 gives [0, 40) for tank and [40, 100) for jeep.
    ASSERT_EQ(first.enemyKinds.Entries().size(), 2u);
    EXPECT_EQ(first.enemyKinds.Entries()[0].low, 0);
    EXPECT_EQ(first.enemyKinds.Entries()[0].high, 40);
    EXPECT_EQ(first.enemyKinds.Entries()[1].low, 40);
    EXPECT_EQ(first.enemyKinds.Entries()[1].high, 100);
    const struct {
        std::int32_t draw;
        const char* name;
    } draws[] = {{0, "tank"}, {39, "tank"}, {40, "jeep"}, {99, "jeep"}, {100, nullptr}, {-1, nullptr}};
    for (const auto& d : draws) {
        const std::string* drawn = first.enemyKinds.Draw(d.draw);
        if (d.name) {
            EXPECT_TRUE(drawn && *drawn == d.name) << d.draw;
        } else {
            EXPECT_EQ(drawn, nullptr) << d.draw;
        }
    }
    EXPECT_TRUE(m_data.m_checkpoints[1].enemyKinds.Empty());
    EXPECT_TRUE(m_data.m_checkpoints[1].bonusKinds.Empty());

    // Sources are grouped by their second field, and the group keeps file order.
    ASSERT_NE(m_data.m_enemySources.Find("north"), nullptr);
    const std::vector<CPEnemySource>& north = *m_data.m_enemySources.Find("north");
    ASSERT_EQ(north.size(), 2u);
    EXPECT_FALSE(north[0].kind) << "only \"0\" is false";
    EXPECT_TRUE(north[1].kind) << "\"false\" is not \"0\"";
    EXPECT_EQ(north[0].position.x, 1.0f);
    EXPECT_EQ(north[0].position.z, 3.0f);
    EXPECT_EQ(north[0].value, 1.5f);
    const CPEnemySource& ghost = m_data.m_enemySources.Find("south")->front();
    EXPECT_TRUE(ghost.kind) << "\"00\" is not \"0\"";
    EXPECT_EQ(ghost.position.x, 0.0f) << "an object the level lacks stands at the origin";
    EXPECT_EQ(ghost.position.y, 0.0f);
    EXPECT_EQ(ghost.value, 2.0f);
    EXPECT_TRUE(m_log.Text().empty()) << m_log.Text();
}

// Each load replaces the checkpoints. The sources are replaced only when the file can be read, and
// emptied when a readable file has no "sources" section.
TEST_F(GameData, AMissionWithoutSourcesEmptiesThemAndAMissingOneKeepsThem)
{
    Write("Data/Levels/full.txt", kMission);
    Write("Data/Levels/checkpoints.txt", "1 2 3 4\n");
    m_data.LoadMissionInfo("full.txt");
    // No lookup is installed here, so reading sources is reported and every source stays at the
    // origin.
    EXPECT_TRUE(m_log.Contains("no level is loaded")) << "sources read without a level are reported";
    EXPECT_EQ(m_data.m_enemySources.Find("north")->front().position.x, 0.0f);

    m_data.LoadMissionInfo("missing.txt");
    EXPECT_TRUE(m_data.m_checkpoints.empty());
    // The failed read left the "north" and "south" groups from full.txt in place.
    EXPECT_EQ(m_data.m_enemySources.Size(), 2u);
    EXPECT_TRUE(m_log.Contains("\"Data\\Levels\\missing.txt\" cannot be read")) << m_log.Text();

    m_data.LoadMissionInfo("checkpoints.txt");
    ASSERT_EQ(m_data.m_checkpoints.size(), 1u);
    EXPECT_EQ(m_data.m_checkpoints[0].third, 4);
    EXPECT_EQ(m_data.m_checkpoints[0].bonusChance, 0) << "a missing field reads as 0";
    EXPECT_TRUE(m_data.m_enemySources.Empty());
}

TEST_F(GameData, ADoubledSpaceInAMissionLineShiftsNoField)
{
    // Fields are split on runs of spaces and tabs, so the extra blanks do not create empty fields.
    Write("Data/Levels/spaced.txt", "10.5  1 2\t3 tank,40;jeep,60   25 money,100\n");
    m_data.LoadMissionInfo("spaced.txt");
    ASSERT_EQ(m_data.m_checkpoints.size(), 1u);
    const CPMissionCheckpoint& checkpoint = m_data.m_checkpoints[0];
    EXPECT_EQ(checkpoint.first, 1);
    EXPECT_EQ(checkpoint.third, 3);
    EXPECT_EQ(checkpoint.enemyKinds.Entries().size(), 2u);
    EXPECT_EQ(checkpoint.bonusChance, 25);
    ASSERT_EQ(checkpoint.bonusKinds.Entries().size(), 1u);
    EXPECT_EQ(checkpoint.bonusKinds.Entries()[0].name, "money");
}

// --- Score tables ---

TEST_F(GameData, InsertRecordKeepsTheSevenFastestWithEarlierEqualTimesAhead)
{
    // The full table starts unsorted: inserting sorts it first.
    const std::vector<CPScoreEntry> full = {Entry("c", 1, 2, 0), Entry("a", 1, 0, 0), Entry("g", 1, 6, 0),
                                            Entry("b", 1, 1, 0), Entry("e", 1, 4, 0), Entry("d", 1, 3, 0),
                                            Entry("f", 1, 5, 0)};
    // This table is not full and is in slowest-first order; the new entry is appended without
    // sorting.
    const std::vector<CPScoreEntry> three = {Entry("z", 3, 0, 0), Entry("y", 2, 0, 0), Entry("x", 1, 0, 0)};
    // In the cases, a full table is sorted only when the entry gets in. For "equal time goes
    // behind", 1:02.00 ties with c and goes after it, and g at 1:06 drops. An entry equal to the
    // seventh, or any refused entry, leaves the table exactly as given, unsorted.
    const struct {
        const char* what;
        std::vector<CPScoreEntry> table;
        std::int32_t number;
        CPScoreEntry entry;
        bool entered;
        std::vector<std::string> names; // of the table afterwards
    } cases[] = {
        {"fastest goes first, the 7th drops",
         full,
         1,
         Entry("new", 0, 59, 99),
         true,
         {"new", "a", "b", "c", "d", "e", "f"}},
        {"equal to the 7th stays out", full, 2, Entry("new", 1, 6, 0), false, {"c", "a", "g", "b", "e", "d", "f"}},
        {"slower than all stays out", full, 3, Entry("new", 9, 0, 0), false, {"c", "a", "g", "b", "e", "d", "f"}},
        {"equal time goes behind", full, 4, Entry("new", 1, 2, 0), true, {"a", "b", "c", "new", "d", "e", "f"}},
        {"hundredths count last", full, 5, Entry("new", 1, 5, 99), true, {"a", "b", "c", "d", "e", "f", "new"}},
        {"fewer than seven appends unsorted", three, 6, Entry("new", 0, 1, 0), true, {"z", "y", "x", "new"}},
        {"table 0 is refused", full, 0, Entry("new", 0, 0, 0), false, {"c", "a", "g", "b", "e", "d", "f"}},
        {"table 7 is refused", full, 7, Entry("new", 0, 0, 0), false, {"c", "a", "g", "b", "e", "d", "f"}},
    };
    for (const auto& c : cases) {
        CPGameData data;
        // Table numbers 1 to 6 map to indices 0 to 5. For the refused numbers 0 and 7, index 0 is
        // filled so the test can show it stays untouched.
        const std::size_t index = c.number >= 1 && c.number <= 6 ? static_cast<std::size_t>(c.number - 1) : 0;
        data.m_scoreTables[index] = c.table;
        EXPECT_EQ(data.InsertRecord(c.number, c.entry), c.entered) << c.what;
        EXPECT_EQ(Names(data.m_scoreTables[index]), c.names) << c.what;
    }
}

TEST_F(GameData, SavedScoresReadBackThroughTheScramblingReader)
{
    // Writing a placeholder creates the Data folder that SaveScores writes into.
    m_folder.WriteFile("Data/.keep", "");
    m_data.m_scoreTables[0][0] = Entry("Rider", 1, 2, 3);
    m_data.m_scoreTables[5][6] = Entry("Ace", 0, 59, 99);
    m_data.SaveScores();
    EXPECT_TRUE(m_log.Text().empty()) << m_log.Text();

    // The second argument makes the reader undo the scrambling, so the values read match those
    // written.
    CPFileReader reader("Data\\scores.dat", true);
    ASSERT_EQ(reader.Load(), S_OK);
    // 42 entries (6 tables of 7) take 20 bytes each, plus the name characters: 5 for "Rider" and 3
    // for "Ace", since every other name is empty. That gives 848.
    EXPECT_EQ(reader.GetSize(), 6 * 7 * 20 + 5 + 3);
    const std::string raw = m_folder.ReadFile("Data/scores.dat");
    EXPECT_EQ(raw.find("Rider"), std::string::npos) << "the file is scrambled";
    // Each entry is written as its table index, name, minutes, seconds and hundredths, tables in
    // order and entries in table order.
    for (std::int32_t t = 0; t < 6; ++t) {
        for (const CPScoreEntry& expected : m_data.m_scoreTables[static_cast<std::size_t>(t)]) {
            EXPECT_EQ(reader.ReadInt(), t);
            EXPECT_EQ(reader.ReadString(), expected.name);
            EXPECT_EQ(reader.ReadInt(), expected.minutes);
            EXPECT_EQ(reader.ReadInt(), expected.seconds);
            EXPECT_EQ(reader.ReadInt(), expected.hundredths);
        }
    }
    // Every byte was consumed, and no read ran past the end.
    EXPECT_FALSE(reader.ReadPastEnd());
    EXPECT_EQ(reader.GetReadPosition(), reader.GetSize());
}

TEST_F(GameData, AScoreFileThatCannotBeWrittenIsReported)
{
    // No "Data" folder to write into.
    m_data.SaveScores();
    // The failed write is reported in the log and nothing else happens.
    EXPECT_TRUE(m_log.Contains("scores cannot be written")) << m_log.Text();
}

// --- Player, difficulty, rounds ---

TEST_F(GameData, InitPlayerFillsBothSetUpsWithNoneAsAnEmptySlot)
{
    // The lines fill three weapons, mine, armour, bumper, engine, superweapon, its count and then
    // equipment. "none" leaves a slot empty, and the trailing line changes nothing. Both set-ups
    // receive the same values.
    Write("Data/player.dat", "none\nmgun\nnone\nmine1\narmour1\nbumper1\nengine1\nbomb\n2\nradar\nnone\nextra\n");
    m_data.InitPlayer();
    CPCarSetup expected;
    expected.weapons[1] = "mgun";
    expected.mine = "mine1";
    expected.armour = "armour1";
    expected.bumper = "bumper1";
    expected.engine = "engine1";
    expected.superWeapon = "bomb";
    expected.superWeaponCount = 2;
    expected.equipment[0] = "radar";
    EXPECT_EQ(m_data.m_editableSetup, expected);
    EXPECT_EQ(m_data.m_committedSetup, expected);

    // With the file gone, both set-ups return to empty, and the report spells the folder "DATA".
    std::remove((m_folder.Path() + "/Data/player.dat").c_str());
    m_data.InitPlayer();
    EXPECT_EQ(m_data.m_editableSetup, CPCarSetup());
    EXPECT_EQ(m_data.m_committedSetup, CPCarSetup());
    EXPECT_TRUE(m_log.Contains("\"DATA\\player.dat\" cannot be read")) << m_log.Text();
}

// The file's lines go to A, C, B and D in that order, so "0.5 2 3 4" gives A 0.5, C 2, B 3, D 4.
// The file is read unless cam_speed is non-zero and the flag is set, in which case all four become
// 1. A short file leaves the missing ones at 1, and a missing file changes nothing.
TEST_F(GameData, DifficultyCoefficientsComeInTheOrderACBD)
{
    const struct {
        const char* what;
        const char* file; // null: no file
        std::int32_t camSpeed;
        bool difficult;
        float a, b, c, d;
    } cases[] = {
        {"read whatever the flag with cam_speed 0", "0.5\n2\n3\n4\n", 0, true, 0.5f, 3, 2, 4},
        {"read when the flag is clear", "0.5\n2\n3\n4\n", 1, false, 0.5f, 3, 2, 4},
        {"neutral with cam_speed and the flag", "0.5\n2\n3\n4\n", 1, true, 1, 1, 1, 1},
        {"a short file leaves the rest neutral", "0.5\n2\n", 0, false, 0.5f, 1, 2, 1},
        {"a missing file keeps the values", nullptr, 0, false, 7, 7, 7, 7},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder, so the missing-file case really has no file.
        TempFolder folder;
        ScopedWorkingFolder working(folder.Path());
        if (c.file)
            folder.WriteFile("Data/coeff.dat", c.file);
        CPGameData data;
        // Starting at 7 tells a value left untouched apart from the neutral 1.
        data.m_coefficientA = data.m_coefficientB = data.m_coefficientC = data.m_coefficientD = 7;
        // This global outlives the case; the fixture restores settings when the test ends.
        g_cam_speed = c.camSpeed;
        data.m_difficult = c.difficult;
        data.ApplyDifficulty();
        EXPECT_EQ(data.m_coefficientA, c.a) << c.what;
        EXPECT_EQ(data.m_coefficientB, c.b) << c.what;
        EXPECT_EQ(data.m_coefficientC, c.c) << c.what;
        EXPECT_EQ(data.m_coefficientD, c.d) << c.what;
    }
}

// The time goes into slot index - 1. Index 21 grows the 20-slot list to 21, index 40 to 40, and an
// index below 1 changes nothing.
TEST_F(GameData, RoundTimesLandInTheirRoundsSlotGrowingTheListAndIgnoreIndicesBelowOne)
{
    const struct {
        std::int32_t index;
        std::size_t size;    // afterwards
        std::size_t element; // where 5.0 lands
    } cases[] = {{1, 20, 0}, {20, 20, 19}, {21, 21, 20}, {40, 40, 39}};
    for (const auto& c : cases) {
        CPGameData data;
        data.SetRoundIndex(c.index);
        data.SetRoundTime(5.0f);
        ASSERT_EQ(data.m_roundTimes.size(), c.size) << c.index;
        EXPECT_EQ(data.m_roundTimes[c.element], 5.0f) << c.index;
        // Exactly one slot takes the time; the others stay 0.
        EXPECT_EQ(std::count(data.m_roundTimes.begin(), data.m_roundTimes.end(), 5.0f), 1) << c.index;
    }
    for (std::int32_t index : {0, -3}) {
        m_data.SetRoundIndex(index);
        m_data.SetRoundTime(5.0f);
        EXPECT_EQ(m_data.m_roundTimes, std::vector<float>(20, 0.0f)) << index;
    }
}

// Clear resets what belongs to one game: bonuses, round index 1, twenty zero round times
// (shrinking the 25 set here), points per round -1, AI positions and the round table.
TEST_F(GameData, ClearResetsOneGameButKeepsMoneyScoreSetUpsAndRecords)
{
    CPRefPtr<CPGameObject> bonus(new CPGameObject("bonus"));
    m_data.m_levelBonuses.push_back({bonus, 3});
    // The count is 2: the test's own reference plus the store's bonus list.
    EXPECT_EQ(bonus->GetRefCount(), 2);
    m_data.m_money = 250.5f;
    m_data.m_score = 9;
    m_data.m_editableSetup.weapons[0] = "mgun";
    m_data.m_levelRecords[3].name = "bike";
    m_data.SetRoundIndex(3);
    m_data.m_roundTimes.assign(25, 1.0f);
    m_data.m_pointsPerRound = 40;
    m_data.m_aiPositions["ai"] = Vec2(1, 2);
    m_data.m_playerRoundTable["player"] = {1, 2, 3, 4, 5};

    m_data.Clear();

    EXPECT_TRUE(m_data.m_levelBonuses.empty());
    EXPECT_EQ(bonus->GetRefCount(), 1) << "the list's reference is released";
    EXPECT_EQ(m_data.m_roundIndex, 1);
    EXPECT_EQ(m_data.m_roundTimes, std::vector<float>(20, 0.0f));
    EXPECT_EQ(m_data.m_pointsPerRound, -1);
    EXPECT_TRUE(m_data.m_aiPositions.Empty());
    EXPECT_TRUE(m_data.m_playerRoundTable.Empty());
    EXPECT_EQ(m_data.m_money, 250.5f);
    EXPECT_EQ(m_data.m_score, 9);
    EXPECT_EQ(m_data.m_editableSetup.weapons[0], "mgun");
    EXPECT_EQ(m_data.m_levelRecords[3].name, "bike");
}

// --- The shop's items ---

const char* const kItems = "// kind name price values description mission\n"
                           "weapon mgun 100 1 0.5 2 7.5 0.25 4 8.5 0 mgun_desc 1\n"
                           "weapon broken 10 1 0 0 1 0 0 8 0 broken_desc 1\n"
                           "weapon stalled 10 1 0 0 1 0 4 0 0 stalled_desc 1\n"
                           "mine mine1 40 2 0.5 1.5 3 0.75 6.5 9 mine_desc 1\n"
                           "superweapon bomb 300 bomb_desc 2\n"
                           "bumper bumper1 20 0.5 bumper_desc 1\n"
                           "equipment radar 15 2 radar_desc 1\n"
                           "armour armour1 50 0.8 armour_desc 1\n"
                           "engine engine1 80 1 2 3 4 5 engine_desc 1\n"
                           "engine short 80 1 2 3\n"
                           "wheel odd 1 1 odd_desc 1\n"
                           "setup 2 mgun none none none none none none none none 0 none\n"
                           "setup 1 mgun none none radar none bumper1 engine1 armour1 bomb 2 mine1\n"
                           "setup 1 none none none none none none none none none 0 none\n"
                           "setup 1 mgun mgun none none none none none none none 0 none\n";

// Item lines hold kind, name, price, values for the kind, description key and mission. In the
// weapon values, index 5 is the ammunition divisor and index 6 the fire rate. "broken" has a zero
// divisor and "stalled" a zero fire rate; both are refused. So are the engine "short", which lacks
// fields, and the unknown kind "wheel". Set-up lines hold the mission, three weapons, two
// equipment slots, bumper, engine, armour, superweapon, its count and mine.
TEST_F(GameData, ItemsAreReadByKindAndBadLinesAreReportedAndSkipped)
{
    Write("Data/items.txt", kItems);
    m_data.Load();

    const ItemRecord* mgun = m_data.FindItem(ItemKind::Weapon, "mgun");
    ASSERT_NE(mgun, nullptr);
    EXPECT_EQ(mgun->name, "mgun");
    EXPECT_EQ(mgun->price, 100);
    EXPECT_EQ(mgun->ShotCount(), 1);
    EXPECT_EQ(mgun->values[1].AsFloat(), 0.5f);
    EXPECT_EQ(mgun->values[2].AsInt(), 2);
    EXPECT_EQ(mgun->Damage(), 7.5f);
    EXPECT_EQ(mgun->AmmunitionDivisor(), 4);
    EXPECT_EQ(mgun->FireRate(), 8.5f);
    EXPECT_EQ(mgun->descriptionKey, "mgun_desc");
    EXPECT_EQ(mgun->mission, 1);
    // The mine's trigger radius is its value at index 5, 6.5.
    EXPECT_EQ(m_data.FindItem(ItemKind::Mine, "mine1")->TriggerRadius(), 6.5f);
    EXPECT_EQ(m_data.FindItem(ItemKind::Mine, "mine1")->values[3].AsInt(), 3);
    EXPECT_EQ(m_data.FindItem(ItemKind::SuperWeapon, "bomb")->mission, 2);
    EXPECT_EQ(m_data.FindItem(ItemKind::Engine, "engine1")->values[4].AsFloat(), 5.0f);
    EXPECT_EQ(m_data.FindItem(ItemKind::Armour, "armour1")->values[0].AsFloat(), 0.8f);
    // Only mgun is in the weapon table, since both refused weapons were left out.
    EXPECT_EQ(m_data.GetItemTable(ItemKind::Weapon).inOrder.size(), 1u);

    // Each refused line is reported with its name set off by spaces.
    for (const char* skipped : {"broken", "stalled", "short", "odd"})
        EXPECT_TRUE(m_log.Contains(std::string(" ") + skipped + " ")) << skipped << "\n" << m_log.Text();
    EXPECT_EQ(m_data.FindItem(ItemKind::Weapon, "broken"), nullptr);
    EXPECT_EQ(m_data.FindItem(ItemKind::Weapon, "stalled"), nullptr);
    EXPECT_EQ(m_data.FindItem(ItemKind::Engine, "short"), nullptr);

    // Mission 1's three set-ups come first, in file order.
    ASSERT_EQ(m_data.m_prebuiltSetups.size(), 4u);
    EXPECT_EQ(m_data.m_prebuiltSetups[0].superWeapon, "bomb");
    EXPECT_EQ(m_data.m_prebuiltSetups[0].equipment[0], "radar");
    EXPECT_EQ(m_data.m_prebuiltSetups[0].superWeaponCount, 2);
    EXPECT_EQ(m_data.m_prebuiltSetups[1], CPCarSetup());
    EXPECT_EQ(m_data.m_prebuiltSetups[2].weapons[1], "mgun");
    EXPECT_EQ(m_data.m_prebuiltSetups[3].weapons[0], "mgun");
    // The log names mission 2 with its count of one set-up.
    EXPECT_TRUE(m_log.Contains("mission 2 1 set-ups")) << m_log.Text();
}

// 100 + 15 + 20 + 80 + 50 + 40 + 2 * 300 = 905. With a superweapon count of 0 the bomb adds
// nothing, giving 305.
TEST_F(GameData, ASetUpCostsItsItemsWithTheSuperWeaponTimesItsCountAndAnUnknownItemNothing)
{
    Write("Data/items.txt", kItems);
    m_data.Load();
    m_log.Clear();
    CPCarSetup setup = m_data.m_prebuiltSetups[0];
    // mgun 100, radar 15, bumper 20, engine 80, armour 50, mine 40, bomb 2 x 300
    EXPECT_EQ(m_data.GetSetupPrice(setup), 905.0f);
    setup.superWeaponCount = 0;
    EXPECT_EQ(m_data.GetSetupPrice(setup), 305.0f);
    EXPECT_TRUE(m_log.Text().empty()) << m_log.Text();

    // An unknown item costs nothing and is reported only once, even though the price is asked for
    // twice.
    setup.weapons[2] = "laser";
    EXPECT_EQ(m_data.GetSetupPrice(setup), 305.0f);
    EXPECT_EQ(m_data.GetSetupPrice(setup), 305.0f);
    ASSERT_EQ(m_log.Reports().size(), 1u) << m_log.Text();
    EXPECT_TRUE(m_log.Contains("\"laser\""));
    // An empty set-up has only empty slots and costs 0 without a report.
    EXPECT_EQ(m_data.GetSetupPrice(CPCarSetup()), 0.0f);
}

TEST_F(GameData, CommittingCopiesTheEditableSetUp)
{
    CPCarSetup setup;
    setup.weapons[2] = "mgun";
    setup.superWeaponCount = 3;
    // SetCarSetup writes only the editable set-up; passing that set-up back into itself must leave
    // it unchanged.
    m_data.SetCarSetup(setup);
    m_data.SetCarSetup(m_data.m_editableSetup);
    EXPECT_EQ(m_data.m_editableSetup, setup);
    EXPECT_NE(m_data.m_committedSetup, setup);
    // The committed set-up changes only here.
    m_data.CommitCarSetup();
    EXPECT_EQ(m_data.m_committedSetup, setup);
}

// --- The sample game's own files ---

TEST(SampleGameStore, TheSampleGamesFilesLoadWithoutAReport)
{
    // This runs against the sample game's own data folder rather than a temporary one.
    ScopedWorkingFolder working(std::string(KORVANTA_SOURCE_DIR) + "/SampleGame");
    RestoreDefaultSettings();
    LogCapture log;
    CPGameData data;
    // The lookup answers false for every name, so sources stand at the origin and no "no level is
    // loaded" report appears.
    CPGameData::SetSourcePositionLookup([](const std::string&, Vec3&) { return false; });
    data.Load();
    data.InitPlayer();
    data.ApplyDifficulty();
    data.LoadMissionInfo("mission1.txt");
    CPGameData::SetSourcePositionLookup(nullptr);

    EXPECT_TRUE(log.Text().empty()) << log.Text();
    for (const char* key : {"menu_start", "menu_options", "menu_exit", "hud_time"})
        EXPECT_NE(data.m_strings.Find(key), nullptr) << key;
    for (ItemKind kind : {ItemKind::Weapon, ItemKind::Mine, ItemKind::SuperWeapon, ItemKind::Bumper,
                          ItemKind::Equipment, ItemKind::Armour, ItemKind::Engine}) {
        const ItemTable& table = data.GetItemTable(kind);
        EXPECT_FALSE(table.inOrder.empty()) << static_cast<int>(kind);
        for (const auto& item : table.inOrder) {
            // An item's name and its description key must both be string keys for the shop to show
            // text.
            EXPECT_NE(data.m_strings.Find(item.first), nullptr) << item.first;
            EXPECT_NE(data.m_strings.Find(item.second.descriptionKey), nullptr) << item.second.descriptionKey;
        }
    }
    EXPECT_FALSE(data.m_prebuiltSetups.empty());
    // Set-ups come in groups of three.
    EXPECT_EQ(data.m_prebuiltSetups.size() % 3, 0u);
    EXPECT_GT(data.GetSetupPrice(data.m_committedSetup), 0.0f);
    for (const CPCarSetup& setup : data.m_prebuiltSetups)
        data.GetSetupPrice(setup);
    EXPECT_FALSE(data.m_checkpoints.empty());
    EXPECT_FALSE(data.m_enemySources.Empty());
    EXPECT_TRUE(log.Text().empty()) << "every set-up names known items\n" << log.Text();
}

} // namespace
