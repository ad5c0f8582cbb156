#pragma once

#include <lua.hpp>

// The script functions that choose the level camera's view.
namespace ScriptApi {

int ChangeGameCamera(lua_State* state);
int SetCameraPlayer(lua_State* state);
int GetCameraPlayer(lua_State* state);

} // namespace ScriptApi
