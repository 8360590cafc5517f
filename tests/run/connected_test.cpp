// Reporters and the fatal stop with a front end connected: the records on
// the link, read at the far end of a socket pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/exchange.hpp"
#include "host/link_state.hpp"
#include "run/clock.hpp"
#include "run/engine_main.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run_test_util.hpp"
#include "runloop_frontend.hpp"
#include "s0.hpp"
#include "tests/host/peer_util.hpp"
#include "tests/run/connected_run_test.hpp"

namespace kalvo {
namespace {

using test::Capture;
using Bytes = std::vector<unsigned char>;

// One value of a message as the front end reads it.
struct Value {
  bool is_text;
  std::int32_t i;
  std::string s;
};

class ConnectedTest : public test::ConnectedRunTest {
 protected:
  // The body of the next message, empty when none begins in time; the
  // rest of one that has begun is waited for as long as any data a peer
  // has begun to send.
  Bytes NextMessage(int timeout_ms = test::kPeerWaitMs) {
    Bytes len = peer_.Read(4, timeout_ms);
    if (len.size() < 4) return {};
    const std::int32_t n = test::ReadInt(len.data(), false);
    return peer_.Read(static_cast<std::size_t>(n - 4));
  }
  static std::vector<std::int32_t> Ints(const Bytes& b) {
    std::vector<std::int32_t> v;
    for (std::size_t k = 0; k + 4 <= b.size(); k += 4) v.push_back(test::ReadInt(&b[k], false));
    return v;
  }
};

// Splits a record 14: five integers, then NUL-terminated lines.
void SplitMessageRecord(const Bytes& b, std::vector<std::int32_t>& head,
                        std::vector<std::string>& lines) {
  ASSERT_GE(b.size(), 20u);
  for (int k = 0; k < 5; ++k) head.push_back(test::ReadInt(&b[4 * k], false));
  std::string cur;
  for (std::size_t k = 20; k < b.size(); ++k) {
    if (b[k] == 0) {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(b[k]));
    }
  }
  EXPECT_TRUE(cur.empty()) << "every line ends with its NUL";
}

TEST_F(ConnectedTest, MessageOfThreeLinesLeavesAsOneRecord) {
  auto got = Capture([] {
    POSTMSG(5, 3, 2, 3, "line one");
    POSTMSG(5, 3, 2, 0, "line two  ");
  });
  EXPECT_TRUE(got.lines.empty());
  EXPECT_TRUE(NextMessage(200).empty()) << "nothing leaves before the last line";
  auto last = Capture([] { POSTMSG(5, 3, 2, -1, "line three"); });
  EXPECT_TRUE(last.lines.empty());
  std::vector<std::int32_t> head;
  std::vector<std::string> lines;
  SplitMessageRecord(NextMessage(), head, lines);
  EXPECT_EQ(head, (std::vector<std::int32_t>{14, 5, 3, 2, 3}));
  EXPECT_EQ(lines, (std::vector<std::string>{"line one", "line two  ", "line three"}));
}

TEST_F(ConnectedTest, OneLineMessageLeavesAtOnceAndLongLinesAreCut) {
  const std::string longline(600, 'y');
  POSTWARN(0, 0, 1, "short");
  POSTMSG(1, 2, 0, 1, longline);
  std::vector<std::int32_t> head;
  std::vector<std::string> lines;
  SplitMessageRecord(NextMessage(), head, lines);
  EXPECT_EQ(head, (std::vector<std::int32_t>{14, 0, 0, 1, 1}));
  EXPECT_EQ(lines, (std::vector<std::string>{"short"}));
  head.clear();
  lines.clear();
  SplitMessageRecord(NextMessage(), head, lines);
  EXPECT_EQ(head, (std::vector<std::int32_t>{14, 1, 2, 0, 1}));
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(511, 'y')}));
}

TEST_F(ConnectedTest, FatalStopSendsAbortAndEndOfRunAndReleasesNothing) {
  const auto t0 = std::chrono::steady_clock::now();
  auto got = Capture([] { ABORTRUN("NETSOLVE", 0); });
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(got.stopped);
  EXPECT_EQ(got.status, 2000);
  EXPECT_EQ(got.lines, test::Banner("NETSOLVE    "));
  EXPECT_GE(waited, std::chrono::milliseconds(1000));  // the stop's pause before its records
  EXPECT_EQ(Ints(NextMessage()), (std::vector<std::int32_t>{10}));
  EXPECT_EQ(Ints(NextMessage()), (std::vector<std::int32_t>{0, 0, 0}));
  EXPECT_TRUE(NextMessage(200).empty()) << "the fatal message is not forwarded";
  EXPECT_TRUE(test::ReleaseCalls().empty());
}

TEST_F(ConnectedTest, EngineSendsItsClockReadingsAsMessageTableRecords) {
  static const ClockReading start{2026, 3, 7, 23, 59, 59, 900, 1000};
  static const ClockReading stop{2026, 3, 8, 0, 0, 0, 100, 1200};
  static int reads = 0;
  reads = 0;
  CLOCK_SOURCE = [] { return reads++ == 0 ? start : stop; };
  DELT = 50e-6;
  FINTIM = 0.1;
  std::int8_t report = 1, connect = 1;
  std::string host = "localhost";
  std::int32_t port = 4000, id = 3;
  test::MinimalCaseFolder folder;
  // The front end ends the start-up commands at once, grants the whole run
  // and answers its end with no further run.
  test::FrontEndThread fe(peer_);
  test::FrontEndThread::Send(peer_, {19});
  test::FrontEndThread::Send(peer_, {1, 5000});
  fe.On({0}, {{22, 0}});
  fe.Start();
  auto got = Capture([&] { ENGINE_MAIN(report, connect, host, port, id); });
  const std::vector<Bytes> sent = fe.Stop();
  EXPECT_FALSE(got.stopped);
  EXPECT_TRUE(CONNECTED);
  // No console date lines when connected: the banner comes first.
  ASSERT_FALSE(got.lines.empty());
  EXPECT_EQ(got.lines[0], " ****");
  ASSERT_GE(sent.size(), 9u);
  EXPECT_EQ(Ints(sent[0]), (std::vector<std::int32_t>{5, 5, 83, 3, 7, 2026}));
  EXPECT_EQ(Ints(sent[1]), (std::vector<std::int32_t>{5, 5, 84, 23, 59, 59}));
  // The run: its start (no channels, 2000 steps of 50 us output every 5
  // steps: 400 points, one run, instance 3, the host name), the shared line
  // ends, the output interval, ... and its end (last run, no radio links).
  const std::vector<std::int32_t> run_start = Ints(sent[2]);
  ASSERT_GE(run_start.size(), 6u);
  EXPECT_EQ(std::vector<std::int32_t>(run_start.begin(), run_start.begin() + 6),
            (std::vector<std::int32_t>{2, 0, 400, 1, 1, 3}));
  EXPECT_EQ(Ints(sent[3]), (std::vector<std::int32_t>{19, 0, 0}));
  ASSERT_EQ(sent[4].size(), 12u);
  EXPECT_EQ(test::ReadInt(sent[4].data(), false), 20);
  EXPECT_NEAR(test::ReadReal(sent[4].data() + 4, false), 250.0, 1e-9);  // microseconds
  const std::size_t n = sent.size();
  EXPECT_EQ(Ints(sent[n - 4]), (std::vector<std::int32_t>{0, 0, 0}));
  // After the run: stop time, elapsed time and processor time.
  EXPECT_EQ(Ints(sent[n - 3]), (std::vector<std::int32_t>{5, 5, 85, 0, 0, 0}));
  EXPECT_EQ(Ints(sent[n - 2]), (std::vector<std::int32_t>{5, 5, 87, 0, 0, 0}));
  const std::vector<std::int32_t> cpu = Ints(sent[n - 1]);
  ASSERT_EQ(cpu.size(), 7u);
  EXPECT_EQ(std::vector<std::int32_t>(cpu.begin(), cpu.begin() + 3),
            (std::vector<std::int32_t>{5, 5, 86}));
}

// The last process of a parallel multiple run waits for the front end's word
// that all processes are done: [21] out, [32, 0] back (not yet), [21] again,
// [32, 1] back (done).
TEST_F(ConnectedTest, LastRankWaitsForTheOtherProcesses) {
  struct Reply {
    std::vector<std::int32_t> ints;
    int want_waits;  // records 21 the engine sends
  };
  const std::vector<std::vector<Reply>> scripts = {
      {{{32, 0}, 0}, {{32, 1}, 2}},
      {{{7, 1}, 1}},  // an unexpected reply ends the wait
  };
  for (const auto& script : scripts) {
    // The start-up commands make this process rank 2 of 2, then end; the
    // run's steps are granted, its end is answered with no further run, and
    // each [21] takes the next reply of the script.
    test::FrontEndThread fe(peer_);
    test::FrontEndThread::Send(peer_, {26, 1, 2, 2});
    test::FrontEndThread::Send(peer_, {19});
    test::FrontEndThread::Send(peer_, {1, 100});
    fe.On({0}, {{22, 0}});
    int want = 0;
    std::vector<std::vector<std::int32_t>> replies;
    for (const Reply& r : script) {
      replies.push_back(r.ints);
      want = std::max(want, r.want_waits);
    }
    fe.On({21}, replies);
    fe.Start();
    ResetForShortRun();
    test::MinimalCaseFolder folder;
    const test::Captured got = RunEngineMain();
    const std::vector<Bytes> sent = fe.Stop();
    EXPECT_FALSE(got.stopped);
    EXPECT_EQ(GETPROCRANK(), 2);
    EXPECT_EQ(GETNRUNS(), 1);
    EXPECT_EQ(GETCURRUN(), 2);
    int waits = 0;
    for (const Bytes& m : sent)
      if (Ints(m) == std::vector<std::int32_t>{21}) ++waits;
    EXPECT_EQ(waits, want);
  }
}

TEST_F(ConnectedTest, FatalStopOnAClosedLinkStillEnds) {
  peer_.Close();
  auto got = Capture([] { ABORTRUN("FE_RECV", 0); });
  EXPECT_TRUE(got.stopped);
  EXPECT_EQ(got.status, 2000);
}

}  // namespace
}  // namespace kalvo
