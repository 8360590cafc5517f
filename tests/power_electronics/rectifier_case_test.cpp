// The case program of tests/cases/rectifier, run in console mode as a user
// runs it: a half-wave rectifier with a thyristor fired at 30 degrees, a
// diode that breaks down in reverse, and a switch whose OFF resistance is
// not above its ON resistance.
#include <gtest/gtest.h>


#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>


#include "tests/common/case_run.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

const fs::path kBuilt = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "rectifier";
const std::string kAnswers = "0\n0\nrectifier.map\n1\n1\nrectifier\n0\n0\n";

constexpr double kPeriod = 1.0 / 60.0;
constexpr double kDelt = 50e-6;
constexpr double kPi = 3.141592653589793;

// The case folder with the map's presets changed: each pair replaces a
// unique piece of the map text.
void PrepareCase(const test::ScratchFolder& folder, const std::vector<std::pair<std::string, std::string>>& changes) {
  fs::copy_file(kBuilt / "Rectifier.dta", folder.path() / "Rectifier.dta");
  std::ifstream in(kBuilt / "rectifier.map");
  std::stringstream text;
  text << in.rdbuf();
  std::string map = text.str();
  for (const auto& [from, to] : changes) {
    const std::size_t at = map.find(from);
    if (at == std::string::npos || map.find(from, at + 1) != std::string::npos) {
      std::string what = "map text not found once: ";
      what += from;
      throw std::runtime_error(what);
    }
    map.replace(at, from.size(), to);
  }
  std::ofstream(folder.path() / "rectifier.map") << map;
}

struct Sample {
  double t, v, state;
};

std::vector<Sample> ReadOutput(const fs::path& p) {
  std::ifstream in(p);
  std::vector<Sample> rows;
  for (std::string l; std::getline(in, l);) {
    std::istringstream line(l);
    Sample s{};
    if (line >> s.t >> s.v >> s.state) rows.push_back(s);
  }
  return rows;
}

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Fired at alpha = 30 degrees, the load voltage is the source's positive
// half-wave from alpha on, scaled by the divider 10 / (10 + 0.001 + 0.001);
// its mean is Vp (1 + cos alpha) / (2 pi) times that. Before each firing
// instant the blocking switch leaves only the leakage through ROFF.
TEST(RectifierCase, ThyristorFiredAtThirtyDegrees) {
  test::ScratchFolder folder;
  PrepareCase(folder, {});
  const test::ConsoleRun run = test::RunInConsole((kBuilt / "kalvo_case_rectifier").string(), folder.path(), kAnswers);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::vector<Sample> data = ReadOutput(folder.path() / "rectifier_01.out");
  ASSERT_GT(data.size(), 1990u) << run.out;
  EXPECT_NEAR(data.back().t, 0.1, 1e-9);

  const double alpha = 30.0 * kPi / 180.0;
  const double mean_closed_form = (1.0 + std::cos(alpha)) / (2.0 * kPi) * (10.0 / 10.002);
  EXPECT_NEAR(mean_closed_form, 0.29693, 0.000005);
  double sum = 0.0;
  int n = 0;
  for (const Sample& s : data) {
    if (s.t > 0.1 - 5.0 * kPeriod + 1e-9) {
      sum += s.v;
      ++n;
    }
  }
  ASSERT_GT(n, 1600);
  EXPECT_NEAR(sum / n, mean_closed_form, 0.005 * mean_closed_form);

  const double fire = kPeriod / 12.0;
  const double leakage = 1.0 * 10.0 / 1e6;
  int before = 0, conducting = 0;
  for (const Sample& s : data) {
    const double phase = std::fmod(s.t, kPeriod);
    SCOPED_TRACE(s.t);
    if (phase < fire - kDelt * 0.01) {
      ++before;
      EXPECT_LE(std::fabs(s.v), leakage * 1.001);
      if (phase < fire - kDelt) {
        EXPECT_EQ(s.state, 0.0);
      }
    } else if (phase > fire + 2.0 * kDelt && phase < kPeriod / 2.0 - 2.0 * kDelt) {
      ++conducting;
      EXPECT_EQ(s.state, 1.0);
      EXPECT_NEAR(s.v, std::sin(2.0 * kPi * 60.0 * s.t) * (10.0 / 10.002), 1e-6);
    } else if (phase > kPeriod / 2.0 + 2.0 * kDelt) {
      EXPECT_EQ(s.state, 0.0);
      EXPECT_LE(std::fabs(s.v), leakage * 1.001);
    }
  }
  EXPECT_GT(before, 150);
  EXPECT_GT(conducting, 750);  // about 135 samples in each of six cycles
}

// A diode whose reverse break-down voltage the source exceeds: one pair of
// warning lines in the first negative half-cycle, then conduction to the end.
TEST(RectifierCase, DiodeBreaksDownInReverse) {
  test::ScratchFolder folder;
  PrepareCase(folder, {{"STOI:\n1 1\n", "STOI:\n1 0\n"}, {"\n5 1.0E6\n", "\n5 0.5\n"}});
  const test::ConsoleRun run = test::RunInConsole((kBuilt / "kalvo_case_rectifier").string(), folder.path(), kAnswers);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::string pair =
      " ***WARN*** Reverse break down of PESwitch in \n"
      " ***WARN*** branch 2 of subsystem 1\n";
  EXPECT_EQ(Count(run.out, pair), 1u) << run.out;
  EXPECT_EQ(Count(run.out, "break down"), 1u) << run.out;
  const std::vector<Sample> data = ReadOutput(folder.path() / "rectifier_01.out");
  ASSERT_GT(data.size(), 1990u);
  double lowest = 0.0;
  for (const Sample& s : data) {
    SCOPED_TRACE(s.t);
    // Conducting through the first positive half-cycle as a diode.
    if (s.t > 2.0 * kDelt && s.t < kPeriod / 2.0 - 2.0 * kDelt) {
      EXPECT_EQ(s.state, 1.0);
    }
    // The source reaches -0.5 kV at 7/12 of the first period.
    if (s.t > 7.0 / 12.0 * kPeriod + 2.0 * kDelt) {
      EXPECT_EQ(s.state, 1.0);
    }
    lowest = std::min(lowest, s.v);
  }
  EXPECT_LT(lowest, -0.99);
}

// ROFF equal to RON: the switch definition's error and the stop named for
// the switch, exit code 2.
TEST(RectifierCase, OffResistanceNotAboveOnResistance) {
  test::ScratchFolder folder;
  PrepareCase(folder, {{"\n2 1.0E6\n", "\n2 0.001\n"}});
  const test::ConsoleRun run = test::RunInConsole((kBuilt / "kalvo_case_rectifier").string(), folder.path(), kAnswers);
  ASSERT_EQ(run.exit_code, 2) << run.out;
  EXPECT_NE(run.out.find("OFF resistance of switch in branch 2 of subsystem \n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("1 must be larger than the ON resistance.\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ERROR: Abnormal termination of KALVO by PESWITCH"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kalvo
