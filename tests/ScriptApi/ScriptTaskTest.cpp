/*
 * Tests how a script task ends up after some frames of work. A table of sources is run frame by
 * frame, and each case's tick count, finished and killed flags and logged error report are
 * checked. Further tests run scripts through the kernel, through ReleaseAll and manager shutdown,
 * through loading from a file, through math.random against the platform generator, and through a
 * Lua error raised inside a C++ binding. Scripts come from the fixture's AddScript, which
 * registers and starts them. The tests read what the scripts did from the shared tick list and the
 * captured log.
 */
#include "ScriptFixture.h"

#include "Platform/System.h"
#include "support/TempFolder.h"

namespace {

using ScriptTask = ScriptFixture;

// One row of the outcome table: the source, the commands queued by name before any frame, how many
// frames to run, and the expected tick count, finished flag and killed flag.
struct OutcomeCase {
    const char* label;
    const char* source;
    std::vector<std::string> commands; // sent before the first frame
    int frames;
    int ticks;
    bool finished;
    bool killed;
    const char* report; // a fragment of the error report, or null for none
};

TEST_F(ScriptTask, OutcomesOfAScriptTable)
{
    // The frame count is a ceiling, and extra frames check that an ended script does no more work.
    // For example, the two-Update row ticks once and yields, then ticks twice and yields, then
    // ends on frame 3 and is left alone on frame 4: 3 ticks, finished.
    const OutcomeCase cases[] = {
        {"loop with Update runs every frame", "while true do Tick() Update() end", {}, 4, 4, false, false, nullptr},
        {"two Updates split the work over two frames",
         "Tick() Update() Tick() Tick() Update()",
         {},
         4,
         3,
         true,
         false,
         nullptr},
        {"a return ends it and it stays idle", "Tick() return", {}, 3, 1, true, false, nullptr},
        {"yielding another value finishes it", "Tick() coroutine.yield(3) Tick()", {}, 3, 1, true, false, nullptr},
        {"return 7 is resumed once more and fails", "Tick() return 7", {}, 3, 1, true, true, "Script Error!"},
        {"a syntax error is reported and never runs", "Tick() Tick(", {}, 3, 0, true, true, "'<eof>'"},
        {"a run-time error kills it", "Tick() Update() error('boom') Tick()", {}, 3, 1, true, true, "boom"},
        {"an error value that is not a string only finishes it",
         "Tick() error({})",
         {},
         3,
         1,
         true,
         false,
         "not a string"},
        {"an error inside a command handler",
         "while true do\n"
         "  while SetNextCommand(globalObject) do\n"
         "    if GetCurrentCommand(globalObject) == 'bad' then error('bad command') end\n"
         "    Tick(GetCurrentCommand(globalObject))\n"
         "  end\n"
         "  Update()\n"
         "end",
         {"first", "bad", "never"},
         3,
         1,
         true,
         true,
         "bad command"},
        {"a strict argument of the wrong type kills it",
         "Tick() SendCommandByName({}, 'x', '') Tick()",
         {},
         2,
         1,
         true,
         true,
         "string expected, got table"},
    };
    // The fixture is shared by every case, so the ticks and the log are cleared first. Scripts
    // from earlier cases stay registered but never run, because only this case's script is passed
    // to RunFrame.
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.label);
        s_ticks.clear();
        m_log.Clear();
        CPLuaScript* script = AddScript("case", c.source);
        // Commands are queued before the first frame, so the handler meets "first" and then "bad"
        // in one pass. "never" is not ticked because the error kills the script first, which
        // leaves 1 tick.
        for (const std::string& command : c.commands)
            m_manager->SendCommandByName("case", command, "");
        for (int frame = 0; frame < c.frames; ++frame)
            RunFrame({script});
        EXPECT_EQ(static_cast<int>(s_ticks.size()), c.ticks);
        EXPECT_EQ(script->IsFinished(), c.finished);
        EXPECT_EQ(script->IsKilled(), c.killed);
        // A report needs both the fixed banner line and the case's own fragment. A case without a
        // report must leave the log completely empty.
        if (c.report) {
            EXPECT_TRUE(m_log.Contains("\nScript Error!\n")) << m_log.Text();
            EXPECT_TRUE(m_log.Contains(c.report)) << m_log.Text();
        } else {
            EXPECT_EQ(m_log.Text(), "");
        }
    }
}

// Both scripts are handed to the kernel unstarted. The expected ticks "1", "2", "3" show the
// broken one is dropped with a logged error while the counter is resumed each pass, until its
// KillAllTasks call on pass 3 lets Execute return.
TEST_F(ScriptTask, KernelRemovesAFailedScriptAndRunsTheOthersEveryPass)
{
    CPRefPtr<CPLuaScript> broken(AddScript("broken", "this is not lua", {}, false));
    CPRefPtr<CPLuaScript> counter(AddScript("counter",
                                            "local frames = 0\n"
                                            "while true do\n"
                                            "  frames = frames + 1\n"
                                            "  Tick(frames)\n"
                                            "  if frames == 3 then KillAllTasks() end\n"
                                            "  Update()\n"
                                            "end",
                                            {}, false));
    broken->SetPriority(10);
    counter->SetPriority(20);
    ASSERT_TRUE(m_kernel->AddTask(CPRefPtr<IPTask>(broken)));
    ASSERT_TRUE(m_kernel->AddTask(CPRefPtr<IPTask>(counter)));
    g_applicationActive = true;
    m_kernel->Execute();
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(m_log.Contains("Script Error!"));
}

TEST_F(ScriptTask, ReleaseAllIsTheLastCommandAndSkipsFinishedScripts)
{
    const char* drain = "while true do\n"
                        "  while SetNextCommand(globalObject) do Tick(GetCurrentCommand(globalObject)) end\n"
                        "  Update()\n"
                        "end";
    CPLuaScript* running = AddScript("running", drain);
    CPLuaScript* finished = AddScript("finished", "return");
    CPLuaScript* idle = AddScript("idle", drain, {}, false);
    // Started but never resumed (the start-up failed before the first frame):
    // its opening code must not run during shutdown.
    CPLuaScript* unresumed = AddScript("unresumed", std::string("Tick('opened')\n") + drain);
    // Only running and finished get a frame. running reaches its first Update inside the drain
    // loop, and finished returns and ends. idle was never started, and unresumed was started but
    // never updated.
    RunFrame({running, finished});
    m_manager->SendCommandByName("running", "late", "");
    running->ReleaseAll();
    finished->ReleaseAll();
    idle->ReleaseAll();
    unresumed->ReleaseAll();
    // Only the running script drains its queue: it hears the queued "late" before "release_all".
    // The other three tick nothing, and unresumed does not run its opening Tick('opened').
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"late", "release_all"}));
    // The never-resumed script must also keep nothing queued afterwards.
    EXPECT_EQ(unresumed->QueuedCommandCount(), 0u);
}

TEST_F(ScriptTask, ErrorsNameTheScriptFile)
{
    TempFolder folder;
    folder.WriteFile("Data/Scripts/broken.lua", "local x = 1\nerror('boom')\n");
    ScopedWorkingFolder inFolder(folder.Path());
    // Cached folder lookups are forgotten before and after loading, so the load sees the temporary
    // folder and later tests do not.
    Platform::ForgetCachedFolders();
    CPRefPtr<CPLuaScript> script(new CPLuaScript());
    ASSERT_EQ(script->Load("broken"), S_OK);
    script->Start();
    script->Update();
    Platform::ForgetCachedFolders();
    EXPECT_TRUE(m_log.Contains("Data\\Scripts\\broken.lua:2: boom")) << m_log.Text();
}

// The order of "release_all" at shutdown is the name table's; every
// script hears it exactly once.
TEST_F(ScriptTask, ShutdownReachesEveryScriptOnceInNameTableOrder)
{
    // The six names are registered in this order under the category "all"; the assertion below
    // needs the table's order to differ from it.
    const std::vector<std::string> names = {"main", "gamemenu", "game_interface", "jeep", "options", "zz"};
    for (const std::string& name : names)
        AddScript(name,
                  "while true do\n"
                  "  while SetNextCommand(globalObject) do Tick('" +
                      name +
                      ":' .. GetCurrentCommand(globalObject)) end\n"
                      "  Update()\n"
                      "end",
                  {"all"});
    std::vector<CPLuaScript*> all = m_manager->CategoryScripts("all");
    RunFrame(all);
    // A HashTable holding the same names gives the expected order through its Keys(), taken as the
    // order the manager walks its name table at shutdown.
    HashTable<int> order(100);
    for (const std::string& name : names)
        order[name] = 0;
    std::vector<std::string> expected;
    for (const std::string& key : order.Keys())
        expected.push_back(key + ":release_all");
    ASSERT_NE(expected.front(), "main:release_all"); // the table's order, not the insertion order
    // Destroying the manager is what sends release_all, so each script ticks "name:release_all"
    // exactly once.
    m_manager.reset();
    EXPECT_EQ(s_ticks, expected);
}

TEST_F(ScriptTask, MathRandomFollowsTheEngineGenerator)
{
    CPLuaScript* dice = AddScript("dice", "math.randomseed(1)\n"
                                          "Tick(string.format('%.10f', math.random()))\n"
                                          "Tick(math.random(6))\n"
                                          "Tick(math.random(-3, 3))\n"
                                          "Tick(tostring(math.random(-1e300, 1e300) ~= nil))\n"
                                          "Tick(tostring(pcall(math.random, 0)))\n");
    dice->Update();

    Platform::Srand(1);
    std::vector<double> r;
    for (int i = 0; i < 5; ++i)
        r.push_back((Platform::Rand() % 32767) / 32767.0);
    char fraction[32];
    std::snprintf(fraction, sizeof(fraction), "%.10f", r[0]);
    const std::vector<std::string> expected = {
        fraction,
        std::to_string(static_cast<int>(r[1] * 6) + 1),
        std::to_string(static_cast<int>(r[2] * 7) - 3),
        "true",
        "false",
    };
    EXPECT_EQ(s_ticks, expected);
    // One generator for scripts and engine: the engine's next draw continues
    // the sequence the script drew from.
    int next = Platform::Rand();
    // The second script reseeds and makes five draws, matching the five Rand calls above. The
    // engine's next Rand must therefore equal the sixth value saved in next.
    dice = AddScript("again", "math.randomseed(1) for i = 1, 5 do math.random() end");
    dice->Update();
    EXPECT_EQ(Platform::Rand(), next);
}

// A Lua error thrown through a binding unwinds its C++ frame.
struct Guard {
    // Counts destructions, so the test can see whether the binding's frame was unwound.
    ~Guard() { ++s_destroyed; }
    static inline int s_destroyed = 0;
};

// Raises a Lua error while a Guard and a heap-backed string are alive. luaL_error does not return
// normally, so the return value is never used.
int FailWithLocals(lua_State* state)
{
    Guard guard;
    std::string text(100, 'x');
    return luaL_error(state, "failed with %d locals alive", 2);
}

TEST_F(ScriptTask, LuaErrorInACFunctionRunsTheDestructorsOfItsLocals)
{
    static const ScriptFunction failing[] = {{"FailWithLocals", FailWithLocals}, {nullptr, nullptr}};
    // Replaces the fixture's binding tables for this test with just the base functions and
    // FailWithLocals.
    SetScriptBindingTables({g_baseScriptFunctions, failing});
    Guard::s_destroyed = 0;
    CPLuaScript* script = AddScript("fails", "FailWithLocals()");
    script->Update();
    // Exactly one destruction shows the Guard was unwound once, and the error still kills the
    // script and reaches the log.
    EXPECT_EQ(Guard::s_destroyed, 1);
    EXPECT_TRUE(script->IsKilled());
    EXPECT_TRUE(m_log.Contains("failed with 2 locals alive"));
}

} // namespace
