#include "controls/nth_order.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>

#include "controls/filter_design.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "power_electronics/matrix.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr std::int32_t kMaxOrder = 10;
constexpr std::int32_t kLd = 10;  // leading dimension of the work matrices
constexpr double kTinyLead = 1e-20;
// A setting of the filter blocks that moves by more than this designs again.
constexpr double kRedesign = 1e-6;

constexpr std::string_view kTfdn10 = "TFDN10      ";

// Work areas of TFDN10 (no meaning between calls).
double g_m1[kLd * kLd];
double g_m2[kLd * kLd];
double g_inv[kLd * kLd];
double g_dense[kLd * kLd];
std::int32_t g_ip[kLd];
std::int32_t g_jp[kLd];
double g_beta[kMaxOrder + 1];
double g_x[kMaxOrder];

// Work copies of the filter blocks.
double g_num[kMaxOrder + 1];
double g_den[kMaxOrder + 1];
double g_x0[kMaxOrder];

// The inverse of the n x n matrix a (leading dimension ld) into ainv (the
// same leading dimension) through a dense transposed copy inverted in
// place; returns the determinant (0 when a pivot was exactly zero).
double invert_ld(const double* a, std::int32_t n, std::int32_t ld, double* ainv) {
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < n; ++j) g_dense[j * n + i] = a[i * ld + j];
  const std::int32_t nw = n * n;
  double det = 1.0;
  MATINV_INPL(g_dense, nw, n, det, g_ip, g_jp);
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < n; ++j) ainv[j * ld + i] = g_dense[i * n + j];
  return det;
}

void ill_conditioned() {
  POSTMSG(MSGID1, MSGID2, 2, 3, "Ill conditioned coefficient matrix in ");
  POSTMSG(MSGID1, MSGID2, 2, 0, "non-linear transfer function block. Denominator ");
  POSTMSG(MSGID1, MSGID2, 2, -1, "should be of higher order than the order of Numerator.");
  ABORTRUN(kTfdn10, 0);
}

// The set-up of TFDN10: the discrete model of NUM/DEN into the slice.
void tfdn10_setup(std::int32_t n, double* num, double* den, const double* x0, double* slice) {
  double* ad = slice;
  double* bd = slice + n * n;
  double* x = bd + n;
  double& d = x[n];
  if (ISINITSTEP && n >= 1) std::copy(x0, x0 + n, x);

  // Descending powers, normalised so that the leading denominator
  // coefficient is 1.
  std::reverse(num, num + n + 1);
  std::reverse(den, den + n + 1);
  if (std::abs(den[0]) < kTinyLead) ill_conditioned();
  const double r = 1.0 / den[0];
  for (std::int32_t k = 0; k <= n; ++k) num[k] = num[k] * r;
  for (std::int32_t k = 1; k <= n; ++k) den[k] = den[k] * r;
  den[0] = 1.0;

  // Realisation: x1' = x2 + beta1 u, ..., xN' = -aN x1 - ... - a1 xN +
  // betaN u, y = x1 + beta0 u, with beta0 = b0 and
  // betaj = bj - (a1 beta(j-1) + ... + aj beta0).
  g_beta[0] = num[0];
  for (std::int32_t j = 1; j <= n; ++j) {
    double sum = 0.0;
    for (std::int32_t i = 1; i <= j; ++i) sum += den[i] * g_beta[j - i];
    g_beta[j] = num[j] - sum;
  }
  d = g_beta[0];
  if (n == 0) return;

  // M1 = I + h A and M2 = I - h A (leading dimension 10, by columns).
  const double h = DELT / 2.0;
  std::fill(g_m1, g_m1 + kLd * kLd, 0.0);
  std::fill(g_m2, g_m2 + kLd * kLd, 0.0);
  auto at = [](double* m, std::int32_t i, std::int32_t j) -> double& { return m[(j - 1) * kLd + (i - 1)]; };
  for (std::int32_t i = 1; i <= n; ++i) {
    at(g_m1, i, i) = 1.0;
    at(g_m2, i, i) = 1.0;
    if (i < n) {
      at(g_m1, i, i + 1) = h;
      at(g_m2, i, i + 1) = -h;
    }
  }
  // Last row: A(N, j) = -a(N + 1 - j).
  for (std::int32_t j = 1; j < n; ++j) {
    at(g_m1, n, j) = -h * den[n + 1 - j];
    at(g_m2, n, j) = h * den[n + 1 - j];
  }
  at(g_m1, n, n) = 1.0 - h * den[1];
  at(g_m2, n, n) = 1.0 + h * den[1];

  // A pole at s = 2/DELT makes M2 singular: the discrete model would be
  // meaningless.
  const double det = invert_ld(g_m2, n, kLd, g_inv);
  if (det == 0.0 || std::isnan(det)) ill_conditioned();

  // Ad = M2^-1 M1, Bd = DELT (M2^-1 B).
  for (std::int32_t j = 1; j <= n; ++j) {
    for (std::int32_t i = 1; i <= n; ++i) {
      double sum = 0.0;
      for (std::int32_t l = 1; l <= n; ++l) sum += at(g_inv, i, l) * at(g_m1, l, j);
      ad[(j - 1) * n + (i - 1)] = sum;
    }
  }
  for (std::int32_t i = 1; i <= n; ++i) {
    double sum = 0.0;
    for (std::int32_t l = 1; l <= n; ++l) sum += at(g_inv, i, l) * g_beta[l];
    bd[i - 1] = DELT * sum;
  }
}

inline bool moved(double now, double& kept) {
  if (std::abs(now - kept) > kRedesign) {
    kept = now;
    return true;
  }
  return false;
}

}  // namespace

void TFDN10(const std::int32_t& N, double* NUM, double* DEN, const double* X0, const std::int32_t& FORM,
            const std::int32_t& SETUP, const double& U, double& Y) {
  const std::int32_t n = N;
  // The work areas hold order 10 at most; a negative order has no slice.
  if (n < 0 || n > kMaxOrder) filters::order_overflow(kTfdn10);
  const std::int32_t words = tfdn10_words(n);
  double* s = stor_slice<StorFamily::STORF>(words);
  if (SETUP == 1) tfdn10_setup(n, NUM, DEN, X0, s);
  NSTORF += words;

  const double* ad = s;
  const double* bd = s + n * n;
  double* x = s + n * n + n;
  const double d = x[n];
  double& prev = x[n + 1];
  const double u = U;
  double v = 0.0;
  if (FORM == 0) {
    v = u;
  } else if (FORM == 1) {
    v = (u + prev) / 2.0;
    prev = u;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < n; ++j) sum += ad[j * n + i] * x[j];
    g_x[i] = sum + v * bd[i];
  }
  std::copy(g_x, g_x + n, x);
  Y = n == 0 ? d * u : d * u + x[0];
}

void BCFILTER(const std::int32_t& ORDER, const double& F, const double& Q, const double& RIPPLE,
              const std::int32_t& KIND, const std::int32_t& TYPE, const std::int32_t& FORM, const double& U,
              double& Y) {
  const std::int32_t order = ORDER;
  // Checked before the design: CHLPFN fills 11-entry arrays.
  if (order < 1 || order > kMaxOrder) filters::order_overflow("BCFILTER    ");
  double* s = stor_slice<StorFamily::STOR>(kBcFilterSlots);
  bool design = ISFIRSTSTEP || ISINITSTEP;
  if (ISINITSTEP) {
    s[0] = F;
    s[1] = RIPPLE;
    s[2] = Q;
  } else {
    // Each setting is compared on its own (no short cut), so every slot
    // follows its setting.
    const bool f_moved = moved(F, s[0]);
    const bool r_moved = moved(RIPPLE, s[1]);
    const bool q_moved = moved(Q, s[2]);
    design = design || f_moved || r_moved || q_moved;
  }
  std::int32_t setup = 0;
  if (design) {
    const double w = 2.0 * std::numbers::pi * F;
    CHLPFN(order, RIPPLE, w, Q, KIND, TYPE, g_den, g_num);
    std::copy(g_den, g_den + 11, s + 3);
    std::copy(g_num, g_num + 11, s + 14);
    std::fill(g_x0, g_x0 + kMaxOrder, 0.0);
    setup = 1;
  } else {
    std::copy(s + 3, s + 14, g_den);
    std::copy(s + 14, s + 25, g_num);
  }
  NEXC += kBcFilterSlots;
  TFDN10(order, g_num, g_den, g_x0, FORM, setup, U, Y);
}

void TFN_SCALED(const std::int32_t& N, const double* NUM, const double* DEN, const double* X0,
                const std::int32_t& FORM, const double& W, const double& U, double& Y) {
  constexpr std::string_view kName = "TFN_SCALED  ";
  const std::int32_t n = N;
  // Checked before the copies: the slots and work copies hold order 10.
  if (n < 0 || n > kMaxOrder) filters::order_overflow(kName);
  double* s = stor_slice<StorFamily::STOR>(kTfnScaledSlots);
  bool setup = ISFIRSTSTEP || ISINITSTEP;
  if (ISINITSTEP) {
    std::copy(NUM, NUM + n + 1, s);
    std::copy(DEN, DEN + n + 1, s + 11);
    s[22] = W;
  } else {
    for (std::int32_t k = 0; k <= n; ++k) {
      if (moved(NUM[k], s[k])) setup = true;
      if (moved(DEN[k], s[11 + k])) setup = true;
    }
    if (moved(W, s[22])) setup = true;
  }
  if (setup) {
    if (W == 0.0) {
      POSTMSG(MSGID1, MSGID2, 2, 1, "Frequency scale of the transfer function must not be zero");
      ABORTRUN(kName, 0);
    }
    std::copy(X0, X0 + kMaxOrder, g_x0);
    std::copy(NUM, NUM + kMaxOrder + 1, g_num);
    std::copy(DEN, DEN + kMaxOrder + 1, g_den);
    const std::int32_t lowpass = 1;
    POLY_FSCALE(n, W, lowpass, g_num, g_den);
    std::copy(g_num, g_num + 11, s + 23);
    std::copy(g_den, g_den + 11, s + 34);
  } else {
    std::copy(s + 23, s + 34, g_num);
    std::copy(s + 34, s + 45, g_den);
  }
  NEXC += kTfnScaledSlots;
  const std::int32_t flag = setup ? 1 : 0;
  TFDN10(n, g_num, g_den, g_x0, FORM, flag, U, Y);
}

void MATINV_LD(const double* A, const std::int32_t& N, const std::int32_t& LD, double* AINV) {
  const std::int32_t n = N;
  if (n < 1) return;
  if (n > kMaxOrder) filters::order_overflow("MATINV_LD   ");
  invert_ld(A, n, LD, AINV);
}

}  // namespace kalvo
