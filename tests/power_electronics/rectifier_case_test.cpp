// The case program of tests/cases/rectifier, run in console mode as a user
// runs it: a half-wave rectifier with a thyristor fired at 30 degrees, a
// diode that breaks down in reverse, and a switch whose OFF resistance is
// not above its ON resistance.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace kalvo {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  std::optional<int> exit_code;
  std::string out;
};

// The program in console mode in folder dir, the dialogue answered from
// `answers`; killed after two minutes.
ProgramRun RunCaseProgram(const fs::path& program, const fs::path& dir, const std::string& answers) {
  std::ofstream(dir / "console.in", std::ios::binary) << answers;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "console.in", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "console.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string path = program.string();
  std::string alone = "-startup:alone";
  char* argv[] = {path.data(), alone.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun r;
  if (rc != 0) return r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(dir / "console.out", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  r.out = text.str();
  return r;
}

class Folder {
 public:
  Folder() {
    char tmpl[] = "/tmp/kalvo_pesw_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path kBuilt = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "rectifier";
const std::string kAnswers = "0\n0\nrectifier.map\n1\n1\nrectifier\n0\n0\n";

constexpr double kPeriod = 1.0 / 60.0;
constexpr double kDelt = 50e-6;
constexpr double kPi = 3.141592653589793;

// The case folder with the map's presets changed: each pair replaces a
// unique piece of the map text.
void PrepareCase(const Folder& folder, const std::vector<std::pair<std::string, std::string>>& changes) {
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
  Folder folder;
  PrepareCase(folder, {});
  const ProgramRun run = RunCaseProgram(kBuilt / "kalvo_case_rectifier", folder.path(), kAnswers);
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
  Folder folder;
  PrepareCase(folder, {{"STOI:\n1 1\n", "STOI:\n1 0\n"}, {"\n5 1.0E6\n", "\n5 0.5\n"}});
  const ProgramRun run = RunCaseProgram(kBuilt / "kalvo_case_rectifier", folder.path(), kAnswers);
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
  Folder folder;
  PrepareCase(folder, {{"\n2 1.0E6\n", "\n2 0.001\n"}});
  const ProgramRun run = RunCaseProgram(kBuilt / "kalvo_case_rectifier", folder.path(), kAnswers);
  ASSERT_EQ(run.exit_code, 2) << run.out;
  EXPECT_NE(run.out.find("OFF resistance of switch in branch 2 of subsystem \n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("1 must be larger than the ON resistance.\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ERROR: Abnormal termination of KALVO by PESWITCH"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kalvo
