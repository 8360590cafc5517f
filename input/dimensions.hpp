#pragma once
// The dimension vector ND from the "DIMENSIONS:" section, the storage it
// sizes, the check of every count against its allocated size, and the
// dimension report that snapshot files carry as their "DIMENSIONS:" block.
//
// ND and NDAVAIL with the keyword of each entry are in include/nd.hpp.

#include <cstdint>
#include <string_view>

namespace kalvo {

// Reads "DIMENSIONS:" from the current input unit (map file in start mode
// "DATA", snapshot file in "SNAP") into ND, with the storage margins in
// "DATA". In "DATA" on the first run (and on later runs with LCVARY) it then
// scans the whole case for its line sections and reopens the map file after
// its "PARAMETERS:" key line. On the first run it has every engine array
// allocated; on a later run with LCVARY the line arrays again. Then NDCHECK;
// NSUBSYS = ND(2), NOGBS = ND(13). Returns with SECTIONKEY holding the key
// after the section (normally "PARAMETERS:"). Errors stop the run.
void RDDIM();

// Compares every tested ND entry with NDAVAIL, reports each excess and stops
// the run after the last one when any was found.
void NDCHECK();

// Writes the dimension report (a "DIMENSIONS:" block with the used and
// available counts) on UNIT.
void WRITEDIM(const std::int32_t& UNIT);

namespace input {

// Observer of the case scan, for tests: called with each key the scan acts on
// ("MAP:", "TLINES:", "ENDCASE:", ...) and with "TIME_STEP" when it takes
// the time step; value is DELT at that moment. Null in normal runs.
inline void (*scan_observer)(std::string_view key, double value) = nullptr;

// The default time step (seconds) where a case gives none.
inline constexpr double kDefaultTimeStep = 5.0E-5;

}  // namespace input
}  // namespace kalvo
