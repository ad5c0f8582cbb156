/*
 * Publishes frame timing through globals. Start picks the performance counter or the millisecond
 * clock and takes a first reading. Each Update then advances the frame counter and adds the scaled
 * elapsed time, and OnResume rereads the clock so the paused span is not counted.
 */
#include "Core/PGlobalTimer.h"

#include "Platform/System.h"

float g_frameDelta = 0.0f;
double g_runningTime = 0.0;
std::int32_t g_frameCounter = 0;
float g_timeScale = 1.0f;

namespace {
// Set by the newest constructor; the destructor clears it only if it still points at that object.
CPGlobalTimer* g_globalTimer = nullptr;
}

CPGlobalTimer::CPGlobalTimer()
{
    m_priority = kPriority;
    g_globalTimer = this;
}

CPGlobalTimer::~CPGlobalTimer()
{
    if (g_globalTimer == this)
        g_globalTimer = nullptr;
}

CPGlobalTimer* CPGlobalTimer::GetInstance()
{
    return g_globalTimer;
}

bool CPGlobalTimer::Start()
{
    // Only the first Start zeroes the counter and running time; later starts keep accumulating.
    if (!m_startedOnce) {
        g_frameCounter = 0;
        g_runningTime = 0.0;
    }
    m_startedOnce = true;
    std::int64_t frequency = 0;
    m_counterAvailable = Platform::QueryPerformanceFrequency(frequency) && frequency > 0;
    if (m_counterAvailable) {
        m_frequency = frequency;
        m_lastReading = Platform::QueryPerformanceCounter();
    } else {
        m_lastReading = Platform::TimeGetTime();
    }
    g_frameDelta = 0.0f;
    return IPTask::Start();
}

double CPGlobalTimer::ReadClock()
{
    if (m_counterAvailable) {
        std::int64_t reading = Platform::QueryPerformanceCounter();
        double seconds = static_cast<double>(reading - m_lastReading) / static_cast<double>(m_frequency);
        m_lastReading = reading;
        return seconds;
    }
    // The millisecond clock wraps every 49.7 days; subtracting as 32 bits keeps
    // the frame across the wrap short.
    std::uint32_t reading = Platform::TimeGetTime();
    std::uint32_t elapsed = Platform::MillisecondsBetween(static_cast<std::uint32_t>(m_lastReading), reading);
    m_lastReading = reading;
    return elapsed * 0.001;
}

void CPGlobalTimer::Update()
{
    // Counted as the 32-bit counter it is: past its top it wraps instead of
    // overflowing a signed int.
    g_frameCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(g_frameCounter) + 1u);
    g_frameDelta = static_cast<float>(ReadClock());
    // A time scale of 0.5 turns a 0.02 s frame into 0.01 s, and the running time accumulates that
    // scaled value.
    g_frameDelta = g_frameDelta * g_timeScale;
    g_runningTime += g_frameDelta;
}

void CPGlobalTimer::OnResume()
{
    ReadClock();
}
