// Minimal forms of the routines of other subsystems that the time-step loop
// calls, replaced as their owners are built.
#include "include/s2.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/runloop_calls.hpp"

namespace kalvo {

// No line ends shared with other engine processes; a case that has them
// stops instead of running with its lines left open.
void KNI_CLIENT() {
  if (NKNI_SRV <= 0 && NKNI_CLI <= 0) return;
  POSTMSG(0, 0, 2, 2, "The case shares transmission-line ends with other engine processes,");
  POSTMSG(0, 0, 2, -1, "which this build cannot connect yet.");
  ABORTRUN("KNI_CLIENT", 0);
}

}  // namespace kalvo
