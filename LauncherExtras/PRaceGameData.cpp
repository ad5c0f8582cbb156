#include "LauncherExtras/PRaceGameData.h"

#include <memory>

CPRaceGameData::CPRaceGameData() = default;

CPRaceGameData::~CPRaceGameData() = default;

CPLevelRecord* CPRaceGameData::GetRaceRecord(std::int32_t level)
{
    if (level < 1 || level > RACE_RECORD_COUNT)
        return nullptr;
    return &m_levelRecords[static_cast<std::size_t>(level - 1)];
}

void InstallRaceGameDataFactory()
{
    CPGameData::SetFactory([]() -> std::unique_ptr<CPGameData> { return std::make_unique<CPRaceGameData>(); });
}
