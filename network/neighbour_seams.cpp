// Forms of the line and transformer services that the network step driver
// calls, until their subsystems are built. The node history still moves on
// every interval; a case with lines or transformers stops with a message
// instead of running without them.

#include <string>

#include "include/s1.hpp"
#include "include/s4.hpp"
#include "network/neighbours.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

void DSMDYN(const std::int32_t& S) {
  const std::int32_t s = S;
  for (std::int32_t n = 1; n <= NBUS(s); ++n) {
    CHISTOLD(n, s) = CHIST(n, s);
    CHIST(n, s) = 0.0;
  }
  if (NTRAFO(s) > 0) {
    POSTMSG(0, 0, 2, 2, "Subsystem " + std::to_string(s) + " has transformers,");
    POSTMSG(0, 0, 2, -1, "which this build of the engine cannot solve yet.");
    ABORTRUN("DSMDYN", 0);
  }
}

}  // namespace kalvo
