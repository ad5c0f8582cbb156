/*
 * Defines the three null-terminated name-to-handler tables that script states receive and hands
 * them to the binding layer in one call. Each entry pairs the name a script calls with a ScriptApi
 * handler. Several names share one handler, so changing that handler changes every name bound to
 * it. The arrays are namespace-scope constants, so the pointers passed at install time stay valid
 * for the whole run.
 */
#include "ScriptApi/BindingTables.h"

#include "ScriptApi/CoreFunctions.h"
#include "ScriptApi/InterfaceFunctions.h"
#include "ScriptApi/SceneObjectFunctions.h"
#include "ScriptApi/ScriptArguments.h"

// Entries stay in registration order; the subsystems whose functions are
// still to come add theirs in their places.
const ScriptFunction g_baseScriptFunctions[] = {
    {"GetDeltaTime", ScriptApi::GetDeltaTime},
    {"AddRef", ScriptApi::AddRef},
    {"DumpObjects", ScriptApi::DumpObjects},
    {"Release", ScriptApi::Release},
    {"SendCommandByName", ScriptApi::SendCommandByName},
    {"SendCommandByObject", ScriptApi::SendCommandByObject},
    {"SendCommandByCategory", ScriptApi::SendCommandByCategory},
    {"SetNextCommand", ScriptApi::SetNextCommand},
    {"GetCurrentCommand", ScriptApi::GetCurrentCommand},
    {"GetCurrentParams", ScriptApi::GetCurrentParams},
    {"PointerToString", ScriptApi::PointerToString},
    {"StringToPointer", ScriptApi::StringToPointer},
    {"SetPTransformation", ScriptApi::SetPTransformation},
    {"CheckString", ScriptApi::CheckString},
    {"GetChildObject", ScriptApi::GetChildObject},
    {"SetVisible", ScriptApi::SetVisible},
    {"SetCollision", ScriptApi::SetCollision},
    {"SplitString", ScriptApi::SplitString},
    {"LoadRenderObject", ScriptApi::LoadRenderObject},
    {"DrawDynamicObject", ScriptApi::DrawDynamicObject},
    {"GetParentObject", ScriptApi::GetParentObject},
    {"ActivateObject", ScriptApi::ActivateObject},
    {"DeactivateObject", ScriptApi::DeactivateObject},
    {"SetFade", ScriptApi::SetFade},
    {"LockButton", ScriptApi::LockButton},
    {"UnlockButton", ScriptApi::UnlockButton},
    {"KillAllTasks", ScriptApi::KillAllTasks},
    {"ToInt", ScriptApi::ToInt},
    {"PlayMusic", ScriptApi::PlayMusic},
    {nullptr, nullptr},
};

// Besides the game's own handlers, this table binds SetBrightness, DumpAIInfo and DrawArrow to the
// shared ScriptApi::EmptyFunction handler, so scripts can call those names and all of them run the
// same code. Giving one of them real behaviour means binding a new handler here rather than
// editing EmptyFunction.
const ScriptFunction g_gameScriptFunctions[] = {
    {"SetTemp", ScriptApi::SetTemp},
    {"StopScript", ScriptApi::StopScript},
    {"ClearTimer", ScriptApi::ClearTimer},
    {"UpdateInterface", ScriptApi::UpdateInterface},
    {"CreateInterface", ScriptApi::CreateInterface},
    {"ActivateInterface", ScriptApi::ActivateInterface},
    {"DeactivateInterface", ScriptApi::DeactivateObject},
    {"SetWindowVisible", ScriptApi::SetWindowVisible},
    {"SetWindowPosition", ScriptApi::SetWindowPosition},
    {"SetText", ScriptApi::SetText},
    {"SetTextString", ScriptApi::SetTextString},
    {"UpdateInterfaceBuffers", ScriptApi::UpdateInterfaceBuffers},
    {"SetWindowPositionShop", ScriptApi::SetWindowPositionShop},
    {"SetBrightness", ScriptApi::EmptyFunction},
    {"DumpAIInfo", ScriptApi::EmptyFunction},
    {"IMenuRight", ScriptApi::IMenuRight},
    {"IMenuLeft", ScriptApi::IMenuLeft},
    {"SetEditBoxText", ScriptApi::SetEditBoxText},
    {"EditBoxTextLength", ScriptApi::EditBoxTextLength},
    {"EditBoxProcessKey", ScriptApi::EditBoxProcessKey},
    {"GetEditBoxText", ScriptApi::GetEditBoxText},
    {"DrawArrow", ScriptApi::EmptyFunction},
    {"SetPosition", ScriptApi::SetPosition},
    {"GetPosition", ScriptApi::GetPosition},
    {"SetRotation", ScriptApi::SetRotation},
    {"GetBBoxInfo", ScriptApi::GetBBoxInfo},
    {"SetFont", ScriptApi::SetFont},
    {"SetFontString", ScriptApi::SetFontString},
    {"SilentActivateInterface", ScriptApi::SilentActivateInterface},
    {"Clone", ScriptApi::Clone},
    {"GetObjectSpeed", ScriptApi::GetObjectSpeed},
    {"GetTemp", ScriptApi::GetTemp},
    {"InitWarning", ScriptApi::InitWarning},
    {nullptr, nullptr},
};

// ClearGlobalTimer reuses ClearTimer, which only zeroes the frame delta, while StopGlobalTimer
// also stops the global timer; the five video names all resolve to EmptyFunction. In every table
// the closing null pair is the end marker the header requires, so new entries go above it.
const ScriptFunction g_renderScriptFunctions[] = {
    {"GetCursor", ScriptApi::GetCursor},
    {"PlayVideo", ScriptApi::EmptyFunction},
    {"PlayVideoNoSound", ScriptApi::EmptyFunction},
    {"PlayVideo1", ScriptApi::EmptyFunction},
    {"StopVideo", ScriptApi::EmptyFunction},
    {"StopVideo1", ScriptApi::EmptyFunction},
    {"UpdateScore", ScriptApi::UpdateScore},
    {"IsRigid", ScriptApi::IsRigid},
    {"FindObject", ScriptApi::FindObject},
    {"GetWindowPosition", ScriptApi::GetWindowPosition},
    {"StopGlobalTimer", ScriptApi::StopGlobalTimer},
    {"StartGlobalTimer", ScriptApi::StartGlobalTimer},
    {"ClearGlobalTimer", ScriptApi::ClearTimer},
    {"SetObjectVisible", ScriptApi::SetObjectVisible},
    {nullptr, nullptr},
};

void InstallScriptBindings()
{
    // The braced list fixes the registration order as base, game, render. Swapping two tables
    // changes which entry wins whenever a later table reuses a name from an earlier one.
    SetScriptBindingTables({g_baseScriptFunctions, g_gameScriptFunctions, g_renderScriptFunctions});
}
