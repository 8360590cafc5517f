#pragma once
// Logical values stored as 32-bit integers: -1 true, 0 false, tested on bit 0.

#include <cstdint>

namespace kalvo {

struct Logical {
  std::int32_t v = 0;

  constexpr Logical() = default;
  constexpr Logical(bool b) : v(b ? -1 : 0) {}  // NOLINT: implicit on purpose
  static constexpr Logical from_raw(std::int32_t raw) {
    Logical l;
    l.v = raw;
    return l;
  }
  constexpr operator bool() const { return (v & 1) != 0; }  // NOLINT
  constexpr std::int32_t raw() const { return v; }
  constexpr Logical operator!() const { return Logical(!static_cast<bool>(*this)); }
};
static_assert(sizeof(Logical) == 4);

inline constexpr Logical LTRUE{true};
inline constexpr Logical LFALSE{false};

}  // namespace kalvo
