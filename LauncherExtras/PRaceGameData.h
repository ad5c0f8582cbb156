#pragma once

#include "Game/PGameData.h"
#include "LauncherExtras/RaceGhostSample.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The launcher build's game data store: the game's store, whose load and
// operations it shares, with the race mode's own values beside them. It is
// the store's one instance (CPGameData::GetInstance) once the launcher's
// entry has installed its factory.
class CPRaceGameData : public CPGameData {
public:
    // Race levels "level1" to "level15" keep their time-attack records in
    // the store's first fifteen level records.
    static constexpr int RACE_RECORD_COUNT = LEVELS_PER_MODE;

    CPRaceGameData();
    ~CPRaceGameData() override;

    // The record of race level n, counted from 1; null outside 1..15.
    CPLevelRecord* GetRaceRecord(std::int32_t level);
    // The run that set race level n's record; null outside 1..15.
    std::vector<SPRaceGhostSample>* GetRaceGhostTrack(std::int32_t level)
    {
        return level >= 1 && level <= RACE_RECORD_COUNT ? &m_raceGhostTracks[static_cast<std::size_t>(level - 1)]
                                                        : nullptr;
    }

    std::int32_t GetCurrentRace() const { return m_currentRace; }
    void SetCurrentRace(std::int32_t race) { m_currentRace = race; }
    std::int32_t GetNumRacesPassed() const { return m_numRacesPassed; }
    void SetNumRacesPassed(std::int32_t count) { m_numRacesPassed = count; }
    // The current lap, counted from 1.
    std::int32_t GetCurrentRound() const { return m_roundIndex; }
    std::int32_t GetPoints() const { return m_points; }
    void SetPoints(std::int32_t points) { m_points = points; }

    std::int32_t m_currentRace = 1;
    std::int32_t m_numRacesPassed = 1;
    // The last lap-time slot written; -1 before the first.
    std::int32_t m_lastLapIndex = -1;
    // The player's car model, for example "zil_130_".
    std::string m_carModelName;
    // Counts AddBonus calls.
    std::int32_t m_bonusCounter = 0;
    std::int32_t m_points = 0;
    // The followed car's progress over the whole race, in path nodes.
    std::int32_t m_totalProgress = 0;
    std::array<std::vector<SPRaceGhostSample>, RACE_RECORD_COUNT> m_raceGhostTracks;
};

// Makes the launcher's store the one CPGameData::Create makes.
void InstallRaceGameDataFactory();
