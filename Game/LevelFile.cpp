#include "Game/LevelFile.h"

#include "Platform/ByteCursor.h"

namespace {

// Name, position, rotation and scale: at least the length and ten floats.
constexpr std::size_t kSmallestObjectRecord = 4 + 10 * 4;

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
        file.objects.resize(static_cast<std::size_t>(objectCount));
        for (LevelObjectRecord& record : file.objects) {
            float values[10];
            if (!cursor.String(record.name) || !cursor.Floats(values, 10))
                break;
            record.position = Vec3(values[0], values[1], values[2]);
            record.rotation = Quaternion(values[3], values[4], values[5], values[6]);
            record.scale = Vec3(values[7], values[8], values[9]);
        }
    }
    cursor.Int(file.trailer);
    if (cursor.Failed()) {
        error = cursor.Error();
        return false;
    }
    return true;
}
