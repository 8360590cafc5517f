// The engine's link routines over the front-end connection, and the small
// services (bit fields, host name, sleeping, text conversions).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "base/fatal.hpp"
#include "host/exchange.hpp"
#include "host/link.hpp"
#include "host/link_state.hpp"
#include "host/msgbus.hpp"
#include "peer_util.hpp"
#include "tools/msgbus/bus_peer.hpp"

namespace kalvo {
namespace {

using Bytes = std::vector<unsigned char>;

TEST(GetBits, FieldsOfAWord) {
  struct Case {
    std::int32_t value, shift, width, expected;
  };
  const Case cases[] = {
      {-256, 4, 8, 240},                 // arithmetic shift, then the low 8 bits
      {-256, 4, 0, 0},                   // width 0
      {0x12345678, 8, 8, 0x56},
      {0x12345678, 40, 8, 0x56},         // shift taken mod 32
      {0x12345678, 0, 32, 0},            // width 32 is width 0
      {-1, 28, 4, 15},
      {0x09010003, 24, 7, 9},            // kind of a typed address
      {0x09010003, 16, 8, 1},            // its electrical subsystem
      {0x09010003, 0, 16, 3},            // its node
      {0x7FFFFFFF, 0, 31, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GET_BITS(c.value, c.shift, c.width), c.expected)
        << c.value << " " << c.shift << " " << c.width;
  }
}

TEST(TextConversions, FromPaddedText) {
  const char padded[] = {'a', 'b', ' ', ' ', 'x'};
  EXPECT_EQ(FromPaddedText(padded, 4), "ab");       // all 4 taken: blanks trimmed
  EXPECT_EQ(FromPaddedText("ab  \0zz", 7), "ab  ");  // stopped at a NUL: kept
  EXPECT_EQ(FromPaddedText("whole text  ", 0), "whole text  ");
  EXPECT_EQ(FromPaddedText("    ", 4), "");
  char out[4];
  FromPaddedText(out, sizeof out, "abcdef", 6);
  EXPECT_STREQ(out, "abc");
}

TEST(TextConversions, ToPaddedText) {
  char out[8];
  std::memset(out, '#', sizeof out);
  ToPaddedText(out, "ab", 5);
  EXPECT_EQ(std::string(out, 8), "ab   ###");
  std::memset(out, '#', sizeof out);
  ToPaddedText(out, "abcdefgh", 5);
  EXPECT_EQ(std::string(out, 8), "abcde###");
  ToPaddedText(out, "xy", 0);
  EXPECT_STREQ(out, "xy");
}

TEST(Services, HostNameWrittenWithoutTerminatorOrFill) {
  char expected[256] = {};
  ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
  const std::size_t n = strnlen(expected, 15);
  char out[17];
  std::memset(out, '#', sizeof out);
  GET_HOSTNAME(out);
  EXPECT_EQ(std::string(out, n), std::string(expected, n));
  for (std::size_t i = n; i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << i;
  FixedText<16> name;
  GET_HOSTNAME(name);
  EXPECT_EQ(name.str(), std::string(expected, n));
}

TEST(Services, SleepWaitsTheTimeAsked) {
  auto start = std::chrono::steady_clock::now();
  SLEEP_MS(60);
  SLEEP_MS(0);
  SLEEP_MS(-5);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 60.0);
  // Well under the 60 s of a sleep that took its time in seconds; a
  // negative time read as an unsigned one would not end at all.
  EXPECT_LT(ms, 20000.0);
}

TEST(FrontEndLink, UnconnectedRoutinesDoNothing) {
  ReleaseLinkState();
  FE_PUT_INT(0, 1);
  FE_PUT_STR(0, "x");
  FE_SEND(0);
  std::int32_t i = 5;
  double r = 5;
  FE_GET_INT(0, i);
  FE_GET_REAL(0, r);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(r, 0.0);
  char s[4] = {'#', '#', '#', '#'};
  FE_GET_STR(0, 4, s);
  EXPECT_EQ(std::string(s, 4), "    ");
  EXPECT_FALSE(FE_RECV(0, 1));
  EXPECT_FALSE(FE_POLL(0));
}

// The engine's front end installed on a socket pair; the test is the front
// end, writing and reading raw bytes (same byte order).
class FrontEndFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ex = std::make_unique<ExchangeTcp>();
    peer_.Attach(*ex);
    ex->Handshake(false);
    SetFrontEnd(std::move(ex));
    peer_.Write(test::HandshakeBytes(false));
  }
  void TearDown() override { ReleaseLinkState(); }
  void SendToEngine(const Bytes& body) { peer_.Write(test::Framed(body, false)); }
  Bytes FromEngine() {
    auto len = peer_.Read(4);
    if (len.size() < 4) return {};
    return peer_.Read(static_cast<std::size_t>(test::ReadInt(len.data(), false)) - 4);
  }
  test::RawPeer peer_;
};

TEST_F(FrontEndFixture, PutsAndSend) {
  FE_PUT_BYTE(0, 0xFF);
  FE_PUT_INT(0, -3);
  FE_PUT_CPLX(0, 1.5, -2.0);
  FE_PUT_RTEXT(0, 3.14159265);
  FE_PUT_RTEXT(0, 1e-7);
  FE_PUT_STR(0, std::string_view("ab\0cd", 5));
  FE_PUT_STR(1, "ignored: no such link");
  FE_SEND(0);
  Bytes m = FromEngine();
  ASSERT_EQ(m.size(), 4u + 4 + 16 + 6 + 6 + 3);
  EXPECT_EQ(test::ReadInt(&m[0], false), 255);
  EXPECT_EQ(test::ReadInt(&m[4], false), -3);
  EXPECT_EQ(test::ReadReal(&m[8], false), 1.5);
  EXPECT_EQ(test::ReadReal(&m[16], false), -2.0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&m[24]), 6), std::string("3.142\0", 6));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&m[30]), 6), std::string("1e-07\0", 6));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&m[36]), 3), std::string("ab\0", 3));
}

TEST_F(FrontEndFixture, LongStringsAreCutTo511) {
  FE_PUT_STR(0, std::string(600, 'm'));
  FE_SEND(0);
  Bytes m = FromEngine();
  ASSERT_EQ(m.size(), 512u);
  EXPECT_EQ(m[510], 'm');
  EXPECT_EQ(m[511], 0);
}

TEST_F(FrontEndFixture, GetsAndPaddedStrings) {
  Bytes body;
  test::AppendInt(body, 17, false);
  test::AppendReal(body, 0.25, false);
  test::AppendReal(body, -0.5, false);
  test::AppendText(body, "abc");
  test::AppendText(body, "abcdefghijklmno");
  test::AppendReal(body, 2.0, false);
  SendToEngine(body);
  ASSERT_TRUE(FE_RECV(0, 1));
  std::int32_t i = 0;
  double r = 0, re = 0, im = 0;
  FE_GET_INT(0, i);
  FE_GET_CPLX(0, re, im);
  char s[12];
  std::memset(s, '#', sizeof s);
  FE_GET_STR(0, 10, s);
  EXPECT_EQ(std::string(s, 12), "abc       ##");
  FixedText<10> t;
  FE_GET_STR(0, t);
  EXPECT_EQ(std::string(t.view()), "abcdefghij");
  FE_GET_REAL(0, r);
  EXPECT_EQ(i, 17);
  EXPECT_EQ(re, 0.25);
  EXPECT_EQ(im, -0.5);
  EXPECT_EQ(r, 2.0);
}

TEST_F(FrontEndFixture, ReceiveWithoutBlockingAndPoll) {
  EXPECT_FALSE(FE_RECV(0, 0));  // the handshake alone is no message
  EXPECT_FALSE(FE_POLL(0));
  Bytes body;
  test::AppendInt(body, 1, false);
  SendToEngine(body);
  test::PollFor([] { return FE_POLL(0); });
  EXPECT_TRUE(FE_RECV(0, 0));
}

TEST_F(FrontEndFixture, ClosedLinkEndsTheRunInsteadOfWaiting) {
  peer_.Close();
  auto start = std::chrono::steady_clock::now();
  int status = -1;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  try {
    FE_RECV(0, 1);
  } catch (const FatalStop& e) {
    status = e.status();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2000);
  // Counted from the call on the link already closed. A receive that did
  // not see the closure would not come back at all: this link, like the
  // engine's, has no receive time-out.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
  EXPECT_EQ(err, "Exchange Error: Unexpected closure of transport mechanism.");
  EXPECT_NE(out.find("The connection to the front end is closed"), std::string::npos);
  EXPECT_NE(out.find("FE_RECV"), std::string::npos);
  // Polling the dead link ends the run as well.
  testing::internal::CaptureStdout();
  EXPECT_THROW(FE_POLL(0), FatalStop);
  testing::internal::GetCapturedStdout();
}

// The launcher's use of the bus: the plug-in connects, the engine talks over
// its front-end link, and the shutdown exchange of -999 ends the talk.
TEST(FrontEndOverBus, RecordsAndShutdownExchange) {
  ASSERT_TRUE(LoadBusLibrary(KALVO_MSGBUS_PLUGIN));
  msgbus::BusPeer bus;
  const int port = bus.Listen();
  ASSERT_GT(port, 0);
  ASSERT_EQ(BusInitialize(BusInitArguments("case", "localhost", port, 2)), 0);
  ASSERT_TRUE(bus.Accept(test::kPeerWaitMs));
  SetFrontEnd(std::make_unique<ExchangeVexlanServer>(0));
  msgbus::ExchangeBusPeer fe(bus);
  fe.SetReceiveTimeout(test::kPeerWaitMs);

  fe.PutInt(1).PutInt(10);  // grant ten steps
  fe.Send();
  ASSERT_TRUE(FE_RECV(0, 1));
  std::int32_t rec = 0, n = 0;
  FE_GET_INT(0, rec);
  FE_GET_INT(0, n);
  EXPECT_EQ(rec, 1);
  EXPECT_EQ(n, 10);

  FE_PUT_INT(0, 4);
  FE_PUT_INT(0, 10);
  FE_PUT_REAL(0, 0.5);
  FE_SEND(0);
  ASSERT_TRUE(fe.Receive(true));
  double t = 0;
  fe.GetInt(rec).GetInt(n).GetDouble(t);
  EXPECT_EQ(rec, 4);
  EXPECT_EQ(t, 0.5);

  // Shutdown: the engine sends -999 and discards messages until -999.
  FE_PUT_INT(0, -999);
  FE_SEND(0);
  ASSERT_TRUE(fe.Receive(true));
  fe.GetInt(rec);
  EXPECT_EQ(rec, -999);
  fe.PutInt(3);
  fe.Send();
  fe.PutInt(-999);
  fe.Send();
  Exchange* engine = GetFrontEnd();
  int discarded = 0;
  for (;;) {
    ASSERT_TRUE(engine->Receive(true));
    engine->GetInt(rec);
    if (rec == -999) break;
    ++discarded;
  }
  EXPECT_EQ(discarded, 1);
  BusFinalize();
  ReleaseLinkState();
  UnloadBusLibrary();
}

}  // namespace
}  // namespace kalvo
