// Storage pointers: the two resets, the three pointer checks with their
// message blocks, and the storage-use check after the first step, through
// whole runs of small test cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s4.hpp"
#include "run/pointers.hpp"
#include "runloop_test_util.hpp"

namespace kalvo {
namespace {

using Lines = std::vector<std::string>;

class PointersTest : public test::RunTest {
 protected:
  // Four steps of 0.5 s, output every step.
  static void Timing() {
    DELT = 0.5;
    PRINT = 0.5;
    FINTIM = 2.0;
  }
  static Lines Head(const std::string& which) {
    return {" " + std::string(51, '*'),
            " ERROR: Storage Pointers have become Corrupt!",
            " This usually occurs when user-written subroutines",
            " incorrectly increment " + which + " pointers",
            " when using IF/ELSE/ENDIF logic.",
            " It also occurs when using invalid snapshot files!",
            "  ",
            " User Pointer values:"};
  }
  // Every pointer at 7 and the per-subsystem words of two subsystems at 5.
  static void SetUpStoragePointers() {
    NDAVAIL(nd::SUBSYS) = 2;
    SIZE_STEP_WORDS();
    SSSTEPA.fill(5);
    SSSTEPB.fill(5);
    for (std::int32_t* p : {&NEXC, &NSTORL, &NSTORI, &NSTORF, &NSTORC, &NSTORIREC, &NRTCL, &NRTCI,
                            &NRTCF, &NRTCC, &NSTXFRL, &NSTXFRI, &NSTXFRF, &NSTXFRC, &NSTOL, &NSTOI,
                            &NSTOF, &NSTOC, &NVAR, &NCX, &NOGB, &NNODE, &NSUBS, &NTXFR, &NMODCALL})
      *p = 7;
  }
  static Lines Tail() {
    return {" Check user-written models to ensure these pointers",
            " are incremented by the same amount each time step.", " "};
  }
};

TEST_F(PointersTest, ResetsPutThePointersAtTheirStarts) {
  SetUpStoragePointers();
  RESET_POINTERS_FULL();
  for (std::int32_t* p : {&NEXC, &NSTOL, &NSTOI, &NSTOF, &NSTOC, &NVAR, &NCX, &NOGB, &NNODE, &NSUBS,
                          &NTXFR})
    EXPECT_EQ(*p, 0);
  for (std::int32_t* p : {&NSTORL, &NSTORI, &NSTORF, &NSTORC, &NSTORIREC, &NRTCL, &NRTCI, &NRTCF,
                          &NRTCC, &NSTXFRL, &NSTXFRI, &NSTXFRF, &NSTXFRC, &NMODCALL})
    EXPECT_EQ(*p, 1);
  EXPECT_EQ(SSSTEPA(2), 0);
  EXPECT_EQ(SSSTEPB(1), 0);

  // The partial reset leaves the models' and the case storage's pointers.
  SetUpStoragePointers();
  RESET_POINTERS_PARTIAL();
  for (std::int32_t* p : {&NOGB, &NNODE, &NSUBS, &NTXFR}) EXPECT_EQ(*p, 0);
  for (std::int32_t* p : {&NSTXFRL, &NSTXFRI, &NSTXFRF, &NSTXFRC, &NMODCALL}) EXPECT_EQ(*p, 1);
  for (std::int32_t* p : {&NEXC, &NSTORL, &NSTORI, &NSTORF, &NSTORC, &NSTORIREC, &NRTCL, &NRTCI,
                          &NRTCF, &NRTCC, &NSTOL, &NSTOI, &NSTOF, &NSTOC, &NVAR, &NCX})
    EXPECT_EQ(*p, 7);
  EXPECT_EQ(SSSTEPA(1), 0);
  EXPECT_EQ(SSSTEPB(2), 0);
}

// A model that takes 8 STOR elements on the first step and 6 afterwards:
// the baseline is taken after the first output pass, so the second step
// stops with NEXC recorded 8 and current 6.
TEST_F(PointersTest, ModelTakingLessAfterTheFirstStepStopsTheSecond) {
  test::SetUpStorage({{nd::STOR, 10}});
  Timing();
  int dynamics = 0;
  test::UseTestModule(test::TestModule().Dyn([&] {
    ++dynamics;
    stor_take<StorFamily::STOR>(ISINITSTEP ? 8 : 6);
  }));
  const test::Captured got = test::RunOneRun();
  EXPECT_TRUE(got.stopped);
  EXPECT_EQ(dynamics, 2);
  const Lines expected = test::Concat({
      {" => This run is   0% complete."},
      Head("NEXCx or NSTORx"),
      {" Values At:    TIME=0           0.500000     Sec.",
       "  NEXC    =         8             6",
       "  NSTORC  =         1             1",
       "  NSTORF  =         1             1",
       "  NSTORI  =         1             1",
       "  NSTORL  =         1             1",
       " ORVEN Pointer values:",
       "  NSTOL   =         0             0",
       "  NSTOI   =         0             0",
       "  NSTOF   =         0             0",
       "  NSTOC   =         0             0",
       "  NVAR    =         0             0",
       "  NNODE   =         0             0",
       "  NSUBS   =         0             0",
       "  NTXFR   =         0             0"},
      Tail(),
      test::Banner("CHKNEXC     ")});
  EXPECT_EQ(got.lines, expected);
}

// A constants routine that fills 5 RTCF elements while its run routine
// reads 4: the check after the first output pass stops the run.
TEST_F(PointersTest, RunRoutineReadingLessThanItsConstantsStopsTheFirstStep) {
  test::SetUpStorage({{nd::RTCF, 5}});
  Timing();
  test::UseTestModule(test::TestModule()
                          .Dyn([] { stor_take<StorFamily::RTCF>(4); })
                          .Begin1([] { stor_take<StorFamily::RTCF>(5); }));
  const test::Captured got = test::RunOneRun();
  EXPECT_TRUE(got.stopped);
  const Lines expected = test::Concat({Head("NRTCx"),
                                       {" Values At:    TIME=0            0.00000     Sec.",
                                        "  NRTCL  =          1             1",
                                        "  NRTCI  =          1             1",
                                        "  NRTCF  =          6             5",
                                        "  NRTCC  =          1             1"},
                                       Tail(), test::Banner("CHKNRTC     ")});
  EXPECT_EQ(got.lines, expected);
}

// A transformer model that takes its STXFRF slice in the dynamics pass only:
// the output pass, which starts again from 1, ends elsewhere.
TEST_F(PointersTest, TransformerSliceMissingInTheOutputPassStopsTheFirstStep) {
  test::SetUpStorage({{nd::STXFRF, 3}});
  Timing();
  test::UseTestModule(test::TestModule().Dyn([] { stor_take<StorFamily::STXFRF>(1); }));
  const test::Captured got = test::RunOneRun();
  EXPECT_TRUE(got.stopped);
  const Lines expected = test::Concat({Head("NSTXFRx"),
                                       {" Values At:    TIME=0            0.00000     Sec.",
                                        "  NSTXFRL  =        1             1",
                                        "  NSTXFRI  =        1             1",
                                        "  NSTXFRF  =        2             1",
                                        "  NSTXFRC  =        1             1"},
                                       Tail(), test::Banner("CHKTXFRS    ")});
  EXPECT_EQ(got.lines, expected);
}

// Old-style models that advance the pointers by hand, past the allocated
// storage: the used sizes are recorded and each excess is reported before
// the advice and the stop.
TEST_F(PointersTest, StorageBeyondTheAllocationIsReportedAfterTheFirstStep) {
  struct Case {
    const char* what;
    int stor_used, storf_used;
    Lines reports;
  };
  const std::vector<Case> cases = {
      {"STOR alone", 10500, 0,
       {" KALVO: STOR array dimension exceeded", " Required Dimension:       10500"}},
      {"STOR and STORF", 10500, 21,
       {" KALVO: STOR array dimension exceeded", " Required Dimension:       10500",
        " KALVO: STORF array dimension exceeded", " Required Dimension:          21"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    test::SetUpStorage({{nd::STOR, 10000}, {nd::STORF, 20}});
    Timing();
    test::UseTestModule(test::TestModule().Dyn([&] {
      NEXC += c.stor_used;
      NSTORF += c.storf_used;
    }));
    const test::Captured got = test::RunOneRun();
    EXPECT_TRUE(got.stopped);
    EXPECT_EQ(ND(nd::STOR), c.stor_used);
    EXPECT_EQ(ND(nd::STORF), c.storf_used);
    const Lines expected = test::Concat({c.reports,
                                         {" The storage is set by ORVEN by adding up",
                                          " the storage requirements as specified by",
                                          " the #STORAGE: syntax in each component."},
                                         test::Banner("CHKSTOR     ")});
    EXPECT_EQ(got.lines, expected);
  }
}

// Used sizes recorded by the first step of a case without transformers:
// counts of subsystems and nodes, the storage taken, windings and
// transformers 0.
TEST_F(PointersTest, FirstStepRecordsTheStorageUsed) {
  test::SetUpStorage({{nd::SUBSYS, 2}, {nd::NODES, 6}, {nd::STORI, 9}, {nd::RTCC, 4},
                      {nd::STXFRL, 3}, {nd::TRAFOS, 2}, {nd::WINDINGS, 3}});
  NBUS(1) = 0;
  NBUS(2) = 0;
  Timing();
  FINTIM = 0.5;
  test::UseTestModule(test::TestModule()
                          .Dyn([] {
                            stor_take<StorFamily::STORI>(7);
                            stor_take<StorFamily::STXFRL>(2);
                            stor_take<StorFamily::RTCC>(3);
                          })
                          .Out([] { stor_take<StorFamily::STXFRL>(2); })
                          .Begin1([] { stor_take<StorFamily::RTCC>(3); }));
  const test::Captured got = test::RunOneRun();
  ASSERT_FALSE(got.stopped);
  EXPECT_EQ(ND(nd::SUBSYS), 2);
  EXPECT_EQ(ND(nd::NODES), 0);
  EXPECT_EQ(ND(nd::TRAFOS), 0);
  EXPECT_EQ(ND(nd::WINDINGS), 0);
  EXPECT_EQ(ND(nd::STOR), 0);
  EXPECT_EQ(ND(nd::STORI), 7);
  EXPECT_EQ(ND(nd::STXFRL), 2);
  EXPECT_EQ(ND(nd::RTCC), 3);
  EXPECT_EQ(ND(nd::RTCF), 0);
}

// The largest node count of the subsystems and the largest winding count of
// the transformers in use, and the pointers' used sizes.
TEST_F(PointersTest, UsedSizesTakeTheLargestCounts) {
  test::SetUpStorage({{nd::SUBSYS, 3}, {nd::NODES, 9}, {nd::TRAFOS, 3}, {nd::WINDINGS, 5},
                      {nd::STORC, 2}, {nd::RTCI, 4}, {nd::STXFRC, 1}});
  NSUBSYS = 2;
  NBUS(1) = 3;
  NBUS(2) = 7;
  NBUS(3) = 9;  // not in use
  NTRAFOS = 2;
  TFNWDG(1) = 4;
  TFNWDG(2) = 2;
  TFNWDG(3) = 5;  // not in use
  RESET_POINTERS_FULL();
  NSTORC = 3;
  NRTCI = 5;
  NSTXFRC = 2;
  CHKSTOR();
  EXPECT_EQ(ND(nd::SUBSYS), 2);
  EXPECT_EQ(ND(nd::NODES), 7);
  EXPECT_EQ(ND(nd::TRAFOS), 2);
  EXPECT_EQ(ND(nd::WINDINGS), 4);
  EXPECT_EQ(ND(nd::STORC), 2);
  EXPECT_EQ(ND(nd::RTCI), 4);
  EXPECT_EQ(ND(nd::STXFRC), 1);
  EXPECT_EQ(ND(nd::STOR), 0);
}

// A later run of a multiple run is compared with the first run's baseline:
// a case whose storage use depends on the run stops the second run.
TEST_F(PointersTest, SecondRunIsComparedWithTheFirstRunsBaseline) {
  test::SetUpStorage({{nd::STORF, 10}});
  Timing();
  NRUNS = 2;
  test::UseTestModule(
      test::TestModule().Dyn([] { stor_take<StorFamily::STORF>(CURRUN == 1 ? 3 : 4); }));
  CURRUN = 1;
  EXPECT_FALSE(test::RunOneRun().stopped);
  CURRUN = 2;
  const test::Captured second = test::RunOneRun();
  EXPECT_TRUE(second.stopped);
  EXPECT_NE(std::find(second.lines.begin(), second.lines.end(),
                      "  NSTORF  =         4             5"),
            second.lines.end());
}

// A run started from a snapshot takes its baselines before the first step
// from the pointers the snapshot restored.
TEST_F(PointersTest, SnapshotStartComparesWithTheRestoredPointers) {
  for (const int restored : {4, 5}) {
    SCOPED_TRACE(restored);
    Reset();
    test::SetUpStorage({{nd::STOR, 10}});
    Timing();
    STARTMODE = "SNAP";
    SNAP_IIISNP = 2;
    FINTIM = 1.0;  // from the snapshot instant
    NEXC = restored;
    test::UseTestModule(test::TestModule().Dyn([] { stor_take<StorFamily::STOR>(4); }));
    const test::Captured got = test::RunOneRun();
    EXPECT_EQ(got.stopped, restored != 4);
  }
}

}  // namespace
}  // namespace kalvo
