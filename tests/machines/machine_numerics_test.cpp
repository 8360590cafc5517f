// Machine numerics: the Park transform against balanced sets, the matrix
// copy layout, axis inductances from their definition, the inverse against
// the identity, and the flux step against the closed-form solution of
// linear flux equations.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "../network/net_test_util.hpp"
#include "machines/machine_numerics.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kPi = std::numbers::pi;
using Mat = std::array<double, 25>;

double& E(Mat& m, int i, int j) { return m[(j - 1) * 5 + (i - 1)]; }

class MachineNumerics : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    begin_case({.nodes = 2, .branches = 2, .stor = 200}, 50e-6);
    end_case();
  }
};

TEST_F(MachineNumerics, ParkOfPhaseSets) {
  struct Row {
    std::array<double, 3> abc;
    std::array<double, 3> dq0;
  };
  const Row rows[] = {
      {{1.0, -0.5, -0.5}, {1.0, 0.0, 0.0}},
      {{0.0, -1.0, 1.0}, {0.0, 2.0 / std::sqrt(3.0), 0.0}},
      {{2.0, 2.0, 2.0}, {0.0, 0.0, 2.0}},
  };
  for (const Row& row : rows) {
    std::array<double, 3> abc = row.abc;
    std::array<double, 3> dq0{9.0, 9.0, 9.0};
    PARK_DQ0(abc.data(), dq0.data(), 0.0, 1);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(dq0[k], row.dq0[k], 1e-14);
    std::array<double, 3> back{};
    PARK_DQ0(back.data(), dq0.data(), 0.0, 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], row.abc[k], 1e-14);
  }
  // A balanced set of amplitude 3 lagging the rotor by 0.4 rad, at an
  // arbitrary rotor angle: d = 3 cos 0.4, q = 3 sin 0.4 (q along sin).
  const double th = 2.3;
  std::array<double, 3> abc{3.0 * std::cos(th - 0.4), 3.0 * std::cos(th - 0.4 - 2 * kPi / 3),
                            3.0 * std::cos(th - 0.4 + 2 * kPi / 3)};
  std::array<double, 3> dq0{};
  PARK_DQ0(abc.data(), dq0.data(), th, 2);
  EXPECT_NEAR(dq0[0], 3.0 * std::cos(0.4), 1e-13);
  EXPECT_NEAR(dq0[1], 3.0 * std::sin(0.4), 1e-13);
  EXPECT_NEAR(dq0[2], 0.0, 1e-14);
}

TEST_F(MachineNumerics, StorMatrixRowByRow) {
  NEXC = 10;
  Mat m{};
  m.fill(-7.0);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) E(m, i, j) = 10.0 * i + j;
  STOR_MATRIX(m.data(), 55, 1, 3);
  EXPECT_EQ(NEXC, 10);
  EXPECT_EQ(STOR(10 + 55), 0.0);
  const double rows[9] = {11, 12, 13, 21, 22, 23, 31, 32, 33};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(STOR(10 + 56 + k), rows[k]);
  EXPECT_EQ(STOR(10 + 65), 0.0);
  Mat back{};
  back.fill(-1.0);
  STOR_MATRIX(back.data(), 55, 0, 3);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j)
      EXPECT_EQ(E(back, i, j), (i <= 3 && j <= 3) ? 10.0 * i + j : -1.0) << i << "," << j;
}

// L(i, j) = (P1 + [i = j] P(i+1) + leakage shared by i and j) / wb, from the
// list of rotor-circuit pairs.
double ExpectedL(const std::array<double, 12>& p, double wb, int n, int i, int j) {
  struct Pair {
    int r, c, p;
  };
  const Pair pairs[] = {{2, 3, 7}, {2, 4, 8}, {2, 5, 9}, {3, 4, 10}, {3, 5, 11}, {4, 5, 12}};
  double x = p[0] + (i == j ? p[i] : 0.0);
  for (const Pair& q : pairs) {
    if (q.c > n) continue;
    if (i == j && (q.r == i || q.c == i)) x += p[q.p - 1];
    if (i != j && ((q.r == i && q.c == j) || (q.r == j && q.c == i))) x += p[q.p - 1];
  }
  return x / wb;
}

TEST_F(MachineNumerics, AxisInductanceMatrix) {
  const std::array<double, 12> p{3.0, 0.1, 0.12, 0.2, 0.3, 0.4, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06};
  const double wb = 376.99111843077515;
  for (int n = 1; n <= 5; ++n) {
    Mat l{};
    l.fill(-5.0);
    INDUCMC_LMAT(p.data(), wb, l.data(), n);
    for (int i = 1; i <= 5; ++i)
      for (int j = 1; j <= 5; ++j) {
        if (i <= n && j <= n)
          EXPECT_NEAR(E(l, i, j), ExpectedL(p, wb, n, i, j), 1e-15) << n << ":" << i << "," << j;
        else
          EXPECT_EQ(E(l, i, j), -5.0);
      }
  }
  // Two circuits: [[P1 + P2, P1], [P1, P1 + P3]] / wb.
  Mat l{};
  INDUCMC_LMAT(p.data(), wb, l.data(), 2);
  EXPECT_DOUBLE_EQ(E(l, 1, 1), 3.1 / wb);
  EXPECT_DOUBLE_EQ(E(l, 1, 2), 3.0 / wb);
  EXPECT_DOUBLE_EQ(E(l, 2, 2), 3.12 / wb);
}

double IdentityError(Mat a, Mat x, int n) {
  double worst = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0.0;
      for (int k = 1; k <= n; ++k) s += E(a, i, k) * E(x, k, j);
      worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
    }
  return worst;
}

TEST_F(MachineNumerics, InverseWithRowExchange) {
  const std::array<double, 12> p{3.0, 0.1, 0.12, 0.2, 0.3, 0.4, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06};
  Mat l{};
  INDUCMC_LMAT(p.data(), 1.0, l.data(), 5);
  Mat inv{};
  INDUCMC_INV(l.data(), inv.data(), 5);
  EXPECT_LT(IdentityError(l, inv, 5), 1e-12);

  // Zero first pivot: rows 1 and 2 exchanged.
  Mat a{};
  E(a, 1, 1) = 0.0, E(a, 1, 2) = 2.0, E(a, 1, 3) = 1.0;
  E(a, 2, 1) = 3.0, E(a, 2, 2) = 1.0, E(a, 2, 3) = 0.0;
  E(a, 3, 1) = 1.0, E(a, 3, 2) = 0.0, E(a, 3, 3) = 4.0;
  Mat ai{};
  INDUCMC_INV(a.data(), ai.data(), 3);
  EXPECT_LT(IdentityError(a, ai, 3), 1e-14);
  EXPECT_EQ(E(a, 1, 1), 0.0);  // the argument is not changed

  // Order 0: untouched.
  Mat untouched{};
  untouched.fill(8.0);
  INDUCMC_INV(a.data(), untouched.data(), 0);
  EXPECT_EQ(untouched[0], 8.0);
}

TEST_F(MachineNumerics, SingularMatrixStops) {
  Mat a{};
  E(a, 1, 1) = 1.0, E(a, 1, 2) = 2.0;
  E(a, 2, 1) = 2.0, E(a, 2, 2) = 4.0;  // last pivot 0
  Mat ai{};
  Stop s = capture_stop([&] { INDUCMC_INV(a.data(), ai.data(), 2); });
  EXPECT_TRUE(s.stopped);
  EXPECT_TRUE(s.has("Unable to find the inverse of the matrix")) << s.out;
  EXPECT_TRUE(s.has("INDUCMC")) << s.out;
}

TEST_F(MachineNumerics, FluxStepAtRest) {
  const double r[2] = {0.0, 0.0};
  Mat g{};
  E(g, 1, 1) = 2.0, E(g, 2, 2) = 3.0, E(g, 1, 2) = E(g, 2, 1) = -1.0;
  double psid[2] = {0.7, -0.2};
  double psiq[2] = {0.1, 0.4};
  double psi0 = 0.05;
  const double fd[2] = {0.0, 0.0};
  const double fq[2] = {0.0, 0.0};
  const double v[3] = {0.0, 0.0, 0.0};
  INDUCMC_INTEG(r, 0.1, g.data(), psid, psiq, psi0, fd, fq, 0.0, 0.0, v, 377.0, 0.0, 0.0, 2);
  EXPECT_EQ(psid[0], 0.7);
  EXPECT_EQ(psid[1], -0.2);
  EXPECT_EQ(psiq[0], 0.1);
  EXPECT_EQ(psiq[1], 0.4);
  EXPECT_EQ(psi0, 0.05);
}

// One circuit at rest, dpsi/dt = v - R G psi, and the zero sequence,
// dpsi0/dt = v0 - R wb psi0 / X0: many steps against the exponential
// solution; a lossless circuit turning at speed w: the flux vector turns at
// w wb (its length kept to second order in the step).
TEST_F(MachineNumerics, FluxStepFollowsClosedForms) {
  DELT = 1e-4;
  const double wb = 100.0;
  const double rr[1] = {0.5};
  Mat g{};
  E(g, 1, 1) = 40.0;
  const double x0 = 2.0;
  const double v[3] = {1.0, -2.0, 0.3};
  double psid[1] = {0.0}, psiq[1] = {0.0}, psi0 = 0.0;
  const double a = rr[0] * 40.0;
  const double a0 = rr[0] * wb / x0;
  const int steps = 2000;
  for (int k = 0; k < steps; ++k) {
    const double fd[1] = {v[0] - a * psid[0]};
    const double fq[1] = {v[1] - a * psiq[0]};
    const double f0 = v[2] - a0 * psi0;
    INDUCMC_INTEG(rr, x0, g.data(), psid, psiq, psi0, fd, fq, f0, 0.0, v, wb, 0.0, 0.0, 1);
  }
  const double t = steps * DELT;
  EXPECT_TRUE(near_rel(psid[0], v[0] / a * (1.0 - std::exp(-a * t)), 1e-6));
  EXPECT_TRUE(near_rel(psiq[0], v[1] / a * (1.0 - std::exp(-a * t)), 1e-6));
  EXPECT_TRUE(near_rel(psi0, v[2] / a0 * (1.0 - std::exp(-a0 * t)), 1e-6));

  const double r0[1] = {0.0};
  const double w = 0.8;
  const double zero[3] = {0.0, 0.0, 0.0};
  double pd[1] = {1.0}, pq[1] = {0.0}, p0 = 0.0;
  for (int k = 0; k < steps; ++k) {
    const double fd[1] = {-pq[0] * w * wb};
    const double fq[1] = {pd[0] * w * wb};
    INDUCMC_INTEG(r0, x0, g.data(), pd, pq, p0, fd, fq, 0.0, w, zero, wb, 0.0, 0.0, 1);
  }
  const double angle = w * wb * t;
  EXPECT_NEAR(pd[0], std::cos(angle), 1e-3);
  EXPECT_NEAR(pq[0], std::sin(angle), 1e-3);
}

// Rotor circuit 2 takes the rotor-terminal voltages.
TEST_F(MachineNumerics, FluxStepRotorVoltage) {
  DELT = 1e-3;
  const double rr[2] = {0.0, 0.0};
  Mat g{};
  double psid[2] = {0.0, 0.0}, psiq[2] = {0.0, 0.0}, psi0 = 0.0;
  const double fd[2] = {0.0, 0.0}, fq[2] = {0.0, 0.0};
  const double v[3] = {0.0, 0.0, 0.0};
  INDUCMC_INTEG(rr, 1.0, g.data(), psid, psiq, psi0, fd, fq, 0.0, 0.0, v, 1.0, 2.0, -4.0, 2);
  EXPECT_DOUBLE_EQ(psid[1], 0.5 * DELT * 2.0);
  EXPECT_DOUBLE_EQ(psiq[1], 0.5 * DELT * -4.0);
  EXPECT_EQ(psid[0], 0.0);
}

}  // namespace
}  // namespace kalvo::nettest
