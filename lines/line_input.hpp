#pragma once
// The line input that the case-file reader calls for every line section of
// a page ("TLINES:") and of the map file ("GLOBAL_TLINES:").

#include <cstdint>

namespace kalvo {

// Reads one "TLINES:" or "GLOBAL_TLINES:" section from the current unit
// (SECTIONKEY holds its key, the unit stands after the key line) with the
// line-constants files it names; line-end nodes are translated with
// KALVO_NODE for the page (node offset IBASE, subsystem offset ISSOFF, CSC
// begin indices ICSCS and ICSCR; four zeros for "GLOBAL_TLINES:"). Counts the
// line ends shared with other processes in IKNICLI and IKNISRV. Returns with
// SECTIONKEY holding the next key.
void DSLINT(const std::int32_t& IBASE, const std::int32_t& ISSOFF, const std::int32_t& ICSCS,
            const std::int32_t& ICSCR);

}  // namespace kalvo
