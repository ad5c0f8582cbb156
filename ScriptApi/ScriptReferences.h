#pragma once

#include "Core/IPMMObject.h"

#include <lua.hpp>

#include <cstdint>

// The references a script holds on engine objects, kept per script state: a
// script gives back only what it took, and whatever it still holds goes back
// when its state closes.
namespace ScriptApi {

// Takes a reference on the object for the script. Null does nothing.
void TakeScriptReference(lua_State* state, IPMMObject* object);
// Gives back one of the script's references on the object; false (and no
// release) when the script holds none.
bool GiveBackScriptReference(lua_State* state, IPMMObject* object);
// How many references the script holds on the object with that serial.
int ScriptReferenceCount(lua_State* state, std::int32_t serial);

// Pushes the object for a function whose result carries a reference owned
// by the script (0 and no reference for null).
void PushOwnedObject(lua_State* state, IPMMObject* object);

} // namespace ScriptApi
