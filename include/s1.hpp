#pragma once
// Model storage (STOR, STORL, STORI, STORF, STORC), case storage (STOL..STOC), run-time constants (RTC*), transformer storage (STXFR*), their pointers, output channels, controls.

#include <cstdint>

namespace kalvo {

// ---- run frame: values it reads or writes before their owner defines them.
// ---- Replaced by the owner's definitions when they arrive.
inline std::int32_t NOGBS = 10;   // output channels of the case
inline std::int32_t NMOGBS = 0;   // channels listed for every run
// ---- end of run frame block

}  // namespace kalvo
