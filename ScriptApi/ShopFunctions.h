#pragma once

#include <lua.hpp>

// The script functions of the shop: item data and offers, money, the edited
// and the committed vehicle set-ups, the automatic purchase, and the drive
// inputs of a vehicle.
namespace ScriptApi {

int GetWeaponInfo(lua_State* state);
int GetMineInfo(lua_State* state);
int GetSuperWeaponInfo(lua_State* state);
int GetBumperInfo(lua_State* state);
int GetEquipmentInfo(lua_State* state);
int GetArmorInfo(lua_State* state);
int GetEngineInfo(lua_State* state);
int GetWeaponNames(lua_State* state);
int GetMineNames(lua_State* state);
int GetSuperWeaponNames(lua_State* state);
int GetBumperNames(lua_State* state);
int GetEquipmentNames(lua_State* state);
int GetArmorNames(lua_State* state);
int GetEngineNames(lua_State* state);
int IsValidGameDataName(lua_State* state);
int SetMoney(lua_State* state);
int GetMoney(lua_State* state);
int GetCarInfo(lua_State* state);
int GetRealCarInfo(lua_State* state);
int SetCarInfo(lua_State* state);
int CommitCarSettings(lua_State* state);
int AutoSetting(lua_State* state);
int GetActiveCar(lua_State* state);

} // namespace ScriptApi
