/*
 * Reports the player vehicle's position, heading, mass and direction of motion, and pushes that
 * vehicle, or one the script names, with impulses. When a vehicle has a car, BodyOf uses the car's
 * body; otherwise it uses the level physics' body for the object, and mass and the jump both go
 * through it. GetPlayerPosition always returns three numbers, giving the origin when there is no
 * player. GetPlayerDirection, IsPlayerMoveForward and GetPlayerMass with no argument return
 * nothing in that case.
 */
#include "ScriptApi/VehicleFunctions.h"

#include "Core/Geometry.h"
#include "Game/LevelPhysics.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Platform/Physics.h"
#include "Render/PCamera.h"
#include "ScriptApi/CurrentLevel.h"
#include "ScriptApi/ScriptArguments.h"

namespace ScriptApi {

namespace {

// StopPlayerCar pushes against the motion with four times the velocity: a velocity of (10, 0, 0)
// gives the impulse (-40, 0, 0).
constexpr float kStopFactor = -4.0f;
// Half a turn, in float: the forward test compares against it.
constexpr float kHalfTurn = 3.1415927f;
constexpr float kQuarterTurn = 1.5707964f;
// The throw: a truck is pushed half as hard, twice as far behind its centre.
const char* const kTruckModel = "zil_130_";
constexpr float kTruckThrow = 31.25f;
constexpr float kTruckLever = 2.0f;
constexpr float kThrow = 62.5f;
constexpr float kLever = 1.0f;

Vec3 Heading(const CPGameObject& object)
{
    return Vec3Rotate(Vec3(0, -1, 0), object.GetRotation());
}

// The body of the object's physical description: a vehicle's is its car's.
Platform::PhysicsBody* BodyOf(const CPGameObject& object)
{
    if (const auto* vehicle = dynamic_cast<const CPVehicleObject*>(&object))
        if (const VehicleModel* car = vehicle->GetCar())
            return car->GetBody();
    const LevelPhysics* physics = GetLevelPhysics();
    return physics ? physics->GetBody(object) : nullptr;
}

// What the object weighs in the world: 0 without a body.
float MassOf(const CPGameObject& object)
{
    const Platform::PhysicsBody* body = BodyOf(object);
    return body ? body->GetMass() : 0.0f;
}

// Pushes three numbers onto the stack; callers return 3 so the script receives x, y and z as
// separate results.
void PushVector(lua_State* state, const Vec3& v)
{
    lua_pushnumber(state, v.x);
    lua_pushnumber(state, v.y);
    lua_pushnumber(state, v.z);
}

} // namespace

int GetPlayerPosition(lua_State* state)
{
    const CPVehicleObject* vehicle = PlayerVehicle();
    PushVector(state, vehicle ? vehicle->GetPosition() : Vec3());
    return 3;
}

int GetPlayerDirection(lua_State* state)
{
    const CPVehicleObject* vehicle = PlayerVehicle();
    if (!vehicle)
        return 0;
    PushVector(state, Vec3Normalize(Heading(*vehicle)));
    return 3;
}

int GetPlayerMass(lua_State* state)
{
    // Any first argument switches to the object form, and an argument that is not a scene object
    // weighs 0.
    if (lua_gettop(state) >= 1) {
        const CPGameObject* object = ReadObject<CPGameObject>(state, 1);
        lua_pushnumber(state, object ? MassOf(*object) : 0.0f);
        return 1;
    }
    const CPVehicleObject* vehicle = PlayerVehicle();
    if (!vehicle)
        return 0;
    lua_pushnumber(state, MassOf(*vehicle));
    return 1;
}

int IsPlayerMoveForward(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    const CPVehicleObject* vehicle = PlayerVehicle();
    const CPPerspectiveCamera* view = level ? level->GetViewCamera() : nullptr;
    if (!vehicle || !view)
        return 0;
    const Vec4 velocity = vehicle->GetVelocity();
    // At rest the velocity normalises to zero: a right angle, which passes.
    const Vec3 v = Vec3Normalize(Vec3(velocity.x, velocity.y, velocity.z));
    const Vec3 d = Vec3Normalize(level->GetCameraAimPoint() - view->eye);
    // The test works out to an angle of at most 90 degrees. Moving along the line of sight gives a
    // dot of 1 and an angle of 0, which passes; moving straight toward the camera gives -1 and 180
    // degrees, which fails.
    const float angle = static_cast<float>(SafeAcos(Vec3Dot(v, d)));
    lua_pushboolean(state, angle + kQuarterTurn <= kHalfTurn);
    return 1;
}

int IsPlayerMovingBackwards(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    if (!level)
        return 0;
    lua_pushboolean(state, level->IsPlayerMovingBackwards());
    return 1;
}

int PlayerNitro(lua_State* state)
{
    CPVehicleObject* vehicle = PlayerVehicle();
    if (!vehicle)
        return 0;
    // One argument calls Nitro; two or more call NitroUp with the first two.
    if (lua_gettop(state) < 2)
        vehicle->Nitro(ReadFloat(state, 1));
    else
        vehicle->NitroUp(ReadFloat(state, 1), ReadFloat(state, 2));
    return 0;
}

int PlayerApplyImpulse(lua_State* state)
{
    CPVehicleObject* vehicle = PlayerVehicle();
    if (!vehicle)
        return 0;
    const Vec3 first(ReadFloat(state, 1), ReadFloat(state, 2), ReadFloat(state, 3));
    // Three arguments push at the vehicle's position. With four or more, arguments 1 to 3 become
    // the point and arguments 4 to 6 the impulse.
    if (lua_gettop(state) < 4)
        vehicle->ApplyImpulse(vehicle->GetPosition(), first);
    else
        vehicle->ApplyImpulse(first, Vec3(ReadFloat(state, 4), ReadFloat(state, 5), ReadFloat(state, 6)));
    return 0;
}

int ApplyImpulse(lua_State* state)
{
    if (CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1))
        vehicle->ApplyImpulse(vehicle->GetPosition(),
                              Vec3(ReadFloat(state, 2), ReadFloat(state, 3), ReadFloat(state, 4)));
    return 0;
}

int StopPlayerCar(lua_State*)
{
    if (CPVehicleObject* vehicle = PlayerVehicle()) {
        const Vec4 v = vehicle->GetVelocity();
        vehicle->ApplyImpulse(vehicle->GetPosition(), Vec3(v.x, v.y, v.z) * kStopFactor);
    }
    return 0;
}

int ThrowPlayer(lua_State* state)
{
    CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1);
    // Only vehicles carrying the kSideFirstTeam flag are thrown; any other vehicle is left alone.
    if (!vehicle || !(vehicle->m_sideFlags & kSideFirstTeam))
        return 0;
    const Vec3 heading = Heading(*vehicle);
    const float mass = MassOf(*vehicle);
    const bool truck = vehicle->m_modelName == kTruckModel;
    // The push point lies behind the centre along the heading, 1 unit back or 2 for a truck, so
    // the upward push also turns the vehicle.
    const Vec3 at = vehicle->GetPosition() - heading * (truck ? kTruckLever : kLever);
    // The upward impulse scales with mass: a car of mass 1000 gets (0, 0, 62500), and a truck of
    // the same mass gets (0, 0, 31250).
    vehicle->ApplyImpulse(at, Vec3(0, 0, (truck ? kTruckThrow : kThrow) * mass));
    return 0;
}

int Jump(lua_State* state)
{
    const CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1);
    Platform::PhysicsBody* body = vehicle ? BodyOf(*vehicle) : nullptr;
    // Only a rigid body is pushed, and the push goes to the body directly rather than through the
    // vehicle.
    if (body && body->GetType() == Platform::PhysicsBodyType::Rigid)
        body->ApplyImpulse(vehicle->GetPosition(), Vec3(ReadFloat(state, 2), ReadFloat(state, 3), ReadFloat(state, 4)));
    return 0;
}

} // namespace ScriptApi
