#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>

// The wall time and the rise of the process's peak resident size since
// construction: what loading a hostile file may cost.
class ResourceUse {
public:
    ResourceUse() : m_start(std::chrono::steady_clock::now()), m_peakKb(PeakKb()) {}

    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
    double PeakRiseMb() const { return double(PeakKb() - m_peakKb) / 1024.0; }

    // A file that asks for too much is refused or loaded within 5 s, raising
    // the peak resident size by less than 300 MB.
    void ExpectWithinLoadBudget() const
    {
        EXPECT_LT(Seconds(), 5.0);
        EXPECT_LT(PeakRiseMb(), 300.0) << "megabytes more at the peak";
    }

    static long PeakKb()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

private:
    std::chrono::steady_clock::time_point m_start;
    long m_peakKb;
};
