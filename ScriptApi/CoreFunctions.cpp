/*
 * Implements the Lua handlers of the base and game tables and the timer handlers of the render
 * table. Each handler reads its arguments through the ScriptArguments helpers, forwards them to a
 * singleton such as the script manager, renderer, kernel, global timer, music player or object
 * loader, and returns the number of values it pushed. A missing singleton or an unresolved object
 * makes a handler do nothing or push an empty result. Two globals are shared: g_frameDelta, which
 * GetDeltaTime reports and ClearTimer and StopGlobalTimer zero, and g_timeScale, which SetTemp
 * writes and GetTemp and GetStoredTemp read.
 */
#include "ScriptApi/CoreFunctions.h"

#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PScriptManager.h"
#include "Core/PTokenizer.h"
#include "Core/ScriptBindings.h"
#include "Game/PGameObject.h"
#include "Render/PObjectLoader.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "ScriptApi/ScriptArguments.h"
#include "ScriptApi/ScriptReferences.h"
#include "Sound/PMusic.h"
#include "UserInterface/PInterface.h"
#include "UserInterface/PWindow.h"

#include <algorithm>
#include <cfloat>
#include <string>

namespace ScriptApi {

namespace {

// Strict string arguments raise a script error before anything is built.
std::string CheckString(lua_State* state, int index)
{
    // Unlike the exported CheckString handler below, this overload takes an index. The explicit
    // length keeps embedded zero bytes, and luaL_checklstring raises a Lua error for a value that
    // is neither a string nor a number.
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, index, &length);
    return std::string(text, length);
}

} // namespace

int GetDeltaTime(lua_State* state)
{
    lua_pushnumber(state, g_frameDelta);
    return 1;
}

int AddRef(lua_State* state)
{
    TakeScriptReference(state, ReadObject<IPMMObject>(state, 1));
    return 0;
}

int DumpObjects(lua_State*)
{
    IPMMObject::DumpObjects();
    return 0;
}

int Release(lua_State* state)
{
    GiveBackScriptReference(state, ReadObject<IPMMObject>(state, 1));
    return 0;
}

int SendCommandByName(lua_State* state)
{
    // All three strings are checked before the manager is looked up, so a bad argument raises an
    // error even when no manager exists.
    std::string name = CheckString(state, 1);
    std::string command = CheckString(state, 2);
    std::string params = CheckString(state, 3);
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByName(name, command, params);
    return 0;
}

int SendCommandByObject(lua_State* state)
{
    // A scene object's commands go to the script it carries.
    CPLuaScript* script = ReadScriptTarget(state, 1);
    // An unresolved target returns before the command strings are checked, so in that case their
    // types are never validated.
    if (!script)
        return 0;
    std::string command = CheckString(state, 2);
    std::string params = CheckString(state, 3);
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByObject(script, command, params);
    return 0;
}

int SendCommandByCategory(lua_State* state)
{
    std::string category = CheckString(state, 1);
    std::string command = CheckString(state, 2);
    std::string params = CheckString(state, 3);
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByCategory(category, command, params);
    return 0;
}

int SetNextCommand(lua_State* state)
{
    CPLuaScript* script = ReadObject<CPLuaScript>(state, 1);
    // Pushes false when the script is unresolved as well as when SetNextCommand fails.
    lua_pushboolean(state, script && script->SetNextCommand());
    return 1;
}

int GetCurrentCommand(lua_State* state)
{
    CPLuaScript* script = ReadObject<CPLuaScript>(state, 1);
    const ScriptCommand* command = script ? script->GetCurrentCommand() : nullptr;
    if (!command)
        return 0;
    lua_pushlstring(state, command->name.data(), command->name.size());
    return 1;
}

int GetCurrentParams(lua_State* state)
{
    CPLuaScript* script = ReadObject<CPLuaScript>(state, 1);
    const ScriptCommand* command = script ? script->GetCurrentCommand() : nullptr;
    if (!command)
        return 0;
    const auto& params = command->params;
    // Grows the stack for every parameter at once, or raises the given error. A command with no
    // parameters returns no values.
    luaL_checkstack(state, static_cast<int>(params.size()), "too many command parameters");
    for (const std::string& param : params)
        lua_pushlstring(state, param.data(), param.size());
    return static_cast<int>(params.size());
}

int PointerToString(lua_State* state)
{
    // Scripts pass objects around as serial numbers in text: serial 42 becomes "42", and
    // StringToPointer turns that text back through TextToSerial.
    std::int32_t serial = ScriptArgumentSerial(state, 1);
    std::string text = std::to_string(serial);
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

int StringToPointer(lua_State* state)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    PushScriptSerial(state, TextToSerial(text, length));
    return 1;
}

int SplitString(lua_State* state)
{
    std::string text = CheckString(state, 1);
    std::string separator = CheckString(state, 2);
    CPTokenizer tokens(text, separator, true);
    std::string piece;
    int count = 0;
    // Stack room is checked for each piece because the count is not known in advance. Text that
    // yields no pieces returns nothing.
    while (tokens.NextToken(piece)) {
        luaL_checkstack(state, 1, "too many pieces");
        lua_pushlstring(state, piece.data(), piece.size());
        ++count;
    }
    return count;
}

int SetPTransformation(lua_State* state)
{
    CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    if (!object)
        return 0;
    // Arguments 2 to 4 give the translation and 5 to 7 give yaw, pitch and roll. The rotation
    // multiplies on the left of the translation, so swapping the factors changes the result.
    const Matrix4 rotation = MatrixRotationYawPitchRoll(ReadFloat(state, 5), ReadFloat(state, 6), ReadFloat(state, 7));
    object->m_parentTransform =
        rotation * MatrixTranslation(ReadFloat(state, 2), ReadFloat(state, 3), ReadFloat(state, 4));
    object->m_worldValid = true;
    object->m_transformDirty = true;
    object->UpdateTransforms();
    return 0;
}

int CheckString(lua_State* state)
{
    ReadStrictString(state, 1);
    // Returns a copy of the top stack value, which is the checked argument when it is the only one
    // passed.
    lua_pushvalue(state, -1);
    return 1;
}

int GetChildObject(lua_State* state)
{
    CPGameObject* root = ReadObject<CPGameObject>(state, 1);
    if (!root) {
        PushObject(state, nullptr);
        return 1;
    }
    const std::string_view name = ReadStrictString(state, 2);
    // The whole tree under the root is gathered, and the first object in gathering order whose
    // name matches exactly wins, so a duplicate name resolves to the earliest one. Null entries
    // are skipped, and no match pushes null.
    std::vector<CPRefPtr<CPGameObject>> objects;
    root->GatherObjects(objects);
    const CPGameObject* found = nullptr;
    for (const auto& object : objects)
        if (object && name == object->GetName()) {
            found = object.Get();
            break;
        }
    PushObject(state, found);
    return 1;
}

int SetVisible(lua_State* state)
{
    if (CPGameObject* object = ReadObject<CPGameObject>(state, 1))
        object->SetVisible(ReadBool(state, 2));
    return 0;
}

int SetCollision(lua_State* state)
{
    if (CPGameObject* object = ReadObject<CPGameObject>(state, 1))
        object->m_collision = ReadBool(state, 2);
    return 0;
}

int LoadRenderObject(lua_State* state)
{
    // Both arguments are checked strictly before the loader is used. Without a loader, an empty
    // reference is passed on, so PushOwnedObject receives null.
    const std::string name(ReadStrictString(state, 1));
    const int layer = ScriptNumberToInt(luaL_checknumber(state, 2));
    CPObjectLoader* loader = CPObjectLoader::GetInstance();
    CPRefPtr<CPGameObject> object = loader ? loader->LoadObject(name, layer) : CPRefPtr<CPGameObject>();
    PushOwnedObject(state, object.Get());
    return 1;
}

int DrawDynamicObject(lua_State* state)
{
    CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    CPRender* render = CPRender::GetInstance();
    if (!object || !render)
        return 0;
    if (CPRefPtr<CPRenderBlock> block = render->GetRenderBlock())
        block->AddObjectTree(object);
    return 0;
}

int SetAnimation(lua_State* state)
{
    CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    std::string_view name;
    if (!object || !ReadPlainString(state, 2, name))
        return 0;
    // Arguments 3 to 6 are the speed, play limit, reported frame and report target, and the time
    // offset stays 0. Passing false for restart means a request that names the animation already
    // playing changes nothing.
    AnimationPlayRequest request;
    request.name = std::string(name);
    // A missing speed reads 0, as every number does: the animation holds still.
    request.speed = ReadFloat(state, 3);
    request.playLimit = ReadInt(state, 4);
    request.reportFrame = ReadInt(state, 5);
    request.reportTarget = CPRefPtr<CPLuaScript>(ReadScriptTarget(state, 6));
    object->StartAnimation(request, false);
    return 0;
}

int GetParentObject(lua_State* state)
{
    CPGameObject* object = ReadObject<CPGameObject>(state, 1);
    PushObject(state, object ? object->GetParent().Get() : nullptr);
    return 1;
}

int ActivateObject(lua_State* state)
{
    if (CPGameObject* object = ReadObject<CPGameObject>(state, 1))
        object->Activate(ReadInt(state, 2));
    return 0;
}

int DeactivateObject(lua_State* state)
{
    if (CPGameObject* object = ReadObject<CPGameObject>(state, 1))
        object->Deactivate();
    return 0;
}

int SetFade(lua_State* state)
{
    if (CPRender* render = CPRender::GetInstance())
        render->SetFade(ReadFloat(state, 1));
    return 0;
}

int LockButton(lua_State* state)
{
    CPInterface* interface = ReadObject<CPInterface>(state, 1);
    std::string_view name;
    if (!interface || !ReadPlainString(state, 2, name))
        return 0;
    CPWindow* element = interface->FindElement(std::string(name));
    if (!element)
        return 0;
    element->SetEnabled(false);
    // A disabled element that is still hovered is sent a mouse-out and the interface's hover is
    // cleared, so the element is not left in its hover state. UnlockButton only re-enables an
    // element and does not restore hover.
    if (element == interface->GetHoveredElement()) {
        element->OnMouseOut(0, 0);
        interface->ClearHoveredElement();
    }
    return 0;
}

int UnlockButton(lua_State* state)
{
    CPInterface* interface = ReadObject<CPInterface>(state, 1);
    std::string_view name;
    if (!interface || !ReadPlainString(state, 2, name))
        return 0;
    if (CPWindow* element = interface->FindElement(std::string(name)))
        element->SetEnabled(true);
    return 0;
}

int ToInt(lua_State* state)
{
    lua_pushnumber(state, ReadInt(state, 1));
    return 1;
}

int PlayMusic(lua_State* state)
{
    std::string_view file;
    if (!ReadPlainString(state, 1, file))
        return 0;
    if (CPMusic* music = CPMusic::GetInstance())
        music->Play(std::string(file), true);
    return 0;
}

int KillAllTasks(lua_State*)
{
    if (CPKernel* kernel = CPKernel::GetInstance())
        kernel->KillAllTasks();
    return 0;
}

int SetTemp(lua_State* state)
{
    // lua_tonumber yields 0 for an argument that is not a number, and that 0 is stored as the
    // scale. A value of 1e40 clamps to FLT_MAX.
    const lua_Number scale = lua_tonumber(state, 1);
    // A NaN would stay in the running time for good, and a number beyond the
    // float range has no float to become.
    if (scale != scale)
        return 0;
    g_timeScale = static_cast<float>(std::clamp<lua_Number>(scale, -FLT_MAX, FLT_MAX));
    return 0;
}

// Gives C++ callers the same scale that GetTemp pushes to scripts.
float GetStoredTemp()
{
    return g_timeScale;
}

int GetTemp(lua_State* state)
{
    lua_pushnumber(state, g_timeScale);
    return 1;
}

int ClearTimer(lua_State*)
{
    // Only the frame delta is zeroed; the global timer itself is left as it is.
    g_frameDelta = 0.0f;
    return 0;
}

int StopGlobalTimer(lua_State*)
{
    if (CPGlobalTimer* timer = CPGlobalTimer::GetInstance())
        timer->Stop();
    // The delta is zeroed even when no global timer exists.
    g_frameDelta = 0.0f;
    return 0;
}

int StartGlobalTimer(lua_State*)
{
    CPKernel* kernel = CPKernel::GetInstance();
    CPGlobalTimer* timer = CPGlobalTimer::GetInstance();
    // Restarting adds the timer back to the kernel as a task, which needs both singletons; with
    // either one missing, nothing happens.
    if (kernel && timer)
        kernel->AddTask(CPRefPtr<IPTask>(timer));
    return 0;
}

} // namespace ScriptApi
