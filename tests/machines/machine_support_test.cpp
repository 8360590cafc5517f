// Machine support routines: the Park transform on balanced sets, saturation
// curves normalised and looked up against hand-worked points, typical data
// by rating, and the axis inverses against the identity.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "../network/net_test_util.hpp"
#include "machines/machine_support.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kPi = std::numbers::pi;

class MachineSupport : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    begin_case({.nodes = 2, .branches = 2, .stor = 300}, 50e-6);
    end_case();
    NEXC = 20;
    NRTCF = 7;
  }
  static double& S(int k) { return STOR(NEXC + k); }
  // Curve points (x, y) from point 0 at offset j of STOR (and of RTCF).
  static void Curve(int j, const std::vector<std::array<double, 2>>& pts) {
    for (std::size_t k = 0; k < pts.size(); ++k) {
      S(j - 2 + 2 * static_cast<int>(k)) = pts[k][0];
      S(j - 1 + 2 * static_cast<int>(k)) = pts[k][1];
      RTCF(NRTCF + j - 2 + 2 * static_cast<int>(k)) = pts[k][0];
      RTCF(NRTCF + j - 1 + 2 * static_cast<int>(k)) = pts[k][1];
    }
  }
};

TEST_F(MachineSupport, ParkOfBalancedSet) {
  for (double th : {0.0, 0.7, 2.5, -1.2}) {
    double a = std::cos(th), b = std::cos(th - 2 * kPi / 3), c = std::cos(th + 2 * kPi / 3);
    double d = 0, q = 0, z = 0;
    PARK(a, b, c, d, q, z, th, 1);
    EXPECT_NEAR(d, 1.0, 1e-14);
    EXPECT_NEAR(q, 0.0, 1e-14);
    EXPECT_NEAR(z, 0.0, 1e-14);
    double a2 = 0, b2 = 0, c2 = 0, d2 = 1.0, q2 = 0.0, z2 = 0.0;
    PARK(a2, b2, c2, d2, q2, z2, th, -1);
    EXPECT_NEAR(a2, a, 1e-14);
    EXPECT_NEAR(b2, b, 1e-14);
    EXPECT_NEAR(c2, c, 1e-14);
  }
  // Direction 0 is forward.
  double a = 1.0, b = -0.5, c = -0.5, d = 0, q = 0, z = 0;
  PARK(a, b, c, d, q, z, 0.0, 0);
  EXPECT_NEAR(d, 1.0, 1e-14);
}

TEST_F(MachineSupport, CurveNormalisedOnce) {
  // Open-circuit curve: x current, y voltage; r = y1 / x1 = 2.
  Curve(40, {{0.0, 0.0}, {0.5, 1.0}, {1.0, 1.8}, {2.0, 2.4}, {-1.0, -1.0}});
  SAT_NORM(40);
  EXPECT_EQ(S(39), 1.0);
  // y / (x r), x unchanged for offsets other than 63 and 83.
  const double expected[3][2] = {{0.5, 1.0}, {1.0, 0.9}, {2.0, 0.6}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(S(40 + 2 * k), expected[k][0]);
    EXPECT_DOUBLE_EQ(S(41 + 2 * k), expected[k][1]);
  }
  std::vector<double> before;
  for (int k = 38; k < 50; ++k) before.push_back(S(k));
  Stop s = capture_stop([] { SAT_NORM(40); });
  EXPECT_FALSE(s.stopped);
  EXPECT_EQ(s.out, "");
  for (int k = 38; k < 50; ++k) EXPECT_EQ(S(k), before[k - 38]);
}

TEST_F(MachineSupport, CurveNotMonotonicWarns) {
  Curve(40, {{0.0, 1.0}, {0.5, 1.0}, {1.0, 1.1}, {-1.0, -1.0}});
  Stop s = capture_stop([] { SAT_NORM(40); });
  EXPECT_FALSE(s.stopped);
  EXPECT_TRUE(s.has("SATURATION CURVE NOT MONOTONIC ( MAC100/SQC100 )")) << s.out;
}

TEST_F(MachineSupport, ArrayCurves) {
  std::array<double, 10> x{0.0, 0.5, 1.0, 2.0, -1.0};
  std::array<double, 10> y{0.0, 1.0, 1.8, 2.4, -1.0};
  SAT_NORM_ARR(4.0, x.data(), y.data());
  // r = 2: y / (r x), x = r / p x.
  EXPECT_EQ(y[0], 1.0);
  EXPECT_DOUBLE_EQ(y[2], 0.9);
  EXPECT_DOUBLE_EQ(x[2], 0.5);
  EXPECT_DOUBLE_EQ(x[3], 1.0);

  std::array<double, 10> xd{0.0, 0.5, 1.0, -1.0};
  std::array<double, 10> yd{0.0, 0.8, 1.4, -1.0};
  SAT_NORM_D_ARR(0.2, xd.data(), yd.data());
  // r = 1.6: (y / x - p) / (r - p).
  EXPECT_EQ(yd[0], 1.0);
  EXPECT_DOUBLE_EQ(yd[1], 1.0);
  EXPECT_DOUBLE_EQ(yd[2], (1.4 - 0.2) / 1.4);
  // Already normalised (y2 = 1): nothing.
  std::array<double, 10> yn{5.0, 1.0, 0.7, -1.0};
  SAT_NORM_D_ARR(0.2, xd.data(), yn.data());
  EXPECT_EQ(yn[0], 5.0);
}

TEST_F(MachineSupport, ArrayCurveNotMonotonicWarns) {
  std::array<double, 10> x{0.0, 0.5, 0.4, -1.0};
  std::array<double, 10> y{1.0, 1.0, 0.9, -1.0};
  Stop s = capture_stop([&] { SAT_NORM_ARR(1.0, x.data(), y.data()); });
  EXPECT_FALSE(s.stopped);
  EXPECT_TRUE(s.has("Saturation Curve not Monotonic")) << s.out;
}

TEST_F(MachineSupport, Lookup) {
  Curve(50, {{0.0, 1.0}, {1.0, 1.0}, {2.0, 0.8}, {4.0, 0.5}, {-1.0, -1.0}});
  struct Row {
    double x, y, dy;
  };
  const double e34 = std::log(0.5 / 0.8) / 2.0;  // exponent rate through P2, P3
  const Row rows[] = {
      {0.5, 1.0, 1.0},                           // first segment
      {1.0, 1.0, (1.6 - 1.0) / 1.0},             // at P1: the segment from P1
      {3.0, 0.65, (2.0 - 1.6) / 2.0},            // mid-segment
      {-1.0, 1.0, 1.0},                          // below the origin: first segment
      {4.0, 0.5, (2.0 - 1.6) / 2.0},             // at the last point
      {6.0, 0.8 * std::exp(e34 * 4.0), (2.0 - 1.6) / 2.0},  // beyond: exponential
  };
  for (const Row& r : rows) {
    for (auto* f : {&SATLOOKUP, &SATLOOKUP_RTC, &SATLOOKUP_RTC2}) {
      double y = 0, dy = 0;
      f(r.x, y, dy, 50);
      EXPECT_NEAR(y, r.y, 1e-14) << r.x;
      EXPECT_NEAR(dy, r.dy, 1e-14) << r.x;
    }
  }
  // Nine points, all at or below x: through P8 and P9, matching both.
  std::vector<std::array<double, 2>> full{{0.0, 1.0}};
  for (int k = 1; k <= 9; ++k) full.push_back({double(k), 1.0 / k});
  Curve(50, full);
  for (double x : {8.0, 9.0}) {
    double y = 0, dy = 0;
    SATLOOKUP(x, y, dy, 50);
    EXPECT_NEAR(y, 1.0 / x, 1e-14);
  }
}

TEST_F(MachineSupport, TypicalDataByRating) {
  struct Row {
    double rating;
    double s4, s28, s58, s29;
  };
  const Row rows[] = {{5.0, 0.424, 1.917, 136.0 / 2.0, 0.171},
                      {100.0, 0.105, 3.86, 200.0 / 2.0, 0.122},
                      {900.0, 0.0539, 6.319, 373.3 / 2.0, 0.1418}};
  for (const Row& r : rows) {
    for (int k = 1; k <= 100; ++k) S(k) = 0.0;
    S(24) = -r.rating;
    S(60) = 2.0;
    MACH_TYPICAL();
    EXPECT_EQ(S(4), r.s4);
    EXPECT_EQ(S(28), r.s28);
    EXPECT_EQ(S(29), r.s29);
    EXPECT_DOUBLE_EQ(S(58), r.s58);
    if (r.rating <= 10.0) {
      EXPECT_EQ(S(99), 5.287);
      EXPECT_EQ(S(100), 0.642);
      continue;
    }
    // The second curve normalised at offset 83: r = 0.286 / 1.196.
    const double ratio = 0.286 / 1.196;
    const double e = ratio / (S(27) + S(29));
    EXPECT_EQ(S(82), 1.0);
    EXPECT_DOUBLE_EQ(S(86), 0.4 / (1.82 * ratio));
    EXPECT_DOUBLE_EQ(S(85), e * 1.82);
    EXPECT_EQ(S(91), -1.0);
  }
  // Above 500: the first curve relative to slot 27 (0.091), r = 0.5 / 0.078.
  const double rr = 0.5 / 0.078;
  EXPECT_EQ(S(62), 1.0);
  EXPECT_DOUBLE_EQ(S(66), (0.7 / 0.111 - 0.091) / (rr - 0.091));
}

TEST_F(MachineSupport, NormaliseRelativeToSlot27) {
  S(27) = 0.1;
  Curve(63, {{0.0, 0.0}, {0.5, 0.8}, {1.0, 1.4}, {-1.0, -1.0}});
  SAT_NORM_D();
  // r = 0.8 / 0.5 = 1.6: (y / x - 0.1) / 1.5.
  EXPECT_EQ(S(62), 1.0);
  EXPECT_DOUBLE_EQ(S(64), 1.0);
  EXPECT_DOUBLE_EQ(S(66), (1.4 - 0.1) / 1.5);
  // Marked by a point-1 factor of 1: nothing more.
  const double y2 = S(66);
  SAT_NORM_D();
  EXPECT_EQ(S(66), y2);
}

TEST_F(MachineSupport, AxisInverseAndRotorCurrents) {
  const int j = 100;
  S(54) = 0.15;
  S(j + 1) = 2.0;  // mutual
  S(j + 2) = 0.05;
  S(j + 3) = 0.2;
  S(j + 4) = 0.3;
  for (int n : {2, 3}) {
    const double xa = 2.0, c = 2.15, d = 2.05, e = 2.25, f = 2.35;
    double a[3][3] = {{c, xa, xa}, {xa, e, d}, {xa, d, f}};
    if (n == 2) a[0][2] = a[2][0] = a[1][2] = a[2][1] = a[2][2] = 0.0;
    const double det = AXIS_XINV(j, n);
    const double expected_det = n == 3 ? c * (e * f - d * d) - xa * (xa * f - d * xa) + xa * (xa * d - e * xa)
                                       : c * e - xa * xa;
    EXPECT_NEAR(det, expected_det, 1e-12);
    const double s[3][3] = {{S(j + 13), S(j + 14), S(j + 15)},
                            {S(j + 14), S(j + 16), S(j + 17)},
                            {S(j + 15), S(j + 17), S(j + 18)}};
    for (int r = 0; r < n; ++r)
      for (int col = 0; col < n; ++col) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k) sum += a[r][k] * s[k][col];
        EXPECT_NEAR(sum, r == col ? 1.0 : 0.0, 1e-12) << n;
      }
  }
  // Rotor currents through the n = 3 inverse, both axes on the same matrix.
  AXIS_XINV(j, 3);
  for (int k : {1, 5, 6, 7, 8, 24, 30, 31, 35, 36, 37, 38}) S(k) = 0.0;
  S(7) = 1.0;   // right-hand side 1 = (1, 0, 0)
  S(38) = 2.0;  // right-hand side 2 = (0, 2, 0)
  const double u[3] = {0.3, 0.1, 0.2};
  const double w[3] = {0.4, 0.5, 0.6};
  double o1[3], o2[3];
  std::int32_t j1 = j, j2 = j;
  ROTOR_CURRENTS(u, o1, w, o2, j1, j2);
  EXPECT_EQ(j1, j + 13);
  EXPECT_EQ(j2, j + 13);
  EXPECT_DOUBLE_EQ(o1[0], S(j + 13));
  EXPECT_DOUBLE_EQ(o1[2], S(j + 15));
  EXPECT_DOUBLE_EQ(o2[1], 2.0 * S(j + 16));
  EXPECT_DOUBLE_EQ(o2[0], 2.0 * S(j + 14));
  // The axis coupling terms: r1 = 1 - 0.5 (0.2 W + 0.15 w1) = 0.82,
  // t1 = 0.5 (0.3 U + 0.15 u1) = 0.1125, with W = 1.5 and U = 0.6.
  S(30) = 0.5;
  S(31) = 0.2;
  S(1) = 0.3;
  j1 = j2 = j;
  ROTOR_CURRENTS(u, o1, w, o2, j1, j2);
  const double s11 = S(j + 13), s12 = S(j + 14);
  EXPECT_NEAR(o1[0], 0.82 * s11, 1e-14);
  EXPECT_NEAR(o2[0], 0.1125 * s11 + 2.0 * s12, 1e-14);
}

}  // namespace
}  // namespace kalvo::nettest
