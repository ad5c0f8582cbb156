#pragma once

// What reading one hostile file may cost: a file that asks for too much is
// refused or loaded within 5 s, raising the peak resident size by less than
// 300 MB. Start one before the load, then check it.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>

class LoadBudget {
public:
    LoadBudget() : m_start(std::chrono::steady_clock::now()), m_peakKilobytes(PeakKilobytes()) {}

    void Check() const
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        EXPECT_LT(seconds, 5.0);
        EXPECT_LT((PeakKilobytes() - m_peakKilobytes) / 1024, 300) << "megabytes more at the peak";
    }

private:
    static long PeakKilobytes()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    std::chrono::steady_clock::time_point m_start;
    long m_peakKilobytes;
};
