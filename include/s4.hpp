#pragma once
// Transmission-line state arrays.

#include <cstdint>

namespace kalvo {

// ---- run frame: values it reads or writes before their owner defines them.
// ---- Replaced by the owner's definitions when they arrive.
inline std::int32_t NTLINES = 0;
inline std::int32_t NTLINES_PH = 0;
inline std::int32_t NTLINES_MF = 0;
inline std::int32_t NKNI_SRV = 0;
inline std::int32_t NKNI_CLI = 0;
inline double MINTRAVELUS = 1e99;  // shortest line travel time, us
// ---- end of run frame block

}  // namespace kalvo
