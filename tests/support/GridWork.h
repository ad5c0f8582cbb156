#pragma once

#include "Physics/PPhysics.h"
#include "support/ResourceUse.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What a hostile road's terrain grid cost: printed, then bounded by the
// grid's cell visits and by a binary search for the cell size that measures
// each triangle some 18 times at most.
inline void ExpectGridWorkWithinBounds(const TerrainGridWork& work, std::size_t triangles, const ResourceUse& use,
                                       const char* what)
{
    std::printf("%s: %lld triangle measures, %lld cell visits, %.2f s of CPU, peak resident size up %.1f MB\n", what,
                static_cast<long long>(work.trianglesMeasured), static_cast<long long>(work.cellVisits),
                use.CpuSecondsSinceStart(), use.PeakRiseMb());
    EXPECT_LE(work.cellVisits, kTerrainGridMostVisits);
    EXPECT_LE(work.trianglesMeasured, 20 * static_cast<std::int64_t>(triangles));
}
