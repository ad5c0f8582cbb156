/*
 * Tests CPKernel's task loop and CPGlobalTimer's frame clock. SpyTask writes each Update, Stop,
 * suspend and resume into the fixture's journal, so a test checks the exact order of calls against
 * an expected list. Execute walks the listed tasks once per message pass and, when it takes
 * WM_QUIT, stops every listed task and returns, so tests post messages through Platform before
 * calling it to bound the loop. GlobalTimerTest drives a FakeClock and checks the globals the
 * timer writes: g_frameDelta, g_runningTime and g_frameCounter.
 */
#include "Core/PKernel.h"
#include "Core/PGlobalTimer.h"
#include "Core/PObjUpdater.h"
#include "Platform/Messages.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// A task that writes what happens to it into a shared journal.
class SpyTask : public IPTask {
public:
    SpyTask(std::string name, int priority, std::vector<std::string>& journal)
        : m_name(std::move(name)), m_journal(journal)
    {
        // The kernel orders tasks by this value, lowest first.
        m_priority = priority;
    }
    bool Start() override
    {
        // Fails before the base Start runs, so the task stays not running and AddTask must refuse
        // it.
        if (refuseStart)
            return false;
        return IPTask::Start();
    }
    void Update() override
    {
        m_journal.push_back(m_name);
        if (onUpdate)
            onUpdate();
    }
    void Stop() override
    {
        // Logged before the base Stop and followed by onStop, so an onStop hook sees the task
        // already stopped and killed.
        m_journal.push_back("stop " + m_name);
        IPTask::Stop();
        if (onStop)
            onStop();
    }
    void OnSuspend() override { m_journal.push_back("suspend " + m_name); }
    void OnResume() override { m_journal.push_back("resume " + m_name); }
    std::int32_t GetType() const override { return TASK_TYPE_SYSTEM; }
    int GetSize() const override { return 16; }
    std::string GetClassName() const override { return "SpyTask"; }

    bool refuseStart = false;
    std::function<void()> onUpdate;
    std::function<void()> onStop;

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
};

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::ClearMessages();
        // Restored because the inactive-application test switches it off.
        g_applicationActive = true;
    }
    void TearDown() override
    {
        Platform::ClearMessages();
        g_applicationActive = true;
        CollectGarbage();
    }
    CPRefPtr<SpyTask> Task(const std::string& name, int priority)
    {
        // The test keeps this reference; the kernel takes its own when the task is added.
        return CPRefPtr<SpyTask>(new SpyTask(name, priority, journal));
    }
    std::vector<std::string> Names(const CPKernel& kernel)
    {
        std::vector<std::string> names;
        for (IPTask* task : kernel.RunningTasks())
            names.push_back(std::to_string(task->GetPriority()));
        return names;
    }
    // Runs one walk: a quit message makes Execute stop everything and return.
    void RunOnePassThenQuit(CPKernel& kernel)
    {
        Platform::PostQuitMessage(0);
        kernel.Execute();
    }

    std::vector<std::string> journal;
};

} // namespace

TEST_F(KernelTest, TasksRunInPriorityThenInsertionOrder)
{
    CPKernel kernel;
    auto a = Task("20a", 20), b = Task("10", 10), c = Task("20b", 20), d = Task("5", 5);
    // Added out of priority order to show that the list is sorted on insertion.
    for (auto& task : {a, b, c, d})
        ASSERT_TRUE(kernel.AddTask(task));
    std::vector<std::string> order;
    for (IPTask* task : kernel.RunningTasks())
        order.push_back(task == a.Get() ? "20a" : task == c.Get() ? "20b" : std::to_string(task->GetPriority()));
    EXPECT_EQ(order, (std::vector<std::string>{"5", "10", "20a", "20b"}));
}

TEST_F(KernelTest, AddTaskRefusesNullAndTasksWhoseStartFails)
{
    CPKernel kernel;
    EXPECT_FALSE(kernel.AddTask(CPRefPtr<IPTask>()));
    auto refusing = Task("refusing", 1);
    refusing->refuseStart = true;
    EXPECT_FALSE(kernel.AddTask(refusing));
    auto running = Task("running", 1);
    ASSERT_TRUE(kernel.AddTask(running));
    // The default Start refuses a task that is already running, so adding the same task twice
    // leaves one entry.
    EXPECT_FALSE(kernel.AddTask(running)) << "a running task fails the default Start";
    EXPECT_EQ(kernel.RunningTasks().size(), 1u);
}

TEST_F(KernelTest, ChangesDuringTheWalk)
{
    CPKernel kernel;
    auto first = Task("first", 10);
    auto middle = Task("middle", 20);
    auto last = Task("last", 30);
    auto behind = Task("behind", 25);
    auto before = Task("before", 5);
    // The task stops itself during its own update; the kernel removes it only on the next walk,
    // which calls Stop again, so "stop first" appears twice.
    first->onUpdate = [&] { first->Stop(); };
    // Runs mid-walk: behind (25) lands after the current task (20) and before (5) lands ahead of
    // it, then last and middle itself are suspended.
    middle->onUpdate = [&] {
        kernel.AddTask(behind);
        kernel.AddTask(before);
        kernel.SuspendTask(last);
        kernel.SuspendTask(middle);
        middle->onUpdate = nullptr;
    };
    for (auto& task : {first, middle, last})
        kernel.AddTask(task);

    Platform::PostMessage({}); // a message that is not WM_QUIT: one ordinary pass
    // Execute would loop forever with tasks listed; stop every task after two passes.
    int passes = 0;
    // Behind runs once per pass, so quit is posted in pass 2 and taken in pass 3.
    behind->onUpdate = [&] {
        if (++passes == 2)
            Platform::PostQuitMessage(0);
    };
    kernel.Execute();

    const std::vector<std::string> expected = {// pass 1: first stops itself; behind, inserted after the current task,
                                               // runs in this pass, before (inserted ahead of it) from the next; last
                                               // and middle are suspended.
                                               "first", "stop first", "middle", "suspend last", "suspend middle",
                                               "behind",
                                               // pass 2: the walk finds first killed, stops and removes it.
                                               "before", "stop first", "behind",
                                               // pass 3 takes WM_QUIT: every listed task is stopped in priority order.
                                               "stop before", "stop behind"};
    EXPECT_EQ(journal, expected);
    // Quitting stops only listed tasks: middle and last stay suspended and get no Stop, while the
    // running list ends empty.
    EXPECT_TRUE(kernel.IsSuspended(middle.Get()));
    EXPECT_TRUE(kernel.RunningTasks().empty());
}

TEST_F(KernelTest, SuspendAndResumeIgnoreTasksNotInTheirList)
{
    CPKernel kernel;
    auto task = Task("t", 10);
    // The task is in neither list yet, so neither call reaches OnSuspend or OnResume.
    kernel.SuspendTask(task);
    kernel.ResumeTask(task);
    EXPECT_TRUE(journal.empty());
    kernel.AddTask(task);
    // A running task is not suspended, so resuming it does nothing.
    kernel.ResumeTask(task);
    EXPECT_TRUE(journal.empty());
    kernel.SuspendTask(task);
    kernel.ResumeTask(task);
    EXPECT_EQ(journal, (std::vector<std::string>{"suspend t", "resume t"}));
    // Resuming moves the task back into the running list.
    EXPECT_TRUE(kernel.IsRunning(task.Get()));
}

TEST_F(KernelTest, TaskStoppedAndAddedAgainInOneFrameStaysListedOnceAndKeepsRunning)
{
    CPKernel kernel;
    auto timer = Task("timer", 10);
    auto script = Task("script", 20);
    int passes = 0;
    script->onUpdate = [&] {
        ++passes;
        if (passes == 1) {
            // Stopping and adding again within one pass: Stop makes Start succeed once more, so
            // AddTask returns true.
            timer->Stop();
            EXPECT_TRUE(kernel.AddTask(timer));
        }
        if (passes == 3)
            Platform::PostQuitMessage(0);
    };
    kernel.AddTask(timer);
    kernel.AddTask(script);
    kernel.Execute();
    // The timer appears once per pass after being added again and is stopped once at quit, so it
    // was listed once and never removed.
    EXPECT_EQ(journal, (std::vector<std::string>{"timer", "script", "stop timer", "timer", "script", "timer", "script",
                                                 "stop timer", "stop script"}));
}

TEST_F(KernelTest, TaskAddedAgainByItsOwnStopStaysListed)
{
    CPKernel kernel;
    CPRefPtr<SpyTask> task = Task("restarting", 10);
    bool added = false;
    int passes = 0;
    task->onUpdate = [&] {
        if (++passes == 1)
            task->Kill();
        else if (passes == 3)
            Platform::PostQuitMessage(0);
    };
    task->onStop = [&] {
        // Adding the task from inside its own Stop must survive the kernel's removal of that same
        // task.
        if (passes == 1)
            added = kernel.AddTask(task);
    };
    kernel.AddTask(task);
    kernel.Execute();
    EXPECT_TRUE(added);
    EXPECT_GE(passes, 3) << "the task the kernel reported as added went on running";
}

TEST_F(KernelTest, QuitWithNoTaskEndsAtOnce)
{
    CPKernel kernel;
    Platform::PostQuitMessage(0);
    // With no task listed, the walk that follows quit has nothing to stop and Execute returns 0.
    EXPECT_EQ(kernel.Execute(), 0);
}

TEST_F(KernelTest, InactiveApplicationRunsNoTaskButStillCollects)
{
    CPKernel kernel;
    auto task = Task("t", 10);
    kernel.AddTask(task);
    // A nonzero delta that the inactive pass must reset to 0.
    g_frameDelta = 0.5f;
    g_applicationActive = false;

    struct Collected : IPMMObject {
        explicit Collected(bool* flag) : m_flag(flag) {}
        ~Collected() override { *m_flag = true; }
        int GetSize() const override { return 1; }
        std::string GetClassName() const override { return "Collected"; }
        bool* m_flag;
    };
    bool collected = false;
    (new Collected(&collected))->Release();

    int dispatched = 0;
    // Sees the state the inactive passes left behind and makes the application active again.
    Platform::SetWindowProcedure([&](const Platform::WindowMessage& message) {
        if (message.message == Platform::WM_ACTIVATE) {
            ++dispatched;
            EXPECT_EQ(g_frameDelta, 0.0f);
            EXPECT_TRUE(collected) << "the inactive pass collected";
            g_applicationActive = true;
        }
    });
    // WM_NULL gives an inactive pass; WM_ACTIVATE then reactivates the application and the
    // following pass runs the task once before quit stops it.
    Platform::PostMessage({Platform::WM_NULL, 0, 0});
    Platform::PostMessage({Platform::WM_ACTIVATE, Platform::WA_ACTIVE, 0});
    Platform::PostQuitMessage(0);
    kernel.Execute();
    Platform::SetWindowProcedure(nullptr);

    EXPECT_EQ(dispatched, 1);
    // Two inactive passes ran nothing; then WM_ACTIVATE's pass and WM_QUIT's walk.
    EXPECT_EQ(journal, (std::vector<std::string>{"t", "stop t"}));
}

TEST_F(KernelTest, AfterLoopHooksRunInOrderUntilRemoved)
{
    std::vector<int> ran;
    // Hooks are registered on the class, before any kernel exists, and run after each Execute in
    // ascending order number, with equal numbers in registration order.
    const int late = CPKernel::RegisterAfterLoopHook(20, [&] { ran.push_back(20); });
    const int early = CPKernel::RegisterAfterLoopHook(10, [&] { ran.push_back(10); });
    const int sameOrder = CPKernel::RegisterAfterLoopHook(20, [&] { ran.push_back(21); });
    CPKernel kernel;
    // With no task and no message, Execute still reaches its hooks.
    kernel.Execute();
    EXPECT_EQ(ran, (std::vector<int>{10, 20, 21}));

    // Removing one hook leaves the others, whoever registered them.
    ran.clear();
    // Removal uses the id that registration returned.
    CPKernel::RemoveAfterLoopHook(late);
    kernel.Execute();
    EXPECT_EQ(ran, (std::vector<int>{10, 21}));

    ran.clear();
    CPKernel::RemoveAfterLoopHook(early);
    CPKernel::RemoveAfterLoopHook(sameOrder);
    kernel.Execute();
    EXPECT_TRUE(ran.empty());
}

class GlobalTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_timeScale = 1.0f;
        g_frameDelta = 0.0f;
    }
    void TearDown() override
    {
        g_timeScale = 1.0f;
        CollectGarbage();
    }
};

TEST_F(GlobalTimerTest, DeltaIsScaledAndSummedForBothClocks)
{
    // Both clock sources must produce the same delta.
    for (bool counter : {true, false}) {
        SCOPED_TRACE(counter ? "performance counter" : "millisecond clock");
        FakeClock clock(counter);
        CPRefPtr<CPGlobalTimer> timer(new CPGlobalTimer());
        ASSERT_TRUE(timer->Start());
        // A new timer's first Start resets the counters the previous iteration advanced.
        EXPECT_EQ(g_frameCounter, 0);
        EXPECT_EQ(g_runningTime, 0.0);

        g_timeScale = 0.5f;
        clock.AdvanceMilliseconds(20);
        timer->Update();
        // 20 ms at a time scale of 0.5 is 0.01 s, added to the running time as well.
        EXPECT_NEAR(g_frameDelta, 0.01f, 1e-6);
        EXPECT_NEAR(g_runningTime, 0.01, 1e-6);
        EXPECT_EQ(g_frameCounter, 1);
        g_timeScale = 1.0f;
        timer->Stop();
        timer.Reset();
        // Collects the timer so the next iteration starts with a fresh object.
        CollectGarbage();
    }
}

TEST_F(GlobalTimerTest, ResumeSkipsTheSuspendedTimeAndRestartKeepsCounters)
{
    FakeClock clock;
    CPRefPtr<CPGlobalTimer> timer(new CPGlobalTimer());
    timer->Start();
    clock.AdvanceMilliseconds(10);
    timer->Update();
    clock.AdvanceMilliseconds(5000); // suspended
    // Resuming restarts the measurement, so the 5000 ms spent suspended never reach the delta.
    timer->OnResume();
    clock.AdvanceMilliseconds(16);
    timer->Update();
    EXPECT_NEAR(g_frameDelta, 0.016f, 1e-6);
    EXPECT_EQ(g_frameCounter, 2);

    timer->Stop();
    EXPECT_TRUE(timer->Start());
    EXPECT_EQ(g_frameCounter, 2) << "only the first start resets the counters";
    // 0.010 s from the first frame plus 0.016 s from the second; the restart after Stop keeps the
    // sum.
    EXPECT_NEAR(g_runningTime, 0.026, 1e-6);
}

TEST_F(GlobalTimerTest, FrameCounterWrapsAtItsTop)
{
    FakeClock clock;
    CPRefPtr<CPGlobalTimer> timer(new CPGlobalTimer());
    timer->Start();
    g_frameCounter = INT32_MAX;
    timer->Update();
    // The counter wraps from INT32_MAX to INT32_MIN instead of stopping.
    EXPECT_EQ(g_frameCounter, INT32_MIN);
    timer->Update();
    EXPECT_EQ(g_frameCounter, INT32_MIN + 1);
    // Reset because the counter is a global shared with later tests.
    g_frameCounter = 0;
}

TEST_F(GlobalTimerTest, MillisecondClockWrapGivesAShortFrame)
{
    FakeClock clock(false);
    clock.SetMilliseconds(0xFFFFFFF0u);
    CPRefPtr<CPGlobalTimer> timer(new CPGlobalTimer());
    timer->Start();
    clock.SetMilliseconds(0x00000010u);
    timer->Update();
    // Counting from 0xFFFFFFF0 across the wrap to 0x10 is 16 + 16 = 32 ms by unsigned subtraction,
    // i.e. 0.032 s, not a huge jump.
    EXPECT_NEAR(g_frameDelta, 0.032f, 1e-6);
}

// The tasks of the core keep the task's own Start, Stop and Clone: a task
// starts once until stopped, its stop marks it for removal, and none of them
// can be copied.
TEST(TaskDefaults, StartOnceStopToKillAndNoCopy)
{
    struct Counter {
        void Tick() { ++ticks; }
        int ticks = 0;
    } counter;
    // A FakeClock stays in place while CPGlobalTimer is started and stopped below.
    FakeClock clock(true);
    std::vector<std::string> journal;
    struct Case {
        const char* name;
        CPRefPtr<IPTask> task;
    } cases[] = {
        {"a task of its own", CPRefPtr<IPTask>(new SpyTask("spy", 1, journal))},
        {"CPObjUpdater", CPRefPtr<IPTask>(new CPObjUpdater(&counter, &Counter::Tick, TASK_TYPE_LEVEL, 500))},
        {"CPGlobalTimer", CPRefPtr<IPTask>(new CPGlobalTimer)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPTask& task = *c.task;
        EXPECT_FALSE(task.Clone());
        EXPECT_TRUE(task.Start());
        EXPECT_TRUE(task.IsRunning());
        EXPECT_FALSE(task.Start()) << "a running task does not start again";
        task.Stop();
        EXPECT_FALSE(task.IsRunning());
        // Stopping marks the task killed, which is how the kernel knows to remove it.
        EXPECT_TRUE(task.IsKilled());
        EXPECT_TRUE(task.Start()) << "a stopped task starts anew";
        EXPECT_FALSE(task.IsKilled());
        task.Stop();
        EXPECT_FALSE(task.Clone()) << "not after a run either";
    }
    for (Case& c : cases)
        c.task.Reset();
    CollectGarbage();
}
