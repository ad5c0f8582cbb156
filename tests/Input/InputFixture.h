/*
 * Test fixture that runs the input task one frame at a time and records, in one log, the commands
 * it queues to the script "main" and the interface events it raises. Tests set device state
 * through Platform::InputDevices, then call Frame or Run and compare the returned lines. Event
 * drains pending commands before it appends its bracketed entry, so the log keeps commands and
 * events in the order the task produced them. The scoped guards are declared first, so they are
 * destroyed last; TearDown releases the task, the scripts and the manager before that happens.
 */
#pragma once

#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Input/NInput.h"
#include "Platform/Input.h"
#include "Platform/System.h"
#include "support/ScopedGuards.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// An input task in a temporary working folder, with one running script
// "main" that listens to both categories (so every command lands in one
// queue, in the order sent) and interface events recorded in the same log.
class InputFixture : public ::testing::Test, public InterfaceEventSink {
protected:
    void SetUp() override
    {
        m_main = AddScript("main", {"action_listener", "interface"});
        // Makes the Broadcast* overrides below receive the task's interface events. TearDown
        // clears this pointer first, so the task does not keep a pointer to a fixture that is
        // being torn down.
        CNInput::SetInterfaceEvents(this);
    }

    void TearDown() override
    {
        CNInput::SetInterfaceEvents(nullptr);
        // Release order runs from task to script to manager, and garbage is collected last, while
        // the scoped guards still hold the test's globals and folder.
        m_input.Reset();
        m_main.Reset();
        m_scripts.reset();
        CollectGarbage();
    }

    CPRefPtr<CPLuaScript> AddScript(const std::string& name, const std::vector<std::string>& categories)
    {
        CPRefPtr<CPLuaScript> script(new CPLuaScript());
        script->LoadSource(name, "", 0);
        // The script is registered under its categories before it starts. The returned reference
        // is what keeps it alive for the caller.
        m_scripts->RegisterScript(script, categories);
        script->Start();
        return script;
    }

    // Writes "Actions.cfg" and starts the task on it.
    void StartWith(const std::string& actions)
    {
        m_game.Write("Actions.cfg", actions);
        ASSERT_TRUE(m_input->Start());
    }

    // One frame with exactly these keys down; what it sent, in order.
    std::vector<std::string> Frame(std::initializer_list<int> down)
    {
        Platform::InputDevices& devices = Platform::InputDevices::Get();
        // Every code is cleared first, so any key held in the previous frame counts as released
        // unless it is listed again.
        for (int code = 0; code < Platform::kKeyboardStateSize; ++code)
            devices.SetKey(static_cast<std::uint8_t>(code), false);
        for (int code : down)
            devices.SetKey(static_cast<std::uint8_t>(code), true);
        return Run();
    }

    // One frame with the devices as they are.
    std::vector<std::string> Run()
    {
        // Cleared here so the result holds only this frame's output.
        m_log.clear();
        m_input->Update();
        // Picks up the commands queued after the last interface event, which no Event call has
        // drained.
        Drain();
        return m_log;
    }

    // Writes the name, then the parameters, with a space before the first and commas between the
    // rest. For example, key_action with {"nitro","1"} gives "key_action nitro,1", and a command
    // with no parameters stays bare, as in "any_key".
    static std::string Describe(const ScriptCommand& command)
    {
        std::string text = command.name;
        for (std::size_t i = 0; i < command.params.size(); ++i)
            text += (i == 0 ? " " : ",") + command.params[i];
        return text;
    }

    void Drain()
    {
        while (m_main->SetNextCommand())
            m_log.push_back(Describe(*m_main->GetCurrentCommand()));
    }

    void Event(const std::string& text)
    {
        Drain();
        m_log.push_back("[" + text + "]");
    }

    // std::to_string prints floats with six decimals, so At(3, 4) is "3.000000 4.000000".
    static std::string At(float x, float y) { return std::to_string(x) + " " + std::to_string(y); }

    void BroadcastMouseMove(float x, float y) override { Event("move " + At(x, y)); }
    void BroadcastMouseDown(int button, float x, float y) override
    {
        Event("down " + std::to_string(button) + " " + At(x, y));
    }
    void BroadcastMouseUp(int button, float x, float y) override
    {
        Event("up " + std::to_string(button) + " " + At(x, y));
    }
    void BroadcastEnterDown() override { Event("enter down"); }
    void BroadcastEnterUp() override { Event("enter up"); }
    void BroadcastMenuUp() override { Event("menu up"); }
    void BroadcastMenuDown() override { Event("menu down"); }
    void BroadcastMenuLeft() override { Event("menu left"); }
    void BroadcastMenuRight() override { Event("menu right"); }

    LogCapture m_capture;
    ScopedInputState m_inputState;
    ScopedDefaultSettings m_settings;
    // The task clamps the pointer to this 640x480 screen and reads input only while the
    // application is active.
    ScopedGlobal<int> m_width{g_screenWidth, 640};
    ScopedGlobal<int> m_height{g_screenHeight, 480};
    ScopedGlobal<bool> m_active{g_applicationActive, true};
    ScopedGameFolder m_game;
    TempFolder& m_folder = m_game.Folder();
    std::unique_ptr<CPScriptManager> m_scripts = std::make_unique<CPScriptManager>();
    CPRefPtr<CPLuaScript> m_main;
    // Constructed with the fixture but not started; StartWith starts it.
    CPRefPtr<CNInput> m_input{new CNInput()};
    std::vector<std::string> m_log;
};
