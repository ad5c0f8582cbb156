/*
 * Keeps the process-wide list of script function tables and converts object serials between C++
 * and Lua. Registration makes each named entry a Lua global. Serials travel as light userdata
 * whose pointer value is the serial, and 0 stands for no object.
 */
#include "Core/ScriptBindings.h"
#include "Platform/Numbers.h"

#include <cstdint>
#include <limits>

namespace {

std::vector<const ScriptFunction*>& Tables()
{
    // Allocated once and never destroyed, so the list stays usable from other static objects'
    // destructors.
    static auto* tables = new std::vector<const ScriptFunction*>();
    return *tables;
}

} // namespace

void RegisterScriptFunctions(lua_State* state, const ScriptFunction* table)
{
    if (!table)
        return;
    // A table ends at its first entry whose name is null or empty.
    for (const ScriptFunction* entry = table; entry->name && entry->name[0]; ++entry) {
        lua_pushstring(state, entry->name);
        lua_pushcclosure(state, entry->function, 0);
        lua_settable(state, LUA_GLOBALSINDEX);
    }
}

void SetScriptBindingTables(std::vector<const ScriptFunction*> tables)
{
    Tables() = std::move(tables);
}

const std::vector<const ScriptFunction*>& ScriptBindingTables()
{
    return Tables();
}

int ScriptNumberToInt(lua_Number value)
{
    return Platform::ClampedInt(value);
}

std::int32_t TextToSerial(const char* text, std::size_t length)
{
    // Only 1 to 10 plain digits are read, with no sign or spaces. "007" gives 7, while
    // "2147483648" gives 0, as does any other rejected text.
    if (!text || length == 0 || length > 10)
        return 0;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        value = value * 10 + (text[i] - '0');
    }
    if (value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(value);
}

std::int32_t ScriptArgumentSerial(lua_State* state, int index)
{
    if (lua_type(state, index) != LUA_TLIGHTUSERDATA)
        return 0;
    auto value = reinterpret_cast<std::intptr_t>(lua_touserdata(state, index));
    // Non-light-userdata arguments, non-positive pointers and pointers above the int32 range all
    // read as 0, the same as a missing object.
    if (value <= 0 || value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(value);
}

void PushScriptSerial(lua_State* state, std::int32_t serial)
{
    lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<std::intptr_t>(serial > 0 ? serial : 0)));
}

void PushScriptObject(lua_State* state, const IPMMObject* object)
{
    PushScriptSerial(state, object ? object->GetSerial() : 0);
}

std::string ObjectToText(const IPMMObject* object)
{
    return std::to_string(object ? object->GetSerial() : 0);
}
