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
#include "runloop_frontend.hpp"
#include "runloop_test_util.hpp"
#include "tests/host/peer_util.hpp"
#include "tests/run/connected_run_test.hpp"

namespace kalvo {
namespace {

using Bytes = std::vector<unsigned char>;

class ConnectedLoopTest : public test::ConnectedRunTest {
 protected:
  static std::vector<std::int32_t> Ints(const Bytes& b, std::size_t count) {
    std::vector<std::int32_t> v;
    for (std::size_t k = 0; k + 4 <= b.size() && v.size() < count; k += 4)
      v.push_back(test::ReadInt(&b[k], false));
    return v;
  }
  // Two channels, 2000 steps of 50 us, output every 20 steps.
  static void Case() {
    test::SetUpStorage({{nd::OGBS, 2}});
    DELT = 50e-6;
    PRINT = 0.001;
    FINTIM = 0.1;
    INSTANCE_ID = 4;
  }
};

// The run's start: [2, channels, points, runs, run, instance, host name],
// the shared line-end names [19, ...], the output interval in microseconds
// [20, real]; on the first step and every output step the step and time
// [4, ...] with the watched values; its end: [0, more, radio-link values];
// the front end's answer ends the wait.
TEST_F(ConnectedLoopTest, RecordsOfTheRunStartAndEnd) {
  Case();
  test::FrontEndThread fe(peer_);
  test::FrontEndThread::Send(peer_, {1, 5000});
  fe.On({0}, {{22, 0}});
  fe.Start();
  const test::Captured got = test::RunOneRun(true);
  const std::vector<Bytes> sent = fe.Stop();
  ASSERT_FALSE(got.stopped) << testing::PrintToString(got.lines);
  EXPECT_TRUE(got.lines.empty()) << "no console progress when connected";

  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(Ints(sent[0], 6), (std::vector<std::int32_t>{2, 2, 100, 1, 1, 4}));
  ASSERT_GT(sent[0].size(), 24u);
  EXPECT_EQ(sent[0].back(), 0) << "the host name ends in a NUL";
  EXPECT_EQ(Ints(sent[1], 3), (std::vector<std::int32_t>{19, 0, 0}));
  ASSERT_EQ(sent[2].size(), 12u);
  EXPECT_EQ(test::ReadInt(sent[2].data(), false), 20);
  EXPECT_NEAR(test::ReadReal(sent[2].data() + 4, false), 1000.0, 1e-9);
  // Steps 0, 20, ..., 2000 report their step and time.
  std::vector<std::int32_t> reported;
  for (const Bytes& m : sent)
    if (Ints(m, 1) == std::vector<std::int32_t>{4}) reported.push_back(Ints(m, 2)[1]);
  ASSERT_EQ(reported.size(), 101u);
  EXPECT_EQ(reported[1], 20);
  EXPECT_EQ(reported.back(), 2000);
  EXPECT_EQ(Ints(sent.back(), 9), (std::vector<std::int32_t>{0, 0, 0}));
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
    test::FrontEndThread fe(peer_);
    test::FrontEndThread::Send(peer_, {1, 10});
    fe.On({0}, {c.answer});
    fe.Start();
    INITCOM();
    std::int8_t report = 0, connect = 1;
    Logical aborted = false;
    const test::Captured got = test::Capture([&] { RUNLOOP(report, connect, aborted); });
    const std::vector<Bytes> sent = fe.Stop();
    ASSERT_FALSE(got.stopped);
    EXPECT_EQ(NRUNS, c.runs_after);
    EXPECT_EQ(static_cast<bool>(aborted), c.aborted);
    // The end record of a run that is not the last says more runs follow.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(Ints(sent.back(), 3), (std::vector<std::int32_t>{0, 1, 0}));
  }
}

}  // namespace
}  // namespace kalvo
