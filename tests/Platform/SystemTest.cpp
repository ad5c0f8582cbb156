#include "Platform/System.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

TEST(Rand, SeedOneFollowsTheOriginalSequence)
{
    Platform::Srand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(Platform::Rand(), value);
}
