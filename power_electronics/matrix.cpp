// Dense matrix inversion and product.
//
// The elimination negates every line that an exchange moves away from the
// pivot position, so that the product of the pivots is the determinant with
// its sign; the exchanges made after the last stage undo the pivoting on the
// inverse with the same negation rule.

#include "power_electronics/matrix.hpp"

#include <cmath>
#include <cstddef>

namespace kalvo {

namespace {

// Element (i, j), both from 1, of a column-stored n x n matrix.
struct ColMajor {
  double* a;
  std::int32_t n;
  double& operator()(std::int32_t i, std::int32_t j) const noexcept {
    return a[static_cast<std::ptrdiff_t>(j - 1) * n + (i - 1)];
  }
};

}  // namespace

void MATINV_INPL(double* A, const std::int32_t& /*NW*/, const std::int32_t& N, double& DET, std::int32_t* IP,
                 std::int32_t* JP) {
  const std::int32_t n = N;
  DET = 1.0;
  if (n < 1) return;
  const ColMajor a{A, n};
  for (std::int32_t k = 1; k <= n; ++k) {
    // Pivot: the first element of largest magnitude met column by column,
    // row by row in the remaining block; a value that is not a number never
    // replaces the candidate.
    std::int32_t lk = k;
    std::int32_t mk = k;
    double p = a(k, k);
    for (std::int32_t j = k; j <= n; ++j) {
      for (std::int32_t i = k; i <= n; ++i) {
        if (std::fabs(p) - std::fabs(a(i, j)) < 0.0) {
          p = a(i, j);
          lk = i;
          mk = j;
        }
      }
    }
    IP[k - 1] = lk;
    JP[k - 1] = mk;
    if (lk > k) {
      for (std::int32_t c = 1; c <= n; ++c) {
        const double old = a(k, c);
        a(k, c) = a(lk, c);
        a(lk, c) = -old;
      }
    }
    if (mk > k) {
      for (std::int32_t r = 1; r <= n; ++r) {
        const double old = a(r, k);
        a(r, k) = a(r, mk);
        a(r, mk) = -old;
      }
    }
    if (p == 0.0) {
      DET = 0.0;
      return;
    }
    for (std::int32_t r = 1; r <= n; ++r)
      if (r != k) a(r, k) = a(r, k) / (-p);
    for (std::int32_t c = 1; c <= n; ++c) {
      if (c == k) continue;
      const double akc = a(k, c);
      for (std::int32_t r = 1; r <= n; ++r)
        if (r != k) a(r, c) = a(r, k) * akc + a(r, c);
    }
    for (std::int32_t c = 1; c <= n; ++c)
      if (c != k) a(k, c) = a(k, c) / p;
    DET = DET * p;
    a(k, k) = 1.0 / p;
  }
  for (std::int32_t k = n - 1; k >= 1; --k) {
    const std::int32_t lk = IP[k - 1];
    const std::int32_t mk = JP[k - 1];
    if (lk > k) {
      for (std::int32_t r = 1; r <= n; ++r) {
        const double old = a(r, k);
        a(r, k) = -a(r, lk);
        a(r, lk) = old;
      }
    }
    if (mk > k) {
      for (std::int32_t c = 1; c <= n; ++c) {
        const double old = a(k, c);
        a(k, c) = -a(mk, c);
        a(mk, c) = old;
      }
    }
  }
}

void MATINV(const double* A, double* AINV, const std::int32_t& N, const std::int32_t& /*NW*/, double* W,
            std::int32_t* IP, std::int32_t* JP) {
  const std::int32_t n = N;
  if (n < 1) {
    MATDET = 1.0;
    return;
  }
  // The elimination runs on the transpose, so its pivot search meets the
  // elements of A row by row.
  const std::ptrdiff_t sn = n;
  for (std::ptrdiff_t j = 0; j < sn; ++j)
    for (std::ptrdiff_t i = 0; i < sn; ++i) W[j * sn + i] = A[i * sn + j];
  const std::int32_t nw = n * n;
  MATINV_INPL(W, nw, n, MATDET, IP, JP);
  for (std::ptrdiff_t j = 0; j < sn; ++j)
    for (std::ptrdiff_t i = 0; i < sn; ++i) AINV[j * sn + i] = W[i * sn + j];
}

void MATMULT(const double* A, const double* B, const std::int32_t& M, const std::int32_t& K,
             const std::int32_t& N, double* C, const double& ALPHA) {
  const std::int32_t m = M;
  const std::int32_t kk = K;
  const std::int32_t n = N;
  const double alpha = ALPHA;
  for (std::int32_t i = 0; i < m; ++i) {
    for (std::int32_t j = 0; j < n; ++j) C[static_cast<std::ptrdiff_t>(j) * m + i] = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
      double s = 0.0;
      for (std::int32_t l = 0; l < kk; ++l)
        s += (A[static_cast<std::ptrdiff_t>(l) * m + i] * alpha) * B[static_cast<std::ptrdiff_t>(j) * kk + l];
      C[static_cast<std::ptrdiff_t>(j) * m + i] += s;
    }
  }
}

}  // namespace kalvo
