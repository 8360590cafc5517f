#pragma once
// Switch updates, switching-instant interpolation, chatter detection, ideal
// branches and ideal elements of the network solution. The step driver calls
// these through the names below; until they are built, network/
// switching_seams.cpp holds forms that take the path without switching.

#include <cstdint>

#include "base/logical.hpp"

namespace kalvo {

// Earliest switching fraction FRACMIN and the fraction FRACADV to advance
// to, both measured from the present instant; 1.5 when nothing switches.
void INTERPOL(const std::int32_t& S, const double& FRAC, double& FRACMIN, double& FRACADV,
              const Logical& ATSTART, const Logical& INSTEP);
// Operates the switches of subsystem S whose SWFRAC <= FRACMIN.
void SWITCHBR(const std::int32_t& S, const double& FRACMIN);
// Lowers MXINV(S) to the smaller non-zero of the two nodes (0 when both are
// 0) when that is lower.
void MXINV_LOWER(const std::int32_t& S, const std::int32_t& NODE1, const std::int32_t& NODE2);
// Chatter test of subsystem S: MODE 1 node voltages, 2 branch currents.
void CHATTER_CHK(const std::int32_t& S, const std::int32_t& MODE);

// Ideal elements of the extended matrix.
void MNA_PROCESS(const std::int32_t& S);
void MNA_DERIVED(const std::int32_t& S);
// Ideal branches.
void IDLMXINV(const std::int32_t& S);
void IDLSRC(const std::int32_t& S);
void IDLCUR(const std::int32_t& S, const double& PASSFRAC, const std::int32_t& BR, double& CURRENT,
            const Logical& LASTPASS, const Logical& INSTEP);

}  // namespace kalvo
