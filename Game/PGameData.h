#pragma once

#include "Core/IPMMObject.h"
#include "Core/PHashTable.h"
#include "Game/PGameObject.h"
#include "Game/PGhostFrame.h"
#include "Platform/Math.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One vehicle set-up; an empty name is an empty slot.
struct CPCarSetup {
    std::string weapons[3];
    std::string equipment[2];
    std::string bumper;
    std::string engine;
    std::string armour;
    std::string superWeapon;
    std::int32_t superWeaponCount = 0;
    std::string mine;
};

bool operator==(const CPCarSetup& a, const CPCarSetup& b);
inline bool operator!=(const CPCarSetup& a, const CPCarSetup& b)
{
    return !(a == b);
}

// A race time in a score table; an untouched entry is 999 minutes.
struct CPScoreEntry {
    std::string name;
    std::int32_t minutes = 999;
    std::int32_t seconds = 0;
    std::int32_t hundredths = 0;
};

// Compares as times: minutes, then seconds, then hundredths.
bool IsFaster(const CPScoreEntry& a, const CPScoreEntry& b);

// The best result of one level in one game mode, with the run that set it.
struct CPLevelRecord {
    float time = 0;
    std::int32_t medal = 4; // 4: no medal
    std::string name;       // the vehicle model that rode it; empty for none
    std::vector<CPGhostFrame> frames;
};

// One entry of a weighted name list: draws low <= r < high pick it.
struct WeightedName {
    std::string name;
    std::int32_t low = 0;
    std::int32_t high = 0;
};

// Names with integer weights laid end to end from 0; a draw of 0-99 picks one.
class WeightedNameList {
public:
    // Items "name,weight" separated by ";", in order.
    static WeightedNameList Parse(const std::string& text);

    // The first name whose range holds `draw`, or null.
    const std::string* Draw(std::int32_t draw) const;

    const std::vector<WeightedName>& Entries() const { return m_entries; }
    bool Empty() const { return m_entries.empty(); }

private:
    std::vector<WeightedName> m_entries;
};

struct CPMissionCheckpoint {
    float value = 0;
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t third = 0;
    WeightedNameList enemyKinds;
    std::int32_t bonusChance = 0; // percent
    WeightedNameList bonusKinds;
};

struct CPEnemySource {
    Vec3 position;
    bool kind = false;
    float value = 0;
    WeightedNameList enemyKinds;
};

// The seven kinds of item a car can carry, in the order of the store's tables.
enum class ItemKind { Weapon, Mine, SuperWeapon, Bumper, Equipment, Armour, Engine };
constexpr std::size_t ITEM_KIND_COUNT = 7;

// One of an item's eight numbers: 32 bits that the item's kind reads as an
// integer or as a real.
class ItemValue {
public:
    static ItemValue FromInt(std::int32_t value);
    static ItemValue FromFloat(float value);
    std::int32_t AsInt() const;
    float AsFloat() const;

private:
    std::uint32_t m_bits = 0;
};

// What the shop sells. The name is also the string key of its display name.
struct ItemRecord {
    std::string name;
    std::int32_t price = 0;
    std::array<ItemValue, 8> values{};
    std::string descriptionKey;
    std::int32_t mission = 0; // offered from this mission on

    // The weapon values the vehicle reads.
    std::int32_t ShotCount() const { return values[0].AsInt(); }
    float Damage() const { return values[3].AsFloat(); }
    std::int32_t AmmunitionDivisor() const { return values[5].AsInt(); }
    float FireRate() const { return values[6].AsFloat(); }
    // The one mine value the mine reads.
    float TriggerRadius() const { return values[5].AsFloat(); }
};

// Items of one kind by name, and the same items in the order they were read.
struct ItemTable {
    HashTable<ItemRecord> byName{100};
    std::vector<std::pair<std::string, ItemRecord>> inOrder;

    const ItemRecord* Find(const std::string& name) const { return byName.Find(name); }
    void Add(const std::string& name, const ItemRecord& record);
};

// A placed bonus of the level, held while it is listed.
struct LevelBonus {
    CPRefPtr<CPGameObject> object;
    std::int32_t value = 0;
};

// Where the current level's source object of a name stands. The level
// installs it while it is loaded, so the store needs no level of its own.
using SourcePositionLookup = std::function<bool(const std::string& objectName, Vec3& position)>;

// The store of what outlives a level: display strings, the shop's items, the
// player's money and set-ups, the current mission, difficulty, rounds,
// progress, level records and score tables. Scripts, the level and the
// vehicle read and write most fields directly.
class CPGameData {
public:
    static constexpr int SCORE_TABLE_COUNT = 6;
    static constexpr int SCORE_TABLE_SIZE = 7;
    static constexpr int GAME_MODE_COUNT = 2;
    static constexpr int LEVELS_PER_MODE = 15;
    static constexpr int LEVEL_RECORD_COUNT = GAME_MODE_COUNT * LEVELS_PER_MODE;
    static constexpr int ROUND_TIME_COUNT = 20;

    CPGameData();
    virtual ~CPGameData();

    CPGameData(const CPGameData&) = delete;
    CPGameData& operator=(const CPGameData&) = delete;

    static CPGameData* GetInstance();
    static void ClearInstance();

    // Makes the program's store: the game's own, or the one the installed
    // factory makes (the launcher's race store).
    using Factory = std::unique_ptr<CPGameData> (*)();
    static std::unique_ptr<CPGameData> Create();
    // Null restores the game's own store.
    static void SetFactory(Factory factory);

    // Resets the progress values and level records, then reads
    // "Data\strings.txt" and the shop's "Data\items.txt".
    void Load();
    // Reads the checkpoints and enemy sources of "Data\Levels\<name>".
    void LoadMissionInfo(const std::string& name);
    // Reads "DATA\player.dat" into both set-ups.
    void InitPlayer();
    // Sets the four difficulty coefficients.
    void ApplyDifficulty();
    // Writes the score tables to "Data\scores.dat", scrambled.
    void SaveScores();
    // Table number counted from 1; whether the entry entered the table.
    bool InsertRecord(std::int32_t table, const CPScoreEntry& entry);
    // The summed price of every filled slot. A name missing from its table
    // costs 0 and is reported once.
    float GetSetupPrice(const CPCarSetup& setup);
    void SetCarSetup(const CPCarSetup& setup);
    void CommitCarSetup();
    // Resets the state of one game; money, score, set-ups and records stay.
    virtual void Clear();

    std::int32_t GetCurrentCar() const { return m_currentCar; }
    const std::string& GetPlayerName() const { return m_playerName; }
    // The display text of a key of "Data\strings.txt"; empty when it has none.
    std::string GetString(const std::string& key) const;
    void SetPlayerName(const std::string& name) { m_playerName = name; }
    // A profile name that differs from the current one, byte for byte,
    // resets the progress first (ResetProgress); the same name changes nothing.
    void SetProfileName(const std::string& name);
    // Saved mode, levels, offsets and bikes back to their start values, no
    // save slot, the first mission, and every level record without time,
    // medal or name (records keep their runs; races passed stay).
    void ResetProgress();
    void SetRoundIndex(std::int32_t index) { m_roundIndex = index; }
    // The time of the current round, the list grown to reach its slot.
    void SetRoundTime(float time);

    // 0 or 1; any other mode is refused (false) and the mode stays.
    bool SetCurrentGameMode(std::int32_t mode);
    std::int32_t GetCurrentGameMode() const { return m_currentGameMode; }
    // Level n of game mode m, numbered as the level files are ("level1" to
    // "level15" are 1 to 15), is record (n - 1) + 15 m; null for any other
    // level number or mode.
    CPLevelRecord* GetLevelRecord(std::int32_t level, std::int32_t mode);
    // The record of a level in the current game mode.
    CPLevelRecord* GetLevelRecord(std::int32_t level) { return GetLevelRecord(level, m_currentGameMode); }

    ItemTable& GetItemTable(ItemKind kind) { return m_itemTables[static_cast<std::size_t>(kind)]; }
    const ItemTable& GetItemTable(ItemKind kind) const { return m_itemTables[static_cast<std::size_t>(kind)]; }
    const ItemRecord* FindItem(ItemKind kind, const std::string& name) const { return GetItemTable(kind).Find(name); }

    static void SetSourcePositionLookup(SourcePositionLookup lookup);

    std::int32_t m_levelTransportCount = 0;
    std::list<LevelBonus> m_levelBonuses;
    std::array<std::vector<CPScoreEntry>, SCORE_TABLE_COUNT> m_scoreTables;
    CPCarSetup m_editableSetup;
    CPCarSetup m_committedSetup;
    float m_money = 0;
    std::vector<CPMissionCheckpoint> m_checkpoints;
    HashTable<std::vector<CPEnemySource>> m_enemySources{100};
    HashTable<std::string> m_strings{100};
    std::int32_t m_currentMission = 1;
    // Three a mission in rising quality: mission m owns 3(m-1) to 3m-1.
    std::vector<CPCarSetup> m_prebuiltSetups;
    float m_coefficientA = 1.0f; // read, used by nothing
    float m_coefficientB = 1.0f; // bonus drop chance
    float m_coefficientC = 1.0f; // damage to the player's vehicle
    float m_coefficientD = 1.0f; // level time limit
    std::int32_t m_score = 0;
    bool m_difficult = false;
    std::int32_t m_currentSaveSlot = -1;
    std::array<std::int32_t, GAME_MODE_COUNT> m_racesPassed{1, 1};
    std::int32_t m_roundIndex = 1;
    std::vector<float> m_roundTimes;
    std::int32_t m_pointsPerRound = -1;
    std::string m_playerName;
    std::string m_profileName;
    HashTable<Vec2> m_aiPositions{100};
    HashTable<std::array<float, 5>> m_playerRoundTable{20};
    std::int32_t m_roundsNumber = 1;
    std::int32_t m_currentCar = 0;
    float m_roundTime = 0;
    float m_raceClock = 0;
    std::int32_t m_maxAbilityCount = 0;
    std::int32_t m_playerMana = 0;
    bool m_levelStarted = false;
    std::int32_t m_savedGameMode = 0;
    std::array<std::int32_t, GAME_MODE_COUNT> m_savedLevel{1, 1};
    std::array<std::int32_t, GAME_MODE_COUNT> m_savedLevelOffset{0, 0};
    std::array<std::int32_t, GAME_MODE_COUNT> m_savedBike{1, 1};
    std::array<CPLevelRecord, LEVEL_RECORD_COUNT> m_levelRecords;

private:
    void LoadStrings();
    void LoadItems();
    void ReadItemLine(const std::vector<std::string>& fields);

    std::int32_t m_currentGameMode = 0;
    std::array<ItemTable, ITEM_KIND_COUNT> m_itemTables;
    // Item names already reported missing by GetSetupPrice.
    std::set<std::string> m_reportedMissingItems;
};
