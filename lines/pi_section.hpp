#pragma once
// Short lines as coupled PI sections: the case routines turn positive- and
// zero-sequence data into the branch values of the section (series self and
// mutual R and L, shunt capacitances) and place those branches themselves.
// Both routines keep no state; they only report bad data.

#include <cstdint>

namespace kalvo {

// Positive-sequence data (R1D, X1D, C1D) and zero-sequence data (R0D, X0D,
// C0D, or with ESTIMATE the ratios k1, k2, k3 of the zero to the positive
// sequence) in data form FORM:
//   0  per-unit resistance, reactance, capacitive reactance (base V, S)
//   1  resistance, reactance, capacitive reactance
//   2  resistance, travel time, surge impedance
//   3  per-unit resistance, reactance, susceptance (base V, S)
//   4  resistance, inductance, capacitance (microfarads)
// to the self values RS, LS (COUPLED: mixed from both sequences, else the
// positive sequence), the mutual values RM, LM, the phase-to-ground and
// phase-to-phase capacitance values CPG, CPP of a section of length LEN at
// frequency F. HASMUTUAL, HASCPG and HASCPP say which of them are not
// negligible; HASLM is cleared when LM is negligible and otherwise left.
void PI_SECTION(const std::int32_t& FORM, const std::int32_t& COUPLED, const std::int32_t& ESTIMATE,
                const double& V, const double& S, const double& F, const double& LEN, const double& R1D,
                const double& X1D, const double& C1D, const double& R0D, const double& X0D, const double& C0D,
                double& RS, double& LS, double& CPP, double& RM, double& LM, double& CPG, std::int32_t& HASMUTUAL,
                std::int32_t& HASLM, std::int32_t& HASCPG, std::int32_t& HASCPP);

// One third of the series R and L and of the shunt value C of one sequence
// in data form FORM (0 to 3) for a section of length LEN; with ESTIMATE the
// values come from the ratios P1, P2, P3 and Q1, Q2, Q3 and the values A
// and B given in place of V and S. HASC says whether C is not negligible.
void PI_SECTION_SEQ(const std::int32_t& FORM, const std::int32_t& ESTIMATE, const double& LEN, const double& V,
                    const double& S, const double& F, const double& P1, const double& P2, const double& P3,
                    const double& Q1, const double& Q2, const double& Q3, double& R, double& L, double& C,
                    std::int32_t& HASC);

}  // namespace kalvo
