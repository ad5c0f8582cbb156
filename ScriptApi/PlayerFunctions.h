#pragma once

#include <lua.hpp>

// The script functions over the player's vehicle and any vehicle a script
// names: drive, brake, lock, respawn, speed, boost, the weapon's aim, choice
// and trigger, damage and wreck, and the counters the game keeps for the
// player. A vehicle argument that is no vehicle reads as none.
namespace ScriptApi {

int SetCarParams(lua_State* state);
int SetBrake(lua_State* state);
int LockPlayer(lua_State* state);
int LockPlayers(lua_State* state);
int GetPlayerSpeed(lua_State* state);
int GetNitro(lua_State* state);
int Spawn(lua_State* state);
int SetShot(lua_State* state);
int SetMineShot(lua_State* state);
int SetWeaponPos(lua_State* state);
int SetCurrentWeapon(lua_State* state);
int SetPrevWeapon(lua_State* state);
int SetNextWeapon(lua_State* state);
int SetPlayerType(lua_State* state);

// Damage and the player's state.
int DamagePlayer(lua_State* state);
// Takes a vehicle out of the world: hidden, without collision or body.
int KillPlayer(lua_State* state);
int GetPlayerDamage(lua_State* state);
int IsDead(lua_State* state);
int IsInGloom(lua_State* state);
int IsDamageMsg(lua_State* state);

// Counters of the player: kills, abilities, mana.
int SetKills(lua_State* state);
int ActivateAbilities(lua_State* state);
int SetAbilitiesCount(lua_State* state);
int SetMaxAbilityCount(lua_State* state);
int GetPlayerMana(lua_State* state);
int SetPlayerMana(lua_State* state);

} // namespace ScriptApi
