// A co-simulation over the message bus, end to end: the cosim case sends
// 2 TIME to the simulator of bus id 7 at every step and takes its answer for
// TIME as an output channel; the test front end answers in the place of that
// simulator with each value plus one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/process_util.hpp"

namespace kalvo {
namespace {

namespace fs = testing_util::fs;
using testing_util::Describe;
using testing_util::ReadFile;
using testing_util::Session;
using testing_util::TempDir;

const fs::path kCase = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "cosim";

TEST(CosimSession, AnswersOfTheOtherSimulatorReachTheOutputChannel) {
  TempDir dir;
  for (const char* f : {"cosim.map", "Cosim.dta"}) fs::copy_file(kCase / f, dir / f);
  const std::string script =
      "bus 0\n"
      "cosim-echo 7\n"
      "send int 10 str cosim.map\n"
      "send int 13 str cosim\n"
      "send int 19\n"
      "skip-until int 20\n"
      "send int 1 int 1000\n"
      "skip-until int 0 int 0 int 0\n"
      "send int 22 int 0\n"
      "skip-until int -999\n"
      "send int -999\n"
      "expect-close\n";
  const Session s = testing_util::RunSession(KALVO_FAKEFE, dir, script,
                                             (kCase / "kalvo_case_cosim").string(), "3",
                                             {"-vexlan", KALVO_MSGBUS_PLUGIN}, true);
  ASSERT_EQ(s.engineExit, 0) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  std::istringstream out(ReadFile(dir / "cosim_01.out"));
  std::vector<std::pair<double, double>> rows;
  std::string line;
  while (std::getline(out, line)) {
    std::istringstream row(line);
    double t = 0.0, y = 0.0;
    if (row >> t >> y) rows.emplace_back(t, y);
  }
  ASSERT_EQ(rows.size(), 5u) << ReadFile(dir / "cosim_01.out") << Describe(s);
  for (const auto& [t, y] : rows) EXPECT_NEAR(y, 2.0 * t + 1.0, 1e-12) << "at " << t;
}

}  // namespace
}  // namespace kalvo
