/*
 * Looks up sounds by name in the audio module's sound table and plays, places, tests or stops
 * them, and drives the music player. An unknown name, or a missing audio or music instance, makes
 * each call do nothing or report false instead of failing.
 */
#include "ScriptApi/SoundFunctions.h"

#include "Platform/Audio.h"
#include "ScriptApi/ScriptArguments.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "Sound/PMusic.h"

#include <string>

namespace ScriptApi {

namespace {

// Returns an empty pointer when there is no audio module or the table has no sound under that
// name.
CPRefPtr<CNSound> NamedSound(std::string_view name)
{
    CNAudio* audio = CNAudio::GetInstance();
    return audio ? audio->GetSound(std::string(name)) : CPRefPtr<CNSound>();
}

Vec3 ReadVec3(lua_State* state, int first)
{
    return Vec3(ReadFloat(state, first), ReadFloat(state, first + 1), ReadFloat(state, first + 2));
}

// Only the boolean true sets a flag: a 1 does not.
bool ReadStrictTrue(lua_State* state, int index)
{
    return lua_isboolean(state, index) && lua_toboolean(state, index);
}

// A sound that is still playing is stopped and rewound, so the Play that follows starts it from
// the beginning instead of carrying on.
void Restart(CNSound& sound)
{
    if (sound.IsPlaying()) {
        sound.Stop();
        sound.Rewind();
    }
}

} // namespace

int PlaySpecialSound(lua_State* state)
{
    const CPRefPtr<CNSound> sound = NamedSound(ReadStrictString(state, 1));
    if (!sound)
        return 0;
    Restart(*sound);
    sound->Play(0, 0);
    return 0;
}

int PlaySpecialSound3D(lua_State* state)
{
    const std::string_view name = ReadStrictString(state, 1);
    // The arguments are: 1 the name, 2 to 4 the position, 5 the loop flag, and 6 the flag that
    // keeps a sound already playing.
    const bool loop = ReadStrictTrue(state, 5);
    const bool keep = ReadStrictTrue(state, 6);
    const CPRefPtr<CNSound> sound = NamedSound(name);
    if (!sound) {
        lua_pushboolean(state, true);
        return 1;
    }
    SetSound3DPosition(sound, ReadVec3(state, 2), Vec3(0, 0, 0));
    // The position moves even when a playing sound is kept. False tells the script the sound was
    // not restarted, and true covers both a fresh start and an unknown name.
    if (sound->IsPlaying() && keep) {
        lua_pushboolean(state, false);
        return 1;
    }
    Restart(*sound);
    sound->Play(0, loop ? Platform::SOUND_PLAY_LOOPING : 0);
    lua_pushboolean(state, true);
    return 1;
}

int UpdateSoundPosition(lua_State* state)
{
    std::string_view name;
    if (!ReadPlainString(state, 1, name))
        return 0;
    const CPRefPtr<CNSound> sound = NamedSound(name);
    if (!sound)
        return 0;
    // The velocity in arguments 5 to 7 is used only when all three are numbers; otherwise the
    // sound is placed at rest.
    const bool moving = lua_isnumber(state, 5) && lua_isnumber(state, 6) && lua_isnumber(state, 7);
    SetSound3DPosition(sound, ReadVec3(state, 2), moving ? ReadVec3(state, 5) : Vec3(0, 0, 0));
    return 0;
}

int StopSpecialSound(lua_State* state)
{
    if (const CPRefPtr<CNSound> sound = NamedSound(ReadStrictString(state, 1)))
        sound->Stop();
    return 0;
}

int IsSpecialSoundPlaying(lua_State* state)
{
    const CPRefPtr<CNSound> sound = NamedSound(ReadStrictString(state, 1));
    lua_pushboolean(state, sound && sound->IsPlaying());
    return 1;
}

int StopSounds(lua_State*)
{
    if (CNAudio* audio = CNAudio::GetInstance())
        audio->GetNamedSounds().ForEach([](const std::string&, CPRefPtr<CNSound>& sound) {
            if (sound) {
                sound->Stop();
                sound->Rewind();
            }
        });
    // Each named sound is stopped and rewound first, and then StopAllSounds is called as well.
    StopAllSounds();
    return 0;
}

int PlayMusicNoLoop(lua_State* state)
{
    std::string_view file;
    CPMusic* music = CPMusic::GetInstance();
    if (!music || !ReadPlainString(state, 1, file))
        return 0;
    music->Play(std::string(file), false);
    music->Start();
    return 0;
}

int StopPlayingMusic(lua_State*)
{
    if (CPMusic* music = CPMusic::GetInstance())
        music->Stop();
    return 0;
}

int GetMusicName(lua_State* state)
{
    const CPMusic* music = CPMusic::GetInstance();
    // Without a music player the script gets no value back.
    if (!music)
        return 0;
    PushString(state, music->GetFileName());
    return 1;
}

} // namespace ScriptApi
