/*
 * Lua-callable functions that read and write the CPGameData singleton and the current CPLevel for
 * the player's standing. Functions that need the game data or the level return no values when it
 * is absent. The saved level, offset, bike and races passed are arrays per game mode, indexed by
 * the current mode, so SetCurrentGameMode decides which element later calls touch. Level records
 * flow from SetLevelMedalTime, which keeps the better run with its ghost frames, to the medal
 * counters; score tables flow from CheckPlayerRecords, which inserts the best round, to GetRecords
 * and SaveScore. Several score functions keep no state and return fixed values.
 */
#include "ScriptApi/ProfileFunctions.h"

#include "Core/PSettingsManager.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "ScriptApi/LevelFunctions.h"
#include "ScriptApi/ScriptArguments.h"

#include <cstdio>

namespace ScriptApi {

namespace {

// The level keeps three medal times and three star times; script indices run 0..2.
constexpr int kLevelTimeCount = 3;

// Pushes an integer as a Lua number and returns the result count 1, so callers can return it
// directly.
int PushInt(lua_State* state, std::int32_t value)
{
    lua_pushnumber(state, value);
    return 1;
}

// The element of a per-mode field that belongs to the current game mode.
template <typename Field> int GetPerMode(lua_State* state, Field field)
{
    CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    // Field is a pointer to an array member; the current game mode picks its element.
    return PushInt(state, (data->*field)[static_cast<std::size_t>(data->GetCurrentGameMode())]);
}

template <typename Field> int SetPerMode(lua_State* state, Field field)
{
    if (CPGameData* data = CPGameData::GetInstance())
        (data->*field)[static_cast<std::size_t>(data->GetCurrentGameMode())] = ReadInt(state, 1);
    return 0;
}

// Reads arguments 1..3 into the three slots in order; without a level nothing is read.
void SetLevelTimes(lua_State* state, float (CPLevel::*times)[kLevelTimeCount])
{
    if (CPLevel* level = CPLevel::GetInstance())
        for (int i = 0; i < kLevelTimeCount; ++i)
            (level->*times)[i] = ReadFloat(state, i + 1);
}

// The index comes from argument 1; any index outside 0..2, or no level, returns no value.
int GetLevelTime(lua_State* state, float (CPLevel::*times)[kLevelTimeCount])
{
    const CPLevel* level = CPLevel::GetInstance();
    const int index = ReadInt(state, 1);
    if (!level || index < 0 || index >= kLevelTimeCount)
        return 0;
    lua_pushnumber(state, (level->*times)[index]);
    return 1;
}

// The record of a level, numbered as the loader numbers "level1" to
// "level15", in the current game mode; null for any other number.
CPLevelRecord* CurrentModeRecord(CPGameData& data, std::int32_t level)
{
    return data.GetLevelRecord(level);
}

// Counts the current mode's earned records (time above 0) whose medal
// passes the test.
template <typename Test> int CountMedals(lua_State* state, Test passes)
{
    CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    int count = 0;
    // Walks levels 1 to LEVELS_PER_MODE of the current mode; a time of 0 marks a level never
    // finished, whose medal is ignored.
    for (std::int32_t level = 1; level <= CPGameData::LEVELS_PER_MODE; ++level) {
        const CPLevelRecord* record = data->GetLevelRecord(level);
        if (record->time > 0.0f && passes(record->medal))
            ++count;
    }
    return PushInt(state, count);
}

} // namespace

// The name is taken only when argument 1 reads as a plain string; otherwise the profile name stays
// as it is.
int SetProfileName(lua_State* state)
{
    std::string_view name;
    CPGameData* data = CPGameData::GetInstance();
    if (data && ReadPlainString(state, 1, name))
        data->SetProfileName(std::string(name));
    return 0;
}

int GetProfileName(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    PushString(state, data->m_profileName);
    return 1;
}

int SetPlayerName(lua_State* state)
{
    std::string_view name;
    CPGameData* data = CPGameData::GetInstance();
    if (data && ReadPlainString(state, 1, name))
        data->SetPlayerName(std::string(name));
    return 0;
}

int GetPlayerName(lua_State* state)
{
    // Any argument, nil included, asks for a vehicle's model name.
    if (lua_gettop(state) > 0) {
        const CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1);
        // An argument that is no vehicle gives an empty string rather than no value.
        PushString(state, vehicle ? vehicle->m_modelName : std::string());
        return 1;
    }
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    PushString(state, data->GetPlayerName());
    return 1;
}

int SetCurrentGameMode(lua_State* state)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->SetCurrentGameMode(ReadInt(state, 1));
    return 0;
}

int GetCurrentGameMode(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    return data ? PushInt(state, data->GetCurrentGameMode()) : 0;
}

// Arguments: level number, run time, medal; returns whether the stored record was replaced. A
// lower medal number always wins, an equal medal only with a smaller stored value.
int SetLevelMedalTime(lua_State* state)
{
    CPGameData* data = CPGameData::GetInstance();
    const CPLevel* level = CPLevel::GetInstance();
    if (!data || !level)
        return 0;
    CPLevelRecord* record = CurrentModeRecord(*data, ReadInt(state, 1));
    if (!record)
        return 0;
    const float time = ReadFloat(state, 2);
    const std::int32_t medal = ReadInt(state, 3);
    // The second game mode keeps how far under the slowest medal time the run came.
    const float value = data->GetCurrentGameMode() == 0 ? time : level->m_medalTimes[2] - time;
    const bool better = medal < record->medal || (medal == record->medal && value < record->time);
    if (better) {
        record->time = value;
        record->medal = medal;
        // The record takes the level's player model name and recorded run frames, which the save
        // file writes out as the record's run.
        record->name = level->m_playerModelName;
        record->frames = level->m_recordedRun;
    }
    lua_pushboolean(state, better);
    return 1;
}

// Returns time, medal and name of the record, or nothing for a level number with no record.
int GetLevelMedalTime(lua_State* state)
{
    CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    const CPLevelRecord* record = CurrentModeRecord(*data, ReadInt(state, 1));
    if (!record)
        return 0;
    lua_pushnumber(state, record->time);
    lua_pushnumber(state, record->medal);
    PushString(state, record->name);
    return 3;
}

// Counts earned records with exactly the given medal; a kind outside 0..2 still returns a number,
// 0.
int GetMedalsCount(lua_State* state)
{
    const std::int32_t kind = ReadInt(state, 1);
    const bool known = kind >= 0 && kind <= 2;
    return CountMedals(state, [&](std::int32_t medal) { return known && medal == kind; });
}

// Counts records whose medal is the given one or lower, e.g. kind 1 counts medals 0 and 1.
int GetMedalsCount2(lua_State* state)
{
    const std::int32_t kind = ReadInt(state, 1);
    const bool known = kind >= 0 && kind <= 2;
    return CountMedals(state, [&](std::int32_t medal) { return known && medal <= kind; });
}

int SetMedalTimes(lua_State* state)
{
    SetLevelTimes(state, &CPLevel::m_medalTimes);
    return 0;
}

int GetMedalTime(lua_State* state)
{
    return GetLevelTime(state, &CPLevel::m_medalTimes);
}

int SetStarTimes(lua_State* state)
{
    SetLevelTimes(state, &CPLevel::m_starTimes);
    return 0;
}

int GetStarTime(lua_State* state)
{
    return GetLevelTime(state, &CPLevel::m_starTimes);
}

int GetStarsCount(lua_State* state)
{
    const CPLevel* level = CPLevel::GetInstance();
    // The number of star pickups placed in the level, to compare with the count GetStarsCollected
    // returns.
    return level ? PushInt(state, static_cast<std::int32_t>(level->m_starPickups.size())) : 0;
}

int GetStarsCollected(lua_State* state)
{
    const CPLevel* level = CPLevel::GetInstance();
    return level ? PushInt(state, level->m_starsCollected) : 0;
}

int GetSavedLevel(lua_State* state)
{
    return GetPerMode(state, &CPGameData::m_savedLevel);
}

int SetSavedLevel(lua_State* state)
{
    return SetPerMode(state, &CPGameData::m_savedLevel);
}

int GetSavedLevelOffset(lua_State* state)
{
    return GetPerMode(state, &CPGameData::m_savedLevelOffset);
}

int SetSavedLevelOffset(lua_State* state)
{
    return SetPerMode(state, &CPGameData::m_savedLevelOffset);
}

int GetSavedBike(lua_State* state)
{
    return GetPerMode(state, &CPGameData::m_savedBike);
}

int SetSavedBike(lua_State* state)
{
    return SetPerMode(state, &CPGameData::m_savedBike);
}

// Unlike the saved level, the saved game mode is a single value, not one per mode.
int GetSavedGameMode(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    return data ? PushInt(state, data->m_savedGameMode) : 0;
}

int SetSavedGameMode(lua_State* state)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->m_savedGameMode = ReadInt(state, 1);
    return 0;
}

int GetNumRacesPassed(lua_State* state)
{
    return GetPerMode(state, &CPGameData::m_racesPassed);
}

int SetNumRacesPassed(lua_State* state)
{
    return SetPerMode(state, &CPGameData::m_racesPassed);
}

int ClearGameData(lua_State*)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->Clear();
    return 0;
}

// Stores the integer in the global g_cam_speed; GetDifficulty reports only whether it is nonzero.
int SetDifficulty(lua_State* state)
{
    g_cam_speed = ReadInt(state, 1);
    return 0;
}

int GetDifficulty(lua_State* state)
{
    lua_pushboolean(state, g_cam_speed != 0);
    return 1;
}

// The flag is set before ApplyDifficulty runs, so that call sees the new value.
int SetDifficult(lua_State* state)
{
    CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    data->m_difficult = ReadBool(state, 1);
    data->ApplyDifficulty();
    return 0;
}

int GetDifficult(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    return data ? PushInt(state, data->m_difficult ? 1 : 0) : 0;
}

// Argument 1 is a score table number 1..SCORE_TABLE_COUNT; returns InsertRecord's result for the
// best round time, or false.
int CheckPlayerRecords(lua_State* state)
{
    CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    const std::int32_t table = ReadInt(state, 1);
    const std::vector<float>& times = data->m_roundTimes;
    // No round ridden, or no such table: nothing enters anywhere.
    if (times.empty() || table < 1 || table > CPGameData::SCORE_TABLE_COUNT) {
        lua_pushboolean(state, false);
        return 1;
    }
    // Each round time is split into minutes, seconds and hundredths and tagged with the profile
    // name.
    auto entryOf = [data](float time) {
        const SplitTime split = SplitSeconds(time);
        CPScoreEntry entry;
        entry.name = data->m_profileName;
        entry.minutes = split.minutes;
        entry.seconds = split.seconds;
        entry.hundredths = split.hundredths;
        return entry;
    };
    // The best of the race's rounds; rounds the list lacks are skipped.
    CPScoreEntry best = entryOf(times[0]);
    // Round n sits at index n-1; e.g. m_roundsNumber 3 with two times compares times[0] and
    // times[1] and stops at round 3.
    for (std::int32_t round = 2; round <= data->m_roundsNumber; ++round) {
        const auto at = static_cast<std::size_t>(round - 1);
        if (at >= times.size())
            break;
        CPScoreEntry candidate = entryOf(times[at]);
        if (IsFaster(candidate, best))
            best = std::move(candidate);
    }
    lua_pushboolean(state, data->InsertRecord(table, best));
    return 1;
}

// Always returns one table, empty for an unknown table number; each row is {name, time}.
int GetRecords(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    const std::int32_t table = ReadInt(state, 1);
    lua_newtable(state);
    const int result = lua_gettop(state);
    if (table < 1 || table > CPGameData::SCORE_TABLE_COUNT)
        return 1;
    int n = 0;
    for (const CPScoreEntry& entry : data->m_scoreTables[static_cast<std::size_t>(table - 1)]) {
        lua_createtable(state, 2, 0);
        std::string time;
        // Rows without a name get an empty time; e.g. 1 minute 5 seconds 7 hundredths prints
        // "01:05:07".
        if (!entry.name.empty()) {
            char text[48];
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", entry.minutes, entry.seconds, entry.hundredths);
            time = text;
        }
        PushString(state, entry.name);
        lua_rawseti(state, -2, 1);
        PushString(state, time);
        lua_rawseti(state, -2, 2);
        // Rows go into the result at 1, 2, ... in the score table's order; result is an absolute
        // stack index, so it stays valid while rows are pushed and popped.
        lua_rawseti(state, result, ++n);
    }
    return 1;
}

// Writes the score tables through the game data.
int SaveScore(lua_State*)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->SaveScores();
    return 0;
}

int GetScore(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    return data ? PushInt(state, data->m_score) : 0;
}

int AddScore(lua_State* state)
{
    // Keeps no score: hands its last argument back, and nothing without one.
    return lua_gettop(state) > 0 ? 1 : 0;
}

// Always returns false.
int IsInTable(lua_State* state)
{
    lua_pushboolean(state, false);
    return 1;
}

int SetScoreLine(lua_State*)
{
    return 0;
}

// Always returns an empty string and 0.
int GetScoreLine(lua_State* state)
{
    lua_pushstring(state, "");
    lua_pushnumber(state, 0);
    return 2;
}

} // namespace ScriptApi
