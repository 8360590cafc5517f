#pragma once
// Analog filter design: Butterworth and Chebyshev (type I) low-pass,
// high-pass, band-pass and band-stop filters of order 1 to 10, returned as
// numerator and denominator coefficients in ascending powers of s (entry
// k+1 multiplies s^k), the form the N-th order transfer function TFDN10
// takes; the band edges to mid-band frequency and quality factor; and the
// three polynomial steps of the design as routines of their own.
//
// The coefficient arrays have 11 entries; entries above the design's degree
// are 0. They are not normalised.

#include <complex>
#include <cstdint>
#include <string_view>

namespace kalvo {

// ORDER 1..10 (band filters: even, the prototype order being half of it);
// RIPPLE in dB (Chebyshev, above 0 and at most 10 log10(2)); W the corner or
// mid-band frequency in rad/s; Q mid-band frequency over bandwidth (band
// filters); KIND 1 Butterworth, 2 Chebyshev; TYPE 1 low-pass, 2 high-pass,
// 3 band-pass, 4 band-stop. An order outside 1..10, a Chebyshev ripple
// outside its range or an odd band-pass order stop the run; an odd
// band-stop order is reported and designed with order - 1.
void CHLPFN(const std::int32_t& ORDER, const double& RIPPLE, const double& W, const double& Q,
            const std::int32_t& KIND, const std::int32_t& TYPE, double* DEN, double* NUM);

// F0 = sqrt(FU FL) and Q = F0 / (FU - FL); FL >= FU stops the run.
void FILN15(const double& FL, const double& FU, double& F0, double& Q);

// The 11 real parts of the coefficients of the product of (s - ROOTS(k)),
// k = 1..N (N 0..10).
void POLY_ROOTS(const std::complex<double>* ROOTS, const std::int32_t& N, double* COEF);

// The 11 real parts of the coefficients of the product of the N quadratic
// factors C2(k) s^2 + C1(k) s + C0(k) (N 0..5).
void POLY_QUADPROD(const std::complex<double>* C2, const std::complex<double>* C1,
                   const std::complex<double>* C0, const std::int32_t& N, double* COEF);

// Frequency scaling of two arrays of N+1 coefficients (N 0..10) in place:
// TYPE 1 entry k+1 times W^-k; TYPE 2 entry k+1 times W^k and both arrays
// reversed (low-pass to high-pass); other types leave them alone.
void POLY_FSCALE(const std::int32_t& N, const double& W, const std::int32_t& TYPE, double* A, double* B);

namespace filters {

// The four-line report of an order above what the 11-entry coefficient
// arrays hold, then the fatal stop under NAME (12 characters).
[[noreturn]] void order_overflow(std::string_view NAME);

}  // namespace filters
}  // namespace kalvo
