// The "TRANSFORMERS:" section read from case files: companion matrices
// against their closed forms, the network stamp, repeat records, saturable
// cores with their curve cleaning, and the refusals of bad data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "include/fnames.hpp"
#include "include/s1.hpp"
#include "input/data_lines.hpp"
#include "trafo_case.hpp"
#include "transformers/transformers.hpp"

namespace kalvo {
namespace {

using test::Close;
using trafotest::kDelt;
using trafotest::OneSubsystemMap;
using trafotest::TwoSubsystemMap;

// Fixture of the plain tests: the base SetUp resets the engine and case input, and each test
// writes its case through Read.
class TransformerInput : public trafotest::TrafoCaseTest {};

// One winding "1 0 2.0 0.1": Y = 1/(R + 2L/DELT) = 1/4002, I - 2YR and 2L/DELT;
// the winding to ground adds Y to its node's ground conductance only.
TEST_F(TransformerInput, SingleWindingCompanionAndStamp) {
  // The same two resistor branches are read with and without the winding, so the change in GM(1,1)
  // isolates the winding while the resistor stamps cancel.
  const std::string branches = "BRANCHES:\n1 0 R 10.0\n2 0 R 10.0\n";
  test::Captured c = Read(OneSubsystemMap(2, 2, 2, 2), branches + "ENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  const double gm11 = GETGM(1)(1, 1);
  const double gm12 = GETGM(1)(1, 2);
  // TearDown then SetUp reset the state, so the second Read starts from program start instead of
  // adding to the first case's matrices.
  TearDown();
  SetUp();
  c = Read(OneSubsystemMap(2, 2, 2, 2), branches + "TRANSFORMERS:\n1 /\n1 0 2.0 0.1 /\nENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  ASSERT_EQ(NTRAFOS, 1);
  EXPECT_EQ(NTRAFO(1), 1);
  EXPECT_EQ(TFNWDG(1), 1);
  EXPECT_EQ(TFSUBSYS(1), 1);
  EXPECT_EQ(TFNODEF(1, 1), 1);
  EXPECT_EQ(TFNODET(1, 1), 0);
  // Worked: with DELT = 50e-6, 2L/DELT = 2 * 0.1 / 50e-6 = 4000, and R + 4000 = 4002.
  EXPECT_TRUE(Close(TFYMAT(1, 1, 1), 1.0 / 4002.0));
  // The same value as the next check, pinned by its decimal form at a tighter tolerance: 2YR = 2 *
  // 2 / 4002, and 1 - 4/4002 = 0.99900049975.
  EXPECT_TRUE(Close(TFMAT2(1, 1, 1), 0.99900049975, 1e-11));
  EXPECT_TRUE(Close(TFMAT2(1, 1, 1), 1.0 - 4.0 / 4002.0));
  // TFMAT3 holds the resistance 2.0 and TFMAT4 the 2L/DELT of 4000.
  EXPECT_TRUE(Close(TFMAT3(1, 1, 1), 2.0));
  EXPECT_TRUE(Close(TFMAT4(1, 1, 1), 4000.0));
  EXPECT_TRUE(Close(GETGM(1)(1, 1) - gm11, 1.0 / 4002.0, 1e-9));
  // Exact equality: a winding to ground leaves the entry joining nodes 1 and 2 untouched.
  EXPECT_EQ(GETGM(1)(1, 2), gm12);
}

// A winding between two nodes adds Y to the entries that join them, marked
// present, and leaves their ground conductances.
TEST_F(TransformerInput, WindingBetweenTwoNodes) {
  const test::Captured c =
      Read(OneSubsystemMap(2, 2, 2, 2), "TRANSFORMERS:\n1 /\n1 2 2.0 0.1 /\nENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  // Y = 1/4002 sits at both (1,2) and (2,1) with positive sign; the diagonals stay exactly 0.0
  // because no branch is read and the diagonal is completed only by the run loop.
  EXPECT_TRUE(Close(GETGM(1)(1, 2), 1.0 / 4002.0));
  EXPECT_TRUE(Close(GETGM(1)(2, 1), 1.0 / 4002.0));
  EXPECT_EQ(GETGMMAP(1)(1, 2), MAP_PRESENT);
  EXPECT_EQ(GETGMMAP(1)(2, 1), MAP_PRESENT);
  EXPECT_EQ(GETGM(1)(1, 1), 0.0);
  EXPECT_EQ(GETGM(1)(2, 2), 0.0);
}

// Three windings sharing nodes (1 -> 2, 2 -> ground, 3 -> 1) given by
// their inverse inductances, so Y = (DELT/2) G: once the run loop has
// completed the diagonal, the nodal matrix is A Y A' with A the node-winding
// incidence (+1 at the from-node, -1 at the to-node); GM holds its
// off-diagonal entries with their sign reversed.
TEST_F(TransformerInput, SharedNodesStampTheNodalMatrix) {
  // Record "-3 0" gives the inverse inductances row by row up to the diagonal, so the three rows
  // build the symmetric g below.
  const test::Captured c = Read(OneSubsystemMap(3, 1, 3, 1),
                                "TRANSFORMERS:\n"
                                "-3 0 /\n"
                                "1 2 4.0 /\n"
                                "2 0 -1.0 3.0 /\n"
                                "3 1 0.5 -2.0 5.0 /\n"
                                "ENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  const double g[3][3] = {{4.0, -1.0, 0.5}, {-1.0, 3.0, -2.0}, {0.5, -2.0, 5.0}};
  const int from[3] = {1, 2, 3}, to[3] = {2, 0, 1};
  double a[3][3] = {};  // a[node - 1][winding]
  // Example: winding 3 runs 3 -> 1, so a[2][2] = +1 and a[0][2] = -1; a ground end adds nothing.
  for (int w = 0; w < 3; ++w) {
    if (from[w] != 0) a[from[w] - 1][w] += 1.0;
    if (to[w] != 0) a[to[w] - 1][w] -= 1.0;
  }
  // Completes GM's diagonal as the run loop does; without it the diagonal comparisons below fail.
  nettest::form_diagonals();
  const GmView gm = GETGM(1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double nodal = 0.0;
      for (int w = 0; w < 3; ++w)
        for (int m = 0; m < 3; ++m) nodal += a[i][w] * (kDelt * 0.5 * g[w][m]) * a[j][m];
      // Diagonals are compared as stored; off-diagonals have their sign reversed back.
      const double held = i == j ? gm(i + 1, i + 1) : -gm(i + 1, j + 1);
      // The entries are of the order of DELT, about 1e-4, so 1e-15 still allows rounding.
      EXPECT_NEAR(held, nodal, 1e-15) << i << j;
    }
  EXPECT_EQ(GETGMMAP(1)(1, 3), MAP_PRESENT);
  // Nodes 2 and 3 share no winding (winding 2 is 2 -> 0, winding 3 is 3 -> 1); the entry is
  // present only through the mutual term g = -2.0 between those windings.
  EXPECT_EQ(GETGMMAP(1)(2, 3), MAP_PRESENT);
}

// Two coupled windings by their (R, L) pairs, then "888" copying them onto
// other nodes: both get Y = (R + 2L/DELT)^-1, worked here as a 2 x 2
// inverse, and I - 2YR.
TEST_F(TransformerInput, TwoWindingsAndTheirRepeat) {
  // "888" repeats the preceding transformer on the nodes of the lines after it, here 3 and 4 to
  // ground.
  const test::Captured c = Read(OneSubsystemMap(4, 1, 2, 2),
                                "TRANSFORMERS:\n"
                                "2 /\n"
                                "1 0 2.0 0.1 /\n"
                                "2 0 0.0 0.05 1.0 0.2 /\n"
                                "888 /\n"
                                "3 0 /\n"
                                "4 0 /\n"
                                "ENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  ASSERT_EQ(NTRAFOS, 2);
  EXPECT_EQ(NTRAFO(1), 2);
  // The rows give lower-triangle (R, L) pairs: winding 1 has 2.0, 0.1; row 2 the mutual 0.0, 0.05,
  // then its own 1.0, 0.2. So a = 4002, b = 2000, d = 1 + 8000 = 8001.
  const double a = 2.0 + 2.0 * 0.1 / kDelt, b = 2.0 * 0.05 / kDelt, d = 1.0 + 2.0 * 0.2 / kDelt;
  const double det = a * d - b * b;
  // A 2 x 2 inverse by the adjugate, with det = 4002 * 8001 - 2000^2 = 28020002.
  const double y[2][2] = {{d / det, -b / det}, {-b / det, a / det}};
  const double r[2][2] = {{2.0, 0.0}, {0.0, 1.0}};
  for (int n = 1; n <= 2; ++n)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        EXPECT_TRUE(Close(TFYMAT(i + 1, j + 1, n), y[i][j], 1e-12)) << n << i << j;
        // (YR)ij with the diagonal resistance matrix r; TFMAT2 must be I - 2YR entry by entry.
        const double yr = y[i][0] * r[0][j] + y[i][1] * r[1][j];
        EXPECT_TRUE(Close(TFMAT2(i + 1, j + 1, n), (i == j ? 1.0 : 0.0) - 2.0 * yr, 1e-12)) << n << i << j;
      }
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      // The repeat's matrices must equal the original's bit for bit, not merely be close.
      EXPECT_EQ(TFYMAT(i, j, 2), TFYMAT(i, j, 1));
      EXPECT_EQ(TFMAT3(i, j, 2), TFMAT3(i, j, 1));
      EXPECT_EQ(TFMAT4(i, j, 2), TFMAT4(i, j, 1));
    }
  // TFNODEF(winding, transformer): the repeat's from-nodes are the record's 3 and 4.
  EXPECT_EQ(TFNODEF(1, 2), 3);
  EXPECT_EQ(TFNODEF(2, 2), 4);
  EXPECT_EQ(TFSUBSYS(2), 1);
}

// The same winding given by its resistance and inverse inductance (kinds
// "-1 -1" and, without resistance, "-1 0") gives the Y of the inductance.
TEST_F(TransformerInput, InverseInductanceKinds) {
  struct Row {
    const char* record;
    double y;
    double mat2;
    double mat4;
  };
  // Kind "-1 -1" reads R = 2.0 and an inverse inductance of 10.0, so L = 0.1 and Y is again
  // 1/4002; kind "-1 0" has no resistance, so Y equals TFMAT4 = 2.5e-4 and TFMAT2 is the identity.
  const Row rows[] = {
      {"-1 -1 /\n1 0 2.0 10.0 /\n", 1.0 / 4002.0, 1.0 - 4.0 / 4002.0, kDelt * 0.5 * 10.0},
      {"-1 0 /\n1 0 10.0 /\n", kDelt * 0.5 * 10.0, 1.0, kDelt * 0.5 * 10.0},
  };
  for (const Row& row : rows) {
    // Each row resets and reads a case of its own; the TearDown at the end of a row leaves a clean
    // state for the next.
    SetUp();
    const test::Captured c =
        Read(OneSubsystemMap(1, 1, 2, 2), std::string("TRANSFORMERS:\n") + row.record + "ENDPAGE:\n");
    ASSERT_FALSE(c.stopped) << c.all();
    // These kinds leave TFSUBSYS at -1, where the (R, L) record of the first test gives 1.
    EXPECT_EQ(TFSUBSYS(1), -1) << row.record;
    EXPECT_TRUE(Close(TFYMAT(1, 1, 1), row.y, 1e-12)) << row.record;
    EXPECT_TRUE(Close(TFMAT2(1, 1, 1), row.mat2, 1e-12)) << row.record;
    EXPECT_TRUE(Close(TFMAT4(1, 1, 1), row.mat4, 1e-12)) << row.record;
    TearDown();
  }
}

// Placeholders of a record whose windings give only their nodes: the
// inductance matrix 350.7 on the diagonal and 350.8 off it.
TEST_F(TransformerInput, NodesOnlyRecordGetsPlaceholders) {
  const test::Captured c =
      Read(OneSubsystemMap(2, 1, 2, 2), "TRANSFORMERS:\n2 0 1 /\n1 0 /\n2 0 /\nENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  // Record "2 0 1" stores nodes only, so Y inverts [[a, b], [b, a]]: a/det on the diagonal, -b/det
  // off it.
  const double a = 2.0 * 350.7 / kDelt, b = 2.0 * 350.8 / kDelt;
  const double det = a * a - b * b;
  EXPECT_TRUE(Close(TFYMAT(1, 1, 1), a / det, 1e-9));
  EXPECT_TRUE(Close(TFYMAT(1, 2, 1), -b / det, 1e-9));
  // No mutual resistance is set, so the off-diagonal TFMAT3 is exactly zero.
  EXPECT_EQ(TFMAT3(1, 2, 1), 0.0);
}

// ---- Saturable cores -----------------------------------------------------

std::string SaturablePage(double leak, double yoke_area, const std::string& curve_flag = "0",
                          const std::string& curve = "0 0 /") {
  // Two windings of resistance 1.0 and inductance `leak`, a core record whose third value is
  // `yoke_area`, the curve flag and points, then "0 5 3", which selects configuration 3 and is the
  // line the core refusals alter.
  const std::string l = std::to_string(leak);
  return "BRANCHES:\n0 1 E 1.0\n"
         "TRANSFORMERS:\n"
         "2 1 /\n"
         "1 0 1.0 " + l + " /\n"
         "2 0 1.0 " + l + " /\n"
         "1.0 1.0 " + std::to_string(yoke_area) + " 1.0 1.0 1.0 0.0 /\n"
         "1.0 " + curve_flag + " /\n" + curve + "\n"
         "0 5 3 /\n"
         "ENDPAGE:\n";
}

// Row 1 worked through ConfigThreeGamma with unit permeances: e11 = 3, e22 = 4, e12 = -2, det = 8;
// m11 = m22 = 0.625, m12 = 0.125, dm = 0.375, giving 5/3 and -1/3.
TEST_F(TransformerInput, ConfigurationThreeInverseInductances) {
  struct Row {
    double leak, yoke;
    trafotest::Gamma2 quoted;  // the rounded values worked by hand
  };
  const Row rows[] = {
      {1.0, 1.0, {5.0 / 3.0, -1.0 / 3.0, 5.0 / 3.0}},
      {0.5, 2.0, {2.111111, -0.888889, 2.111111}},
  };
  for (const Row& row : rows) {
    SetUp();
    const test::Captured c = Read(OneSubsystemMap(2, 1, 2, 1), SaturablePage(row.leak, row.yoke));
    ASSERT_FALSE(c.stopped) << c.all();
    EXPECT_EQ(TFSAT(1), 1);
    EXPECT_EQ(TFSUBSYS(1), -1);
    const trafotest::Gamma2 g = trafotest::ConfigThreeGamma(1.0, 1.0, row.leak, row.yoke);
    const double h = kDelt * 0.5;
    EXPECT_TRUE(Close(TFMAT4(1, 1, 1) / h, g.g11, 1e-12));
    EXPECT_TRUE(Close(TFMAT4(1, 2, 1) / h, g.g12, 1e-12));
    EXPECT_TRUE(Close(TFMAT4(2, 1, 1) / h, g.g12, 1e-12));
    EXPECT_TRUE(Close(TFMAT4(2, 2, 1) / h, g.g22, 1e-12));
    // The rounded hand values also check ConfigThreeGamma itself, not only agreement with it.
    EXPECT_NEAR(TFMAT4(1, 1, 1) / h, row.quoted.g11, 1e-6);
    EXPECT_NEAR(TFMAT4(1, 2, 1) / h, row.quoted.g12, 1e-6);
    EXPECT_EQ(TFYMAT(1, 2, 1), TFMAT4(1, 2, 1));
    // TFMAT2 is exactly the identity even though the winding rows carry resistance 1.0.
    EXPECT_EQ(TFMAT2(1, 1, 1), 1.0);
    EXPECT_EQ(TFMAT2(1, 2, 1), 0.0);
    TearDown();
  }
}

// The B-H curve cleaned at input: leading points without positive H
// dropped, points bending the curve upwards removed (with the warning when
// the slope grew), the permeability the first point's B/H.
TEST_F(TransformerInput, CurveCleaning) {
  struct Row {
    const char* points;
    std::vector<std::pair<double, double>> kept;  // (H, B)
    double mu;
    bool warned;
  };
  // Slopes against the first point's B/H of 0.1: row 1 drops (0, 0); row 2 keeps a segment of
  // slope 0.05 and then drops 30, 2.5, whose 0.1 grew, with the warning; row 3 drops a segment of
  // 0.1, not grown, silently; row 4 drops the repeated H = 100, and mu = 1.0/100.
  const Row rows[] = {
      {"0 0 10 1.0 20 1.5 30 1.8 /", {{10, 1.0}, {20, 1.5}, {30, 1.8}}, 0.1, false},
      {"10 1.0 20 1.5 30 2.5 /", {{10, 1.0}, {20, 1.5}}, 0.1, true},
      {"10 1.0 20 2.0 /", {{10, 1.0}}, 0.1, false},
      {"100 1.0 100 1.2 2100 1.5 /", {{100, 1.0}, {2100, 1.5}}, 0.01, false},
  };
  for (const Row& row : rows) {
    SetUp();
    const test::Captured c = Read(OneSubsystemMap(2, 1, 2, 1), SaturablePage(1.0, 1.0, "1", row.points));
    ASSERT_FALSE(c.stopped) << c.all();
    EXPECT_EQ(TSINT5(1), 1) << row.points;
    EXPECT_TRUE(Close(TSREAL3(1), row.mu)) << row.points;
    for (std::size_t k = 0; k < row.kept.size(); ++k) {
      // TSBH2 holds H and TSBH1 holds B, both from index 1.
      EXPECT_EQ(TSBH2(static_cast<int>(k) + 1, 1), row.kept[k].first) << row.points;
      EXPECT_EQ(TSBH1(static_cast<int>(k) + 1, 1), row.kept[k].second) << row.points;
    }
    // The entry after the kept points is not positive; it marks the end of the curve.
    EXPECT_FALSE(TSBH1(static_cast<int>(row.kept.size()) + 1, 1) > 0.0) << row.points;
    EXPECT_EQ(c.has("Some T/F B-H data points ignored due to being unrealistic"), row.warned) << c.all();
    EXPECT_EQ(c.has("WARNING:Transformer BH curve has unrealistic"), row.warned);
    if (row.warned) {
      EXPECT_TRUE(c.has("Some points were ignored."));
      EXPECT_TRUE(c.has("data points. Trafo#"));
    }
    TearDown();
  }
}

// Neither "0 1.0" nor "-5 1.5" has positive H, so every point is dropped: TSINT5 returns to 0
// while TFSAT stays 1, and TSREAL3 keeps 1.0, the value given before the curve flag.
TEST_F(TransformerInput, CurveWithoutPointsFallsBackToLinear) {
  const test::Captured c =
      Read(OneSubsystemMap(2, 1, 2, 1), SaturablePage(1.0, 1.0, "1", "0 1.0 -5 1.5 /"));
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_EQ(TSINT5(1), 0);
  EXPECT_EQ(TFSAT(1), 1);
  EXPECT_EQ(TSREAL3(1), 1.0);
  EXPECT_TRUE(c.has("Saturation disabled in one transformer due to lack of data"));
  EXPECT_TRUE(c.has("WARNING: Transformer BH curve has no data"));
  EXPECT_TRUE(c.has("Saturation has been disabled. Trafo#"));
}

// An empty section changes nothing.
TEST_F(TransformerInput, EmptySection) {
  // The BRANCHES: key right after the section key ends it with no records; the branch after it is
  // still read.
  const test::Captured c = Read(OneSubsystemMap(2, 1, 2, 1), "TRANSFORMERS:\nBRANCHES:\n1 0 R 1.0\nENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_EQ(NTRAFOS, 0);
  EXPECT_EQ(NBRANCH(1), 1);
}

// ---- Refusals --------------------------------------------------------------

struct Refusal {
  const char* name;
  bool two_subsystems;
  int windings, trafos;
  std::string section;  // after "TRANSFORMERS:"
  std::vector<std::string> lines;  // console lines that must be there
  // An empty string skips the offending-line check.
  std::string offending;           // the line the message shows ("" none)
};

// A configuration-3 core block without a curve (flag 0, points "0 0"), shared by the core
// refusals.
const std::string kCore3 = "1.0 1.0 1.0 1.0 1.0 1.0 0.0 /\n1.0 0 /\n0 0 /\n";

std::vector<Refusal> Refusals() {
  const std::string w29 =
      " **** WINDING NODE NUMBERS ARE NEGATIVE OR ARE BOTH 0 IN TRANSFORMER IN SUBSYSTEM #   1! ****";
  const std::string m24 = "CHECK MUTUAL DATA IN SS";
  // Each entry changes one thing from an accepted record. ZeroPivot makes R + 2L/DELT = 0;
  // InfinitePivot's 2 * 1.0E308 / 50e-6 overflows a double; TooManyTransformers and
  // TooManyWindings exceed the map's TRAFOS = 1 and WINDINGS = 2; node 3 lies in subsystem 2 of
  // TwoSubsystemMap.
  return {
      {"SameNodes", false, 2, 2, "1 /\n1 1 2.0 0.1 /\n", {w29}, "1 1 2.0 0.1 /"},
      {"NodesInTwoSubsystems", true, 2, 2, "1 /\n1 3 2.0 0.1 /\n", {"Xfmr Nodes are in different SS:"},
       "1 3 2.0 0.1 /"},
      {"WindingsInTwoSubsystems", true, 2, 2, "2 /\n1 0 2.0 0.1 /\n3 0 0.0 0.1 1.0 0.1 /\n",
       {"Xfmr Nodes are in different SS:"}, "3 0 0.0 0.1 1.0 0.1 /"},
      {"BothGround", false, 2, 2, "1 /\n0 0 2.0 0.1 /\n", {"SS for the Xfmr Nodes are not defined."}, ""},
      {"NoWindings", false, 2, 2, "0 /\n",
       {" **** INVALID NUMBER OF TRANSFORMER WINDINGS IN SUBSYSTEM"}, "0 /"},
      {"NegativeCountBadCode", false, 2, 2, "-1 3 /\n1 0 1.0 /\n", {m24}, "-1 3 /"},
      {"RepeatFirst", false, 2, 2, "888 /\n1 0 /\n", {m24}, "888 /"},
      {"TooManyTransformers", false, 2, 1, "1 /\n1 0 2.0 0.1 /\n1 /\n2 0 2.0 0.1 /\n",
       {" **** YOU HAVE OVER    1 SETS OF MUTUALLY COUPLED BRANCHES! ****"}, "1 /"},
      {"TooManyWindings", false, 2, 2, "3 /\n1 0 2.0 0.1 /\n",
       {" **** YOU HAVE OVER    2 PHASES IN A TRANSFORMER IN SUBSYSTEM   1! ****"}, "1 0 2.0 0.1 /"},
      {"BadValue", false, 2, 2, "1 /\n1 0 x 0.1 /\n", {m24}, "1 0 x 0.1 /"},
      {"ZeroPivot", false, 2, 2, "1 /\n1 0 0.0 0.0 /\n", {m24}, "1 0 0.0 0.0 /"},
      {"InfinitePivot", false, 2, 2, "1 /\n1 0 1.0 1.0E308 /\n", {m24}, "1 0 1.0 1.0E308 /"},
      {"AbruptEnd", false, 2, 2, "2 /\n1 0 2.0 0.1 /\nBRANCHES:\n",
       {" Abrupt end of data in trafo section"}, ""},
      {"CoreCodeOutOfRange", false, 2, 2, "2 1 /\n1 0 1.0 1.0 /\n2 0 1.0 1.0 /\n" + kCore3 + "0 5 6 /\n",
       {m24}, "0 5 6 /"},
      {"CoreBranchCount", false, 2, 2, "2 1 /\n1 0 1.0 1.0 /\n2 0 1.0 1.0 /\n" + kCore3 + "0 7 3 /\n",
       {m24}, "0 7 3 /"},
      {"CoreWindingCount", false, 3, 2,
       "3 1 /\n1 0 1.0 1.0 /\n2 0 1.0 1.0 /\n1 2 1.0 1.0 /\n" + kCore3 + "0 5 3 /\n", {m24}, "0 5 3 /"},
      {"ZeroTurns", false, 2, 2, "2 1 /\n1 0 0.0 1.0 /\n2 0 1.0 1.0 /\n" + kCore3 + "0 5 3 /\n", {m24},
       "0 5 3 /"},
      {"ZeroArea", false, 2, 2,
       "2 1 /\n1 0 1.0 1.0 /\n2 0 1.0 1.0 /\n0.0 1.0 1.0 1.0 1.0 1.0 0.0 /\n1.0 0 /\n0 0 /\n0 5 3 /\n", {m24},
       "0 5 3 /"},
      {"NegativeLength", false, 2, 2,
       "2 1 /\n1 0 1.0 1.0 /\n2 0 1.0 1.0 /\n1.0 1.0 1.0 -1.0 1.0 1.0 0.0 /\n1.0 0 /\n0 0 /\n0 5 3 /\n", {m24},
       "0 5 3 /"},
      {"ZeroPermeability", false, 2, 2,
       "2 1 /\n1 0 1.0 1.0 /\n2 0 1.0 1.0 /\n1.0 1.0 1.0 1.0 1.0 1.0 0.0 /\n0.0 0 /\n0 0 /\n0 5 3 /\n", {m24},
       "0 5 3 /"},
      {"FallingCurve", false, 2, 2,
       "2 1 /\n1 0 1.0 1.0 /\n2 0 1.0 1.0 /\n1.0 1.0 1.0 1.0 1.0 1.0 0.0 /\n1.0 1 /\n100 1.0 200 0.9 /\n"
       "0 5 3 /\n",
       {m24}, "0 5 3 /"},
      {"SingularCore", false, 2, 2, "2 1 /\n1 0 1.0 0.0 /\n2 0 1.0 0.0 /\n" + kCore3 + "0 5 3 /\n",
       {"The magnetic circuit of transformer", m24}, "0 5 3 /"},
      {"RepeatOfSaturable", false, 2, 2,
       "2 1 /\n1 0 1.0 1.0 /\n2 0 1.0 1.0 /\n" + kCore3 + "0 5 3 /\n888 /\n1 2 /\n2 0 /\n", {m24}, "888 /"},
      {"RepeatInOtherSubsystem", true, 2, 2, "1 /\n1 0 2.0 0.1 /\n888 /\n3 0 /\n", {m24}, "3 0 /"},
  };
}

// Lets googletest print a parameter by its name in failure messages.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class TransformerRefusal : public trafotest::TrafoCaseTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TransformerRefusal, StopsWithItsMessage) {
  const Refusal& r = GetParam();
  // Two-subsystem cases use the map whose page nodes 3 and 4 belong to subsystem 2.
  const std::string map = r.two_subsystems ? TwoSubsystemMap(r.windings, r.trafos)
                                           : OneSubsystemMap(2, 1, r.windings, r.trafos);
  const test::Captured c = Read(map, "TRANSFORMERS:\n" + r.section + "ENDPAGE:\n");
  ASSERT_TRUE(c.stopped) << c.all();
  // Every refusal stops with status 2000.
  EXPECT_EQ(c.status, 2000);
  for (const std::string& l : r.lines) EXPECT_TRUE(c.has(l)) << l << "\n" << c.all();
  if (!r.offending.empty()) {
    // Either header may introduce the quoted line; one must appear with a line after it, and the
    // offending text is then searched in the whole captured output.
    const int at = c.find(" **** THE OFFENDING LINE IN THE DATA FILE IS: ****");
    const int ctx = c.find(" Following is the last read data line:");
    ASSERT_TRUE(at >= 0 || ctx >= 0) << c.all();
    const int line = at >= 0 ? at : ctx;
    ASSERT_LT(line + 1, static_cast<int>(c.lines.size()));
    EXPECT_NE(c.all().find(r.offending), std::string::npos) << c.all();
  }
  EXPECT_EQ(test::ParseStop(c).found, true);
}

// Test names come from each Refusal's name, so these must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, TransformerRefusal, ::testing::ValuesIn(Refusals()),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

// The end of the file inside a record: the end-of-file message of the
// catalogue. (A page file always ends in a key line that the dimension
// reader's pre-scan needs, so the section is read here from a file of its
// own.)
TEST_F(TransformerInput, EndOfFileInARecord) {
  // A minimal valid case is read first so that dimensions and arrays exist; the section is then
  // read straight from cut.dta.
  test::Captured c = Read(OneSubsystemMap(2, 1, 2, 2), "ENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  // The winding line gives R but no L and no "/", so the file ends inside the record.
  test::WriteFile(folder_.path() / "cut.dta", "1 /\n1 0 2.0\n");
  DATAFNAME = "cut.dta";
  OPENFILE();
  // The key is set as if its line had been read, and DSMINT reads the section for page 0.
  SECTIONKEY = "TRANSFORMERS:";
  c = test::Capture([] {
    const std::int32_t page = 0;
    DSMINT(page);
  });
  ASSERT_TRUE(c.stopped) << c.all();
  EXPECT_TRUE(c.has(" **** END OF FILE REACHED! ****")) << c.all();
  // The end of file stops the read before the mutual-data message and without the offending-line
  // display.
  EXPECT_FALSE(c.has("CHECK MUTUAL DATA"));
  EXPECT_FALSE(c.has("OFFENDING LINE"));
}

}  // namespace
}  // namespace kalvo
