// Forms of the ideal-branch and ideal-element routines until those are
// built: a case that needs ideal branches or ideal elements stops with a
// message instead of running with them left out of its matrix.

#include <string>

#include "include/s1.hpp"
#include "include/s2.hpp"
#include "network/network.hpp"
#include "network/switching.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

void MNA_GROUP() {}

void MNA_PROCESS(const std::int32_t& S) {
  POSTMSG(0, 0, 2, 2, "Subsystem " + std::to_string(S) + " has ideal elements (MANA),");
  POSTMSG(0, 0, 2, -1, "which this build of the network solution cannot solve yet.");
  ABORTRUN("MNA_PROCESS", 0);
}

void MNA_DERIVED(const std::int32_t& /*S*/) {}

void IDLMXINV(const std::int32_t& /*S*/) {}

void IDLSRC(const std::int32_t& S) {
  POSTMSG(0, 0, 2, 2, "Subsystem " + std::to_string(S) + " has ideal branches,");
  POSTMSG(0, 0, 2, -1, "which this build of the network solution cannot solve yet.");
  ABORTRUN("IDLSRC", 0);
}

void IDLCUR(const std::int32_t& /*S*/, const double& /*PASSFRAC*/, const std::int32_t& BR, double& CURRENT,
            const Logical& /*LASTPASS*/, const Logical& /*INSTEP*/) {
  if (BR != 0) CURRENT = 0.0;
}

}  // namespace kalvo
