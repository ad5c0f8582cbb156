#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The race mode's game state, as much of it as the launcher's start-up
// needs: the string table, the lap times and the time-attack records. One
// instance, reached through GetInstance once constructed.
class CPRaceGameData {
public:
    static constexpr int LEVEL_RECORD_COUNT = 15;
    static constexpr int LAP_TIME_COUNT = 20;
    // The medal of a record that holds none.
    static constexpr std::int32_t NO_MEDAL = 4;

    struct LevelRecord {
        float bestTime = 0.0f;
        std::int32_t medal = NO_MEDAL;
        std::string name;
    };

    CPRaceGameData();
    virtual ~CPRaceGameData();
    CPRaceGameData(const CPRaceGameData&) = delete;
    CPRaceGameData& operator=(const CPRaceGameData&) = delete;

    static CPRaceGameData* GetInstance();

    // The start-up load: every level record to time 0 and no medal, then
    // "Data\strings.txt" into the string table (reported when unreadable).
    void Load();

    // The text of a key; empty when it has none.
    std::string GetString(const std::string& key) const;
    // The record of level n, counted from 1; null outside 1..15.
    const LevelRecord* GetLevelRecord(int level) const;

    std::int32_t GetCurrentRace() const { return m_currentRace; }
    std::int32_t GetNumRacesPassed() const { return m_racesPassed; }
    std::int32_t GetCurrentRound() const { return m_currentLap; }
    std::int32_t GetPoints() const { return m_points; }
    void SetPoints(std::int32_t points) { m_points = points; }
    bool IsLevelStarted() const { return m_levelStarted; }

private:
    std::map<std::string, std::string> m_strings;
    std::int32_t m_currentRace = 1;
    std::int32_t m_racesPassed = 1;
    std::int32_t m_currentLap = 1;
    float m_lapTimes[LAP_TIME_COUNT] = {};
    std::int32_t m_lastLapIndex = -1;
    bool m_levelStarted = false;
    LevelRecord m_levelRecords[LEVEL_RECORD_COUNT];
    std::int32_t m_points = 0;
};
