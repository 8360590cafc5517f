// The constants of an MFDTD line's convolution, the inverse of its update
// matrices, and the per-segment convolution step.
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "include/nd.hpp"
#include "include/s2.hpp"
#include "lines/mfdtd.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

// target(i, j) = Re sum over p of Ai(i, j, p, m) c_p, the sum taken pole
// by pole in order.
template <class Target>
void residue_sum(std::int32_t np, std::int32_t n, std::int32_t m, const std::vector<Complex>& c, Target target) {
  // Fills the N x N block column by column, each entry the real part of a complex sum over the NP
  // poles, with c read at p - 1; with NP = 0 every entry becomes 0.
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i) {
      Complex t{};
      for (std::int32_t p = 1; p <= np; ++p) t += Ai(i, j, p, m) * c[static_cast<std::size_t>(p - 1)];
      target(i, j) = t.real();
    }
}

// The scalar of each pole for one of the residue sums.
template <class F>
std::vector<Complex> per_pole(std::int32_t np, std::int32_t m, F f) {
  // A negative pole count gives an empty vector rather than a wrapped size_t; the loop then does
  // nothing.
  std::vector<Complex> c(static_cast<std::size_t>(np > 0 ? np : 0));
  for (std::int32_t p = 1; p <= np; ++p) c[static_cast<std::size_t>(p - 1)] = f(Alpha(p, m));
  return c;
}

// q = (1 + 1/z) - exp(z)/z
Complex q_of(Complex z, Complex e) { return (1.0 + 1.0 / z) - e / z; }

// Posts the message and stops the run under the name MMAT_INV; it never returns, so callers can
// use it where a return would otherwise be needed.
[[noreturn]] void singular() {
  POSTMSG(0, 0, 2, 1, "Singular matrix encountered in MFDTD");
  ABORTRUN("MMAT_INV", 0);
}

}  // namespace

// MFWMAT1(i, j) = Re sum_p Ai(i, j, p, m) / Alpha(p, m); with one pole, Alpha = -2 and Ai = 4 give
// -2.
void MF_RESDC(const std::int32_t& NP, const std::int32_t& N, const std::int32_t& m) {
  const auto c = per_pole(NP, m, [](Complex a) { return 1.0 / a; });
  residue_sum(NP, N, m, c, [](std::int32_t i, std::int32_t j) -> double& { return MFWMAT1(i, j); });
}

// Each pole's scalar is q(z) / z / alpha with z = alpha DT. The block goes to Zeta1(:, :, m),
// which line_step adds to Xhi1 before it multiplies the older history current.
void MF_ZETA1(const std::int32_t& NP, const std::int32_t& N, const double& DT, const std::int32_t& m) {
  const auto c = per_pole(NP, m, [&](Complex a) {
    const Complex z = a * DT;
    return q_of(z, std::exp(z)) / z / a;
  });
  residue_sum(NP, N, m, c, [&](std::int32_t i, std::int32_t j) -> double& { return Zeta1(i, j, m); });
}

// Each pole's scalar is (exp(z) - 1) / z / alpha; with alpha = -1 and DT = 1, z = -1 and the
// scalar is (0.368 - 1) / -1 / -1 = -0.632.
void MF_XHI1(const std::int32_t& NP, const std::int32_t& N, const double& DT, const std::int32_t& m) {
  const auto c = per_pole(NP, m, [&](Complex a) {
    const Complex z = a * DT;
    return (std::exp(z) - 1.0) / z / a;
  });
  residue_sum(NP, N, m, c, [&](std::int32_t i, std::int32_t j) -> double& { return Xhi1(i, j, m); });
}

// One real value per pole, not a matrix: the real part of q(z) exp(z) / z. MF_CONV reads it as the
// weight of 2 I2 - I1 - I3.
void MF_ZETA2(const std::int32_t& NP, const double& DT, const std::int32_t& m) {
  for (std::int32_t p = 1; p <= NP; ++p) {
    const Complex z = Alpha(p, m) * DT;
    const Complex e = std::exp(z);
    Zeta2(p, m) = ((q_of(z, e) * e) / z).real();
  }
}

// The real part of exp(z) (exp(z) - 1) / z per pole; MF_CONV weights I2 - I3 with it.
void MF_XHI2(const std::int32_t& NP, const double& DT, const std::int32_t& m) {
  for (std::int32_t p = 1; p <= NP; ++p) {
    const Complex z = Alpha(p, m) * DT;
    const Complex e = std::exp(z);
    Xhi2(p, m) = ((std::exp(2.0 * z) - e) / z).real();
  }
}

// Gauss-Jordan inversion with full pivoting of the block A(:, :, m), done on a column-major copy
// w. The block is written back only at the end, and any singular case stops the run before that.
// With N < 1, A is left as it is.
void MMAT_INV(Array<double, 3>& A, const std::int32_t& N, const std::int32_t& m) {
  const std::int32_t n = N;
  if (n < 1) return;
  // Maps 1-based (row, column) to the column-major position in w.
  const auto at = [n](std::int32_t r, std::int32_t c) { return static_cast<std::size_t>((c - 1) * n + (r - 1)); };
  std::vector<double> w(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  std::vector<int> used(static_cast<std::size_t>(n), 0);
  std::vector<std::int32_t> pivot_row(static_cast<std::size_t>(n)), pivot_col(static_cast<std::size_t>(n));
  for (std::int32_t c = 1; c <= n; ++c)
    for (std::int32_t r = 1; r <= n; ++r) w[at(r, c)] = A(r, c, m);
  // One counter serves rows and columns: after the swap, a pivot of column c sits in row c, so a
  // counter of 1 marks both as used.
  const auto count = [&](std::int32_t k) -> int& { return used[static_cast<std::size_t>(k - 1)]; };

  // Each pass takes the largest magnitude among the rows and columns not yet used. A column
  // counted twice means the pivots repeat, which is treated as singular.
  for (std::int32_t pass = 1; pass <= n; ++pass) {
    double big = 0.0;
    std::int32_t r = 0, c = 0;
    for (std::int32_t j = 1; j <= n; ++j) {
      if (count(j) == 1) continue;
      for (std::int32_t k = 1; k <= n; ++k) {
        if (count(k) == 0) {
          // Equal magnitudes: the candidate found later wins.
          if (std::fabs(w[at(j, k)]) >= big) {
            big = std::fabs(w[at(j, k)]);
            r = j;
            c = k;
          }
        } else if (count(k) > 1) {
          singular();
        }
      }
    }
    // Only a non-finite block leaves no candidate at all.
    if (c == 0) singular();
    ++count(c);
    // Brings the pivot onto the diagonal and records the pair so the matching column swap can be
    // undone afterwards.
    if (r != c)
      for (std::int32_t k = 1; k <= n; ++k) std::swap(w[at(r, k)], w[at(c, k)]);
    pivot_row[static_cast<std::size_t>(pass - 1)] = r;
    pivot_col[static_cast<std::size_t>(pass - 1)] = c;
    if (w[at(c, c)] == 0.0) singular();
    // Setting the diagonal to 1 before scaling leaves 1 / pivot there, so the inverse builds up in
    // the same storage.
    const double s = 1.0 / w[at(c, c)];
    w[at(c, c)] = 1.0;
    for (std::int32_t k = 1; k <= n; ++k) w[at(c, k)] *= s;
    // Clears column c from every other row; each cleared entry ends as -d / pivot, the inverse's
    // value at that place.
    for (std::int32_t l = 1; l <= n; ++l) {
      if (l == c) continue;
      const double d = w[at(l, c)];
      w[at(l, c)] = 0.0;
      for (std::int32_t k = 1; k <= n; ++k) w[at(l, k)] -= w[at(c, k)] * d;
    }
  }
  // Undoes the row interchanges in reverse order as column interchanges of the inverse.
  for (std::int32_t l = n; l >= 1; --l) {
    const std::int32_t r = pivot_row[static_cast<std::size_t>(l - 1)];
    const std::int32_t c = pivot_col[static_cast<std::size_t>(l - 1)];
    if (r != c)
      for (std::int32_t k = 1; k <= n; ++k) std::swap(w[at(k, r)], w[at(k, c)]);
  }
  for (std::int32_t c = 1; c <= n; ++c)
    for (std::int32_t r = 1; r <= n; ++r) A(r, c, m) = w[at(r, c)];
}

// Advances each pole's state per conductor, psi = exp(alpha DELT) psi + (2 I2 - I1 - I3) Zeta2 +
// (I2 - I3) Xhi2, and then forms MFW6. For example, I1 = 1, I2 = 2 and I3 = 3 give a first weight
// of 0 and a second of -1, so the state gains -Xhi2.
void MF_CONV(const std::int32_t& NP, const std::int32_t& N, const Array<double, 1>& I1, const Array<double, 1>& I2,
             const Array<double, 1>& I3, const double& DELT, const std::int32_t& m) {
  // The states are advanced in place: each one depends only on itself and
  // the currents, and the combination reads them all afterwards.
  for (std::int32_t i = 1; i <= N; ++i) MFW6(i) = 0.0;
  for (std::int32_t p = 1; p <= NP; ++p) {
    const Complex e = std::exp(Alpha(p, m) * DELT);
    const double zeta2 = Zeta2(p, m);
    const double xhi2 = Xhi2(p, m);
    for (std::int32_t i = 1; i <= N; ++i) {
      Complex t = e * MFWPSI(i, p);
      t += (2.0 * I2(i) - I1(i) - I3(i)) * zeta2 + (I2(i) - I3(i)) * xhi2;
      MFWPSI(i, p) = t;
    }
  }
  for (std::int32_t i = 1; i <= N; ++i) {
    Complex s{};
    for (std::int32_t p = 1; p <= NP; ++p) {
      Complex a{};
      for (std::int32_t j = 1; j <= N; ++j) a += Ai(i, j, p, m) * MFWPSI(j, p);
      // Dividing by alpha matches the 1 / alpha that MF_RESDC puts into MFWMAT1.
      s += a / Alpha(p, m);
    }
    MFW6(i) = s.real();
  }
}

}  // namespace kalvo
