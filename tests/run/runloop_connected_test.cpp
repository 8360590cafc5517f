// The time-step loop with a front end connected: the records of a run's
// start and end on the link, read at the far end of a socket pair, and the
// front end's answer to the end of the run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/exchange.hpp"
#include "host/link_state.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "runloop_test_util.hpp"
#include "tests/host/peer_util.hpp"

namespace kalvo {
namespace {

using Bytes = std::vector<unsigned char>;

class ConnectedLoopTest : public test::RunTest {
 protected:
  void SetUp() override {
    test::RunTest::SetUp();
    auto ex = std::make_unique<ExchangeTcp>();
    peer_.Attach(*ex);
    ex->Handshake(false);
    peer_.Write(test::HandshakeBytes(false));
    SetFrontEnd(std::move(ex));
    CONNECTED = true;
  }
  void TearDown() override {
    DestroyFrontEnd();
    test::RunTest::TearDown();
  }
  Bytes NextMessage(int timeout_ms = 3000) {
    Bytes len = peer_.Read(4, timeout_ms);
    if (len.size() < 4) return {};
    const std::int32_t n = test::ReadInt(len.data(), false);
    return peer_.Read(static_cast<std::size_t>(n - 4), timeout_ms);
  }
  static std::vector<std::int32_t> Ints(const Bytes& b, std::size_t count) {
    std::vector<std::int32_t> v;
    for (std::size_t k = 0; k + 4 <= b.size() && v.size() < count; k += 4)
      v.push_back(test::ReadInt(&b[k], false));
    return v;
  }
  void Send(std::vector<std::int32_t> ints) {
    Bytes body;
    for (std::int32_t v : ints) test::AppendInt(body, v, false);
    peer_.Write(test::Framed(body, false));
  }
  // Two channels, 2000 steps of 50 us, output every 20 steps.
  static void Case() {
    test::SetUpStorage({{nd::OGBS, 2}});
    DELT = 50e-6;
    PRINT = 0.001;
    FINTIM = 0.1;
    INSTANCE_ID = 4;
  }

  test::RawPeer peer_;
};

// The run's start: [2, channels, points, runs, run, instance, host name],
// the shared line-end names [19, ...], the output interval in microseconds
// [20, real]; its end: [0, more, radio-link values]; the front end's answer
// ends the wait.
TEST_F(ConnectedLoopTest, RecordsOfTheRunStartAndEnd) {
  Case();
  Send({22, 0});
  const test::Captured got = test::RunOneRun(true);
  ASSERT_FALSE(got.stopped) << testing::PrintToString(got.lines);
  EXPECT_TRUE(got.lines.empty()) << "no console progress when connected";

  const Bytes start = NextMessage();
  EXPECT_EQ(Ints(start, 6), (std::vector<std::int32_t>{2, 2, 100, 1, 1, 4}));
  ASSERT_GT(start.size(), 24u);
  EXPECT_EQ(start.back(), 0) << "the host name ends in a NUL";
  EXPECT_EQ(Ints(NextMessage(), 3), (std::vector<std::int32_t>{19, 0, 0}));
  const Bytes interval = NextMessage();
  ASSERT_EQ(interval.size(), 12u);
  EXPECT_EQ(test::ReadInt(interval.data(), false), 20);
  EXPECT_NEAR(test::ReadReal(interval.data() + 4, false), 1000.0, 1e-9);
  EXPECT_EQ(Ints(NextMessage(), 9), (std::vector<std::int32_t>{0, 0, 0}));
  EXPECT_TRUE(NextMessage(200).empty());
  EXPECT_EQ(CURSTEP, 2001);
}

// The answer to the end of a run: one more run only in an open-ended
// multiple run; a stop instead ends the simulation.
TEST_F(ConnectedLoopTest, AnswerToTheEndOfTheRun) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> answer;
    bool open_ended;
    std::int32_t runs_after;
    bool aborted;
  };
  const std::vector<Case> cases = {
      {"one more, open-ended", {22, 1}, true, 3, false},
      {"one more, planned runs", {22, 1}, false, 2, false},
      {"no more", {22, 0}, true, 2, false},
      {"stop", {0}, true, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    CONNECTED = true;
    test::SetUpStorage({});
    DELT = 0.5;
    PRINT = 0.5;
    FINTIM = 1.0;
    NRUNS = 2;
    CURRUN = 1;
    OPENENDRUNS = c.open_ended;
    Send({7, 99});  // another record first: dropped
    Send(c.answer);
    INITCOM();
    std::int8_t report = 0, connect = 1;
    Logical aborted = false;
    const test::Captured got = test::Capture([&] { RUNLOOP(report, connect, aborted); });
    ASSERT_FALSE(got.stopped);
    EXPECT_EQ(NRUNS, c.runs_after);
    EXPECT_EQ(static_cast<bool>(aborted), c.aborted);
    // The end record of a run that is not the last says more runs follow.
    for (int k = 0; k < 3; ++k) NextMessage();
    EXPECT_EQ(Ints(NextMessage(), 3), (std::vector<std::int32_t>{0, 1, 0}));
  }
}

}  // namespace
}  // namespace kalvo
