#pragma once
// Dimension vector ND, allocated sizes NDAVAIL and the index of each dimension keyword.

#include <array>
#include <cstdint>

namespace kalvo {

// ---- run frame: values it reads or writes before their owner defines them.
// ---- Replaced by the owner's definitions when they arrive.
inline std::array<std::int32_t, 81> ND{};       // ND(1..80), entry k at [k]
inline std::array<std::int32_t, 74> NDAVAIL{};  // allocated sizes, entry k at [k]
// ---- end of run frame block

}  // namespace kalvo
