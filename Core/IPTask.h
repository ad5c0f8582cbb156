#pragma once

#include "Core/IPMMObject.h"

#include <cstdint>

// Task kinds, the same codes as the script kinds of "list.dat".
enum TaskType : std::int32_t {
    TASK_TYPE_LEVEL = 1,
    TASK_TYPE_INTERFACE = 2,
    TASK_TYPE_SYSTEM = 3,
};

constexpr std::int32_t kDefaultTaskPriority = 5000;

// An object the kernel runs once per pass, in ascending priority.
class IPTask : public IPMMObject {
public:
    virtual bool Start();
    virtual void OnSuspend() {}
    virtual void Update() = 0;
    virtual void OnResume() {}
    virtual void Stop();
    virtual std::int32_t GetType() const = 0;
    virtual CPRefPtr<IPTask> Clone();

    bool IsRunning() const { return m_running; }
    bool IsKilled() const { return m_kill; }
    std::int32_t GetPriority() const { return m_priority; }
    void SetPriority(std::int32_t priority) { m_priority = priority; }
    // Marks the task to be stopped and removed at the kernel's next visit.
    void Kill() { m_kill = true; }

protected:
    bool m_running = false;
    bool m_kill = false;
    std::int32_t m_priority = kDefaultTaskPriority;
};
