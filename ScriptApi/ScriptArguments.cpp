/*
 * Reads string and script-target arguments for the script functions. The string views point into
 * Lua's own strings and stay valid only while those values remain on the stack.
 */
#include "ScriptApi/ScriptArguments.h"

#include "Core/PLuaScript.h"
#include "Game/PGameObject.h"

namespace ScriptApi {

bool ReadPlainString(lua_State* state, int index, std::string_view& text)
{
    std::size_t length = 0;
    const char* data = lua_tolstring(state, index, &length);
    if (!data)
        return false;
    text = std::string_view(data, length);
    return true;
}

std::string_view ReadStrictString(lua_State* state, int index)
{
    std::size_t length = 0;
    const char* data = luaL_checklstring(state, index, &length);
    return std::string_view(data, length);
}

CPLuaScript* ReadScriptTarget(lua_State* state, int index)
{
    // A script argument is tried first; otherwise a scene object stands for the script it carries.
    if (CPLuaScript* script = ReadObject<CPLuaScript>(state, index))
        return script;
    const CPGameObject* object = ReadObject<CPGameObject>(state, index);
    return object ? object->GetScript() : nullptr;
}

int EmptyFunction(lua_State*)
{
    return 0;
}

} // namespace ScriptApi
