// Float-to-int conversions that stay defined for every value.
#include "Platform/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ClampedInt, TruncatesTowardZeroSaturatesAndTakesNaNAsZero)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int whole;   // over the whole int range
        int inRange; // within [-5, 40]
    } cases[] = {
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {-0.9, 0, 0},
        {3e9, kMax, 40},
        {-3e9, kMin, -5},
        {2147483647.5, kMax, 40},
        {-2147483648.5, kMin, -5},
        {inf, kMax, 40},
        {-inf, kMin, -5},
        {std::nan(""), 0, 0},
        {40.5, 40, 40},
    };
    // Each value is checked over the whole int range and over [-5, 40], both truncated toward zero
    // and saturated.
    for (const auto& c : cases) {
        EXPECT_EQ(Platform::ClampedInt(c.value), c.whole) << c.value;
        EXPECT_EQ(Platform::ClampedInt(c.value, -5, 40), c.inRange) << c.value;
    }
    // NaN becomes 0 and then rises to the range's minimum of 3.
    EXPECT_EQ(Platform::ClampedInt(std::nan(""), 3, 40), 3) << "NaN is 0, then kept in range";
}

} // namespace

namespace {

// As atoi reads a number, without its wrap past the int range.
TEST(ClampedIntFromText, ReadsTheLeadingIntegerAndSaturates)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},
        {"  -7x", -7},
        {"+3", 3},
        {"", 0},
        {"x1", 0},
        {"2147483647", kMax},
        {"2147483648", kMax},
        {"4294967296", kMax},
        {"-2147483649", kMin},
        {"99999999999999999999999999", kMax},
        {"-99999999999999999999999999", kMin},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::ClampedIntFromText(c.text), c.value) << c.text;
    // ClampedSum saturates the same way instead of wrapping. Sums inside the range are exact.
    EXPECT_EQ(Platform::ClampedSum(200, kMax), kMax);
    EXPECT_EQ(Platform::ClampedSum(-200, kMin), kMin);
    EXPECT_EQ(Platform::ClampedSum(200, -5), 195);
}

} // namespace
