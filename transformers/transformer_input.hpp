#pragma once
// The transformer input that the case-file reader calls for every
// "TRANSFORMERS:" section of a page.

#include <cstdint>

namespace kalvo {

// Reads one "TRANSFORMERS:" section from the current unit (SECTIONKEY holds
// the key, the unit stands after the key line); winding nodes are translated
// with KALVO_NODE for the page of node offset IBASE. Returns with SECTIONKEY
// holding the next key.
void DSMINT(const std::int32_t& IBASE);

}  // namespace kalvo
