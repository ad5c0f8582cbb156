#include "ScriptApi/SceneObjectFunctions.h"

#include "Core/PLuaScript.h"
#include "Game/PGameObject.h"
#include "Physics/PPhysicData.h"
#include "Platform/Physics.h"
#include "ScriptApi/ScriptArguments.h"
#include "ScriptApi/ScriptReferences.h"

#include <cmath>

namespace ScriptApi {

namespace {

void PushVec3(lua_State* state, const Vec3& v)
{
    lua_pushnumber(state, v.x);
    lua_pushnumber(state, v.y);
    lua_pushnumber(state, v.z);
}

} // namespace

int StopScript(lua_State* state)
{
    if (CPLuaScript* script = ReadObject<CPLuaScript>(state, 1))
        script->Kill();
    return 0;
}

int FindObject(lua_State* state)
{
    CPGameObject* root = ReadObject<CPGameObject>(state, 1);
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
    return 9;
}

int GetObjectSpeed(lua_State* state)
{
    const CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    const CPPhysicData* data = PhysicDataOf(object);
    lua_Number speed = 0;
    if (data && data->m_rigidBody) {
        const Vec3 v = data->m_rigidBody->GetVelocity();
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
    lua_pushboolean(state, data && data->m_rigidBody);
    return 1;
}

int SetObjectVisible(lua_State* state)
{
    if (CPGameObject* object = ReadObject<CPGameObject>(state, 1))
        object->SetVisible(ReadBool(state, 2));
    return 0;
}

int StartAnimation(lua_State* state)
{
    CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    std::string_view name;
    if (!object || !ReadPlainString(state, 2, name))
        return 0;
    AnimationPlayRequest request;
    request.name = std::string(name);
    request.playLimit = ReadInt(state, 3);
    request.reportTarget = CPRefPtr<CPLuaScript>(ReadScriptTarget(state, 4));
    object->StartAnimation(request, false);
    return 0;
}

} // namespace ScriptApi
