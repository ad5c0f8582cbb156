#pragma once

#include <lua.hpp>

// The script functions over the six save slots and the starting set-up.
namespace ScriptApi {

// True when the progress was written to its slot.
int SaveGame(lua_State* state);
int LoadGame(lua_State* state);
int GetSaves(lua_State* state);
int DeleteSave(lua_State* state);
int NewPlayer(lua_State* state);
int InitPlayer(lua_State* state);

} // namespace ScriptApi
