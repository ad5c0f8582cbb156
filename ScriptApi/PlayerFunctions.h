#pragma once

#include <lua.hpp>

// The script functions over the player's vehicle and any vehicle a script
// names: drive, brake, lock, respawn, speed, boost, the weapon's aim, choice
// and trigger, and the player's team.
namespace ScriptApi {

int SetCarParams(lua_State* state);
int SetBrake(lua_State* state);
int LockPlayer(lua_State* state);
int GetPlayerSpeed(lua_State* state);
int GetNitro(lua_State* state);
int Spawn(lua_State* state);
int SetShot(lua_State* state);
int SetWeaponPos(lua_State* state);
int SetPrevWeapon(lua_State* state);
int SetNextWeapon(lua_State* state);
int SetPlayerType(lua_State* state);

} // namespace ScriptApi
