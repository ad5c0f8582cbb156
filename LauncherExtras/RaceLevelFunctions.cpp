#include "LauncherExtras/RaceLevelFunctions.h"

#include "LauncherExtras/PRaceLevel.h"
#include "Render/PParticlesManager.h"
#include "ScriptApi/ScriptArguments.h"

#include <string>

namespace LauncherExtras {

int InitLevel(lua_State* state)
{
    std::string_view name;
    if (!ScriptApi::ReadPlainString(state, 1, name))
        return 0;
    const bool single = ScriptApi::ReadBool(state, 2);
    const bool timeAttack = lua_gettop(state) >= 3 && ScriptApi::ReadBool(state, 3);
    // The constructor stops and deletes a level that still exists.
    auto* level = new CPRaceLevel();
    lua_pushboolean(state, level->Load(std::string(name), single, timeAttack));
    return 1;
}

int StartLevel(lua_State*)
{
    if (CPRaceLevel* level = CPRaceLevel::GetInstance())
        level->Start();
    return 0;
}

int StopLevel(lua_State*)
{
    if (CPParticlesManager* particles = CPParticlesManager::GetInstance())
        particles->ClearParticles();
    if (CPRaceLevel* level = CPRaceLevel::GetInstance())
        level->Stop();
    return 0;
}

} // namespace LauncherExtras
