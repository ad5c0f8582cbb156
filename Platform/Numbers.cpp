#include "Platform/Numbers.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace Platform {

int ClampedInt(double value, int low, int high)
{
    if (!(value == value))
        value = 0;
    // Every int is exact in a double, so the comparisons are exact too.
    if (value <= static_cast<double>(low))
        return low;
    if (value >= static_cast<double>(high))
        return high;
    return static_cast<int>(value);
}

int ClampedInt(double value)
{
    return ClampedInt(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

int ClampedIntFromText(const char* text)
{
    // strtoll saturates at its own range, which holds the int range.
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int>(
        std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int ClampedSum(int a, int b)
{
    return ClampedInt(static_cast<double>(a) + static_cast<double>(b));
}

} // namespace Platform
