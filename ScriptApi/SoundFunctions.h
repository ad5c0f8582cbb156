#pragma once

#include <lua.hpp>

// The script functions that play, place and stop the named sounds of the
// sound table, and play and stop music tracks.
namespace ScriptApi {

int PlaySpecialSound(lua_State* state);
int PlaySpecialSound3D(lua_State* state);
int UpdateSoundPosition(lua_State* state);
int StopSpecialSound(lua_State* state);
int IsSpecialSoundPlaying(lua_State* state);
int StopSounds(lua_State* state);
int PlayMusicNoLoop(lua_State* state);
int StopPlayingMusic(lua_State* state);
int GetMusicName(lua_State* state);

} // namespace ScriptApi
