#pragma once
// Storage initialisation: the starting values of every engine array and of
// the run options, on every run after the allocation.

namespace kalvo {

// Fills every engine array over its whole allocated extent with its starting
// value (zero, except the per-subsystem options: chatter level 0.001,
// GSHORT 1.0E8, interpolation, extrapolation and chatter detection and
// removal on; OGBNAME records blank; IOGBS 1, 2, 3 ...), resets the line,
// MFDTD, phase-domain and ideal-element counters, the report switches and
// USE_MANA, USE_SPARSE (off) and SPARSE_LIMIT (no sparse subsystem). VAR is
// cleared on the first run only and keeps its values into later runs.
void INITSTOR();

}  // namespace kalvo
