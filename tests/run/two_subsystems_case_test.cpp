// The two-subsystem case of tests/cases/two_subsystems run whole in console
// mode, without interpolation and chatter removal: every record of its text
// output file against the trapezoidal rule worked out here step by step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "runloop_test_util.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

constexpr double kDt = 50e-6;

// Subsystem 1: E behind Rs at node 1, R1 from node 1 to ground, L from
// node 1 to node 2, R2 from node 2 to ground.
constexpr double kE1 = 100.0;
constexpr double kRs = 1.0;
constexpr double kR1 = 10.0;
constexpr double kL = 0.01;
constexpr double kR2 = 5.0;
// Subsystem 2: E behind R charging C.
constexpr double kE2 = 100.0;
constexpr double kR = 10.0;
constexpr double kC = 50e-6;

struct Values {
  double v1, v2, il, vc, ic;
};

// The network at rest before the start (all voltages and currents zero),
// then one trapezoidal step after another. The inductor is the conductance
// a = dt/2L beside the history current i_L(n) + a v_L(n); the capacitor the
// conductance g = 2C/dt beside the history g v_C(n) + i_C(n) into its node.
class Trapezoidal {
 public:
  Values Step() {
    // Subsystem 1, two nodes: the 2x2 nodal equations solved by Cramer's rule.
    const double a = kDt / (2.0 * kL);
    const double hist = il_ + a * (v1_ - v2_);
    const double g11 = 1.0 / kRs + 1.0 / kR1 + a;
    const double g12 = -a;
    const double g22 = a + 1.0 / kR2;
    const double j1 = kE1 / kRs - hist;
    const double j2 = hist;
    const double det = g11 * g22 - g12 * g12;
    v1_ = (j1 * g22 - g12 * j2) / det;
    v2_ = (g11 * j2 - g12 * j1) / det;
    il_ = hist + a * (v1_ - v2_);
    // Subsystem 2, one node.
    const double gc = 2.0 * kC / kDt;
    const double gr = 1.0 / kR;
    const double hc = gc * vc_ + ic_;
    vc_ = (gr * kE2 + hc) / (gr + gc);
    ic_ = gc * vc_ - hc;
    return {v1_, v2_, il_, vc_, ic_};
  }

 private:
  double v1_ = 0.0, v2_ = 0.0, il_ = 0.0, vc_ = 0.0, ic_ = 0.0;
};

// The file prints 14 significant digits, a rounding of at most 5e-14 of a
// value: a relative tolerance of 1e-12 holds both that rounding and the
// round-off of the solution.
bool NearRel(double got, double want) {
  return std::fabs(got - want) <= 1e-12 * std::fabs(want);
}

TEST(TwoSubsystemsCase, EveryRecordIsTheTrapezoidalSolution) {
  test::ScratchFolder folder;
  const fs::path built = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "two_subsystems";
  for (const char* f : {"two_subsystems.map", "TwoSubsystems.dta"})
    fs::copy_file(built / f, folder.path() / f);
  const test::ConsoleRun run =
      test::RunInConsole((built / "kalvo_case_two_subsystems").string(), folder.path(),
                         "0\n0\ntwo_subsystems.map\n1\n1\ntwo_subsystems\n0\n0\n");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::vector<std::string> data = test::ReadLines(folder.path() / "two_subsystems_01.out");
  // Title line, then one record per step from 0 to 2 ms.
  ASSERT_EQ(data.size(), 42u);

  // The record at time 0 is the start instant, one step from rest: for the
  // capacitor 100 x 0.1/(0.1 + 2) V, checked here by hand as well.
  Trapezoidal truth;
  for (std::size_t k = 1; k < data.size(); ++k) {
    SCOPED_TRACE(data[k]);
    std::istringstream in(data[k]);
    std::vector<double> got;
    std::string field;
    while (in >> field) got.push_back(std::strtod(field.c_str(), nullptr));
    ASSERT_EQ(got.size(), 6u);
    const double t = static_cast<double>(k - 1) * kDt;
    EXPECT_NEAR(got[0], t, 1e-12 * kDt);
    const Values w = truth.Step();
    EXPECT_TRUE(NearRel(got[1], w.v1)) << got[1] << " vs " << w.v1;
    EXPECT_TRUE(NearRel(got[2], w.v2)) << got[2] << " vs " << w.v2;
    EXPECT_TRUE(NearRel(got[3], w.il)) << got[3] << " vs " << w.il;
    EXPECT_TRUE(NearRel(got[4], w.vc)) << got[4] << " vs " << w.vc;
    EXPECT_TRUE(NearRel(got[5], w.ic)) << got[5] << " vs " << w.ic;
    if (k == 1) {
      EXPECT_TRUE(NearRel(w.vc, 100.0 * 0.1 / 2.1));
      EXPECT_TRUE(NearRel(w.ic, (100.0 - w.vc) / 10.0));
    }
    // The node voltages and the inductor current agree among themselves.
    EXPECT_TRUE(NearRel(w.il, w.v2 / kR2));
  }
}

}  // namespace
}  // namespace kalvo
