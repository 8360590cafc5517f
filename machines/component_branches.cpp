// Component branch definitions.

#include "machines/component_branches.hpp"

#include <string>

#include "controls/accessors.hpp"
#include "include/branches.hpp"
#include "include/s0.hpp"
#include "network/network.hpp"
#include "network/sources.hpp"
#include "run/arg_checks.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr std::int32_t kBranchRow = 9;  // harmonic-table row of a branch

}  // namespace

// Acts only on the initial step. R > 0 gives a series R-C branch of conductance 1 / (R + d). The
// capacitor's companion resistance is d = 5e5 DELT / C, with C in microfarads; DELT = 50e-6 and C
// = 1 give d = 25 ohms.
void RC_BRANCH(const std::int32_t& SS, const std::int32_t& BR, const double& R, const double& C) {
  if (!ISINITSTEP) return;
  const std::int32_t ss = SS;
  const std::int32_t br = BR;
  CHKBRANCH("RC_BRANCH", br, ss);
  const double r = R;
  const double c = C;
  if (r <= 0.0) {
    DEFRDBR(br, ss) = true;
    GEQ(br, ss) = 0.0;
  } else {
    // Companion resistance of the capacitor: DELT / (2 C), C in farads.
    const double d = c >= 1e-12 ? 5e5 * DELT / c : 0.0;
    const double g = 1.0 / (r + d);
    if (c >= 1e-12) {
      G2C(br, ss) = 1.0 / d;
      // The shares d / (R + d) and d R / (R + d) that the network's R-C history uses.
      RCG(br, ss) = d * g;
      RSL(br, ss) = d * g * r;
      CAPACITR(br, ss) = true;
      BRANCH_C(br, ss) = c * 1e-6;
    } else {
      CAPACITR(br, ss) = false;
    }
    GEQ(br, ss) = GEQD(br, ss) = GON(br, ss) = GOFF(br, ss) = g;
    // An ordinary R-C branch with its own history in the network, also when
    // the branch data marked it as a model branch (code D).
    DEFRDBR(br, ss) = false;
    RESISTOR(br, ss) = true;
    INDUCTOR(br, ss) = false;
    BRANCH_R(br, ss) = r;
  }
  BRKINDS_CHANGED(ss);
  HARMSOL_APPEND(kBranchRow, br, 0, ss, 0.0);
}

void R_BRANCH(const std::int32_t& SS, const std::int32_t& BR, const double& R) {
  const std::int32_t ss = SS;
  const std::int32_t br = BR;
  CHKBRANCH("R_BRANCH", br, ss);
  // The change of branch kinds is signalled only when the branch was not already a model resistor,
  // which spares a rebuild on repeated calls.
  const bool kind_changes = !DEFRDBR(br, ss) || !RESISTOR(br, ss);
  GEQ(br, ss) = R > 0.0 ? 1.0 / R : 0.0;
  RESISTOR(br, ss) = true;
  BRANCH_R(br, ss) = 1.0;
  DEFRDBR(br, ss) = true;
  if (kind_changes) BRKINDS_CHANGED(ss);
  HARMSOL_APPEND(kBranchRow, br, 0, ss, 0.0);
}

double CCBR_NORTON(const std::int32_t& SS, const std::int32_t& BR) {
  const std::int32_t ss = SS;
  const std::int32_t br = BR;
  CHKBRANCH("CCBR_NORTON", br, ss);
  const double v = BRVOLT(ss, br);
  // The stored model current is replaced by its Norton form on each call, so the model must store
  // its current again before every call.
  CCBR(br, ss) = CCBR(br, ss) - GEQ(br, ss) * v;
  return CCBR(br, ss);
}

// Checks the subsystem first. A branch without SWITCH set is refused with its number and subsystem
// in the message.
void REQUIRE_SWITCHED(const char* NAME, const char* ROLE, const std::int32_t& SS, const std::int32_t& BR) {
  check_subsystem(NAME, SS);
  if (SWITCH(BR, SS)) return;
  std::string text = NAME;
  text += ": ";
  text += ROLE;
  text += " branch ";
  text += std::to_string(BR);
  text += " of subsystem ";
  text += std::to_string(SS);
  text += " is not a switched branch: give it the code D in the branch data";
  POSTMSG(MSGID1, MSGID2, 2, 1, text);
  ABORTRUN(NAME, 0);
}

}  // namespace kalvo
