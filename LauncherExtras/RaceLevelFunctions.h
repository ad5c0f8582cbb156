#pragma once

#include <lua.hpp>

// The launcher build's forms of the level and save bindings: the race level
// in place of the game's level, and the race store's save layout.
namespace LauncherExtras {

// (name, single race, [time attack]): a new race level loaded with them;
// true when it loaded.
int InitLevel(lua_State* state);
int StartLevel(lua_State* state);
// Clears the particles and stops the race level (shots are left alone).
int StopLevel(lua_State* state);

} // namespace LauncherExtras
