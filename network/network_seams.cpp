// Minimal forms of the network solution's step entry points, replaced as the
// network solution is built: cases without electrical subsystems run; a case
// with a network stops with a message instead of running without its
// solution.
#include "include/s1.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/runloop_calls.hpp"

namespace kalvo {

void SELSPARSE() {}

void NETSOLVE() {
  // Subsystems without nodes have nothing to solve.
  bool nodes = false;
  for (std::int32_t ss = 1; ss <= NSUBSYS && NBUS.allocated() && ss <= NBUS.ubound(1); ++ss)
    nodes = nodes || NBUS(ss) > 0;
  if (!nodes) return;
  POSTMSG(0, 0, 2, 2, "The case has electrical subsystems,");
  POSTMSG(0, 0, 2, -1, "which this build of the network solution cannot solve yet.");
  ABORTRUN("NETSOLVE", 0);
}

}  // namespace kalvo
