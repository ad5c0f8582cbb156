#include "RaceHarness.h"

#include <cstdio>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime counts the bytes its allocator hands out.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The launcher's build never deletes engine objects: what one race load,
// drive and release leaves behind is reported (the second of two runs, so
// that first-use caches do not count) and kept within bounds.
TEST(RaceMemory, ALoadDriveAndReleaseLeavesItsObjects)
{
    RunIsolated([] {
        std::size_t bytes[3] = {};
        std::size_t objects[3] = {};
        for (int run = 0; run < 3; ++run) {
            if (run > 0) {
                RaceHarness race(RaceTerrain::Flat);
                ASSERT_TRUE(race.Ready());
                CPRefPtr<CPRaceVehicleObject> player = race.AddCar(Vec3(0, 0, 1), true);
                CPRefPtr<CPRaceVehicleObject> other = race.AddCar(Vec3(6, 0, 1), false);
                ASSERT_TRUE(player && other);
                race.Physics().SetCarControls(player.Get(), 1.0f, 0.3f);
                race.Run(120);
            }
            bytes[run] = HeapInUse();
            objects[run] = LiveObjectCount();
        }
        const long long leftBytes = static_cast<long long>(bytes[2]) - static_cast<long long>(bytes[1]);
        const long long leftObjects = static_cast<long long>(objects[2]) - static_cast<long long>(objects[1]);
        std::printf("one race load, drive and release leaves %lld bytes in %lld engine objects (first run: %lld "
                    "bytes)\n",
                    leftBytes, leftObjects, static_cast<long long>(bytes[1]) - static_cast<long long>(bytes[0]));
        EXPECT_GT(leftObjects, 0) << "nothing is deleted";
        // Mostly the renderer that stays alive with its frame buffers.
        EXPECT_LT(leftBytes, 32 * 1024 * 1024);
    });
}

} // namespace
