#pragma once
// The run parameters of the "PARAMETERS:" section.

namespace kalvo {

// Reads "PARAMETERS:" (SECTIONKEY must hold it, the unit after the key line):
// time step DELT, output interval PRINT (a whole number of steps, at least
// one), finish time FINTIM, TITLE, snapshot time and step, plot limits, the
// report switches, and the solution options, each copied into every
// electrical subsystem 1 .. NSUBSYS. At the end DELT > 0, PRINT >= DELT and
// FINTIM >= PRINT (raised with warnings), and a case with ideal elements
// ("NMANA" > 0) stops unless "USE_MANA" is "YES". Returns with SECTIONKEY
// holding the key after the section. Errors stop the run.
void RDPARM();

}  // namespace kalvo
