// Co-simulation channels: frames on the bus byte for byte, the received list
// read by time, short frames, index checks that stop the run, a peer that
// goes away, and a steady exchange that allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "host/cosim.hpp"
#include "host/msgbus.hpp"
#include "peer_util.hpp"
#include "tests/common/counting_new.hpp"
#include "tests/run/run_test_util.hpp"
#include "tools/msgbus/bus_peer.hpp"

namespace kalvo {
namespace {

using msgbus::BusPeer;
using msgbus::Frame;

std::vector<unsigned char> CosimFrame(std::uint32_t id, double time, std::vector<double> values,
                                      std::size_t cut = 0) {
  std::vector<unsigned char> f(12 + 8 * values.size());
  for (int i = 0; i < 4; ++i) f[static_cast<std::size_t>(i)] = static_cast<unsigned char>(id >> (24 - 8 * i));
  auto put = [&f](std::size_t at, double x) {
    std::uint64_t v = 0;
    std::memcpy(&v, &x, 8);
    for (int i = 0; i < 8; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (56 - 8 * i));
  };
  put(4, time);
  for (std::size_t k = 0; k < values.size(); ++k) put(12 + 8 * k, values[k]);
  f.resize(f.size() - cut);
  return f;
}

class Cosim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadBusLibrary(KALVO_MSGBUS_PLUGIN));
    const int port = bus_.Listen();
    ASSERT_GT(port, 0);
    ASSERT_EQ(BusInitialize(BusInitArguments("case", "", port, 3)), 0);
    ASSERT_TRUE(bus_.Accept(test::kPeerWaitMs));
  }
  void TearDown() override {
    gChannelManager.Clear();
    Cosimulation::SetReceiveTimeout(30000);
    if (BusLibraryLoaded()) BusFinalize();
    UnloadBusLibrary();
  }
  void PeerSends(const std::vector<unsigned char>& frame) {
    ASSERT_TRUE(bus_.Send(msgbus::Channel::kClient, 7, frame.data(), frame.size()));
  }
  BusPeer bus_;
};

TEST_F(Cosim, SendWritesBigEndianFramesAndZeroesTheValues) {
  COSIM_OPEN(7, 1, 2, 2);
  COSIM_SET(1, 0, 1.0);
  COSIM_SET(1, 1, 2.0);
  COSIM_SEND(1, 0.5);
  COSIM_SEND(1, 0.5);
  Frame f;
  ASSERT_EQ(bus_.Receive(f, test::kPeerWaitMs), BusPeer::Result::kFrame);
  EXPECT_EQ(f.channel, msgbus::Channel::kClient);
  EXPECT_EQ(f.id, 7);
  const std::vector<unsigned char> want = {
      0x00, 0x00, 0x00, 0x01, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0, 0x3F, 0xF0,
      0,    0,    0,    0,    0,    0,    0x40, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(f.data, want);
  ASSERT_EQ(bus_.Receive(f, test::kPeerWaitMs), BusPeer::Result::kFrame);
  EXPECT_EQ(f.data, CosimFrame(1, 0.5, {0.0, 0.0}));  // not set again: zeros
}

TEST_F(Cosim, ValuesAreReadForTheFirstMessageAtOrAfterTheTime) {
  COSIM_OPEN(7, 1, 1, 2);
  COSIM_OPEN(7, 1, 5, 5);  // the existing channel, unchanged
  EXPECT_EQ(gChannelManager.Find(1)->receive_count(), 2);
  PeerSends(CosimFrame(1, 0.1, {1.0, 10.0}));
  PeerSends(CosimFrame(2, 0.2, {99.0}));  // no such channel: dropped
  PeerSends(CosimFrame(1, 0.2, {2.0, 20.0}));
  PeerSends(CosimFrame(1, 0.3, {3.0, 30.0}));
  double v = 0.0;
  COSIM_GET(1, 0.2, 1, v);
  EXPECT_EQ(v, 20.0);
  Cosimulation::Channel& c = *gChannelManager.Find(1);
  // Frames are taken one at a time until one is at or after 0.2: the 0.1
  // message went back to the spare list and carries the 0.2 frame now.
  EXPECT_EQ(c.received_size(), 1);
  EXPECT_EQ(c.spare_size(), 0);
  COSIM_GET(1, 0.15, 0, v);
  EXPECT_EQ(v, 2.0);
  COSIM_GET(1, 0.25, 0, v);
  EXPECT_EQ(v, 3.0);
}

TEST_F(Cosim, ShortFrameIsIgnoredAndTheNextIsStored) {
  COSIM_OPEN(7, 1, 1, 2);
  PeerSends(CosimFrame(1, 0.1, {5.0, 6.0}, 1));  // 8 x 2 + 11 bytes
  PeerSends(CosimFrame(1, 0.1, {7.0, 8.0}));
  double v = 0.0;
  COSIM_GET(1, 0.1, 1, v);
  EXPECT_EQ(v, 8.0);
}

// Index checks stop the run naming the routine, before anything is
// received or written; an id without a channel does nothing.
TEST_F(Cosim, BadIndexStopsNamingTheRoutine) {
  COSIM_OPEN(7, 1, 2, 2);
  double v = -1.0;
  COSIM_GET(5, 0.0, 0, v);
  EXPECT_EQ(v, -1.0);
  struct Row {
    const char* routine;
    void (*call)();
  };
  for (const Row& row : {Row{"COSIM_GET", [] { double x = 0.0; COSIM_GET(1, 0.0, 2, x); }},
                         Row{"COSIM_GET", [] { double x = 0.0; COSIM_GET(1, 0.0, -1, x); }},
                         Row{"COSIM_SET", [] { COSIM_SET(1, 2, 1.0); }},
                         Row{"COSIM_SET", [] { COSIM_SET(1, -1, 1.0); }}}) {
    const test::Captured out = test::Capture(row.call);
    EXPECT_TRUE(out.stopped) << row.routine;
    EXPECT_TRUE(out.has("Index out of bounds")) << out.all();
    EXPECT_TRUE(out.has(row.routine)) << out.all();
  }
  Frame f;
  EXPECT_EQ(bus_.Receive(f, 0), BusPeer::Result::kTimeout);
}

// A peer that goes away, or stays silent beyond the time-out: "No data
// received" and the stop naming COSIM_GET, never a hang.
TEST_F(Cosim, NoAnswerStopsTheRun) {
  COSIM_OPEN(7, 1, 1, 1);
  Cosimulation::SetReceiveTimeout(200);
  test::Captured out = test::Capture([] { double x = 0.0; COSIM_GET(1, 0.0, 0, x); });
  EXPECT_TRUE(out.stopped);
  EXPECT_TRUE(out.has("No data received")) << out.all();
  EXPECT_TRUE(out.has("COSIM_GET")) << out.all();
  bus_.Close();
  Cosimulation::SetReceiveTimeout(30000);
  out = test::Capture([] { double x = 0.0; COSIM_GET(1, 1.0, 0, x); });
  EXPECT_TRUE(out.stopped);
  EXPECT_TRUE(out.has("No data received")) << out.all();
}

// A frame whose time is not a finite number cannot be placed in time: it is
// dropped as it arrives, like a frame too short, wherever it comes, and the
// frames around it are read as if it had never been sent.
TEST_F(Cosim, FrameWithoutAFiniteTimeIsDropped) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
    SCOPED_TRACE(bad);
    COSIM_OPEN(7, 1, 1, 1);
    PeerSends(CosimFrame(1, bad, {99.0}));
    PeerSends(CosimFrame(1, 0.1, {1.0}));
    PeerSends(CosimFrame(1, bad, {98.0}));
    PeerSends(CosimFrame(1, 0.2, {2.0}));
    double v = 0.0;
    COSIM_GET(1, 0.1, 0, v);
    EXPECT_EQ(v, 1.0);
    COSIM_GET(1, 0.2, 0, v);
    EXPECT_EQ(v, 2.0);
    // Only the 0.2 message is held; the 0.1 message went back to the spare
    // list, and so nothing was made beyond the first spare message.
    const Cosimulation::Channel& c = *gChannelManager.Find(1);
    EXPECT_EQ(c.received_size(), 1);
    EXPECT_EQ(c.spare_size(), 0);
    gChannelManager.Clear();
  }
}

// A new run starts with empty received lists: frames stamped with the times
// of the run before are not read in it. The channels stay open, their
// messages going back to the spare lists.
TEST_F(Cosim, NewRunForgetsTheFramesOfTheRunBefore) {
  COSIM_OPEN(7, 1, 1, 1);
  COSIM_OPEN(7, 2, 1, 1);
  Cosimulation::Channel* one = gChannelManager.Find(1);
  PeerSends(CosimFrame(2, 1.5, {-4.0}));  // stored to channel 2 while 1 waits
  PeerSends(CosimFrame(1, 1.5, {4.0}));
  PeerSends(CosimFrame(1, 2.0, {5.0}));
  double v = 0.0;
  COSIM_GET(1, 2.0, 0, v);
  EXPECT_EQ(v, 5.0);
  // The 1.5 message went spare and was taken again for the 2.0 frame.
  ASSERT_EQ(one->received_size(), 1);
  ASSERT_EQ(one->spare_size(), 0);
  ASSERT_EQ(gChannelManager.Find(2)->received_size(), 1);

  COSIM_NEWRUN();
  EXPECT_EQ(gChannelManager.Find(1), one);
  EXPECT_EQ(one->received_size(), 0);
  EXPECT_EQ(one->spare_size(), 1);
  EXPECT_EQ(gChannelManager.Find(2)->received_size(), 0);
  EXPECT_EQ(gChannelManager.Find(2)->spare_size(), 1);
  PeerSends(CosimFrame(1, 0.0, {1.0}));
  PeerSends(CosimFrame(1, 0.5, {2.0}));
  COSIM_GET(1, 0.0, 0, v);
  EXPECT_EQ(v, 1.0);
  COSIM_GET(1, 0.5, 0, v);
  EXPECT_EQ(v, 2.0);
}

// The wait for a usable frame is counted from the start of COSIM_GET:
// a peer that keeps sending frames the channel cannot use does not keep
// the engine waiting beyond its limit.
TEST_F(Cosim, UnusableFramesDoNotProlongTheWait) {
  struct Row {
    const char* what;
    std::vector<unsigned char> frame;
  };
  const Row rows[] = {
      {"too short", CosimFrame(1, 2.0, {1.0}, 1)},
      {"no time", CosimFrame(1, std::numeric_limits<double>::quiet_NaN(), {1.0})},
      {"older than asked", CosimFrame(1, 0.5, {1.0})},
      {"another channel", CosimFrame(3, 2.0, {1.0})},
  };
  // The limit set for the wait. The peer sends until the wait is over, or
  // for kSendFor at most: longer than the engine's default limit of 30 s.
  constexpr auto kLimit = std::chrono::milliseconds(300);
  constexpr auto kSendFor = std::chrono::seconds(40);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    COSIM_OPEN(7, 1, 1, 1);
    Cosimulation::SetReceiveTimeout(kLimit.count());
    std::atomic<bool> stop{false};
    std::atomic<bool> sending{true};
    std::thread peer([&] {
      const auto end = std::chrono::steady_clock::now() + kSendFor;
      while (!stop && std::chrono::steady_clock::now() < end) {
        bus_.Send(msgbus::Channel::kClient, 7, row.frame.data(), row.frame.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      sending = false;
    });
    const auto start = std::chrono::steady_clock::now();
    const test::Captured out = test::Capture([] { double x = 0.0; COSIM_GET(1, 1.0, 0, x); });
    const auto waited = std::chrono::steady_clock::now() - start;
    const bool peerStillSending = sending;
    stop = true;
    peer.join();
    EXPECT_TRUE(out.stopped);
    EXPECT_TRUE(out.has("No data received")) << out.all();
    EXPECT_TRUE(out.has("COSIM_GET")) << out.all();
    // Ended by its own limit while frames were still coming.
    EXPECT_TRUE(peerStillSending);
    EXPECT_GE(waited, kLimit);
    // Counted from the call: well under the 30 s of a wait that ignored the
    // limit set and kept the default, and under the 40 s that a wait started
    // again by every frame would last.
    EXPECT_LT(waited, std::chrono::seconds(10));
    gChannelManager.Clear();
    // Whatever the peer sent meanwhile is not for the next row.
    while (BusPeekClient(7, nullptr, 0, 0) >= 0) {
      std::vector<unsigned char> junk(64);
      BusRecvClient(7, junk.data(), static_cast<int>(junk.size()), 0);
    }
  }
}

// Frames stored and read in a steady rhythm reuse the spare messages.
TEST(CosimChannel, SteadyExchangeAllocatesNothing) {
  Cosimulation::Channel c(7, 1, 3, 3);
  std::vector<std::vector<unsigned char>> frames;
  for (int k = 0; k < 200; ++k) frames.push_back(CosimFrame(1, 0.001 * k, {1.0 * k, 2.0, 3.0}));
  for (int k = 0; k < 4; ++k) c.Store(frames[static_cast<std::size_t>(k)].data(), frames[0].size());
  double sum = 0.0;
  long before = 0;
  for (int k = 4; k < 200; ++k) {
    if (k == 6) before = test::g_allocations;  // the spare list has filled
    c.Store(frames[static_cast<std::size_t>(k)].data(), frames[0].size());
    c.SetValue(1.0 * k, 0);
    sum += c.GetValue(0.001 * (k - 3), 0);
  }
  EXPECT_EQ(test::g_allocations, before);
  EXPECT_GT(sum, 0.0);
}

}  // namespace
}  // namespace kalvo
