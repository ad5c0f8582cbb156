#pragma once

#include "Core/IPMMObject.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>

// What loading a hostile file cost since construction, in measures that do
// not change with what else the machine runs: the engine objects made, the
// process's own CPU time and the rise of its peak resident size. A test
// bounds the work the reader reports first; the CPU time serves where no
// count fits.
class ResourceUse {
public:
    // The engine's own count is the only one the measure may start from: a
    // name found inside this class would be read before it is set.
    ResourceUse()
        : m_engineObjectsAtStart(::ObjectsMade()), m_cpuSecondsAtStart(CpuSecondsSoFar()), m_peakKbAtStart(PeakKb())
    {
    }

    std::int64_t ObjectsMadeSinceStart() const { return ::ObjectsMade() - m_engineObjectsAtStart; }
    double CpuSecondsSinceStart() const { return CpuSecondsSoFar() - m_cpuSecondsAtStart; }
    double PeakRiseMb() const { return double(PeakKb() - m_peakKbAtStart) / 1024.0; }

    // A file that asks for too much is refused or loaded raising the peak
    // resident size by less than 300 MB.
    void ExpectWithinMemoryBudget() const { EXPECT_LT(PeakRiseMb(), 300.0) << "megabytes more at the peak"; }

    static long PeakKb()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    // User and system time of every thread of the process.
    static double CpuSecondsSoFar()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

private:
    std::int64_t m_engineObjectsAtStart;
    double m_cpuSecondsAtStart;
    long m_peakKbAtStart;
};
