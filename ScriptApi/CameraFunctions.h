#pragma once

#include <lua.hpp>

// The script functions that steer the level camera: its view mode, target,
// angles and field of view, the camera show, and the default camera of the
// interface layer.
namespace ScriptApi {

int SetDefaultCamera(lua_State* state);
int SetCameraPos(lua_State* state);
int SetCameraZAngle(lua_State* state);
int GetCameraZAngle(lua_State* state);
int GetCameraPositions(lua_State* state);
int SetFOV(lua_State* state);
int GetFov1(lua_State* state);
int GetFov2(lua_State* state);
int SetCamera(lua_State* state);

int ChangeGameCamera(lua_State* state);
int SetCameraPlayer(lua_State* state);
int GetCameraPlayer(lua_State* state);

} // namespace ScriptApi
