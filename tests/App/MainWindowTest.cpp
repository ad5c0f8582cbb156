#include "Core/IPMMObject.h"
#include "Core/PApplication.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PLuaScript.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Platform/GraphicsHeadless.h"
#include "Platform/Input.h"
#include "Platform/Messages.h"
#include "Platform/Window.h"
#include "Render/IPDeviceObject.h"
#include "Render/PRender.h"
#include "ScriptApi/BindingTables.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Platform;

namespace {

// Scripts here only keep their command queues for the test to read.
const char kIdleScript[] = "while true do Update() end\n";

// The running game as the main window's procedure sees it: the kernel with
// the frame timer and the renderer, an interface script and a level
// script, and the headless main window that events arrive through.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        ClearMessages();
        g_applicationActive = true;
        g_endOfRun = false;
        InstallScriptBindings();
        m_settings = std::make_unique<CPSettingsManager>();
        m_kernel = std::make_unique<CPKernel>();
        m_scripts = std::make_unique<CPScriptManager>();
    }

    void TearDown() override
    {
        m_window.Destroy();
        SetWindowProcedure(nullptr);
        ClearMessages();
        m_interface.Reset();
        m_level.Reset();
        m_timer.Reset();
        m_render.Reset();
        m_scripts.reset();
        m_kernel.reset();
        m_settings.reset();
        CollectGarbage();
        InputDevices::Get().Reset();
        RestoreDefaultSettings();
        g_applicationActive = true;
        g_endOfRun = false;
    }

    void Start(bool fullScreen)
    {
        g_fullScreen = fullScreen ? 1 : 0;
        ASSERT_EQ(CreateMainWindow(m_window, !fullScreen, 640, 480, "Korvanta"), S_OK);
        m_kernel->m_hMainWindow = &m_window;
        m_timer = new CPGlobalTimer();
        m_timer->SetPriority(CPGlobalTimer::kPriority);
        ASSERT_TRUE(m_kernel->AddTask(m_timer));
        m_render = new CPRender();
        ASSERT_TRUE(m_kernel->AddTask(m_render));
        m_interface = AddScript("menu", "interface");
        m_level = AddScript("race", "level");
    }

    CPRefPtr<CPLuaScript> AddScript(const std::string& name, const std::string& category)
    {
        CPRefPtr<CPLuaScript> script = new CPLuaScript();
        script->LoadSource(name, kIdleScript, sizeof kIdleScript - 1);
        m_scripts->RegisterScript(script, {category});
        m_kernel->AddTask(script);
        return script;
    }

    // Takes and dispatches every message the events made, as the frame loop
    // would, one after another; reports whether a quit came among them.
    bool Deliver(const std::vector<WindowEvent>& events)
    {
        for (const WindowEvent& event : events)
            m_window.Inject(event);
        bool quit = false;
        WindowMessage message;
        while (PeekMessage(message)) {
            quit = quit || message.message == WM_QUIT;
            DispatchMessage(message);
        }
        return quit;
    }

    int DeviceResets() const
    {
        auto* device = static_cast<HeadlessDevice*>(m_render->GetDevice());
        return static_cast<int>(device->CallsStartingWith("Reset").size());
    }

    // The script's queued commands, oldest first, as "name:param,param".
    static std::vector<std::string> Commands(CPLuaScript* script)
    {
        std::vector<std::string> commands;
        while (script->SetNextCommand()) {
            const ScriptCommand* command = script->GetCurrentCommand();
            std::string text = command->name + ":";
            for (std::size_t i = 0; i < command->params.size(); ++i)
                text += (i ? "," : "") + command->params[i];
            commands.push_back(text);
        }
        return commands;
    }

    HeadlessWindow m_window;
    std::unique_ptr<CPSettingsManager> m_settings;
    std::unique_ptr<CPKernel> m_kernel;
    std::unique_ptr<CPScriptManager> m_scripts;
    CPRefPtr<CPGlobalTimer> m_timer;
    CPRefPtr<CPRender> m_render;
    CPRefPtr<CPLuaScript> m_interface;
    CPRefPtr<CPLuaScript> m_level;
};

// Whether the frame timer ran when each device reset began.
class TimerAtReset : public IPDeviceObject {
public:
    explicit TimerAtReset(const CPGlobalTimer* timer) : m_timer(timer) {}
    void OnLostDevice() override { runningAtReset.push_back(CPKernel::GetInstance()->IsRunning(m_timer)); }
    void OnResetDevice() override {}

    std::vector<bool> runningAtReset;

private:
    const CPGlobalTimer* m_timer;
};

struct EventCase {
    const char* name;
    bool fullScreen;
    bool endOfRun;
    std::vector<WindowEvent> events;
    bool timerRunning;
    bool active;
    // A restored window resets the device before time runs again; a
    // full-screen activation lets time run first.
    std::vector<bool> timerRunningAtResets;
};

WindowEvent Event(WindowEvent::Kind kind)
{
    return WindowEvent::Make(kind);
}

TEST_F(MainWindowTest, SizeAndActivationPauseAndResumePlay)
{
    const EventCase cases[] = {
        {"Minimised", false, false, {Event(WindowEvent::Minimized)}, false, false, {}},
        {"MinimisedThenRestored",
         false,
         false,
         {Event(WindowEvent::Minimized), Event(WindowEvent::Restored)},
         true,
         true,
         {false}},
        {"FocusLostWindowed", false, false, {Event(WindowEvent::FocusLost)}, true, true, {}},
        {"FocusLostFullScreen", true, false, {Event(WindowEvent::FocusLost)}, false, false, {}},
        {"FocusBackFullScreen",
         true,
         false,
         {Event(WindowEvent::FocusLost), Event(WindowEvent::FocusGained)},
         true,
         true,
         {true}},
        // An activation of the minimised window does not bring play back.
        {"FocusWhileMinimisedFullScreen",
         true,
         false,
         {Event(WindowEvent::Minimized), Event(WindowEvent::FocusGained)},
         false,
         false,
         {}},
        {"FocusLostAfterTheRun", true, true, {Event(WindowEvent::FocusLost)}, true, true, {}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Start(c.fullScreen);
        g_endOfRun = c.endOfRun;
        const int resetsBefore = DeviceResets();
        TimerAtReset timerAtReset(m_timer.Get());

        EXPECT_FALSE(Deliver(c.events));

        EXPECT_EQ(m_kernel->IsRunning(m_timer.Get()), c.timerRunning);
        EXPECT_EQ(m_kernel->IsSuspended(m_timer.Get()), !c.timerRunning);
        EXPECT_EQ(g_applicationActive, c.active);
        EXPECT_EQ(DeviceResets() - resetsBefore, static_cast<int>(c.timerRunningAtResets.size()));
        EXPECT_EQ(timerAtReset.runningAtReset, c.timerRunningAtResets);
        for (IPTask* task : m_kernel->RunningTasks())
            EXPECT_FALSE(task->IsKilled()) << task->GetClassName();
    }
}

TEST_F(MainWindowTest, ClosingTheWindowStopsEveryTaskAndQuits)
{
    Start(false);
    EXPECT_TRUE(Deliver({Event(WindowEvent::Close)}));
    for (IPTask* task : m_kernel->RunningTasks())
        EXPECT_TRUE(task->IsKilled()) << task->GetClassName();
    // The loop ends in the next pass, after every task's Stop.
    EXPECT_EQ(m_kernel->Execute(), 0);
    EXPECT_TRUE(m_kernel->RunningTasks().empty());
}

TEST_F(MainWindowTest, TypedCharactersReachTheInterfaceScriptsAsKey)
{
    Start(false);
    // Cyrillic Zhe is byte 198 of the interface's code page; Enter types 13.
    Deliver({WindowEvent::MakeText("aЖ"), WindowEvent::Make(WindowEvent::KeyDown, DIK_RETURN)});

    EXPECT_EQ(Commands(m_interface.Get()), (std::vector<std::string>{"key:97", "key:198", "key:13"}));
    EXPECT_TRUE(Commands(m_level.Get()).empty());
}

} // namespace
