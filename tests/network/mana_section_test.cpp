// The "MANA:" page section read with a whole case, and the element it
// defines solved with the network.

#include <gtest/gtest.h>

#include "include/branches.hpp"
#include "include/s1.hpp"
#include "network/ideal_elements.hpp"
#include "tests/input/case_read_util.hpp"
#include "tests/network/net_case.hpp"

namespace kalvo {
namespace {

// The case map for every test: two nodes in one subsystem, three branches, room for two
// ideal-element rows (NMANA = 2) with USE_MANA on, and a MAP line that points at page.dta, the
// page each test writes.
const char* const kMap =
    "DIMENSIONS:\n NODES = 2\n SUBSYS = 1\n BRANCHES = 3\n NNODES = 8\n NMANA = 2\n"
    "PARAMETERS:\n TIME_STEP = 50.0E-6\n PRINT_STEP = 1.0E-3\n FINISH_TIME = 0.001\n USE_MANA = YES\n"
    "SUBSYSDIM:\n 1 2\n"
    "MAP: page.dta\n 1 2 1 2\n 0 0\n"
    "ENDCASE:\n";

class ManaSection : public ::testing::Test {
 protected:
  void SetUp() override { input::reset_case_input(); }
  // The network state is reset as well as the case input, because reading a case fills engine
  // arrays that the next test would otherwise inherit.
  void TearDown() override {
    nettest::reset_network_state();
    input::reset_case_input();
  }
  // Both files are written into the scratch folder before reading, so the map always finds
  // page.dta beside it.
  test::Captured read(const std::string& page) {
    test::WriteFile(folder_.path() / "case.map", kMap);
    test::WriteFile(folder_.path() / "page.dta", page);
    return test::ReadCase("case.map");
  }
  test::ScratchFolder folder_;
};

// Worked numbers: 10 V behind 1 ohm into 1 ohm divides to 5 V at node 1; gain 3 gives 15 V at node
// 2; 15 V over 5 ohm gives 3 A in branch 3.
TEST_F(ManaSection, VoltageControlledSourceFromTheCaseFiles) {
  // 10 V behind 1 ohm into 1 ohm at node 1; gain 3 from node 1 to node 2,
  // loaded with 5 ohm: 5 V, 15 V and 3 A.
  const test::Captured c = read(
      "BRANCHES:\n0 1 RE 1.0 10.0\n1 0 R 1.0\n2 0 R 5.0\n"
      "MANA:\n2 / element 1: two pairs\n1 0\n2 0\n"
      "ENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  ASSERT_EQ(MANACOUNT, 1);
  EXPECT_EQ(MANAROW(1).word(1), 1);
  EXPECT_EQ(MANAROW(1).word(14), 2);
  EXPECT_EQ(MANAROW(1).word(3), 1);
  EXPECT_EQ(MANAROW(1).word(5), 2);
  EXPECT_EQ(MANAROW(1).word(13), 1);
  EXPECT_EQ(MNASIZE(1), 3);
  nettest::start_run();
  const nettest::Models m{nullptr, [] {
                            // The gain is set only in the first step, where start_step makes
                            // ISINITSTEP true.
                            if (ISINITSTEP) MNA_SETVCVS(3.0, 0.0, 1);
                          }};
  for (int k = 0; k < 3; ++k) nettest::step(m, 3);
  EXPECT_NEAR(VNODE(1, 1), 5.0, 1e-12);
  EXPECT_NEAR(VNODE(2, 1), 15.0, 1e-12);
  EXPECT_NEAR(CBR(3, 1), 3.0, 1e-12);
}

TEST_F(ManaSection, BadElementsStop) {
  struct Case {
    const char* section;
    const char* message;
  };
  const Case cases[] = {
      {"MANA:\n1\n0 0\n", "SS for the Branch Nodes are not defined."},
      {"MANA:\n1\n1 x\n", "Error while reading MNA data"},
      {"MANA:\n1\n", "Error while reading MNA data"},  // the key line is no pair
      {"MANA:\n6\n", "An ideal element has more than 5 node pairs:"},
      {"MANA:\n1\n1 0\n1\n2 0\n1\n1 2\n", "More ideal elements than the NMANA dimension allows:"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.section);
    // The input is reset for each case so that a stop in one case does not carry into the next
    // read.
    input::reset_case_input();
    const test::Captured c = read(std::string("BRANCHES:\n0 1 RE 1.0 10.0\n") + k.section + "ENDPAGE:\n");
    EXPECT_TRUE(c.stopped);
    EXPECT_NE(c.all().find(k.message), std::string::npos) << c.all();
    EXPECT_NE(c.all().find("KALVO_MANA"), std::string::npos) << c.all();
  }
}

}  // namespace
}  // namespace kalvo
