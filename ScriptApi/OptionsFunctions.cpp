/*
 * Lua-callable functions for game options and file access. They get and set the sound and music
 * volumes, mouse and brightness values and the input bindings, and check, open or measure files
 * named by scripts. Volumes are clamped before being stored in the globals and passed to the audio
 * singleton. Binding calls do nothing when there is no input singleton. File paths are resolved
 * through the platform layer, and GoURL first checks the path with StaysInside before opening
 * anything.
 */
#include "ScriptApi/OptionsFunctions.h"

#include "Core/PFileReader.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Input/NInput.h"
#include "Platform/Image.h"
#include "Platform/ReadOnlyFile.h"
#include "Platform/System.h"
#include "ScriptApi/ScriptArguments.h"
#include "Sound/NAudio.h"

#include <string>

namespace ScriptApi {

namespace {

// Volumes are fractions: anything else would leave the attenuation range
// and be written to "config.cfg" as it came.
float VolumeArgument(lua_State* state)
{
    const float v = ReadFloat(state, 1);
    // Also catches NaN, because the comparison is false for it. For example, -0.2 and NaN become
    // 0, 0.4 stays 0.4, and 1.7 becomes 1.
    if (!(v > 0.0f))
        return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

int PushFloat(lua_State* state, float value)
{
    lua_pushnumber(state, value);
    return 1;
}

// A loose file a script names: opened from disk only, never an archive,
// and a regular file (Linux opens folders too).
bool OpensAsLooseFile(const std::string& path, std::string* diskPath = nullptr)
{
    const std::string resolved = Platform::ResolvePath(path);
    Platform::ReadOnlyFile file;
    if (!file.Open(resolved))
        return false;
    if (diskPath)
        *diskPath = resolved;
    return true;
}

// Scripts open documents inside the installation folder only.
bool StaysInside(const std::string& path)
{
    // Rejects empty paths, rooted paths and paths with a drive letter, such as "C:x".
    if (path.empty() || path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'))
        return false;
    std::size_t start = 0;
    // Splits on both kinds of slash. The `<=` lets a trailing separator produce one last, empty
    // part. "docs/../x" fails on its second part, while "docs/a.txt" passes.
    while (start <= path.size()) {
        const std::size_t end = path.find_first_of("/\\", start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

} // namespace

int GetSoundVolume(lua_State* state)
{
    return PushFloat(state, g_soundVolume);
}

int SetSoundVolume(lua_State* state)
{
    const float v = VolumeArgument(state);
    g_soundVolume = v;
    if (CNAudio* audio = CNAudio::GetInstance())
        audio->SetSoundVolume(v);
    return 0;
}

int GetMusicVolume(lua_State* state)
{
    return PushFloat(state, g_musicVolume);
}

int SetMusicVolume(lua_State* state)
{
    const float v = VolumeArgument(state);
    g_musicVolume = v;
    if (CNAudio* audio = CNAudio::GetInstance())
        audio->SetMusicVolume(v);
    return 0;
}

int GetMouse(lua_State* state)
{
    return PushFloat(state, g_mouse);
}

int SetMouse(lua_State* state)
{
    g_mouse = ReadFloat(state, 1);
    return 0;
}

int GetBrightness(lua_State* state)
{
    return PushFloat(state, g_plane);
}

int GetCurrentResolution(lua_State* state)
{
    // Only the screen width is returned.
    lua_pushnumber(state, g_screenWidth);
    return 1;
}

int SetActions(lua_State* state)
{
    if (CNInput* input = CNInput::GetInstance())
        input->SetBindingsEnabled(ReadBool(state, 1));
    // The frame delta is reset whenever bindings are switched on or off.
    g_frameDelta = 0.0f;
    return 0;
}

int SetAssignKey(lua_State*)
{
    if (CNInput* input = CNInput::GetInstance())
        input->SetKeyAssign(true);
    return 0;
}

int SetAction(lua_State* state)
{
    std::string_view label;
    std::string_view key;
    CNInput* input = CNInput::GetInstance();
    if (!input || !ReadPlainString(state, 1, label) || !ReadPlainString(state, 2, key))
        return 0;
    input->AssignAction(std::string(label), std::string(key));
    return 0;
}

int GetActionNames(lua_State* state)
{
    const CNInput* input = CNInput::GetInstance();
    if (!input)
        return 0;
    // The count follows the tables: a name listed twice counts twice.
    const std::vector<std::string>& names = input->GetActionNameList();
    const int count = static_cast<int>(names.size());
    ReserveResults(state, 3);
    lua_pushnumber(state, count);
    lua_createtable(state, count, 0);
    const int keys = lua_gettop(state);
    lua_createtable(state, count, 0);
    const int labels = lua_gettop(state);
    for (int i = 0; i < count; ++i) {
        const InputAction* action = input->FindAction(names[static_cast<std::size_t>(i)]);
        // A name with no matching action gives empty strings in both tables, so the two tables
        // stay aligned by index.
        PushString(state, action ? action->keyText : std::string());
        lua_rawseti(state, keys, i + 1);
        PushString(state, action ? action->actionText : std::string());
        lua_rawseti(state, labels, i + 1);
    }
    // Results are the count, the key texts table and the action texts table, in that order.
    return 3;
}

int SaveActions(lua_State*)
{
    if (CNInput* input = CNInput::GetInstance())
        input->SaveActionsFile();
    return 0;
}

int UpdateActions(lua_State*)
{
    if (CNInput* input = CNInput::GetInstance())
        input->SaveAndReloadActions();
    return 0;
}

int LoadActions(lua_State* state)
{
    std::string_view path;
    CNInput* input = CNInput::GetInstance();
    if (input && ReadPlainString(state, 1, path))
        input->ReadActionsFile(std::string(path));
    return 0;
}

int SaveLog(lua_State* state)
{
    std::string_view ignored;
    // The argument is read and its result dropped; nothing is written.
    ReadPlainString(state, 1, ignored);
    return 0;
}

int IsFileExists(lua_State* state)
{
    // Reports whether the resolved path opens for reading.
    const std::string path(ReadStrictString(state, 1));
    lua_pushboolean(state, OpensAsLooseFile(path));
    return 1;
}

int GoURL(lua_State* state)
{
    const std::string path(ReadStrictString(state, 1));
    if (!StaysInside(path)) {
        // Paths outside the folder are logged and not opened.
        CPLog::GetInstance()->Write(0, "GoURL: \"%s\" is outside the game's folder\n", path.c_str());
        return 0;
    }
    std::string diskPath;
    if (OpensAsLooseFile(path, &diskPath))
        Platform::ShellOpen(diskPath);
    return 0;
}

int GetTextureSize(lua_State* state)
{
    const std::string path(ReadStrictString(state, 1));
    int width = 0;
    int height = 0;
    CPFileReader reader(path, false);
    // When loading or decoding fails, the size is reported as 0 by 0.
    if (SUCCEEDED(reader.Load())) {
        Platform::DecodedImage image;
        std::string error;
        if (SUCCEEDED(
                Platform::DecodeImage(reader.GetData(), static_cast<std::size_t>(reader.GetSize()), image, error))) {
            width = image.info.width;
            height = image.info.height;
        }
    }
    lua_pushnumber(state, width);
    lua_pushnumber(state, height);
    return 2;
}

} // namespace ScriptApi
