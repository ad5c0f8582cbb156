#pragma once

#include <lua.hpp>

// The script functions over interfaces, their elements, texts and edit
// boxes, and the pick through a screen point into the scene.
namespace ScriptApi {

// The task priority of an interface shown by a script.
constexpr int kInterfacePriority = 450;
// How far a pick through the screen reaches into the scene.
constexpr float kPickLength = 100000.0f;

int CreateInterface(lua_State* state);
int ActivateInterface(lua_State* state);
int SilentActivateInterface(lua_State* state);
int UpdateInterface(lua_State* state);
int UpdateInterfaceBuffers(lua_State* state);
int InitWarning(lua_State* state);
int SetWindowVisible(lua_State* state);
int SetWindowPosition(lua_State* state);
int SetWindowPositionShop(lua_State* state);
int GetWindowPosition(lua_State* state);
int SetWindowSize(lua_State* state);
int SetText(lua_State* state);
int SetTextString(lua_State* state);
int SetFont(lua_State* state);
int SetFontString(lua_State* state);
int SetEditBoxText(lua_State* state);
int EditBoxProcessKey(lua_State* state);
int EditBoxTextLength(lua_State* state);
int GetEditBoxText(lua_State* state);
int SetCursor(lua_State* state);
int GetCursor(lua_State* state);
int DeselectCurrentButton(lua_State* state);
int IMenuRight(lua_State* state);
int IMenuLeft(lua_State* state);
int CrossInterfaceRay(lua_State* state);

} // namespace ScriptApi
