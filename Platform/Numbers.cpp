#include "Platform/Numbers.h"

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

} // namespace Platform
