// An ideal voltage source read from the case files: a source branch whose
// resistance lies under the ideal-branch threshold becomes an ideal branch
// and gives exact node voltages and branch currents.

#include <gtest/gtest.h>

#include "include/branches.hpp"
#include "include/s1.hpp"
#include "tests/input/case_read_util.hpp"
#include "tests/network/net_case.hpp"

namespace kalvo {
namespace {

class IdealCase : public ::testing::Test {
 protected:
  void SetUp() override { input::reset_case_input(); }
  void TearDown() override {
    nettest::reset_network_state();
    input::reset_case_input();
  }
  test::ScratchFolder folder_;
};

TEST_F(IdealCase, TinyResistanceSourceIsIdeal) {
  test::WriteFile(folder_.path() / "case.map",
                  "DIMENSIONS:\n NODES = 2\n SUBSYS = 1\n BRANCHES = 4\n NNODES = 8\n"
                  "PARAMETERS:\n TIME_STEP = 50.0E-6\n PRINT_STEP = 1.0E-3\n FINISH_TIME = 0.001\n"
                  "SUBSYSDIM:\n 1 2\n"
                  "MAP: page.dta\n 1 2 1 2\n 0 0\n"
                  "ENDCASE:\n");
  test::WriteFile(folder_.path() / "page.dta",
                  "BRANCHES:\n0 1 RE 1.0E-12 100.0\n1 0 R 4.0\n1 2 R 6.0\n2 0 R 4.0\nENDPAGE:\n");
  const test::Captured c = test::ReadCase("case.map");
  ASSERT_FALSE(c.stopped) << c.all();
  ASSERT_TRUE(IDEALBR(1, 1));
  ASSERT_TRUE(IDEALSS(1));
  nettest::start_run();
  for (int k = 0; k < 4; ++k) {
    nettest::step({}, 4);
    EXPECT_NEAR(VNODE(1, 1), 100.0, 1e-12);
    EXPECT_NEAR(VNODE(2, 1), 40.0, 1e-12);
    EXPECT_NEAR(CBR(2, 1), 25.0, 1e-12);
    EXPECT_NEAR(CBR(3, 1), 10.0, 1e-12);
    EXPECT_NEAR(CBR(4, 1), 10.0, 1e-12);
    EXPECT_NEAR(CBR(1, 1), 35.0, 1e-12);
  }
}

}  // namespace
}  // namespace kalvo
