#pragma once
// The time-step loop of one run.

#include <cstdint>

#include "base/logical.hpp"

namespace kalvo {

// REPORT is not used; CONNECT (bit 0) selects the exchanges with the front
// end; ABORTED is set true when the front end stops the simulation.
void RUNLOOP(std::int8_t& REPORT, std::int8_t& CONNECT, Logical& ABORTED);

// First step of a run from the case files, before the network solution: for
// every electrical subsystem, each diagonal entry of its conductance matrix
// kept in GMDIAG and replaced by the sum of its column (the entry included).
void GMDIAG_ASSEMBLE();

}  // namespace kalvo
