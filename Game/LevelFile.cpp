#include "Game/LevelFile.h"

#include "Platform/ByteCursor.h"
#include "Platform/Physics.h"

#include <cmath>
#include <utility>

namespace {

// Name, position, rotation and scale: at least the length and ten floats.
constexpr std::size_t kSmallestObjectRecord = 4 + 10 * 4;

// Rotations and scales far beyond this are corrupt: a scale of a thousand
// already makes a crate a kilometre wide.
constexpr float kLargestRotationOrScale = 1000.0f;

bool WithinMagnitude(const float* values, int count, float bound)
{
    for (int i = 0; i < count; ++i)
        if (!(std::fabs(values[i]) <= bound)) // NaN fails too
            return false;
    return true;
}

// Empty when the record can be placed, else why not.
std::string RefusalReason(const float (&values)[10])
{
    if (!Platform::IsInsidePhysicsWorld(Vec3(values[0], values[1], values[2])))
        return "its position is not finite or lies outside the world";
    if (!WithinMagnitude(values + 3, 4, kLargestRotationOrScale))
        return "its rotation is not finite or out of range";
    if (!WithinMagnitude(values + 7, 3, kLargestRotationOrScale))
        return "its scale is not finite or out of range";
    return std::string();
}

} // namespace

bool ParseLevelFile(const std::uint8_t* data, std::size_t size, LevelFile& file, std::string& error)
{
    Platform::ByteCursor cursor(data, size);
    std::int32_t lightCount = 0;
    cursor.Floats(file.header, 4);
    if (cursor.Int(lightCount) && lightCount > 0) {
        const std::size_t further = static_cast<std::size_t>(lightCount - 1);
        // Both sizes are checked before anything is skipped, so a huge count
        // fails here rather than after a long walk.
        if (cursor.Remaining() < kLevelFirstLightSize ||
            further > (cursor.Remaining() - kLevelFirstLightSize) / kLevelFurtherLightSize) {
            cursor.Fail("the light count " + std::to_string(lightCount) + " does not fit in the file");
        } else {
            LevelLightRecord first;
            cursor.Int(first.kind);
            cursor.Floats(first.values, 12);
            file.lights.push_back(first);
            for (std::size_t i = 0; i < further; ++i) {
                LevelLightRecord light;
                cursor.Int(light.kind);
                cursor.Floats(light.values, 6);
                file.lights.push_back(light);
            }
        }
    } else if (lightCount < 0) {
        cursor.Fail("the light count " + std::to_string(lightCount) + " is negative");
    }
    std::int32_t objectCount = 0;
    if (cursor.Count(objectCount, kSmallestObjectRecord, "object")) {
        file.objects.reserve(static_cast<std::size_t>(objectCount));
        for (std::int32_t i = 0; i < objectCount; ++i) {
            LevelObjectRecord record;
            float values[10];
            if (!cursor.String(record.name) || !cursor.Floats(values, 10))
                break;
            const std::string reason = RefusalReason(values);
            if (!reason.empty()) {
                file.refused.push_back("the object \"" + record.name + "\" is left out: " + reason);
                continue;
            }
            record.position = Vec3(values[0], values[1], values[2]);
            record.rotation = Quaternion(values[3], values[4], values[5], values[6]);
            record.scale = Vec3(values[7], values[8], values[9]);
            file.objects.push_back(std::move(record));
        }
    }
    cursor.Int(file.trailer);
    file.end = cursor.Position();
    if (cursor.Failed()) {
        error = cursor.Error();
        return false;
    }
    return true;
}
