#include "ScriptApi/ShotFunctions.h"

#include "Game/PWeaponsSystem.h"
#include "ScriptApi/ScriptArguments.h"

#include <string>

namespace ScriptApi {

namespace {

void SpawnFromScript(lua_State* state, const Vec3& direction)
{
    std::string_view name;
    CPWeaponsSystem* weapons = GetWeaponsSystem();
    if (!weapons || !ReadPlainString(state, 1, name))
        return;
    const Vec3 position(ReadFloat(state, 2), ReadFloat(state, 3), ReadFloat(state, 4));
    weapons->Spawn(std::string(name), position, direction, -1.0f, {}, 0);
}

} // namespace

int Explosion(lua_State* state)
{
    SpawnFromScript(state, Vec3());
    return 0;
}

int DirectionalExplosion(lua_State* state)
{
    SpawnFromScript(state, Vec3(ReadFloat(state, 5), ReadFloat(state, 6), ReadFloat(state, 7)));
    return 0;
}

} // namespace ScriptApi
