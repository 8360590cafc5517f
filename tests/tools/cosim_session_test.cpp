// A co-simulation over the message bus, end to end: the cosim case sends
// 2 TIME to the simulator of bus id 7 at every step and takes its answer for
// TIME as an output channel; the test front end answers in the place of that
// simulator with each value plus one, so that every row (t, y) of the
// output file must hold y = 2 t + 1.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/process_util.hpp"

namespace kalvo {
namespace {

namespace fs = testing_util::fs;
using testing_util::Contains;
using testing_util::Describe;
using testing_util::ReadFile;
using testing_util::Session;
using testing_util::TempDir;

const fs::path kCase = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "cosim";

// The front end's part of one run: start-up from the case files, the run
// granted, its end answered.
const char* const kStartUp =
    "send int 10 str cosim.map\n"
    "send int 13 str cosim\n";
const char* const kLastRun =
    "skip-until int 20\n"
    "send int 1 int 1000\n"
    "skip-until int 0 int 0 int 0\n"
    "send int 22 int 0\n"
    "skip-until int -999\n"
    "send int -999\n"
    "expect-close\n";

Session RunCosim(const TempDir& dir, const std::string& script) {
  for (const char* f : {"cosim.map", "Cosim.dta"}) fs::copy_file(kCase / f, dir / f);
  return testing_util::RunSession(KALVO_FAKEFE, dir, script, (kCase / "kalvo_case_cosim").string(), "3",
                                  {"-vexlan", KALVO_MSGBUS_PLUGIN}, true);
}

std::vector<std::pair<double, double>> OutputRows(const TempDir& dir) {
  std::istringstream out(ReadFile(dir / "cosim_01.out"));
  std::vector<std::pair<double, double>> rows;
  std::string line;
  while (std::getline(out, line)) {
    std::istringstream row(line);
    double t = 0.0, y = 0.0;
    if (row >> t >> y) rows.emplace_back(t, y);
  }
  return rows;
}

// The five output steps 0, 0.5 .. 2 of the case, each with the answer 2 t + 1.
void ExpectEveryAnswer(const TempDir& dir, const Session& s) {
  const auto rows = OutputRows(dir);
  ASSERT_EQ(rows.size(), 5u) << ReadFile(dir / "cosim_01.out") << Describe(s);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_NEAR(rows[k].first, 0.5 * static_cast<double>(k), 1e-12);
    EXPECT_NEAR(rows[k].second, 2.0 * rows[k].first + 1.0, 1e-12) << "at " << rows[k].first;
  }
}

TEST(CosimSession, AnswersOfTheOtherSimulatorReachTheOutputChannel) {
  TempDir dir;
  const Session s = RunCosim(dir, std::string("bus 0\ncosim-echo 7\n") + kStartUp + "send int 19\n" + kLastRun);
  ASSERT_EQ(s.engineExit, 0) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  ExpectEveryAnswer(dir, s);
}

// A frame stamped with a time that is not a number, or infinite, reaches
// the engine ahead of every answer: it is dropped, and each step still
// reads its own answer.
TEST(CosimSession, FrameWithoutAFiniteTimeIsNotRead) {
  for (const char* time : {"nan", "inf"}) {
    SCOPED_TRACE(time);
    TempDir dir;
    const Session s = RunCosim(dir, std::string("bus 0\ncosim-echo 7\ncosim-frame 7 1 ") + time + " 99\n" +
                                        kStartUp + "send int 19\n" + kLastRun);
    ASSERT_EQ(s.engineExit, 0) << Describe(s);
    EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
    EXPECT_TRUE(Contains(s.log, "cosim-frame 20 bytes")) << s.log;
    ExpectEveryAnswer(dir, s);
  }
}

// Two runs of the case: the second run reads the answers to its own
// frames, not the last answer of the first run (whose time, 2, is at or
// after every time of the second). The output file is the last run's.
TEST(CosimSession, SecondRunReadsItsOwnAnswers) {
  TempDir dir;
  const Session s = RunCosim(dir, std::string("bus 0\ncosim-echo 7\n") + kStartUp +
                                      "send int 16 int 2 str cosim\n"
                                      "send int 19\n"
                                      "skip-until int 20\n"
                                      "send int 1 int 1000\n"
                                      "skip-until int 0 int 1 int 0\n"  // the end of run 1, more to come
                                      "send int 22 int 0\n" +
                                      kLastRun);
  ASSERT_EQ(s.engineExit, 0) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  ExpectEveryAnswer(dir, s);
}

}  // namespace
}  // namespace kalvo
