// The TCP exchange: handshake in both byte orders, typed values, framing,
// format errors, malformed and closing peers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <future>
#include <ostream>
#include <string>
#include <thread>

#include "host/exchange.hpp"
#include "host/link_error.hpp"
#include "peer_util.hpp"
#include "tests/common/ports.hpp"

namespace kalvo {
namespace {

using test::AppendInt;
using test::AppendReal;
using test::AppendText;
using test::Framed;
using test::HandshakeBytes;
using test::RawPeer;

using Bytes = std::vector<unsigned char>;

// A client exchange on a socket pair, expecting the far end's handshake.
struct ClientOnPair {
  RawPeer peer;
  ExchangeTcp ex;
  ClientOnPair() {
    peer.Attach(ex);
    ex.Handshake(false);
  }
};

TEST(ExchangeTcp, ServerHandshakeBytesOfALittleEndianSender) {
  RawPeer peer;
  ExchangeTcp server;
  peer.Attach(server);
  server.Handshake(true);
  const Bytes expected = {0x78, 0x56, 0x34, 0x12, 0xEA, 0x2E, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40};
  EXPECT_EQ(peer.Read(12), expected);
  EXPECT_FALSE(server.swap());
  EXPECT_TRUE(server.handshake_done());
}

TEST(ExchangeTcp, ServerHandshakeInReversedOrderForTestFrontEnds) {
  RawPeer peer;
  ExchangeTcp server;
  peer.Attach(server);
  server.SetPeerOrderReversed(true);
  server.Handshake(true);
  const Bytes expected = {0x12, 0x34, 0x56, 0x78, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2E, 0xEA};
  EXPECT_EQ(peer.Read(12), expected);
  EXPECT_TRUE(server.swap());
}

// A peer of either byte order: every 4- and 8-byte value, the length word
// included, is reversed for a big-endian peer; strings never are.
class ExchangeByteOrder : public ::testing::TestWithParam<bool> {};

TEST_P(ExchangeByteOrder, TypedValuesBothWays) {
  const bool big = GetParam();
  ClientOnPair c;
  Bytes body;
  AppendInt(body, -123456789, big);
  AppendReal(body, -2.5e-7, big);
  AppendText(body, "Station  ");
  AppendInt(body, 42, big);
  Bytes wire = HandshakeBytes(big);
  Bytes msg = Framed(body, big);
  wire.insert(wire.end(), msg.begin(), msg.end());
  c.peer.Write(wire);

  ASSERT_TRUE(c.ex.Receive(true));
  EXPECT_EQ(c.ex.swap(), big);
  EXPECT_EQ(c.ex.read_position(), 4);
  std::int32_t i = 0, j = 0;
  double r = 0;
  std::string s;
  c.ex.GetInt(i).GetDouble(r).GetString(s).GetInt(j);
  EXPECT_EQ(i, -123456789);
  EXPECT_EQ(r, -2.5e-7);
  EXPECT_EQ(s, "Station  ");
  EXPECT_EQ(j, 42);
  EXPECT_EQ(c.ex.Remaining(), 0);

  c.ex.PutInt(7).PutDouble(0.125).PutString("abc").PutInt(-1);
  c.ex.Send();
  const std::size_t n = 4 + 4 + 8 + 4 + 4;
  Bytes got = c.peer.Read(n);
  ASSERT_EQ(got.size(), n);
  EXPECT_EQ(test::ReadInt(&got[0], big), static_cast<std::int32_t>(n));
  EXPECT_EQ(test::ReadInt(&got[4], big), 7);
  EXPECT_EQ(test::ReadReal(&got[8], big), 0.125);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&got[16]), 4), std::string("abc\0", 4));
  EXPECT_EQ(test::ReadInt(&got[20], big), -1);
}

INSTANTIATE_TEST_SUITE_P(Orders, ExchangeByteOrder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndianPeer" : "SameOrderPeer"; });

TEST(ExchangeTcp, LoopbackConnectAcceptInBothOrders) {
  for (bool reversed : {false, true}) {
    ExchangeTcp server;
    const std::int32_t port = ExchangeBind(server, 0);
    ASSERT_GT(port, 0);
    ASSERT_EQ(server.Listen(1), 0);
    server.SetPeerOrderReversed(reversed);
    ExchangeTcp client;
    ASSERT_TRUE(client.Connect("LocalHost", port));
    ASSERT_TRUE(server.AcceptWithin(test::kPeerWaitMs));

    server.PutInt(9).PutString("hello").PutDouble(1e300);
    server.Send();
    ASSERT_TRUE(client.Receive(true));
    EXPECT_EQ(client.swap(), reversed);
    std::int32_t i = 0;
    std::string s;
    double r = 0;
    client.GetInt(i).GetString(s).GetDouble(r);
    EXPECT_EQ(i, 9);
    EXPECT_EQ(s, "hello");
    EXPECT_EQ(r, 1e300);

    client.PutInt(-999);
    client.Send();
    ASSERT_TRUE(server.Receive(true));
    server.GetInt(i);
    EXPECT_EQ(i, -999);
  }
}

struct KeyCase {
  std::int32_t key;
  const char* text;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << std::hex << "0x" << c.key; }

class ExchangeBadKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ExchangeBadKey, IsReportedAndTheLinkIsGivenUp) {
  ClientOnPair c;
  Bytes wire = HandshakeBytes(false, GetParam().key);
  Bytes msg = Framed({1, 0, 0, 0}, false);
  wire.insert(wire.end(), msg.begin(), msg.end());
  c.peer.Write(wire);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(c.ex.Receive(true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("Exchange Error: ") + GetParam().text);
  EXPECT_FALSE(c.ex.handshake_done());
  EXPECT_TRUE(c.ex.IsClosed());
  EXPECT_FALSE(c.ex.Receive(true));  // at once, nothing reported again
}

INSTANTIATE_TEST_SUITE_P(Keys, ExchangeBadKey,
                         ::testing::Values(KeyCase{0x56781234, "Word reversal not supported"},
                                           KeyCase{0x34127856, "Word-byte reversal not supported"},
                                           KeyCase{0x12345677, "Bad key value received."},
                                           KeyCase{0, "Bad key value received."}),
                         [](const auto& info) { return "Key" + std::to_string(info.index); });

TEST(ExchangeTcp, HandshakeRealTolerance) {
  for (double delta : {1e-12, -1e-12, 1e-10, -1e-10}) {
    ClientOnPair c;
    Bytes body;
    AppendInt(body, 77, false);
    Bytes wire = HandshakeBytes(false, 0x12345678, 3.14159265359 + delta);
    Bytes msg = Framed(body, false);
    wire.insert(wire.end(), msg.begin(), msg.end());
    c.peer.Write(wire);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(c.ex.Receive(true)) << delta;
    const std::string err = testing::internal::GetCapturedStderr();
    if (std::fabs(delta) > 1e-11) {
      EXPECT_EQ(err, "Exchange Error: Bad floating point format") << delta;
    } else {
      EXPECT_EQ(err, "") << delta;
    }
    // The link still carries messages.
    EXPECT_TRUE(c.ex.handshake_done());
    std::int32_t v = 0;
    c.ex.GetInt(v);
    EXPECT_EQ(v, 77);
  }
}

TEST(ExchangeTcp, HalfAMessageWithoutBlockingIsKept) {
  ClientOnPair c;
  Bytes body;
  AppendInt(body, 5, false);
  AppendReal(body, 6.5, false);
  Bytes msg = Framed(body, false);
  Bytes first = HandshakeBytes(false);
  first.insert(first.end(), msg.begin(), msg.begin() + 7);
  c.peer.Write(first);
  EXPECT_FALSE(c.ex.Receive(false));
  EXPECT_FALSE(c.ex.Receive(false));
  c.peer.Write(Bytes(msg.begin() + 7, msg.end()));
  ASSERT_TRUE(c.ex.Receive(false));
  EXPECT_EQ(c.ex.read_position(), 4);
  std::int32_t i = 0;
  double r = 0;
  c.ex.GetInt(i).GetDouble(r);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(r, 6.5);
  EXPECT_FALSE(c.ex.Receive(false));  // nothing more waiting
}

TEST(ExchangeTcp, EmptyMessagesBothWays) {
  ClientOnPair c;
  Bytes wire = HandshakeBytes(false);
  Bytes empty = Framed({}, false);
  wire.insert(wire.end(), empty.begin(), empty.end());
  Bytes next;
  AppendInt(next, 3, false);
  Bytes msg = Framed(next, false);
  wire.insert(wire.end(), msg.begin(), msg.end());
  c.peer.Write(wire);
  ASSERT_TRUE(c.ex.Receive(true));
  EXPECT_EQ(c.ex.Remaining(), 0);
  ASSERT_TRUE(c.ex.Receive(true));
  std::int32_t v = 0;
  c.ex.GetInt(v);
  EXPECT_EQ(v, 3);

  c.ex.Send();  // only the length word, the value 4
  Bytes got = c.peer.Read(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(test::ReadInt(got.data(), false), 4);
}

TEST(ExchangeTcp, BadLengthWordGivesUpTheLink) {
  for (std::int32_t length : {3, 0, -8, 0x7fffffff}) {
    ClientOnPair c;
    Bytes wire = HandshakeBytes(false);
    AppendInt(wire, length, false);
    c.peer.Write(wire);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.ex.Receive(true)) << length;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Exchange Error: Bad message length received.")
        << length;
    EXPECT_TRUE(c.ex.IsClosed());
  }
}

TEST(ExchangeTcp, ReadsStayInsideTheMessage) {
  ClientOnPair c;
  Bytes body;
  AppendText(body, std::string(600, 'x'));
  AppendInt(body, 11, false);
  AppendText(body, "no terminator");
  body.pop_back();
  Bytes wire = HandshakeBytes(false);
  Bytes msg = Framed(body, false);
  wire.insert(wire.end(), msg.begin(), msg.end());
  c.peer.Write(wire);
  ASSERT_TRUE(c.ex.Receive(true));

  char text[512];
  c.ex.GetString(text, sizeof text);  // cut to 511, position behind the NUL
  EXPECT_EQ(std::string(text), std::string(511, 'x'));
  std::int32_t v = 0;
  c.ex.GetInt(v);
  EXPECT_EQ(v, 11);

  testing::internal::CaptureStderr();
  std::string s;
  c.ex.GetString(s);
  EXPECT_EQ(s, "no terminator");
  double r = 99;
  c.ex.GetDouble(r);
  EXPECT_EQ(r, 0.0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unterminated string in the received message."), std::string::npos);
  EXPECT_NE(err.find("Value read beyond the end of the received message."), std::string::npos);
}

TEST(ExchangeTcp, ClosingPeerEndsABlockingReceive) {
  using Clock = std::chrono::steady_clock;
  ClientOnPair c;
  Bytes wire = HandshakeBytes(false);
  Bytes half = Framed({1, 2, 3, 4, 5, 6, 7, 8}, false);
  wire.insert(wire.end(), half.begin(), half.begin() + 6);
  c.peer.Write(wire);
  testing::internal::CaptureStderr();
  // The receive runs in a thread that notes when it came back; the peer
  // closes its end 100 ms into the wait.
  Clock::time_point returned;
  auto f = std::async(std::launch::async, [&] {
    const bool got = c.ex.Receive(true);
    returned = Clock::now();
    return got;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const Clock::time_point closed = Clock::now();  // a moment before the close
  c.peer.Close();
  // A receive still blocked 30 s after the close is released by shutting
  // the socket down, so that a fault fails the test instead of hanging it.
  if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ::shutdown(c.ex.socket_fd(), SHUT_RDWR);
  }
  const bool result = f.get();
  EXPECT_FALSE(result);
  // Counted from the close: well under the 30 s after which a receive that
  // does not see the closure (no time-out is set: it would wait for ever)
  // is released by the shutdown above.
  EXPECT_LT(std::chrono::duration<double>(returned - closed).count(), 10.0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Exchange Error: Unexpected closure of transport mechanism.");
  EXPECT_TRUE(c.ex.IsClosed());
  // Later operations return at once and report nothing more.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(c.ex.Receive(true));
  EXPECT_FALSE(c.ex.Receive(false));
  EXPECT_FALSE(c.ex.Poll());
  c.ex.PutInt(1);
  c.ex.Send();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ExchangeTcp, ClosedPeerIsSeenByANonBlockingReceive) {
  ClientOnPair c;
  c.peer.Write(HandshakeBytes(false));
  c.peer.Close();
  EXPECT_TRUE(c.ex.Poll());  // end of stream counts as input
  testing::internal::CaptureStderr();
  EXPECT_FALSE(c.ex.Receive(false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Exchange Error: Unexpected closure of transport mechanism.");
  EXPECT_TRUE(c.ex.IsClosed());
}

TEST(ExchangeTcp, SendToAClosedPeerIsReportedOnce) {
  ClientOnPair c;
  c.peer.Close();
  testing::internal::CaptureStderr();
  c.ex.PutInt(1);
  c.ex.Send();
  c.ex.PutInt(2);
  c.ex.Send();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Exchange Error: Unexpected error at transport mechanism.");
  EXPECT_TRUE(c.ex.IsClosed());
  EXPECT_EQ(c.ex.send_position(), 4);
}

TEST(ExchangeTcp, ConnectFailures) {
  // A port on which nothing listens, reserved for this test: one that the
  // system gave out and this test let go could be another test's listening
  // port by now.
  const std::int32_t port = test::ReservePorts(1);
  ASSERT_GT(port, 0);
  ExchangeTcp client;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(client.Connect("127.0.0.1", port));
  EXPECT_EQ(errno, ECONNREFUSED);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("connect function failed with error: "), std::string::npos);
  EXPECT_NE(out.find("Exchange::Connect:Connection Refused: "), std::string::npos);

  // Host names other than localhost are not looked up.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(client.Connect("frontend.example", port));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Exchange::Connect: Cannot resolve address 'frontend.example'\n");
  EXPECT_EQ(client.socket_fd(), -1);
}

// A server binds every local IPv4 address (a peer on another machine can
// connect) unless a host names one: "localhost" for loopback alone, as the
// test front end listens.
TEST(ExchangeTcp, ServersBindEveryLocalAddressUnlessAHostIsGiven) {
  auto bound_address = [](const ExchangeTcp& ex) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(ex.socket_fd(), reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohl(sa.sin_addr.s_addr);
  };
  ExchangeTcp a, b, c, d;
  ASSERT_GT(ExchangeBind(a, 0), 0);
  EXPECT_EQ(bound_address(a), INADDR_ANY);
  ASSERT_GT(ExchangeBind(b, 0, "localhost"), 0);
  EXPECT_EQ(bound_address(b), INADDR_LOOPBACK);
  ASSERT_GT(ExchangeBind(c, 0, "*"), 0);
  EXPECT_EQ(bound_address(c), INADDR_ANY);
  EXPECT_EQ(ExchangeBind(d, 0, "frontend.example"), -1);
  EXPECT_EQ(d.socket_fd(), -1);
  EXPECT_EQ(d.Listen(1), -1);
  EXPECT_FALSE(d.AcceptWithin(50));
}

TEST(ExchangeTcp, BufferGrowthKeepsContents) {
  ExchangeBuffer b;
  EXPECT_EQ(b.capacity(), 4096);
  b.set_position(4090);
  b.Reserve(6);
  EXPECT_EQ(b.capacity(), 4096);  // fits exactly
  const char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  b.Write(data, 10, false);
  // Grown by doubling, so that a message built value by value is copied a
  // number of times that grows only with the logarithm of its length.
  EXPECT_EQ(b.capacity(), 2 * 4096);
  b.set_position(4090);
  char back[10];
  b.Read(back, 10, true);
  EXPECT_EQ(back[0], 10);
  EXPECT_EQ(back[9], 1);
  // Beyond the largest message the buffer refuses to grow.
  b.set_position(kExchangeMaxMessage);
  EXPECT_THROW(b.Reserve(1), LinkError);
  EXPECT_EQ(b.capacity(), 2 * 4096);
  // Near the largest message the doubling stops at it.
  b.set_position(kExchangeMaxMessage - 100);
  b.Reserve(100);
  EXPECT_EQ(b.capacity(), kExchangeMaxMessage + 16);
}

TEST(ExchangeTcp, SocketUsersCountsLiveObjects) {
  const std::int32_t before = gSocketUsers;
  {
    ExchangeTcp a, b;
    EXPECT_EQ(gSocketUsers, before + 2);
  }
  EXPECT_EQ(gSocketUsers, before);
}

}  // namespace
}  // namespace kalvo
