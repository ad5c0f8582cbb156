#pragma once

#include <lua.hpp>

// The script functions of the player's standing: profile and player names,
// game mode, level medal records, the level's medal and star times, the
// saved place to resume from, difficulty and the score tables.
namespace ScriptApi {

int SetProfileName(lua_State* state);
int GetProfileName(lua_State* state);
int SetPlayerName(lua_State* state);
int GetPlayerName(lua_State* state);
int SetCurrentGameMode(lua_State* state);
int GetCurrentGameMode(lua_State* state);
int SetLevelMedalTime(lua_State* state);
int GetLevelMedalTime(lua_State* state);
int GetMedalsCount(lua_State* state);
int GetMedalsCount2(lua_State* state);
int SetMedalTimes(lua_State* state);
int GetMedalTime(lua_State* state);
int SetStarTimes(lua_State* state);
int GetStarTime(lua_State* state);
int GetStarsCount(lua_State* state);
int GetStarsCollected(lua_State* state);
int GetSavedLevel(lua_State* state);
int SetSavedLevel(lua_State* state);
int GetSavedLevelOffset(lua_State* state);
int SetSavedLevelOffset(lua_State* state);
int GetSavedBike(lua_State* state);
int SetSavedBike(lua_State* state);
int GetSavedGameMode(lua_State* state);
int SetSavedGameMode(lua_State* state);
int GetNumRacesPassed(lua_State* state);
int SetNumRacesPassed(lua_State* state);
int ClearGameData(lua_State* state);
int SetDifficulty(lua_State* state);
int GetDifficulty(lua_State* state);
int SetDifficult(lua_State* state);
int GetDifficult(lua_State* state);
int CheckPlayerRecords(lua_State* state);
int GetRecords(lua_State* state);
int SaveScore(lua_State* state);
int GetScore(lua_State* state);
int AddScore(lua_State* state);
int IsInTable(lua_State* state);
int SetScoreLine(lua_State* state);
int GetScoreLine(lua_State* state);

} // namespace ScriptApi
