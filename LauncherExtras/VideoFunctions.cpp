/*
 * Binds the launcher's two video players to Lua and builds the render function table the launcher
 * uses. That table is a copy of the game's render table, with the entries for the five video names
 * pointed at the functions here. Playing starts the player, marks it to loop when asked and adds
 * it as a kernel task at priority 400. Stopping acts only on a player that is running.
 */
#include "LauncherExtras/VideoFunctions.h"

#include "Core/PKernel.h"
#include "LauncherExtras/PAVIPlayer.h"
#include "ScriptApi/BindingTables.h"
#include "ScriptApi/ScriptArguments.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::int32_t kVideoTaskPriority = 400;

// A failed play adds no task: the player would otherwise run on without a movie.
void AddPlayer(CPAVIPlayer* player)
{
    player->SetPriority(kVideoTaskPriority);
    if (CPKernel* kernel = CPKernel::GetInstance())
        kernel->AddTask(player);
}

int PlayFirst(lua_State* state, bool noSound)
{
    std::string_view name;
    if (!ScriptApi::ReadPlainString(state, 1, name))
        return 0;
    // Argument 2 asks for looping; the flag is set only after Play succeeds. PlayVideo1's player
    // always loops.
    const bool loop = ScriptApi::ReadBool(state, 2);
    CPAVIPlayer* player = GetAVIPlayer();
    if (FAILED(player->Play(std::string(name), noSound)))
        return 0;
    if (loop)
        player->SetPlayFlag(true);
    AddPlayer(player);
    return 0;
}

} // namespace

namespace LauncherExtras {

int PlayVideo(lua_State* state)
{
    return PlayFirst(state, false);
}

int PlayVideoNoSound(lua_State* state)
{
    return PlayFirst(state, true);
}

int PlayVideo1(lua_State* state)
{
    std::string_view name;
    if (!ScriptApi::ReadPlainString(state, 1, name))
        return 0;
    CPAVIPlayer1* player = GetAVIPlayer1();
    if (FAILED(player->Play(std::string(name))))
        return 0;
    player->SetPlayFlag(true);
    AddPlayer(player);
    return 0;
}

int StopVideo(lua_State*)
{
    CPAVIPlayer* player = FindAVIPlayer();
    if (player && player->IsRunning())
        player->Stop();
    return 0;
}

int StopVideo1(lua_State*)
{
    CPAVIPlayer1* player = FindAVIPlayer1();
    if (player && player->IsRunning())
        player->Stop();
    return 0;
}

} // namespace LauncherExtras

const ScriptFunction* LauncherRenderScriptFunctions()
{
    // Built once, on the first call; every later call returns the same array.
    static const std::vector<ScriptFunction> table = [] {
        const ScriptFunction video[] = {
            {"PlayVideo", LauncherExtras::PlayVideo},   {"PlayVideoNoSound", LauncherExtras::PlayVideoNoSound},
            {"PlayVideo1", LauncherExtras::PlayVideo1}, {"StopVideo", LauncherExtras::StopVideo},
            {"StopVideo1", LauncherExtras::StopVideo1},
        };
        std::vector<ScriptFunction> entries;
        // Copies entries up to the first one with a null or empty name. A video name that is
        // absent from the game's table is not added.
        for (const ScriptFunction* entry = g_renderScriptFunctions; entry->name && *entry->name; ++entry) {
            ScriptFunction copy = *entry;
            for (const ScriptFunction& replacement : video)
                if (std::strcmp(copy.name, replacement.name) == 0)
                    copy.function = replacement.function;
            entries.push_back(copy);
        }
        // A null pair ends the copied table.
        entries.push_back({nullptr, nullptr});
        return entries;
    }();
    return table.data();
}
