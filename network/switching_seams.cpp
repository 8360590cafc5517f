// Forms of the switching, chatter and ideal-branch routines that take the
// path without switching, until those routines are built: nothing is found
// switching inside a step, no chatter is detected. A case that needs ideal
// branches or ideal elements stops with a message instead of running with
// them left out of its matrix. MXINV_LOWER is complete.

#include <algorithm>
#include <string>

#include "include/s1.hpp"
#include "include/s2.hpp"
#include "network/network.hpp"
#include "network/switching.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

void INTERPOL(const std::int32_t& /*S*/, const double& /*FRAC*/, double& FRACMIN, double& FRACADV,
              const Logical& /*ATSTART*/, const Logical& /*INSTEP*/) {
  FRACMIN = 1.5;
  FRACADV = 1.5;
}

void SWITCHBR(const std::int32_t& /*S*/, const double& /*FRACMIN*/) {}

void MXINV_LOWER(const std::int32_t& S, const std::int32_t& NODE1, const std::int32_t& NODE2) {
  const std::int32_t a = NODE1;
  const std::int32_t c = NODE2;
  const std::int32_t n = a == 0 ? c : (c == 0 ? a : std::min(a, c));
  MXINV(S) = std::min(MXINV(S), n);
}

void CHATTER_CHK(const std::int32_t& /*S*/, const std::int32_t& /*MODE*/) {}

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
