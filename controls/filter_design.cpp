#include "controls/filter_design.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>

#include "controls/text_utils.hpp"
#include "include/s0.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

using Cplx = std::complex<double>;

constexpr std::int32_t kMaxOrder = 10;
constexpr std::size_t kCoefs = 11;

// Work areas of the design, rebuilt by every call: the prototype poles, the
// coefficients of the quadratic factors, and two complex polynomials.
Cplx g_poles[kMaxOrder];
Cplx g_c2[kMaxOrder];
Cplx g_c1[kMaxOrder];
Cplx g_c0[kMaxOrder];
Cplx g_poly[kCoefs + 1];
Cplx g_next[kCoefs + 1];

void error_line(int mode, std::string_view text) { POSTMSG(MSGID1, MSGID2, 2, mode, text); }

// Largest ripple in dB for which the Chebyshev shape constant M stays >= 1.
const double kMaxRipple = 10.0 * std::log10(2.0);

// Coefficients of the product of (s - r_k), in ascending powers, into
// g_poly (n + 1 entries used; the rest 0).
void roots_product(const Cplx* roots, std::int32_t n) {
  std::fill(g_poly, g_poly + kCoefs + 1, Cplx(0.0, 0.0));
  if (n < 1) {
    g_poly[0] = 1.0;
    return;
  }
  // One-based positions m are g_poly[m - 1].
  g_poly[n] = 1.0;
  g_poly[n - 1] = -roots[0];
  for (std::int32_t k = 2; k <= n; ++k) {
    const Cplx p = roots[k - 1];
    for (std::int32_t m = n + 1 - k; m <= n; ++m) g_poly[m - 1] = g_poly[m - 1] - g_poly[m] * p;
  }
}

// Coefficients of the product of n quadratic factors, in ascending powers,
// into g_poly (2n + 1 entries used; the rest 0).
void quad_product(const Cplx* c2, const Cplx* c1, const Cplx* c0, std::int32_t n) {
  std::fill(g_poly, g_poly + kCoefs + 1, Cplx(0.0, 0.0));
  g_poly[0] = 1.0;
  for (std::int32_t k = 0; k < n; ++k) {
    std::fill(g_next, g_next + kCoefs + 1, Cplx(0.0, 0.0));
    const std::int32_t deg = 2 * k;  // degree of the product so far
    for (std::int32_t j = 0; j <= deg; ++j) {
      g_next[j] += c0[k] * g_poly[j];
      g_next[j + 1] += c1[k] * g_poly[j];
      g_next[j + 2] += c2[k] * g_poly[j];
    }
    std::copy(g_next, g_next + kCoefs + 1, g_poly);
  }
}

void real_parts(double* out) {
  for (std::size_t k = 0; k < kCoefs; ++k) out[k] = g_poly[k].real();
}

// Entry k+1 of both arrays (n + 1 entries) times f^k, by repeated
// multiplication: for i = 1..n, entries i+1..n+1 times f.
void scale_powers(std::int32_t n, double f, double* a, double* b) {
  for (std::int32_t i = 1; i <= n; ++i) {
    for (std::int32_t j = i + 1; j <= n + 1; ++j) {
      a[j - 1] = a[j - 1] * f;
      b[j - 1] = b[j - 1] * f;
    }
  }
}

void reverse_both(std::int32_t n, double* a, double* b) {
  std::reverse(a, a + n + 1);
  std::reverse(b, b + n + 1);
}

std::string order_text(std::int32_t order) {
  const FixedText<72> t = INT2TXT(order);
  return std::string(t.view().substr(0, static_cast<std::size_t>(TRIMLEN(t.view()))));
}

}  // namespace

namespace filters {

void order_overflow(std::string_view NAME) {
  error_line(4, "Transfer Function TFDN10 array overflow: Order of ");
  std::string line = "denominator cannot be greater than ";
  line += order_text(kMaxOrder);
  error_line(0, line);
  error_line(0, ". Try factoring the transfer function ");
  error_line(-1, "and use two or more cascaded blocks.");
  ABORTRUN(NAME, 0);
}

}  // namespace filters

void POLY_ROOTS(const std::complex<double>* ROOTS, const std::int32_t& N, double* COEF) {
  if (N < 0 || N > kMaxOrder) filters::order_overflow("POLY_ROOTS  ");
  roots_product(ROOTS, N);
  real_parts(COEF);
}

void POLY_QUADPROD(const std::complex<double>* C2, const std::complex<double>* C1,
                   const std::complex<double>* C0, const std::int32_t& N, double* COEF) {
  if (N < 0 || 2 * N > kMaxOrder) filters::order_overflow("POLY_QUADPRO");
  quad_product(C2, C1, C0, N);
  real_parts(COEF);
}

void POLY_FSCALE(const std::int32_t& N, const double& W, const std::int32_t& TYPE, double* A, double* B) {
  if (N < 0 || N > kMaxOrder) filters::order_overflow("POLY_FSCALE ");
  if (TYPE == 1) {
    scale_powers(N, 1.0 / W, A, B);
  } else if (TYPE == 2) {
    scale_powers(N, W, A, B);
    reverse_both(N, A, B);
  }
}

void CHLPFN(const std::int32_t& ORDER, const double& RIPPLE, const double& W, const double& Q,
            const std::int32_t& KIND, const std::int32_t& TYPE, double* DEN, double* NUM) {
  constexpr std::string_view kName = "CHLPFN      ";
  const std::int32_t order = ORDER;
  const std::int32_t type = TYPE;
  // The coefficient arrays hold a design of order 10 at most.
  if (order < 1 || order > kMaxOrder) filters::order_overflow(kName);
  const double ripple = RIPPLE;
  if (KIND == 2 && !(ripple > 0.0 && ripple <= kMaxRipple)) {
    // M would be infinite (no ripple) or the square root of a negative
    // number (above 3.01 dB): no filter.
    error_line(1, "Chebyshev ripple must lie between 0 and 3.01 dB");
    ABORTRUN(kName, 0);
  }
  std::fill(DEN, DEN + kCoefs, 0.0);
  std::fill(NUM, NUM + kCoefs, 0.0);

  const bool band = type == 3 || type == 4;
  if (band && order % 2 != 0) {
    error_line(2, "Bandpass or Bandstop filer order must ");
    std::string line = "be an even number, Change order from ";
    line += order_text(order);
    error_line(-1, line);
    if (type == 3) ABORTRUN(kName, 0);
  }
  const std::int32_t n = band ? order / 2 : order;
  const double L = n > 0 ? 1.0 / n : 0.0;

  // Shape constants.
  double a = 0.0, b = 0.0, J = 0.0, t = 1.0;
  if (KIND == 2) {
    const double M = 1.0 / std::sqrt(std::pow(10.0, 0.1 * ripple) - 1.0);
    t = n % 2 == 0 ? std::pow(10.0, -0.05 * ripple) : 1.0;
    const double O = std::pow(std::sqrt(M * M + 1.0) + M, L);
    a = (O - 1.0 / O) / 2.0;
    b = (O + 1.0 / O) / 2.0;
    // At the largest ripple M is 1 up to rounding.
    J = std::cosh(L * std::log(M + std::sqrt(std::max(M * M - 1.0, 0.0))));
    if (type == 1) J = 1.0 / J;
  } else if (KIND == 1) {
    a = b = J = 1.0;
  }

  // Prototype poles in the left half-plane.
  for (std::int32_t k = 1; k <= n; ++k) {
    const double theta = ((k - 0.5) * L + 0.5) * std::numbers::pi;
    g_poles[k - 1] = Cplx(a * std::cos(theta), b * std::sin(theta));
  }
  Cplx pole_product(1.0, 0.0);
  for (std::int32_t k = 0; k < n; ++k) pole_product *= g_poles[k];

  if (type == 1 || type == 2) {
    roots_product(g_poles, n);
    real_parts(DEN);
    NUM[0] = t * DEN[0];
    J = J * W;
    if (type == 1) {
      scale_powers(n, 1.0 / J, DEN, NUM);
    } else {
      scale_powers(n, J, DEN, NUM);
      reverse_both(n, DEN, NUM);
    }
  } else if (type == 3) {
    for (std::int32_t k = 0; k < n; ++k) {
      g_c2[k] = J * (Q / W);
      g_c1[k] = -g_poles[k];
      g_c0[k] = J * Q * W;
    }
    quad_product(g_c2, g_c1, g_c0, n);
    real_parts(DEN);
    NUM[n] = t * pole_product.real();
  } else if (type == 4) {
    for (std::int32_t k = 0; k < n; ++k) {
      g_c2[k] = -g_poles[k];
      g_c1[k] = J * (W / Q);
      g_c0[k] = -g_poles[k] * (W * W);
    }
    quad_product(g_c2, g_c1, g_c0, n);
    real_parts(DEN);
    for (std::int32_t k = 0; k < n; ++k) {
      g_c2[k] = 1.0;
      g_c1[k] = 0.0;
      g_c0[k] = W * W;
    }
    quad_product(g_c2, g_c1, g_c0, n);
    real_parts(NUM);
    const double gain = t * pole_product.real();
    for (std::int32_t k = 0; k <= order; ++k) NUM[k] = NUM[k] * gain;
  }
}

void FILN15(const double& FL, const double& FU, double& F0, double& Q) {
  const double fl = FL, fu = FU;
  F0 = std::sqrt(fu * fl);
  if (fl >= fu) {
    error_line(1, "Upper Frequency must be greater than Lower Frequency");
    ABORTRUN("FILN15      ", 0);
  }
  Q = F0 / (fu - fl);
}

}  // namespace kalvo
