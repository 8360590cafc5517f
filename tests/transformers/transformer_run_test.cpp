// Transformers in the step: cases read from their files and solved step by
// step against circuit solutions worked by hand; the core step, the
// saturation ramp and the transformer step's own checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "include/kvostor.hpp"
#include "include/s1.hpp"
#include "trafo_case.hpp"
#include "transformers/transformers.hpp"

namespace kalvo {
namespace {

using test::Close;
using trafotest::kDelt;
using trafotest::OneSubsystemMap;

class TransformerRun : public trafotest::TrafoCaseTest {};

// A 1 kV source behind 1 ohm at node 1, 8 ohm from node 2 to ground and a
// transformer of turns ratio 4 without magnetising path (inverse inductance
// matrix pi [[1, -4], [-4, 16]]: a leakage of 1/pi H seen from winding 1).
// At DC the 8 ohm appear as 8 x 16 = 128 ohm at node 1: V1 = 128/129 kV,
// V2 = V1/4, winding currents V1/128 and -4 V1/128. The time constant
// (1/pi)/129 s is 2.5 ms: settled long before 0.1 s.
TEST_F(TransformerRun, TurnsRatioFourSettlesToTheIdealRatio) {
  const test::Captured c = Read(OneSubsystemMap(2, 2, 2, 1),
                                "BRANCHES:\n"
                                "0 1 RE 1.0 1.0\n"
                                "2 0 R 8.0\n"
                                "TRANSFORMERS:\n"
                                "-2 0 /\n"
                                "1 0 3.141592653589793 /\n"
                                "2 0 -12.566370614359172 50.26548245743669 /\n"
                                "ENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  const int steps = 2001;  // the last at 0.1 s
  nettest::start_run();
  for (int k = 0; k < steps; ++k) nettest::step({}, steps);
  const double v1 = 128.0 / 129.0;
  EXPECT_NEAR(VNODE(1, 1), v1, 1e-9);
  EXPECT_NEAR(VNODE(1, 1), 0.992248062, 1e-9);
  EXPECT_NEAR(VNODE(2, 1), v1 / 4.0, 1e-9);
  EXPECT_NEAR(VNODE(2, 1), 0.248062016, 1e-9);
  EXPECT_NEAR(TFCUR(1, 1), v1 / 128.0, 1e-9);
  EXPECT_NEAR(TFCUR(2, 1), -4.0 * v1 / 128.0, 1e-9);
  EXPECT_NEAR(TFCUR(1, 1), 0.007751938, 1e-9);
  EXPECT_NEAR(TFCUR(2, 1), -0.031007752, 1e-9);
}

// A series R-L winding from node 1 to ground behind the source: the
// winding current follows the same trapezoidal recursion as a branch R-L.
// E = 1 kV behind Rs = 1 ohm; winding R = 2 ohm, L = 0.1 H:
// i(k) = i_inf + (i_s - i_inf) rho^(k+1), as for the branch of the ladder.
TEST_F(TransformerRun, SingleWindingIsATrapezoidalRL) {
  const test::Captured c = Read(OneSubsystemMap(1, 1, 2, 1),
                                "BRANCHES:\n0 1 RE 1.0 1.0\nTRANSFORMERS:\n1 /\n1 0 2.0 0.1 /\nENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  const double rs = 1.0, r = 2.0, l = 0.1, e = 1.0;
  const double rt = rs + r;
  const double a = kDelt / (2.0 * l);
  // Trapezoidal R-L behind a source: i(k+1) (1 + a rt) = i(k) (1 - a rt) + 2 a e.
  const double rho = (1.0 - a * rt) / (1.0 + a * rt);
  const double i_inf = e / rt;
  const double i_s = a * e / (1.0 + a * rt);
  nettest::start_run();
  for (int k = 0; k < 400; ++k) {
    nettest::step({}, 400);
    const double i = i_inf + (i_s - i_inf) * std::pow(rho, k + 1);
    ASSERT_TRUE(Close(TFCUR(1, 1), i, 1e-9)) << "step " << k;
    ASSERT_TRUE(Close(VNODE(1, 1), e - rs * i, 1e-9)) << "step " << k;
  }
}

std::string ConfigThreeCase(const std::string& curve_flag, const std::string& curve,
                            const std::string& leak = "1.0") {
  return "BRANCHES:\n0 1 E 1.0\n"
         "TRANSFORMERS:\n"
         "2 1 /\n"
         "1 0 1.0 " + leak + " /\n"
         "2 0 1.0 " + leak + " /\n"
         "1.0 1.0 1.0 1.0 1.0 1.0 0.0 /\n"
         "1.0 " + curve_flag + " /\n" + curve + "\n"
         "0 5 3 /\n"
         "ENDPAGE:\n";
}

// Configuration 3 with unit permeances: Gamma = [[5/3, -1/3], [-1/3, 5/3]].
// Winding 1 on an ideal 1 kV source, winding 2 open: no current in winding 2
// means V2 = -Gamma21/Gamma22 V1 = 0.2 kV, and winding 1 sees
// Gamma11 - Gamma12^2/Gamma22 = 1.6 /H: its current grows by
// 1.6 x DELT = 8e-5 kA per step. The wound-limb flux of winding 1 grows by
// 1000 x 1 kV x DELT = 0.05 Wb per step, that of winding 2 by 0.01 Wb.
TEST_F(TransformerRun, LinearCoreOnAnIdealSource) {
  const test::Captured c = Read(OneSubsystemMap(2, 1, 2, 1), ConfigThreeCase("0", "0 0 /"));
  ASSERT_FALSE(c.stopped) << c.all();
  nettest::start_run();
  std::vector<double> flux1, flux2, current;
  nettest::Models models;
  models.dynamics = [&] {
    const std::int32_t before = NEXC;
    const std::int32_t itf = 1;
    CORE_FLUX_OUT(itf);
    ASSERT_EQ(NEXC, before + 19);
    flux1.push_back(STOR(before + 1));
    flux2.push_back(STOR(before + 2));
  };
  const int steps = 40;
  for (int k = 0; k < steps; ++k) {
    nettest::step(models, steps);
    ASSERT_NEAR(VNODE(1, 1), 1.0, 1e-12) << k;
    ASSERT_NEAR(VNODE(2, 1), 0.2, 1e-12) << k;
    ASSERT_NEAR(TFCUR(2, 1), 0.0, 1e-15) << k;
    current.push_back(TFCUR(1, 1));
  }
  for (int k = 1; k < steps; ++k) EXPECT_NEAR(current[k] - current[k - 1], 8e-5, 1e-15) << k;
  // The flux output shows the state after the previous step's core step.
  for (int k = 4; k < steps; ++k) {
    EXPECT_NEAR(flux1[k] - flux1[k - 1], 0.05, 1e-12) << k;
    EXPECT_NEAR(flux2[k] - flux2[k - 1], 0.01, 1e-12) << k;
  }
  EXPECT_EQ(TFCURSAT(1, 1), 0.0);
  EXPECT_EQ(TFCURSAT(2, 1), 0.0);
}

// ---- The core on its curve --------------------------------------------------

class CoreCurve : public TransformerRun {
 protected:
  // Configuration 3, curve (H, B) = (100, 1.0), (2100, 1.5): the linear part
  // of permeability 0.01; leakage paths of permeance 0.001.
  void ReadCurveCase() {
    const test::Captured c =
        Read(OneSubsystemMap(2, 1, 2, 1), ConfigThreeCase("1", "100 1.0 2100 1.5 /", "0.001"));
    ASSERT_FALSE(c.stopped) << c.all();
    ASSERT_EQ(TSINT5(1), 1);
    DELT = kDelt;
  }
};

// CORE_MMF on the curve, and CORE_FLUX back (area 2, length 3).
TEST_F(CoreCurve, MagnetomotiveForceOfAFlux) {
  ReadCurveCase();
  struct Row {
    double b;  // flux density, T
    double h;  // field, A/m, worked by hand
    int s;
  };
  const Row rows[] = {
      {0.999, 99.9, 0},
      {1.0, 100.0, 1},
      {1.25, 1100.0, 1},
      {2.0, 4100.0, 1},    // the last segment extended
      {-2.0, -4100.0, 1},  // odd in the flux
      {0.0, 0.0, 0},
  };
  const std::int32_t itf = 1;
  const double area = 2.0, len = 3.0;
  for (const Row& r : rows) {
    const double phi = r.b * area;
    double f = 0.0, p = 0.0;
    std::int32_t s = -1;
    CORE_MMF(itf, phi, f, s, area, len, p);
    EXPECT_NEAR(f, r.h * len, 1e-9) << r.b;
    EXPECT_EQ(s, r.s) << r.b;
    if (r.b == 0.0) {
      EXPECT_TRUE(Close(p, 0.01 * area / len)) << "initial slope";
    } else {
      EXPECT_TRUE(Close(p, phi / f)) << r.b;
    }
    double back = 0.0, p2 = 0.0;
    std::int32_t s2 = -1;
    CORE_FLUX(itf, f, back, s2, area, len, p2);
    EXPECT_NEAR(back, phi, 1e-12) << r.b;
  }
}

// Ten points, all below the flux density asked for: the segment through
// points 9 and 10 is extended (slope 0.1 / 100 T per A/m).
TEST_F(CoreCurve, TenPointCurveExtendsItsLastSegment) {
  ReadCurveCase();
  for (int k = 1; k <= 10; ++k) {
    TSBH2(k, 1) = 100.0 * k;
    TSBH1(k, 1) = 1.0 + 0.1 * (k - 1) - 0.001 * (k - 1) * (k - 1);
  }
  const double b9 = TSBH1(9, 1), b10 = TSBH1(10, 1);
  const double g = (b10 - b9) / 100.0;
  const std::int32_t itf = 1;
  for (double b : {b10 + 0.01, 3.0}) {
    double f = 0.0, p = 0.0;
    std::int32_t s = 0;
    CORE_MMF(itf, b, f, s, 1.0, 1.0, p);
    EXPECT_EQ(s, 1);
    EXPECT_TRUE(Close(f, 900.0 + (b - b9) / g, 1e-12)) << b;
  }
}

// The core step of one transformer from a given state: the wound limb of
// winding 1 holds 0.99 Wb (area 1) and winding 1 sees 1 kV, so its flux
// passes B(1) = 1.0 T within the step.
struct StepResult {
  bool chatter;
  double sat1, sat2;
  std::int32_t seg1;
};
StepResult CoreStepFrom(double tsreal1, std::int32_t tsint1) {
  for (int b = 1; b <= 23; ++b) {
    TSSEGB(b, 1) = 0.0;
    TSSEGI(b, 1) = 0;
  }
  TSSEGB(1, 1) = 0.99;
  TSWVAL(1, 1) = 1.0;
  TSWVAL(2, 1) = 0.2;
  TFCURSAT(1, 1) = TFCURSAT(2, 1) = 0.0;
  TFCURLIN(1, 1) = TFCURLIN(2, 1) = 0.0;
  VNODE(1, 1) = 1.0;
  VNODE(2, 1) = 0.2;
  TSREAL1(1) = tsreal1;
  TSINT1(1) = tsint1;
  CHATFLAG(1) = false;
  const std::int32_t ss = 1, itf = 1;
  TFSAT_STEP(ss, itf);
  return {static_cast<bool>(CHATFLAG(1)), TFCURSAT(1, 1), TFCURSAT(2, 1), TSSEGI(1, 1)};
}

TEST_F(CoreCurve, CrossingTheFirstPointFlagsChatter) {
  ReadCurveCase();
  const StepResult off = CoreStepFrom(0.0, 0);
  EXPECT_TRUE(off.chatter);
  EXPECT_EQ(off.seg1, 1);
  EXPECT_NEAR(TSSEGB(1, 1), 0.99 + 0.05, 1e-12);
  EXPECT_EQ(off.sat1, 0.0);
  EXPECT_EQ(off.sat2, 0.0);

  // No branch changes its flag: no chatter.
  TSSEGI(1, 1) = 1;
  CHATFLAG(1) = false;
  TSWVAL(1, 1) = 1.0;
  const std::int32_t ss = 1, itf = 1;
  TFSAT_STEP(ss, itf);
  EXPECT_FALSE(static_cast<bool>(CHATFLAG(1)));
}

// With the saturation enabled the compensation is the difference between
// the winding currents of the saturating and of the linear core at the end
// of the coming step, (Gamma_s - Gamma)(lambda / 1000 + DELT v), worked here
// from the operating point by hand. Advanced wound-limb fluxes:
// phi1 = 0.99 + 0.025 (1 + 1) = 1.04 Wb, phi2 = 0.025 (0.2 + 0.2) = 0.01 Wb.
// Limb 1 lies on the segment of slope 0.5/2000: H = 100 + 0.04/2.5e-4 = 260,
// chord permeance 1.04/260 = 0.004. Limb 2 is linear, 0.01, its
// magnetomotive force 1. The leakage fluxes are -0.001 F: -0.26 and
// -0.001; the yoke carries phi1 - phi3 = 1.30 Wb, H = 100 + 0.3/2.5e-4 =
// 1300, chord permeance 0.001. Half the ramp factor gives half of it.
TEST_F(CoreCurve, CompensationOfTheSaturatingCore) {
  ReadCurveCase();
  const StepResult full = CoreStepFrom(1.0, 1);
  const trafotest::Gamma2 sat = trafotest::ConfigThreeGamma(1.04 / 260.0, 0.01, 0.001, 1.30 / 1300.0);
  const trafotest::Gamma2 lin = trafotest::ConfigThreeGamma(0.01, 0.01, 0.001, 0.01);
  const double x1 = 1.04 / 1000.0 + kDelt * 1.0;
  const double x2 = 0.01 / 1000.0 + kDelt * 0.2;
  const double want1 = (sat.g11 - lin.g11) * x1 + (sat.g12 - lin.g12) * x2;
  const double want2 = (sat.g12 - lin.g12) * x1 + (sat.g22 - lin.g22) * x2;
  EXPECT_TRUE(Close(full.sat1, want1, 1e-9)) << full.sat1 << " " << want1;
  EXPECT_TRUE(Close(full.sat2, want2, 1e-9)) << full.sat2 << " " << want2;
  EXPECT_GT(full.sat1, 0.0);
  EXPECT_NEAR(TSSEGB(5, 1), 1.30, 1e-12);
  EXPECT_EQ(TSSEGI(5, 1), 1);
  EXPECT_EQ(TSSEGI(2, 1), 0);

  const StepResult half = CoreStepFrom(0.5, 1);
  EXPECT_EQ(half.sat1, 0.5 * full.sat1);
  EXPECT_EQ(half.sat2, 0.5 * full.sat2);
}

// A circuit made singular at the operating point: one warning for the
// transformer, no compensation, nothing that is not a number.
TEST_F(CoreCurve, SingularCircuitInTheStepGivesNoCompensation) {
  ReadCurveCase();
  TSWDG4(1, 1) = 0.0;
  TSWDG4(2, 1) = 0.0;
  const test::Captured c = test::Capture([] {
    CoreStepFrom(1.0, 1);
    CoreStepFrom(1.0, 1);
  });
  EXPECT_EQ(TFCURSAT(1, 1), 0.0);
  EXPECT_EQ(TFCURSAT(2, 1), 0.0);
  int warnings = 0;
  for (const std::string& l : c.lines)
    if (l.find("magnetic circuit is singular") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 1) << c.all();
  EXPECT_TRUE(transformers::singular_warned(1));
}

// ---- Magnetic circuit routines ----------------------------------------------

TEST(CoreCircuit, ReductionGivesWindingCurrentsOfTheFluxes) {
  DELT = kDelt;
  Vec23 p{}, nt{}, v{}, phi{}, ih{};
  Mat23 ga{};
  for (int b = 1; b <= 5; ++b) at23(p, b) = 1.0;
  at23(nt, 1) = at23(nt, 2) = 1.0;
  at23(phi, 1) = 0.3;
  at23(phi, 2) = 0.1;
  ASSERT_FALSE(CORE_REDUCE(p, nt, v, phi, 2, 5, ga, ih, 3));
  // Gamma phi / 1000 with Gamma = [[5/3, -1/3], [-1/3, 5/3]].
  EXPECT_NEAR(at23(ih, 1), (5.0 / 3.0 * 0.3 - 1.0 / 3.0 * 0.1) * 0.001, 1e-15);
  EXPECT_NEAR(at23(ih, 2), (-1.0 / 3.0 * 0.3 + 5.0 / 3.0 * 0.1) * 0.001, 1e-15);
  EXPECT_NEAR(at23(ga, 1, 2), -1.0 / 3.0 * kDelt * 0.5, 1e-18);
  // A code outside the configurations: nothing to invert.
  EXPECT_TRUE(CORE_REDUCE(p, nt, v, phi, 2, 5, ga, ih, 7));
}

// Configuration 0 is three independent single-phase cores; 1 and 2 couple
// the phases through their yokes and air paths.
TEST(CoreCircuit, ThreePhaseConfigurations) {
  DELT = kDelt;
  for (int code : {0, 1, 2}) {
    const CoreShape shape = core_shape(code);
    Vec23 p{}, nt{}, v{}, phi{}, ih{};
    Mat23 ga{};
    for (int b = 1; b <= shape.branches; ++b) at23(p, b) = 1.0;
    for (int w = 7; w <= 12; ++w) at23(p, w) = 0.5;
    if (code == 0)
      for (int b = 13; b <= 15; ++b) at23(p, b) = 2.0;
    for (int w = 1; w <= 6; ++w) at23(nt, w) = 1.0;
    ASSERT_FALSE(CORE_REDUCE(p, nt, v, phi, shape.windings, shape.branches, ga, ih, code)) << code;
    const double h = kDelt * 0.5;
    for (int i = 1; i <= 6; ++i)
      for (int j = 1; j <= 6; ++j) EXPECT_NEAR(at23(ga, i, j), at23(ga, j, i), 1e-15) << code;
    if (code == 0) {
      for (int ph = 0; ph < 3; ++ph) {
        EXPECT_NEAR(at23(ga, 2 * ph + 1, 2 * ph + 1) / h, 2.111111, 1e-6);
        EXPECT_NEAR(at23(ga, 2 * ph + 1, 2 * ph + 2) / h, -0.888889, 1e-6);
      }
      EXPECT_NEAR(at23(ga, 1, 3), 0.0, 1e-18);
    } else {
      EXPECT_GT(std::fabs(at23(ga, 1, 3)), 1e-12) << code;
    }
  }
}

// Every configuration against the reduction done here from its branch list
// (written out from the configuration table) with a plain dense
// elimination: Gamma = N^-1 M_ww^-1 N^-1, M = C - C A'(A C A')^-1 A C.
std::vector<std::vector<double>> Inverse(std::vector<std::vector<double>> a) {
  const std::size_t n = a.size();
  std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    for (std::size_t r = k + 1; r < n; ++r)
      if (std::fabs(a[r][k]) > std::fabs(a[p][k])) p = r;
    std::swap(a[k], a[p]);
    std::swap(inv[k], inv[p]);
    const double d = a[k][k];
    for (std::size_t j = 0; j < n; ++j) {
      a[k][j] /= d;
      inv[k][j] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == k) continue;
      const double f = a[r][k];
      for (std::size_t j = 0; j < n; ++j) {
        a[r][j] -= f * a[k][j];
        inv[r][j] -= f * inv[k][j];
      }
    }
  }
  return inv;
}

TEST(CoreCircuit, EveryConfigurationAgainstItsBranchList) {
  DELT = kDelt;
  using Branches = std::vector<std::pair<int, int>>;
  const Branches phases = {{1, 2}, {2, 0}, {3, 4}, {4, 0}, {5, 6}, {6, 0},
                           {2, 1}, {0, 2}, {4, 3}, {0, 4}, {6, 5}, {0, 6}};
  auto with = [&](Branches tail) {
    Branches b = phases;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const Branches config[6] = {
      with({{0, 1}, {0, 3}, {0, 5}}),
      with({{3, 1}, {3, 5}, {0, 1}, {0, 3}, {0, 5}}),
      with({{3, 1}, {3, 5}, {0, 1}, {0, 3}, {0, 5}, {0, 1}, {0, 5}}),
      {{1, 2}, {2, 0}, {2, 1}, {0, 2}, {0, 1}},
      {{1, 2}, {2, 3}, {3, 0}, {2, 1}, {3, 2}, {0, 3}, {0, 1}},
      {{1, 2}, {2, 3}, {3, 4}, {4, 0}, {2, 1}, {3, 2}, {4, 3}, {0, 4}, {0, 1}},
  };
  for (int code = 0; code <= 5; ++code) {
    const Branches& br = config[code];
    const int nb = static_cast<int>(br.size());
    const int nw = core_shape(code).windings;
    ASSERT_EQ(core_shape(code).branches, nb) << code;
    std::vector<double> p(static_cast<std::size_t>(nb)), turns(static_cast<std::size_t>(nw));
    for (int b = 0; b < nb; ++b) p[static_cast<std::size_t>(b)] = 0.3 + 0.1 * ((b * 7) % 5) + 0.01 * b;
    for (int w = 0; w < nw; ++w) turns[static_cast<std::size_t>(w)] = 1.0 + 0.5 * w;
    // A (nw x nb) and E = A C A'.
    std::vector<std::vector<double>> A(static_cast<std::size_t>(nw), std::vector<double>(static_cast<std::size_t>(nb), 0.0));
    for (int b = 0; b < nb; ++b) {
      const auto [f, t] = br[static_cast<std::size_t>(b)];
      if (f != 0) A[static_cast<std::size_t>(f - 1)][static_cast<std::size_t>(b)] = 1.0;
      if (t != 0) A[static_cast<std::size_t>(t - 1)][static_cast<std::size_t>(b)] = -1.0;
    }
    std::vector<std::vector<double>> E(static_cast<std::size_t>(nw), std::vector<double>(static_cast<std::size_t>(nw), 0.0));
    for (int i = 0; i < nw; ++i)
      for (int j = 0; j < nw; ++j)
        for (int b = 0; b < nb; ++b)
          E[i][j] += A[i][b] * p[b] * A[j][b];
    const auto Ei = Inverse(E);
    // Wound-limb block of M.
    std::vector<std::vector<double>> M(static_cast<std::size_t>(nw), std::vector<double>(static_cast<std::size_t>(nw), 0.0));
    for (int u = 0; u < nw; ++u)
      for (int v = 0; v < nw; ++v) {
        double q = 0.0;
        for (int i = 0; i < nw; ++i)
          for (int j = 0; j < nw; ++j) q += A[i][u] * Ei[i][j] * A[j][v];
        M[u][v] = (u == v ? p[u] : 0.0) - p[u] * q * p[v];
      }
    const auto Mi = Inverse(M);

    Vec23 P{}, NT{}, V{}, PHI{}, IH{};
    Mat23 GA{};
    for (int b = 0; b < nb; ++b) at23(P, b + 1) = p[b];
    for (int w = 0; w < nw; ++w) at23(NT, w + 1) = turns[w];
    ASSERT_FALSE(CORE_REDUCE(P, NT, V, PHI, nw, nb, GA, IH, code)) << code;
    for (int i = 0; i < nw; ++i)
      for (int j = 0; j < nw; ++j) {
        const double gamma = Mi[i][j] / (turns[i] * turns[j]);
        EXPECT_NEAR(at23(GA, i + 1, j + 1) / (kDelt * 0.5), gamma, 1e-9 * std::fabs(gamma) + 1e-12)
            << "code " << code << " (" << i + 1 << ", " << j + 1 << ")";
      }
  }
}

TEST(CoreCircuit, InverseInPlace) {
  Mat23 a{};
  at23(a, 1, 1) = 4.0;
  at23(a, 1, 2) = 2.0;
  at23(a, 2, 1) = 1.0;
  at23(a, 2, 2) = 3.0;
  Logical status = true;
  MATINV23(a, 2, status);
  EXPECT_FALSE(static_cast<bool>(status));
  EXPECT_NEAR(at23(a, 1, 1), 0.3, 1e-15);
  EXPECT_NEAR(at23(a, 1, 2), -0.2, 1e-15);
  EXPECT_NEAR(at23(a, 2, 1), -0.1, 1e-15);
  EXPECT_NEAR(at23(a, 2, 2), 0.4, 1e-15);
  Mat23 z{};
  MATINV23(z, 2, status);
  EXPECT_TRUE(static_cast<bool>(status));
  Vec23 x{}, y{};
  at23(x, 1) = 1.0;
  at23(x, 2) = 2.0;
  at23(a, 1, 1) = 4.0;
  at23(a, 1, 2) = 2.0;
  at23(a, 2, 1) = 1.0;
  at23(a, 2, 2) = 3.0;
  MATVEC23(2, 2, a, x, y);
  EXPECT_EQ(at23(y, 1), 8.0);
  EXPECT_EQ(at23(y, 2), 7.0);
}

// ---- Saturation ramp ---------------------------------------------------------

class SaturationRamp : public TransformerRun {
 protected:
  void SetUp() override {
    TransformerRun::SetUp();
    const test::Captured c = Read(OneSubsystemMap(2, 1, 2, 1), ConfigThreeCase("0", "0 0 /"));
    ASSERT_FALSE(c.stopped) << c.all();
  }
  // The pointers as at the start of step k.
  void At(int k) {
    TIME = k * kDelt;
    ISINITSTEP = k == 0;
    NEXC = 0;
    NSTORI = NSTORF = NRTCF = 1;
  }
};

// 50 Hz: enabled from the first step, at once 1; disabled at 0.1 s, the
// factor falls as 1 - (T - 0.1) x 100 and is 0 from 0.11 s on.
TEST_F(SaturationRamp, FallsOverHalfACycle) {
  const std::int32_t itf = 1;
  const double f = 50.0;
  for (int k = 0; k <= 2300; ++k) {
    At(k);
    const std::int32_t state = k < 2000 ? 1 : 0;
    TFSAT_RAMP(state, itf, f);
    ASSERT_EQ(NEXC, 5);
    const double t = k * kDelt;
    if (k < 2000) {
      ASSERT_EQ(TSREAL1(1), 1.0) << k;
      ASSERT_EQ(TSINT1(1), 1) << k;
    } else if (k < 2200) {
      ASSERT_NEAR(TSREAL1(1), 1.0 - (t - 0.1) * 100.0, 1e-9) << k;
      ASSERT_EQ(TSINT1(1), 1) << k;
    } else {
      ASSERT_LT(std::fabs(TSREAL1(1)), 1e-10) << k;
      ASSERT_EQ(TSINT1(1), 0) << k;
    }
  }
  // Enabled again: up from 0 over 0.01 s.
  At(2400);
  TFSAT_RAMP(1, itf, f);
  EXPECT_NEAR(TSREAL1(1), 0.0, 1e-12);
  At(2500);
  TFSAT_RAMP(1, itf, f);
  EXPECT_NEAR(TSREAL1(1), 0.5, 1e-9);
}

// The check-and-run pair at 60 Hz: enabled from the first step, the factor
// grows as (T - T0) x 120 and is 1 from T0 + 1/120 s on; a state of 2 is
// off.
TEST_F(SaturationRamp, CheckAndRunPair) {
  const std::int32_t itf = 1;
  At(0);
  TFSAT_RAMP_CHK(60.0);
  EXPECT_EQ(NRTCF, 3);
  EXPECT_EQ(RTCF(1), 120.0);
  EXPECT_EQ(RTCF(2), 0.5 / 60.0);
  const double t0 = 10 * kDelt;
  for (int k = 10; k <= 300; ++k) {
    At(k);
    TFSAT_RAMP_RUN(1, itf);
    ASSERT_EQ(NSTORI, 2);
    ASSERT_EQ(NSTORF, 3);
    ASSERT_EQ(NRTCF, 3);
    const double t = k * kDelt;
    const double want = t0 + 0.5 / 60.0 > t ? (t - t0) * 120.0 : 1.0;
    ASSERT_NEAR(TSREAL1(1), want, 1e-12) << k;
  }
  At(301);
  TFSAT_RAMP_RUN(2, itf);
  EXPECT_NEAR(TSREAL1(1), 1.0, 1e-12);
  EXPECT_EQ(STORI(1), 2);
}

TEST_F(SaturationRamp, LowFrequencyWarnings) {
  At(0);
  const std::int32_t itf = 1;
  test::Captured c = test::Capture([&] { TFSAT_RAMP(1, itf, 0.0); });
  EXPECT_TRUE(c.has("Warning: Trafo")) << c.all();
  EXPECT_TRUE(c.has("frequency is 0 or negative"));
  EXPECT_EQ(STOR(4), 100.0);
  EXPECT_EQ(STOR(5), 0.01);
  c = test::Capture([] { TFSAT_RAMP_CHK(0.0); });
  EXPECT_TRUE(c.has("Frequency is 0 or negative, assuming 60Hz")) << c.all();
  EXPECT_EQ(RTCF(1), 120.0);
  EXPECT_EQ(RTCF(2), 1.0 / 120.0);
}

// A transformer number that is not one of the case's stops the run with the
// routine's name.
TEST_F(SaturationRamp, TransformerNumberOutsideTheCase) {
  struct Row {
    const char* routine;
    void (*call)();
  };
  const Row rows[] = {
      {"TFSAT_RAMP", [] { TFSAT_RAMP(1, 2, 50.0); }},
      {"TFSAT_RAMP_RUN", [] { TFSAT_RAMP_RUN(1, 0); }},
      {"CORE_FLUX_OUT", [] { CORE_FLUX_OUT(-1); }},
  };
  for (const Row& r : rows) {
    At(1);
    const test::Captured c = test::Capture(r.call);
    ASSERT_TRUE(c.stopped) << r.routine;
    EXPECT_TRUE(c.has(std::string(r.routine) + ": transformer number")) << c.all();
    // The banner shows the routine name in its 12 columns.
    EXPECT_EQ(test::ParseStop(c).routine, std::string(r.routine).substr(0, 12));
  }
}

// ---- The transformer step -------------------------------------------------------

// Two transformers name subsystem 1 while it counts one: the step stops
// with its own two lines.
TEST_F(TransformerRun, MisalignedSubsystemNumbersStop) {
  const test::Captured c = Read(OneSubsystemMap(4, 1, 2, 2),
                                "TRANSFORMERS:\n1 /\n1 0 2.0 0.1 /\n1 /\n2 0 2.0 0.1 /\nENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  NTRAFO(1) = 1;
  const std::int32_t ss = 1;
  const test::Captured s = test::Capture([&] { DSMDYN(ss); });
  ASSERT_TRUE(s.stopped);
  EXPECT_TRUE(s.has("ERROR during solution of transformers!"));
  EXPECT_TRUE(s.has("Transformer Subsystem Numbers are mis-aligned!"));
  EXPECT_EQ(test::ParseStop(s).routine, "DSMDYN");
}

// Windings to ground on either side: history h = (I - 2YR) i + Y v enters
// CHIST at the from-node and leaves it at the to-node.
TEST_F(TransformerRun, HistoryEntersAtTheWindingNodes) {
  const test::Captured c = Read(OneSubsystemMap(2, 1, 2, 1),
                                "TRANSFORMERS:\n-2 0 /\n1 0 2.0 /\n0 2 -1.0 3.0 /\nENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  DELT = kDelt;
  VNODE(1, 1) = 0.7;
  VNODE(2, 1) = 0.3;
  TFCURLIN(1, 1) = 0.01;
  TFCURLIN(2, 1) = -0.02;
  const std::int32_t ss = 1;
  DSMDYN(ss);
  const double h = kDelt * 0.5;
  const double v1 = 0.7, v2 = -0.3;  // winding 2 from ground to node 2
  const double h1 = 0.01 + h * (2.0 * v1 - 1.0 * v2);
  const double h2 = -0.02 + h * (-1.0 * v1 + 3.0 * v2);
  EXPECT_TRUE(Close(TFHIST(1, 1), h1));
  EXPECT_TRUE(Close(TFHIST(2, 1), h2));
  EXPECT_TRUE(Close(CHIST(1, 1), h1));
  EXPECT_TRUE(Close(CHIST(2, 1), -h2));
}

}  // namespace
}  // namespace kalvo
