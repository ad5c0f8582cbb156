#include "ScriptApi/BindingTables.h"

#include "ScriptApi/CoreFunctions.h"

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
    {"SplitString", ScriptApi::SplitString},
    {"KillAllTasks", ScriptApi::KillAllTasks},
    {nullptr, nullptr},
};

const ScriptFunction g_gameScriptFunctions[] = {
    {"SetTemp", ScriptApi::SetTemp},
    {"ClearTimer", ScriptApi::ClearTimer},
    {"GetTemp", ScriptApi::GetTemp},
    {nullptr, nullptr},
};

const ScriptFunction g_renderScriptFunctions[] = {
    {"StopGlobalTimer", ScriptApi::StopGlobalTimer},
    {"StartGlobalTimer", ScriptApi::StartGlobalTimer},
    {"ClearGlobalTimer", ScriptApi::ClearTimer},
    {nullptr, nullptr},
};

void InstallScriptBindings()
{
    SetScriptBindingTables({g_baseScriptFunctions, g_gameScriptFunctions, g_renderScriptFunctions});
}
