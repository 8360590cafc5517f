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

void TLINE_HIST() {
  POSTMSG(0, 0, 2, 2, "The case has transmission lines or cables,");
  POSTMSG(0, 0, 2, -1, "which this build of the engine cannot solve yet.");
  ABORTRUN("TLINE_HIST", 0);
}

void TLINE_ENDS() {}

}  // namespace kalvo
