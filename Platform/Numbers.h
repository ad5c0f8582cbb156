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
// The leading integer of `text` as atoi reads it (0 where there is none),
// kept within the int range instead of wrapping.
int ClampedIntFromText(const char* text);
// a + b kept within the int range: a layer base plus a file's layer number.
int ClampedSum(int a, int b);

} // namespace Platform
