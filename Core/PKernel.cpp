/*
 * Drives the engine's tasks with two lists that hold references: a running list kept in ascending
 * priority and a suspended list. Execute's loop runs passes. Each pass takes at most one window
 * message, walks the running list to update live tasks and stop killed ones, then collects
 * garbage. Entries removed during a walk are only flagged. m_walkDepth delays erasing them until
 * the outermost walk ends, so the iterator an enclosing walk holds stays valid. When the loop
 * ends, hooks registered with RegisterAfterLoopHook run in (order, id) order.
 */
#include "Core/PKernel.h"

#include "Core/PGlobalTimer.h"
#include "Platform/Messages.h"

#include <algorithm>
#include <map>

// The kernel walks tasks only while this is true; while it is false each pass zeroes g_frameDelta
// and waits up to 10 ms for a message.
bool g_applicationActive = true;

namespace {

// Set by the most recently constructed kernel and cleared only by that kernel's own destructor, so
// destroying an older kernel leaves a newer one reachable.
CPKernel* g_kernel = nullptr;

// An inactive application waits this long for a message instead of spinning.
constexpr int kInactiveWaitMilliseconds = 10;

// By order, then by registration (the id).
using AfterLoopHookTable = std::map<std::pair<int, int>, std::function<void()>>;

AfterLoopHookTable& AfterLoopHooks()
{
    // Created on first use and never deleted, so static initialisers can register hooks before any
    // kernel exists and the table outlives Execute.
    static auto* hooks = new AfterLoopHookTable();
    return *hooks;
}

// Ids start at 1 and rise with each registration and break ties between equal orders: two hooks
// with order 5 that get ids 3 and 4 run 3, then 4.
int g_lastAfterLoopHookId = 0;

} // namespace

CPKernel::CPKernel()
{
    g_kernel = this;
}

CPKernel::~CPKernel()
{
    while (!m_suspended.empty())
        m_suspended.pop_front();
    while (!m_running.empty())
        m_running.pop_front();
    if (g_kernel == this)
        g_kernel = nullptr;
}

CPKernel* CPKernel::GetInstance()
{
    return g_kernel;
}

int CPKernel::RegisterAfterLoopHook(int order, std::function<void()> hook)
{
    const int id = ++g_lastAfterLoopHookId;
    AfterLoopHooks().emplace(std::make_pair(order, id), std::move(hook));
    return id;
}

void CPKernel::RemoveAfterLoopHook(int id)
{
    AfterLoopHookTable& hooks = AfterLoopHooks();
    // The search goes by id alone because the caller does not know the order part of the key; an
    // unknown id leaves the table unchanged.
    for (auto it = hooks.begin(); it != hooks.end(); ++it)
        if (it->first.second == id) {
            hooks.erase(it);
            return;
        }
}

bool CPKernel::IsRunning(const IPTask* task) const
{
    // Flagged entries count as gone, so a task stopped during the current walk no longer counts as
    // running even though its entry is still in the list.
    return std::any_of(m_running.begin(), m_running.end(),
                       [task](const Entry& entry) { return !entry.removed && entry.task.Get() == task; });
}

bool CPKernel::IsSuspended(const IPTask* task) const
{
    return std::any_of(m_suspended.begin(), m_suspended.end(),
                       [task](const CPRefPtr<IPTask>& entry) { return entry.Get() == task; });
}

std::list<IPTask*> CPKernel::RunningTasks() const
{
    std::list<IPTask*> tasks;
    for (const Entry& entry : m_running)
        if (!entry.removed)
            tasks.push_back(entry.task.Get());
    return tasks;
}

bool CPKernel::RunningEmpty() const
{
    return std::all_of(m_running.begin(), m_running.end(), [](const Entry& entry) { return entry.removed; });
}

void CPKernel::InsertByPriority(const CPRefPtr<IPTask>& task)
{
    // Inserts before the first live entry of strictly greater priority, so equal priorities keep
    // their insertion order. With 10, 20, 20, 30, a new 20 goes between the second 20 and 30.
    auto position = std::find_if(m_running.begin(), m_running.end(), [&](const Entry& entry) {
        return !entry.removed && entry.task->GetPriority() > task->GetPriority();
    });
    m_running.insert(position, Entry{task, false});
}

void CPKernel::RemoveRunningEntries(const IPTask* task)
{
    // Handles every entry for the task. Inside a walk (depth above zero) it only flags them;
    // outside a walk it erases them.
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (it->task.Get() == task) {
            if (m_walkDepth > 0) {
                it->removed = true;
                ++it;
            } else {
                it = m_running.erase(it);
            }
        } else {
            ++it;
        }
    }
}

void CPKernel::PurgeRemoved()
{
    m_running.remove_if([](const Entry& entry) { return entry.removed; });
}

bool CPKernel::AddTask(const CPRefPtr<IPTask>& task)
{
    if (!task)
        return false;
    // A refused Start leaves both lists untouched and returns false.
    if (!task->Start())
        return false;
    // A task stopped and added again before the walk removed it keeps its one
    // entry: listed twice, it would run twice per pass.
    if (IsRunning(task.Get()))
        return true;
    // A suspended task goes back to running here without OnResume being called.
    if (IsSuspended(task.Get()))
        m_suspended.remove(task);
    InsertByPriority(task);
    return true;
}

void CPKernel::SuspendTask(const CPRefPtr<IPTask>& task)
{
    if (!task || !IsRunning(task.Get()))
        return;
    // The extra reference keeps the task alive from the removal of its running entry until it is
    // in the suspended list.
    CPRefPtr<IPTask> keep = task;
    task->OnSuspend();
    RemoveRunningEntries(task.Get());
    m_suspended.push_back(keep);
}

void CPKernel::ResumeTask(const CPRefPtr<IPTask>& task)
{
    if (!task || !IsSuspended(task.Get()))
        return;
    CPRefPtr<IPTask> keep = task;
    task->OnResume();
    m_suspended.remove(keep);
    InsertByPriority(keep);
}

void CPKernel::KillAllTasks()
{
    // This only marks the tasks; the next Walk stops and flags each one when it sees IsKilled.
    for (Entry& entry : m_running)
        if (!entry.removed)
            entry.task->Kill();
}

void CPKernel::Walk()
{
    ++m_walkDepth;
    // Tasks inserted behind the current entry are reached in this walk; the
    // next entry is read only after the current task returns.
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        if (it->removed)
            continue;
        IPTask* task = it->task.Get();
        if (task->IsKilled()) {
            // Off the list before Stop runs: a Stop that adds the task again
            // must get a fresh entry, not find this dying one.
            it->removed = true;
            task->Stop();
        } else {
            task->Update();
        }
    }
    --m_walkDepth;
    // Only the outermost walk erases flagged entries.
    if (m_walkDepth == 0)
        PurgeRemoved();
}

int CPKernel::Execute()
{
    bool quitting = false;
    for (;;) {
        if (quitting) {
            if (RunningEmpty())
                break;
        } else {
            Platform::WindowMessage message;
            if (Platform::PeekMessage(message)) {
                if (message.message == Platform::WM_QUIT) {
                    // On quit every task is killed and one walk stops them all; after that no more
                    // messages are read, and the loop runs until the running list is empty.
                    KillAllTasks();
                    quitting = true;
                    if (RunningEmpty())
                        break;
                    Walk();
                }
                Platform::DispatchMessage(message);
            }
        }

        if (g_applicationActive) {
            // An empty running list also ends the loop without any quit message.
            if (RunningEmpty())
                break;
            Walk();
        } else {
            g_frameDelta = 0.0f;
            Platform::WaitMessage(kInactiveWaitMilliseconds);
        }
        CollectGarbage();
    }

    for (auto& hook : AfterLoopHooks())
        hook.second();
    return 0;
}
