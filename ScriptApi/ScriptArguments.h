#pragma once

#include "Core/IPMMObject.h"
#include "Core/ScriptBindings.h"

#include <lua.hpp>

#include <string>
#include <string_view>

class CPLuaScript;

// How every script function reads its arguments and pushes its results.
namespace ScriptApi {

// A number, or a string that reads as one; anything else is 0.
inline lua_Number ReadNumber(lua_State* state, int index)
{
    return lua_tonumber(state, index);
}
inline float ReadFloat(lua_State* state, int index)
{
    return static_cast<float>(lua_tonumber(state, index));
}
// The number truncated toward zero and saturated at the int range.
inline int ReadInt(lua_State* state, int index)
{
    return ScriptNumberToInt(lua_tonumber(state, index));
}
// Lua truth: nil, false and a missing argument are false; 0 and "" are true.
inline bool ReadBool(lua_State* state, int index)
{
    return lua_toboolean(state, index) != 0;
}

// A string or a number (turned into its text in place); false for anything
// else, and the caller then does nothing.
bool ReadPlainString(lua_State* state, int index, std::string_view& text);
// The same, but anything else stops the script with an argument error.
std::string_view ReadStrictString(lua_State* state, int index);

// The object of class T a light userdata argument names; null for any other
// value, a stale serial or an object of another class.
template <typename T> T* ReadObject(lua_State* state, int index)
{
    return GetScriptObject<T>(state, index);
}

// The script an argument names: a script itself, or the script a scene
// object carries; null for anything else.
CPLuaScript* ReadScriptTarget(lua_State* state, int index);

inline void PushObject(lua_State* state, const IPMMObject* object)
{
    PushScriptObject(state, object);
}
inline void PushString(lua_State* state, std::string_view text)
{
    lua_pushlstring(state, text.data(), text.size());
}
// Makes room for `count` more results; a script error when the stack cannot grow.
inline void ReserveResults(lua_State* state, int count)
{
    luaL_checkstack(state, count, "too many results");
}

// A function of the interface that reads nothing, does nothing and returns
// nothing: the names the game keeps for scripts but gives no work.
int EmptyFunction(lua_State* state);

} // namespace ScriptApi
