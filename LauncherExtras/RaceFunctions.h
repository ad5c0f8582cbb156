#pragma once

#include <lua.hpp>

// The script functions only the launcher build has, and the launcher forms
// of game functions that act on the race instead of the game's level.
namespace LauncherExtras {

// Race-only functions.
int GetPlayerSlide(lua_State* state);
int IsNitro(lua_State* state);
int SetReversed(lua_State* state);
int IsLevelStarted(lua_State* state);
int SetPlaceToFinish(lua_State* state);
int GetTimeBest(lua_State* state);
int GetCheckpointTime(lua_State* state);
int GetPoints(lua_State* state);
int SetPoints(lua_State* state);
int GetTextPosition(lua_State* state);
int SetTextPosition(lua_State* state);
int IsSingleMode(lua_State* state);
int IsTimeMode(lua_State* state);
int GetBestTimeAttack(lua_State* state);
int GetTimeAttack(lua_State* state);
int GoURLlink(lua_State* state);

// Launcher forms of game functions.
int SetCarParams(lua_State* state);
int PlayerNitro(lua_State* state);
int SetFOV(lua_State* state);
int ChangeGameCamera(lua_State* state);
int SetCameraPlayer(lua_State* state);
int EditBoxProcessKey(lua_State* state);

} // namespace LauncherExtras
