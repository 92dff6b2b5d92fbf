// Signed 32-bit arithmetic as the machine does it, wrapping around instead
// of being undefined: the header's fields come from the file and may be
// anything.
#pragma once

#include <cstdint>

inline int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t WrappingSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t WrappingMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Rounds half away from zero (add 0.5 to a positive value, subtract it
// otherwise, truncate). A value that is not finite, or whose rounding leaves
// the 32-bit range, gives 0: converting it would be undefined.
inline int32_t RoundHalfAwayFromZero(double value) {
  const double shifted = value > 0 ? value + 0.5 : value - 0.5;
  if (!(shifted > -2147483649.0 && shifted < 2147483648.0)) return 0;
  return static_cast<int32_t>(shifted);
}
