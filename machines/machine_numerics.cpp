// Machine numerics: Park transform, matrix copy, axis inductances, inverse
// and flux step.

#include "machines/machine_numerics.hpp"

#include <cmath>

#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr double kTwoPiBy3 = 2.094395102393195;
constexpr double kTwoThirds = 0.666666666666667;
constexpr double kOneThird = 0.333333333333333;
// Threshold for a value to count as zero: a diagonal entry at or under it calls for a row
// exchange, and a candidate row must exceed it.
constexpr double kTiny = 1e-20;

// Element (i, j), from 1, of a matrix with leading dimension 5.
constexpr int at(int i, int j) { return (j - 1) * kMachLd + (i - 1); }

// Rotor-circuit pairs and the position of their mutual leakage in P (from 1).
struct Mutual {
  // Circuit indices with r < c, and p, the position of their mutual leakage in P counted from 1,
  // so P[p - 1] is read.
  int r;
  int c;
  int p;
};
// Pairs with c > N are skipped: with N = 3 only (2, 3) through P7 is used, and with N = 4 also (2,
// 4) and (3, 4).
constexpr Mutual kMutuals[] = {{2, 3, 7}, {2, 4, 8}, {2, 5, 9}, {3, 4, 10}, {3, 5, 11}, {4, 5, 12}};

}  // namespace

// Cosines and sines of the three shifted angles are taken once for either direction. Forward at
// THETA = 0 with a = 1, b = c = -0.5: d = 2/3 (1 + 0.25 + 0.25) = 1, q = 0, zero = 0.
void PARK_DQ0(double* ABC, double* DQ0, const double& THETA, const std::int32_t& DIRECTION) {
  const double th = THETA;
  const double c0 = std::cos(th);
  const double c1 = std::cos(th - kTwoPiBy3);
  const double c2 = std::cos(th + kTwoPiBy3);
  const double s0 = std::sin(th);
  const double s1 = std::sin(th - kTwoPiBy3);
  const double s2 = std::sin(th + kTwoPiBy3);
  if (DIRECTION < 1) {
    const double d = DQ0[0];
    const double q = DQ0[1];
    const double z = DQ0[2];
    ABC[0] = c0 * d + s0 * q + z;
    ABC[1] = c1 * d + s1 * q + z;
    ABC[2] = c2 * d + s2 * q + z;
  } else {
    const double a = ABC[0];
    const double b = ABC[1];
    const double c = ABC[2];
    DQ0[0] = kTwoThirds * (c0 * a + c1 * b + c2 * c);
    DQ0[1] = kTwoThirds * (s0 * a + s1 * b + s2 * c);
    DQ0[2] = kOneThird * (a + b + c);
  }
}

void STOR_MATRIX(double* M, const std::int32_t& OFFSET, const std::int32_t& DIRECTION, const std::int32_t& N) {
  const std::int32_t n = N;
  const std::int32_t base = NEXC + OFFSET;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      // STOR is held row by row while M is by columns: with N = 2 and OFFSET 10, elements (1, 1),
      // (1, 2), (2, 1) sit at NEXC + 11, 12, 13.
      const std::int32_t slot = base + (i - 1) * n + j;
      if (DIRECTION < 1)
        M[at(i, j)] = STOR(slot);
      else
        STOR(slot) = M[at(i, j)];
    }
}

void INDUCMC_LMAT(const double* P, const double& WB, double* L, const std::int32_t& N) {
  const std::int32_t n = N;
  const double b = 1.0 / WB;
  // The magnetizing term P1 fills the upper triangle only, and the last loop mirrors it. Example N
  // = 2: L11 = (P1 + P2) / WB, L22 = (P1 + P3) / WB, L12 = P1 / WB.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) L[at(i, j)] = b * P[0];
  for (int k = 1; k <= n; ++k) L[at(k, k)] += b * P[k];
  for (const Mutual& m : kMutuals) {
    if (m.c > n) continue;
    const double x = b * P[m.p - 1];
    L[at(m.r, m.r)] += x;
    L[at(m.c, m.c)] += x;
    L[at(m.r, m.c)] += x;
  }
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i < j; ++i) L[at(j, i)] = L[at(i, j)];
}

void INDUCMC_INV(const double* A, double* AINV, const std::int32_t& N) {
  // Augmented matrix [A | I], 5 rows by 10 columns.
  static double w[kMachLd * 2 * kMachLd];
  const std::int32_t n = N;
  if (n < 1) return;
  auto W = [](int i, int j) -> double& { return w[(j - 1) * kMachLd + (i - 1)]; };
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      W(i, j) = A[at(i, j)];
      W(i, n + j) = i == j ? 1.0 : 0.0;
    }
  for (int k = 1; k <= n; ++k) {
    // Rows are exchanged only when the pivot is near zero, taking the first lower row with a
    // usable entry in column k; there is no search for the largest pivot.
    if (std::fabs(W(k, k)) <= kTiny) {
      int swap = 0;
      if (k < n)
        for (int j = k + 1; j <= n; ++j)
          if (std::fabs(W(j, k)) > kTiny) {
            swap = j;
            break;
          }
      if (swap == 0) {
        POSTMSG(MSGID1, MSGID2, 2, 1, "Unable to find the inverse of the matrix");
        ABORTRUN("INDUCMC", 0);
      }
      for (int c = k; c <= 2 * n; ++c) {
        const double t = W(k, c);
        W(k, c) = W(swap, c);
        W(swap, c) = t;
      }
    }
    const double pivot = W(k, k);
    // W(k, k) is never set to 1 and column k of the other rows is never zeroed; later steps touch
    // only columns beyond their own pivot, and the result is read from column n + 1 on.
    for (int c = k + 1; c <= 2 * n; ++c)
      if (std::fabs(W(k, c)) > kTiny) W(k, c) = W(k, c) / pivot;
    for (int i = 1; i <= n; ++i) {
      if (i == k) continue;
      const double f = W(i, k);
      for (int c = k + 1; c <= 2 * n; ++c) W(i, c) = W(i, c) - f * W(k, c);
    }
  }
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) AINV[at(i, j)] = W(i, n + j);
}

void INDUCMC_INTEG(const double* R, const double& X0, const double* GAM, double* PSID, double* PSIQ,
                   double& PSI0, const double* FD, const double* FQ, const double& F0, const double& W,
                   const double* V, const double& WB, const double& VDR, const double& VQR,
                   const std::int32_t& N) {
  static double pd[kMachLd];
  static double pq[kMachLd];
  static double fdp[kMachLd];
  static double fqp[kMachLd];
  const std::int32_t n = N;
  const double h = DELT;
  for (int k = 0; k < n; ++k) {
    pd[k] = PSID[k] + h * FD[k];
    pq[k] = PSIQ[k] + h * FQ[k];
  }
  for (int i = 1; i <= n; ++i) {
    double id = 0.0;
    double iq = 0.0;
    for (int j = 1; j <= n; ++j) {
      id += GAM[at(i, j)] * pd[j - 1];
      iq += GAM[at(i, j)] * pq[j - 1];
    }
    fdp[i - 1] = -R[i - 1] * id;
    fqp[i - 1] = -R[i - 1] * iq;
  }
  // Zero-sequence current from the predicted flux, i0 = WB psi0 / X0.
  const double i0 = WB * (PSI0 + h * F0) / X0;
  const double w = W;
  const double wb = WB;
  // Speed voltages couple the axes at the predicted fluxes, with opposite signs.
  fdp[0] += V[0] - pq[0] * w * wb;
  fqp[0] += V[1] + pd[0] * w * wb;
  if (n >= 2) {
    fdp[1] += VDR;
    fqp[1] += VQR;
  }
  for (int k = 0; k < n; ++k) {
    // Trapezoidal corrector: with h = 0.01 and both derivatives equal to 2, PSID changes by 0.5 x
    // 0.01 x 4 = 0.02.
    PSID[k] += 0.5 * h * (FD[k] + fdp[k]);
    PSIQ[k] += 0.5 * h * (FQ[k] + fqp[k]);
  }
  PSI0 += 0.5 * h * (F0 + V[2] - R[0] * i0);
}

}  // namespace kalvo
