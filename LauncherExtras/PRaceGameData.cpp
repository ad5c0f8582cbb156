/*
 * Implements the race store's accessors on top of the game store. Race records are counted from 1
 * into the level records, and races passed are kept per current game mode. Opponent records live
 * in a hash table keyed by the slot's decimal text. Clear resets the base store first and then the
 * race-only state, and the installer makes the factory build this store.
 */
#include "LauncherExtras/PRaceGameData.h"

#include <algorithm>
#include <memory>
#include <string>

CPRaceGameData::CPRaceGameData() = default;

CPRaceGameData::~CPRaceGameData() = default;

CPRaceGameData* CPRaceGameData::GetInstance()
{
    return dynamic_cast<CPRaceGameData*>(CPGameData::GetInstance());
}

CPLevelRecord* CPRaceGameData::GetRaceRecord(std::int32_t level)
{
    if (level < 1 || level > RACE_RECORD_COUNT)
        return nullptr;
    return &m_levelRecords[static_cast<std::size_t>(level - 1)];
}

void CPRaceGameData::Clear()
{
    CPGameData::Clear();
    m_lastLapIndex = -1;
    m_aiRecords.Clear();
}

std::int32_t CPRaceGameData::GetNumRacesPassed() const
{
    return m_racesPassed[static_cast<std::size_t>(GetCurrentGameMode())];
}

void CPRaceGameData::SetNumRacesPassed(std::int32_t count)
{
    m_racesPassed[static_cast<std::size_t>(GetCurrentGameMode())] = count;
}

RaceAiRecord& CPRaceGameData::GetAiRecord(std::int32_t slot)
{
    return m_aiRecords[std::to_string(slot)];
}

const RaceAiRecord* CPRaceGameData::FindAiRecord(std::int32_t slot) const
{
    return m_aiRecords.Find(std::to_string(slot));
}

float CPRaceGameData::GetBestLapTime(std::int32_t laps) const
{
    constexpr float kNone = 100000.0f;
    float best = kNone;
    // Only lap slots that exist are scanned: laps 0 or below scans none, and laps 5 with 3 stored
    // times scans 3.
    const std::size_t count = laps > 0 ? std::min(static_cast<std::size_t>(laps), m_roundTimes.size()) : 0;
    // Entries of 0 or below are laps not yet run and are skipped, so times {0, 42.5, 40.1} give
    // 40.1.
    for (std::size_t i = 0; i < count; ++i)
        if (m_roundTimes[i] < best && m_roundTimes[i] > 0.0f)
            best = m_roundTimes[i];
    // With no usable time the sentinel is still in place and 0 is returned.
    return best == kNone ? 0.0f : best;
}

void InstallRaceGameDataFactory()
{
    CPGameData::SetFactory([]() -> std::unique_ptr<CPGameData> { return std::make_unique<CPRaceGameData>(); });
}
