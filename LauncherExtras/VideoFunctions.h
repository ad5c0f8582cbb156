#pragma once

#include "Core/ScriptBindings.h"

// The launcher build's five movie functions, which drive the two players.
namespace LauncherExtras {
int PlayVideo(lua_State* state);
int PlayVideoNoSound(lua_State* state);
int PlayVideo1(lua_State* state);
int StopVideo(lua_State* state);
int StopVideo1(lua_State* state);
} // namespace LauncherExtras

// The render table as the launcher build registers it: the game's table with
// the five movie names bound to the functions above, in the same order.
const ScriptFunction* LauncherRenderScriptFunctions();
