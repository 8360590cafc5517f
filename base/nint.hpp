#pragma once
// Nearest integer with halves away from zero: x + 0.5 (or x - 0.5), then
// truncation toward zero.

#include <cstdint>

namespace kalvo {

inline std::int64_t nint64(double x) {
  return x >= 0.0 ? static_cast<std::int64_t>(x + 0.5) : static_cast<std::int64_t>(x - 0.5);
}
inline std::int32_t nint(double x) {
  return x >= 0.0 ? static_cast<std::int32_t>(x + 0.5) : static_cast<std::int32_t>(x - 0.5);
}

}  // namespace kalvo
