/*
 * Tests the core bindings. SplitString's cutting rules, the frame timer calls (checked against a
 * fake clock), and SetTemp's conversion to the float time scale are covered. One test follows a
 * reference a script takes and gives back through AddRef and Release, where the object's handle
 * arrives by a command. Time scale changes are reset by hand at the end of each test.
 */
#include "ScriptFixture.h"

#include "Core/PGlobalTimer.h"
#include "support/FakeClock.h"

#include <cfloat>

namespace {

using CoreFunctions = ScriptFixture;

TEST_F(CoreFunctions, SplitStringCutsAtTheWholeSeparator)
{
    // The separator is matched as a whole, spaces around the pieces are trimmed, a quoted part
    // keeps its separator, an empty piece between separators is kept, an empty separator returns
    // the whole text, and a number is cut as its text "12.5".
    const struct {
        const char* call;
        const char* expected;
    } cases[] = {
        {"SplitString('a; b ;c', ';')", "a|b|c"}, {"SplitString('  whole text ', ';')", "whole text"},
        {"SplitString('a::b:c', '::')", "a|b:c"}, {"SplitString('\"x;y\";z', ';')", "x;y|z"},
        {"SplitString('a;;b', ';')", "a||b"},     {"SplitString('abc', '')", "abc"},
        {"SplitString(12.5, '.')", "12|5"},
    };
    std::string source;
    for (const auto& c : cases)
        source += std::string("Tick(table.concat({") + c.call + "}, '|'))\n";
    // Forty "x," give 40 results, not 41, so no empty piece is returned after the final separator.
    source += "Tick(select('#', SplitString(string.rep('x,', 40), ',')))\n";
    AddScript("split", source)->Update();
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.expected);
    expected.push_back("40");
    EXPECT_EQ(s_ticks, expected);
}

TEST_F(CoreFunctions, FrameTimerFunctions)
{
    FakeClock clock;
    CPRefPtr<CPGlobalTimer> timer(new CPGlobalTimer());
    ASSERT_TRUE(m_kernel->AddTask(CPRefPtr<IPTask>(timer)));
    // Advancing the fake clock by 20 ms before the timer's update makes GetDeltaTime read 0.020.
    clock.AdvanceMilliseconds(20);
    timer->Update();
    CPLuaScript* script = AddScript("timer", "Tick(string.format('%.3f', GetDeltaTime()))\n"
                                             "SetTemp(0.5) Tick(GetTemp())\n"
                                             "ClearTimer() Tick(GetDeltaTime())\n"
                                             "Update()\n"
                                             "StopGlobalTimer()\n"
                                             "Update()\n"
                                             "StartGlobalTimer() StartGlobalTimer()\n");
    script->Update();
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"0.020", "0.5", "0"}));
    EXPECT_EQ(g_timeScale, 0.5f);

    // The delta is set to 0.1 here so the next check proves that StopGlobalTimer zeroed it.
    g_frameDelta = 0.1f;
    script->Update();
    EXPECT_FALSE(timer->IsRunning());
    EXPECT_EQ(g_frameDelta, 0.0f);

    script->Update();
    EXPECT_TRUE(timer->IsRunning());
    const std::list<IPTask*> tasks = m_kernel->RunningTasks();
    // StartGlobalTimer was called twice, yet the timer appears once among the kernel's tasks.
    EXPECT_EQ(std::count(tasks.begin(), tasks.end(), timer.Get()), 1);
    // Puts the scale back for later tests, since SetTemp changed the global.
    g_timeScale = 1.0f;
}

TEST_F(CoreFunctions, SetTempKeepsTheTimeScaleAFloat)
{
    const struct {
        const char* argument;
        float expected;
    } cases[] = {
        {"0.25", 0.25f},    {"0/0", 0.25f}, // NaN leaves the scale as it was
        {"1e300", FLT_MAX}, {"-1e300", -FLT_MAX}, {"math.huge", FLT_MAX}, {"", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const std::string source = std::string("SetTemp(") + c.argument + ")";
        AddScript("temp", source)->Update();
        EXPECT_EQ(g_timeScale, c.expected);
    }
    g_timeScale = 1.0f;
}

class Probe : public IPMMObject {
public:
    int GetSize() const override { return 16; }
    std::string GetClassName() const override { return "Probe"; }
};

TEST_F(CoreFunctions, ReferencesTakenAndGivenBackByAScript)
{
    CPRefPtr<Probe> probe(new Probe());
    // The script waits until a command arrives, then turns the command's parameter text back into
    // a handle.
    CPLuaScript* script =
        AddScript("refs", "while not SetNextCommand(globalObject) do Update() end\n"
                          "local p = StringToPointer(GetCurrentParams(globalObject))\n"
                          "AddRef(p)\n"
                          "Update()\n"
                          "Release(p)\n"
                          "DumpObjects()\n"
                          "Update()\n"
                          "AddRef(p)\n"
                          "Tick(PointerToString(p) .. '/' .. PointerToString(StringToPointer('0')))\n");
    m_manager->SendCommandByObject(script, "take", ObjectToText(probe.Get()));
    script->Update();
    // The count is 2: the test's reference and the script's AddRef.
    EXPECT_EQ(probe->GetRefCount(), 2);
    // The raw pointer is kept so IsPending can be checked after the last reference is dropped and
    // before collection.
    Probe* raw = probe.Get();
    const std::string serial = ObjectToText(raw);
    probe.Reset();
    // The test's reference is already gone, so the script's Release drops the count to zero. The
    // object is then pending rather than freed, and DumpObjects logs its class.
    script->Update();
    EXPECT_TRUE(raw->IsPending());
    EXPECT_TRUE(m_log.Contains("класс - Probe")) << m_log.Text();
    CollectGarbage();
    script->Update(); // the stale handle does nothing
    // Even after collection, the stale handle still prints its original serial, while the handle
    // made from '0' prints "0".
    EXPECT_EQ(s_ticks, std::vector<std::string>{serial + "/0"});
    EXPECT_FALSE(script->IsKilled());
}

} // namespace
