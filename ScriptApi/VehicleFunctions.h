#pragma once

struct lua_State;

// The script functions that read how the player's vehicle lies and moves, and
// push it or any vehicle a script names. Once a vehicle has lost its body
// (KillPlayer) they neither push nor weigh it.
namespace ScriptApi {

int GetPlayerPosition(lua_State* state);
// The heading: the model's forward (0, -1, 0) turned by its rotation.
int GetPlayerDirection(lua_State* state);
// The player's mass, or that of the scene object given.
int GetPlayerMass(lua_State* state);
// Whether the player moves at most 90 degrees away from the camera's line of sight.
int IsPlayerMoveForward(lua_State* state);
int IsPlayerMovingBackwards(lua_State* state);
// A push along the motion (one argument) or along the heading for a while (two).
int PlayerNitro(lua_State* state);
int PlayerApplyImpulse(lua_State* state);
int ApplyImpulse(lua_State* state);
int StopPlayerCar(lua_State* state);
// Throws a first-team vehicle up and over from behind its centre.
int ThrowPlayer(lua_State* state);
int Jump(lua_State* state);

} // namespace ScriptApi
