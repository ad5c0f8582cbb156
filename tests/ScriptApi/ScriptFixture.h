#pragma once

#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "ScriptApi/BindingTables.h"

#include "support/ScopedGuards.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A kernel, a script manager and the binding tables, plus "Tick(...)" for
// scripts: it records its first argument as text ("" without one).
class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_ticks.clear();
        m_kernel = std::make_unique<CPKernel>();
        m_manager = std::make_unique<CPScriptManager>();
    }
    void TearDown() override
    {
        m_manager.reset();
        m_kernel.reset();
        CollectGarbage();
    }

    // A script built from source, registered with the manager and started.
    CPLuaScript* AddScript(const std::string& name, const std::string& source,
                           const std::vector<std::string>& categories = {}, bool start = true)
    {
        CPRefPtr<CPLuaScript> script(new CPLuaScript());
        script->LoadSource(name, source.data(), source.size());
        m_manager->RegisterScript(script, categories);
        if (start)
            script->Start();
        return script.Get();
    }

    // One pass over the scripts as the kernel makes it: a killed one is not resumed.
    static void RunFrame(const std::vector<CPLuaScript*>& scripts)
    {
        for (CPLuaScript* script : scripts)
            if (!script->IsKilled())
                script->Update();
    }

    static int Tick(lua_State* state)
    {
        const char* text = lua_tostring(state, 1);
        s_ticks.push_back(text ? text : "");
        return 0;
    }

public:
    // For test functions outside the fixture.
    static void Record(std::string text) { s_ticks.push_back(std::move(text)); }

protected:
    static inline std::vector<std::string> s_ticks;
    static inline const ScriptFunction s_testFunctions[] = {{"Tick", Tick}, {nullptr, nullptr}};

    LogCapture m_log;
    ScopedScriptTables m_tables{
        {g_baseScriptFunctions, g_gameScriptFunctions, g_renderScriptFunctions, s_testFunctions}};
    std::unique_ptr<CPKernel> m_kernel;
    std::unique_ptr<CPScriptManager> m_manager;
};
