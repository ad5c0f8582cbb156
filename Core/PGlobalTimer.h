#pragma once

#include "Core/IPTask.h"

#include <cstdint>

// Frame time, published by the timer for every subsystem.
extern float g_frameDelta;   // seconds, already scaled; 0 while inactive
extern double g_runningTime; // sum of frame deltas since the first start
extern std::int32_t g_frameCounter;
extern float g_timeScale; // set by scripts ("SetTemp") and the time bonus

class CPGlobalTimer : public IPTask {
public:
    // First in every pass: every other task reads the frame's time.
    static constexpr std::int32_t kPriority = 10;

    CPGlobalTimer();
    ~CPGlobalTimer() override;

    static CPGlobalTimer* GetInstance();

    bool Start() override;
    void Update() override;
    void OnResume() override;
    std::int32_t GetType() const override { return TASK_TYPE_SYSTEM; }
    int GetSize() const override { return 56; }
    std::string GetClassName() const override { return "CPGlobalTimer"; }

private:
    // Reads the clock into the last reading and returns the seconds since the previous one.
    double ReadClock();

    bool m_counterAvailable = true;
    std::int64_t m_frequency = 1;
    std::int64_t m_lastReading = 0;
    bool m_startedOnce = false;
};
