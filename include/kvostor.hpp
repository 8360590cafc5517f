#pragma once
// Transformer arrays, transformer saturation arrays and run-time meter tables.

#include <cstdint>

namespace kalvo {

// ---- run frame: values it reads or writes before their owner defines them.
// ---- Replaced by the owner's definitions when they arrive.
inline std::int32_t NTRAFOS = 0;  // transformers of the case
// ---- end of run frame block

}  // namespace kalvo
