/*
 * Installs itself as the platform clock for its lifetime. It reports a counter and a millisecond
 * count that change only through AdvanceMilliseconds or SetMilliseconds.
 */
#pragma once

#include "Platform/System.h"

// A clock that moves only when told; installed for the life of the object.
class FakeClock : public Platform::IClock {
public:
    explicit FakeClock(bool counterAvailable = true) : m_counterAvailable(counterAvailable)
    {
        Platform::SetClock(this);
    }
    ~FakeClock() override { Platform::SetClock(nullptr); }

    bool QueryFrequency(std::int64_t& frequency) override
    {
        frequency = kFrequency;
        // The frequency is written even when false reports no counter.
        return m_counterAvailable;
    }
    std::int64_t QueryCounter() override { return m_counter; }
    std::uint32_t Milliseconds() override { return m_milliseconds; }

    void AdvanceMilliseconds(std::uint32_t ms)
    {
        // At 10,000,000 ticks per second, 5 ms moves the counter by 50,000.
        m_counter += static_cast<std::int64_t>(ms) * (kFrequency / 1000);
        m_milliseconds += ms;
    }
    void SetMilliseconds(std::uint32_t ms) { m_milliseconds = ms; }

    static constexpr std::int64_t kFrequency = 10000000;

private:
    bool m_counterAvailable;
    std::int64_t m_counter = 123456789;
    std::uint32_t m_milliseconds = 1000;
};
