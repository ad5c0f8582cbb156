#pragma once

#include <lua.hpp>

// The script functions of opponents and enemy encounters: the vehicle
// functions that take their vehicle as an argument, the two teams, the
// radar, and the choice of enemy kinds, spawn points and bonus drops from
// the mission's records and sources.
namespace ScriptApi {

int ActivateAbilitiesAI(lua_State* state);
int SetAbilitiesCountAI(lua_State* state);
int GetPlayerSpeedAI(lua_State* state);
int GetPlayerDirectionAI(lua_State* state);
int PlayerNitroAI(lua_State* state);

int IsLightLeft(lua_State* state);
int IsDarkLeft(lua_State* state);
int GetNearestLuxfieldPlayer(lua_State* state);
int GetNearestNoxfieldPlayer(lua_State* state);
int GetAIDamage(lua_State* state);
int IsPlayerDead(lua_State* state);
int GetAIPositions(lua_State* state);
int GetAICount(lua_State* state);

int AddEnemy(lua_State* state);
int GetEnemyData(lua_State* state);
int GetEnemyType(lua_State* state);
int IsEnemySourceNear(lua_State* state);
int GetPositionForEnemy(lua_State* state);
int SetBonus(lua_State* state);

} // namespace ScriptApi
