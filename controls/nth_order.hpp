#pragma once
// The N-th order transfer function TFDN10 (N 0..10, coefficients in
// ascending powers of s) as a discrete state-space model, and the blocks
// built on it: BCFILTER, a Butterworth or Chebyshev filter designed by
// CHLPFN and redesigned when its settings move, and TFN_SCALED, a transfer
// function written in powers of s/w.
//
// TFDN10 on a set-up call reverses and normalises the caller's NUM and DEN
// in place (on return entry 1 is the coefficient of s^N and DEN(1) is 1),
// forms the state-variable realisation, discretises it with the trapezoidal
// rule (one inversion of I - (DELT/2) A) and stores it in its STORF slice of
// N^2 + 2N + 2 words: Ad by columns, Bd, the state, D, the previous input.
// Every call (set-up or not) then advances the state once: x = Ad x + v Bd,
// y = D u + x1, with v = u (input form 0), the mean of this and the previous
// input (form 1) or 0 (other forms). The state is taken from X0 only by a
// set-up call in the first step of a run from the case files.
//
// BCFILTER takes 25 STOR words (f, ripple and Q of the last design, its
// DEN and NUM) and TFN_SCALED 56 (NUM, DEN and w as last seen, the scaled
// NUM and DEN), each followed by the slice of TFDN10. They design again on
// the first step of every run and when a setting moves by more than 1e-6;
// a new design keeps the state.

#include <cstdint>

namespace kalvo {

inline constexpr std::int32_t kBcFilterSlots = 25;
inline constexpr std::int32_t kTfnScaledSlots = 56;

// STORF words of TFDN10 of order N.
constexpr std::int32_t tfdn10_words(std::int32_t n) { return n * n + 2 * n + 2; }

void TFDN10(const std::int32_t& N, double* NUM, double* DEN, const double* X0, const std::int32_t& FORM,
            const std::int32_t& SETUP, const double& U, double& Y);

// ORDER 1..10 (even for band filters), F in Hz, Q, RIPPLE in dB, KIND 1
// Butterworth or 2 Chebyshev, TYPE 1 low-pass, 2 high-pass, 3 band-pass,
// 4 band-stop; FORM as for TFDN10.
void BCFILTER(const std::int32_t& ORDER, const double& F, const double& Q, const double& RIPPLE,
              const std::int32_t& KIND, const std::int32_t& TYPE, const std::int32_t& FORM, const double& U,
              double& Y);

// N 0..10; NUM and DEN (11 reals each) in ascending powers of s/W; X0 (10
// reals) the initial state; W non-zero.
void TFN_SCALED(const std::int32_t& N, const double* NUM, const double* DEN, const double* X0,
                const std::int32_t& FORM, const double& W, const double& U, double& Y);

// The inverse of the N x N matrix A stored with leading dimension LD
// (element (i, j) at (j - 1) LD + i) into AINV with the same leading
// dimension (N at most 10). A singular matrix leaves the partly reduced
// matrix in AINV.
void MATINV_LD(const double* A, const std::int32_t& N, const std::int32_t& LD, double* AINV);

}  // namespace kalvo
