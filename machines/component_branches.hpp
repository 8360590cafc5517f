#pragma once
// Branches that component models (machines, the compensator) define on their
// first step: a series R-C damping branch, a resistive branch whose current
// the model supplies, and the Norton current of such a branch every step.
// Each definition lists the branch in the harmonic-solution table (a row of
// kind 9). No storage slice is taken.

#include <cstdint>

namespace kalvo {

// Branch BR of subsystem SS becomes a series resistor of R ohms and
// capacitor of C microfarads (no capacitor below 1e-12 uF), with its own
// history in the network. R <= 0 makes it a model branch without
// conductance. Acts only on the first step of a run from the case files.
void RC_BRANCH(const std::int32_t& SS, const std::int32_t& BR, const double& R, const double& C);
// Branch BR of subsystem SS becomes a model branch of conductance 1 / R
// (0 when R <= 0) whose current the model supplies. Acts on every call: the
// caller calls it once, on the first step.
void R_BRANCH(const std::int32_t& SS, const std::int32_t& BR, const double& R);
// The Norton current of a model branch: the caller has stored its model
// current I in CCBR(BR, SS); this subtracts GEQ V (V the branch voltage of
// the latest solution) so that the network's branch current GEQ V + CCBR is
// I, and returns the new CCBR.
double CCBR_NORTON(const std::int32_t& SS, const std::int32_t& BR);

// A branch whose conductance model NAME sets on its first step reaches the
// conductance matrix only as a switched branch (code D of the branch data):
// any other branch is refused with a message naming it and its subsystem
// (ROLE says what the model uses it for), then the stop NAME.
void REQUIRE_SWITCHED(const char* NAME, const char* ROLE, const std::int32_t& SS, const std::int32_t& BR);

}  // namespace kalvo
