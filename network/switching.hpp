#pragma once
// Switch updates, switching-instant interpolation, chatter detection, ideal
// branches and ideal elements of the network solution. The step driver calls
// these through the names below; until they are built, network/
// switching_seams.cpp holds forms that take the path without switching.

#include <cstdint>
#include <string_view>

#include "base/logical.hpp"

namespace kalvo {

// ---- switch commands of the component models ------------------------------
// Defines the switch in branch BR of subsystem SS (first step of a run from
// the case files): ON and OFF resistances and source voltages; NAME is the
// calling routine, named in the fatal stop. The switch is left OFF with
// code 6. A bad definition stops the run.
void SWITCH_DEF(const std::int32_t& SS, const std::int32_t& BR, const double& RON, const double& ROFF,
                const double& EON, const double& EOFF, std::string_view NAME);
// Puts the switch ON / OFF and arms criterion CODE with reference REF.
void SWITCH_ON(const std::int32_t& SS, const std::int32_t& BR, const std::int32_t& CODE, const double& REF);
void SWITCH_OFF(const std::int32_t& SS, const std::int32_t& BR, const std::int32_t& CODE, const double& REF);
// Interpolation options of subsystem SS (1 on, anything else off).
void SET_SSFLAGS(const std::int32_t& SS, const std::int32_t& INTERP, const std::int32_t& REMOVE);

// Fraction at which a quantity moving linearly from A to B reaches T
// (1 when A and B agree within 1e-10), clamped to 0 .. 1.
double CROSSFRAC(const double& A, const double& B, const double& T);
// Refines F for the crossing of T by the difference of two linearly moving
// quantities (A0 -> A1 minus B0 -> B1), with gain G; at least 1e-4.
void FRACREFINE(double& F, const double& G, const double& A0, const double& A1, const double& B0,
                const double& B1, const double& T);

// Earliest switching fraction FRACMIN and the fraction FRACADV to advance
// to, both measured from the present instant; 1.5 when nothing switches.
void INTERPOL(const std::int32_t& S, const double& FRAC, double& FRACMIN, double& FRACADV,
              const Logical& ATSTART, const Logical& INSTEP);
// Operates the switches of subsystem S whose SWFRAC <= FRACMIN.
void SWITCHBR(const std::int32_t& S, const double& FRACMIN);
// Lowers MXINV(S) to the smaller non-zero of the two nodes (0 when both are
// 0) when that is lower. Case code may call it: a subsystem outside 1 to
// NSUBSYS stops the run (check_subsystem).
void MXINV_LOWER(const std::int32_t& S, const std::int32_t& NODE1, const std::int32_t& NODE2);
// The same lowering without the check, for the network's own callers whose
// subsystem is checked already or is the one they are solving.
void lower_changed_row(std::int32_t s, std::int32_t node1, std::int32_t node2);
// Chatter test of subsystem S: MODE 1 node voltages, 2 branch currents,
// 3 nothing, any other the branch currents without console lines.
void CHATTER_CHK(const std::int32_t& S, const std::int32_t& MODE);

// Ideal elements of the extended matrix.
void MNA_PROCESS(const std::int32_t& S);
void MNA_DERIVED(const std::int32_t& S);
// Ideal branches.
void IDLMXINV(const std::int32_t& S);
void IDLSRC(const std::int32_t& S);
// Stops the run when ideal branches with source voltages form a short
// circuit or a loop in subsystem S.
void SCTEST(const std::int32_t& S);
void IDLCUR(const std::int32_t& S, const double& PASSFRAC, const std::int32_t& BR, double& CURRENT,
            const Logical& LASTPASS, const Logical& INSTEP);

}  // namespace kalvo
