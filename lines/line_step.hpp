#pragma once
// The per-step line solution (TLINE_HIST and TLINE_ENDS are declared with
// the network step driver that calls them, network/neighbours.hpp).

namespace kalvo {

// Control signals of the lines with both ends in this process: what one
// end sends (CSCS) the other receives (CSCR) in the same step, as many
// signals as the sending and the receiving count both hold.
void CSC_COPY();

}  // namespace kalvo
