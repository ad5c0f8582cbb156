#pragma once

struct lua_State;

namespace ScriptApi {

// Shots set off by scripts: a prototype at a point, without or with a direction.
int Explosion(lua_State* state);
int DirectionalExplosion(lua_State* state);

} // namespace ScriptApi
