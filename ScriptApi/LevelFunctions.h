#pragma once

#include <lua.hpp>

// The script functions that build and take down the level, read the
// mission's checkpoints, keep the bonus list and count rounds and times.
namespace ScriptApi {

// A time in seconds as whole minutes, seconds and hundredths, each truncated
// toward zero (so a negative time gives negative fields).
struct SplitTime {
    int minutes;
    int seconds;
    int hundredths;
};
SplitTime SplitSeconds(float time);

int InitLevel(lua_State* state);
int StartLevel(lua_State* state);
int StopLevel(lua_State* state);
int DeleteLevel(lua_State* state);
int SetLevelTransportCount(lua_State* state);
int LoadMissionInfo(lua_State* state);
int GetCheckPointsCount(lua_State* state);
int GetCheckPointInfo(lua_State* state);
int SetCurrentMission(lua_State* state);
int GetCurrentMission(lua_State* state);
int GetFormattedTime(lua_State* state);
int GetTime(lua_State* state);
int GetTime2(lua_State* state);
int GetRoundsNumber(lua_State* state);
int SetNumRounds(lua_State* state);
int GetCurrentRound(lua_State* state);
int SetRoundTime(lua_State* state);
int GetRoundTime(lua_State* state);
int UpdateRoundsTime(lua_State* state);
int AddBonus(lua_State* state);
int EraseBonus(lua_State* state);
int GetBonusesCount(lua_State* state);
int ClearBonuses(lua_State* state);
int GetBonusList(lua_State* state);
int SetLevelStarted(lua_State* state);
int GetSplineLineCount(lua_State* state);
int SetLevelTime(lua_State* state);
int ChangeCheckpointPosition(lua_State* state);
int ShowCheckPoint(lua_State* state);
int GetLevelSize(lua_State* state);
int GetSplineLinePoint(lua_State* state);
int GetPlayerSplineAngle(lua_State* state);
int GetClosestLineCenter(lua_State* state);
int ClearLevelTimers(lua_State* state);
int SetUpdateTime(lua_State* state);
int IsRaceStarted(lua_State* state);
int SetTimeBonus(lua_State* state);
int GetFullTime(lua_State* state);

} // namespace ScriptApi
