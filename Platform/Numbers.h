#pragma once

// Conversions of floating-point values to integers. A plain conversion of NaN,
// or of a value outside the integer's range, is undefined: values read from
// files and settings go through these instead.
namespace Platform {

// `value` truncated toward zero and kept within [low, high]; NaN counts as 0
// (then kept within the range too).
int ClampedInt(double value, int low, int high);
// Within the whole int range.
int ClampedInt(double value);

} // namespace Platform
