// Snapshot files of case programs run as a user runs them: the divider's
// snapshot record by record, numbered files of the counter case with their
// recycling and the list after the run, a manual snapshot asked by the
// test front end (and ignored by a process of rank 2), and a damaged
// snapshot that a front end sees refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/case_run.hpp"
#include "tests/common/console_capture.hpp"
#include "tests/snapshot/snap_test_util.hpp"
#include "tests/tools/process_util.hpp"

namespace kalvo {
namespace {

using namespace snaptest;

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::SplitLines;

const fs::path kCases = fs::path(KALVO_BUILD_DIR) / "tests" / "cases";

// The record after the first record equal to `label`, or "(none)".
std::string After(const Lines& lines, const std::string& label, std::size_t skip = 1) {
  const auto it = std::find(lines.begin(), lines.end(), label);
  if (it == lines.end() || static_cast<std::size_t>(lines.end() - it) <= skip) return "(none)";
  return *(it + static_cast<std::ptrdiff_t>(skip));
}

bool Has(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void CopyFiles(const fs::path& from, const fs::path& to) {
  for (const auto& e : fs::directory_iterator(from)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".map" || ext == ".dta") fs::copy_file(e.path(), to / e.path().filename());
  }
}

// The divider (10 kV behind 1 ohm into 1 ohm and 2 ohm in series, 2.5 kA)
// with one snapshot at 2 ms named "div".
TEST(SnapCase, DividerSnapshot) {
  test::ScratchFolder dir;
  CopyFiles(kCases / "divider", dir.path());
  const test::ConsoleRun run = test::RunInConsole((kCases / "divider" / "kalvo_case_divider").string(), dir.path(),
                                                  "0\n1\n0.002\ndiv\ndivider.map\n1\n0\n0\n0\n");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Snapshot: Time:  0.20000000E-02  File: div.snp"), std::string::npos) << run.out;
  const Lines f = SplitLines(test::ReadText(dir.path() / "div.snp"));
  ASSERT_GT(f.size(), 10u);
  EXPECT_EQ(f[0], "! KALVO SNAP-SHOT - Version, Time, Delt");
  EXPECT_EQ(f[1], "   5.000000000000000       0.2000000000000000E-02   0.1000000000000000E-02");
  EXPECT_EQ(f[2].substr(0, 10), "! Divider ");
  EXPECT_EQ(f[3], "!" + std::string(55, '='));
  EXPECT_TRUE(Has(f, "  SNAP_IIISNP    =            2"));
  EXPECT_TRUE(Has(f, "  TIME_STEP      =  0.1000000000000000E-002"));
  EXPECT_EQ(After(f, " !OGB: 1"), "   5.000000000000000     ");
  EXPECT_EQ(After(f, "!*** SUBSYSTEM:   1"), " 2 / Busses");
  EXPECT_EQ(After(f, "!*** SUBSYSTEM:   1", 3), " 3 / Branches");
  EXPECT_EQ(After(f, " !*** General node data"), "   7.500000000000000        5.000000000000000     ");
  EXPECT_EQ(After(f, " !BRANCH_R"),
            "   1.000000000000000        1.000000000000000        2.000000000000000     ");
  EXPECT_EQ(After(f, " !RESISTOR"), " T T T");
  EXPECT_FALSE(Has(f, " !*** SWITCHING BRANCH DATA"));
  EXPECT_FALSE(Has(f, " !*** TRANSFORMER DATA"));
  EXPECT_FALSE(Has(f, " !*** TRANSMISSION LINE DATA"));
  // Phase-domain, MFDTD and harmonic counts, the separator, the end line.
  const Lines tail(f.end() - 5, f.end());
  EXPECT_EQ(tail, (Lines{Ints({0}), Ints({0}), Ints({0}), "!" + std::string(55, '='), " ! End of Snap-shot"}));
}

// The counter case at a step of 1 ms to 0.13 s with numbered snapshots
// every 10 ms: 13 snapshots, ten files, then the two recycling lines once
// and files 1 to 3 again; the list after the run from the oldest file on.
TEST(SnapCase, NumberedFilesOfTheCounter) {
  test::ScratchFolder dir;
  CopyFiles(kCases / "counter", dir.path());
  std::string map = test::ReadText(dir.path() / "counter.map");
  for (auto [from, to] : {std::pair<std::string, std::string>{"TIME_STEP = 0.1", "TIME_STEP = 1.0E-3"},
                          {"PRINT_STEP = 0.1", "PRINT_STEP = 1.0E-3"},
                          {"FINISH_TIME = 0.3", "FINISH_TIME = 0.13"}}) {
    const std::size_t at = map.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    map.replace(at, from.size(), to);
  }
  dir.Write("counter.map", map);
  const test::ConsoleRun run = test::RunInConsole((kCases / "counter" / "kalvo_case_counter").string(), dir.path(),
                                                  "0\n-2\n0.01\nsnap\ncounter.map\n1\n0\n0\n0\n");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const Lines out = SplitLines(run.out);
  EXPECT_TRUE(Has(out, " Warning: Too many snapshots")) << run.out;
  EXPECT_TRUE(Has(out, " **** WARNING!  ---      13 SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES! ****")) << run.out;
  Lines told;
  for (const std::string& l : out)
    if (l.find("Snapshot: Time:") != std::string::npos || l.find("Maximum #") != std::string::npos ||
        l.find("recycled") != std::string::npos)
      told.push_back(l.find("File: ") != std::string::npos ? l.substr(l.find("File: ") + 6, 11) : l);
  EXPECT_EQ(told, (Lines{"snap_01.snp", "snap_02.snp", "snap_03.snp", "snap_04.snp", "snap_05.snp", "snap_06.snp",
                         "snap_07.snp", "snap_08.snp", "snap_09.snp", "snap_10.snp",
                         "Maximum # of incremental snapshot files reached.", "Snapshot file names will be recycled.",
                         "snap_01.snp", "snap_02.snp", "snap_03.snp"}));
  Lines listed;
  for (const std::string& l : out)
    if (l.rfind("           Snapshot: ", 0) == 0) listed.push_back(l.substr(21, 7));
  EXPECT_EQ(listed, (Lines{"snap_04", "snap_05", "snap_06", "snap_07", "snap_08", "snap_09", "snap_10", "snap_01",
                           "snap_02", "snap_03"}));
  const Lines f = SplitLines(test::ReadText(dir.path() / "snap_01.snp"));
  EXPECT_TRUE(Has(f, "  SNAP_IIISNP    =          110"));
  EXPECT_TRUE(Has(f, "  SNAP_TIME      =  0.1100000000000000     "));
  EXPECT_EQ(After(f, " !STOI: 1"), Ints({111}));
}

// A numbered snapshot name without a blank or full stop in its first 28
// characters is refused before the first step: no snapshot is written.
TEST(SnapCase, NumberedNameTooLongRefusedBeforeTheRun) {
  test::ScratchFolder dir;
  CopyFiles(kCases / "counter", dir.path());
  const std::string name = "abcdefghijklmnopqrstuvwxyz0123";
  const test::ConsoleRun run = test::RunInConsole((kCases / "counter" / "kalvo_case_counter").string(), dir.path(),
                                                  "0\n-2\n0.1\n" + name + "\ncounter.map\n1\n0\n0\n0\n");
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_NE(run.out.find("Snapshot file name too long for numbered snapshots: " + name), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Snapshot: Time:"), std::string::npos) << run.out;
  for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_NE(e.path().extension(), ".snp") << e.path();
}

// A copy of the divider case run for 0.2 s against the test front end,
// which grants 101 steps and asks for a snapshot while the engine waits
// before step 101.
std::string ManualScript(const std::string& rank) {
  return "listen 0\n"
         "accept\n" +
         rank +
         "send int 10 str divider.map\n"
         "send int 19\n"
         "skip-until int 20\n"
         "send int 1 int 101\n"
         "skip-until int 4 int 100 real 0.1\n"
         "send int 15\n"
         "send int 1 int 1000\n"
         "skip-until int 0 int 0 int 0\n"
         "send int 22 int 0\n"
         "shutdown\n"
         "expect-close\n";
}

TEST(SnapCase, ManualSnapshotFromTheFrontEnd) {
  for (const std::string rank : {"", "send int 26 int 0 int 2 int 3\n"}) {
    SCOPED_TRACE(rank);
    testing_util::TempDir dir;
    CopyFiles(kCases / "divider", dir.path());
    std::string map = test::ReadText(dir.path() / "divider.map");
    map.replace(map.find("FINISH_TIME = 3.0E-3"), 20, "FINISH_TIME = 0.2");
    testing_util::WriteFile(dir / "divider.map", map);
    const testing_util::Session s =
        testing_util::RunSession(KALVO_FAKEFE, dir, ManualScript(rank),
                                 (kCases / "divider" / "kalvo_case_divider").string(), "1", {}, true);
    ASSERT_EQ(s.engineExit, 0) << testing_util::Describe(s);
    EXPECT_EQ(s.frontEndExit, 0) << testing_util::Describe(s);
    if (rank.empty()) {
      const Lines f = SplitLines(test::ReadText(dir / "runtime.snp"));
      EXPECT_TRUE(Has(f, "  SNAP_IIISNP    =          100")) << testing_util::Describe(s);
      EXPECT_TRUE(Has(f, "  SNAP_TIME      =  0.1000000000000000     "));
      EXPECT_NE(s.out.find("    Manual snapshot: runtime.snp"), std::string::npos) << s.out;
    } else {
      EXPECT_FALSE(fs::exists(dir / "runtime.snp"));
      EXPECT_EQ(s.out.find("Manual snapshot"), std::string::npos) << s.out;
    }
  }
}

// A snapshot start asked by the front end: the snapshot's time goes back
// at the end of the set-up, and the run goes from step 21 to the end; from
// a damaged file the front end receives the abort record.
TEST(SnapCase, SnapshotStartFromTheFrontEnd) {
  testing_util::TempDir dir;
  CopyFiles(kCases / "two_subsystems", dir.path());
  const test::ConsoleRun run =
      test::RunInConsole((kCases / "two_subsystems" / "kalvo_case_two_subsystems").string(), dir.path(),
                         "0\n1\n0.001\nmid\ntwo_subsystems.map\n1\n0\n0\n0\n");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const testing_util::Session good = testing_util::RunSession(
      KALVO_FAKEFE, dir,
      "listen 0\n"
      "accept\n"
      "send int 11 str mid int 0 real 0.001\n"
      "send int 19\n"
      "expect int 17 real 0.001\n"
      "skip-until int 20\n"
      "send int 1 int 1000\n"
      "skip-until int 4 int 21 real 0.00105\n"
      "skip-until int 0 int 0 int 0\n"
      "send int 22 int 0\n"
      "shutdown\n"
      "expect-close\n",
      (kCases / "two_subsystems" / "kalvo_case_two_subsystems").string(), "1", {}, true);
  EXPECT_EQ(good.engineExit, 0) << testing_util::Describe(good);
  EXPECT_EQ(good.frontEndExit, 0) << testing_util::Describe(good);

  fs::remove(dir / "port");  // the next session's front end writes its own
  std::string snap = test::ReadText(dir / "mid.snp");
  const std::size_t at = snap.rfind("           0\n!=====");
  ASSERT_NE(at, std::string::npos);
  snap.replace(at, 12, "       10001");
  testing_util::WriteFile(dir / "mid.snp", snap);
  const testing_util::Session s = testing_util::RunSession(
      KALVO_FAKEFE, dir,
      "listen 0\n"
      "accept\n"
      "send int 11 str mid int 0 real 0.001\n"
      "send int 19\n"
      "skip-until int 10\n"
      "shutdown\n"
      "expect-close\n",
      (kCases / "two_subsystems" / "kalvo_case_two_subsystems").string(), "1", {}, true);
  EXPECT_NE(s.engineExit, 0) << testing_util::Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << testing_util::Describe(s);
  EXPECT_NE(s.out.find("Abnormal termination of KALVO by READSNP"), std::string::npos) << testing_util::Describe(s);
}

}  // namespace
}  // namespace kalvo
