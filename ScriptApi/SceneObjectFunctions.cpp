/*
 * Lua-callable functions over scene objects, scripts and the current level. Each reads its
 * arguments by position through the ScriptArguments helpers. A missing or stale object argument
 * makes a function do nothing, or push 0 or false where it reports a value. Objects handed back to
 * a script go through PushOwnedObject, so the script holds a counted reference that its state
 * gives back when it closes. Vectors travel as three separate numbers in x, y, z order.
 * CheckIntersection pushes nearby second-team vehicles back against their own motion, and
 * CrossPlayerRay tests a segment against the level.
 */
#include "ScriptApi/SceneObjectFunctions.h"

#include "Core/PLuaScript.h"
#include "Game/PCamera.h"
#include "Game/PGameObject.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/PPhysicData.h"
#include "Platform/Physics.h"
#include "Render/PCamera.h"
#include "ScriptApi/CurrentLevel.h"
#include "ScriptApi/ScriptArguments.h"
#include "ScriptApi/ScriptReferences.h"

#include <cmath>
#include <iterator>

namespace ScriptApi {

namespace {

// Three numbers, x then y then z, so each vector takes three of the caller's result slots.
void PushVec3(lua_State* state, const Vec3& v)
{
    lua_pushnumber(state, v.x);
    lua_pushnumber(state, v.y);
    lua_pushnumber(state, v.z);
}

// The other vehicles the push-back looks at, after the player's.
constexpr std::size_t kPushedVehicles = 5;
// The push-back's strength along the vehicle's unit velocity.
constexpr float kPushBack = 6.0f * 12.0f;

} // namespace

int StopScript(lua_State* state)
{
    // ReadObject gives null for a stale or non-script argument, so stopping a script that is gone
    // does nothing.
    if (CPLuaScript* script = ReadObject<CPLuaScript>(state, 1))
        script->Kill();
    return 0;
}

int FindObject(lua_State* state)
{
    // A missing root or an unmatched name pushes the null object, and PushOwnedObject then takes
    // no reference. A found child is pushed with a reference owned by the script, which the ledger
    // returns when the state closes if the script never gives it back.
    CPGameObject* root = ReadObject<CPGameObject>(state, 1);
    // A non-string name stops the script with an argument error even when the root is missing,
    // since it is read before the root is checked.
    const std::string name(ReadStrictString(state, 2));
    CPRefPtr<CPGameObject> found = root ? root->FindChild(name) : CPRefPtr<CPGameObject>();
    PushOwnedObject(state, found.Get());
    return 1;
}

int Clone(lua_State* state)
{
    CPGameObject* source = ReadObject<CPGameObject>(state, 1);
    if (!source)
        return 0;
    // The copy takes the source's name, then its contents through CopyFrom, and is handed to the
    // script with a script-owned reference.
    CPRefPtr<CPGameObject> copy(new CPGameObject(source->GetName()));
    copy->CopyFrom(CPRefPtr<CPGameObject>(source));
    PushOwnedObject(state, copy.Get());
    return 1;
}

int SetPosition(lua_State* state)
{
    CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    if (!object)
        return 0;
    // A missing coordinate reads as 0, so SetPosition(obj, 5) moves the object to (5, 0, 0).
    object->SetPosition(Vec3(ReadFloat(state, 2), ReadFloat(state, 3), ReadFloat(state, 4)));
    object->UpdateTransforms();
    return 0;
}

int GetPosition(lua_State* state)
{
    const CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    if (!object)
        return 0;
    PushVec3(state, object->GetPosition());
    return 3;
}

int SetRotation(lua_State* state)
{
    CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    if (!object)
        return 0;
    // Row vectors: x turns first, then y, then z.
    const Matrix4 rotation = MatrixRotationX(ReadFloat(state, 2)) * MatrixRotationY(ReadFloat(state, 3)) *
                             MatrixRotationZ(ReadFloat(state, 4));
    // The combined matrix is turned into a quaternion for SetRotation, then the transforms are
    // refreshed as in SetPosition.
    object->SetRotation(QuaternionRotationMatrix(rotation));
    object->UpdateTransforms();
    return 0;
}

int GetBBoxInfo(lua_State* state)
{
    const CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    if (!object)
        return 0;
    const CPAABB& box = object->GetOverallBox();
    PushVec3(state, box.centre);
    PushVec3(state, box.minimum);
    PushVec3(state, box.maximum);
    // Nine results: the centre, then the minimum corner, then the maximum corner, each as x, y, z.
    return 9;
}

int GetObjectSpeed(lua_State* state)
{
    const CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    // An object without physics data or without a rigid body reads speed 0.
    const CPPhysicData* data = PhysicDataOf(object);
    lua_Number speed = 0;
    if (data && data->m_rigidBody) {
        const Vec3 v = data->m_rigidBody->GetVelocity();
        // The cut-off is on the squared length, so any speed under 0.001 reads 0: a velocity of
        // (0.0005, 0, 0) squares to 2.5e-7 and is dropped.
        const float squared = Vec3Dot(v, v);
        // A resting body reads exactly 0, not the solver's residue.
        if (squared >= 0.000001f)
            speed = std::sqrt(squared);
    }
    lua_pushnumber(state, speed);
    return 1;
}

int IsRigid(lua_State* state)
{
    const CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    const CPPhysicData* data = PhysicDataOf(object);
    // True only when the object has physics data carrying a rigid body; a missing object gives
    // false.
    lua_pushboolean(state, data && data->m_rigidBody);
    return 1;
}

int SetObjectVisible(lua_State* state)
{
    if (CPGameObject* object = ReadObject<CPGameObject>(state, 1))
        object->SetVisible(ReadBool(state, 2));
    return 0;
}

int CheckVisible(lua_State* state)
{
    const CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    const IPLevel* level = CurrentLevel();
    const CPPerspectiveCamera* view = level ? level->GetViewCamera() : nullptr;
    bool visible = false;
    if (object && view) {
        const CPAABB& box = object->GetOverallBox();
        // True when the overall box falls inside the level's view camera; false with no object, no
        // level or no view camera.
        visible = view->IsBoxVisible(box.minimum, box.maximum);
    }
    lua_pushboolean(state, visible);
    return 1;
}

int StartAnimation(lua_State* state)
{
    CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    std::string_view name;
    // A non-string animation name makes the call do nothing.
    if (!object || !ReadPlainString(state, 2, name))
        return 0;
    AnimationPlayRequest request;
    request.name = std::string(name);
    // Argument 3 is the play limit, truncated toward zero. Argument 4 names the script to report
    // to: a script itself, or an object whose script is used, or null.
    request.playLimit = ReadInt(state, 3);
    request.reportTarget = CPRefPtr<CPLuaScript>(ReadScriptTarget(state, 4));
    object->StartAnimation(request, false);
    return 0;
}

int CrossPlayerRay(lua_State* state)
{
    const Vec3 origin(ReadFloat(state, 1), ReadFloat(state, 2), ReadFloat(state, 3));
    const Vec3 segment(ReadFloat(state, 4), ReadFloat(state, 5), ReadFloat(state, 6));
    const float length = Vec3Length(segment);
    // A zero segment reaches nowhere and so meets nothing; one that is not
    // finite has no direction to test along.
    CPLevel* level = CPLevel::GetInstance();
    // There are always four results, a flag and three numbers. A zero segment gives true (when a
    // level exists) and a zero vector; an infinite or NaN length gives false and a zero vector.
    if (length == 0 || !std::isfinite(length)) {
        lua_pushboolean(state, level && length == 0);
        PushVec3(state, Vec3());
        return 4;
    }
    RayQuery query;
    query.start = origin;
    // The ray runs along the unit direction for the segment's own length, so a segment (0, 0, 10)
    // is tested 10 units along (0, 0, 1).
    query.direction = segment / length;
    query.distance = length;
    const bool clear = level && !level->HitTestRay(query);
    lua_pushboolean(state, clear);
    // When clear, the result is the whole segment, rebuilt as direction times length. When
    // blocked, the result is the query's direction as it stands after the test. With no level the
    // flag is false.
    PushVec3(state, clear ? query.direction * length : query.direction);
    return 4;
}

int CheckIntersection(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    if (!level)
        return 0;
    const float x = ReadFloat(state, 1);
    const float y = ReadFloat(state, 2);
    // The radius is argument 4; argument 3 is not read, and the test uses x and y alone.
    const float radius = ReadFloat(state, 4);
    // A point has nothing inside it, and a negative radius would square to
    // a positive reach.
    if (!(radius > 0))
        return 0;
    CPVehicleObject* player = level->GetPlayerVehicle();
    // The player comes first, then up to five other vehicles in list order; any further vehicles
    // are not looked at.
    CPVehicleObject* candidates[1 + kPushedVehicles] = {player};
    std::size_t count = 1;
    const std::vector<CPRefPtr<CPVehicleObject>>& vehicles = level->GetVehicles();
    for (auto it = vehicles.begin(); it != vehicles.end() && count < std::size(candidates); ++it)
        // The player can stand in the list too; it is pushed once.
        if (it->Get() != player)
            candidates[count++] = it->Get();
    for (std::size_t i = 0; i < count; ++i) {
        CPVehicleObject* vehicle = candidates[i];
        // Only vehicles flagged as the second team are pushed; a null player entry is skipped.
        if (!vehicle || !(vehicle->m_sideFlags & kSideSecondTeam))
            continue;
        const Vec3& position = vehicle->GetPosition();
        const float dx = position.x - x, dy = position.y - y;
        // The test is a horizontal disc on squared distances. With radius 10, a vehicle 6 away in
        // x and 8 away in y is at exactly 100 and is still pushed.
        if (dx * dx + dy * dy > radius * radius)
            continue;
        const Vec4 velocity = vehicle->GetVelocity();
        const Vec3 v(velocity.x, velocity.y, velocity.z);
        const float squared = Vec3LengthSq(v);
        // A vehicle at rest has no motion to be pushed against.
        if (squared < 0.000001f)
            continue;
        // The impulse has strength 72, is applied at the vehicle's own position and points against
        // its direction of travel, whatever its speed.
        vehicle->ApplyImpulse(position, v / std::sqrt(squared) * -kPushBack);
    }
    return 0;
}

} // namespace ScriptApi
