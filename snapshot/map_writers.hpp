#pragma once
// Writers of the map-file sections that snapshot files repeat.

#include <cstdint>

namespace kalvo {

// Writes the "PARAMETERS:" block, one NAME = value line per keyword in the
// syntax that the parameter reader takes, closed by the key line "END:".
void WRITEPARM(const std::int32_t& UNIT);

}  // namespace kalvo
