#pragma once

#include "Platform/Math.h"

// One sample of a car's run: where it was at a race time. A time-attack
// record keeps the run that set it as its ghost track.
struct SPRaceGhostSample {
    Vec3 position;
    Quaternion rotation; // (x, y, z, w)
    float time = 0;
};
static_assert(sizeof(SPRaceGhostSample) == 32, "a ghost sample is 32 bytes");
