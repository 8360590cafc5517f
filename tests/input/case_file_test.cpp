// A two-page case read through READDATA: the page node maps, branch numbers
// per subsystem over the pages, the nodal matrices and companion constants
// against values worked by hand, the initial voltages, and a second run.
#include <gtest/gtest.h>

#include "case_read_util.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "input/case_input.hpp"

namespace kalvo {
namespace {

using test::Close;
using test::LineEnd;

// Time step of the case: 50 us.
constexpr double kDt = 5.0e-5;

class TwoPageCase : public ::testing::TestWithParam<LineEnd> {
 protected:
  void SetUp() override {
    input::reset_case_input();
    test::CopyCase("two_pages", folder_.path(), GetParam());
  }
  void TearDown() override { input::reset_case_input(); }

  test::ScratchFolder folder_;
};

// The hand-worked network. Subsystem 1: nodes 1..4; subsystem 2: nodes 1, 2.
//   SS1 b1  1-2  R 10                 G = 0.1
//   SS1 b2  2-0  L 0.05               2L/dt = 2000, G = 5e-4
//   SS1 b3  2-3  C 10 uF              dt/2C = 2.5, G = 0.4
//   SS1 b4  1-3  RS 0.01              switched: no matrix entry
//   SS1 b5  3-4  RL 10, 0.05 (page 2) Z = 2010
//   SS1 b6  4-0  RLC 1, 0.01, 20 uF   Z = 1 + 400 + 1.25 = 402.25
//   SS2 b1  1-2  RC 5, 10 uF          Z = 7.5
//   SS2 b2  2-0  RE 0.5, 100          G = 2, E = 100
TEST_P(TwoPageCase, MatricesConstantsAndNumbering) {
  const test::Captured c = test::ReadCase("two_pages.map");
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(c.lines.empty()) << c.all();
  EXPECT_EQ(CURUNIT, 49);
  EXPECT_DOUBLE_EQ(DELT, kDt);

  // Subsystems and page maps.
  EXPECT_EQ(NSUBSYS, 2);
  EXPECT_EQ(NBUS(1), 4);
  EXPECT_EQ(NBUS(2), 2);
  EXPECT_EQ(SUBS(1), 1);
  EXPECT_EQ(SUBS(2), 2);
  const std::int32_t map[] = {1, 0, 1, 2, 3, 0, 0, 3, 4, 1, 2};
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(NODEMAP(i), map[i - 1]) << "NODEMAP(" << i << ")";
  EXPECT_EQ(NNODE, 11);
  EXPECT_EQ(NSUBS, 2);
  EXPECT_EQ(PAGEKIND, "NEW");
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(NODESS(k), k <= 2 ? 1 : 2);

  // Branch numbers per subsystem, in reading order over the pages.
  ASSERT_EQ(NBRANCH(1), 6);
  ASSERT_EQ(NBRANCH(2), 2);
  struct Ends {
    int ss, nb, from, to;
  };
  for (const Ends& e : {Ends{1, 1, 1, 2}, Ends{1, 2, 2, 0}, Ends{1, 3, 2, 3}, Ends{1, 4, 1, 3},
                        Ends{1, 5, 3, 4}, Ends{1, 6, 4, 0}, Ends{2, 1, 1, 2}, Ends{2, 2, 2, 0}}) {
    EXPECT_EQ(IEF(e.nb, e.ss), e.from) << "branch " << e.nb << " of " << e.ss;
    EXPECT_EQ(IET(e.nb, e.ss), e.to) << "branch " << e.nb << " of " << e.ss;
  }

  // Initial voltages on the nodes of their subsystems.
  EXPECT_EQ(VNODE(3, 1), 1.05);
  EXPECT_EQ(VNODE(2, 2), -2.0);
  EXPECT_EQ(VNODE(1, 1) + VNODE(2, 1) + VNODE(4, 1) + VNODE(1, 2), 0.0);

  // Nodal matrices in their assembly form.
  const GmView g1 = GETGM(1);
  const double want1[4][4] = {{0.0, 0.1, 0.0, 0.0},
                              {0.1, 5e-4, 0.4, 0.0},
                              {0.0, 0.4, 0.0, 1.0 / 2010.0},
                              {0.0, 0.0, 1.0 / 2010.0, 1.0 / 402.25}};
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      EXPECT_TRUE(want1[i - 1][j - 1] == 0.0 ? g1(i, j) == 0.0 : Close(g1(i, j), want1[i - 1][j - 1]))
          << "GM(" << i << "," << j << ") of 1 is " << g1(i, j);
  const GmView g2 = GETGM(2);
  EXPECT_EQ(g2(1, 1), 0.0);
  EXPECT_TRUE(Close(g2(1, 2), 1.0 / 7.5));
  EXPECT_TRUE(Close(g2(2, 1), 1.0 / 7.5));
  EXPECT_TRUE(Close(g2(2, 2), 2.0));

  // Present entries: the diagonals and both entries of every branch between
  // two nodes, the switched one included.
  const MapView m1 = GETGMMAP(1);
  const bool present1[4][4] = {{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 1}, {0, 0, 1, 1}};
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      EXPECT_EQ(m1(i, j) != 0, present1[i - 1][j - 1]) << "GMMAP(" << i << "," << j << ")";
  const MapView m2 = GETGMMAP(2);
  EXPECT_TRUE(m2(1, 2) != 0 && m2(2, 1) != 0);

  // Companion constants: dt/(2L), 2C/dt and the series combinations.
  EXPECT_TRUE(RESISTOR(1, 1) && !INDUCTOR(1, 1) && !CAPACITR(1, 1));
  EXPECT_TRUE(Close(GEQ(1, 1), 0.1));
  EXPECT_EQ(BRANCH_R(1, 1), 10.0);

  EXPECT_TRUE(INDUCTOR(2, 1));
  EXPECT_TRUE(Close(G2L(2, 1), kDt / (2 * 0.05)));
  EXPECT_TRUE(Close(GEQ(2, 1), 5e-4));
  EXPECT_TRUE(Close(RLG(2, 1), 1.0));
  EXPECT_EQ(BRANCH_L(2, 1), 0.05);

  EXPECT_TRUE(CAPACITR(3, 1));
  EXPECT_TRUE(Close(G2C(3, 1), 2 * 10e-6 / kDt));
  EXPECT_TRUE(Close(GEQ(3, 1), 0.4));
  EXPECT_TRUE(Close(RCG(3, 1), 1.0));
  EXPECT_TRUE(Close(BRANCH_C(3, 1), 10e-6));
  // Initial capacitor voltage: V(2) - V(3) = -1.05.
  EXPECT_TRUE(Close(V20L(3, 1), -1.05));
  EXPECT_EQ(V12L(3, 1), 0.0);

  EXPECT_TRUE(SWITCH(4, 1) && RESISTOR(4, 1));
  EXPECT_EQ(NSWITCH(1), 1);
  EXPECT_EQ(SWLIST(1, 1), 4);
  EXPECT_TRUE(Close(GEQ(4, 1), 100.0));
  EXPECT_TRUE(Close(GON(4, 1), 100.0));
  EXPECT_EQ(NSWITCH(2), 0);

  // R = 10, L = 0.05: RL = 2000, Z = 2010.
  EXPECT_TRUE(Close(GEQ(5, 1), 1.0 / 2010.0));
  EXPECT_TRUE(Close(G2L(5, 1), 5e-4));
  EXPECT_TRUE(Close(RLG(5, 1), 2000.0 / 2010.0));
  EXPECT_TRUE(Close(RSC(5, 1), 10.0 * 2000.0 / 2010.0));
  EXPECT_EQ(RCG(5, 1), 0.0);
  EXPECT_EQ(RCL(5, 1), 0.0);
  EXPECT_EQ(RSL(5, 1), 0.0);
  // Initial inductor voltage: (V(3) - V(4)) times its share, 1.05 * 2000/2010.
  EXPECT_TRUE(Close(V12L(5, 1), 1.05 * 2000.0 / 2010.0));

  // R = 1, RL = 2 * 0.01 / dt = 400, RC = dt / (2 * 20 uF) = 1.25.
  const double z6 = 402.25;
  EXPECT_TRUE(RESISTOR(6, 1) && INDUCTOR(6, 1) && CAPACITR(6, 1));
  EXPECT_TRUE(Close(GEQ(6, 1), 1.0 / z6));
  EXPECT_TRUE(Close(G2L(6, 1), kDt / (2 * 0.01)));
  EXPECT_TRUE(Close(G2C(6, 1), 2 * 20e-6 / kDt));
  EXPECT_TRUE(Close(RLG(6, 1), 400.0 / z6));
  EXPECT_TRUE(Close(RCG(6, 1), 1.25 / z6));
  EXPECT_TRUE(Close(RCL(6, 1), 400.0 * 1.25 / z6));
  EXPECT_TRUE(Close(RSC(6, 1), (1.25 + 1.0) * 400.0 / z6));
  EXPECT_TRUE(Close(RSL(6, 1), (1.0 + 400.0) * 1.25 / z6));

  // R = 5, C = 10 uF: RC = 2.5, Z = 7.5; V(1) - V(2) = 2 across it.
  EXPECT_TRUE(Close(GEQ(1, 2), 1.0 / 7.5));
  EXPECT_TRUE(Close(RCG(1, 2), 2.5 / 7.5));
  EXPECT_TRUE(Close(RSL(1, 2), 5.0 * 2.5 / 7.5));
  EXPECT_TRUE(Close(V20L(1, 2), 2.0 * 2.5 / 7.5));

  // The source branch: R = 0.5, E = 100.
  EXPECT_TRUE(SOURCE(2, 2) && RESISTOR(2, 2));
  EXPECT_TRUE(Close(GEQ(2, 2), 2.0));
  EXPECT_EQ(EBR(2, 2), 100.0);
  EXPECT_EQ(EBRD(2, 2), 100.0);
  EXPECT_EQ(EON(2, 2), 100.0);
  EXPECT_EQ(EOFF(2, 2), 100.0);

  // Common initial state of every branch.
  for (int s = 1; s <= 2; ++s)
    for (int b = 1; b <= NBRANCH(s); ++b) {
      EXPECT_EQ(SWFRAC(b, s), 1.5);
      EXPECT_EQ(CCBR(b, s), 0.0);
      EXPECT_EQ(CBR(b, s), 0.0);
      EXPECT_FALSE(IDEALBR(b, s));
      EXPECT_EQ(GEQD(b, s), GEQ(b, s));
    }
  EXPECT_FALSE(IDEALSS(1) || IDEALSS(2));
}

// A later run of the same case starts from cleared matrices and counts: the
// same values, not twice them.
TEST_P(TwoPageCase, SecondRunReadsTheSameNetwork) {
  ASSERT_FALSE(test::ReadCase("two_pages.map", 1, 2).stopped);
  const test::Captured c = test::ReadCase("two_pages.map", 2, 2);
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_EQ(CURUNIT, 49);
  EXPECT_EQ(NBRANCH(1), 6);
  EXPECT_EQ(NBRANCH(2), 2);
  EXPECT_EQ(NSWITCH(1), 1);
  EXPECT_TRUE(Close(GETGM(1)(1, 2), 0.1));
  EXPECT_TRUE(Close(GETGM(2)(2, 2), 2.0));
  EXPECT_EQ(NNODE, 11);
}

// The same case with one matrix record per subsystem, of its own order.
TEST_P(TwoPageCase, MatricesOfTheirOwnOrders) {
  std::string map = test::ReadFile(folder_.path() / "two_pages.map");
  const std::size_t at = map.find("PARAMETERS:");
  ASSERT_NE(at, std::string::npos);
  map.insert(map.find('\n', at) + 1, "USE_SUBSYSDIM = YES\n");
  test::WriteFile(folder_.path() / "two_pages.map", map);
  const test::Captured c = test::ReadCase("two_pages.map");
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_EQ(GETGM(1).rows(), 4);
  EXPECT_EQ(GETGM(2).rows(), 2);
  EXPECT_TRUE(Close(GETGM(1)(4, 3), 1.0 / 2010.0));
  EXPECT_TRUE(Close(GETGM(1)(4, 4), 1.0 / 402.25));
  EXPECT_TRUE(Close(GETGM(2)(2, 1), 1.0 / 7.5));
  EXPECT_TRUE(Close(GETGM(2)(2, 2), 2.0));
  EXPECT_TRUE(GETGMMAP(2)(1, 2) != 0);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, TwoPageCase, ::testing::Values(LineEnd::LF, LineEnd::CRLF),
                         test::LineEndName);

}  // namespace
}  // namespace kalvo
