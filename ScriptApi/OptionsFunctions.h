#pragma once

#include <lua.hpp>

// The script functions of the options pages: volumes, mouse, brightness and
// resolution settings, key bindings, and files tested, opened or measured.
namespace ScriptApi {

int GetSoundVolume(lua_State* state);
int SetSoundVolume(lua_State* state);
int GetMusicVolume(lua_State* state);
int SetMusicVolume(lua_State* state);
int GetMouse(lua_State* state);
int SetMouse(lua_State* state);
int GetBrightness(lua_State* state);
int GetCurrentResolution(lua_State* state);
int SetActions(lua_State* state);
int SetAssignKey(lua_State* state);
int SetAction(lua_State* state);
int GetActionNames(lua_State* state);
int SaveActions(lua_State* state);
int UpdateActions(lua_State* state);
int LoadActions(lua_State* state);
int SaveLog(lua_State* state);
int IsFileExists(lua_State* state);
int GoURL(lua_State* state);
int GetTextureSize(lua_State* state);

} // namespace ScriptApi
