#include "ScriptApi/CoreFunctions.h"

#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PScriptManager.h"
#include "Core/PTokenizer.h"
#include "Core/ScriptBindings.h"

#include <algorithm>
#include <cfloat>
#include <string>

namespace ScriptApi {

namespace {

// Strict string arguments raise a script error before anything is built.
std::string CheckString(lua_State* state, int index)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, index, &length);
    return std::string(text, length);
}

} // namespace

int GetDeltaTime(lua_State* state)
{
    lua_pushnumber(state, g_frameDelta);
    return 1;
}

int AddRef(lua_State* state)
{
    if (IPMMObject* object = GetScriptObject<IPMMObject>(state, 1))
        object->AddRef();
    return 0;
}

int DumpObjects(lua_State*)
{
    IPMMObject::DumpObjects();
    return 0;
}

int Release(lua_State* state)
{
    if (IPMMObject* object = GetScriptObject<IPMMObject>(state, 1))
        object->Release();
    return 0;
}

int SendCommandByName(lua_State* state)
{
    std::string name = CheckString(state, 1);
    std::string command = CheckString(state, 2);
    std::string params = CheckString(state, 3);
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByName(name, command, params);
    return 0;
}

int SendCommandByObject(lua_State* state)
{
    CPLuaScript* script = GetScriptObject<CPLuaScript>(state, 1);
    if (!script)
        return 0;
    std::string command = CheckString(state, 2);
    std::string params = CheckString(state, 3);
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByObject(script, command, params);
    return 0;
}

int SendCommandByCategory(lua_State* state)
{
    std::string category = CheckString(state, 1);
    std::string command = CheckString(state, 2);
    std::string params = CheckString(state, 3);
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByCategory(category, command, params);
    return 0;
}

int SetNextCommand(lua_State* state)
{
    CPLuaScript* script = GetScriptObject<CPLuaScript>(state, 1);
    lua_pushboolean(state, script && script->SetNextCommand());
    return 1;
}

int GetCurrentCommand(lua_State* state)
{
    CPLuaScript* script = GetScriptObject<CPLuaScript>(state, 1);
    const ScriptCommand* command = script ? script->GetCurrentCommand() : nullptr;
    if (!command)
        return 0;
    lua_pushlstring(state, command->name.data(), command->name.size());
    return 1;
}

int GetCurrentParams(lua_State* state)
{
    CPLuaScript* script = GetScriptObject<CPLuaScript>(state, 1);
    const ScriptCommand* command = script ? script->GetCurrentCommand() : nullptr;
    if (!command)
        return 0;
    const auto& params = command->params;
    luaL_checkstack(state, static_cast<int>(params.size()), "too many command parameters");
    for (const std::string& param : params)
        lua_pushlstring(state, param.data(), param.size());
    return static_cast<int>(params.size());
}

int PointerToString(lua_State* state)
{
    std::int32_t serial = lua_type(state, 1) == LUA_TLIGHTUSERDATA ? ScriptArgumentSerial(state, 1) : 0;
    std::string text = std::to_string(serial);
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

int StringToPointer(lua_State* state)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    PushScriptSerial(state, TextToSerial(text, length));
    return 1;
}

int SplitString(lua_State* state)
{
    std::string text = CheckString(state, 1);
    std::string separator = CheckString(state, 2);
    CPTokenizer tokens(text, separator, true);
    std::string piece;
    int count = 0;
    while (tokens.NextToken(piece)) {
        luaL_checkstack(state, 1, "too many pieces");
        lua_pushlstring(state, piece.data(), piece.size());
        ++count;
    }
    return count;
}

int KillAllTasks(lua_State*)
{
    if (CPKernel* kernel = CPKernel::GetInstance())
        kernel->KillAllTasks();
    return 0;
}

int SetTemp(lua_State* state)
{
    const lua_Number scale = lua_tonumber(state, 1);
    // A NaN would stay in the running time for good, and a number beyond the
    // float range has no float to become.
    if (scale != scale)
        return 0;
    g_timeScale = static_cast<float>(std::clamp<lua_Number>(scale, -FLT_MAX, FLT_MAX));
    return 0;
}

int GetTemp(lua_State* state)
{
    lua_pushnumber(state, g_timeScale);
    return 1;
}

int ClearTimer(lua_State*)
{
    g_frameDelta = 0.0f;
    return 0;
}

int StopGlobalTimer(lua_State*)
{
    if (CPGlobalTimer* timer = CPGlobalTimer::GetInstance())
        timer->Stop();
    g_frameDelta = 0.0f;
    return 0;
}

int StartGlobalTimer(lua_State*)
{
    CPKernel* kernel = CPKernel::GetInstance();
    CPGlobalTimer* timer = CPGlobalTimer::GetInstance();
    if (kernel && timer)
        kernel->AddTask(CPRefPtr<IPTask>(timer));
    return 0;
}

} // namespace ScriptApi
