#pragma once
// Services of the line and transformer subsystems that the network step
// driver calls; lines/ and transformers/ define them.

#include <cstdint>

namespace kalvo {

// Line histories and the exchange of shared line ends; once per step before
// the subsystems are solved, when the case has lines ("TLINES-TOTAL" > 0).
void TLINE_HIST();
// Line-end quantities for the next step, once per step after the last
// subsystem.
void TLINE_ENDS();
// Transformer step of subsystem S: CHIST moves to CHISTOLD and is cleared,
// then the transformers of S add their history terms to CHIST.
void DSMDYN(const std::int32_t& S);

}  // namespace kalvo
