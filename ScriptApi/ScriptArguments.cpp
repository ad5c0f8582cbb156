#include "ScriptApi/ScriptArguments.h"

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

int EmptyFunction(lua_State*)
{
    return 0;
}

} // namespace ScriptApi
