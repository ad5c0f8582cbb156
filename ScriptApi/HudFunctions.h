#pragma once

#include <lua.hpp>

#include <string>
#include <string_view>

// The script functions that fill the heads-up display, an interface whose
// layout holds one element per icon, gauge segment and slot frame, from the
// state of the game.
namespace ScriptApi {

// n x rounded half up, the way the display's gauges count their lit segments.
int LitSegments(float fraction, int segments);
// The aiming cursor's name for a weapon kind; empty to keep the cursor.
std::string CursorForWeaponKind(int kind);
// The vehicle model a players-panel name shows; any other name is a model
// name already and comes back unchanged.
std::string_view ModelOfPanelName(std::string_view name);

int InitGameInterface(lua_State* state);
int UpdateGameInterface(lua_State* state);
int UpdateTime(lua_State* state);
int UpdateScore(lua_State* state);
int EngineState(lua_State* state);
int SetPlayersPanel(lua_State* state);
int GetHelthBarCoord(lua_State* state);

} // namespace ScriptApi
