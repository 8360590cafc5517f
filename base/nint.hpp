#pragma once
// Nearest integer with halves away from zero: x + 0.5 (or x - 0.5), then
// truncation toward zero. The sum is formed in double precision exactly as
// written, so 0.49999999999999994 + 0.5 rounds to 1.0 and gives 1.
//
// Values whose rounded result lies outside the integer type saturate at its
// limits, and NaN gives 0, instead of the undefined conversion a plain cast
// would make. Callers that must refuse such values (step counts) test the
// real before converting.

#include <cstdint>
#include <limits>

namespace kalvo {

inline std::int64_t nint64(double x) {
  if (x != x) return 0;
  const double r = x >= 0.0 ? x + 0.5 : x - 0.5;
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

inline std::int32_t nint(double x) {
  if (x != x) return 0;
  const double r = x >= 0.0 ? x + 0.5 : x - 0.5;
  if (r >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

}  // namespace kalvo
