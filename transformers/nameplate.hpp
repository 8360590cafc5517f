#pragma once
// Transformer models that the case's routines call with nameplate data
// (ratings, leakage reactances, copper losses, magnetising current) or with
// the core geometry of a UMEC model, and the common set-up TRANSFORMER
// through which every one of them changes a transformer of the
// "TRANSFORMERS:" section.
//
// A model names the transformer by its number ITF (1 .. NTRAFOS); the
// winding count, nodes and subsystem come from the section. The models write
// the upper triangle (j <= k) of the winding matrices into TFPARM, rows
// interleaved: TFPARM(2j - 1, k) the resistance R(j, k) in ohms, TFPARM(2j, k)
// the inverse inductance (kind 1, 1/H) or the inductance (kind 2, H); the
// UMEC models (kind 3) fill TFUMEC, UMECCONST and convert UMECBHX/UMECBHY.
//
// Units: kV, kA, MVA, per unit of the MVA rating and percent for the
// nameplate values; w = 6.283185307179586 F.

#include <array>
#include <cstdint>
#include <string_view>

namespace kalvo {

// ---- Core data of the UMEC model being set up -----------------------------

// C1, C2 area and length of a wound limb; C3, C4 of a yoke; C5, C6 of an
// outer limb; C7 the permeance of an air path; C8 the permeability of the
// unsaturated core. Rewritten by every UMEC model call.
struct UmecConstants {
  double C1 = 0.0, C2 = 0.0, C3 = 0.0, C4 = 0.0, C5 = 0.0, C6 = 0.0, C7 = 0.0, C8 = 0.0;
};
inline UmecConstants UMECCONST;

// Ten curve points counted from 1: the caller fills H in UMECBHX and B in
// UMECBHY before every UMEC model call; the model scales them in place.
struct CurvePoints {
  std::array<double, 10> v{};
  double& operator()(std::int32_t k) { return v[static_cast<std::size_t>(k - 1)]; }
  double operator()(std::int32_t k) const { return v[static_cast<std::size_t>(k - 1)]; }
};
inline CurvePoints UMECBHX;
inline CurvePoints UMECBHY;

// ---- Common set-up -----------------------------------------------------------

// Builds the winding admittance Y of transformer ITF from TFPARM (KIND 1:
// R and inverse inductances; KIND 2: R and inductances) or from the UMEC
// core data (KIND 3), stores TFYMAT, TFMAT2, TFMAT3, TFMAT4 and enters the
// change of Y into GM of the transformer's subsystem: before the run loop
// has completed the diagonal of GM, by the rules of the "TRANSFORMERS:"
// input; afterwards as nodal increments (a coupling change entering both
// diagonals) with MXINV lowered to the windings' nodes, and the part of
// the winding currents and history terms that a singular new Y cannot
// carry (its null space) taken away. An unchanged Y changes nothing.
void TRANSFORMER(const std::int32_t& ITF, const std::int32_t& KIND);

// ---- Classical models ----------------------------------------------------------

void TF_2WDG(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
             const double& XL, const double& CU, const double& V1, const double& V2, const double& IM);
// Winding 1 the series winding (VH - VL), winding 2 the common winding (VL).
// Takes two RTCF slots per call: VH / MVA and w / VH.
void AUTO_TF_2WDG(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
                  const double& XL, const double& CU, const double& VH, const double& VL, const double& IM);
void TF_3WDG(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
             const double& X12, const double& X13, const double& X23, const double& CU, const double& V1,
             const double& V2, const double& V3, const double& IM);
void TF_3WDG_CU3(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
                 const double& X12, const double& X13, const double& X23, const double& CU12,
                 const double& CU13, const double& CU23, const double& V1, const double& V2,
                 const double& V3, const double& IM);
// Windings 1 tertiary, 2 series, 3 common; CU is not used.
void AUTO_TF_3WDG(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
                  const double& XHL, const double& XHT, const double& XLT, const double& CU,
                  const double& VH, const double& VL, const double& VT, const double& IM);
// Always with magnetising inductance; reports only its first fault.
void TF_4WDG_NI(const std::int32_t& ITF, const double& MVA, const double& F, const double& X12,
                const double& X13, const double& X14, const double& X23, const double& X24,
                const double& X34, const double& CU, const double& V1, const double& V2, const double& V3,
                const double& V4, const double& IM);
void TF_4WDG(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
             const double& X12, const double& X13, const double& X14, const double& X23, const double& X24,
             const double& X34, const double& CU, const double& V1, const double& V2, const double& V3,
             const double& V4, const double& IM);
void TF_4WDG_CU4(const std::int32_t& ITF, const std::int32_t& IDEAL, const double& MVA, const double& F,
                 const double& X12, const double& X13, const double& X14, const double& X23,
                 const double& X24, const double& X34, const double& CU1, const double& CU2,
                 const double& CU3, const double& CU4, const double& V1, const double& V2, const double& V3,
                 const double& V4, const double& IM);
// Resistance and (inverse) inductance values given directly: self values
// (RS, XS) and mutual values (RM, XM); KIND passed to TRANSFORMER.
void TF_3WDG_RL(const std::int32_t& ITF, const std::int32_t& KIND, const double& RS, const double& XS,
                const double& RM, const double& XM);
// Two groups of three windings (1-3, 4-6); (RC, XC) between the groups.
void TF_6WDG_RL(const std::int32_t& ITF, const std::int32_t& KIND, const double& RS1, const double& XS1,
                const double& RM1, const double& XM1, const double& RS2, const double& XS2,
                const double& RM2, const double& XM2, const double& RC, const double& XC);
// GAM (N x N by columns, 1/H): inverse inductance matrix of an ideal
// N-winding transformer from the pairwise leakages XP (per unit, pair (i, j)
// at position (j - 1)(j - 2)/2 + i) and the rated voltages V (kV).
// Singular leakage data stop the run.
void TF_LEAKINV(const std::int32_t& N, const double& F, const double& MVA, const double* XP, const double* V,
                double* GAM);

// ---- UMEC models -------------------------------------------------------------

void UMEC_TF_2WDG(const std::int32_t& ITF, const double& MVA, const double& F, const double& XL,
                  const double& V1, const double& V2, const double& IM, const double& RA, const double& RL);
void UMEC_TF_3WDG(const std::int32_t& ITF, const double& MVA, const double& F, const double& XL,
                  const double& V1, const double& V2, const double& V3, const double& IM, const double& RA,
                  const double& RL);
void UMEC_TF_3WDG_X3(const std::int32_t& ITF, const double& MVA, const double& F, const double& X12,
                     const double& X13, const double& X23, const double& V1, const double& V2,
                     const double& V3, const double& IM, const double& RA, const double& RL);
void UMEC_TF_4WDG(const std::int32_t& ITF, const double& MVA, const double& F, const double& XL,
                  const double& V1, const double& V2, const double& V3, const double& V4, const double& IM,
                  const double& RA, const double& RL);
// Three phases of two windings (1, 3, 5 rated V1; 2, 4, 6 rated V2); CORE 2
// the core with outer limbs.
void UMEC_TF_3P2W(const std::int32_t& ITF, const std::int32_t& CORE, const double& MVA, const double& F,
                  const double& XL, const double& V1, const double& V2, const double& IM, const double& RL,
                  const double& RA, const double& QL, const double& QA);

// ---- N-winding models --------------------------------------------------------

// XP: N(N - 1)/2 leakages (packed as for TF_LEAKINV), CU: N copper losses,
// V: N rated voltages; IM is not used.
void TF_NWDG(const std::int32_t& ITF, const std::int32_t& N, const double& MVA, const double& F,
             const double* XP, const double* CU, const double* V, const double& IM);
// Coupling data from the configuration file FILE (TYPE 1: pairwise leakages
// in per unit; TYPE 2: the inductance matrix), applied to ITF1 and to ITF2,
// ITF3 when they are not 0.
void N_WDG_TF_CFG(const std::int32_t& ITF1, const std::int32_t& ITF2, const std::int32_t& ITF3,
                  const std::int32_t& TYPE, const std::int32_t& N, const double& F, const double& MVA,
                  const double* V, std::string_view FILE);

namespace transformers {

// The B-H curve of transformer n (TSBH2 = H, TSBH1 = B) cleaned: leading
// points without a positive H dropped, points that would bend the curve
// upwards removed, TSREAL3 = B/H of the first point. What was found:
struct CurveCleaning {
  bool no_data = false;      // no point with a positive H: nothing changed
  bool unrealistic = false;  // a removed point rose more steeply
};
CurveCleaning clean_bh_curve(std::int32_t n);

// What TRANSFORMER remembers of the winding data of its last call for each
// transformer (kinds 1 and 2), so that a call with the same data and time
// step, which would build the same matrices, returns at once: sized for
// NTRAFOS transformers of the WINDINGS dimension and forgotten when the
// "TRANSFORMERS:" input reads its first transformer. Each run's first step
// builds everything anew.
void forget_model_inputs(std::int32_t ntrafos);

// The checks shared by the models: ITF one of the case's transformers and
// its winding count the model's (stops naming ROUTINE otherwise).
void check_model_transformer(std::string_view routine, std::int32_t itf, std::int32_t windings);

}  // namespace transformers
}  // namespace kalvo
