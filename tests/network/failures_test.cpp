// Matrices that cannot be solved, and values that are not numbers: each
// stops the run with its report, and the limits pass just above them.

#include <cmath>
#include <limits>
#include <string>

#include "net_test_util.hpp"
#include "network/sources.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;

class Failures : public NetworkTest {};

// Runs NSTEPS steps of the case that is set up.
void run_steps(int nsteps, const Models& m = {}) {
  start_run();
  for (int k = 0; k < nsteps; ++k) step(m, nsteps);
}

TEST_F(Failures, UngroundedSubsystemStopsOnTheFirstStep) {
  begin_case({.nodes = 2, .branches = 2}, kDelt);
  add_branch(1, {.from = 1, .to = 2, .r = 5.0});
  add_branch(1, {.from = 1, .to = 2, .l = 0.01});
  end_case();
  const Stop r = capture_stop([] { run_steps(3); });
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.has(" ***ERROR** Ungrounded subsystem 1\n")) << r.out;
  EXPECT_TRUE(r.has(" ***ERROR** . It may be due an open switch in the ground path.\n")) << r.out;
  EXPECT_TRUE(r.has("ERROR: Abnormal termination of KALVO by ITRIANG     ")) << r.out;
}

TEST_F(Failures, SubsystemGroundedThroughAnyPathRuns) {
  begin_case({.nodes = 2, .branches = 2}, kDelt);
  add_branch(1, {.from = 1, .to = 2, .r = 5.0});
  add_branch(1, {.from = 2, .to = 0, .r = 1e6});  // 1 uS to ground
  end_case();
  const Stop r = capture_stop([] { run_steps(3); });
  EXPECT_FALSE(r.stopped) << r.out;
}

// Nodes 1 and 2 are grounded; nodes 3, 4 (and 5) form an island joined to
// nothing else. The first-step ground test sees the grounded part only.
void build_island(bool three_nodes) {
  begin_case({.nodes = 5, .branches = 6}, kDelt);
  add_branch(1, {.from = 1, .to = 0, .r = 2.0});
  add_branch(1, {.from = 1, .to = 2, .r = 3.0});
  add_branch(1, {.from = 2, .to = 0, .r = 4.0});
  if (three_nodes) {
    // Conductances that leave a rounding residue in the last pivot.
    add_branch(1, {.from = 3, .to = 4, .r = 3.0});
    add_branch(1, {.from = 4, .to = 5, .r = 7.0});
    add_branch(1, {.from = 3, .to = 5, .r = 11.0});
  } else {
    add_branch(1, {.from = 3, .to = 4, .r = 3.0});
    add_branch(1, {.from = 5, .to = 0, .r = 1.0});
  }
  end_case();
  USE_SPARSE = true;
  SPARSE_LIMIT = 0;
}

TEST_F(Failures, FloatingIslandStopsTheSparseSolution) {
  for (bool three : {false, true}) {
    SCOPED_TRACE(three);
    build_island(three);
    const Stop r = capture_stop([] { run_steps(2); });
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(r.has(" ***ERROR** The matrix is close to singular! \n")) << r.out;
    EXPECT_TRUE(r.has(" ***ERROR** Disable sparse solution to get more details.\n")) << r.out;
    EXPECT_TRUE(r.has("Sparse solution of subsystem 1 failed")) << r.out;
    EXPECT_TRUE(r.has("ERROR: Abnormal termination of KALVO by SLVNEW      ")) << r.out;
    reset_network_state();
  }
}

// Node 1 grounded by 1 S; node 2 reaches ground only through G.
void build_weak_node(double g) {
  begin_case({.nodes = 2, .branches = 2}, kDelt);
  add_branch(1, {.from = 1, .to = 0, .r = 1.0});
  add_branch(1, {.from = 2, .to = 0, .r = 1.0 / g});
  end_case();
}

TEST_F(Failures, PivotBelowTheLimitStopsAndAtTheLimitPasses) {
  build_weak_node(9.99e-21);
  ASSERT_LT(GETGM(1)(2, 2), 1e-20);
  const Stop below = capture_stop([] { run_steps(2); });
  EXPECT_TRUE(below.stopped);
  EXPECT_TRUE(below.has(" ***ERROR** Singularity (a zero diagonal) encountered\n")) << below.out;
  EXPECT_TRUE(below.has(" ***ERROR**  during the triangularization of the circuit\n")) << below.out;
  EXPECT_TRUE(below.has(" ***ERROR**  conductance matrix. This occured at node \n")) << below.out;
  EXPECT_TRUE(below.has(" ***ERROR** 2 in subsystem 1\n")) << below.out;
  EXPECT_TRUE(below.has(" ***ERROR** . The simulation cannot be completed due to \n")) << below.out;
  EXPECT_TRUE(below.has(" ***ERROR** numerically ill-conditioned matrices.\n")) << below.out;
  EXPECT_TRUE(below.has(" ****************************************************\n")) << below.out;
  EXPECT_TRUE(below.has(" - Connecting a high resistance to ground from identified nodes.")) << below.out;
  EXPECT_TRUE(below.has("ERROR: Abnormal termination of KALVO by ITRIANG     ")) << below.out;

  reset_network_state();
  build_weak_node(1e-20);
  ASSERT_EQ(GETGM(1)(2, 2), 1e-20);
  const Stop at = capture_stop([] { run_steps(2); });
  EXPECT_FALSE(at.stopped) << at.out;
}

// A value that is not a number reaching the network stops the run with the
// subsystem named, on both paths.
TEST_F(Failures, NotANumberInTheSolutionStops) {
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse);
    begin_case({.nodes = 2, .subsystems = 2, .branches = 3}, kDelt);
    for (std::int32_t s = 1; s <= 2; ++s) {
      add_branch(s, {.from = 1, .to = 0, .r = 1.0});
      add_branch(s, {.from = 1, .to = 2, .r = 1.0});
      add_branch(s, {.from = 2, .to = 0});  // a model's Norton branch
    }
    end_case();
    USE_SPARSE = sparse;
    SPARSE_LIMIT = 0;
    const Models m{nullptr, [] {
                     NORTON_SET(3, 1, 0.0, 1.0);
                     NORTON_SET(3, 2, 0.0, CURSTEP == 2 ? std::numeric_limits<double>::quiet_NaN() : 1.0);
                     if (ISINITSTEP) {
                       OPEN_BRANCH(3, 1);
                       OPEN_BRANCH(3, 2);
                     }
                   }};
    const Stop r = capture_stop([&] { run_steps(5, m); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(CURSTEP, 2);
    EXPECT_TRUE(r.has("The network solution of subsystem 2 is not a finite number at node ")) << r.out;
    EXPECT_TRUE(r.has("ERROR: Abnormal termination of KALVO by SLVNEW")) << r.out;
    reset_network_state();
  }
}

TEST_F(Failures, RowBelowOneFromAModelWarnsAndRebuildsEverything) {
  begin_case({.nodes = 2, .branches = 2}, kDelt);
  add_branch(1, {.from = 1, .to = 0, .r = 1.0});
  add_branch(1, {.from = 1, .to = 2, .r = 1.0});
  end_case();
  // Node 2 floats until a model adds its Norton conductance.
  ISNORTON(2, 1) = true;
  const Models m{nullptr, [] {
                   GNORTON(2, 1) += 1.0;
                   if (CURSTEP == 3) MXINV(1) = 0;
                 }};
  const Stop r = capture_stop([&] { run_steps(5, m); });
  EXPECT_FALSE(r.stopped) << r.out;
  EXPECT_TRUE(r.has(" ***WARN*** Possible error in a user model, check Non-standard messages\n")) << r.out;
  EXPECT_TRUE(r.has(" WARNING: Zero or negative MXINV by a user model\n")) << r.out;
  EXPECT_TRUE(r.has(" Model is used in subsystem:")) << r.out;
  EXPECT_TRUE(r.has(" Correct this problem to increase simulation speed!\n")) << r.out;
  EXPECT_EQ(NFACTOR(1), 2);
  EXPECT_TRUE(near_rel(VNODE(2, 1), 0.0, 0.0));
}

TEST_F(Failures, FillBeyondTheSparsityDimensionStops) {
  // A star of four nodes around node 1 fills the rows below it: the longest
  // list grows past what was allocated.
  begin_case({.nodes = 5, .branches = 5, .sparsity = 4}, kDelt);
  for (std::int32_t k = 2; k <= 5; ++k) add_branch(1, {.from = 1, .to = k, .r = 1.0});
  add_branch(1, {.from = 1, .to = 0, .r = 1.0});
  end_case();
  const Stop r = capture_stop([] { run_steps(1); });
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.has(" ***ERROR** Sparsity dimension ND19 = 4\n")) << r.out;
  EXPECT_TRUE(r.has(" ***ERROR**  exceeded. It should be greater than 11\n")) << r.out;
}

TEST_F(Failures, SmallPivotsAreReportedOnTheLastStep) {
  // Node 2 hangs on node 1 by 1e15 S and on ground by 1 S: its pivot
  // cancels to about 1 from 1e15.
  begin_case({.nodes = 2, .branches = 3}, kDelt);
  add_branch(1, {.from = 1, .to = 0, .r = 1.0});
  add_branch(1, {.from = 1, .to = 2, .r = 1e-15});
  add_branch(1, {.from = 2, .to = 0, .r = 1.0});
  end_case();
  const Stop r = capture_stop([] { run_steps(3); });
  EXPECT_FALSE(r.stopped) << r.out;
  EXPECT_TRUE(SMALLPIV(2, 1));
  EXPECT_TRUE(r.has(" ***WARN*** A very small diagonal was encountered \n")) << r.out;
  EXPECT_TRUE(r.has(" For subsystem ")) << r.out;
  EXPECT_TRUE(r.has(" - Reducing open resistance of switching branches  \n")) << r.out;
}

}  // namespace
}  // namespace kalvo::nettest
