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

// The end-1 and end-2 subsystems of a line entry in global numbers: in a
// "TLINES:" section page-local subsystem k is SUBS(ISSOFF + k) (a zero or a
// number outside the page's list stops the run); "GLOBAL_TLINES:" numbers
// are kept.
void DSLINTSSN(const std::int32_t& ISSOFF, std::int32_t& ISS1, std::int32_t& ISS2);

}  // namespace kalvo
