#pragma once
// Ideal elements of the extended nodal matrix: the accessors through which
// the network solution and the component models use them. Elements are
// named by their "MANA:" row (whose word 13 holds the element index) or,
// where said, by the element index itself.

#include <cstdint>

namespace kalvo {

// Loop check over COUNT ideal voltage elements of subsystem S: EDGES holds
// the COUNT first nodes followed by the COUNT second nodes; STATUS receives
// 1 (accepted) or -1 (disabled, closes a loop) per edge.
void MNA_PARALL(std::int32_t* STATUS, const std::int32_t& S, const std::int32_t* EDGES, const std::int32_t& COUNT);
// Current that the elements of subsystem S inject into node N.
double MNA_NODECUR(const std::int32_t& N, const std::int32_t& S);
// Solved value of the element of "MANA:" row ROW.
void MNA_GETCUR(const std::int32_t& ROW, double& VALUE);
// Source value, series resistance and driving branch of element ELEMENT.
void MNA_SETSRC(const double& REAL1, const double& REAL2, const std::int32_t& INT1, const std::int32_t& INT2,
                const std::int32_t& ELEMENT);
// Controlled sources and the ideal transformer, by "MANA:" row.
void MNA_SETVCVS(const double& G, const double& R, const std::int32_t& ROW);
void MNA_SETVCCS(const double& G, const std::int32_t& ROW);
void MNA_SETCCCS(const double& G, const std::int32_t& ROW);
void MNA_SETXFMR(const double& G, const double& R, const std::int32_t& ROW);
// Element ELEMENT tied to the ideal branch INT3.
void MNA_SETIDBR(const double& REAL1, const double& REAL2, const std::int32_t& INT3, const std::int32_t& INT4,
                 const std::int32_t& ELEMENT);

}  // namespace kalvo
