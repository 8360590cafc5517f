// Transformer models from nameplate data: the winding matrices that the
// classical, auto, UMEC and N-winding models hand to TRANSFORMER, checked
// against closed forms and hand-worked values; the admittance and the
// conductance matrix after a call, at set-up and while the run goes on; the
// models' refusals and messages.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "input/data_lines.hpp"
#include "trafo_case.hpp"
#include "transformers/nameplate.hpp"
#include "transformers/transformers.hpp"

namespace kalvo {
namespace {

using test::Close;
using trafotest::kDelt;
using trafotest::OneSubsystemMap;

constexpr double kW60 = 6.283185307179586 * 60.0;

// The turns-ratio circuit: 1 kV behind 1 ohm at node 1, 8 ohm from node 2
// to ground, and a two-winding transformer whose matrices are placeholders
// until a model sets them.
const char* kPlaceholderPage =
    "BRANCHES:\n"
    "0 1 RE 1.0 1.0\n"
    "2 0 R 8.0\n"
    "TRANSFORMERS:\n"
    "-2 0 1 /\n"
    "1 0 /\n"
    "2 0 /\n"
    "ENDPAGE:\n";

// Six nodes and transformers of 2, 3, 4 and 6 windings with placeholder
// matrices, then a modelled core of configuration 3 (two windings, unit
// core data, curve flag as given) for the UMEC models, and a modelled core
// of configuration 4 (three windings) and one of configuration 0 (three
// phases of two windings).
std::string FamilyPage(const std::string& curve_flag = "0", const std::string& curve = "0 0 /") {
  std::string page =
      "BRANCHES:\n"
      "1 0 R 1.0\n"
      "TRANSFORMERS:\n"
      "-2 0 1 /\n1 0 /\n2 0 /\n"
      "-3 0 1 /\n1 0 /\n2 0 /\n3 0 /\n"
      "-4 0 1 /\n1 0 /\n2 0 /\n3 0 /\n4 0 /\n"
      "-6 0 1 /\n1 0 /\n2 0 /\n3 0 /\n4 0 /\n5 0 /\n6 0 /\n"
      "2 1 /\n1 0 1.0 1.0 /\n2 0 1.0 1.0 /\n"
      "1.0 1.0 1.0 1.0 1.0 1.0 0.0 /\n"
      "1.0 ";
  page += curve_flag;
  page += " /\n";
  page += curve;
  page +=
      "\n"
      "0 5 3 /\n"
      "3 1 /\n1 0 1.0 1.0 /\n2 0 1.0 1.0 /\n3 0 1.0 1.0 /\n"
      "1.0 1.0 1.0 1.0 1.0 1.0 0.0 /\n"
      "1.0 0 /\n0 0 /\n"
      "0 7 4 /\n"
      "6 1 /\n1 0 1 1 /\n2 0 1 1 /\n3 0 1 1 /\n4 0 1 1 /\n5 0 1 1 /\n6 0 1 1 /\n"
      "1.0 1.0 1.0 1.0 1.0 1.0 0.0 /\n"
      "1.0 0 /\n0 0 /\n"
      "0 15 0 /\n"
      "ENDPAGE:\n";
  return page;
}
enum Family : std::int32_t { kTwo = 1, kThree = 2, kFour = 3, kSix = 4, kUmec2 = 5, kUmec3 = 6, kUmec6 = 7 };

// Upper-triangle entry (j <= k) of TFPARM: resistance and X value.
double R(std::int32_t j, std::int32_t k) { return TFPARM(2 * j - 1, k); }
double X(std::int32_t j, std::int32_t k) { return TFPARM(2 * j, k); }

class Nameplate : public trafotest::TrafoCaseTest {
 protected:
  // HELD: the subsystem solved by the sparse solver, its matrices held on
  // their pattern.
  void ReadPlaceholders(bool held = false) {
    std::string map = OneSubsystemMap(2, 2, 2, 1);
    if (held) map.insert(map.find("PARAMETERS:\n") + 12, " USE_SPARSE = YES\n SPARSE_LIMIT = 0\n");
    const test::Captured c = Read(map, kPlaceholderPage);
    ASSERT_FALSE(c.stopped) << c.all();
  }
  void ReadFamily(const std::string& curve_flag = "0", const std::string& curve = "0 0 /") {
    const test::Captured c = Read(OneSubsystemMap(6, 1, 6, 7), FamilyPage(curve_flag, curve));
    ASSERT_FALSE(c.stopped) << c.all();
    ASSERT_EQ(NTRAFOS, 7);
    TFPARM.fill(0.0);
  }
  // GM of subsystem 1, n x n by columns.
  static std::vector<double> Gm(std::int32_t n) {
    std::vector<double> g;
    const GmView gm = GETGM(1);
    for (std::int32_t j = 1; j <= n; ++j)
      for (std::int32_t i = 1; i <= n; ++i) g.push_back(gm(i, j));
    return g;
  }
};

// ---- Two windings ------------------------------------------------------------

// Kind 1: Γ = G [[1, -a], [-a, a^2]] with a = V1/V2, G = w / (Z1 XL); kind 2:
// L(k, k) = Vk^2 / (w m MVA) and the mutual inductance (1 - XL m / 2) times
// the geometric mean. Resistances 0.5 CU Vk^2 / MVA when CU > 0.
TEST_F(Nameplate, TwoWindingsByKind) {
  ReadPlaceholders();
  struct Case {
    std::int32_t ideal;
    double xl, cu, v1, v2, im;
  };
  const Case cases[] = {
      {1, 0.1, 0.0, 4.0, 1.0, 1.0},    // the turns-ratio transformer
      {1, 0.1, 0.0, 10.0, 10.0, 1.0},  // ratio 1: Γ11 = -Γ12 = Γ22 = w / (0.1 x 1 ohm)
      {1, 0.12, 0.02, 230.0, 13.8, 1.0},
      {0, 0.1, 0.01, 4.0, 1.0, 1.0},
      {2, 0.15, -0.01, 230.0, 13.8, 2.5},  // a negative loss gives no resistance
  };
  const double mva = 100.0, f = 60.0;
  for (const Case& k : cases) {
    std::string trace = "ideal ";
    trace += std::to_string(k.ideal);
    trace += " V1 ";
    trace += std::to_string(k.v1);
    SCOPED_TRACE(trace);
    const std::int32_t itf = 1;
    TF_2WDG(itf, k.ideal, mva, f, k.xl, k.cu, k.v1, k.v2, k.im);
    const double r1 = k.cu > 0.0 ? 0.5 * k.cu * k.v1 * k.v1 / mva : 0.0;
    const double r2 = k.cu > 0.0 ? 0.5 * k.cu * k.v2 * k.v2 / mva : 0.0;
    EXPECT_TRUE(Close(R(1, 1), r1, 1e-12) || (r1 == 0.0 && R(1, 1) == 0.0));
    EXPECT_TRUE(Close(R(2, 2), r2, 1e-12) || (r2 == 0.0 && R(2, 2) == 0.0));
    EXPECT_EQ(R(1, 2), 0.0);
    // The companion matrices by hand: 2 x 2 inverse of R + 2L/DELT (kind
    // 2) or DELT/2 Γ (kind 1, R = 0 here or Y = G'(I + R G')^-1).
    double y11, y12, y22;
    if (k.ideal == 1) {
      const double z1 = k.v1 * k.v1 / mva;
      const double G = kW60 / (z1 * k.xl);
      const double a = k.v1 / k.v2;
      EXPECT_TRUE(Close(X(1, 1), G));
      EXPECT_TRUE(Close(X(1, 2), -a * G));
      EXPECT_TRUE(Close(X(2, 2), a * a * G));
      // Y = G' (I + R G')^-1 for the 2 x 2 case.
      const double g11 = kDelt / 2 * G, g12 = -kDelt / 2 * a * G, g22 = kDelt / 2 * a * a * G;
      const double m11 = 1 + r1 * g11, m12 = r1 * g12, m21 = r2 * g12, m22 = 1 + r2 * g22;
      const double det = m11 * m22 - m12 * m21;
      const double i11 = m22 / det, i12 = -m12 / det, i21 = -m21 / det, i22 = m11 / det;
      y11 = g11 * i11 + g12 * i21;
      y12 = g11 * i12 + g12 * i22;
      y22 = g12 * i12 + g22 * i22;
    } else {
      const double m = k.im * 0.01;
      const double l11 = k.v1 * k.v1 / (kW60 * m * mva);
      const double l22 = k.v2 * k.v2 / (kW60 * m * mva);
      const double l12 = (1.0 - k.xl * m / 2.0) * std::sqrt(l11 * l22);
      EXPECT_TRUE(Close(X(1, 1), l11));
      EXPECT_TRUE(Close(X(2, 2), l22));
      EXPECT_TRUE(Close(X(1, 2), l12, 1e-11));
      const double a11 = r1 + 2 * l11 / kDelt, a12 = 2 * l12 / kDelt, a22 = r2 + 2 * l22 / kDelt;
      const double det = a11 * a22 - a12 * a12;
      y11 = a22 / det;
      y12 = -a12 / det;
      y22 = a11 / det;
    }
    EXPECT_TRUE(Close(TFYMAT(1, 1, 1), y11, 1e-8));
    EXPECT_TRUE(Close(TFYMAT(1, 2, 1), y12, 1e-8));
    EXPECT_TRUE(Close(TFYMAT(2, 1, 1), y12, 1e-8));
    EXPECT_TRUE(Close(TFYMAT(2, 2, 1), y22, 1e-8));
    // History matrix I - 2 Y R.
    EXPECT_TRUE(Close(TFMAT2(1, 1, 1), 1.0 - 2.0 * y11 * r1, 1e-8));
    EXPECT_NEAR(TFMAT2(1, 2, 1), -2.0 * y12 * r2, 1e-12);
    EXPECT_EQ(TFMAT3(1, 1, 1), R(1, 1));
  }
}

// The turns-ratio transformer: TFYMAT = 25e-6 x 23561.944901923 x
// [[1, -4], [-4, 16]] (G = w / (0.16 ohm x 0.1)).
TEST_F(Nameplate, TurnsRatioAdmittance) {
  ReadPlaceholders();
  TF_2WDG(1, 1, 100.0, 60.0, 0.1, 0.0, 4.0, 1.0, 1.0);
  const double g = 25e-6 * 23561.944901923;
  EXPECT_TRUE(Close(TFYMAT(1, 1, 1), g, 1e-12));
  EXPECT_TRUE(Close(TFYMAT(1, 2, 1), -4.0 * g, 1e-12));
  EXPECT_TRUE(Close(TFYMAT(2, 1, 1), -4.0 * g, 1e-12));
  EXPECT_TRUE(Close(TFYMAT(2, 2, 1), 16.0 * g, 1e-12));
  EXPECT_EQ(TFMAT2(1, 1, 1), 1.0);
  EXPECT_EQ(TFMAT2(2, 2, 1), 1.0);
  EXPECT_EQ(TFMAT2(1, 2, 1), 0.0);
  EXPECT_TRUE(Close(TFMAT4(1, 1, 1), g, 1e-12));
}

// ---- The conductance matrix --------------------------------------------------

// A model called in the dynamics of the first step (before the diagonal of
// GM is completed) gives the network that the "TRANSFORMERS:" input gives
// for the same matrix read from the case file.
TEST_F(Nameplate, FirstStepCallMatchesTheSameMatrixReadFromTheCase) {
  const double G = 23561.944901923448;  // w / (0.16 x 0.1)
  std::vector<double> direct;
  {
    char page[512];
    std::snprintf(page, sizeof page,
                  "BRANCHES:\n0 1 RE 1.0 1.0\n2 0 R 8.0\nTRANSFORMERS:\n-2 0 /\n1 0 %.17g /\n2 0 %.17g %.17g /\n"
                  "ENDPAGE:\n",
                  G, -4.0 * G, 16.0 * G);
    const test::Captured c = Read(OneSubsystemMap(2, 2, 2, 1), page);
    ASSERT_FALSE(c.stopped) << c.all();
    nettest::start_run();
    nettest::step({}, 10);
    direct = Gm(2);
  }
  nettest::reset_network_state();
  input::reset_case_input();
  ReadPlaceholders();
  nettest::start_run();
  nettest::Models models;
  models.dynamics = [] { TF_2WDG(1, 1, 100.0, 60.0, 0.1, 0.0, 4.0, 1.0, 1.0); };
  nettest::step(models, 10);
  const std::vector<double> called = Gm(2);
  for (std::size_t q = 0; q < direct.size(); ++q) EXPECT_TRUE(Close(called[q], direct[q], 1e-12)) << q;
  EXPECT_EQ(NFACTOR(1), 1);
}

// Called at every step: unchanged data leave GM bitwise as it is and
// refactorise nothing; V1 changed to 2 kV at 0.2 s enters the network in
// that step (one factorisation more). The winding currents of ratio 4,
// (1, -4)/129 kA, are not currents of ratio 2: the part the new transformer
// cannot carry (the projection on its null space, the rated voltages
// (2, 1)) is taken away, after which the currents keep the new balance
// i2 = -2 i1, and the nodes settle at the new ratio within 0.05 s: 8 ohm
// appear as 32 ohm at node 1, V1 = 32/33 kV, V2 = 16/33 = 0.484848485 kV.
// The completed GM after the change equals that of a run whose first call
// had the new ratio.
TEST_F(Nameplate, RunTimeChangeEntersTheNetwork) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held matrices" : "dense matrices");
    const int change = 4000;  // the step at 0.2 s
    const int steps = 5001;   // the last at 0.25 s
    std::vector<double> after_first, before_change;
    std::int32_t factors_before = 0;
    nettest::reset_network_state();
    input::reset_case_input();
    ReadPlaceholders(held);
    nettest::start_run();
    nettest::Models models;
    models.dynamics = [&] {
      const double v1 = CURSTEP >= change ? 2.0 : 4.0;
      TF_2WDG(1, 1, 100.0, 60.0, 0.1, 0.0, v1, 1.0, 1.0);
    };
    for (int k = 0; k < steps; ++k) {
      nettest::step(models, steps);
      if (k == 0) {
        after_first = Gm(2);
        EXPECT_EQ(GETGM(1).store() != nullptr, held);
      }
      if (k == 2000) {
        EXPECT_NEAR(VNODE(1, 1), 0.992248062, 1e-9);
        EXPECT_NEAR(VNODE(2, 1), 0.248062016, 1e-9);
      }
      if (k == change - 1) {
        before_change = Gm(2);
        factors_before = NFACTOR(1);
      }
      if (k == change) {
        EXPECT_EQ(NFACTOR(1), factors_before + 1);
        // What stays of the ratio-4 currents: (1, -4)/129 less its part
        // along (2, 1)/sqrt(5), which is (2 - 4)/129/5 (2, 1): (9, -18)/645;
        // the step's new currents are those plus a change along (1, -2).
        const double c = TFCUR(1, 1) - 9.0 / 645.0;
        EXPECT_NEAR(TFCUR(2, 1) + 18.0 / 645.0, -2.0 * c, 1e-12);
      }
    }
    ASSERT_EQ(after_first.size(), before_change.size());
    for (std::size_t q = 0; q < after_first.size(); ++q)
      EXPECT_EQ(std::memcmp(&after_first[q], &before_change[q], sizeof(double)), 0) << q;
    EXPECT_EQ(factors_before, 1);
    EXPECT_EQ(NFACTOR(1), 2);
    EXPECT_NEAR(VNODE(2, 1), 0.484848485, 1e-9);
    EXPECT_NEAR(VNODE(1, 1), 32.0 / 33.0, 1e-9);
    EXPECT_NEAR(TFCUR(2, 1) + 2.0 * TFCUR(1, 1), 0.0, 1e-12);
    const std::vector<double> changed = Gm(2);

    nettest::reset_network_state();
    input::reset_case_input();
    ReadPlaceholders(held);
    nettest::start_run();
    models.dynamics = [] { TF_2WDG(1, 1, 100.0, 60.0, 0.1, 0.0, 2.0, 1.0, 1.0); };
    nettest::step(models, 10);
    const std::vector<double> fresh = Gm(2);
    for (std::size_t q = 0; q < fresh.size(); ++q) EXPECT_TRUE(Close(changed[q], fresh[q], 1e-12)) << q;
  }
}

// Two windings sharing node 2 (1 -> 2 and 2 -> 3): a run-time change of Y
// adds to the completed GM what completing the assembled change would add,
// column sums on the diagonal included.
TEST_F(Nameplate, RunTimeChangeOfWindingsBetweenNodes) {
  const test::Captured c = Read(OneSubsystemMap(3, 3, 2, 1),
                                "BRANCHES:\n0 1 RE 1.0 1.0\n3 0 R 8.0\n2 0 R 100.0\n"
                                "TRANSFORMERS:\n-2 0 1 /\n1 2 /\n2 3 /\nENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  nettest::start_run();
  nettest::Models models;
  double v1 = 4.0;
  models.dynamics = [&] { TF_2WDG(1, 1, 100.0, 60.0, 0.1, 0.01, v1, 1.0, 1.0); };
  nettest::step(models, 10);
  const std::vector<double> g0 = Gm(3);
  std::array<double, 4> y0{TFYMAT(1, 1, 1), TFYMAT(2, 1, 1), TFYMAT(1, 2, 1), TFYMAT(2, 2, 1)};
  v1 = 3.0;
  MXINV(1) = NBUS(1) + 1;
  TF_2WDG(1, 1, 100.0, 60.0, 0.1, 0.01, v1, 1.0, 1.0);
  EXPECT_EQ(MXINV(1), 1);
  const std::vector<double> g1 = Gm(3);
  const double d11 = TFYMAT(1, 1, 1) - y0[0], d12 = TFYMAT(1, 2, 1) - y0[2], d22 = TFYMAT(2, 2, 1) - y0[3];
  // Winding 1 (1 -> 2), winding 2 (2 -> 3): nodal increments of the
  // admittance seen at the nodes, A' dY A with A the winding incidence.
  // Off-diagonal GM entries hold the negated nodal entries.
  const double n11 = d11, n12 = -d11 + d12, n13 = -d12, n22 = d11 - 2 * d12 + d22, n23 = d12 - d22, n33 = d22;
  const double want[3][3] = {{n11, -n12, -n13}, {-n12, n22, -n23}, {-n13, -n23, n33}};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const std::size_t q = static_cast<std::size_t>(j * 3 + i);
      EXPECT_NEAR(g1[q] - g0[q], want[i][j], 1e-12 * (std::fabs(g0[q]) + 1.0)) << i << " " << j;
    }
}

// A run-time change of an ideal three-winding transformer: the currents
// and history terms lose their part along the new rated voltages (the null
// space of the new admittance: equal volts per turn drive no current), so
// that the windings' magnetomotive forces balance; a transformer with
// magnetising inductance (regular admittance) keeps its currents.
TEST_F(Nameplate, RunTimeChangeBalancesTheCurrents) {
  ReadFamily();
  nettest::start_run();
  nettest::Models models;
  models.dynamics = [] {
    TF_3WDG(kThree, 1, 100.0, 60.0, 0.1, 0.2, 0.15, 0.0, 10.0, 5.0, 2.0, 1.0);
    TF_2WDG(kTwo, 0, 100.0, 60.0, 0.1, 0.0, 4.0, 1.0, 1.0);
  };
  nettest::step(models, 10);
  const double i[3] = {0.3, -0.2, 0.5};
  for (std::int32_t k = 1; k <= 3; ++k) {
    TFCURLIN(k, kThree) = i[k - 1];
    TFHIST(k, kThree) = 2.0 * i[k - 1];
    TFHISTOLD(k, kThree) = -i[k - 1];
  }
  TFCURLIN(1, kTwo) = 0.3;
  TFCURLIN(2, kTwo) = 0.4;
  const double v[3] = {10.0, 4.0, 2.0};
  TF_3WDG(kThree, 1, 100.0, 60.0, 0.1, 0.2, 0.15, 0.0, v[0], v[1], v[2], 1.0);
  TF_2WDG(kTwo, 0, 100.0, 60.0, 0.1, 0.0, 2.0, 1.0, 1.0);
  const double vi = v[0] * i[0] + v[1] * i[1] + v[2] * i[2];
  const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  for (std::int32_t k = 1; k <= 3; ++k) {
    const double want = i[k - 1] - v[k - 1] * vi / vv;
    EXPECT_NEAR(TFCURLIN(k, kThree), want, 1e-12) << k;
    EXPECT_NEAR(TFHIST(k, kThree), 2.0 * want, 1e-12) << k;
    EXPECT_NEAR(TFHISTOLD(k, kThree), -want, 1e-12) << k;
  }
  EXPECT_EQ(TFCURLIN(1, kTwo), 0.3);
  EXPECT_EQ(TFCURLIN(2, kTwo), 0.4);
}

// ---- Classical family ----------------------------------------------------------

// The star equivalent of the three-winding ideal model and the reduced
// matrix of TF_LEAKINV are two roads to the same inverse inductances.
TEST_F(Nameplate, ThreeWindingsIdealAgreesWithTheLeakageInversion) {
  ReadFamily();
  const double x12 = 0.1, x13 = 0.2, x23 = 0.15, v1 = 10.0, v2 = 5.0, v3 = 2.0;
  TF_3WDG(kThree, 1, 100.0, 60.0, x12, x13, x23, 0.0, v1, v2, v3, 1.0);
  const double xp[3] = {x12, x13, x23};
  const double v[3] = {v1, v2, v3};
  double gam[9];
  TF_LEAKINV(3, 60.0, 100.0, xp, v, gam);
  for (std::int32_t k = 1; k <= 3; ++k)
    for (std::int32_t j = 1; j <= k; ++j) EXPECT_TRUE(Close(X(j, k), gam[(k - 1) * 3 + (j - 1)], 1e-10)) << j << k;
  // CU: one third of the loss per winding, 0.333333333333333 as written.
  TF_3WDG(kThree, 1, 100.0, 60.0, x12, x13, x23, 0.03, v1, v2, v3, 1.0);
  EXPECT_DOUBLE_EQ(R(2, 2), 0.03 * 0.333333333333333 * 100.0 / (20.0 * 20.0));
}

// TF_3WDG_CU3 with equal losses of 0.01: R_k = 0.005 Z_k; kind 2 follows
// the general mutual rule with winding 1's base for pairs (1, k).
TEST_F(Nameplate, ThreeWindingCopperLossesAndMagnetising) {
  ReadFamily();
  const double mva = 50.0;
  const double v[3] = {132.0, 33.0, 11.0};
  TF_3WDG_CU3(kThree, 2, mva, 50.0, 0.1, 0.2, 0.15, 0.01, 0.01, 0.01, v[0], v[1], v[2], 0.5);
  for (std::int32_t k = 1; k <= 3; ++k) EXPECT_TRUE(Close(R(k, k), 0.005 * v[k - 1] * v[k - 1] / mva));
  const double w = 6.283185307179586 * 50.0, m = 0.005;
  const double l[3] = {v[0] * v[0] / (w * m * mva), v[1] * v[1] / (w * m * mva), v[2] * v[2] / (w * m * mva)};
  EXPECT_TRUE(Close(X(2, 2), l[1]));
  // Pair (2, 3): X23 Z2 / (2 w L22) = X23 m / 2.
  EXPECT_TRUE(Close(X(2, 3), (1.0 - 0.15 * m / 2.0) * std::sqrt(l[1] * l[2]), 1e-11));
  EXPECT_TRUE(Close(X(1, 3), (1.0 - 0.2 * m / 2.0) * std::sqrt(l[0] * l[2]), 1e-11));
}

// Ideal transformers: windings at their rated voltages (equal volts per
// turn) drive no current, Γ V = 0, for the four-winding model and the
// three-winding auto-transformer (windings tertiary, series VH - VL,
// common VL).
TEST_F(Nameplate, IdealModelsCarryNoCurrentAtRatedVoltages) {
  ReadFamily();
  const auto residual = [](std::int32_t n, const std::vector<double>& v) {
    double worst = 0.0, scale = 0.0;
    for (std::int32_t i = 1; i <= n; ++i) {
      double s = 0.0;
      for (std::int32_t j = 1; j <= n; ++j) {
        const double g = i <= j ? X(i, j) : X(j, i);
        s += g * v[static_cast<std::size_t>(j - 1)];
        scale = std::max(scale, std::fabs(g * v[static_cast<std::size_t>(j - 1)]));
      }
      worst = std::max(worst, std::fabs(s));
    }
    return worst / scale;
  };
  TF_4WDG(kFour, 1, 100.0, 60.0, 0.1, 0.12, 0.14, 0.08, 0.11, 0.09, 0.0, 10.0, 5.0, 2.0, 1.0, 1.0);
  EXPECT_LT(residual(4, {10.0, 5.0, 2.0, 1.0}), 1e-12);
  AUTO_TF_3WDG(kThree, 1, 100.0, 60.0, 0.1, 0.3, 0.2, 0.0, 230.0, 115.0, 13.8, 1.0);
  EXPECT_LT(residual(3, {13.8, 115.0, 115.0}), 1e-12);
  // Four windings with magnetising inductance: the general rule for pair
  // (3, 4) with winding 3's base.
  TF_4WDG_CU4(kFour, 2, 100.0, 60.0, 0.1, 0.12, 0.14, 0.08, 0.11, 0.09, 0.01, 0.0, 0.02, -1.0, 10.0, 5.0, 2.0,
              1.0, 1.0);
  const double m = 0.01;
  const double l3 = 4.0 / (kW60 * m * 100.0), l4 = 1.0 / (kW60 * m * 100.0);
  EXPECT_TRUE(Close(X(3, 4), (1.0 - 0.09 * m / 2.0) * std::sqrt(l3 * l4), 1e-11));
  EXPECT_TRUE(Close(R(1, 1), 100.0 * 0.01 / (10.0 * 10.0)));  // MVA CU1 / I1^2
  EXPECT_EQ(R(2, 2), 0.0);
  EXPECT_EQ(R(4, 4), 0.0);
}

// AUTO_TF_2WDG: series winding VH - VL, leakage referred to it; two RTCF
// slots per call, also when called again; ratios 1.02 and 51 are accepted.
TEST_F(Nameplate, AutoTransformerTwoWindings) {
  ReadFamily();
  const double vh = 230.0, vl = 115.0, mva = 100.0, xl = 0.1;
  NRTCF = 1;
  AUTO_TF_2WDG(kTwo, 1, mva, 60.0, xl, 0.0, vh, vl, 1.0);
  EXPECT_EQ(NRTCF, 3);
  EXPECT_DOUBLE_EQ(RTCF(1), vh / mva);
  EXPECT_DOUBLE_EQ(RTCF(2), kW60 / vh);
  const double vs = vh - vl;
  const double G = kW60 / (xl * vh * vh / (vs * vs) * vs * vs / mva);  // w / (X' Zs)
  EXPECT_TRUE(Close(X(1, 1), G));
  EXPECT_TRUE(Close(X(1, 2), -(vs / vl) * G));
  AUTO_TF_2WDG(kTwo, 1, mva, 60.0, xl, 0.0, 1.02 * vl, vl, 1.0);
  AUTO_TF_2WDG(kTwo, 1, mva, 60.0, xl, 0.0, 51.0 * vl, vl, 1.0);
  EXPECT_EQ(NRTCF, 7);
}

// The direct entries place self, mutual and cross-group values.
TEST_F(Nameplate, DirectEntries) {
  ReadFamily();
  TF_3WDG_RL(kThree, 2, 0.5, 2.0, 0.1, 1.5);
  for (std::int32_t k = 1; k <= 3; ++k)
    for (std::int32_t j = 1; j <= k; ++j) {
      EXPECT_EQ(R(j, k), j == k ? 0.5 : 0.1);
      EXPECT_EQ(X(j, k), j == k ? 2.0 : 1.5);
      EXPECT_EQ(TFMAT3(j, k, kThree), j == k ? 0.5 : 0.1);
    }
  TF_6WDG_RL(kSix, 2, 1.0, 10.0, 0.1, 9.0, 2.0, 20.0, 0.2, 18.0, 0.3, 5.0);
  for (std::int32_t k = 1; k <= 6; ++k)
    for (std::int32_t j = 1; j <= k; ++j) {
      const bool g1 = j <= 3, g2 = k <= 3;
      double r, x;
      if (j == k) {
        r = g1 ? 1.0 : 2.0;
        x = g1 ? 10.0 : 20.0;
      } else if (g1 != g2) {
        r = 0.3;
        x = 5.0;
      } else {
        r = g1 ? 0.1 : 0.2;
        x = g1 ? 9.0 : 18.0;
      }
      EXPECT_EQ(R(j, k), r) << j << k;
      EXPECT_EQ(X(j, k), x) << j << k;
    }
  EXPECT_EQ(TFMAT4(4, 1, kSix), 2.0 * 5.0 / kDelt);
}

// TF_LEAKINV: N = 2 is w MVA / X12 [[1/V1^2, -1/(V1 V2)], [.., 1/V2^2]];
// N = 3 against values worked by hand; rows sum to zero.
TEST(LeakageInversion, ClosedFormsAndHandValues) {
  {
    const double xp[1] = {0.08};
    const double v[2] = {20.0, 4.0};
    double gam[4];
    TF_LEAKINV(2, 50.0, 40.0, xp, v, gam);
    const double s = 6.283185307179586 * 50.0 * 40.0 / 0.08;
    EXPECT_TRUE(Close(gam[0], s / 400.0));
    EXPECT_TRUE(Close(gam[1], -s / 80.0));
    EXPECT_TRUE(Close(gam[2], -s / 80.0));
    EXPECT_TRUE(Close(gam[3], s / 16.0));
  }
  const double xp[3] = {0.1, 0.2, 0.15};
  const double v[3] = {10.0, 5.0, 2.0};
  double gam[9];
  TF_LEAKINV(3, 60.0, 100.0, xp, v, gam);
  const auto g = [&](int i, int j) { return gam[(j - 1) * 3 + (i - 1)]; };
  EXPECT_NEAR(g(1, 1), 3933.820366, 1e-6);
  EXPECT_NEAR(g(1, 2), -6556.367277, 1e-6);
  EXPECT_NEAR(g(2, 3), -19669.10183, 1e-5);
  EXPECT_NEAR(g(3, 3), 65563.67277, 1e-5);
  for (int i = 1; i <= 3; ++i) {
    // Rows of the unscaled matrix sum to zero: scaled by 1/(Vi Vj), the
    // sum over j of Γ(i, j) Vj vanishes.
    double s = 0.0;
    for (int j = 1; j <= 3; ++j) s += g(i, j) * v[j - 1];
    EXPECT_NEAR(s, 0.0, 1e-9 * g(3, 3));
    EXPECT_EQ(g(i, 2), g(2, i));
  }
}

// ---- UMEC models ---------------------------------------------------------------

// RA = RL = 1, IM 1 %, 100 MVA, 60 Hz, V1 = 4 kV: C4 = 2 and
// C8 = 4 / (0.01 w MVA) = 0.01061032954. The curve is scaled in place, the
// windings get their rated voltage and half the leakage, and Y is DELT/2
// times the inverse inductances of the configuration-3 core worked by hand
// (unit turns) divided by the turns Vi Vj.
TEST_F(Nameplate, UmecTwoWindings) {
  ReadFamily();
  UMECBHX = CurvePoints{};
  UMECBHY = CurvePoints{};
  UMECBHX(1) = 1.0;
  UMECBHY(1) = 1.0;
  UMECBHX(2) = 3.0;
  UMECBHY(2) = 1.5;
  const double mva = 100.0, xl = 0.1, v1 = 4.0, v2 = 1.0;
  UMEC_TF_2WDG(kUmec2, mva, 60.0, xl, v1, v2, 1.0, 1.0, 1.0);
  EXPECT_EQ(UMECCONST.C1, 1.0);
  EXPECT_EQ(UMECCONST.C2, 1.0);
  EXPECT_EQ(UMECCONST.C3, 1.0);
  EXPECT_EQ(UMECCONST.C4, 2.0);
  EXPECT_EQ(UMECCONST.C5, 0.0);
  EXPECT_NEAR(UMECCONST.C8, 0.01061032954, 1e-12);
  const double ax = 14.14213562373095 * v1 * (mva / v1) / 4.0, ay = 1414.2135623730949 / kW60;
  EXPECT_TRUE(Close(UMECBHX(2), 3.0 * ax));
  EXPECT_TRUE(Close(UMECBHY(2), 1.5 * ay));
  const double leak = xl * (v1 * v1 / mva) / (v1 * v1 * 2.0 * kW60);
  EXPECT_EQ(TFUMEC(1, 1), v1);
  EXPECT_EQ(TFUMEC(2, 1), v2);
  EXPECT_TRUE(Close(TFUMEC(2, 2), leak));
  // Curve flag 0: the permeability is C8, the curve is kept as scaled.
  EXPECT_EQ(TSREAL3(kUmec2), UMECCONST.C8);
  EXPECT_EQ(TSREAL7(kUmec2), 1.0);
  EXPECT_EQ(TSREAL6(kUmec2), 2.0);
  EXPECT_TRUE(Close(TSBH2(2, kUmec2), 3.0 * ax));
  const double mu = UMECCONST.C8;
  const trafotest::Gamma2 g = trafotest::ConfigThreeGamma(mu, mu, leak, mu / 2.0);
  EXPECT_TRUE(Close(TFYMAT(1, 1, kUmec2), kDelt / 2 * g.g11 / (v1 * v1), 1e-9));
  EXPECT_TRUE(Close(TFYMAT(1, 2, kUmec2), kDelt / 2 * g.g12 / (v1 * v2), 1e-9));
  EXPECT_TRUE(Close(TFYMAT(2, 2, kUmec2), kDelt / 2 * g.g22 / (v2 * v2), 1e-9));
  EXPECT_EQ(TFMAT3(1, 1, kUmec2), 0.0);
  // Called again without a fresh curve: scaled twice, constants the same.
  UMEC_TF_2WDG(kUmec2, mva, 60.0, xl, v1, v2, 1.0, 1.0, 1.0);
  EXPECT_TRUE(Close(UMECBHX(2), 3.0 * ax * ax));
  EXPECT_NEAR(UMECCONST.C8, 0.01061032954, 1e-12);
}

// The three-winding models: C4 = RL, C8 = 3 / (0.01 IM w MVA) with RA = RL = 1;
// the X3 model gives each winding its share of the star equivalent.
TEST_F(Nameplate, UmecThreeWindings) {
  ReadFamily();
  UMECBHX = CurvePoints{};
  UMECBHY = CurvePoints{};
  UMEC_TF_3WDG(kUmec3, 100.0, 60.0, 0.1, 10.0, 5.0, 2.0, 2.0, 1.0, 1.0);
  EXPECT_EQ(UMECCONST.C4, 1.0);
  EXPECT_TRUE(Close(UMECCONST.C8, 3.0 / (0.01 * 2.0 * kW60 * 100.0)));
  UMEC_TF_3WDG_X3(kUmec3, 100.0, 60.0, 0.1, 0.2, 0.15, 10.0, 5.0, 2.0, 2.0, 1.0, 1.0);
  const double mw = 100.0 * kW60;
  EXPECT_TRUE(Close(TFUMEC(1, 2), 0.075 / mw));
  EXPECT_TRUE(Close(TFUMEC(2, 2), 0.025 / mw));
  EXPECT_TRUE(Close(TFUMEC(3, 2), 0.125 / mw));
  EXPECT_TRUE(std::isfinite(TFYMAT(3, 3, kUmec3)));
  EXPECT_GT(TFYMAT(3, 3, kUmec3), 0.0);
}

// The three-phase model: per-phase base current MVA/3/V1, A = t C4/C3 + 2;
// a curve point with both coordinates positive becomes
// (H aY / (100 g A), B aY), a zero point stays zero. CORE 1 ignores QL and
// QA (C5 = C6 = 1); CORE 2 takes the outer limbs (t = 0.5).
TEST_F(Nameplate, UmecThreePhase) {
  ReadFamily();
  const double mva = 90.0, v1 = 20.0, v2 = 5.0, im = 1.5, xl = 0.1;
  const double i1p = mva * 0.333333333333333 / v1;
  const double g = 1.0 / (v1 * kW60 * i1p);
  const double ay = 1414.2135623730949 / kW60;
  for (const std::int32_t core : {1, 2}) {
    SCOPED_TRACE(core);
    UMECBHX = CurvePoints{};
    UMECBHY = CurvePoints{};
    UMECBHX(1) = 50.0;
    UMECBHY(1) = 1.2;
    UMEC_TF_3P2W(kUmec6, core, mva, 60.0, xl, v1, v2, im, 1.0, 1.0, 0.5, 0.25);
    const double t = core == 2 ? 0.5 : 1.0;
    const double A = t * 2.0 + 2.0;
    EXPECT_EQ(UMECCONST.C4, 2.0);
    EXPECT_EQ(UMECCONST.C5, core == 2 ? 4.0 : 1.0);  // RA / QA
    EXPECT_EQ(UMECCONST.C6, core == 2 ? 4.0 : 1.0);  // 2 RL / QL
    EXPECT_TRUE(Close(UMECCONST.C8, A * g / (im * 0.01)));
    EXPECT_TRUE(Close(UMECBHX(1), 50.0 * ay / (100.0 * g * A)));
    EXPECT_TRUE(Close(UMECBHY(1), 1.2 * ay));
    EXPECT_EQ(UMECBHX(2), 0.0);
    EXPECT_EQ(UMECBHY(2), 0.0);
    const double c7 = xl * (v1 / i1p) / (v1 * v1 * 2.0 * kW60);
    EXPECT_TRUE(Close(UMECCONST.C7, c7));
    for (std::int32_t k = 1; k <= 6; ++k) {
      EXPECT_EQ(TFUMEC(k, 1), k % 2 == 1 ? v1 : v2);
      EXPECT_EQ(TFUMEC(k, 2), c7);
    }
    // Three independent phases (configuration 0): no coupling between them.
    EXPECT_EQ(TFYMAT(1, 3, kUmec6), 0.0);
    EXPECT_NE(TFYMAT(1, 2, kUmec6), 0.0);
  }
}

// ---- N-winding models ------------------------------------------------------------

TEST_F(Nameplate, NWindingsFromNameplate) {
  ReadFamily();
  const double xp[6] = {0.1, 0.12, 0.08, 0.14, 0.11, 0.09};
  const double cu[4] = {0.01, 0.0, 0.02, 0.01};
  const double v[4] = {10.0, 5.0, 2.0, 1.0};
  TFPARM.fill(7.0);  // the whole column is written
  TF_NWDG(kFour, 4, 100.0, 60.0, xp, cu, v, 1.0);
  double gam[16];
  TF_LEAKINV(4, 60.0, 100.0, xp, v, gam);
  EXPECT_TRUE(Close(TFPARM(1, 1), 0.01));  // CU V^2 / MVA = 0.01 x 100 / 100 ohm
  EXPECT_EQ(TFPARM(3, 2), 0.0);
  EXPECT_EQ(TFPARM(1, 2), 0.0);
  EXPECT_TRUE(Close(TFPARM(5, 3), 0.02 * 4.0 / 100.0));
  for (int k = 1; k <= 4; ++k)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(TFPARM(2 * j, k), gam[(k - 1) * 4 + (j - 1)]) << j << k;
  EXPECT_EQ(TFPARM(9, 1), 7.0);  // rows beyond 2N untouched
}

class ConfigFile : public Nameplate {
 protected:
  void Write(const std::string& name, const std::string& text) { test::WriteFile(folder_.path() / name, text); }
};

// Type 1, N = 4: the file's order X12, X13, X14, X23, X24, X34 reaches TF_LEAKINV
// as X12, X13, X23, X14, X24, X34; comment lines before the blocks; a second
// value on a block-1 line is ignored; a resistance record over two lines;
// per-unit resistances turned into ohms. The input state is as before.
TEST_F(ConfigFile, TypeOneFourWindings) {
  ReadFamily();
  Write("four.cfg",
        "! four windings\n"
        "C leakages\n"
        "0.10 0.99\n0.12\n0.14\n0.08\n0.11\n0.09\n"
        "! resistances\n"
        "1\n"
        "0.01\n"
        "0 0.02\n"
        "0 0\n0.03\n"
        "0 0 0 0.04 /\n");
  const std::int32_t unit = CURUNIT;
  const Line72 name = DATAFNAME, key = SECTIONKEY;
  const double v[4] = {10.0, 5.0, 2.0, 1.0};
  const test::Captured c = test::Capture([&] { N_WDG_TF_CFG(kFour, 0, 0, 1, 4, 60.0, 100.0, v, "four.cfg"); });
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_EQ(CURUNIT, unit);
  EXPECT_EQ(DATAFNAME.view(), name.view());
  EXPECT_EQ(SECTIONKEY.view(), key.view());
  const double xp[6] = {0.10, 0.12, 0.08, 0.14, 0.11, 0.09};
  double gam[16];
  TF_LEAKINV(4, 60.0, 100.0, xp, v, gam);
  for (int k = 1; k <= 4; ++k)
    for (int j = 1; j <= k; ++j) EXPECT_EQ(X(j, k), gam[(k - 1) * 4 + (j - 1)]) << j << k;
  const double r[4] = {0.01, 0.02, 0.03, 0.04};
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(Close(R(k, k), r[k - 1] * v[k - 1] * v[k - 1] / 100.0)) << k;
  EXPECT_EQ(R(1, 2), 0.0);
  EXPECT_EQ(TFPARM(2, 2), gam[4]);
}

// Type 2, N = 2: L11, L21, L22 one per line; resistances one value per
// line (three lines for two records); applied to two transformers.
TEST_F(ConfigFile, TypeTwoInductancesForTwoTransformers) {
  ReadFamily();
  Write("two.cfg", "0.5\n0.4\n0.6\n1\n0.3\n0\n0.7\n");
  const double v[2] = {1.0, 1.0};
  const test::Captured c = test::Capture([&] { N_WDG_TF_CFG(kTwo, kUmec2, 0, 2, 2, 60.0, 100.0, v, "two.cfg"); });
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_EQ(TFPARM(2, 1), 0.5);
  EXPECT_EQ(TFPARM(2, 2), 0.4);
  EXPECT_EQ(TFPARM(4, 2), 0.6);
  EXPECT_EQ(TFPARM(1, 1), 0.3);
  EXPECT_EQ(TFPARM(3, 2), 0.7);
  EXPECT_EQ(TFPARM(1, 2), 0.0);
  // Y = (R + 2L/DELT)^-1 in both transformers.
  const double a11 = 0.3 + 1.0 / kDelt, a12 = 0.8 / kDelt, a22 = 0.7 + 1.2 / kDelt;
  const double det = a11 * a22 - a12 * a12;
  for (std::int32_t itf : {static_cast<std::int32_t>(kTwo), static_cast<std::int32_t>(kUmec2)}) {
    EXPECT_TRUE(Close(TFYMAT(1, 1, itf), a22 / det, 1e-9));
    EXPECT_TRUE(Close(TFYMAT(1, 2, itf), -a12 / det, 1e-9));
  }
}

// Flag 0: no resistances, nothing more read.
TEST_F(ConfigFile, FlagZeroReadsNothingMore) {
  ReadFamily();
  Write("flag0.cfg", "0.1\n0\nnot a number\n");
  const double v[2] = {4.0, 1.0};
  const test::Captured c = test::Capture([&] { N_WDG_TF_CFG(kTwo, 0, 0, 1, 2, 60.0, 100.0, v, "flag0.cfg"); });
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_EQ(R(1, 1), 0.0);
  EXPECT_EQ(R(2, 2), 0.0);
  EXPECT_TRUE(Close(X(1, 1), 23561.944901923448, 1e-12));
}

// A malformed number, a missing flag line, and the end of the file inside a
// resistance record: one message with the file name, the stop, and the
// input state restored before it.
TEST_F(ConfigFile, ReadingFaultsRestoreTheInputState) {
  ReadFamily();
  const struct {
    const char* text;
  } files[] = {{"0.1\n0.2x\n0.3\n0\n"}, {"0.1\n0.2\n0.3\n"}, {"0.1\n0.2\n0.3\n! flag\n"},
               {"0.1\n0.2\n0.3\n1\n0.01\n0 0.02\n0 0\n"}, {"0.1\n0.2\n0.3\nENDPAGE\n"}};
  const double v[3] = {10.0, 5.0, 2.0};
  for (const auto& f : files) {
    SCOPED_TRACE(f.text);
    ReadFamily();  // a stop released the storage
    Write("bad.cfg", f.text);
    const std::int32_t unit = CURUNIT;
    const Line72 name = DATAFNAME, key = SECTIONKEY;
    const test::Captured c = test::Capture([&] { N_WDG_TF_CFG(kThree, 0, 0, 1, 3, 60.0, 100.0, v, "bad.cfg"); });
    EXPECT_TRUE(c.stopped);
    const int at = c.find("***ERROR** Unexpected error in reading file ");
    ASSERT_GE(at, 0) << c.all();
    EXPECT_NE(c.lines[static_cast<std::size_t>(at + 1)].find("bad.cfg"), std::string::npos) << c.all();
    EXPECT_TRUE(c.has("ERROR: Abnormal termination of KALVO by N_WDG_TF_CFG")) << c.all();
    EXPECT_EQ(CURUNIT, unit);
    EXPECT_EQ(DATAFNAME.view(), name.view());
    EXPECT_EQ(SECTIONKEY.view(), key.view());
  }
}

// The checks before the file: type 3 needs no file; N = 1 with type 1 runs
// the rating checks too.
TEST_F(ConfigFile, ChecksBeforeTheFile) {
  ReadFamily();
  const double v[2] = {0.0, 1.0};
  test::Captured c = test::Capture([&] { N_WDG_TF_CFG(kTwo, 0, 0, 3, 2, 60.0, 100.0, v, "missing.cfg"); });
  EXPECT_TRUE(c.stopped);
  EXPECT_TRUE(c.has("***ERROR** Unexpected transformer type")) << c.all();
  EXPECT_FALSE(c.has("missing.cfg")) << c.all();
  ReadFamily();
  c = test::Capture([&] { N_WDG_TF_CFG(kTwo, 0, 0, 1, 1, 0.0, 0.0, v, "missing.cfg"); });
  EXPECT_TRUE(c.stopped);
  const int n = c.find("Number of windings should be more than 1");
  const int m = c.find("Unrealistically low rated MVA specified");
  const int vv = c.find("Unrealistically low rated voltage specified in the input vector");
  const int f = c.find("Unrealistically low rated frequency specified");
  EXPECT_TRUE(n >= 0 && m > n && vv > m && f > vv) << c.all();
}

// ---- Messages and refusals -----------------------------------------------------

// The model's checks: every fault posted before one stop naming the
// routine as the banner gives it.
TEST_F(Nameplate, CheckMessages) {
  ReadFamily();
  struct Case {
    const char* what;
    std::function<void()> call;
    std::vector<std::string> lines;  // in this order
    std::string banner;
  };
  const std::vector<Case> cases = {
      {"copper losses", [] { TF_3WDG_CU3(kThree, 1, 100.0, 60.0, 0.1, 0.2, 0.15, 0.01, 0.01, 0.03, 10, 5, 2, 1); },
       {" ***ERROR** Unrealistic Copper losses, maximum loss between any two windings cannot be more than the "
        "half of the sum of total losses."},
       "TF_3WDG"},
      {"every fault before the stop",
       [] { TF_2WDG(kTwo, 1, 0.0, 60.0, 0.0, 0.0, 4.0, -1.0, 1.0); },
       {"***ERROR** Unrealistic Transformer MVA Rating.", "***ERROR** Unrealistic Transformer Voltage Rating.",
        "***ERROR** Unrealistic Transformer Leakage Value."},
       "TF_2WDG"},
      {"auto ratio", [] { AUTO_TF_2WDG(kTwo, 1, 100.0, 60.0, 0.1, 0.0, 1.01, 1.0, 1.0); },
       {"***ERROR** Voltage rating at HV side is too small"}, "AUTO_TF_2WDG"},
      {"four windings", [] { TF_4WDG_CU4(kFour, 1, 100, 60, 0.1, 0.1, 0.1, 0.1, 0.1, 0.0, 0, 0, 0, 0, 1, 1, 1, 1, 1); },
       {"***ERROR** Unrealistic Transformer Leakage Value."}, "TF_4WDG"},
      {"singular leakages",
       [] { TF_3WDG_RL(kThree, 2, 0.0, 0.0, 0.0, 0.0); },
       {"***ERROR** Unrealisable Transformer Leakage Values"}, "TRANSFORMER"},
      {"no magnetising current",
       [] { TF_2WDG(kTwo, 0, 100.0, 60.0, 0.1, 0.0, 4.0, 1.0, 0.0); },
       {"***ERROR** Unrealisable Transformer Leakage Values"}, "TRANSFORMER"},
      {"ratios", [] { UMEC_TF_2WDG(kUmec2, 100.0, 60.0, 0.1, 4.0, 1.0, 1.0, 0.0, 1.0); },
       {"***ERROR** Unrealistic Ratio of Area or Length."}, "UMEC_TF_2WDG"},
      {"N windings", [] {
         const double xp[1] = {0.0};
         const double cu[2] = {0.0, 0.0};
         const double v[2] = {0.0, 0.0};
         TF_NWDG(kTwo, 2, 100.0, 60.0, xp, cu, v, 1.0);
       },
       {"***ERROR** Unrealistic Transformer Voltage Rating.", "***ERROR** Unrealistic Transformer Leakage Value."},
       "TF_NWDG"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ReadFamily();  // a stop released the storage
    const test::Captured c = test::Capture(k.call);
    EXPECT_TRUE(c.stopped);
    int at = -1;
    for (const std::string& l : k.lines) {
      const int next = c.find(l, at + 1);
      EXPECT_GT(next, at) << l << "\n" << c.all();
      at = next;
    }
    std::string banner = "ERROR: Abnormal termination of KALVO by ";
    banner += k.banner;
    EXPECT_TRUE(c.has(banner)) << c.all();
  }
}

// The models that report only their first fault, as a warning.
TEST_F(Nameplate, FirstFaultOnlyAsAWarning) {
  ReadFamily();
  test::Captured c = test::Capture([] {
    TF_4WDG_NI(kFour, 0.0, 60.0, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0);
  });
  EXPECT_TRUE(c.stopped);
  EXPECT_TRUE(c.has("***WARN*** Unrealistic Transformer MVA Rating.")) << c.all();
  EXPECT_FALSE(c.has("Voltage Rating")) << c.all();
  EXPECT_TRUE(c.has("ERROR: Abnormal termination of KALVO by TF_4WDG")) << c.all();
  ReadFamily();
  c = test::Capture([] { UMEC_TF_3WDG(kUmec3, 100.0, 60.0, 0.1, 0.0, 1.0, 1.0, 1.0, 0.0, 1.0); });
  EXPECT_TRUE(c.stopped);
  EXPECT_TRUE(c.has("***WARN*** Unrealistic Transformer Voltage Rating.")) << c.all();
  EXPECT_FALSE(c.has("Ratio")) << c.all();
  EXPECT_TRUE(c.has("ERROR: Abnormal termination of KALVO by UMEC_TF_3WDG")) << c.all();
}

// A transformer number outside the case, a winding count that is not the
// case's, a model kind other than 1 to 3, singular leakages in TF_LEAKINV,
// a core that is not of the model's windings: refused with the routine's
// name.
TEST_F(Nameplate, RefusalsNameTheRoutine) {
  ReadFamily();
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string text, banner;
  };
  const std::vector<Case> cases = {
      {"number 0", [] { TF_2WDG(0, 1, 100.0, 60.0, 0.1, 0.0, 4.0, 1.0, 1.0); },
       "TF_2WDG: transformer number 0 is not one of the case's transformers (1 to 7).", "TF_2WDG"},
      {"number above", [] { UMEC_TF_4WDG(8, 100.0, 60.0, 0.1, 1, 1, 1, 1, 1.0, 1.0, 1.0); },
       "UMEC_TF_4WDG: transformer number 8 is not one of the case's transformers (1 to 7).", "UMEC_TF_4WDG"},
      {"windings", [] { TF_3WDG(kTwo, 1, 100.0, 60.0, 0.1, 0.1, 0.1, 0.0, 1, 1, 1, 1.0); },
       "TF_3WDG: transformer 1 has 2 windings in the case data, the model has 3.", "TF_3WDG"},
      {"N windings", [] {
         const double xp[3] = {0.1, 0.1, 0.1};
         const double cu[3] = {0.0, 0.0, 0.0};
         const double v[3] = {1.0, 1.0, 1.0};
         TF_NWDG(kFour, 3, 100.0, 60.0, xp, cu, v, 1.0);
       },
       "TF_NWDG: transformer 3 has 4 windings in the case data, the model has 3.", "TF_NWDG"},
      {"beyond WINDINGS", [] {
         std::vector<double> xp(28, 0.1), cu(8, 0.0), v(8, 1.0);
         TF_NWDG(kSix, 8, 100.0, 60.0, xp.data(), cu.data(), v.data(), 1.0);
       },
       "TF_NWDG: 8 windings exceed the WINDINGS dimension 6.", "TF_NWDG"},
      {"configuration file", [] {
         const double v[2] = {1.0, 1.0};
         N_WDG_TF_CFG(kTwo, kThree, 0, 2, 2, 60.0, 100.0, v, "none.cfg");
       },
       "N_WDG_TF_CFG: transformer 2 has 3 windings in the case data, the model has 2.", "N_WDG_TF_CFG"},
      {"kind", [] { TRANSFORMER(kTwo, 4); }, "TRANSFORMER: model kind 4 of transformer 1 is not 1, 2 or 3.",
       "TRANSFORMER"},
      {"singular leakages", [] {
         const double xp[3] = {0.0, 0.5, 0.5};
         const double v[3] = {1.0, 1.0, 1.0};
         double gam[9];
         TF_LEAKINV(3, 60.0, 100.0, xp, v, gam);
       },
       "***ERROR** Unrealisable Transformer Leakage Values", "TF_LEAKINV"},
      {"core of another transformer", [] { UMEC_TF_2WDG(kTwo, 100.0, 60.0, 0.1, 4.0, 1.0, 1.0, 1.0, 1.0); },
       "TRANSFORMER: transformer 1 has no core configuration of 2 windings in the case data.", "TRANSFORMER"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ReadFamily();  // a stop released the storage
    const test::Captured c = test::Capture(k.call);
    EXPECT_TRUE(c.stopped);
    EXPECT_TRUE(c.has(k.text)) << c.all();
    std::string banner = "ERROR: Abnormal termination of KALVO by ";
    banner += k.banner;
    EXPECT_TRUE(c.has(banner)) << c.all();
  }
}

// ---- The B-H curve of a UMEC model -------------------------------------------

// Curve flag 1 in the case: the first abscissa 0 drops the first point and
// point 10 becomes (0, 0); a point rising more steeply is removed with the
// warning; no point with a positive abscissa disables the curve.
TEST_F(Nameplate, UmecCurveCleaning) {
  ReadFamily("1", "100 1.0 /");
  const auto fill = [](std::vector<std::pair<double, double>> pts) {
    UMECBHX = CurvePoints{};
    UMECBHY = CurvePoints{};
    for (std::size_t k = 0; k < pts.size(); ++k) {
      UMECBHX(static_cast<std::int32_t>(k + 1)) = pts[k].first;
      UMECBHY(static_cast<std::int32_t>(k + 1)) = pts[k].second;
    }
  };
  const auto call = [] { UMEC_TF_2WDG(kUmec2, 100.0, 60.0, 0.1, 4.0, 1.0, 1.0, 1.0, 1.0); };
  const double ax = 14.14213562373095 * 4.0 * 25.0 / 4.0, ay = 1414.2135623730949 / kW60;

  std::vector<std::pair<double, double>> pts{{0.0, 0.0}, {10, 1.0}, {20, 1.5}, {40, 1.8}, {80, 1.9},
                                             {160, 1.95}, {320, 1.97}, {640, 1.98}, {1280, 1.985}, {2560, 1.99}};
  fill(pts);
  test::Captured c = test::Capture(call);
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_FALSE(c.has("BH curve")) << c.all();
  EXPECT_EQ(TSINT5(kUmec2), 1);
  EXPECT_TRUE(Close(TSBH2(1, kUmec2), 10 * ax));
  EXPECT_TRUE(Close(TSBH1(9, kUmec2), 1.99 * ay));
  EXPECT_EQ(TSBH2(10, kUmec2), 0.0);
  EXPECT_EQ(TSBH1(10, kUmec2), 0.0);
  EXPECT_TRUE(Close(TSREAL3(kUmec2), (1.0 * ay) / (10 * ax)));

  fill({{10, 1.0}, {20, 1.5}, {30, 2.5}});
  c = test::Capture(call);
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(c.has("***WARN*** BH curve has unrealistic data points, Some points were ignored")) << c.all();
  EXPECT_EQ(TSBH2(3, kUmec2), 0.0);

  fill({});
  c = test::Capture(call);
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(c.has("***WARN*** BH curve has no data, Saturation disabled")) << c.all();
  EXPECT_EQ(TSINT5(kUmec2), 0);
  EXPECT_EQ(TSREAL3(kUmec2), UMECCONST.C8);
}

}  // namespace
}  // namespace kalvo
