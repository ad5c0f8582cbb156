#include "ScriptApi/PlayerFunctions.h"

#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/PCar.h"
#include "ScriptApi/ScriptArguments.h"

namespace ScriptApi {

namespace {

CPVehicleObject* PlayerVehicle()
{
    CPLevel* level = CPLevel::GetInstance();
    return level ? level->m_playerVehicle.Get() : nullptr;
}

} // namespace

int SetCarParams(lua_State* state)
{
    if (CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1))
        vehicle->SetDriveInput(ReadFloat(state, 2), ReadFloat(state, 3));
    return 0;
}

int SetBrake(lua_State* state)
{
    if (CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1))
        vehicle->SetBrake(ReadBool(state, 2));
    return 0;
}

int LockPlayer(lua_State* state)
{
    if (CPVehicleObject* vehicle = PlayerVehicle())
        vehicle->SetLocked(ReadBool(state, 1));
    return 0;
}

int GetPlayerSpeed(lua_State* state)
{
    const CPLevel* level = CPLevel::GetInstance();
    lua_pushnumber(state, level ? level->m_playerSpeed : 0.0f);
    return 1;
}

int GetNitro(lua_State* state)
{
    const CPVehicleObject* vehicle = PlayerVehicle();
    const auto* car = vehicle ? dynamic_cast<const CPCar*>(vehicle->m_car.Get()) : nullptr;
    if (!car)
        return 0;
    lua_pushnumber(state, car->m_boostMeter);
    return 1;
}

int Spawn(lua_State* state)
{
    if (CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1))
        vehicle->Respawn(true);
    return 0;
}

} // namespace ScriptApi
