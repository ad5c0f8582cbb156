/*
 * Lua-callable functions over the current level and the shared game data. They load, start, stop
 * and delete the level, read mission checkpoints, keep the level's bonus list, set rounds and time
 * limits, and query spline points. Each function first checks that the singleton it needs exists
 * and returns no results when it does not, so scripts must handle nil. Times are turned into
 * minutes, seconds and hundredths through SplitSeconds, both for single clocks and for the
 * ten-round table. CPLevel is used where level-specific members are needed, and CurrentLevel where
 * any level kind will do.
 */
#include "ScriptApi/LevelFunctions.h"

#include "Core/PGlobalTimer.h"
#include "Core/PScriptManager.h"
#include "Game/PGameData.h"
#include "Game/PGameObject.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Render/PParticlesManager.h"
#include "ScriptApi/CurrentLevel.h"
#include "ScriptApi/ScriptArguments.h"

#include <algorithm>

namespace ScriptApi {

namespace {

// Leaves three numbers on the stack; callers must return 3.
void PushSplit(lua_State* state, float time)
{
    const SplitTime split = SplitSeconds(time);
    lua_pushnumber(state, split.minutes);
    lua_pushnumber(state, split.seconds);
    lua_pushnumber(state, split.hundredths);
}

} // namespace

SplitTime SplitSeconds(float time)
{
    // Everything is truncated toward zero. For 125.5 seconds, whole is 125, minutes is 2 (125
    // times the per-minute factor is about 2.08), seconds is 125 - 120 = 5, and hundredths is 50.
    const int whole = ScriptNumberToInt(time);
    SplitTime split{0, whole, 0};
    // Below a minute, minutes stays 0 and seconds is the whole count, which also keeps negative
    // times out of the minute arithmetic.
    if (whole >= 60) {
        split.minutes = static_cast<int>(static_cast<float>(whole) * 0.016666668f);
        split.seconds = whole - 60 * split.minutes;
    }
    // The fraction is taken in double so the float's digits are not rounded again before scaling.
    split.hundredths = ScriptNumberToInt((static_cast<double>(time) - whole) * 100.0);
    return split;
}

int InitLevel(lua_State* state)
{
    std::string_view name;
    if (!ReadPlainString(state, 1, name))
        return 0;
    // The constructor stops and deletes a level that still exists.
    auto* level = new CPLevel();
    // The script learns only whether loading succeeded; the level object itself is not returned.
    lua_pushboolean(state, level->Load(std::string(name)));
    return 1;
}

int StartLevel(lua_State*)
{
    if (CPLevel* level = CPLevel::GetInstance())
        level->Start();
    return 0;
}

int StopLevel(lua_State*)
{
    // Particles and shots are cleared before the level is told to stop.
    if (CPParticlesManager* particles = CPParticlesManager::GetInstance())
        particles->ClearParticles();
    if (CPWeaponsSystem* weapons = CPWeaponsSystem::GetInstance())
        weapons->ClearShots();
    if (CPLevel* level = CPLevel::GetInstance())
        level->Stop();
    return 0;
}

int DeleteLevel(lua_State*)
{
    // Whatever kind of level is current: the launcher build has its own.
    delete IPLevel::GetCurrent();
    return 0;
}

int SetLevelTransportCount(lua_State* state)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->m_levelTransportCount = ReadInt(state, 1);
    return 0;
}

int LoadMissionInfo(lua_State* state)
{
    std::string_view name;
    CPGameData* data = CPGameData::GetInstance();
    if (data && ReadPlainString(state, 1, name))
        data->LoadMissionInfo(std::string(name));
    return 0;
}

int GetCheckPointsCount(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    lua_pushnumber(state, static_cast<lua_Number>(data->m_checkpoints.size()));
    return 1;
}

int GetCheckPointInfo(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    const int index = ReadInt(state, 1);
    // Negative indices and indices past the end both give no results; indices count from 0.
    if (!data || index < 0 || static_cast<std::size_t>(index) >= data->m_checkpoints.size())
        return 0;
    const CPMissionCheckpoint& checkpoint = data->m_checkpoints[static_cast<std::size_t>(index)];
    lua_pushnumber(state, checkpoint.first);
    lua_pushnumber(state, checkpoint.second);
    lua_pushnumber(state, checkpoint.third);
    lua_pushnumber(state, checkpoint.value);
    return 4;
}

int SetCurrentMission(lua_State* state)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->m_currentMission = ReadInt(state, 1);
    return 0;
}

int GetCurrentMission(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    lua_pushnumber(state, data->m_currentMission);
    return 1;
}

int GetFormattedTime(lua_State* state)
{
    PushSplit(state, ReadFloat(state, 1));
    return 3;
}

int GetTime(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    PushSplit(state, data->m_raceClock);
    return 3;
}

int GetTime2(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    lua_pushnumber(state, data->m_raceClock);
    return 1;
}

int GetRoundsNumber(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    lua_pushnumber(state, data->m_roundsNumber);
    return 1;
}

int SetNumRounds(lua_State* state)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->m_roundsNumber = ReadInt(state, 1);
    return 0;
}

int GetCurrentRound(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    lua_pushnumber(state, data->m_roundIndex);
    return 1;
}

int SetRoundTime(lua_State* state)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->m_roundTime = ReadFloat(state, 1);
    return 0;
}

int GetRoundTime(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    lua_pushnumber(state, data->m_roundTime);
    return 1;
}

int UpdateRoundsTime(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    // The table always covers ten rounds, however many times are stored. Rounds with no stored
    // time read as 0:0.0.
    constexpr int kRounds = 10;
    ReserveResults(state, 4);
    // Results are the entry count, 40, and a flat table holding four entries per round.
    lua_pushnumber(state, 4 * kRounds);
    lua_createtable(state, 4 * kRounds, 0);
    const int table = lua_gettop(state);
    for (int round = 1; round <= kRounds; ++round) {
        const std::size_t at = static_cast<std::size_t>(round - 1);
        const SplitTime split = SplitSeconds(at < data->m_roundTimes.size() ? data->m_roundTimes[at] : 0.0f);
        lua_pushnumber(state, split.minutes);
        // Round r uses slots 4r-3 to 4r. Round 3, for example, fills 9 to 12: minutes, seconds,
        // hundredths, then whether the round index has reached 3.
        lua_rawseti(state, table, 4 * round - 3);
        lua_pushnumber(state, split.seconds);
        lua_rawseti(state, table, 4 * round - 2);
        lua_pushnumber(state, split.hundredths);
        lua_rawseti(state, table, 4 * round - 1);
        lua_pushboolean(state, data->m_roundIndex >= round);
        lua_rawseti(state, table, 4 * round);
    }
    return 2;
}

int AddBonus(lua_State* state)
{
    CPGameData* data = CPGameData::GetInstance();
    CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    if (!data || !object)
        return 0;
    // Nothing checks for an object already in the list, so an object added twice is listed twice.
    data->m_levelBonuses.push_back({CPRefPtr<CPGameObject>(object), ReadInt(state, 2)});
    return 0;
}

int EraseBonus(lua_State* state)
{
    CPGameData* data = CPGameData::GetInstance();
    const CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    if (!data || !object)
        return 0;
    auto& bonuses = data->m_levelBonuses;
    auto found = std::find_if(bonuses.begin(), bonuses.end(),
                              [object](const LevelBonus& bonus) { return bonus.object.Get() == object; });
    // Only the first matching entry is removed; other entries for the same object remain.
    if (found != bonuses.end())
        bonuses.erase(found);
    return 0;
}

int GetBonusesCount(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    lua_pushnumber(state, static_cast<lua_Number>(data->m_levelBonuses.size()));
    return 1;
}

int ClearBonuses(lua_State*)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->m_levelBonuses.clear();
    return 0;
}

int GetBonusList(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    ReserveResults(state, 4);
    lua_createtable(state, static_cast<int>(data->m_levelBonuses.size()), 0);
    const int table = lua_gettop(state);
    int n = 0;
    for (const LevelBonus& bonus : data->m_levelBonuses) {
        // Each bonus becomes a two-element array {object, value}, stored at consecutive indices
        // starting from 1.
        lua_createtable(state, 2, 0);
        PushObject(state, bonus.object.Get());
        lua_rawseti(state, -2, 1);
        lua_pushnumber(state, bonus.value);
        lua_rawseti(state, -2, 2);
        lua_rawseti(state, table, ++n);
    }
    return 1;
}

int SetLevelStarted(lua_State* state)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->m_levelStarted = ReadBool(state, 1);
    return 0;
}

int GetSplineLineCount(lua_State* state)
{
    // Always reports a single line, whatever the level holds.
    lua_pushnumber(state, 1);
    return 1;
}

int SetLevelTime(lua_State* state)
{
    IPLevel* level = CurrentLevel();
    if (!level)
        return 0;
    const CPGameData* data = CPGameData::GetInstance();
    // The limit in argument 1 is scaled by the game data's coefficient, or used unchanged when
    // there is no game data. For example, 60 with a coefficient of 1.5 becomes 90.
    level->SetTimeLimit(ReadFloat(state, 1) * (data ? data->m_coefficientD : 1.0f));
    return 0;
}

int ChangeCheckpointPosition(lua_State* state)
{
    CPLevel* level = CPLevel::GetInstance();
    if (!level || !level->m_currentCheckpointObject)
        return 0;
    // The checkpoint is placed at z 0, and its transforms are rebuilt right away so the move takes
    // effect now.
    level->m_currentCheckpointObject->SetPosition(Vec3(ReadFloat(state, 1), ReadFloat(state, 2), 0));
    level->m_currentCheckpointObject->UpdateTransforms();
    return 0;
}

int ShowCheckPoint(lua_State*)
{
    CPLevel* level = CPLevel::GetInstance();
    // Does nothing once the current checkpoint iterator has reached the end of the list.
    if (!level || level->m_currentCheckpoint == level->m_checkpoints.end())
        return 0;
    level->m_currentCheckpointObject = level->m_currentCheckpoint->object;
    if (level->m_currentCheckpointObject)
        level->m_currentCheckpointObject->SetVisible(true);
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByCategory("main", "say_show", "");
    return 0;
}

int GetLevelSize(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    if (!level)
        return 0;
    const Vec2 size = level->GetLevelSize();
    lua_pushnumber(state, size.x);
    lua_pushnumber(state, size.y);
    return 2;
}

int GetSplineLinePoint(lua_State* state)
{
    const CPLevel* level = CPLevel::GetInstance();
    Vec3 point;
    if (!level || !level->GetSplineLinePoint(ReadInt(state, 1), point))
        return 0;
    lua_pushnumber(state, point.x);
    lua_pushnumber(state, point.y);
    lua_pushnumber(state, point.z);
    return 3;
}

int GetPlayerSplineAngle(lua_State* state)
{
    CPLevel* level = CPLevel::GetInstance();
    float heading = 0, angle = 0;
    if (!level || !level->GetPlayerSplineAngle(ReadBool(state, 1), heading, angle))
        return 0;
    lua_pushnumber(state, heading);
    lua_pushnumber(state, angle);
    return 2;
}

int GetClosestLineCenter(lua_State* state)
{
    CPLevel* level = CPLevel::GetInstance();
    Vec3 point;
    float angle = 0;
    if (!level ||
        !level->GetClosestLineCenter(ReadFloat(state, 1), ReadFloat(state, 2), ReadInt(state, 4), point, angle))
        return 0;
    lua_pushnumber(state, point.x);
    lua_pushnumber(state, point.y);
    // The height pushed is always 0.5, whatever the point's own z.
    lua_pushnumber(state, 0.5);
    lua_pushnumber(state, angle);
    return 4;
}

int ClearLevelTimers(lua_State*)
{
    if (IPLevel* level = CurrentLevel())
        level->ResetClocks();
    return 0;
}

int SetUpdateTime(lua_State* state)
{
    if (IPLevel* level = CurrentLevel())
        level->SetRaceStarted(ReadBool(state, 1));
    return 0;
}

int IsRaceStarted(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    if (!level)
        return 0;
    lua_pushboolean(state, level->IsRaceStarted());
    return 1;
}

int SetTimeBonus(lua_State* state)
{
    if (CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1))
        vehicle->SetRespawnHold(4.0f);
    return 0;
}

int GetFullTime(lua_State* state)
{
    lua_pushnumber(state, g_runningTime);
    return 1;
}

} // namespace ScriptApi
