// The run-time command dispatcher and its senders against a front end on a
// socket pair: the front end's records are written first, then the
// dispatcher runs and its answers are read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "host/link.hpp"
#include "host/records.hpp"
#include "host/rt_commands.hpp"
#include "kvostor.hpp"
#include "nd.hpp"
#include "radiolinks.hpp"
#include "s0.hpp"
#include "s1.hpp"
#include "s4.hpp"
#include "storage/storage.hpp"
#include "tests/common/case_run.hpp"
#include "tests/host/records_peer.hpp"
#include "tests/run/run_test_util.hpp"

namespace kalvo {
namespace {

namespace ak = address_kind;
using test::Capture;
using test::Msg;

class DispatcherTest : public test::RunTest {
 protected:
  void SetUp() override {
    test::RunTest::SetUp();
    RESET_RT_STATE();
    peer_ = std::make_unique<test::FrontEndPeer>(false);
    CONNECTED = true;
    CURRUN = 1;
    NRUNS = 1;
    CURSTEP = 7;
    DELT = 50e-6;
    TIME = CURSTEP * DELT;
    PRINT = 20 * DELT;
    NDAVAIL(nd::CX) = 4;
    CX.allocate(4);
    for (int k = 1; k <= 4; ++k) CX(k) = 10.0 * k;
    NDAVAIL(nd::TX) = 3;
    ND(nd::TX) = 3;
    TX.allocate(3);
    STOF.allocate(5);
    for (int k = 1; k <= 5; ++k) STOF(k) = k;
  }
  void TearDown() override {
    peer_.reset();
    RESET_RT_STATE();
    test::RunTest::TearDown();
  }

  test::Body B() { return peer_->body(); }
  void Send(const test::Body& b) { peer_->Send(b); }
  // Runs the dispatcher once; the result.
  std::int32_t Dispatch(std::int32_t& allow) {
    std::int32_t result = -1;
    RT_COMMANDS(allow, result);
    return result;
  }
  std::int32_t Dispatch(std::int32_t&& allow) { return Dispatch(allow); }
  // A record 14 of one line: tags, severity, mode and the text.
  void ExpectMessage(Msg m, std::int32_t severity, const std::string& text) {
    EXPECT_EQ(m.I(), 14);
    EXPECT_EQ(m.I(), 0);
    EXPECT_EQ(m.I(), 0);
    EXPECT_EQ(m.I(), severity);
    EXPECT_EQ(m.I(), 1);
    EXPECT_EQ(m.S(), text);
    EXPECT_TRUE(m.AtEnd());
  }

  std::unique_ptr<test::FrontEndPeer> peer_;
};

TEST_F(DispatcherTest, StopReturnsAtOnceWithTheClosingSteps) {
  Send(B().I(0));
  Send(B().I(1).I(50));  // not read: the stop comes first
  std::int32_t allow = 0;
  EXPECT_EQ(Dispatch(allow), 1);
  EXPECT_EQ(allow, 2);
  allow = 9;
  EXPECT_EQ(Dispatch(allow), 0) << "the step grant still waits";
  EXPECT_EQ(allow, 59);
  Send(B().I(0));
  EXPECT_EQ(Dispatch(allow), 1);
  EXPECT_EQ(allow, 59) << "an allowance above 2 is kept";
  EXPECT_TRUE(peer_->Quiet());
}

TEST_F(DispatcherTest, PauseThenStepsInOneCall) {
  Send(B().I(28));
  Send(B().I(1).I(5));
  std::int32_t allow = 3;
  EXPECT_EQ(Dispatch(allow), 0);
  EXPECT_EQ(allow, 5);
  Msg m = peer_->Next();
  EXPECT_EQ(m.I(), 4);
  EXPECT_EQ(m.I(), 7);
  EXPECT_DOUBLE_EQ(m.R(), 7 * 50e-6);
  EXPECT_TRUE(m.AtEnd());
  EXPECT_TRUE(peer_->Quiet());
}

TEST_F(DispatcherTest, StepOfZeroAnswersAndKeepsWaiting) {
  Send(B().I(1).I(0));
  Send(B().I(1).I(-2));
  Send(B().I(1).I(2));
  std::int32_t allow = 0;
  EXPECT_EQ(Dispatch(allow), 0);
  EXPECT_EQ(allow, 2);
  for (int k = 0; k < 2; ++k) {
    Msg m = peer_->Next();
    EXPECT_EQ(m.I(), 4);
    EXPECT_EQ(m.I(), 7);
  }
  // A huge negative count is a bounded delay, not a hang.
  Send(B().I(1).I(-2147483647 - 1));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Dispatch(allow), 0);
  // The delay is held to 10,000,000 passes, a fraction of a second of
  // processor time; without that cap the 2^31 steps asked for would make
  // 2.1e12 passes and run for hours.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
  EXPECT_EQ(peer_->Next().I(), 4);
}

TEST_F(DispatcherTest, WatchTwiceThenUnwatch) {
  const std::int32_t a = TypedAddress::Encode(ak::kStof, 2);
  const std::int32_t b = TypedAddress::Encode(ak::kStof, 4);
  Send(B().I(2).I(a));
  Send(B().I(2).I(b));
  Send(B().I(2).I(a));
  Send(B().I(3).I(a));
  Dispatch(1);
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{7, a}));
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{7, b}));
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{7, a}));
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{8, a}));
  // The first of the two entries went; the later ones moved down.
  ASSERT_EQ(WATCH_COUNT, 2);
  EXPECT_EQ(WATCHLIST[1], b);
  EXPECT_EQ(WATCHLIST[2], a);
  SEND_WATCH();
  Msg m = peer_->Next();
  EXPECT_EQ(m.I(), 1);
  EXPECT_EQ(m.R(), 4.0);
  EXPECT_EQ(m.R(), 2.0);
  EXPECT_TRUE(m.AtEnd());
}

TEST_F(DispatcherTest, UnwatchOfAnAbsentAddressAndOfAnEmptyList) {
  const std::int32_t a = TypedAddress::Encode(ak::kStof, 2);
  const std::int32_t absent = TypedAddress::Encode(ak::kStof, 3);
  Send(B().I(3).I(a));  // empty list: no answer
  Send(B().I(2).I(a));
  Send(B().I(3).I(absent));
  Dispatch(1);
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{7, a}));
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{8, absent}));
  EXPECT_TRUE(peer_->Quiet());
  ASSERT_EQ(WATCH_COUNT, 1);
  EXPECT_EQ(WATCHLIST[1], a);
}

TEST_F(DispatcherTest, WatchListLimitAndAddressesWithoutValue) {
  const std::int32_t a = TypedAddress::Encode(ak::kStof, 1);
  WATCH_COUNT = MAXWATCH - 1;
  for (std::int32_t k = 1; k <= WATCH_COUNT; ++k) WATCHLIST[static_cast<std::size_t>(k)] = a;
  Send(B().I(2).I(a));  // the 65,536th
  Send(B().I(2).I(a));  // the 65,537th: dropped without a word
  auto got = Capture([&] { Dispatch(1); });
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{7, a}));
  EXPECT_TRUE(peer_->Quiet()) << "a full list answers nothing";
  EXPECT_TRUE(got.lines.empty()) << got.all();
  EXPECT_EQ(WATCH_COUNT, MAXWATCH);

  CLEAR_WATCH();
  EXPECT_EQ(WATCH_COUNT, 0);
  const std::int32_t outside = TypedAddress::Encode(ak::kStof, 6);
  Send(B().I(2).I(outside));
  Dispatch(1);
  ExpectMessage(peer_->Next(), 2,
                "Watch address 0x03000006 (kind 3) names no value: STOF entry 6 is not one of 1 "
                "to 5; it is not watched.");
  EXPECT_EQ(WATCH_COUNT, 0);
  EXPECT_TRUE(peer_->Quiet());
}

TEST_F(DispatcherTest, ReadRepliesAndTheirLimits) {
  const std::int32_t a = TypedAddress::Encode(ak::kStof, 4);
  Send(B().I(6).I(a).I(2));
  Send(B().I(6).I(a).I(5));
  Dispatch(1);
  Msg m = peer_->Next();
  EXPECT_EQ(m.I(), 6);
  EXPECT_EQ(m.I(), a);
  EXPECT_EQ(m.I(), 2);
  EXPECT_EQ(m.R(), 4.0);
  EXPECT_EQ(m.R(), 5.0);
  EXPECT_TRUE(m.AtEnd());
  // Beyond the array: the values that exist, with a warning first.
  ExpectMessage(peer_->Next(), 1,
                "Read of 5 values at address 0x03000004 (kind 3): STOF entry 6 is not one of 1 "
                "to 5; 2 values sent.");
  m = peer_->Next();
  EXPECT_EQ(m.I(), 6);
  EXPECT_EQ(m.I(), a);
  EXPECT_EQ(m.I(), 2);
}

TEST_F(DispatcherTest, SetVarStoresAndAnswers) {
  Send(B().I(4).I(3).R(-1.25));
  Dispatch(1);
  EXPECT_EQ(CX(3), -1.25);
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{9, 3}));
}

// Bad control and radio-link indices: the message the front end sees, then
// the fatal stop's abort and end-of-run records.
TEST_F(DispatcherTest, InvalidIndicesStopTheRun) {
  struct Case {
    test::Body body;
    std::string text, routine;
  };
  const std::vector<Case> cases = {
      {B().I(4).I(0).R(1.0), "Invalid address of Slider/Switch/Dial", "SET_VAR     "},
      {B().I(7).I(5).R(1.0), "Invalid address of Push Button", "SET_BUTTON  "},
      {B().I(21).I(2).R(7.0).I(4).R(1.0).I(0), "Invalid element of TX array", "GET_TXARRAY "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    Send(c.body);
    auto got = Capture([&] { Dispatch(1); });
    EXPECT_TRUE(got.stopped);
    EXPECT_EQ(got.status, 2000);
    EXPECT_EQ(got.lines, test::Banner(c.routine));
    ExpectMessage(peer_->Next(), 2, c.text);
    EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{10}));
    EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{0, 0, 0}));
  }
  EXPECT_EQ(CX(4), 40.0) << "nothing written for the bad index";
  EXPECT_EQ(TX(2), 7.0) << "the pairs before the bad one were taken";
}

TEST_F(DispatcherTest, RadioLinkValues) {
  Send(B().I(21).I(3).R(1.5).I(1).R(2.0).I(0));
  Send(B().I(21).I(0));
  Send(B().I(21).I(2).R(-4.0));  // no closing 0: the record ends there
  Dispatch(1);
  EXPECT_EQ(TX(1), 2.0);
  EXPECT_EQ(TX(2), -4.0);
  EXPECT_EQ(TX(3), 1.5);
  EXPECT_TRUE(peer_->Quiet());
  ISLASTRUN = false;
  SEND_ENDRUN();
  Msg m = peer_->Next();
  EXPECT_EQ(m.I(), 0);
  EXPECT_EQ(m.I(), 1);
  EXPECT_EQ(m.I(), 3);
  EXPECT_EQ(m.R(), 2.0);
  EXPECT_EQ(m.R(), -4.0);
  EXPECT_EQ(m.R(), 1.5);
  EXPECT_TRUE(m.AtEnd());
  // The last run; a declared size beyond the array sends what exists.
  ISLASTRUN = true;
  ND(nd::TX) = 9;
  SEND_ENDRUN();
  m = peer_->Next();
  EXPECT_EQ(m.I(), 0);
  EXPECT_EQ(m.I(), 0);
  EXPECT_EQ(m.I(), 3);
}

TEST_F(DispatcherTest, OutputInterval) {
  // Below one step: one step.
  Send(B().I(5).R(0.4 * DELT));
  // The same interval again: no answer.
  Send(B().I(5).R(DELT));
  Send(B().I(5).R(40.0 * DELT));
  Send(B().I(5).R(std::nan("")));
  Dispatch(1);
  Msg m = peer_->Next();
  EXPECT_EQ(m.I(), 20);
  EXPECT_DOUBLE_EQ(m.R(), 50.0);
  m = peer_->Next();
  EXPECT_EQ(m.I(), 20);
  EXPECT_DOUBLE_EQ(m.R(), 2000.0);
  EXPECT_DOUBLE_EQ(PRINT, 40 * DELT);
  ExpectMessage(peer_->Next(), 1,
                "The output interval asked for is not a finite number of seconds: the interval "
                "is unchanged.");
  EXPECT_TRUE(peer_->Quiet());
}

TEST_F(DispatcherTest, TwoPressesOfOneButtonAreUndoneAfterTheStep) {
  Send(B().I(7).I(2).R(1.0));
  Send(B().I(7).I(2).R(5.0));
  Send(B().I(7).I(4).R(-1.0));
  Dispatch(1);
  EXPECT_TRUE(peer_->Quiet()) << "presses are not answered";
  EXPECT_EQ(CX(2), 5.0);
  EXPECT_EQ(CX(4), -1.0);
  EXPECT_EQ(PRESS_COUNT, 3);
  BUTTON_RESET();
  EXPECT_EQ(CX(2), 20.0) << "back to the value before the first press";
  EXPECT_EQ(CX(4), 40.0);
  EXPECT_EQ(PRESS_COUNT, 0);
  BUTTON_RESET();
  EXPECT_EQ(CX(2), 20.0);
}

TEST_F(DispatcherTest, PressQueueLimit) {
  for (int k = 0; k < MAXPRESS; ++k) Send(B().I(7).I(1).R(k + 1.0));
  Send(B().I(7).I(3).R(99.0));
  auto got = Capture([&] { Dispatch(1); });
  EXPECT_EQ(PRESS_COUNT, MAXPRESS);
  EXPECT_EQ(CX(1), 100.0);
  EXPECT_EQ(CX(3), 30.0) << "the 101st press is dropped";
  EXPECT_TRUE(peer_->Quiet()) << "silently";
  EXPECT_TRUE(got.lines.empty()) << got.all();
  BUTTON_RESET();
  EXPECT_EQ(CX(1), 10.0);
}

TEST_F(DispatcherTest, RunControlRecords) {
  CURRUN = 2;
  NRUNS = 5;
  LASTSTEPNO = 100;
  MASTERSLAVE = 1;
  Send(B().I(29));  // a master ignores the end-run record
  Send(B().I(23));
  Send(B().I(31));
  Dispatch(1);
  EXPECT_EQ(LASTSTEPNO, 100);
  EXPECT_EQ(NRUNS, 2);
  EXPECT_TRUE(ISLASTRUN);
  EXPECT_TRUE(OUTSTEP);
  MASTERSLAVE = 0;
  Send(B().I(29));
  Dispatch(1);
  EXPECT_EQ(LASTSTEPNO, 8);
  Msg m = peer_->Next();  // the warning of the end-run request
  EXPECT_EQ(m.I(), 14);
}

TEST_F(DispatcherTest, EndOfRunAnswerLeavesItsValue) {
  Send(B().I(22).I(1));
  std::int32_t allow = 0;
  EXPECT_EQ(Dispatch(allow), 2);
  std::int32_t more = 0;
  FE_GET_INT(0, more);
  EXPECT_EQ(more, 1);
}

// A snapshot asked for before the first step of a run from the case files
// has no state of the run to save: no file is written (one written earlier
// is left as it is), and the console and the front end are told so. Before
// the first step of a run from a snapshot the restored state is written.
TEST_F(DispatcherTest, SnapshotBeforeTheFirstStepWritesNoFileOnAStartFromTheCaseFiles) {
  NOGBS = 0;
  PROCRANK = 1;
  test::ScratchFolder folder;
  folder.Write("runtime.snp", "an earlier snapshot\n");
  ISFIRSTSTEP = true;
  ISINITSTEP = true;
  NSNAPMANUAL = 0;
  Send(B().I(15));
  auto got = Capture([&] { Dispatch(1); });
  const std::string says = "No snapshot before the first step of the run: no file is written.";
  EXPECT_EQ(got.lines, (std::vector<std::string>{" " + says}));
  ExpectMessage(peer_->Next(), 1, says);
  EXPECT_TRUE(peer_->Quiet());
  EXPECT_EQ(NSNAPMANUAL, 0);
  EXPECT_FALSE(SNAPMANUAL);
  EXPECT_EQ(test::ReadText(folder.path() / "runtime.snp"), "an earlier snapshot\n");
  // Once the first step is done, the same request writes the file.
  ISFIRSTSTEP = false;
  ISINITSTEP = false;
  Send(B().I(15));
  Dispatch(1);
  EXPECT_EQ(NSNAPMANUAL, 1);
  EXPECT_TRUE(peer_->Quiet());
  // Before the first step of a run from a snapshot, the state restored is
  // written.
  folder.Write("runtime.snp", "an earlier snapshot\n");
  ISFIRSTSTEP = true;
  Send(B().I(15));
  got = Capture([&] { Dispatch(1); });
  EXPECT_EQ(NSNAPMANUAL, 2);
  EXPECT_NE(test::ReadText(folder.path() / "runtime.snp"), "an earlier snapshot\n");
  EXPECT_FALSE(got.has(says)) << got.all();
  EXPECT_TRUE(peer_->Quiet());
}

TEST_F(DispatcherTest, SnapshotOnRequest) {
  // The snapshot writes the state the fixture holds: no output channels.
  NOGBS = 0;
  for (std::int32_t rank : {0, 1, 2}) {
    PROCRANK = rank;
    NSNAPMANUAL = 0;
    const double next = TSNAPNEXT;
    Send(B().I(15));
    Dispatch(1);
    EXPECT_EQ(NSNAPMANUAL, rank <= 1 ? 1 : 0) << "rank " << rank;
    EXPECT_FALSE(SNAPMANUAL);
    EXPECT_EQ(TSNAPNEXT, next) << "a requested snapshot leaves the timed plan";
  }
  EXPECT_TRUE(peer_->Quiet());
}

// A message too short for its record number, and records that end before
// the fields they need, are dropped with a console line naming the record
// and what it lacks: nothing is set, nothing answered, and the records
// after them are handled as ever.
TEST_F(DispatcherTest, ShortRecordsAreDropped) {
  const std::int32_t a = TypedAddress::Encode(ak::kStof, 2);
  const std::string from = " from the front end ends before ";
  struct Short {
    test::Body body;
    const char* record;
    const char* missing;
  };
  const std::vector<Short> shorts = {
      {B().I(1), "1 (Step)", "its step count"},
      {B().I(2).S("ab"), "2 (Watch)", "its address"},
      {B().I(3), "3 (Unwatch)", "its address"},
      {B().I(4), "4 (SetVar)", "its control number"},
      {B().I(4).I(3), "4 (SetVar)", "its value"},
      {B().I(4).I(0), "4 (SetVar)", "its value"},  // dropped before its number is looked at
      {B().I(5).I(40), "5 (PlotStep)", "its output interval"},
      {B().I(6).I(a), "6 (Read)", "its count"},
      {B().I(7).I(2), "7 (SetButton)", "its value"},
      {B().I(21).I(3).R(1.5).I(1), "21 (TxArray)", "the value of a radio-link element"},
      {B().I(22), "22 (EndRunReply)", "its answer"},
      {B().I(25), "25 (LinePorts)", "its count of line ends"},
  };
  std::vector<std::string> want = {
      " A message of 0 bytes from the front end holds no record number: it is dropped.",
      " A message of 3 bytes from the front end holds no record number: it is dropped."};
  Send(B());
  Send(B().S("ab"));
  for (const Short& c : shorts) {
    Send(c.body);
    want.push_back(std::string(" Record ") + c.record + from + c.missing + ": it is dropped.");
  }
  Send(B().I(1).I(3));  // a whole record after them
  const double print = PRINT;
  std::int32_t allow = 1;
  std::int32_t result = -1;
  testing::internal::CaptureStderr();
  auto got = Capture([&] { RT_COMMANDS(allow, result); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got.lines, want);
  EXPECT_EQ(err, "") << "nothing is read beyond a message";
  EXPECT_FALSE(got.stopped);
  EXPECT_EQ(result, 0) << "neither a stop nor an end-of-run answer";
  EXPECT_EQ(allow, 4);
  EXPECT_TRUE(peer_->Quiet()) << "no answer to any of them";
  EXPECT_EQ(WATCH_COUNT, 0);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(CX(k), 10.0 * k) << k;
  EXPECT_EQ(PRESS_COUNT, 0);
  EXPECT_EQ(PRINT, print);
  EXPECT_EQ(TX(3), 0.0) << "no pair of a short record is taken";
}

TEST_F(DispatcherTest, UnknownRecordsAreReportedOnTheConsole) {
  Send(B().I(99));
  Send(B().I(-3));
  auto got = Capture([&] { Dispatch(1); });
  EXPECT_EQ(got.lines, (std::vector<std::string>{" Unimplemented message #          99",
                                                 " Unimplemented message #          -3"}));
  EXPECT_TRUE(peer_->Quiet());
}

TEST_F(DispatcherTest, MetersOnRequest) {
  ALLOCMETERS(2, 1, 1, 1, 1);
  MTRVOUT(1) = 1.5;
  MTRVOUT(2) = 2.5;
  MTRIOUT(1, 1) = 3.0;
  MTRIOUT(1, 2) = 4.0;
  MTRIOUT(1, 3) = 5.0;
  Send(B().I(8));
  Dispatch(1);
  Msg m = peer_->Next();
  EXPECT_EQ(m.I(), 15);
  EXPECT_EQ(m.R(), 1.5);
  EXPECT_EQ(m.R(), 2.5);
  EXPECT_TRUE(m.AtEnd());
  m = peer_->Next();
  EXPECT_EQ(m.I(), 16);
  EXPECT_EQ(m.R(), 3.0);
  EXPECT_EQ(m.R(), 4.0);
  EXPECT_EQ(m.R(), 5.0);
  EXPECT_TRUE(m.AtEnd());
  // No current meters: record 15 only.
  ALLOCMETERS(1, 0, 0, 0, 0);
  SEND_METERS();
  EXPECT_EQ(peer_->Next().I(), 15);
  EXPECT_TRUE(peer_->Quiet());
}

TEST_F(DispatcherTest, ProgressRecords) {
  NSTEPS = 1000;
  SNAP_IIISNP = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> sent;  // step, percent
  for (CURSTEP = 0; CURSTEP <= 45; ++CURSTEP) {
    ISFIRSTSTEP = (CURSTEP == 0);
    TIME = CURSTEP * DELT;
    SEND_STATUS(0);
    Msg m = peer_->Next();
    ASSERT_EQ(m.I(), 4);
    EXPECT_EQ(m.I(), CURSTEP);
    if (CURSTEP == 0 || CURSTEP == 20 || CURSTEP == 30 || CURSTEP == 40) {
      m = peer_->Next();
      EXPECT_EQ(m.I(), 3);
      sent.emplace_back(CURSTEP, m.I());
    }
  }
  EXPECT_EQ(sent, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                      {0, 0}, {20, 2}, {30, 3}, {40, 4}}));
  EXPECT_TRUE(peer_->Quiet());
  // Fewer than 50 steps: every call reports; a run of no further step is
  // complete.
  NSTEPS = 10;
  for (CURSTEP = 0; CURSTEP <= 2; ++CURSTEP) {
    ISFIRSTSTEP = (CURSTEP == 0);
    SEND_STATUS(1);
    EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{3, 10 * CURSTEP}));
  }
  NSTEPS = 0;
  CURSTEP = 0;
  ISFIRSTSTEP = true;
  SEND_STATUS(1);
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{3, 100}));
}

TEST_F(DispatcherTest, RunStartAndRunEnd) {
  NOGBS = 12;
  NSTEPS = 2000;
  NRUNS = 3;
  CURRUN = 1;
  ISFIRSTRUN = true;
  INSTANCE_ID = 5;
  WATCH_COUNT = 1;
  WATCHLIST[1] = TypedAddress::Encode(ak::kStof, 1);
  RT_RUN_START(20);
  Msg m = peer_->Next();
  EXPECT_EQ(m.I(), 2);
  EXPECT_EQ(m.I(), 12);
  EXPECT_EQ(m.I(), 100);
  EXPECT_EQ(m.I(), 3);
  EXPECT_EQ(m.I(), 1);
  EXPECT_EQ(m.I(), 5);
  const std::string host = m.S();
  EXPECT_FALSE(host.empty());
  EXPECT_LE(host.size(), 15u);
  EXPECT_TRUE(m.AtEnd());
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{19, 0, 0}));
  m = peer_->Next();
  EXPECT_EQ(m.I(), 20);
  EXPECT_DOUBLE_EQ(m.R(), 1000.0);
  EXPECT_EQ(WATCH_COUNT, 0) << "the first run starts with an empty watch list";

  // End of an open-ended run answered with 1: one more run.
  OPENENDRUNS = true;
  ISLASTRUN = false;
  ND(nd::TX) = 0;
  Send(B().I(1).I(3));  // steps granted at the end change nothing
  Send(B().I(22).I(1));
  std::int32_t allow = 4;
  Logical aborted = false;
  RT_RUN_END(allow, aborted);
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{0, 1, 0}));
  EXPECT_FALSE(aborted);
  EXPECT_EQ(NRUNS, 4);

  // Stopped at the end: no further run.
  CURSTEP = LASTSTEPNO = 2000;
  Send(B().I(0));
  RT_RUN_END(allow, aborted);
  peer_->Next();
  peer_->Next();
  EXPECT_TRUE(aborted);
  EXPECT_EQ(NRUNS, 4) << "past the last step the stop changes no run count";
}

TEST_F(DispatcherTest, ClosedFrontEndEndsTheWaitForSteps) {
  // The engine's receives give up after 30 s, so that a receive that does
  // not see the closure ends the test, late.
  peer_->exchange().SetReceiveTimeout(30000);
  peer_->Close();
  const auto t0 = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  auto got = Capture([&] { Dispatch(0); });
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(got.stopped);
  EXPECT_EQ(got.status, 2000);
  // Counted from the close. The stop pauses 1 s before its records to the
  // front end; a receive that waited for the 30 s time-out instead of seeing
  // the closure would end the run the same way, only 30 s later.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST_F(DispatcherTest, ParameterReports) {
  TIME = 0.125;
  auto got = Capture([] { ORVEN_AGR2(4, 1.5, "Vref    "); });
  EXPECT_EQ(got.lines, (std::vector<std::string>{" ORVEN_AGR2 PARAM Vref    "}));
  Msg m = peer_->Next();
  EXPECT_EQ(m.I(), 11);
  EXPECT_EQ(m.I(), -1);
  EXPECT_EQ(m.I(), 4);
  EXPECT_EQ(m.R(), 1.5);
  EXPECT_EQ(m.S(), "Vref    ");
  got = Capture([] { PARAM_I_ID(9, 2, 3, "taps"); });
  EXPECT_EQ(got.lines, (std::vector<std::string>{" ORVEN_AGI2 PARAM taps"}));
  EXPECT_EQ(peer_->Next().I(), 12);
  // A parallel rank and an unconnected engine report nothing at all.
  ISPARALLEL = true;
  got = Capture([] { ORVEN_AGRG2(1, 2.0, "x"); });
  EXPECT_TRUE(got.lines.empty());
  ISPARALLEL = false;
  CONNECTED = false;
  got = Capture([] { ORVEN_AGRG2(1, 2.0, "x"); });
  EXPECT_TRUE(got.lines.empty());
  EXPECT_TRUE(peer_->Quiet());
}

}  // namespace
}  // namespace kalvo
