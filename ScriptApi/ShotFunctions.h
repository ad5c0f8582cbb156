#pragma once

struct lua_State;

namespace ScriptApi {

// Shots set off by scripts: a prototype at a point in an object's frame
// while the level allows shooting, or at a world point without or with a
// direction.
int Shot(lua_State* state);
int Explosion(lua_State* state);
int DirectionalExplosion(lua_State* state);
// Fires the super weapon while the committed set-up has one left.
int SmartBomb(lua_State* state);
// The player's fire request: raised on the level, read by nothing.
int PlayerShot(lua_State* state);
// A script's lightning bolt, owned by the script, and its step each frame.
int StartLighting(lua_State* state);
int UpdateTrasser(lua_State* state);

} // namespace ScriptApi
