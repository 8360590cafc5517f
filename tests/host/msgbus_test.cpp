// The message-bus path through the project's plug-in: loading, initialisation,
// whole messages both ways, and a bus whose other side goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "host/exchange.hpp"
#include "host/link_error.hpp"
#include "host/msgbus.hpp"
#include "peer_util.hpp"
#include "tests/common/ports.hpp"
#include "tools/msgbus/bus_peer.hpp"

namespace kalvo {
namespace {

using msgbus::BusPeer;
using msgbus::Channel;
using msgbus::ExchangeBusPeer;

// The plug-in loaded and connected to a BusPeer.
class BusFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadBusLibrary(KALVO_MSGBUS_PLUGIN));
    port_ = bus_.Listen();
    ASSERT_GT(port_, 0);
    ASSERT_EQ(BusInitialize(BusInitArguments("/opt/case/case.exe", "", port_, 17)), 0);
    ASSERT_TRUE(bus_.Accept(test::kPeerWaitMs));
  }
  void TearDown() override {
    if (BusLibraryLoaded()) BusFinalize();
    UnloadBusLibrary();
  }
  BusPeer bus_;
  int port_ = -1;
};

TEST(MsgBus, AllElevenEntryPointsMustResolve) {
  EXPECT_TRUE(LoadBusLibrary(KALVO_MSGBUS_PLUGIN));
  EXPECT_TRUE(BusLibraryLoaded());
  // A library without the entry points, and a path that does not exist.
  EXPECT_FALSE(LoadBusLibrary("libm.so.6"));
  EXPECT_FALSE(BusLibraryLoaded());
  EXPECT_FALSE(LoadBusLibrary("/nonexistent/libbus.so"));
  EXPECT_FALSE(LoadBusLibrary(""));
  // Why, for the launcher's message: the loader's own words without the
  // path, or every entry point that is missing.
  struct Row {
    const char* path;
    const char* reason;
  };
  for (const Row& row : {Row{"/nonexistent/libbus.so", "cannot open shared object file: No such file or directory"},
                         Row{"", "no path given"},
                         Row{"libm.so.6",
                             "entry point not found: Communication_Initialize, Communication_Finalize, "
                             "Communication_send_client, Communication_recv_client, Communication_peek_client, "
                             "Communication_send_server, Communication_recv_server, Communication_peek_server, "
                             "Communication_send_other, Communication_recv_other, Communication_peek_other"}}) {
    std::string reason;
    EXPECT_FALSE(LoadBusLibrary(row.path, &reason));
    EXPECT_EQ(reason, row.reason) << row.path;
  }
  std::string untouched = "unchanged";
  EXPECT_TRUE(LoadBusLibrary(KALVO_MSGBUS_PLUGIN, &untouched));
  EXPECT_EQ(untouched, "unchanged");
  UnloadBusLibrary();
}

TEST(MsgBus, CallsWithoutTheLibraryRaiseDllNotLoaded) {
  UnloadBusLibrary();
  try {
    BusInitialize(BusInitArguments("p", "", 1, 0));
    FAIL() << "no error raised";
  } catch (const LinkError& e) {
    EXPECT_STREQ(e.what(), "DLL Not Loaded");
  }
  ExchangeVexlanServer fe(0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(fe.Receive(false));
  fe.PutInt(1);
  fe.Send();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(0, 30), "Exchange Error: DLL Not Loaded");
}

TEST(MsgBus, InitialisationArgumentsAndFailures) {
  const auto args = BusInitArguments(std::string(300, 'p'), "", 4000, 3);
  ASSERT_EQ(args.size(), 9u);
  EXPECT_EQ(args[0].size(), 259u);
  EXPECT_EQ(args[1], "/API");
  EXPECT_EQ(args[2], "TCP");
  EXPECT_EQ(args[3], "/HOST");
  EXPECT_EQ(args[4], "localhost");
  EXPECT_EQ(args[5], "/PORT");
  EXPECT_EQ(args[6], "4000");
  EXPECT_EQ(args[7], "/ID");
  EXPECT_EQ(args[8], "3");

  ASSERT_TRUE(LoadBusLibrary(KALVO_MSGBUS_PLUGIN));
  // Bad arguments give 1; nothing listening gives 2 (both are failures).
  EXPECT_EQ(BusInitialize(BusInitArguments("p", "", 0, 0)), 1);
  EXPECT_EQ(BusInitialize(BusInitArguments("p", "no.such.host", 4000, 0)), 1);
  // A port on which nothing listens, reserved for this test (a port the
  // system gave out and let go could be another test's listener by now).
  const int closed_port = test::ReservePorts(1);
  ASSERT_GT(closed_port, 0);
  EXPECT_EQ(BusInitialize(BusInitArguments("p", "", closed_port, 0)), 2);
  UnloadBusLibrary();
}

TEST_F(BusFixture, HelloCarriesTheInstanceId) { EXPECT_EQ(bus_.instance_id(), 17); }

TEST_F(BusFixture, WholeMessagesWithoutLengthWordBothWays) {
  ExchangeVexlanServer engine(0);
  ExchangeBusPeer fe(bus_);
  fe.SetReceiveTimeout(test::kPeerWaitMs);

  EXPECT_FALSE(engine.Receive(false));
  EXPECT_FALSE(engine.Poll());
  EXPECT_LT(engine.BytesAvailable(), 0);

  fe.PutInt(9).PutDouble(0.02).PutString("case1");
  fe.Send();
  // Wait (bounded) for the message to arrive.
  test::PollFor([&] { return engine.Poll(); });
  EXPECT_EQ(engine.BytesAvailable(), 4 + 8 + 6);
  ASSERT_TRUE(engine.Receive(true));
  EXPECT_FALSE(engine.swap());
  EXPECT_EQ(engine.read_position(), 0);
  std::int32_t i = 0;
  double r = 0;
  std::string s;
  engine.GetInt(i).GetDouble(r).GetString(s);
  EXPECT_EQ(i, 9);
  EXPECT_EQ(r, 0.02);
  EXPECT_EQ(s, "case1");
  EXPECT_EQ(engine.Remaining(), 0);

  engine.PutInt(4).PutInt(0).PutDouble(0.0);
  engine.Send();
  EXPECT_EQ(engine.send_position(), 0);
  ASSERT_TRUE(fe.Receive(true));
  EXPECT_EQ(fe.message_end(), 16);  // no length word
  fe.GetInt(i);
  EXPECT_EQ(i, 4);
}

TEST_F(BusFixture, ClientChannelsAreKeyedByPeerId) {
  char out[] = "line";
  EXPECT_EQ(BusSendClient(7, out, 4, 0), 1);
  msgbus::Frame f;
  ASSERT_EQ(bus_.Receive(f, test::kPeerWaitMs), BusPeer::Result::kFrame);
  EXPECT_EQ(f.channel, Channel::kClient);
  EXPECT_EQ(f.id, 7);
  EXPECT_EQ(std::string(f.data.begin(), f.data.end()), "line");

  EXPECT_EQ(BusPeekClient(8, nullptr, 0, 1), KALVO_BUS_NOTHING);
  ASSERT_TRUE(bus_.Send(Channel::kClient, 8, "abcdef", 6));
  int size = KALVO_BUS_NOTHING;
  test::PollFor([&] { return (size = BusPeekClient(8, nullptr, 0, 1)) >= 0; });
  ASSERT_EQ(size, 6);
  EXPECT_EQ(BusPeekClient(7, nullptr, 0, 1), KALVO_BUS_NOTHING);  // other peers see nothing
  char small[3];
  EXPECT_EQ(BusRecvClient(8, small, 3, 0), KALVO_BUS_SMALL_BUFFER);  // stays queued
  char in[16];
  EXPECT_EQ(BusRecvClient(8, in, sizeof in, 0), 6);
  EXPECT_EQ(std::string(in, 6), "abcdef");
}

TEST_F(BusFixture, ClosedBusEndsABlockingReceive) {
  using Clock = std::chrono::steady_clock;
  ExchangeVexlanServer engine(0);
  Clock::time_point closed;
  auto closer = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    closed = Clock::now();  // a moment before the close
    bus_.Close();
  });
  testing::internal::CaptureStderr();
  engine.SetReceiveTimeout(30000);  // a guard only: closure must end the wait first
  const bool got = engine.Receive(true);
  const Clock::time_point returned = Clock::now();
  closer.get();
  EXPECT_FALSE(got);
  EXPECT_FALSE(engine.timed_out());
  // Counted from the close: well under the 30 s guard that a receive which
  // does not see the closure would wait for.
  EXPECT_LT(std::chrono::duration<double>(returned - closed).count(), 10.0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Exchange Error: Unexpected closure of transport mechanism.");
  EXPECT_TRUE(engine.IsClosed());
  EXPECT_FALSE(engine.Receive(true));
}

TEST_F(BusFixture, MessagesSentBeforeClosingAreStillDelivered) {
  ExchangeVexlanServer engine(0);
  ExchangeBusPeer fe(bus_);
  fe.PutInt(-999);
  fe.Send();
  bus_.Close();
  ASSERT_TRUE(engine.Receive(true));
  std::int32_t v = 0;
  engine.GetInt(v);
  EXPECT_EQ(v, -999);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(engine.Receive(true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Exchange Error: Unexpected closure of transport mechanism.");
}

}  // namespace
}  // namespace kalvo
