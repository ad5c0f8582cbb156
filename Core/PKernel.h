#pragma once

#include "Core/IPTask.h"

#include <functional>
#include <list>

// The application's active flag: true at start, cleared and set by the main
// window's procedure, read by the kernel.
extern bool g_applicationActive;

// Runs every task once per pass in ascending priority, one window message
// per pass, and collects released objects at the end of each pass.
class CPKernel {
public:
    CPKernel();
    virtual ~CPKernel();

    CPKernel(const CPKernel&) = delete;
    CPKernel& operator=(const CPKernel&) = delete;

    static CPKernel* GetInstance();

    bool AddTask(const CPRefPtr<IPTask>& task);
    void SuspendTask(const CPRefPtr<IPTask>& task);
    void ResumeTask(const CPRefPtr<IPTask>& task);
    void KillAllTasks();
    int Execute();

    bool IsRunning(const IPTask* task) const;
    bool IsSuspended(const IPTask* task) const;
    // The listed tasks, in running order.
    std::list<IPTask*> RunningTasks() const;

    void* m_hMainWindow = nullptr;
    void* m_hInstance = nullptr;

    // Work done after the loop by later subsystems (clearing material queues,
    // releasing the settings' globals), run in ascending `order`, equal
    // orders as registered. Hooks may be registered before the kernel
    // exists; the result names the hook for its removal.
    static int RegisterAfterLoopHook(int order, std::function<void()> hook);
    static void RemoveAfterLoopHook(int id);

private:
    struct Entry {
        CPRefPtr<IPTask> task;
        // Entries leave the list only between walks, so a walk's position
        // survives tasks that suspend, stop or remove others.
        bool removed = false;
    };

    void InsertByPriority(const CPRefPtr<IPTask>& task);
    void RemoveRunningEntries(const IPTask* task);
    void PurgeRemoved();
    void Walk();
    bool RunningEmpty() const;

    std::list<Entry> m_running;
    std::list<CPRefPtr<IPTask>> m_suspended;
    int m_walkDepth = 0;
};
