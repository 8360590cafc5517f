// The case program of tests/cases/turns_ratio, run in console mode as a
// user runs it: the transformer case solved to the end, and a bad winding
// line refused at input with exit code 2.
#include <gtest/gtest.h>


#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>


#include "tests/common/case_run.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

const fs::path kBuilt = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "turns_ratio";
const std::string kAnswers = "0\n0\nturns_ratio.map\n1\n1\nturns_ratio\n0\n0\n";

std::vector<std::string> Lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// At 0.1 s the 8 ohm load appears as 128 ohm at node 1: V1 = 128/129 kV and
// V2 = V1/4.
TEST(TransformerCaseProgram, TurnsRatioRunsToTheEnd) {
  test::ScratchFolder folder;
  for (const char* f : {"turns_ratio.map", "TurnsRatio.dta"}) fs::copy_file(kBuilt / f, folder.path() / f);
  const test::ConsoleRun run = test::RunInConsole((kBuilt / "kalvo_case_turns_ratio").string(), folder.path(), kAnswers);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::vector<std::string> data = Lines(folder.path() / "turns_ratio_01.out");
  ASSERT_GE(data.size(), 2u) << run.out;
  std::istringstream last(data.back());
  double t = 0.0, v1 = 0.0, v2 = 0.0;
  last >> t >> v1 >> v2;
  EXPECT_NEAR(t, 0.1, 1e-12) << data.back();
  EXPECT_NEAR(v1, 128.0 / 129.0, 1e-9) << data.back();
  EXPECT_NEAR(v2, 32.0 / 129.0, 1e-9) << data.back();
}

// A winding whose two nodes are the same node: the catalogue block of
// message 29 with the offending line, the stop of the transformer input and
// exit code 2.
TEST(TransformerCaseProgram, SameNodesStopTheCase) {
  test::ScratchFolder folder;
  fs::copy_file(kBuilt / "turns_ratio.map", folder.path() / "turns_ratio.map");
  std::ofstream(folder.path() / "TurnsRatio.dta") << "BRANCHES:\n"
                                                     "0 1 RE 1.0 1.0\n"
                                                     "2 0 R 8.0\n"
                                                     "TRANSFORMERS:\n"
                                                     "1 /\n"
                                                     "1 1 2.0 0.1 /\n"
                                                     "ENDPAGE:\n";
  const test::ConsoleRun run = test::RunInConsole((kBuilt / "kalvo_case_turns_ratio").string(), folder.path(), kAnswers);
  ASSERT_EQ(run.exit_code, 2) << run.out;
  const std::string block =
      " **** ERROR IN READING OF DATA FILE!  ****\n"
      "\n"
      " **** WINDING NODE NUMBERS ARE NEGATIVE OR ARE BOTH 0 IN TRANSFORMER IN SUBSYSTEM #   1! ****\n";
  EXPECT_NE(run.out.find(block), std::string::npos) << run.out;
  const std::size_t offending = run.out.find(" **** THE OFFENDING LINE IN THE DATA FILE IS: ****");
  ASSERT_NE(offending, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 1 2.0 0.1 /", offending), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" **** EXECUTION TERMINATING  ****"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kalvo
