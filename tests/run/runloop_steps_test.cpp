// The time-step loop of one unconnected run: the order of the passes, the
// step counters and flags, output steps (seen in the text output file),
// snapshot starts, the output interval changed during a run, timed
// snapshots, the matrix diagonals and the case's module registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/output_files.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"
#include "run/dialog.hpp"
#include "run/runloop.hpp"
#include "runloop_test_util.hpp"
#include "storage/matrices.hpp"

namespace kalvo {
namespace {

using Lines = std::vector<std::string>;

class RunloopTest : public test::RunTest {
 protected:
  // One output channel holding the step number, written to "steps_01.out".
  static void StepChannel() {
    test::SetUpStorage({{nd::OGBS, 1}});
    WRITEOUT = true;
    OUTFNAME = "steps";
    test::UseTestModule(test::TestModule().Dyn([] { OGB(1) = CURSTEP; }));
  }
  // The steps of the data file's records (channel 1), and their times.
  static std::vector<int> RecordedSteps(std::vector<double>* times = nullptr) {
    std::vector<int> steps;
    const Lines lines = test::ReadLines("steps_01.out");
    for (std::size_t k = 1; k < lines.size(); ++k) {
      steps.push_back(static_cast<int>(std::lround(std::stod(lines[k].substr(24)))));
      if (times) times->push_back(std::stod(lines[k].substr(0, 23)));
    }
    return steps;
  }
  static std::vector<int> Every(int from, int to, int by) {
    std::vector<int> v;
    for (int k = from; k <= to; k += by) v.push_back(k);
    return v;
  }
};

// Begin pass (first step of a run from the case files) before the time is
// set, with the full reset before the first begin-of-run routine and the
// partial one before the second; then every step: the time, the dynamics
// pass from the full reset, the output pass from the partial reset.
TEST_F(RunloopTest, PassesOfARunFromTheCaseFiles) {
  test::SetUpStorage({{nd::STORI, 10}, {nd::STXFRI, 10}, {nd::STOI, 10}});
  DELT = 0.5;
  PRINT = 0.5;
  FINTIM = 1.5;
  TIME = 7.0;  // from before the run
  Lines log;
  auto flags = [] {
    return std::string(ISINITSTEP ? " init" : "") + (ISFIRSTSTEP ? " first" : "") +
           (ISLASTSTEP ? " last" : "");
  };
  test::UseTestModule(
      test::TestModule()
          .Begin1([&] {
            log.push_back("begin1 time " + std::to_string(TIME) + " NSTORI " +
                          std::to_string(NSTORI) + " NMODCALL " + std::to_string(NMODCALL));
            stor_take<StorFamily::STORI>(2);
            stor_take<StorFamily::STXFRI>(3);
            NMODCALL += 1;
            NNODE += 2;
          })
          .Begin2([&] {
            log.push_back("begin2 NSTORI " + std::to_string(NSTORI) + " NSTXFRI " +
                          std::to_string(NSTXFRI) + " NMODCALL " + std::to_string(NMODCALL) +
                          " NNODE " + std::to_string(NNODE));
          })
          .Dyn([&] {
            log.push_back("dyn " + std::to_string(CURSTEP) + " time " + std::to_string(TIME) +
                          " tinterp " + std::to_string(TINTERP) + " delt " + std::to_string(DELT) +
                          " NSTORI " + std::to_string(NSTORI) + flags());
            stor_take<StorFamily::STOI>(3);
            stor_take<StorFamily::STXFRI>(1);
            DELT = 99.0;  // does not carry over to the next step
          })
          .Out([&] {
            log.push_back("out " + std::to_string(CURSTEP) + " NSTOI " + std::to_string(NSTOI) +
                          " NSTXFRI " + std::to_string(NSTXFRI) + " NMODCALL " +
                          std::to_string(NMODCALL));
            stor_take<StorFamily::STXFRI>(1);
          }));
  const test::Captured got = test::RunOneRun();
  ASSERT_FALSE(got.stopped) << testing::PrintToString(got.lines);
  const Lines expected = {
      "begin1 time 7.000000 NSTORI 1 NMODCALL 1",
      "begin2 NSTORI 3 NSTXFRI 1 NMODCALL 1 NNODE 0",
      "dyn 0 time 0.000000 tinterp -0.500000 delt 0.500000 NSTORI 1 init first",
      "out 0 NSTOI 3 NSTXFRI 1 NMODCALL 1",
      "dyn 1 time 0.500000 tinterp 0.000000 delt 0.500000 NSTORI 1",
      "out 1 NSTOI 3 NSTXFRI 1 NMODCALL 1",
      "dyn 2 time 1.000000 tinterp 0.500000 delt 0.500000 NSTORI 1",
      "out 2 NSTOI 3 NSTXFRI 1 NMODCALL 1",
      "dyn 3 time 1.500000 tinterp 1.000000 delt 0.500000 NSTORI 1 last",
      "out 3 NSTOI 3 NSTXFRI 1 NMODCALL 1",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(CURSTEP, 4);
  EXPECT_EQ(LASTSTEPNO, 3);
  EXPECT_TRUE(ISLASTRUN);
}

// 2000 steps, output every 20: steps 0 to 2000, output steps 0, 20, ..., 2000
// (101 records), progress at every tenth.
TEST_F(RunloopTest, OutputStepsAndProgress) {
  StepChannel();
  DELT = 50e-6;
  PRINT = 0.001;
  FINTIM = 0.1;
  test::ScratchFolder folder;
  const test::Captured got = test::RunOneRun();
  ASSERT_FALSE(got.stopped);
  EXPECT_EQ(NSTEPS, 2000);
  EXPECT_EQ(RecordedSteps(), Every(0, 2000, 20));
  Lines progress;
  for (int p = 10; p <= 100; p += 10)
    progress.push_back(" => This run is " + std::string(p < 100 ? " " : "") + std::to_string(p) +
                       "% complete.");
  EXPECT_EQ(got.lines, progress);
}

// A finish time below half a time step: one step, at TIME 0, which is not
// the last step.
TEST_F(RunloopTest, RunOfNoStepsRunsStepZeroOnly) {
  test::SetUpStorage({});
  DELT = 50e-6;
  PRINT = 50e-6;
  FINTIM = 20e-6;
  std::vector<std::string> seen;
  test::UseTestModule(test::TestModule().Dyn([&] {
    seen.push_back(std::to_string(CURSTEP) + (ISLASTSTEP ? " last" : ""));
  }));
  const test::Captured got = test::RunOneRun();
  ASSERT_FALSE(got.stopped);
  EXPECT_EQ(NSTEPS, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"0"}));
  EXPECT_EQ(got.lines, (Lines{" => This run is 100% complete."}));
}

// A start from a snapshot taken at step 1000: steps 1001 to 2000, no begin
// pass, first output step 1020; the output time re-labelled from the
// snapshot when asked. A snapshot of step 0 (taken by hand after the first
// step) goes on the same way: steps 1 to 1000, first output step 20.
TEST_F(RunloopTest, SnapshotStartStepsAndOutputTimes) {
  struct Case {
    std::int32_t snap;
    bool relabel;
    int first, last;
    double first_time;
  };
  for (const Case& c : {Case{1000, false, 1020, 2000, 0.051}, Case{1000, true, 1020, 2000, 0.001},
                        Case{0, false, 20, 1000, 0.001}, Case{0, true, 20, 1000, 0.001}}) {
    const bool relabel = c.relabel;
    SCOPED_TRACE(c.snap);
    SCOPED_TRACE(relabel);
    Reset();
    StepChannel();
    int begins = 0;
    bool init = false;
    test::CurrentTestModule().Begin1([&] { ++begins; });
    test::CurrentTestModule().Dyn([&] {
      OGB(1) = CURSTEP;
      init = init || ISINITSTEP;
    });
    STARTMODE = "SNAP";
    SNAP_IIISNP = c.snap;
    RELABELTIME = relabel;
    DELT = 50e-6;
    PRINT = 0.001;
    FINTIM = 0.05;
    test::ScratchFolder folder;
    const test::Captured got = test::RunOneRun();
    ASSERT_FALSE(got.stopped);
    EXPECT_EQ(NSTEPS, 999);
    EXPECT_EQ(begins, 0);
    EXPECT_FALSE(init);
    std::vector<double> times;
    EXPECT_EQ(RecordedSteps(&times), Every(c.first, c.last, 20));
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.front(), c.first_time, 1e-12);
  }
}

// A start from a snapshot takes the node map back from the file: on the
// first step every page's block is checked by what its entries stand for
// as the page takes it, before the page's routines use them. Two pages of
// a case without electrical subsystems, each a block of two entries (its
// subsystem and its ground): the second page's subsystem entry (entry 3)
// naming subsystem 1 stops the run on that first step, as does a layout of
// three entries a page, which runs past the four entries the file has.
TEST_F(RunloopTest, SnapshotStartChecksEachPageBlockOfTheNodeMap) {
  struct Case {
    std::int32_t entry3;
    std::int32_t per_page;
    const char* stop;  // the message; "" for a run that completes
  };
  const Case cases[] = {
      {0, 2, ""},
      {1, 2, "Snapshot file holds a value outside the case's dimensions: NODEMAP(3) 1"},
      {0, 3, "Snapshot file holds a value outside the case's dimensions: NNODES 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entry3) + " " + std::to_string(c.per_page));
    Reset();
    test::SetUpStorage({{nd::NPAGES, 2}, {nd::NNODES, 4}});
    NODEMAP(3) = c.entry3;
    const ModuleLayout page{"Page", 0, 0, 0, 0, 0, c.per_page};
    int steps = 0;
    test::UseTestModule(test::TestModule().Dyn([&] {
      ++steps;
      for (int k = 0; k < 2; ++k) {
        DYN_ENTER(page);
        DYN_LEAVE(page);
      }
    }));
    STARTMODE = "SNAP";
    SNAP_IIISNP = 10;
    DELT = 50e-6;
    PRINT = 50e-6;
    FINTIM = 1e-3;
    test::ScratchFolder folder;
    const test::Captured got = test::RunOneRun();
    if (*c.stop == '\0') {
      ASSERT_FALSE(got.stopped) << got.all();
      EXPECT_EQ(steps, NSTEPS + 1);
      continue;
    }
    EXPECT_TRUE(got.stopped);
    EXPECT_EQ(steps, 1) << "stopped on the first step";
    EXPECT_TRUE(got.has(c.stop)) << got.all();
    EXPECT_TRUE(got.has("Abnormal termination of KALVO by READSNP")) << got.all();
  }
}

// The output interval changed during the run (as the front end does): the
// interval in steps follows at the next step, the counter keeps its value.
TEST_F(RunloopTest, OutputIntervalChangedDuringTheRun) {
  StepChannel();
  test::CurrentTestModule().Dyn([] {
    OGB(1) = CURSTEP;
    if (CURSTEP == 30) PRINT = 0.002;
  });
  DELT = 50e-6;
  PRINT = 0.001;
  FINTIM = 0.01;
  test::ScratchFolder folder;
  ASSERT_FALSE(test::RunOneRun().stopped);
  EXPECT_EQ(RecordedSteps(), (std::vector<int>{0, 20, 60, 100, 140, 180}));
}

// A timed snapshot is written at the step within 0.5001 time steps of its
// time, on the last run only; a snapshot planned without a valid time is
// taken at the last step.
TEST_F(RunloopTest, TimedSnapshotsOnTheLastRun) {
  test::SetUpStorage({});
  DELT = 50e-6;
  PRINT = 0.001;
  FINTIM = 0.1;
  TAKESNAP = true;
  TSNAPINC = 1.0e6;
  std::vector<int> taken;
  test::UseTestModule(test::TestModule().Dyn([&] {
    if (static_cast<int>(taken.size()) < NSNAPTIMED) taken.push_back(CURSTEP - 1);
  }));
  NRUNS = 2;
  for (CURRUN = 1; CURRUN <= 2; ++CURRUN) {
    TSNAPNEXT = 0.05;
    taken.clear();
    ASSERT_FALSE(test::RunOneRun().stopped);
    EXPECT_EQ(taken, CURRUN == 1 ? std::vector<int>{} : std::vector<int>{1000}) << CURRUN;
  }

  // No valid time given in the dialogue: at the last step.
  Reset();
  test::SetUpStorage({});
  DELT = 50e-6;
  PRINT = 0.001;
  FINTIM = 0.1;
  TAKESNAP = true;
  SNAPATEND = true;
  TSNAPINC = 1.0e6;
  TSNAPNEXT = 1.0e6;
  ASSERT_FALSE(test::RunOneRun().stopped);
  EXPECT_EQ(NSNAPTIMED, 1);
  EXPECT_NEAR(TSNAPNEXT, 0.1 + 1.0e6, 1e-6);
}

// Text output files are opened on the last run, or on every run when
// channels are listed for every run; another run without such channels
// writes nothing.
TEST_F(RunloopTest, OutputFilesOfRunsBeforeTheLast) {
  StepChannel();
  DELT = 0.5;
  PRINT = 0.5;
  FINTIM = 1.0;
  NRUNS = 3;
  CURRUN = 1;
  test::ScratchFolder folder;
  ASSERT_FALSE(test::RunOneRun().stopped);
  EXPECT_FALSE(std::filesystem::exists("steps.inf"));
  EXPECT_FALSE(std::filesystem::exists("steps_01.out"));
  NMOGBS = 1;
  MOGBS(1) = 1;
  CURRUN = 2;
  ASSERT_FALSE(test::RunOneRun().stopped);
  EXPECT_TRUE(std::filesystem::exists("steps_r00002.inf"));
  EXPECT_EQ(test::ReadLines("steps_r00002_01.out").size(), 4u);
  EXPECT_EQ(OUTBASEUNIT, 49) << "set by the open, closed at the end of the run";
  EXPECT_FALSE(unit_is_open(50));
}

// Each diagonal of a subsystem's matrix kept and replaced by its column sum.
TEST_F(RunloopTest, MatrixDiagonalsBecomeColumnSums) {
  test::SetUpStorage({{nd::SUBSYS, 2}, {nd::NODES, 3}});
  NBUS(1) = 3;
  NBUS(2) = 0;  // a subsystem without nodes has no entries
  Array<std::int32_t, 1> sizes;
  sizes.allocate(2);
  sizes(1) = 3;
  sizes(2) = 3;
  std::int32_t status = -1;
  ALLOCATION(2, sizes, status);
  ASSERT_EQ(status, 0);
  // As the branch reader leaves it: the conductance between two nodes off
  // the diagonal (positive), the conductance to ground on it.
  const GmView g = GETGM(1);
  const double m[3][3] = {{0.5, 1, 0}, {1, 0, 2}, {0, 2, 0.25}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) g(i, j) = m[i - 1][j - 1];
  GMDIAG_ASSEMBLE();
  EXPECT_EQ(GMDIAG(1, 1), 0.5);
  EXPECT_EQ(GMDIAG(2, 1), 0.0);
  EXPECT_EQ(GMDIAG(3, 1), 0.25);
  EXPECT_EQ(g(1, 1), 1.5);   // 0.5 to ground + 1 to node 2
  EXPECT_EQ(g(2, 2), 3.0);   // 1 to node 1 + 2 to node 3
  EXPECT_EQ(g(3, 3), 2.25);  // 2 to node 2 + 0.25 to ground
  EXPECT_EQ(g(3, 2), 2.0);
  EXPECT_EQ(g(1, 2), 1.0);
}

// The top module the engine calls: the one registered as top; two
// registered tops stop the run with a message naming both.
const CaseModule kSecondTop{"SecondTop", nullptr, nullptr, nullptr, nullptr};
const CaseModuleRegistration kSecondTopRegistration(kSecondTop, CaseModuleRegistration::kTop);

TEST_F(RunloopTest, ModuleRegistry) {
  ASSERT_NE(FIND_CASE_MODULE("Main"), nullptr);
  EXPECT_EQ(FIND_CASE_MODULE("Main")->name, "Main");
  EXPECT_EQ(FIND_CASE_MODULE("Nowhere"), nullptr);
  EXPECT_EQ(CASE_TOP_MODULE(), nullptr) << "tests choose no case routines";
  SELECT_CASE_TOP(FIND_CASE_MODULE("Station"));
  EXPECT_EQ(CASE_TOP_MODULE()->name, "Station");

  CLEAR_CASE_TOP_SELECTION();
  test::SetUpStorage({});
  DELT = 0.5;
  PRINT = 0.5;
  FINTIM = 0.5;
  const test::Captured got = test::RunOneRun();
  EXPECT_TRUE(got.stopped);
  // The modules are named in the order their files registered them.
  ASSERT_EQ(got.lines.size(), 6u);
  EXPECT_EQ(got.lines[0], " ***ERROR** The case program registers more than one top module:");
  EXPECT_TRUE(got.lines[1] == " ***ERROR** \"Station\", \"SecondTop\"" ||
              got.lines[1] == " ***ERROR** \"SecondTop\", \"Station\"")
      << got.lines[1];
  EXPECT_EQ(Lines(got.lines.begin() + 2, got.lines.end()), test::Banner("RUNLOOP     "));
}

}  // namespace
}  // namespace kalvo
