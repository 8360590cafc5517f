#pragma once
// Release of the engine's storage. Every release tolerates arrays that were
// never allocated.

#include <cstdint>

namespace kalvo {

// Every allocation group except the meter tables and the network matrices.
void FREESTORAGE();
// The run-time meter tables.
void FREEMETERS();
// SUBSYSDIM and the network matrices.
void FREEMATRICES(std::int32_t& STATUS);

}  // namespace kalvo
