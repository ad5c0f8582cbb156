#pragma once

#include <sys/resource.h>

#include <chrono>

// The wall time and the rise of the process's peak resident size since
// construction: what loading a hostile file may cost.
class ResourceUse {
public:
    ResourceUse() : m_start(std::chrono::steady_clock::now()), m_peakKb(PeakKb()) {}

    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
    double PeakRiseMb() const { return double(PeakKb() - m_peakKb) / 1024.0; }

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
