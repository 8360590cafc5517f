// Forms of the ideal-element routines until those are built: a case that
// needs ideal elements stops with a message instead of running with them
// left out of its matrix.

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

}  // namespace kalvo
