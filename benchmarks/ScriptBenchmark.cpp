#include "Core/IPMMObject.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "ScriptApi/BindingTables.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kScriptCount = 200;
constexpr int kCommandsPerFrame = 10;

const char kDrainingScript[] = "while true do\n"
                               "  while SetNextCommand(globalObject) do\n"
                               "    local command = GetCurrentCommand(globalObject)\n"
                               "    local a, b = GetCurrentParams(globalObject)\n"
                               "  end\n"
                               "  Update()\n"
                               "end\n";

// One frame: the engine sends ten commands to a category of 200 running
// scripts, then each script is resumed once and drains its queue.
void ScriptsDrainingCommands(benchmark::State& state)
{
    InstallScriptBindings();
    auto manager = std::make_unique<CPScriptManager>();
    std::vector<CPRefPtr<CPLuaScript>> scripts;
    for (int i = 0; i < kScriptCount; ++i) {
        CPRefPtr<CPLuaScript> script(new CPLuaScript());
        script->LoadSource("bench" + std::to_string(i), kDrainingScript, sizeof(kDrainingScript) - 1);
        manager->RegisterScript(script, {"bench"});
        script->Start();
        scripts.push_back(script);
    }
    for (auto _ : state) {
        for (int i = 0; i < kCommandsPerFrame; ++i)
            manager->SendCommandByCategory("bench", "tick", "12,34");
        for (const CPRefPtr<CPLuaScript>& script : scripts)
            script->Update();
    }
    state.SetLabel("per frame: 200 scripts, 10 commands each");
    // The collector reports every script it deletes; that is not the figure.
    LogCapture quiet;
    scripts.clear();
    manager.reset();
    CollectGarbage();
}

} // namespace

BENCHMARK(ScriptsDrainingCommands)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
