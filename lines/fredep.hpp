#pragma once
// Frequency-dependent modal lines: the expansion of a real pole-zero fit
// into residues, the recursive-convolution constants of one pole term, the
// per-step mode update, and the offset of a term in a table laid out by the
// pole counts of the transformation terms.

#include <complex>
#include <cstdint>

namespace kalvo {

// Expands the real fit H(s) = K (1 + s/Z1)...(1 + s/Z_NZ) / ((1 + s/P1)...
// (1 + s/P_NP)) (zeros in TLPZW1, poles in TLPZW2, NZ <= NP) into residues
// R_i of the terms R_i / (s + P_i) (TLPZW3) and the constant term K0 (the
// value at infinite frequency). FLAG 1: K is H(0); it is replaced by the
// gain of the factored form K (s + Z1)... / ((s + P1)...) when NP >= 1.
void PZEXPAND(std::int32_t& NZ, std::int32_t& NP, double& K, double& K0, std::int32_t& FLAG);

// The offset of term (I,J) of an N x N table laid out term after term, row
// outer and column inner, the sizes of the terms being TLTRI(START+1),
// TLTRI(START+2), ...: START plus the sizes of the terms before it, so that
// the term's data begin at the offset plus 1. START for N < 1; START plus
// all N*N sizes for a term outside the table.
std::int32_t TLTRI_POS(const std::int32_t& N, const std::int32_t& START, const std::int32_t& J,
                       const std::int32_t& I);

namespace lines {

using Cplx = std::complex<double>;

// Constants of one pole term r / (s + p) over the step dt, a = exp(-p dt).
// The surge impedance, for an input held over the step: the weight
// c = r (1 - a) / p and a / c.
struct SurgePole {
  Cplx c, a_over_c;
};
SurgePole surge_pole(Cplx p, Cplx r, double dt);
// The propagation, for an input linear over the step: a, the weight of the
// new input (r/p)(1 - (1 - a)/(p dt)) and of the previous one
// (r/p)((1 - a)/(p dt) - a).
struct PropagationPole {
  Cplx a, now, before;
};
PropagationPole propagation_pole(Cplx p, Cplx r, double dt);

// A real fit before its expansion: the counts cut at the first pole at
// infinity (1e15 or more), or after the first zero at infinity; a
// propagation fit keeps fewer zeros than poles. Zeros and poles in
// TLPZW1 and TLPZW2.
void normalise_fit(std::int32_t& nz, std::int32_t& np, bool propagation);

// One mode of frequency-dependent line i in slot m (the frame of the modal
// lines gives the modal voltages e1, e2 of the previous solution and the
// mode's buffer base b); advances the two pole offsets by the mode's pole
// counts.
void fredep_mode(std::int32_t i, std::int32_t m, double e1, double e2, std::int32_t b, std::int32_t& prop_at,
                 std::int32_t& surge_at);

}  // namespace lines
}  // namespace kalvo
