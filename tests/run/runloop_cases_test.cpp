// Case programs of tests/cases: built in the engine's tree with
// kalvo_add_case, and built out of tree with tools/kalvo-build-case as the
// front end does for every case; run in console mode.
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runloop_test_util.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A program from its argument vector, output to a file, with a time limit;
// the exit code, or nothing when it had to be killed. It leads a process
// group of its own, so that a build killed at its limit takes its compilers
// with it instead of leaving them to load the machine.
std::optional<int> RunProgram(const std::vector<std::string>& args, const fs::path& out,
                              std::chrono::seconds limit) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void CopyFolder(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from))
    if (e.is_regular_file()) fs::copy_file(e.path(), to / e.path().filename());
}

// The counter case's data file: times 0 to 0.3 s, twice the count 1 to 4.
const Lines kCounterData = {
    "Counter" + std::string(65, ' '),
    "    0.0000000000000         2.0000000000000    ",
    "   0.10000000000000         4.0000000000000    ",
    "   0.20000000000000         6.0000000000000    ",
    "   0.30000000000000         8.0000000000000    ",
};

const std::string kCounterAnswers = "0\n0\ncounter.map\n1\n1\ncounter\n0\n0\n";

TEST(CasePrograms, CounterBuiltInTheTree) {
  test::ScratchFolder folder;
  const fs::path built = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "counter";
  for (const char* f : {"counter.map", "Counter.dta"}) fs::copy_file(built / f, folder.path() / f);
  const test::ConsoleRun run =
      test::RunInConsole((built / "kalvo_case_counter").string(), folder.path(), kCounterAnswers);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(test::ReadLines(folder.path() / "counter_01.out"), kCounterData);
  EXPECT_EQ(test::ReadLines(folder.path() / "counter.inf"), (Lines{"Twice_count    Twice the count"}));
}

// A network solved in the loop: a 10 V source behind 1 ohm feeding 1 ohm and
// 2 ohm in series to ground; the voltage across the 2 ohm is 10 x 2 / 4 = 5 V
// at every step (the matrix diagonals are completed on the first step).
TEST(CasePrograms, DividerSolvesItsNetwork) {
  test::ScratchFolder folder;
  const fs::path built = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "divider";
  for (const char* f : {"divider.map", "Divider.dta"}) fs::copy_file(built / f, folder.path() / f);
  const test::ConsoleRun run = test::RunInConsole((built / "kalvo_case_divider").string(),
                                                  folder.path(),
                                                  "0\n0\ndivider.map\n1\n1\ndivider\n0\n0\n");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const Lines data = test::ReadLines(folder.path() / "divider_01.out");
  ASSERT_EQ(data.size(), 5u);
  for (std::size_t k = 1; k < data.size(); ++k)
    EXPECT_NEAR(std::stod(data[k].substr(24)), 5.0, 1e-9) << data[k];
}

// The divider's load written as an R-L branch: a line that ends before the
// inductance its type code asks for, with no "/", stops the case input
// naming the page file and the line (a lost value would otherwise run as 0);
// a "/" gives L = 0 on purpose, and the full line runs with its inductance.
TEST(CasePrograms, BranchLineMissingAValue) {
  struct Row {
    const char* line;
    int exit_code;
    bool inductive;  // the load's voltage is still rising at the end
  };
  for (const Row& row : {Row{"2 0 RL 2.0", 2, false}, Row{"2 0 RL 2.0 /", 0, false}, Row{"2 0 RL 2.0 0.01", 0, true}}) {
    SCOPED_TRACE(row.line);
    test::ScratchFolder folder;
    const fs::path built = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "divider";
    fs::copy_file(built / "divider.map", folder.path() / "divider.map");
    std::ofstream(folder.path() / "Divider.dta")
        << "BRANCHES:\n0 1 RE 1.0 10.0\n1 2 R 1.0\n" << row.line << "\nDATADSD:\nDATADSO:\nENDPAGE:\n";
    const test::ConsoleRun run = test::RunInConsole((built / "kalvo_case_divider").string(), folder.path(),
                                                    "0\n0\ndivider.map\n1\n1\ndivider\n0\n0\n");
    ASSERT_EQ(run.exit_code, row.exit_code) << run.out;
    if (row.exit_code != 0) {
      EXPECT_NE(run.out.find(" Error: Branch type RL takes 2 values, the line gives 1"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(row.line), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("Divider.dta"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("Abnormal termination of KALVO by BRPARM"), std::string::npos) << run.out;
      EXPECT_FALSE(fs::exists(folder.path() / "divider_01.out"));
      continue;
    }
    const Lines data = test::ReadLines(folder.path() / "divider_01.out");
    ASSERT_EQ(data.size(), 5u);
    const double last = std::stod(data.back().substr(24));
    // Without inductance the divider gives 5 V; with 10 mH in a 4 ohm loop
    // (time constant 2.5 ms) the load's voltage is still well above 5 V
    // after 3 ms.
    if (row.inductive) {
      EXPECT_GT(last, 5.5);
    } else {
      EXPECT_NEAR(last, 5.0, 1e-9);
    }
  }
}

// Dimensions far beyond what the machine or a 32-bit index can hold are
// refused before anything is allocated: a clear line naming the dimension,
// the stop, exit code 2, no output data file (the arrays were once zero-filled
// one by one until the system killed the process).
TEST(CasePrograms, HugeDimensionsAreRefusedAtOnce) {
  struct Row {
    const char* from;
    const char* to;
    const char* says;
  };
  for (const Row& row : {Row{"BRANCHES = 3", "BRANCHES = 1000000000", " Dimension BRANCHES = 1000000000: the engine's arrays would need "},
                         Row{"BRANCHES = 3", "BRANCHES = 2000000000", " Dimension BRANCHES = 2000000000 is larger than the engine can index"},
                         Row{"NNODES = 4", "NNODES = 2147483647", " Dimension NNODES = 2147483647 is larger than the engine can index"}}) {
    SCOPED_TRACE(row.to);
    test::ScratchFolder folder;
    const fs::path built = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "divider";
    fs::copy_file(built / "Divider.dta", folder.path() / "Divider.dta");
    std::string map;
    for (const std::string& line : test::ReadLines(built / "divider.map")) {
      map += line == row.from ? std::string(row.to) : line;
      map += '\n';
    }
    std::ofstream(folder.path() / "divider.map") << map;
    // A minute for each row: a refusal takes a sanitized process seconds to
    // start and stop on a loaded machine, and the three rows of a program
    // that filled its arrays until the system killed it still end within
    // the test's run limit.
    const test::ConsoleRun run = test::RunInConsole((built / "kalvo_case_divider").string(), folder.path(),
                                                    "0\n0\ndivider.map\n1\n1\ndivider\n0\n0\n",
                                                    std::chrono::seconds(60));
    ASSERT_EQ(run.exit_code, 2) << run.out;
    EXPECT_NE(run.out.find(row.says), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Abnormal termination of KALVO by RDDIM"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(folder.path() / "divider_01.out"));
  }
}

// A model whose slice is 8 words on the first step and 6 later: the second
// step stops with the pointer block, the banner and exit code 2.
TEST(CasePrograms, DriftingModelStopsTheCase) {
  test::ScratchFolder folder;
  const fs::path built = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "drift";
  for (const char* f : {"drift.map", "Drift.dta"}) fs::copy_file(built / f, folder.path() / f);
  const test::ConsoleRun run = test::RunInConsole((built / "kalvo_case_drift").string(),
                                                  folder.path(), "0\n0\ndrift.map\n1\n0\n0\n0\n");
  ASSERT_EQ(run.exit_code, 2) << run.out;
  const Lines out = test::SplitLines(run.out);
  const Lines from = test::From(out, " ERROR: Storage Pointers have become Corrupt!");
  ASSERT_GE(from.size(), 10u) << run.out;
  EXPECT_EQ(from[7], " Values At:    TIME=0           0.500000     Sec.");
  EXPECT_EQ(from[8], "  NEXC    =         8             6");
  EXPECT_NE(run.out.find("\n ERROR: Abnormal termination of KALVO by CHKNEXC     \n"),
            std::string::npos);
}

// The documented command builds a case from a folder of routines, map and
// page files, against this build of the engine; the program runs.
TEST(CasePrograms, CounterBuiltOutOfTree) {
  test::ScratchFolder folder;
  CopyFolder(fs::path(KALVO_SOURCE_DIR) / "tests" / "cases" / "counter", folder.path() / "counter");
  ::setenv("KALVO_JOBS", "2", 1);
  const fs::path log = folder.path() / "build.log";
  const std::optional<int> built = RunProgram(
      {(fs::path(KALVO_SOURCE_DIR) / "tools" / "kalvo-build-case").string(), "--engine",
       KALVO_BUILD_DIR, "--output", (folder.path() / "out").string(),
       (folder.path() / "counter").string()},
      log, std::chrono::seconds(240));
  ASSERT_EQ(built, 0) << test::ReadText(log);
  const fs::path exe = folder.path() / "out" / "counter";
  EXPECT_EQ(test::ReadText(log), exe.string() + "\n");
  ASSERT_TRUE(fs::exists(folder.path() / "out" / "counter.map"));
  const test::ConsoleRun run = test::RunInConsole(exe.string(), folder.path() / "out", kCounterAnswers);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(test::ReadLines(folder.path() / "out" / "counter_01.out"), kCounterData);

  // A folder without routines is refused with a message.
  fs::create_directories(folder.path() / "empty");
  const std::optional<int> refused = RunProgram(
      {(fs::path(KALVO_SOURCE_DIR) / "tools" / "kalvo-build-case").string(), "--engine",
       KALVO_BUILD_DIR, (folder.path() / "empty").string()},
      log, std::chrono::seconds(120));
  EXPECT_EQ(refused, 1);
  EXPECT_NE(test::ReadText(log).find("holds no routines"), std::string::npos) << test::ReadText(log);
}

}  // namespace
}  // namespace kalvo
