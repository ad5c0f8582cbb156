#pragma once

#include <lua.hpp>

#include "Core/IPMMObject.h"

#include <cstdint>
#include <string>
#include <vector>

// One global C function of the script interface. A table of them ends with
// an entry whose name is null (or empty).
struct ScriptFunction {
    const char* name;
    lua_CFunction function;
};

// Sets every function of `table` as a global of `state`, in table order; a
// name set again replaces the earlier function.
void RegisterScriptFunctions(lua_State* state, const ScriptFunction* table);

// The binding tables registered into every script state as it opens, in this
// order. The script API installs them before the first script is loaded.
void SetScriptBindingTables(std::vector<const ScriptFunction*> tables);
const std::vector<const ScriptFunction*>& ScriptBindingTables();

// A script number as an integer: truncated toward zero, saturated at the
// int range, NaN as 0 (a plain cast of those is undefined).
int ScriptNumberToInt(lua_Number value);

// --- Engine objects in scripts -----------------------------------------------
// Scripts hold an object as its serial: a light userdata whose value is the
// serial, or the serial as decimal text inside command parameters. Serial 0
// is the absent object. A serial outlives its object, so a stale handle reads
// as null instead of reaching freed memory or a newcomer at the same address.

// The serial a script argument names: a light userdata holding a serial.
// Anything else (text included: scripts turn text into an object with
// StringToPointer), and anything out of range, is 0.
std::int32_t ScriptArgumentSerial(lua_State* state, int index);

// The object of class T that a script argument names, or null when it names
// none, one that is gone, or one of another class.
template <typename T> T* GetScriptObject(lua_State* state, int index)
{
    return FindObjectOfClass<T>(ScriptArgumentSerial(state, index));
}

void PushScriptSerial(lua_State* state, std::int32_t serial);
// Pushes the object as a light userdata holding its serial (0 for null).
void PushScriptObject(lua_State* state, const IPMMObject* object);

// The object's text form for command parameters: its serial in decimal, "0"
// for null.
std::string ObjectToText(const IPMMObject* object);
// The serial that text names: decimal digits only, 1 to 2^31-1; else 0.
std::int32_t TextToSerial(const char* text, std::size_t length);
