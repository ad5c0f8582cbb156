#pragma once

#include "Platform/Math.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The first light of a level file is an int32 and 12 floats; every further
// light is a 28-byte record. Neither is used by the level.
constexpr std::size_t kLevelFirstLightSize = 52;
constexpr std::size_t kLevelFurtherLightSize = 28;

// One placed record of a level file, as stored.
struct LevelObjectRecord {
    std::string name;
    Vec3 position;
    Quaternion rotation; // stored (x, y, z, w)
    Vec3 scale{1, 1, 1};
};

// A light as the writer stores it: the first light takes the kind and all
// twelve values, further lights the kind and the first six.
struct LevelLightRecord {
    std::int32_t kind = 0;
    float values[12] = {};
};

// A whole ".lvl" file.
struct LevelFile {
    float header[4] = {};
    std::vector<LevelLightRecord> lights;
    std::vector<LevelObjectRecord> objects;
    std::int32_t trailer = 0;
    // The offset just after the trailer, where a race level's splines begin.
    std::size_t end = 0;
    // Why each record left out of `objects` was refused, one line each.
    std::vector<std::string> refused;
};

// Reads a level file, checking every count and length against the bytes
// left. A record whose position, rotation or scale is not finite or lies
// beyond the world's bounds is left out, and the reason kept in `refused`. False with a reason on a short or corrupt
// file; `file` is then partly filled and must not be used.
bool ParseLevelFile(const std::uint8_t* data, std::size_t size, LevelFile& file, std::string& error);
