#pragma once

#include "Platform/Math.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The pose of one recorded child of the vehicle, relative to its parent.
struct GhostPartPose {
    Vec3 position;
    Quaternion rotation;
};

// One frame of a recorded run, 20 a second, as saved games store it: plain
// little-endian data with no pointer, so a record can be copied byte for byte.
struct CPGhostFrame {
    Vec3 position;       // the vehicle's
    Quaternion rotation; // the vehicle's
    float time = 0;      // level time of the frame, seconds
    // The children "w0", "w2", "back" and "front", in this order.
    GhostPartPose parts[4];
    // Visible flags (0 or 1) of "biker", "biker_front", "biker_back", "flare".
    std::int32_t visible[4] = {0, 0, 0, 0};
};

static_assert(sizeof(CPGhostFrame) == 160, "a ghost frame is stored as 160 bytes");
static_assert(offsetof(CPGhostFrame, parts) == 32 && offsetof(CPGhostFrame, visible) == 144,
              "the frame's fields sit at their stored offsets");
static_assert(std::is_trivially_copyable<CPGhostFrame>::value, "ghost frames are copied as bytes");
