// The start-up commands against a scripted front end on a socket pair, in
// both byte orders: the commands are written first, then the loop runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "fnames.hpp"
#include "host/rt_commands.hpp"
#include "kvostor.hpp"
#include "nd.hpp"
#include "orvenv3.hpp"
#include "run/startup.hpp"
#include "run_test_util.hpp"
#include "s0.hpp"
#include "s2.hpp"
#include "s4.hpp"
#include "tests/host/records_peer.hpp"

namespace kalvo {
namespace {

using test::Capture;
using test::Msg;

// A file in the working folder for the length of a test.
class ScratchFile {
 public:
  ScratchFile(std::string name, const std::string& text) : name_(std::move(name)) {
    std::ofstream(name_) << text;
  }
  ~ScratchFile() { std::remove(name_.c_str()); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class StartupTest : public test::RunTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    test::RunTest::SetUp();
    RESET_RT_STATE();
    peer_ = std::make_unique<test::FrontEndPeer>(GetParam());
    CONNECTED = true;
    CURUNIT = 49;
  }
  void TearDown() override {
    peer_.reset();
    RESET_RT_STATE();
    test::RunTest::TearDown();
  }
  test::Body B() { return peer_->body(); }
  void Send(const test::Body& b) { peer_->Send(b); }
  // Sends the commands, then command 19, and runs the loop.
  test::Captured RunStartup(const std::vector<test::Body>& commands) {
    for (const auto& c : commands) Send(c);
    Send(B().I(19));
    return Capture([] { STARTUP_CMDS(); });
  }

  std::unique_ptr<test::FrontEndPeer> peer_;
};

TEST_P(StartupTest, DataStartKeepsEveryOtherDefault) {
  // One file per byte order: the two variants may run at the same time.
  const std::string file = GetParam() ? "startup_case_be.map" : "startup_case_le.map";
  ScratchFile map(file, "DIMENSIONS:\n");
  // Settings left by an earlier set-up: the defaults replace them.
  FINTIM = 9.0;
  OUTFNAME = "old";
  WRITEOUT = true;
  NOGBS = 3;
  TAKESNAP = true;
  TSNAPNEXT = TSNAPINC = 2.0;
  NRUNS = 7;
  ISMULTIRUN = OPENENDRUNS = ISPARALLEL = true;
  MASTERSLAVE = 2;
  PROCRANK = NRANKS = 4;
  MRUNFNAME = "x";
  SNAPFNAME = "y";
  RELABELTIME = true;
  auto got = RunStartup({B().I(10).S(map.name())});
  EXPECT_FALSE(got.stopped);
  EXPECT_EQ(STARTMODE, "DATA");
  EXPECT_EQ(STARTFNAME, file);
  EXPECT_EQ(MAPFNAME, file);
  EXPECT_FALSE(RELABELTIME);
  EXPECT_EQ(FINTIM, 0.5);
  EXPECT_EQ(OUTFNAME, "out");
  EXPECT_FALSE(WRITEOUT);
  EXPECT_EQ(NOGBS, 10);
  EXPECT_FALSE(SCREENPLOT);
  EXPECT_FALSE(TAKESNAP);
  EXPECT_EQ(TSNAPNEXT, 1.0e6);
  EXPECT_EQ(TSNAPINC, 1.0e6);
  EXPECT_FALSE(SNAPINCFILES);
  EXPECT_EQ(SNAPFNAME, "snap.snp");
  EXPECT_EQ(RTSNAPFNAME, "runtime.snp");
  EXPECT_FALSE(ISMULTIRUN);
  EXPECT_FALSE(OPENENDRUNS);
  EXPECT_EQ(NRUNS, 1);
  EXPECT_EQ(MRUNFNAME, "mrun");
  EXPECT_EQ(MASTERSLAVE, 0);
  EXPECT_FALSE(ISPARALLEL);
  EXPECT_EQ(PROCRANK, 0);
  EXPECT_EQ(NRANKS, 0);
  EXPECT_FALSE(DSX.allocated());
  EXPECT_FALSE(MTRVOUT.allocated());
  EXPECT_TRUE(peer_->Quiet()) << "a data start sends nothing back";
  EXPECT_FALSE(unit_is_open(CURUNIT)) << "the map file is closed again";
}

TEST_P(StartupTest, MissingMapFileIsLeftToTheCaseReader) {
  auto got = RunStartup({B().I(10).S("no_such_case.map")});
  EXPECT_FALSE(got.stopped);
  EXPECT_EQ(STARTFNAME, "no_such_case.map");
  // The message of the missing file is not one the front end takes.
  EXPECT_TRUE(peer_->Quiet());
}

TEST_P(StartupTest, SnapshotStartReportsTheSnapshotTime) {
  // One file per byte order: the two variants may run at the same time.
  const std::string file = GetParam() ? "startup_case_be.snp" : "startup_case_le.snp";
  ScratchFile snap(file,
                   "! KALVO SNAP-SHOT - Version, Time, Delt\n  5.0  0.25  5.0E-5\n");
  auto got = RunStartup({B().I(11).S(snap.name()).I(0).R(2.0)});
  EXPECT_FALSE(got.stopped);
  EXPECT_EQ(STARTMODE, "SNAP");
  EXPECT_EQ(STARTFNAME, file);
  EXPECT_FALSE(RELABELTIME);
  EXPECT_EQ(FINTIM, 2.0);
  Msg m = peer_->Next();
  EXPECT_EQ(m.I(), 17);
  EXPECT_EQ(m.R(), 0.25);
  EXPECT_TRUE(m.AtEnd());
  // With re-labelled output time.
  RunStartup({B().I(11).S(snap.name()).I(1).R(2.0)});
  EXPECT_TRUE(RELABELTIME);
  EXPECT_EQ(peer_->Next().I(), 17);
}

TEST_P(StartupTest, SnapshotPlans) {
  struct Case {
    double t;
    std::int32_t mode;
    double next, inc;
    bool files;
  };
  const Case cases[] = {
      {0.05, 1, 0.05, 0.05, false},         // every 0.05 s into one file
      {0.05, 2, 0.05, 0.05, true},          // each to its own file
      {0.05, 0, 0.05, 1.0e12 + 0.5, false}, // a single snapshot
      {-1.0, 0, 1.0e12 + 0.5, 1.0e12 + 0.5, false},  // none within the run
      {0.0, 1, 0.0, 0.0, false},            // the time step: none read yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    SCOPED_TRACE(c.mode);
    DELT = 0.0;
    RunStartup({B().I(15).S("plan.snp").R(c.t).I(c.mode)});
    EXPECT_TRUE(TAKESNAP);
    EXPECT_EQ(SNAPFNAME, "plan.snp");
    EXPECT_DOUBLE_EQ(TSNAPNEXT, c.next);
    EXPECT_DOUBLE_EQ(TSNAPINC, c.inc);
    EXPECT_EQ(static_cast<bool>(SNAPINCFILES), c.files);
  }
  RunStartup({B().I(15).S("plan.snp").R(0.05).I(2), B().I(14)});
  EXPECT_FALSE(TAKESNAP);
  EXPECT_EQ(TSNAPNEXT, 1.0e6);
  EXPECT_EQ(TSNAPINC, 1.0e6);
  EXPECT_FALSE(SNAPINCFILES);
}

TEST_P(StartupTest, RunsRolesRanksOutputsAndLineFiles) {
  RunStartup({B().I(16).I(5).S("study"), B().I(16).I(1).S("study2"), B().I(24).I(2),
         B().I(26).I(1).I(3).I(4), B().I(27).I(2).S("lines_a").S("lines_b"),
         B().I(13).S("results")});
  EXPECT_EQ(NRUNS, 5) << "a count of 1 keeps the runs asked for before";
  EXPECT_TRUE(ISMULTIRUN);
  EXPECT_FALSE(OPENENDRUNS);
  EXPECT_EQ(MRUNFNAME, "study2");
  EXPECT_EQ(MASTERSLAVE, 2);
  EXPECT_TRUE(ISPARALLEL);
  EXPECT_EQ(PROCRANK, 3);
  EXPECT_EQ(NRANKS, 4);
  EXPECT_EQ(LCVARYMODE, 2);
  EXPECT_EQ(LCVARYNAME1, "lines_a");
  EXPECT_EQ(LCVARYNAME2, "lines_b");
  EXPECT_TRUE(LCVARY);
  EXPECT_EQ(OUTFNAME, "results");
  EXPECT_TRUE(WRITEOUT);

  RunStartup({B().I(16).I(0).S("open"), B().I(13).S("x"), B().I(12)});
  EXPECT_EQ(NRUNS, 2);
  EXPECT_TRUE(ISMULTIRUN);
  EXPECT_TRUE(OPENENDRUNS);
  EXPECT_FALSE(WRITEOUT);
  // Texts longer than their settings are cut to them.
  RunStartup({B().I(13).S(std::string(40, 'n'))});
  EXPECT_EQ(OUTFNAME, std::string(34, 'n'));
}

TEST_P(StartupTest, IgnoredCommandsAreDropped) {
  // Their fields are never read: the next message is a command again.
  auto got = RunStartup({B().I(25).I(13).S("not a name"), B().I(99).I(12), B().I(21).I(1).R(2.0),
                    B().I(-4), B().I(13).S("kept")});
  EXPECT_FALSE(got.stopped);
  EXPECT_EQ(OUTFNAME, "kept");
  EXPECT_TRUE(WRITEOUT);
}

TEST_P(StartupTest, GlobalValuesAndDsx) {
  RunStartup({B().I(9).I(3).R(1.5).R(2.5).R(3.5), B().I(30).I(2).R(-1.0).R(4.0)});
  EXPECT_EQ(ND(nd::DSX), 3);
  ASSERT_EQ(DSX.size(), 3u);
  EXPECT_EQ(DSX(1), 1.5);
  EXPECT_EQ(DSX(3), 3.5);
  ASSERT_EQ(SUBSTVAR.size(), 2u);
  EXPECT_EQ(SUBSTVAR(2), 4.0);
  // A second command replaces the values; a count below 0 gives none.
  RunStartup({B().I(9).I(1).R(7.0), B().I(30).I(-1)});
  ASSERT_EQ(DSX.size(), 1u);
  EXPECT_EQ(DSX(1), 7.0);
  EXPECT_TRUE(SUBSTVAR.allocated());
  EXPECT_EQ(SUBSTVAR.size(), 0u);
}

TEST_P(StartupTest, MeterRows) {
  RunStartup({
      B().I(17).I(2).I(1).I(4).I(1).I(1),
      B().I(18).I(1).I(2).I(3).I(4),
      B().I(18).I(1).I(3).I(5).I(6).I(7),
      // Three phases of one branch each at voltage meter 2.
      B().I(20).I(2).I(1).I(11).I(0).I(0).I(1).I(12).I(0).I(0).I(1).I(13).I(0).I(0),
      B().I(18).I(1).I(1).I(8),  // a third voltage meter: read and dropped
  });
  EXPECT_EQ(NVMETERS, 2);
  EXPECT_EQ(NPMETERS, 1);
  EXPECT_EQ(MTRVKIND(1, 1), 1);
  EXPECT_EQ(MTRVKIND(1, 2), 2);
  EXPECT_EQ(MTRVNODE(1, 1), 3);
  EXPECT_EQ(MTRVNODE(1, 2), 4);
  EXPECT_EQ(MTRVNODE(1, 3), 0);
  EXPECT_EQ(MTRVKIND(2, 2), 3);
  EXPECT_EQ(MTRVNODE(2, 1), 5);
  EXPECT_EQ(MTRVNODE(2, 2), 6);
  EXPECT_EQ(MTRVNODE(2, 3), 7);
  EXPECT_EQ(MTRIKIND(1), 2);
  for (int p = 1; p <= 3; ++p) EXPECT_EQ(MTRIBR(1, p, 1), 10 + p);
  EXPECT_EQ(NVMROW, 3);
  EXPECT_EQ(NPMROW, 2);
}

TEST_P(StartupTest, MeterTermsBeyondTheTablesAreReadAndDropped) {
  RunStartup({
      B().I(17).I(2).I(3).I(1).I(1).I(1),
      // Four values into three slots: the fourth overwrites the first.
      B().I(18).I(2).I(4).I(21).I(22).I(23).I(24),
      // One node: the other slots keep the previous row's values.
      B().I(18).I(1).I(1).I(31),
      // Voltage meter 2 has one phase: two branches (one kept), a winding,
      // two line terms (one kept).
      B().I(20).I(2).I(2).I(5).I(6).I(1).I(7).I(8).I(2).I(9).I(10).I(11).I(12),
      // Beyond the voltage meters, or below them: three phases, all read.
      B().I(20).I(9).I(0).I(0).I(0).I(1).I(40).I(0).I(0).I(0).I(0).I(0),
      B().I(20).I(0).I(0).I(0).I(0).I(0).I(0).I(0).I(1).I(50).I(0).I(0),
      // A fourth row: beyond the table, read and dropped entirely.
      B().I(20).I(2).I(1).I(60).I(0).I(0),
      B().I(13).S("after"),
  });
  EXPECT_EQ(MTRVKIND(1, 2), 4);
  EXPECT_EQ(MTRVNODE(1, 1), 24);
  EXPECT_EQ(MTRVNODE(1, 2), 22);
  EXPECT_EQ(MTRVNODE(1, 3), 23);
  EXPECT_EQ(MTRVKIND(2, 2), 1);
  EXPECT_EQ(MTRVNODE(2, 1), 31);
  EXPECT_EQ(MTRVNODE(2, 2), 22);
  EXPECT_EQ(MTRIKIND(1), 2);
  EXPECT_EQ(MTRIBR(1, 1, 1), 5);
  EXPECT_EQ(MTRIWDG(1, 1, 1, 1), 7);
  EXPECT_EQ(MTRIWDG(1, 1, 1, 2), 8);
  EXPECT_EQ(MTRIELEM(1, 1, 1, 1), 9);
  EXPECT_EQ(MTRIELEM(1, 1, 1, 2), 10);
  EXPECT_EQ(MTRIKIND(2), 9);
  EXPECT_EQ(MTRIBR(2, 2, 1), 40);
  EXPECT_EQ(MTRIKIND(3), 0);
  EXPECT_EQ(MTRIBR(3, 3, 1), 50);
  EXPECT_EQ(NPMROW, 5);
  EXPECT_EQ(OUTFNAME, "after") << "every field was read in its place";

  // A voltage meter of more than three nodes gives a current meter of
  // three phases; the rest of its message is not read.
  RESET_RT_STATE();
  RunStartup({B().I(17).I(1).I(1).I(1).I(1).I(1), B().I(18).I(1).I(5).I(1).I(2).I(3).I(4).I(5),
         B().I(20).I(1).I(1).I(71).I(0).I(0).I(1).I(72).I(0).I(0).I(1).I(73).I(0).I(0).I(1)
             .I(74).I(0).I(0)});
  EXPECT_EQ(MTRIBR(1, 3, 1), 73);
}

// Start-up commands that end before the fields they need (a count of
// values beyond what the message holds among them), and messages too short
// for a command number, are dropped with a console line naming them and
// what they lack: no setting changes, nothing is allocated, and the
// commands after them are taken.
TEST_P(StartupTest, ShortCommandsAreDropped) {
  struct Short {
    test::Body body;
    const char* command;
    const char* missing;
  };
  test::Body unterminated = B().I(10);
  unterminated.I(0x41424344);  // four letters without their NUL
  const std::vector<Short> shorts = {
      {B().I(9).I(1000000).R(1.0).R(2.0), "9 (DsxValues)", "its values"},
      {B().I(9), "9 (DsxValues)", "its count of values"},
      {B().I(10), "10 (DataStart)", "its file name"},
      {unterminated, "10 (DataStart)", "its file name"},
      {B().I(11).S("saved").I(0), "11 (SnapStart)", "its finish time"},
      {B().I(13), "13 (OutputName)", "its output file name"},
      {B().I(15), "15 (SnapshotPlan)", "its snapshot file name"},
      {B().I(15).S("plan").R(0.05), "15 (SnapshotPlan)", "its snapshot mode"},
      {B().I(16).I(3), "16 (MultipleRun)", "its multiple-run file name"},
      {B().I(17).I(1).I(1).I(1).I(1), "17 (MeterSizes)", "its meter counts"},
      {B().I(18).I(1).I(2).I(4), "18 (VoltMeterTable)", "its node numbers"},
      // No voltage-meter table yet: three phases; the first ends early.
      {B().I(20).I(1).I(1).I(5).I(0), "20 (PowerMeterTable)", "a count of line terms"},
      {B().I(24), "24 (RunRole)", "its role"},
      {B().I(26).I(1).I(1), "26 (RankInfo)", "its number of ranks"},
      {B().I(27).I(1).S("a"), "27 (LineFiles)", "its second file suffix"},
      {B().I(30).I(2).R(1.0), "30 (GlobalValues)", "its values"},
  };
  std::vector<std::string> want = {
      " A start-up message of 0 bytes holds no command number: it is dropped.",
      " A start-up message of 3 bytes holds no command number: it is dropped."};
  Send(B());
  Send(B().S("ab"));
  for (const Short& c : shorts) {
    Send(c.body);
    want.push_back(std::string(" Start-up command ") + c.command + " ends before " + c.missing +
                   ": it is dropped.");
  }
  LCVARY = false;
  testing::internal::CaptureStderr();
  auto got = RunStartup({B().I(13).S("after")});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(got.stopped);
  ASSERT_GE(got.lines.size(), want.size()) << got.all();
  EXPECT_EQ(std::vector<std::string>(got.lines.begin(), got.lines.begin() + static_cast<long>(want.size())),
            want);
  EXPECT_EQ(err, "") << "nothing is read beyond a message";
  EXPECT_EQ(OUTFNAME, "after") << "the command after them is taken";
  EXPECT_EQ(STARTFNAME, "datafile");
  EXPECT_EQ(STARTMODE, "DATA");
  EXPECT_EQ(FINTIM, 0.5);
  EXPECT_FALSE(TAKESNAP);
  EXPECT_EQ(SNAPFNAME, "snap.snp") << "no snapshot plan of a blank name";
  EXPECT_EQ(NRUNS, 1);
  EXPECT_EQ(MRUNFNAME, "mrun");
  EXPECT_EQ(MASTERSLAVE, 0);
  EXPECT_FALSE(ISPARALLEL);
  EXPECT_EQ(PROCRANK, 0);
  EXPECT_FALSE(LCVARY);
  EXPECT_FALSE(DSX.allocated()) << "nothing allocated for the count";
  EXPECT_FALSE(SUBSTVAR.allocated());
  EXPECT_FALSE(MTRVOUT.allocated());
  EXPECT_EQ(NVMROW, 0);
  EXPECT_EQ(NPMROW, 1);
}

// Meter counts whose values could not travel in one record, or whose
// tables could not fit in memory, are refused before anything is allocated.
TEST_P(StartupTest, MeterCountsBeyondTheLinkOrTheMemoryStopTheRun) {
  struct Row {
    std::int32_t volt, power, branch;
    const char* says;
  };
  for (const Row& row : {Row{738197507, 1, 1, "Start-up command 17 declares 738197507 voltage meters: their values cannot travel in one record"},
                         Row{1, 2000000000, 1, "Start-up command 17 declares 2000000000 current and power meters: their values cannot travel in one record"},
                         Row{1, 2000000, 2000000000, "Start-up command 17 declares meter tables of "}}) {
    SCOPED_TRACE(row.volt);
    RESET_RT_STATE();
    Send(B().I(17).I(row.volt).I(row.power).I(row.branch).I(1).I(1));
    auto got = Capture([] { STARTUP_CMDS(); });
    EXPECT_TRUE(got.stopped);
    EXPECT_EQ(got.status, 2000);
    Msg m = peer_->Next();
    EXPECT_EQ(m.I(), 14);
    for (int k = 0; k < 4; ++k) m.I();
    EXPECT_NE(m.S().find(row.says), std::string::npos);
    peer_->Next();
    peer_->Next();
    EXPECT_FALSE(MTRVOUT.allocated()) << "nothing allocated for the counts";
  }
  // 262150 voltage meters are taken: their tables are small.
  RESET_RT_STATE();
  RunStartup({B().I(17).I(262150).I(1).I(1).I(1).I(1)});
  EXPECT_EQ(NVMETERS, 262150);
  EXPECT_EQ(MTRVOUT(262150), 0.0);
}

TEST_P(StartupTest, FrontEndThatGoesAwayEndsWithStatusOne) {
  Send(B().I(13).S("x"));
  // The engine's receives give up after 30 s, so that a receive that does
  // not see the closure ends the test, late.
  peer_->exchange().SetReceiveTimeout(30000);
  peer_->Close();
  const auto t0 = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  auto got = Capture([] { STARTUP_CMDS(); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(got.stopped);
  EXPECT_EQ(got.status, kFrontEndLostStatus);
  // Counted from the close: well under the 30 s time-out that a receive
  // which did not see the closure would wait for (and then end the same way).
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "no wait";
  EXPECT_EQ(got.lines, (std::vector<std::string>{
                           " The front end closed the connection during the start-up commands:"
                           " no run can be set up."}));
  EXPECT_EQ(OUTFNAME, "x") << "commands before the closure were taken";
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, StartupTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

}  // namespace
}  // namespace kalvo
