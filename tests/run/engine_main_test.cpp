// Run set-up and the engine main program in console mode (through the
// minimal forms of case input, the time-step loop and the dialogue).
#include <gtest/gtest.h>

#include <ctime>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "base/units.hpp"
#include "fnames.hpp"
#include "run/clock.hpp"
#include "run/engine_main.hpp"
#include "run_test_util.hpp"
#include "s0.hpp"
#include "s1.hpp"
#include "s2.hpp"

namespace kalvo {
namespace {

using test::Capture;
using Lines = std::vector<std::string>;

class InitcomTest : public test::RunTest {};

// The start mode ("DATA" or "SNAP") with the snapshot's step (0 for a
// start from the case files).
struct StepCase {
  const char* what;
  double fintim, delt, print;
  const char* mode;
  int snap, currun;
  int want_steps;
  double want_fintim, want_print;
};

TEST_F(InitcomTest, StepCounts) {
  const std::vector<StepCase> cases = {
      {"0.1 s in 50 us", 0.1, 50e-6, 0.001, "DATA", 0, 1, 2000, 0.1, 0.001},
      {"0.10002 s rounds down", 0.10002, 50e-6, 0.001, "DATA", 0, 1, 2000, 0.10002, 0.001},
      {"0.10003 s rounds up", 0.10003, 50e-6, 0.001, "DATA", 0, 1, 2001, 0.10003, 0.001},
      {"below half a step", 0.00002, 50e-6, 0.001, "DATA", 0, 1, 0, 0.00002, 0.001},
      {"output interval below the step", 0.1, 50e-6, 10e-6, "DATA", 0, 1, 2000, 0.1, 50e-6},
      {"snapshot at step 1000, first run", 0.05, 50e-6, 0.001, "SNAP", 1000, 1, 999, 0.1, 0.001},
      {"snapshot at step 1000, later run", 0.1, 50e-6, 0.001, "SNAP", 1000, 2, 999, 0.1, 0.001},
      // A snapshot of step 0 (a manual one after the first step): its run
      // continues at step 1 up to the finish time counted from the
      // snapshot instant, 0.
      {"snapshot at step 0", 0.05, 50e-6, 0.001, "SNAP", 0, 1, 999, 0.05, 0.001},
      {"snapshot at step 0 in 0.5 s", 2.0, 0.5, 0.5, "SNAP", 0, 1, 3, 2.0, 0.5},
      {"snapshot at step 1", 2.0, 0.5, 0.5, "SNAP", 1, 1, 3, 2.5, 0.5},
      {"exactly the 31-bit limit", 2147483647.0 * 1e-6, 1e-6, 1.0, "DATA", 0, 1, 2147483647,
       2147483647.0 * 1e-6, 1.0},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    FINTIM = c.fintim;
    DELT = c.delt;
    PRINT = c.print;
    STARTMODE = c.mode;
    SNAP_IIISNP = c.snap;
    CURRUN = c.currun;
    NRUNS = 2;
    OUTBASEUNIT = 60;
    PRESS_COUNT = 3;
    NSNAPTIMED = NSNAPMANUAL = 2;
    SNAPMANUAL = true;
    INITCOM();
    EXPECT_EQ(NSTEPS, c.want_steps);
    EXPECT_DOUBLE_EQ(FINTIM, c.want_fintim);
    EXPECT_DOUBLE_EQ(PRINT, c.want_print);
    EXPECT_EQ(DELT0, c.delt);
    EXPECT_EQ(static_cast<bool>(ISFIRSTRUN), c.currun == 1);
    EXPECT_EQ(static_cast<bool>(ISLASTRUN), c.currun == 2);
    EXPECT_EQ(OUTBASEUNIT, 0);
    EXPECT_EQ(PRESS_COUNT, 0);
    EXPECT_EQ(NSNAPTIMED + NSNAPMANUAL, 0);
    EXPECT_FALSE(SNAPMANUAL);
  }
}

const Lines kTooLong = test::Concat(
    {{" ***ERROR** Duration of run is too long for the selected time step. ",
      " ***ERROR** Increase the solution time step or reduce the duration of run. "},
     test::Banner("INITCOM     ")});

TEST_F(InitcomTest, DurationTooLongForTheTimeStep) {
  struct TooLong {
    const char* what;
    double fintim, delt;
    const char* mode;
    int snap, currun;
  };
  const std::vector<TooLong> cases = {
      {"1 s in 1e-12 s", 1.0, 1e-12, "DATA", 0, 1},
      {"one step beyond the limit", 2147483648.0 * 1e-6, 1e-6, "DATA", 0, 1},
      {"snapshot start shifted beyond the limit", 2147483000.0 * 1e-6, 1e-6, "SNAP", 1000, 1},
      // A later run is held to the same 32-bit limit.
      {"later run", 1.0, 1e-12, "DATA", 0, 2},
      {"no time step", 1.0, 0.0, "DATA", 0, 2},
  };
  for (const TooLong& c : cases) {
    SCOPED_TRACE(c.what);
    test::ReleaseCalls().clear();
    FINTIM = c.fintim;
    DELT = c.delt;
    STARTMODE = c.mode;
    SNAP_IIISNP = c.snap;
    CURRUN = c.currun;
    NRUNS = 3;
    NSTEPS = -5;
    auto got = Capture([] { INITCOM(); });
    EXPECT_TRUE(got.stopped);
    EXPECT_EQ(got.lines, kTooLong);
    EXPECT_EQ(NSTEPS, -5);
    EXPECT_EQ(test::ReleaseCalls().size(), 3u);
  }
}

TEST_F(InitcomTest, SubsystemCountersAreReset) {
  NSUBSYS = 2;
  NBUS.allocate(2);
  NBRANCH.allocate(2);
  NFACTOR.allocate(2);
  MXINV.allocate(2);
  CHATCNTN.allocate(3, 2);
  CHATMSGN.allocate(3, 2);
  CHATCNTB.allocate(4, 2);
  CHATMSGB.allocate(4, 2);
  NBUS(1) = 3;
  NBUS(2) = 2;
  NBRANCH(1) = 4;
  NBRANCH(2) = 1;
  CHATCNTN.fill(7);
  CHATCNTB.fill(7);
  NFACTOR.fill(9);
  MXINV.fill(9);
  DELT = 50e-6;
  FINTIM = 0.01;
  CURRUN = NRUNS = 1;
  INITCOM();
  for (int ss = 1; ss <= 2; ++ss) {
    EXPECT_EQ(NFACTOR(ss), 0);
    EXPECT_EQ(MXINV(ss), 1);
  }
  EXPECT_EQ(CHATCNTN(3, 1), 0);
  EXPECT_TRUE(CHATMSGN(3, 1));
  EXPECT_EQ(CHATCNTN(2, 2), 0);
  EXPECT_EQ(CHATCNTN(3, 2), 7);  // beyond the nodes of subsystem 2
  EXPECT_FALSE(CHATMSGN(3, 2));
  EXPECT_EQ(CHATCNTB(4, 1), 0);
  EXPECT_TRUE(CHATMSGB(1, 2));
  EXPECT_EQ(CHATCNTB(2, 2), 7);
}

// The engine main program in console mode with a replaced clock.
class EngineMainTest : public test::RunTest {
 protected:
  static inline ClockReading start_, stop_;
  static inline int reads_ = 0;
  static ClockReading Clock() { return reads_++ == 0 ? start_ : stop_; }

  void SetClock(ClockReading start, ClockReading stop) {
    start_ = start;
    stop_ = stop;
    reads_ = 0;
    CLOCK_SOURCE = &Clock;
  }
  // The console answers of a start from the case files: the snapshot plan
  // (none by default), the map file STARTFNAME, the number of runs, no
  // output file, no console plot, no substitution values.
  static std::string Answers(int runs = 1, const std::string& snapshots = "0") {
    return "0\n" + snapshots + "\n" + std::string(STARTFNAME.trimmed()) + "\n" +
           std::to_string(runs) + "\n0\n0\n0\n";
  }
  static test::Captured RunEngine(const std::string& answers, std::int8_t report = 0) {
    std::int8_t connect = 0;
    std::string host;
    std::int32_t port = 0, id = 7;
    test::MinimalCaseFolder folder;
    std::istringstream in(answers);
    ConsoleRedirect console(&in, nullptr);
    return Capture([&] { ENGINE_MAIN(report, connect, host, port, id); });
  }
  // Where the banner stands: after the date lines and the dialogue.
  static std::size_t BannerAt(const Lines& l) {
    for (std::size_t k = 5; k < l.size(); ++k)
      if (l[k] == " ****") return k;
    return l.size();
  }
  // The console progress lines of one run, every tenth.
  static Lines Progress() {
    Lines p;
    for (int tenth = 1; tenth <= 10; ++tenth) {
      std::string pct = std::to_string(10 * tenth);
      pct.insert(0, 3 - pct.size(), ' ');
      p.push_back(" => This run is " + pct + "% complete.");
    }
    return p;
  }
  // The banner's middle line carries the build date: checked by its form.
  static void ExpectBanner(const Lines& l, std::size_t at) {
    ASSERT_GT(l.size(), at + 2);
    EXPECT_EQ(l[at], " ****");
    EXPECT_EQ(l[at + 1].substr(0, 29), " * KALVO for ORVEN v5: Build#");
    EXPECT_EQ(l[at + 1].size(), 23u + 32u);
    EXPECT_EQ(l[at + 2], " ****");
  }
};

std::string Pad(const std::string& s, std::size_t n) {
  std::string t = s.substr(0, n);
  t.resize(n, ' ');
  return t;
}

TEST_F(EngineMainTest, SingleRunAcrossMidnight) {
  SetClock({2026, 3, 7, 23, 59, 59, 900, 1000}, {2026, 3, 8, 0, 0, 0, 100, 1200});
  STARTFNAME = "tiny.map";
  DELT = 50e-6;
  PRINT = 0.001;
  FINTIM = 0.1;
  auto got = RunEngine(Answers());
  EXPECT_FALSE(got.stopped);
  const Lines& l = got.lines;
  ASSERT_GE(l.size(), 5u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], " KALVO AC & DC Simulation run on 2026-03-07");
  EXPECT_EQ(l[2], " The Current Time is  23:59:59");
  EXPECT_EQ(l[3], "");
  EXPECT_EQ(l[4], "");
  // The dialogue between the date lines and the banner.
  const std::size_t b = BannerAt(l);
  EXPECT_NE(std::find(l.begin() + 5, l.begin() + b, " ENTER MAP FILE NAME:"), l.begin() + b);
  ExpectBanner(l, b);
  ASSERT_EQ(l.size(), b + 3 + 10 + 9);
  const Lines tail(l.begin() + b + 3, l.end());
  const Lines expected = test::Concat({Progress(), {"",
                          "         Input file: " + Pad("tiny.map", 34),
                          "",
                          "         Start Date: 2026-03-07",
                          "         Start Time: 23:59:59",
                          "          Stop Time: 00:00:00",
                          "       Elapsed Time: 00:00:00.200",
                          "",
                          ""}});
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(NSTEPS, 2000);
  EXPECT_EQ(INSTANCE_ID, 7);
  EXPECT_EQ(CURRUN, 2);
  EXPECT_FALSE(CONNECTED);
  EXPECT_EQ(test::ReleaseCalls(),
            (std::vector<std::string>{"FREESTORAGE", "FREEMETERS", "FREEMATRICES"}));
}

TEST_F(EngineMainTest, ElapsedTimeDoesNotWrapAtADay) {
  // 25 hours and 1.5 seconds on the monotonic clock.
  SetClock({2026, 3, 7, 10, 0, 0, 0, 0}, {2026, 3, 8, 11, 0, 1, 500, 90001500});
  auto got = RunEngine(Answers());
  ASSERT_GE(got.lines.size(), 3u);
  EXPECT_EQ(got.lines[got.lines.size() - 3], "       Elapsed Time: 25:00:01.500");
}

// The last of three runs with a snapshot every 5 ms to numbered files:
// twenty snapshots, each told after the step's progress line, the names
// _01 to _10 used twice with the recycling lines before the eleventh.
static Lines LastRunWithSnapshots() {
  Lines l;
  for (int k = 1; k <= 20; ++k) {
    if (k % 2 == 0) {
      std::string pct = std::to_string(5 * k);
      pct.insert(0, 3 - pct.size(), ' ');
      l.push_back(" => This run is " + pct + "% complete.");
    }
    if (k == 11) {
      l.push_back("Maximum # of incremental snapshot files reached.");
      l.push_back("Snapshot file names will be recycled.");
    }
    // 0.005 k s in 15 columns, 8 digits: exponent form below 0.1.
    const std::string time = k == 1    ? " 0.50000000E-02"
                             : k == 20 ? " 0.10000000    "
                                       : " 0." + std::to_string(5 * k) + "000000E-01";
    const int n = (k - 1) % 10 + 1;
    l.push_back(" Snapshot: Time: " + time + "  File: " +
                Pad(std::string("snap_") + (n < 10 ? "0" : "") + std::to_string(n) + ".snp", 34));
  }
  return l;
}

// After the last run: the ten numbered files, oldest first (twenty taken,
// so _01 is the oldest still on disk).
static Lines SnapshotList() {
  Lines l;
  for (int n = 1; n <= 10; ++n) {
    l.push_back("");
    l.push_back("           Snapshot: " +
                Pad(std::string("snap_") + (n < 10 ? "0" : "") + std::to_string(n) + ".snp", 20));
  }
  return l;
}

TEST_F(EngineMainTest, MultipleRunsWithSwitchingCountsAndSnapshotWarning) {
  SetClock({2026, 1, 2, 3, 4, 5, 0, 0}, {2026, 1, 2, 3, 4, 6, 0, 1000});
  DELT = 50e-6;
  PRINT = 0.001;
  FINTIM = 0.1;
  NSUBSYS = 1;
  NFACTOR.allocate(1);
  NFACTOR(1) = 5;
  // Three runs; snapshots every 5 ms to separate files: 2000 steps of 50 us
  // give 20 snapshot files.
  auto got = RunEngine(Answers(3, "-2\n0.005\nsnap"));
  EXPECT_FALSE(got.stopped);
  EXPECT_EQ(NRUNS, 3);
  EXPECT_TRUE(ISMULTIRUN);
  EXPECT_TRUE(SNAPINCFILES);
  const std::size_t b = BannerAt(got.lines);
  ASSERT_LT(b + 3, got.lines.size());
  const Lines tail(got.lines.begin() + b + 3, got.lines.end());
  const Lines expected = test::Concat({{
      "=> KALVO Run #     1 of     3 Started...",
      " Warning: Too many snapshots",
      "",
      " **** WARNING!  ---      20 SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES DURING THE LAST "
      "MULTIPLE RUN! ****",
      "                MORE THAN 10 IS CONSIDERED EXCESSIVE !",
      "",
      " **** EXECUTION CONTINUING ****",
      ""}, Progress(), {
      "=> Completed run #     1 of     3",
      "=> KALVO Run #     2 of     3 Started..."}, Progress(), {
      "=> Completed run #     2 of     3",
      "=> KALVO Run #     3 of     3 Started..."}, LastRunWithSnapshots(), {
      "=> Completed run #     3 of     3",
      "",
      "Number of Matrix Switchings in SS#   1 is:        0",
      "",
      "         Input file: " + Pad("datafile", 34)}, SnapshotList(), {
      "Multiple run output: " + Pad("mrun", 34),
      "",
      "         Start Date: 2026-01-02",
      "         Start Time: 03:04:05",
      "          Stop Time: 03:04:06",
      "       Elapsed Time: 00:00:01.000",
      "",
      ""}});
  EXPECT_EQ(tail, expected);
}

TEST_F(EngineMainTest, SingleRunSnapshotWarningWithoutMultipleRuns) {
  SetClock({2026, 1, 2, 3, 4, 5, 0, 0}, {2026, 1, 2, 3, 4, 5, 0, 0});
  DELT = 50e-6;
  FINTIM = 0.1;
  // Snapshots to separate files at an interval of 0: as many files as can be
  // counted (the dialogue warns that the time is not valid).
  auto got = RunEngine(Answers(1, "-2\n0\nsnap"));
  EXPECT_FALSE(got.stopped);
  EXPECT_TRUE(SNAPINCFILES);
  EXPECT_EQ(TSNAPINC, 0.0);
  const std::size_t b = BannerAt(got.lines);
  ASSERT_GT(got.lines.size(), b + 5);
  EXPECT_EQ(got.lines[b + 3], " Warning: Too many snapshots");
  EXPECT_EQ(got.lines[b + 5],
            " **** WARNING!  --- ******* SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES! ****");
}

TEST_F(EngineMainTest, TimingReportThroughTheMessageTable) {
  SetClock({2026, 3, 7, 10, 0, 0, 0, 0}, {2026, 3, 8, 11, 0, 1, 500, 90001500});
  auto got = RunEngine(Answers(), 1);
  EXPECT_FALSE(got.stopped);
  const Lines& l = got.lines;
  ASSERT_GE(l.size(), 6u);
  const std::size_t n = l.size();
  EXPECT_EQ(l[n - 6], "         Input file: " + Pad("datafile", 34));
  EXPECT_EQ(l[n - 5], "          Stop Time: 11:00:01");
  EXPECT_EQ(l[n - 4], "       Elapsed Time: 25:00:01");
  EXPECT_EQ(l[n - 3], "");
  // The process CPU time: a real reading, in its documented form.
  const std::string& cpu = l[n - 2];
  ASSERT_EQ(cpu.size(), 33u) << cpu;
  EXPECT_EQ(cpu.substr(0, 21), "     Total CPU Time: ");
  EXPECT_EQ(cpu[23], ':');
  EXPECT_EQ(cpu[26], ':');
  EXPECT_EQ(cpu[29], '.');
  EXPECT_EQ(l[n - 1], "");
}

TEST(CpuTime, CountsTheWorkOfTheProcess) {
  std::int32_t h0, m0, s0, ms0, h1, m1, s1, ms1;
  CPUTIME(h0, m0, s0, ms0);
  volatile double sink = 0.0;
  // Burn 120 ms of processor time measured by an independent clock (the
  // machine may be loaded, so wall time says little), at most 120 s of wall
  // time: a process given a hundredth of a processor still gets its 120 ms
  // in 12 s, and a clock that never moved would not keep the loop going
  // until the test's run limit.
  const std::clock_t c0 = std::clock();
  const auto t0 = std::chrono::steady_clock::now();
  while (std::clock() - c0 < CLOCKS_PER_SEC * 12 / 100 &&
         std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120))
    for (int k = 0; k < 1000; ++k) sink = sink + std::sqrt(static_cast<double>(k));
  CPUTIME(h1, m1, s1, ms1);
  const long long before = ((h0 * 60LL + m0) * 60 + s0) * 1000 + ms0;
  const long long after = ((h1 * 60LL + m1) * 60 + s1) * 1000 + ms1;
  EXPECT_GE(after - before, 100);
  EXPECT_LT(ms1, 1000);
  EXPECT_LT(s1, 60);
  EXPECT_LT(m1, 60);
}

TEST(BuildStamp, FromTheBuildDateText) {
  EXPECT_EQ(build_stamp("Mar  7 2026", "12:00:00"), "Build# 20260307");
  EXPECT_EQ(build_stamp("Dec 31 2025", "23:59:59"), "Build# 20251231");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(build_stamp("Xyz 15 2026", "12:00:00"), "Build# 20260115");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WARNING: wrong time stamp 'Xyz 15 2026' in code!\n");
  char text[20];
  BUILDSTAMP(text, 20);
  EXPECT_EQ(std::string(text, 7), "Build# ");
  EXPECT_EQ(std::string(text + 15, 5), "     ");
  char small[4];
  BUILDSTAMP(small, 4);
  EXPECT_EQ(std::string(small, 4), "Buil");
}

TEST(ElapsedTime, SplitWithoutWrapping) {
  const HMSms a = split_ms(200);
  EXPECT_EQ(a.h + a.m + a.s, 0);
  EXPECT_EQ(a.ms, 200);
  const HMSms b = split_ms(((49LL * 60 + 59) * 60 + 58) * 1000 + 7);
  EXPECT_EQ(b.h, 49);
  EXPECT_EQ(b.m, 59);
  EXPECT_EQ(b.s, 58);
  EXPECT_EQ(b.ms, 7);
}

TEST_F(EngineMainTest, CaseProgramRunsInConsoleMode) {
  // Started in a folder holding the example's map and page files, with the
  // dialogue's answers on its input: a start from the case files, no
  // snapshot, one run, no output file, no console plot.
  test::MinimalCaseFolder folder;
  namespace fs = std::filesystem;
  const fs::path built = fs::path(KALVO_BUILD_DIR) / "case";
  for (const char* f : {"example.map", "Station.dta", "Main.dta"})
    fs::copy_file(built / f, folder.path() / f, fs::copy_options::overwrite_existing);
  std::ofstream(folder.path() / "answers") << "0\n0\nexample.map\n1\n0\n0\n0\n";
  const std::string cmd = (built / "kalvo_example").string() + " -startup:alone < answers 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(out.find(" * KALVO for ORVEN v5: Build# "), std::string::npos) << out;
  EXPECT_NE(out.find("\n         Input file: "), std::string::npos) << out;
  EXPECT_NE(out.find("\n       Elapsed Time: "), std::string::npos) << out;
}

}  // namespace
}  // namespace kalvo
