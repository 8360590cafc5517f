// A case read from its files and solved: the network solution steps the
// network that READDATA built, against the trapezoidal rule worked by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "case_read_util.hpp"
#include "include/branches.hpp"
#include "include/s1.hpp"
#include "tests/network/net_case.hpp"

namespace kalvo {
namespace {

using test::Close;

constexpr double kDelt = 50e-6;
constexpr double kE = 100.0;
constexpr double kRs = 1.0;
constexpr double kL = 0.01;
constexpr int kSteps = 200;

class CaseNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    input::reset_case_input();
    test::CopyCase("rl_ladder", folder_.path());
  }
  void TearDown() override {
    nettest::reset_network_state();
    input::reset_case_input();
  }
  test::ScratchFolder folder_;
};

// The inductance sees E behind R_T = Rs + (10 || (2 + 5)). With
// a = dt/(2L) and rho = (1 - a R_T)/(1 + a R_T), the branch current of the
// inductance is i(k) = i_inf + (i_s - i_inf) rho^(k+1), i_inf = E/R_T,
// i_s = a E/(1 + a R_T): the first step solves the start instant (the
// inductance as its conductance without history) and then steps once. The
// case turns chatter removal off, which would average the first steps.
TEST_F(CaseNetwork, ReadCaseStepsAsTheTrapezoidalRule) {
  const test::Captured c = test::ReadCase("rl_ladder.map");
  ASSERT_FALSE(c.stopped) << c.all();
  ASSERT_EQ(NBRANCH(1), 5);

  const double req = 10.0 * 7.0 / 17.0;
  const double rt = kRs + req;
  const double a = kDelt / (2.0 * kL);
  const double rho = (1.0 - a * rt) / (1.0 + a * rt);
  const double i_inf = kE / rt;
  const double i_s = a * kE / (1.0 + a * rt);

  nettest::start_run();
  for (int k = 0; k < kSteps; ++k) {
    nettest::step({}, kSteps);
    const double i = i_inf + (i_s - i_inf) * std::pow(rho, k + 1);
    const double v2 = req * i;
    ASSERT_TRUE(Close(CBR(2, 1), i, 1e-9)) << "step " << k;
    ASSERT_TRUE(Close(VNODE(1, 1), kE - kRs * i, 1e-9)) << "step " << k;
    ASSERT_TRUE(Close(VNODE(2, 1), v2, 1e-9)) << "step " << k;
    ASSERT_TRUE(Close(VNODE(3, 1), v2 * 5.0 / 7.0, 1e-9)) << "step " << k;
  }
}

}  // namespace
}  // namespace kalvo
