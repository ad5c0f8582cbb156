#pragma once

#include "Core/PHashTable.h"
#include "Game/PGameData.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One opponent's race, by its AI slot: the lap it is on (from 1), the times
// of its laps and the track nodes it has advanced since the start.
struct RaceAiRecord {
    std::int32_t lap = 1;
    std::vector<float> lapTimes = std::vector<float>(CPGameData::ROUND_TIME_COUNT, 0.0f);
    std::int32_t totalProgress = 0;
};

// A player profile the race store keeps beside the game's.
struct RacePlayerProfile {
    std::string name;
    std::string text;
    std::int32_t value = 0;
};

// The launcher build's game data store: the game's store, whose load and
// operations it shares, with the race mode's own values beside them. It is
// the store's one instance (CPGameData::GetInstance) once the launcher's
// entry has installed its factory.
//
// Values the race shares with the game live in the game's fields: the
// opponent count is m_levelTransportCount, the bonus list m_levelBonuses,
// the current race m_currentMission, the races passed m_racesPassed of the
// current mode, the current lap and its times m_roundIndex and m_roundTimes
// (a list that starts with 20 slots and grows), the number of laps
// m_roundsNumber, the player type m_currentCar, the race clock m_raceClock,
// the AI positions m_aiPositions; the time-attack records are the first
// fifteen level records.
class CPRaceGameData : public CPGameData {
public:
    // Race levels "level1" to "level15" keep their time-attack records in
    // the store's first fifteen level records.
    static constexpr int RACE_RECORD_COUNT = LEVELS_PER_MODE;
    static constexpr int ITEM_NAME_ROWS = 6;
    static constexpr int ITEM_NAME_COLUMNS = 7;

    CPRaceGameData();
    ~CPRaceGameData() override;

    // The race store of the running program; null in the game.
    static CPRaceGameData* GetInstance();

    // The record of race level n, counted from 1; null outside 1..15.
    CPLevelRecord* GetRaceRecord(std::int32_t level);

    // Also forgets the opponents' races and the last lap written.
    void Clear() override;

    std::int32_t GetCurrentRace() const { return m_currentMission; }
    void SetCurrentRace(std::int32_t race) { m_currentMission = race; }
    std::int32_t GetNumRacesPassed() const;
    void SetNumRacesPassed(std::int32_t count);
    // The current lap, counted from 1.
    std::int32_t GetCurrentRound() const { return m_roundIndex; }
    std::int32_t GetPoints() const { return m_points; }
    void SetPoints(std::int32_t points) { m_points = points; }
    // The opponent of AI slot `slot`; made on first use.
    RaceAiRecord& GetAiRecord(std::int32_t slot);
    const RaceAiRecord* FindAiRecord(std::int32_t slot) const;
    // The best lap among the first `laps` lap times (only those that exist):
    // the smallest above 0; 0 when there is none.
    float GetBestLapTime(std::int32_t laps) const;

    std::array<std::array<std::string, ITEM_NAME_COLUMNS>, ITEM_NAME_ROWS> m_itemNames;
    std::array<RacePlayerProfile, 2> m_playerProfiles;
    std::int32_t m_counter = 0;
    // The last lap-time slot written; -1 before the first.
    std::int32_t m_lastLapIndex = -1;
    // The player's car model, for example "zil_130_".
    std::string m_carModelName;
    std::string m_secondName;
    // The opponents' races by the decimal text of their AI slot ("%d").
    HashTable<RaceAiRecord> m_aiRecords{100};
    // Counts AddBonus calls.
    std::int32_t m_bonusCounter = 0;
    std::int32_t m_points = 0;
};

// Makes the launcher's store the one CPGameData::Create makes.
void InstallRaceGameDataFactory();
