// Limits on what an input file may declare, and conversions that stay defined on any value.
#pragma once

#include <cmath>
#include <cstddef>

namespace vecconv {

// The widest Char field any format we write holds (dBASE: 65,535 characters); a wider
// declaration is refused rather than allocated.
inline constexpr int kMaxCharWidth = 65535;

// No line of a text format comes near this; a longer one (a binary or endless file read as
// text) is refused with its file and line.
inline constexpr std::size_t kMaxLineBytes = std::size_t(64) << 20;

// value as an integer of [low, high]: NaN gives low, values outside are clamped (a plain cast
// of an out-of-range double is undefined).
template <class Int>
Int ClampToInteger(double value, Int low, Int high) {
  if (!(value > static_cast<double>(low))) return low;  // NaN too
  if (value >= static_cast<double>(high)) return high;
  return static_cast<Int>(value);
}

// A count read as a number: true and the whole count when value is a whole number in
// [0, maximum].
inline bool CountFrom(double value, long maximum, long& count) {
  if (!(value >= 0) || value > static_cast<double>(maximum) || value != std::floor(value))
    return false;
  count = static_cast<long>(value);
  return true;
}

}  // namespace vecconv
