#pragma once

#include <lua.hpp>

// The script functions that find, copy, move, turn and measure scene
// objects, test them against the camera and the level, and stop a script
// task.
namespace ScriptApi {

int StopScript(lua_State* state);
int FindObject(lua_State* state);
int Clone(lua_State* state);
int SetPosition(lua_State* state);
int GetPosition(lua_State* state);
int SetRotation(lua_State* state);
int GetBBoxInfo(lua_State* state);
int GetObjectSpeed(lua_State* state);
int IsRigid(lua_State* state);
int SetObjectVisible(lua_State* state);
int CheckVisible(lua_State* state);
int StartAnimation(lua_State* state);
int CrossPlayerRay(lua_State* state);
int CheckIntersection(lua_State* state);

} // namespace ScriptApi
