/*
 * Gives the bindings the current level and its player vehicle, each null when no level exists.
 */
#include "ScriptApi/CurrentLevel.h"

#include "Game/PLevel.h"

namespace ScriptApi {

IPLevel* CurrentLevel()
{
    return IPLevel::GetCurrent();
}

CPVehicleObject* PlayerVehicle()
{
    const IPLevel* level = IPLevel::GetCurrent();
    return level ? level->GetPlayerVehicle() : nullptr;
}

} // namespace ScriptApi
