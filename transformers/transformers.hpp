#pragma once
// The transformer subsystem: coupled-winding companion models, the per-step
// transformer solution, saturable cores with their magnetic circuit and the
// saturation enable ramp.
//
// Transformer n (1 .. NTRAFOS, in reading order over the case) lives in the
// arrays of include/s4.hpp. Winding current vector i = Y v + h with Y in
// TFYMAT and the history term h in TFHIST; a modelled core adds TFCURSAT.
// Units: kV, kA, s, Wb (the factor 1000 is written where fluxes and
// magnetomotive forces meet network quantities).

#include <array>
#include <cstdint>

#include "base/array.hpp"
#include "base/logical.hpp"
#include "transformers/transformer_input.hpp"

namespace kalvo {

// ---- Fixed work storage of the magnetic-circuit routines: 23 x 23 reals
// stored by columns, element (i, j) at (j - 1) * 23 + (i - 1), and vectors of
// 23 entries. 23 is the most magnetic branches a core can have.
inline constexpr std::int32_t CORE_MAXBR = 23;
using Vec23 = std::array<double, CORE_MAXBR>;
using Mat23 = std::array<double, CORE_MAXBR * CORE_MAXBR>;

inline double& at23(Mat23& m, std::int32_t i, std::int32_t j) {
  return m[static_cast<std::size_t>((j - 1) * CORE_MAXBR + (i - 1))];
}
inline double at23(const Mat23& m, std::int32_t i, std::int32_t j) {
  return m[static_cast<std::size_t>((j - 1) * CORE_MAXBR + (i - 1))];
}
inline double& at23(Vec23& v, std::int32_t i) { return v[static_cast<std::size_t>(i - 1)]; }
inline double at23(const Vec23& v, std::int32_t i) { return v[static_cast<std::size_t>(i - 1)]; }

// Windings and magnetic branches of core configuration CODE (0 .. 5); both 0
// for any other code.
struct CoreShape {
  std::int32_t windings = 0;
  std::int32_t branches = 0;
};
CoreShape core_shape(std::int32_t CODE);

// Z(1..M, 1..N) = X(1..M, 1..K) * Y(1..K, 1..N); Z's block is cleared first.
// K2 is not used (callers pass K again).
void MATMUL23(std::int32_t M, std::int32_t K, std::int32_t K2, std::int32_t N, const Mat23& X,
              const Mat23& Y, Mat23& Z);
// Inverts the leading N x N block of A in place (Gauss-Jordan, no
// exchanges). STATUS true when a pivot below 1e-20 (or not finite) was
// skipped: the block is then no inverse.
void MATINV23(Mat23& A, std::int32_t N, Logical& STATUS);
// Y(1..N) = A(1..N, 1..M) X(1..M); Y(1..N) is cleared first.
void MATVEC23(std::int32_t N, std::int32_t M, const Mat23& A, const Vec23& X, Vec23& Y);

// Reduction of the magnetic circuit of configuration CODE with branch
// permeances P (NB of them) to its NW windings of turns factors NT: GA
// receives (DELT/2) times the inverse inductance matrix, IH the winding
// currents (kA) of the wound-limb fluxes PHI advanced by half a step of the
// winding voltages V (kV). Returns true when a pivot was skipped (singular
// circuit): GA and IH are then no answer.
bool CORE_REDUCE(const Vec23& P, const Vec23& NT, const Vec23& V, const Vec23& PHI, std::int32_t NW,
                 std::int32_t NB, Mat23& GA, Vec23& IH, std::int32_t CODE);
// GAM(1..nw, 1..nw) = the inverse inductance matrix of the unsaturated core
// of transformer ITF. Returns true when the circuit is singular.
bool CORE_SETUP(const std::int32_t& ITF, Array<double, 2>& GAM);

// One branch of the core of transformer ITF on its B-H curve: from flux PHI
// (Wb) the magnetomotive force F (A), the segment flag S (1 on a curve
// segment) and the chord permeance P; CORE_FLUX reads the curve the other
// way, from F to PHI.
void CORE_MMF(const std::int32_t& ITF, const double& PHI, double& F, std::int32_t& S, const double& AREA,
              const double& LEN, double& P);
void CORE_FLUX(const std::int32_t& ITF, const double& F, double& PHI, std::int32_t& S, const double& AREA,
               const double& LEN, double& P);
// Core step of transformer ITF in subsystem SS: fluxes, segment flags, the
// chatter flag and the compensation current TFCURSAT for the coming step.
void TFSAT_STEP(const std::int32_t& SS, const std::int32_t& ITF);
// Copies the branch fluxes of transformer ITF to STOR at NEXC + 1 and
// advances NEXC by 19.
void CORE_FLUX_OUT(const std::int32_t& ITF);

// Transformer step of subsystem S (called first by HISTUPDATE).
void DSMDYN(const std::int32_t& S);

// Saturation enable ramp of transformer ITF: STATE 1 enables, any other
// value disables; the factor TSREAL1 moves linearly over half a cycle of F.
void TFSAT_RAMP(const std::int32_t& STATE, const std::int32_t& ITF, const double& F);
void TFSAT_RAMP_CHK(const double& F);
void TFSAT_RAMP_RUN(const std::int32_t& STATE, const std::int32_t& ITF);

namespace transformers {

// Companion matrices of the record being read (transformer NTRAFOS). The
// kinds of winding data of a record:
enum class Kind {
  Inductance,         // pairs (R, L)
  InverseResistance,  // pairs (R, G), G of the inverse inductance matrix
  Inverse,            // one G per entry
  Saturable,          // inverse inductances of the unsaturated core
};

// Clears TFWMAT4, TFWMAT5 and TFWORK for a new record.
void start_record();
// Places the entries j = 1 .. W of row W from TFWORK (or, for the inverse
// kind, from TFWMAT4(1..W, W)). Returns false when the sweep that forms Y
// met a bad pivot (inverse kind with resistance, last entry).
bool fill_row(Kind kind, std::int32_t n, std::int32_t w, std::int32_t nwdg);
// Places every entry of the saturable kind from TFWMAT4 (the core set-up's
// inverse inductances).
void fill_saturable(std::int32_t n, std::int32_t nwdg);
// Row W of a copy (transformer N) of transformer N - 1.
void repeat_row(bool inductance, std::int32_t n, std::int32_t w);
// Y formed (inductance kind), TFYMAT, TFMAT2 stored, Y stamped into GM and
// GMMAP of subsystem SS. False when a pivot or a winding was bad.
bool finish_record(bool inductance, std::int32_t n, std::int32_t ss);
// Inverts the leading N x N block of A by the natural pivot sweep; false on
// a pivot below TINY in magnitude or not finite.
bool sweep_invert(Array<double, 2>& A, std::int32_t N, double tiny = 1e-20);
// C(1..N, 1..N) = A B over the leading blocks.
void matmul(const Array<double, 2>& A, const Array<double, 2>& B, Array<double, 2>& C, std::int32_t N);
// Adds the winding admittance TFYMAT(., ., n) of transformer n to GM and
// GMMAP of subsystem ss. False when a winding has both nodes at ground.
bool stamp(std::int32_t n, std::int32_t ss);

// The stop of a routine that the case's code called with a number ITF that
// is not one of the case's transformers (1 .. NTRAFOS).
[[noreturn]] void stop_not_a_transformer(const char* routine, std::int32_t itf);

// The singular-circuit warning of the core step, once per transformer and
// run: forgotten for transformers 1 .. NTRAFOS (the input of a new run);
// whether transformer ITF's has been posted.
void reset_singular_warnings(std::int32_t ntrafos);
bool singular_warned(std::int32_t itf);

}  // namespace transformers
}  // namespace kalvo
