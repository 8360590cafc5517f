#pragma once
// Run configuration given by the launcher and the front end: connection, output type and paths.

#include <cstdint>

namespace kalvo {

// ---- run frame: values it reads or writes before their owner defines them.
// ---- Replaced by the owner's definitions when they arrive.
inline std::int32_t OUTTYPE = 0;  // 0 text output files, 1 output-curve file
// ---- end of run frame block

}  // namespace kalvo
