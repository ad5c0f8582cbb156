#pragma once

#include <lua.hpp>

// The script functions of the renderer's screen effects, the level's light
// and lens flare, arrows and debug lines, and the developer's tuning of the
// player's car while riding.
namespace ScriptApi {

int SetMotionBlur(lua_State* state);
int SetRadialBlur(lua_State* state);
int SetLightCoeff(lua_State* state);
int GetLight(lua_State* state);
int SetLight(lua_State* state);
int IsWeather(lua_State* state);
int SetLensFlare(lua_State* state);
int CreateArrow(lua_State* state);
int DrawLine(lua_State* state);
// The tuning keys: each returns the selected parameter (0 to 18) and, with a
// player's car, its value after the key.
int Pup(lua_State* state);
int Pdown(lua_State* state);
int Pleft(lua_State* state);
int Pright(lua_State* state);

} // namespace ScriptApi
