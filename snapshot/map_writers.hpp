#pragma once
// Writers of the map-file sections that snapshot files repeat. Each stops
// the run with its own message when a record cannot be written.

#include <cstdint>

namespace kalvo {

// Writes the "PARAMETERS:" block, one NAME = value line per keyword in the
// syntax that the parameter reader takes, closed by the key line "END:".
void WRITEPARM(const std::int32_t& UNIT);
// Writes the "SUBSYSDIM:" block: the allocated subsystem count followed by
// the node count of every subsystem.
void WRITESSYSDIM(const std::int32_t& UNIT);
// Writes the storage blocks "!STOL:" to "!OGB:" on unit CURUNIT.
void WRITESTORS();
// Writes the map-information blocks "! MAP " to "! MNA: " on unit CURUNIT.
void WRITEMAP();
// Writes the separator line; a failure is told on the console.
void WRITELINE(const std::int32_t& UNIT);

}  // namespace kalvo
