#pragma once
// The time-step loop of one run.

#include <cstdint>

#include "base/logical.hpp"

namespace kalvo {

// REPORT is not used; CONNECT (bit 0) selects the exchanges with the front
// end; ABORTED is set true when the front end stops the simulation.
void RUNLOOP(std::int8_t& REPORT, std::int8_t& CONNECT, Logical& ABORTED);

}  // namespace kalvo
