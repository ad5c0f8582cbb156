#pragma once

#include <lua.hpp>

// The script functions over the engine core: commands, object references and
// the frame timer. Each reads its arguments from the script stack, pushes its
// results and returns their count.
namespace ScriptApi {

int GetDeltaTime(lua_State* state);
int AddRef(lua_State* state);
int DumpObjects(lua_State* state);
int Release(lua_State* state);
int SendCommandByName(lua_State* state);
int SendCommandByObject(lua_State* state);
int SendCommandByCategory(lua_State* state);
int SetNextCommand(lua_State* state);
int GetCurrentCommand(lua_State* state);
int GetCurrentParams(lua_State* state);
int PointerToString(lua_State* state);
int StringToPointer(lua_State* state);
int SplitString(lua_State* state);
int SetPTransformation(lua_State* state);
int CheckString(lua_State* state);
int GetChildObject(lua_State* state);
int SetVisible(lua_State* state);
int SetCollision(lua_State* state);
int LoadRenderObject(lua_State* state);
int DrawDynamicObject(lua_State* state);
int SetAnimation(lua_State* state);
int GetParentObject(lua_State* state);
int ActivateObject(lua_State* state);
int DeactivateObject(lua_State* state);
int SetFade(lua_State* state);
int LockButton(lua_State* state);
int UnlockButton(lua_State* state);
int KillAllTasks(lua_State* state);
int ToInt(lua_State* state);
int PlayMusic(lua_State* state);
int SetTemp(lua_State* state);
int GetTemp(lua_State* state);
int ClearTimer(lua_State* state);
int StopGlobalTimer(lua_State* state);
int StartGlobalTimer(lua_State* state);

// The value SetTemp stored last (1.0 until a script sets one); the launcher
// build's race camera reads it.
float GetStoredTemp();

} // namespace ScriptApi
