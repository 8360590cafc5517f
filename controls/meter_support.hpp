#pragma once
// Small helpers shared by the meters and the frequency scanner: node
// voltages of the latest solution with ground as 0, and the error line plus
// fatal stop of a model whose data cannot be used.

#include <cstdint>
#include <string_view>

#include "include/s1.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "include/s0.hpp"

namespace kalvo::meters {

// Voltage of NODE in subsystem SS after the last solution; 0 for ground.
inline double node_voltage(std::int32_t node, std::int32_t ss) { return node == 0 ? 0.0 : VNODE(node, ss); }

// One error line through the message reporter, then the fatal stop naming
// the routine.
[[noreturn]] inline void data_error(std::string_view routine, std::string_view text) {
  POSTMSG(MSGID1, MSGID2, 2, 1, text);
  ABORTRUN(routine, 0);
}

}  // namespace kalvo::meters
