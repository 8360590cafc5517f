#pragma once
// Run-time meters of a connected run: voltage meters on one, two or three
// nodes, and current and power meters that add branch, transformer-winding
// and line-end currents at the nodes of a voltage meter. The tables (s4.hpp)
// come from the start-up commands; the outputs are smoothed every step and
// sent by SEND_METERS.

namespace kalvo {

// Updates MTRVOUT and MTRIOUT for the current step, with dt = DELT. Called
// once per step while connected, after the network solution and the case's
// output routines. On the first step of a run it first checks the tables
// against the case (CHECK_METERS). Nodes, branches, windings and line ends
// that the case does not have count as 0 V and add no current.
void RT_METERS();

// Reports every meter whose subsystem, node, branch, winding or line term
// is not in the case (one warning per meter, a message on the front end
// when connected): the first kMeterFaultsListed by name, then one line
// with the number of the others. Returns the number of meters with faults.
inline constexpr int kMeterFaultsListed = 20;
int CHECK_METERS();

}  // namespace kalvo
