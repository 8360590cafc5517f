// Companion matrices of coupled windings and their share of the nodal
// conductance matrix.
//
// With the trapezoidal rule the winding currents of transformer n obey
// i(t) = Y v(t) + h(t), h(t) = Y v(t - DELT) + (I - 2 Y R) i(t - DELT), and
// Y = (R + 2L/DELT)^-1 for windings given by inductances. The record being
// read is built in the work matrices TFWMAT1 .. TFWMAT5: at the end TFWMAT1
// holds Y and TFWMAT5 holds R, which a following repeat record reuses.
#include <cmath>

#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s4.hpp"
#include "transformers/transformers.hpp"

namespace kalvo::transformers {

namespace {

// Both (j, w) and (w, j) of a matrix.
template <class M>
void put_sym(M& m, std::int32_t j, std::int32_t w, double x) {
  m(j, w) = x;
  m(w, j) = x;
}
void put_sym3(Array<double, 3>& m, std::int32_t j, std::int32_t w, std::int32_t n, double x) {
  m(j, w, n) = x;
  m(w, j, n) = x;
}

// Y of the inverse inductance kind with resistance: with R in TFWMAT5 and
// G' = (DELT/2) G in TFWMAT4, Y = G' (I - (I + R G')^-1 R G').
bool inverse_with_resistance(std::int32_t n, std::int32_t N) {
  matmul(TFWMAT5, TFWMAT4, TFWMAT3, N);
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t i = 1; i <= N; ++i) TFWMAT2(i, j) = TFWMAT3(i, j) + (i == j ? 1.0 : 0.0);
  if (!sweep_invert(TFWMAT2, N)) return false;
  matmul(TFWMAT2, TFWMAT3, TFWMAT1, N);
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t i = 1; i <= N; ++i) TFWMAT3(i, j) = -TFWMAT1(i, j) + (i == j ? 1.0 : 0.0);
  matmul(TFWMAT4, TFWMAT3, TFWMAT1, N);
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t i = 1; i <= N; ++i) TFMAT4(i, j, n) = TFWMAT4(i, j);
  return true;
}

}  // namespace

// C = A B over the leading N x N block with 1-based indices. C is written while A and B are still
// read, so it must be an array other than both, as in every call here.
void matmul(const Array<double, 2>& A, const Array<double, 2>& B, Array<double, 2>& C, std::int32_t N) {
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t i = 1; i <= N; ++i) {
      double s = 0.0;
      for (std::int32_t k = 1; k <= N; ++k) s += A(i, k) * B(k, j);
      C(i, j) = s;
    }
}

// Gauss-Jordan sweep in place. Each diagonal pivot in turn scales its row and column by 1/p and
// updates the rest, leaving -A^-1, which the final loop negates. No rows are exchanged, so a pivot
// that is non-finite or below tiny after the earlier sweeps returns false with A half swept.
// Example: diag(2, 4) becomes diag(-0.5, -0.25), then diag(0.5, 0.25).
bool sweep_invert(Array<double, 2>& A, std::int32_t N, double tiny) {
  for (std::int32_t k = 1; k <= N; ++k) {
    const double p = A(k, k);
    if (!std::isfinite(p) || std::fabs(p) < tiny) return false;
    const double akk = -1.0 / p;
    A(k, k) = akk;
    for (std::int32_t m = 1; m <= N; ++m) {
      if (m == k) continue;
      const double amk = A(m, k);
      for (std::int32_t i = 1; i <= N; ++i) {
        if (i == k) continue;
        A(m, i) = A(m, i) + akk * A(k, i) * amk;
      }
    }
    for (std::int32_t m = 1; m <= N; ++m) {
      if (m == k) continue;
      A(k, m) = -akk * A(k, m);
      A(m, k) = -akk * A(m, k);
    }
  }
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t i = 1; i <= N; ++i) A(i, j) = -A(i, j);
  return true;
}

void start_record() {
  TFWMAT4.fill(0.0);
  TFWMAT5.fill(0.0);
  TFWORK.fill(0.0);
}

// Fills row w for j = 1..w, mirrored into column w, from the pairs TFWORK(2j-1), TFWORK(2j). For
// inductances TFWMAT1 gets R + 2L/DELT for finish_record to invert: r = 0.1, l = 0.01 and DELT =
// 1e-4 give 0.1 + 200 = 200.1. Returns false only when the resistive inverse kind cannot form Y.
bool fill_row(Kind kind, std::int32_t n, std::int32_t w, std::int32_t nwdg) {
  const double dt = DELT;
  for (std::int32_t j = 1; j <= w; ++j) {
    switch (kind) {
      case Kind::Inductance: {
        const double r = TFWORK(2 * j - 1);
        const double l = TFWORK(2 * j);
        const double x = (2.0 * l) / dt;
        put_sym(TFWMAT5, j, w, r);
        put_sym(TFWMAT4, j, w, r + x);
        put_sym(TFWMAT1, j, w, r + x);
        put_sym3(TFMAT3, j, w, n, r);
        put_sym3(TFMAT4, j, w, n, x);
        break;
      }
      case Kind::InverseResistance: {
        const double r = TFWORK(2 * j - 1);
        const double g = TFWORK(2 * j);
        put_sym(TFWMAT5, j, w, r);
        put_sym(TFWMAT4, j, w, dt * 0.5 * g);
        put_sym3(TFMAT3, j, w, n, r);
        // Y needs the whole matrix, so it is formed once, at the last entry of row nwdg; rows must
        // come in order, with row nwdg last.
        if (w == nwdg && j == nwdg && !inverse_with_resistance(n, nwdg)) return false;
        break;
      }
      case Kind::Inverse: {
        // TFWMAT4(j, w) must already hold the entry of G; without resistance Y is (DELT/2) G.
        const double g = TFWMAT4(j, w);
        const double gh = dt * 0.5 * g;
        put_sym(TFWMAT5, j, w, 0.0);
        put_sym(TFWMAT4, j, w, g);
        put_sym(TFWMAT1, j, w, gh);
        put_sym3(TFMAT3, j, w, n, 0.0);
        put_sym3(TFMAT4, j, w, n, gh);
        break;
      }
      case Kind::Saturable:
        break;
    }
  }
  return true;
}

void fill_saturable(std::int32_t n, std::int32_t nwdg) {
  const double dt = DELT;
  for (std::int32_t w = 1; w <= nwdg; ++w)
    for (std::int32_t j = 1; j <= w; ++j) {
      const double gh = dt * 0.5 * TFWMAT4(j, w);
      put_sym(TFWMAT5, j, w, 0.0);
      put_sym(TFWMAT1, j, w, gh);
      put_sym3(TFMAT3, j, w, n, 0.0);
      put_sym3(TFMAT4, j, w, n, gh);
    }
}

// Copies row w of transformer n-1's TFMAT3 and TFMAT4, so n must be at least 2. For inductances
// TFWMAT1 is restored from TFWMAT4, which still holds R + 2L/DELT because only TFWMAT1 was
// inverted; for the other kinds TFWMAT1 still holds Y.
void repeat_row(bool inductance, std::int32_t n, std::int32_t w) {
  for (std::int32_t j = 1; j <= w; ++j) {
    put_sym3(TFMAT4, j, w, n, TFMAT4(j, w, n - 1));
    put_sym3(TFMAT3, j, w, n, TFMAT3(j, w, n - 1));
    if (inductance) {
      TFWMAT1(j, w) = TFWMAT4(j, w);
      TFWMAT1(w, j) = TFWMAT4(w, j);
    }
  }
}

// Scalar example: R = 0.1 and R + 2L/DELT = 200.1 give Y ≈ 0.0049975 and TFMAT2 = 1 - 2 Y R ≈
// 0.9990. A failed inversion or a non-finite entry returns false before stamp, though the slices
// of TFYMAT and TFMAT2 may already be written.
bool finish_record(bool inductance, std::int32_t n, std::int32_t ss) {
  const std::int32_t N = TFNWDG(n);
  if (inductance && !sweep_invert(TFWMAT1, N)) return false;
  // TFYMAT = Y R first, for I - 2 Y R; then Y itself.
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t i = 1; i <= N; ++i) {
      double yr = 0.0;
      for (std::int32_t k = 1; k <= N; ++k) yr += TFWMAT1(i, k) * TFWMAT5(k, j);
      TFYMAT(i, j, n) = yr;
    }
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t i = 1; i <= N; ++i) {
      // Each entry is read as Y R before it is overwritten with Y, so these two lines must stay in
      // this order.
      TFMAT2(i, j, n) = -2.0 * TFYMAT(i, j, n) + (i == j ? 1.0 : 0.0);
      TFYMAT(i, j, n) = TFWMAT1(i, j);
    }
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t i = 1; i <= N; ++i)
      if (!std::isfinite(TFYMAT(i, j, n)) || !std::isfinite(TFMAT2(i, j, n))) return false;
  return stamp(n, ss);
}

// Adds transformer n's winding admittances into the nodal matrix of subsystem ss. Node 0 is the
// reference and gets no entry. The off-diagonal entries written are marked present in the map; the
// diagonal ones are not.
bool stamp(std::int32_t n, std::int32_t ss) {
  const std::int32_t N = TFNWDG(n);
  const GmView gm = GETGM(ss);
  const MapView map = GETGMMAP(ss);
  const auto mark = [&](std::int32_t a, std::int32_t b) { map(a, b) = MAP_PRESENT; };
  // All windings are checked first, so a winding with both ends at the reference returns false
  // before gm changes.
  for (std::int32_t k = 1; k <= N; ++k) {
    const std::int32_t f = TFNODEF(k, n);
    const std::int32_t t = TFNODET(k, n);
    if (f == 0 && t == 0) return false;
  }
  for (std::int32_t k = 1; k <= N; ++k) {
    const std::int32_t f = TFNODEF(k, n);
    const std::int32_t t = TFNODET(k, n);
    const double own = TFYMAT(k, k, n);
    if (f == 0) {
      gm(t, t) += own;
    } else if (t == 0) {
      gm(f, f) += own;
    } else {
      gm(f, t) += own;
      gm(t, f) += own;
      mark(f, t);
      mark(t, f);
    }
    // Mutual term of windings k and m: on row f it is subtracted at m's from-node and added at m's
    // to-node, with opposite signs on row t. An end at the reference folds into the row's own
    // diagonal, and an end on the row's own node adds nothing.
    for (std::int32_t m = 1; m <= N; ++m) {
      if (m == k) continue;
      const std::int32_t f2 = TFNODEF(m, n);
      const std::int32_t t2 = TFNODET(m, n);
      const double y = TFYMAT(k, m, n);
      if (f != 0) {
        if (f2 == 0) {
          gm(f, f) -= y;
        } else if (f2 != f) {
          gm(f, f2) -= y;
          mark(f, f2);
        }
        if (t2 == 0) {
          gm(f, f) += y;
        } else if (t2 != f) {
          gm(f, t2) += y;
          mark(f, t2);
        }
      }
      if (t != 0) {
        if (f2 == 0) {
          gm(t, t) += y;
        } else if (f2 != t) {
          gm(t, f2) += y;
          mark(t, f2);
        }
        if (t2 == 0) {
          gm(t, t) -= y;
        } else if (t2 != t) {
          gm(t, t2) -= y;
          mark(t, t2);
        }
      }
    }
  }
  return true;
}

}  // namespace kalvo::transformers
