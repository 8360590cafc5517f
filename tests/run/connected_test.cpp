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
#include "s0.hpp"
#include "tests/host/peer_util.hpp"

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

class ConnectedTest : public test::RunTest {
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

  // The body of the next message, empty when none arrives in time.
  Bytes NextMessage(int timeout_ms = 3000) {
    Bytes len = peer_.Read(4, timeout_ms);
    if (len.size() < 4) return {};
    const std::int32_t n = test::ReadInt(len.data(), false);
    return peer_.Read(static_cast<std::size_t>(n - 4), timeout_ms);
  }
  static std::vector<std::int32_t> Ints(const Bytes& b) {
    std::vector<std::int32_t> v;
    for (std::size_t k = 0; k + 4 <= b.size(); k += 4) v.push_back(test::ReadInt(&b[k], false));
    return v;
  }

  test::RawPeer peer_;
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
  EXPECT_GE(waited, std::chrono::milliseconds(950));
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
  // The front end ends the start-up commands at once.
  Bytes end_setup;
  test::AppendInt(end_setup, 19, false);
  peer_.Write(test::Framed(end_setup, false));
  test::MinimalCaseFolder folder;
  auto got = Capture([&] { ENGINE_MAIN(report, connect, host, port, id); });
  EXPECT_FALSE(got.stopped);
  EXPECT_TRUE(CONNECTED);
  // No console date lines when connected: the banner comes first.
  ASSERT_FALSE(got.lines.empty());
  EXPECT_EQ(got.lines[0], " ****");
  EXPECT_EQ(Ints(NextMessage()), (std::vector<std::int32_t>{5, 5, 83, 3, 7, 2026}));
  EXPECT_EQ(Ints(NextMessage()), (std::vector<std::int32_t>{5, 5, 84, 23, 59, 59}));
  EXPECT_EQ(Ints(NextMessage()), (std::vector<std::int32_t>{5, 5, 85, 0, 0, 0}));
  EXPECT_EQ(Ints(NextMessage()), (std::vector<std::int32_t>{5, 5, 87, 0, 0, 0}));
  const std::vector<std::int32_t> cpu = Ints(NextMessage());
  ASSERT_EQ(cpu.size(), 7u);
  EXPECT_EQ(std::vector<std::int32_t>(cpu.begin(), cpu.begin() + 3),
            (std::vector<std::int32_t>{5, 5, 86}));
  EXPECT_TRUE(NextMessage(200).empty());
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
    // The start-up commands make this process rank 2 of 2, then end.
    for (const std::vector<std::int32_t>& command :
         {std::vector<std::int32_t>{26, 1, 2, 2}, std::vector<std::int32_t>{19}}) {
      Bytes body;
      for (std::int32_t v : command) test::AppendInt(body, v, false);
      peer_.Write(test::Framed(body, false));
    }
    int want = 0;
    for (const Reply& r : script) {
      Bytes body;
      for (std::int32_t v : r.ints) test::AppendInt(body, v, false);
      peer_.Write(test::Framed(body, false));
      want = std::max(want, r.want_waits);
    }
    RESET_ENGINE_STATE();
    DELT = 50e-6;
    FINTIM = 0.001;
    std::int8_t report = 0, connect = 1;
    std::string host;
    std::int32_t port = 0, id = 1;
    test::MinimalCaseFolder folder;
  auto got = Capture([&] { ENGINE_MAIN(report, connect, host, port, id); });
    EXPECT_FALSE(got.stopped);
    EXPECT_EQ(GETPROCRANK(), 2);
    EXPECT_EQ(GETNRUNS(), 1);
    EXPECT_EQ(GETCURRUN(), 2);
    std::vector<std::vector<std::int32_t>> sent;
    for (Bytes m = NextMessage(300); !m.empty(); m = NextMessage(300)) sent.push_back(Ints(m));
    int waits = 0;
    for (const auto& m : sent)
      if (m == std::vector<std::int32_t>{21}) ++waits;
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
