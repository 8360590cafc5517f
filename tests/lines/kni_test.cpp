// A line shared between two engine processes: the kni_end case run twice in
// console mode, once with the server end (the line model, a source of 1.0
// behind 100 ohm) and once with the client end (an open node), joined over
// loopback TCP; a fake peer speaking the line messages for the malformed
// cases; the connected start with the test front end; and the bus channel
// sets in process.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/exchange.hpp"
#include "host/line_links.hpp"
#include "host/link_error.hpp"
#include "host/msgbus.hpp"
#include "include/orvenv3.hpp"
#include "tests/common/case_run.hpp"
#include "tests/tools/process_util.hpp"
#include "tools/msgbus/bus_peer.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kCase = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "kni_end";

// The map of one end; with signals above 0 the end sends that many control
// signals from CSCS(1) and receives as many into CSCR(1).
std::string MapText(int end_type, const std::string& finish = "3.0E-3",
                    const std::string& step = "50.0E-6", int signals = 0) {
  std::string map = test::ReadText(kCase / "server.map");
  auto replace = [&map](const std::string& from, const std::string& to) {
    const std::size_t at = map.find(from);
    if (at != std::string::npos) map.replace(at, from.size(), to);
  };
  replace("FINISH_TIME = 3.0E-3", "FINISH_TIME = " + finish);
  replace("TIME_STEP = 50.0E-6", "TIME_STEP = " + step);
  if (end_type == 2) replace("1 1 /\n1 1 0 0 0 0 /", "1 2 /\n1 1 0 0 0 0 /");
  if (signals > 0) {
    const std::string r = std::to_string(signals);
    replace("1 1 0 0 0 0 /", "1 1 1 " + r + " 1 " + r + " /");
    replace("OGBS = 1\n", "OGBS = 1\n CSCS = " + r + "\n CSCR = " + r + "\n");  // (a C in column 1 starts a comment)
  }
  return map;
}

// The folder of one end: its map (kni.map), its page and the line file.
void WriteEnd(const fs::path& dir, int end_type, const std::string& finish = "3.0E-3",
              const std::string& step = "50.0E-6", int signals = 0) {
  std::ofstream(dir / "kni.map") << MapText(end_type, finish, step, signals);
  if (end_type == 1) {
    fs::copy_file(kCase / "KniEnd.dta", dir / "KniEnd.dta");
  } else {
    std::ofstream(dir / "KniEnd.dta") << "DATADSD:\nDATADSO:\nENDPAGE:\n";
  }
  // One mode: 1.0 ms, 100 ohm, lossless, its history not relaxed.
  std::ofstream(dir / "kni1.tlo") << "1 0 0 0 50.0 50.0 100.0 1.0E-9 0.0 /\n0 0 1.0 100.0 0.0 0.0 1.0 /\n";
}

const std::string kProgram = (kCase / "kalvo_case_kni_end").string();

// The console answers of a study of as many runs as ports given, one port
// asked at the start of every run.
std::string ConsoleAnswers(const std::vector<int>& ports) {
  std::string text = "0\n0\nkni.map\n" + std::to_string(ports.size()) + "\n1\nkni\n0\n0\n";
  for (const int port : ports) text += std::to_string(port) + "\n";
  return text;
}

// One end in console mode; options: what follows "-v5 -standalone";
// each_poll as test::RunWithArguments takes it.
test::ConsoleRun RunConsoleEnd(const fs::path& dir, const std::vector<int>& ports,
                               const std::vector<std::string>& options, std::chrono::seconds limit = 60s,
                               const std::function<void(pid_t)>& each_poll = {}) {
  std::vector<std::string> args = {"-v5", "-standalone"};
  args.insert(args.end(), options.begin(), options.end());
  return test::RunWithArguments(kProgram, args, dir, ConsoleAnswers(ports), limit, each_poll);
}

test::ConsoleRun RunEnd(const fs::path& dir, int port, int timeout_s = 30) {
  return RunConsoleEnd(dir, {port}, {"-knitimeout", std::to_string(timeout_s)});
}

using Clock = std::chrono::steady_clock;

using testing_util::TextWatch;

// A console end run as RunConsoleEnd runs it, its console read every few
// milliseconds while it runs for the texts given.
struct WatchedRun {
  test::ConsoleRun run;
  TextWatch watch;
  Clock::time_point ended;  // when its exit was seen
};
WatchedRun RunWatchedEnd(const fs::path& dir, const std::vector<int>& ports, const std::vector<std::string>& options,
                         const std::vector<std::string>& texts, std::chrono::seconds limit = 60s) {
  // No console of an earlier run is read for this one's.
  std::error_code ignored;
  fs::remove(dir / "console.out", ignored);
  WatchedRun w{{}, TextWatch(dir / "console.out", texts), {}};
  w.run = RunConsoleEnd(dir, ports, options, limit, [&w](pid_t) { w.watch.Look(); });
  w.ended = Clock::now();
  // A text written just before the exit is read here.
  w.watch.Look();
  return w;
}

// How often the piece stands in the text.
std::size_t Occurrences(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

struct Sample {
  double t, v;
};

std::vector<Sample> Output(const fs::path& dir) {
  std::istringstream in(test::ReadText(dir / "kni_01.out"));
  std::vector<Sample> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream r(line);
    Sample s{};
    if (r >> s.t >> s.v) rows.push_back(s);
  }
  return rows;
}

// The values worked by hand of the two ends of the kni_end case run
// together, in the folders of the server end (a) and the client end (b):
// the server's node the divider 100 / (100 + 100) until the wave reflected
// at the open far end returns after 2 ms; the client's node nothing until
// the wave arrives after 1 ms, then twice the incident 0.5.
void ExpectLineValues(const fs::path& a, const fs::path& b) {
  const std::vector<Sample> va = Output(a), vb = Output(b);
  ASSERT_EQ(va.size(), 61u);
  ASSERT_EQ(vb.size(), 61u);
  for (const Sample& s : va) EXPECT_NEAR(s.v, s.t < 1.975e-3 ? 0.5 : 1.0, 1e-9) << "A at " << s.t;
  for (const Sample& s : vb) EXPECT_NEAR(s.v, s.t < 0.975e-3 ? 0.0 : 1.0, 1e-9) << "B at " << s.t;
}

// Runs the two ends at once, the first named starting first.
void RunBoth(const fs::path& a, const fs::path& b, int port, bool server_first, test::ConsoleRun& ra,
             test::ConsoleRun& rb) {
  const fs::path& first = server_first ? a : b;
  const fs::path& second = server_first ? b : a;
  test::ConsoleRun r1, r2;
  std::thread t([&] { r1 = RunEnd(first, port); });
  std::this_thread::sleep_for(300ms);
  r2 = RunEnd(second, port);
  t.join();
  ra = server_first ? r1 : r2;
  rb = server_first ? r2 : r1;
}

TEST(KniLine, TwoProcessesRunTheLineWhicheverStartsFirst) {
  for (const bool server_first : {true, false}) {
    SCOPED_TRACE(server_first ? "server first" : "client first");
    test::ScratchFolder a, b;
    WriteEnd(a.path(), 1);
    WriteEnd(b.path(), 2);
    test::ConsoleRun ra, rb;
    RunBoth(a.path(), b.path(), testing_util::ClosedPort(), server_first, ra, rb);
    ASSERT_EQ(ra.exit_code, 0) << ra.out;
    ASSERT_EQ(rb.exit_code, 0) << rb.out;
    EXPECT_NE(ra.out.find(" Enter port number for KNI server kni1"), std::string::npos) << ra.out;
    EXPECT_NE(rb.out.find(" Enter port number for KNI client kni1"), std::string::npos) << rb.out;
    ExpectLineValues(a.path(), b.path());
  }
}

// Finish times or time steps that differ: the server end stops naming
// KNI_INIT; the client stops too, once the server end's link has closed,
// with a message.
TEST(KniLine, DifferentRunSettingsStopBothEnds) {
  struct Row {
    const char* what;
    std::string finish, step;
  };
  const std::string mismatch = " ***ERROR** Projects linked with KNI lines have different\n"
                               " ***ERROR**  startup times, time steps or finish times.\n";
  const std::string client_stop = "KNI client end of line kni1";
  for (const Row& row : {Row{"finish time", "3.05E-3", "50.0E-6"}, Row{"time step", "3.0E-3", "50.000001E-6"}}) {
    SCOPED_TRACE(row.what);
    test::ScratchFolder a, b;
    WriteEnd(a.path(), 1);
    WriteEnd(b.path(), 2, row.finish, row.step);
    const int port = testing_util::ClosedPort();
    const std::vector<std::string> limit = {"-knitimeout", "30"};
    std::optional<WatchedRun> server;
    std::thread t([&] { server.emplace(RunWatchedEnd(a.path(), {port}, limit, {mismatch})); });
    std::this_thread::sleep_for(300ms);
    const WatchedRun client = RunWatchedEnd(b.path(), {port}, limit, {client_stop});
    t.join();
    const test::ConsoleRun& ra = server->run;
    const test::ConsoleRun& rb = client.run;
    EXPECT_EQ(ra.exit_code, 2) << ra.out;
    EXPECT_NE(ra.out.find(mismatch), std::string::npos) << ra.out;
    EXPECT_NE(ra.out.find("Abnormal termination of KALVO by KNI_INIT"), std::string::npos) << ra.out;
    EXPECT_EQ(rb.exit_code, 2) << rb.out;
    EXPECT_NE(rb.out.find(client_stop), std::string::npos) << rb.out;
    // From the server end's stop to the client's: the server process's
    // teardown and the client's sight of the closed link. Well under the
    // 30 s limit that a client blind to the closed link would wait out
    // after sending its timing message (which the server end had before it
    // stopped).
    ASSERT_TRUE(client.watch.Seen(0));
    EXPECT_LT(std::chrono::duration<double>(*client.watch.After(0) - server->watch.Before(0)).count(), 20.0)
        << rb.out;
  }
}

// A peer of our own making, on the other end of the line: it speaks the
// framing and the line messages and can send what a real end never would.
// Its waits for the engine's end outlast a sanitized engine's start on a
// loaded machine; an engine that hangs is killed at its run's limit, which
// closes the link and ends them.
class FakePeer {
 public:
  // As the server end: listens on port and serves the client's connection.
  void Serve(int port, std::function<void(ExchangeTcp&)> script) {
    thread_ = std::thread([this, port, script] {
      ExchangeTcp e;
      if (ExchangeBind(e, port, "localhost") < 0 || e.Listen(1) != 0 || !e.AcceptWithin(60000)) return;
      e.SetReceiveTimeout(60000);
      script(e);
      Close(e);
    });
  }
  // As the client end: connects to the server's port (retrying).
  void Connect(int port, std::function<void(ExchangeTcp&)> script) {
    thread_ = std::thread([this, port, script] {
      ExchangeTcp e;
      e.SetQuietConnect(true);
      for (const auto until = Clock::now() + 60s; !e.Connect("localhost", port) && Clock::now() < until;)
        std::this_thread::sleep_for(50ms);
      e.SetReceiveTimeout(60000);
      script(e);
      Close(e);
    });
  }
  // Waits until the peer is done; the moment just before it closed its
  // link after its script (nothing when it never got to it).
  std::optional<Clock::time_point> Closed() {
    if (thread_.joinable()) thread_.join();
    return closed_;
  }
  ~FakePeer() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Close(ExchangeTcp& e) {
    closed_ = Clock::now();
    e.CloseSocket();
  }
  std::thread thread_;
  std::optional<Clock::time_point> closed_;
};

TEST(KniLine, MalformedMessagesStopTheRunNamingTheLine) {
  struct Row {
    const char* what;
    int end_type;  // the engine's end
    std::function<void(ExchangeTcp&)> peer;
    std::string message;
  };
  const auto timing = [](ExchangeTcp& e) {
    e.Receive(true);  // 'G'
    e.PutInt(74).PutInt(1).PutInt(0).PutDouble(50.0e-6).PutDouble(3.0e-3);
    e.Send();
  };
  const std::vector<Row> rows = {
      {"matrix of 5 conductors", 2,
       [](ExchangeTcp& e) {
         e.PutInt(71).PutInt(5);
         for (int k = 0; k < 15; ++k) e.PutDouble(0.01);
         e.Send();
         e.Receive(true);
       },
       "The KNI client end of line kni1 received a matrix of 5"},
      {"short voltage message", 1,
       [timing](ExchangeTcp& e) {
         timing(e);
         e.PutInt(72).PutDouble(0.0);
         e.Send();
         e.Receive(true);
       },
       "The KNI server end of line kni1 received a message"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::ScratchFolder dir;
    WriteEnd(dir.path(), row.end_type);
    const int port = testing_util::ClosedPort();
    test::ConsoleRun run;
    {
      FakePeer peer;
      if (row.end_type == 2) {
        peer.Serve(port, row.peer);
      } else {
        peer.Connect(port, row.peer);
      }
      run = RunEnd(dir.path(), port);
    }
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_NE(run.out.find(row.message), std::string::npos) << run.out;
  }
}

// A client end that takes the matrix, answers with the timing record,
// exchanges three steps and goes away.
void ThreeStepsThenGone(ExchangeTcp& e) {
  e.Receive(true);  // the matrix
  e.PutInt(74).PutInt(1).PutInt(0).PutDouble(50.0e-6).PutDouble(3.0e-3);
  e.Send();
  for (int k = 0; k < 3; ++k) {
    e.PutInt(72).PutDouble(0.0).PutDouble(0.0).PutInt(0);
    e.Send();
    e.Receive(true);
  }
}

// A client that goes away after a few steps: the server end's run ends at
// once with a message, whether its waits have a limit or not.
TEST(KniLine, PeerClosingMidRunEndsTheRunAtOnce) {
  const std::string message = "The link of the KNI server end of line kni1 closed";
  for (const bool limited : {true, false}) {
    SCOPED_TRACE(limited ? "-knitimeout 30" : "no limit");
    test::ScratchFolder dir;
    WriteEnd(dir.path(), 1);
    const int port = testing_util::ClosedPort();
    std::optional<WatchedRun> run;
    std::optional<Clock::time_point> closed;
    {
      FakePeer peer;
      peer.Connect(port, ThreeStepsThenGone);
      run.emplace(RunWatchedEnd(dir.path(), {port},
                                limited ? std::vector<std::string>{"-knitimeout", "30"} : std::vector<std::string>{},
                                {message}));
      closed = peer.Closed();
    }
    EXPECT_EQ(run->run.exit_code, 2) << run->run.out;
    EXPECT_NE(run->run.out.find(message), std::string::npos) << run->run.out;
    // From the peer's close to the message: well under the 30 s limit that
    // an end blind to the closed link would wait out (without a limit it
    // would wait until its run is killed).
    ASSERT_TRUE(closed && run->watch.Seen(0));
    EXPECT_LT(std::chrono::duration<double>(*run->watch.After(0) - *closed).count(), 15.0) << run->run.out;
  }
}

// Ports outside 1 to 65535 typed at the console are refused.
TEST(KniLine, ConsolePortOutsideTheRangeIsRefused) {
  for (const int port : {0, 70000}) {
    test::ScratchFolder dir;
    WriteEnd(dir.path(), 1);
    const test::ConsoleRun run = RunEnd(dir.path(), port);
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_NE(run.out.find("Invalid port number for KNI line kni1"), std::string::npos) << run.out;
  }
}

// The files of an end (END_TYPE, with SIGNALS control-signal slots) in DIR
// for a connected run, its map as "server.map"; below, the front end's
// start-up commands up to the record 19 that names the line end, each of
// its waits long enough for a sanitized engine's start on a loaded machine.
void WriteConnectedEnd(const fs::path& dir, int end_type = 1, int signals = 0) {
  WriteEnd(dir, end_type, "3.0E-3", "50.0E-6", signals);
  fs::rename(dir / "kni.map", dir / "server.map");
}
const std::string kConnectedStart =
    "timeout 60\n"
    "listen 0\n"
    "accept\n"
    "send int 10 str server.map\n"
    "send int 13 str kni\n"
    "send int 19\n"
    "skip-until int 19 int 1 int 0 str kni1\n";

// Connected: record 19 names the line end; run command 25 announcing more
// ends than the case has stops the run.
TEST(KniLine, ConnectedStartNamesTheEndsAndChecksTheirCount) {
  testing_util::TempDir dir;
  WriteConnectedEnd(dir.path());
  const std::string script =
      kConnectedStart +
      "send int 25 int 2\n"
      "skip-until int 14 int 0 int 0 int 2 int 1 "
      "str \"Total number received does not match the total number of KNI lines\"\n"
      "shutdown\n"
      "expect-close\n";
  const testing_util::Session s = testing_util::RunSession(
      KALVO_FAKEFE, dir, script, (kCase / "kalvo_case_kni_end").string(), "1", {}, true);
  EXPECT_EQ(s.engineExit, 2) << testing_util::Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << testing_util::Describe(s);
  EXPECT_NE(s.out.find("Abnormal termination of KALVO by REC_KNI_PORT"), std::string::npos)
      << testing_util::Describe(s);
}

// Connected, with the port from run command 25: a client that goes away
// mid-run ends the run at once, status 2000.
TEST(KniLine, ConnectedPeerClosingMidRunEndsWithStatus2000) {
  testing_util::TempDir dir;
  WriteConnectedEnd(dir.path());
  const int port = testing_util::ClosedPort();
  const std::string script =
      kConnectedStart + "send int 25 int 1 int 3 str localhost int " + std::to_string(port) + " int 0\n"
      "send int 1 int 100000\n"
      "shutdown\n"
      "expect-close\n";
  // The engine's stop (its message goes to the front end).
  const std::string stop = "Abnormal termination of KALVO by ";
  testing_util::Session s;
  std::optional<Clock::time_point> closed;
  TextWatch watch(dir.path() / "engine.out", {stop});
  {
    FakePeer peer;
    peer.Connect(port, ThreeStepsThenGone);
    s = testing_util::RunSession(KALVO_FAKEFE, dir, script, (kCase / "kalvo_case_kni_end").string(), "1",
                                 {"-knitimeout", "30"}, true, {&watch});
    closed = peer.Closed();
  }
  EXPECT_EQ(s.engineExit, 2) << testing_util::Describe(s);
  EXPECT_NE(s.out.find("Status code = 2000"), std::string::npos) << testing_util::Describe(s);
  // From the peer's close to the engine's stop: well under the 30 s limit
  // that an end blind to the closed link would wait out.
  ASSERT_TRUE(closed && watch.Seen(0)) << testing_util::Describe(s);
  EXPECT_LT(std::chrono::duration<double>(*watch.After(0) - *closed).count(), 15.0) << testing_util::Describe(s);
}

// A timing message whose second integer is not 1 marks its end without a
// check; the control signals of a message are taken in the count the sender
// gives: as many as fit the receiving end's own slots fill them, the others
// are read and dropped (the message stays in step), said once per line end.
// The engine's end sends back the signals it received (the case copies them
// into its sent ones before the line exchange), so the peer sees in the
// message of step k what it sent at step k - 1, and the slots it left out
// stay 0.
TEST(KniLine, ControlSignalCountsAndTimingFormAsTheSenderGivesThem) {
  struct Row {
    const char* what;
    int end_type;  // the engine's end
    int slots;     // the engine end's control signals, each way
    int sent;      // signals in each of the peer's messages
    int form;      // second integer of the timing message the peer sends
  };
  const std::vector<Row> rows = {
      {"server end, timing message of form 0", 1, 0, 0, 0},
      {"server end, form 0 and one signal in two slots", 1, 2, 1, 0},
      {"server end, one signal in one slot", 1, 1, 1, 1},
      {"server end, one signal in two slots", 1, 2, 1, 1},
      {"server end, no signal in two slots", 1, 2, 0, 1},
      {"server end, three signals in two slots", 1, 2, 3, 1},
      {"server end, two signals in none", 1, 0, 2, 1},
      {"client end, one signal in two slots", 2, 2, 1, 1},
      {"client end, three signals in two slots", 2, 2, 3, 1},
  };
  // Signal t (0 based) of the peer's message of step k.
  const auto value = [](int k, int t) { return 100.0 * (t + 1) + k; };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::ScratchFolder dir;
    WriteEnd(dir.path(), row.end_type, "3.0E-3", "50.0E-6", row.slots);
    const int port = testing_util::ClosedPort();
    // The signals of every message the engine's end sent, and the letter
    // codes of its messages.
    std::vector<std::vector<double>> got;
    std::vector<std::int32_t> codes;
    const auto read_back = [&got, &codes](ExchangeTcp& e) {
      std::int32_t code = 0, count = -1;
      double skip = 0.0;
      e.GetInt(code).GetDouble(skip).GetDouble(skip).GetInt(count);
      codes.push_back(code);
      std::vector<double> v(static_cast<std::size_t>(std::max(count, 0)));
      for (double& x : v) e.GetDouble(x);
      got.push_back(v);
    };
    const auto put_signals = [&](ExchangeTcp& e, int k) {
      e.PutInt(row.sent);
      for (int t = 0; t < row.sent; ++t) e.PutDouble(value(k, t));
      e.Send();
    };
    test::ConsoleRun run;
    {
      FakePeer peer;
      if (row.end_type == 1) {
        peer.Connect(port, [&](ExchangeTcp& e) {
          std::int32_t code = 0;
          if (!e.Receive(true) || (e.GetInt(code), code != 71)) return;
          e.PutInt(74).PutInt(row.form).PutInt(0).PutDouble(50.0e-6).PutDouble(3.0e-3);
          e.Send();
          for (int k = 0;; ++k) {
            e.PutInt(72).PutDouble(k * 50.0e-6).PutDouble(0.0);
            put_signals(e, k);
            if (!e.Receive(true)) break;
            read_back(e);
          }
        });
      } else {
        peer.Serve(port, [&](ExchangeTcp& e) {
          e.PutInt(71).PutInt(1).PutDouble(0.01);
          e.Send();
          if (!e.Receive(true)) return;  // 'J'
          for (int k = 0; e.Receive(true); ++k) {
            read_back(e);
            e.PutInt(73).PutDouble(k * 50.0e-6).PutDouble(0.0);
            put_signals(e, k);
          }
        });
      }
      run = RunConsoleEnd(dir.path(), {port}, {});
    }
    if (run.exit_code != 0 || got.size() < 60u) {
      ADD_FAILURE() << got.size() << " messages\n" << run.out;
      continue;
    }
    const std::string dropped = std::string(" ***WARN*** The KNI ") + (row.end_type == 1 ? "server" : "client") +
                                " end of line kni1 received " + std::to_string(row.sent) +
                                " control signals but has slots for " + std::to_string(row.slots) +
                                ": the others are dropped.\n";
    EXPECT_EQ(Occurrences(run.out, dropped), row.sent > row.slots ? 1u : 0u) << run.out;
    EXPECT_EQ(Occurrences(run.out, "control signals but has slots for"), row.sent > row.slots ? 1u : 0u);
    for (std::size_t k = 0; k < got.size(); ++k) {
      SCOPED_TRACE("message " + std::to_string(k));
      EXPECT_EQ(codes[k], row.end_type == 1 ? 73 : 72);
      if (got[k].size() != static_cast<std::size_t>(row.slots)) {
        ADD_FAILURE() << got[k].size() << " signals";
        break;
      }
      for (int t = 0; t < row.slots; ++t) {
        const double want = k == 0 || t >= row.sent ? 0.0 : value(static_cast<int>(k) - 1, t);
        EXPECT_EQ(got[k][static_cast<std::size_t>(t)], want) << "signal " << t;
      }
    }
  }
}

// The front end's start-up commands for one end of the kni_end case whose
// files are in the folder (its map as "server.map"): record 19 names the
// end, run command 25 gives its port.
std::string ConnectedStart(int end_type, int port, const std::string& host = "localhost") {
  return kConnectedStart.substr(0, kConnectedStart.find("skip-until")) +
         (end_type == 1 ? "skip-until int 19 int 1 int 0 str kni1\n" : "skip-until int 19 int 0 int 1 str kni1\n") +
         "send int 25 int 1 int " + (end_type == 1 ? "3" : "4") + " str " + host + " int " + std::to_string(port) +
         " int 0\n";
}

// An end driven by the test front end in its folder: fakefe plays the
// script, the engine connects to it; both are waited for with a limit.
class ConnectedEnd {
 public:
  ConnectedEnd(const fs::path& dir, const std::string& script) : dir_(dir) {
    testing_util::WriteFile(dir / "script.fe", script);
    front_end_ = std::make_unique<testing_util::Process>(
        std::vector<std::string>{KALVO_FAKEFE, "--port-file", (dir / "port").string(), (dir / "script.fe").string()},
        dir / "fe.out", dir / "fe.err");
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(dir / "port") && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    const std::string port = test::ReadText(dir / "port");
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    engine_ = std::make_unique<testing_util::Process>(
        std::vector<std::string>{kProgram, "-v5", "-port", port.empty() ? "0" : port.substr(0, port.find('\n')),
                                 "-locale", "C", "-id", "1"},
        dir / "engine.out", dir / "engine.err");
    fs::current_path(back);
  }
  // Waits until the front end has printed the mark; false at the limit.
  bool WaitForMark(const std::string& mark, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (test::ReadText(dir_ / "fe.out").find(mark + "\n") == std::string::npos) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  std::optional<int> WaitEngine(std::chrono::seconds limit) { return engine_->Wait(limit); }
  std::optional<int> WaitFrontEnd(std::chrono::seconds limit) { return front_end_->Wait(limit); }
  std::string Describe() const {
    return "engine:\n" + test::ReadText(dir_ / "engine.out") + test::ReadText(dir_ / "engine.err") +
           "fakefe:\n" + test::ReadText(dir_ / "fe.out") + test::ReadText(dir_ / "fe.err");
  }

 private:
  fs::path dir_;
  std::unique_ptr<testing_util::Process> front_end_;
  std::unique_ptr<testing_util::Process> engine_;
};

// Two processes share the line; the front end of one (the connected end)
// gives it its port, grants 19 steps, prints "last" once they are done and
// grants one more, prints "paused" once that is done, waits pause_ms and
// grants the rest. The other end's last message before the pause comes in
// that one step, so its wait over the pause begins after "last" was
// printed, and the pause after "paused".
// The other end runs in console mode with the options given. Returns its
// run and the seconds from the last reading of the front end's output
// without each mark to the first reading of the other end's console with
// stop_text (to the moment its exit was seen when stop_text is empty): at
// least the time from the mark to the stop. The stop is timed by its
// message: the process's exit follows after its teardown, which in the
// sanitized test build takes a good part of a second under load.
struct PausedStudy {
  test::ConsoleRun waiting;
  std::optional<int> connected_exit;
  double seconds_after_last = -1.0, seconds_after_paused = -1.0;
  std::string connected;
};
PausedStudy RunPausedStudy(const fs::path& connected_dir, const fs::path& console_dir, int connected_end,
                           int pause_ms, const std::vector<std::string>& console_options,
                           const std::string& stop_text = "", const std::string& host = "localhost") {
  WriteConnectedEnd(connected_dir, connected_end);
  WriteEnd(console_dir, 3 - connected_end);
  const int port = testing_util::ClosedPort();
  const std::string script = ConnectedStart(connected_end, port, host) +
                             "send int 1 int 19\n"
                             "print granted\n"
                             "skip-until int 4 int 18 real *\n"
                             "print last\n"
                             "send int 1 int 1\n"
                             "skip-until int 4 int 19 real *\n"
                             "print paused\n"
                             "sleep " + std::to_string(pause_ms) + "\n"
                             "send int 1 int 100000\n"
                             "skip-until int 0 int 0 ...\n"
                             "send int 22 int 0\n"
                             "shutdown\n"
                             "expect-close\n";
  PausedStudy study;
  TextWatch marks(connected_dir / "fe.out", {"last\n", "paused\n"});
  ConnectedEnd end(connected_dir, script);
  // The console end starts once the connected end has its port, so that
  // a short connection limit of the console end is not spent on the other
  // process's start.
  end.WaitForMark("granted", 60s);
  TextWatch stop(console_dir / "console.out", {stop_text});
  std::atomic<bool> done{false};
  std::thread console([&] {
    study.waiting = RunConsoleEnd(console_dir, {port}, console_options, 120s);
    done = true;
  });
  for (bool finished = false; !finished;) {
    finished = done;
    marks.Look();
    if (!stop_text.empty()) stop.Look();
    if (!finished) std::this_thread::sleep_for(2ms);
  }
  console.join();
  const std::optional<Clock::time_point> stopped = stop_text.empty() ? Clock::now() : stop.After(0);
  if (stopped && marks.Seen(0))
    study.seconds_after_last = std::chrono::duration<double>(*stopped - marks.Before(0)).count();
  if (stopped && marks.Seen(1))
    study.seconds_after_paused = std::chrono::duration<double>(*stopped - marks.Before(1)).count();
  study.connected_exit = end.WaitEngine(120s);
  end.WaitFrontEnd(30s);
  study.connected = end.Describe();
  return study;
}

// The front end of one process holds it for 40 s between two steps (a
// pause): the other process waits without limit, and both finish with the
// values of a run without the pause. With "-knitimeout 10" the waiting end
// stops 10 s into its wait, naming the line, whichever end it is.
TEST(KniLine, APauseOfTheOtherProcessIsWaitedFor) {
  testing_util::TempDir plain_a, plain_b, paused_a, paused_b;
  const PausedStudy plain = RunPausedStudy(plain_a.path(), plain_b.path(), 1, 0, {});
  ASSERT_EQ(plain.connected_exit, 0) << plain.connected;
  ASSERT_EQ(plain.waiting.exit_code, 0) << plain.waiting.out;
  ExpectLineValues(plain_a.path(), plain_b.path());

  const PausedStudy paused = RunPausedStudy(paused_a.path(), paused_b.path(), 1, 40000, {});
  EXPECT_EQ(paused.connected_exit, 0) << paused.connected;
  EXPECT_EQ(paused.waiting.exit_code, 0) << paused.waiting.out;
  EXPECT_GE(paused.seconds_after_paused, 40.0);
  for (const char* file : {"kni_01.out"}) {
    EXPECT_EQ(test::ReadText(paused_a.path() / file), test::ReadText(plain_a.path() / file));
    EXPECT_EQ(test::ReadText(paused_b.path() / file), test::ReadText(plain_b.path() / file));
  }
}

// The host the front end gives a server end in run command 25 is not used:
// the end listens on its own machine. A server end given "otherpc" (neither
// this machine nor an address) connects its client and both run as with
// "localhost" (the study above), to the values worked by hand.
TEST(KniLine, AServerEndListensOnItsOwnMachineWhateverHostItIsGiven) {
  testing_util::TempDir a, b;
  const PausedStudy study = RunPausedStudy(a.path(), b.path(), 1, 0, {}, "", "otherpc");
  ASSERT_EQ(study.connected_exit, 0) << study.connected;
  ASSERT_EQ(study.waiting.exit_code, 0) << study.waiting.out;
  // The end was given "otherpc" (the line of command 25 names it).
  const std::size_t told = study.connected.find("server lines: Clientid, name, port, host,frn clientid");
  ASSERT_NE(told, std::string::npos) << study.connected;
  const std::size_t line_end = study.connected.find('\n', told);
  EXPECT_NE(study.connected.substr(told, line_end - told).find("otherpc"), std::string::npos) << study.connected;
  ExpectLineValues(a.path(), b.path());
}

// A server end listens on every address of its machine, so that a client
// end on another machine reaches it. Here the client end is given
// 127.0.0.2, another address of this machine, where a socket listening on
// 127.0.0.1 alone refuses the connection. The server end runs in console
// mode, and in a front-end session whose run command 25 names 127.0.0.1 for
// it (a host it does not use); both processes run to their end, with the
// values worked by hand.
TEST(KniLine, AClientEndReachesTheServerEndOnAnotherAddressOfItsMachine) {
  for (const bool server_connected : {false, true}) {
    SCOPED_TRACE(server_connected ? "server end in a front-end session" : "server end in console mode");
    testing_util::TempDir a, b;  // the server end's folder, the client end's
    if (!server_connected) {
      const PausedStudy study = RunPausedStudy(b.path(), a.path(), 2, 0, {}, "", "127.0.0.2");
      ASSERT_EQ(study.connected_exit, 0) << study.connected;
      ASSERT_EQ(study.waiting.exit_code, 0) << study.waiting.out;
      ExpectLineValues(a.path(), b.path());
      continue;
    }
    const int port = testing_util::ClosedPort();
    const auto script = [port](int end_type, const std::string& host) {
      return ConnectedStart(end_type, port, host) +
             "send int 1 int 100000\n"
             "skip-until int 0 int 0 ...\n"
             "send int 22 int 0\n"
             "shutdown\n"
             "expect-close\n";
    };
    std::optional<int> server_exit, client_exit, server_front_end_exit, client_front_end_exit;
    std::string shown;
    {
      WriteConnectedEnd(a.path(), 1);
      WriteConnectedEnd(b.path(), 2);
      ConnectedEnd server(a.path(), script(1, "127.0.0.1"));
      ConnectedEnd client(b.path(), script(2, "127.0.0.2"));
      server_exit = server.WaitEngine(120s);
      client_exit = client.WaitEngine(120s);
      server_front_end_exit = server.WaitFrontEnd(30s);
      client_front_end_exit = client.WaitFrontEnd(30s);
      shown = "server end:\n" + server.Describe() + "client end:\n" + client.Describe();
    }
    ASSERT_EQ(server_exit, 0) << shown;
    ASSERT_EQ(client_exit, 0) << shown;
    EXPECT_EQ(server_front_end_exit, 0) << shown;
    EXPECT_EQ(client_front_end_exit, 0) << shown;
    ExpectLineValues(a.path(), b.path());
  }
}

// Connected: a server end of two control-signal slots whose client sends
// one signal more every step runs to its end; its slots hold the first two
// values received (it sends them back in its next message), and the front
// end gets one warning naming the line and both counts.
TEST(KniLine, ConnectedEndGivenOneSignalMoreRunsToItsEnd) {
  testing_util::TempDir dir;
  WriteConnectedEnd(dir.path(), 1, 2);
  const int port = testing_util::ClosedPort();
  const std::string warning = "The KNI server end of line kni1 received 3 control signals but has slots for 2: "
                              "the others are dropped.";
  const std::string script = "log " + (dir.path() / "fe.log").string() + "\n" + ConnectedStart(1, port) +
                             "send int 1 int 100000\n"
                             "skip-until int 14 int 0 int 0 int 1 int 1 str \"" + warning + "\"\n"
                             "skip-until int 0 int 0 ...\n"
                             "send int 22 int 0\n"
                             "shutdown\n"
                             "expect-close\n";
  const auto value = [](int k, int t) { return 100.0 * (t + 1) + k; };
  std::vector<std::vector<double>> got;
  std::optional<int> engine_exit, front_end_exit;
  std::string shown;
  {
    FakePeer peer;
    peer.Connect(port, [&](ExchangeTcp& e) {
      std::int32_t code = 0;
      if (!e.Receive(true) || (e.GetInt(code), code != 71)) return;
      e.PutInt(74).PutInt(1).PutInt(0).PutDouble(50.0e-6).PutDouble(3.0e-3);
      e.Send();
      for (int k = 0;; ++k) {
        e.PutInt(72).PutDouble(k * 50.0e-6).PutDouble(0.0).PutInt(3);
        for (int t = 0; t < 3; ++t) e.PutDouble(value(k, t));
        e.Send();
        if (!e.Receive(true)) break;
        std::int32_t count = -1;
        double skip = 0.0;
        e.GetInt(code).GetDouble(skip).GetDouble(skip).GetInt(count);
        std::vector<double> v(static_cast<std::size_t>(std::max(count, 0)));
        for (double& x : v) e.GetDouble(x);
        got.push_back(v);
      }
    });
    ConnectedEnd end(dir.path(), script);
    engine_exit = end.WaitEngine(120s);
    front_end_exit = end.WaitFrontEnd(30s);
    shown = end.Describe();
  }
  ASSERT_EQ(engine_exit, 0) << shown;
  EXPECT_EQ(front_end_exit, 0) << shown;
  ASSERT_EQ(got.size(), 61u) << shown;
  for (std::size_t k = 0; k < got.size(); ++k) {
    SCOPED_TRACE("message " + std::to_string(k));
    ASSERT_EQ(got[k].size(), 2u);
    for (int t = 0; t < 2; ++t)
      EXPECT_EQ(got[k][static_cast<std::size_t>(t)], k == 0 ? 0.0 : value(static_cast<int>(k) - 1, t));
  }
  // One warning: the messages the front end received with its text (the
  // log shows the first 64 bytes: five integers, then 44 of the text).
  std::string hex;
  for (const char ch : std::string("kni1 received 3")) {
    char h[4];
    std::snprintf(h, sizeof h, " %02x", static_cast<unsigned char>(ch));
    hex += h;
  }
  const std::string log = test::ReadText(dir.path() / "fe.log");
  std::size_t records = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" first=14 ") != std::string::npos && line.find(hex) != std::string::npos)
      ++records;
  EXPECT_EQ(records, 1u) << log;
}

TEST(KniLine, APauseLongerThanTheGivenLimitStopsTheWaitingEnd) {
  for (const int connected_end : {1, 2}) {
    const bool waiting_server = connected_end == 2;
    SCOPED_TRACE(waiting_server ? "the server end waits" : "the client end waits");
    testing_util::TempDir a, b;
    const std::string message = std::string(waiting_server ? "No voltage" : "No current") +
                                " message reached the KNI " + (waiting_server ? "server" : "client") +
                                " end of line kni1\n";
    // The limit holds for every wait of the waiting end, those for the
    // steps before the pause too: 10 s, so that a loaded machine, slow to
    // pass a step between the two processes and the front end, does not
    // stop a correct end before the pause.
    const PausedStudy study =
        RunPausedStudy(a.path(), b.path(), connected_end, 30000, {"-knitimeout", "10"}, message);
    EXPECT_EQ(study.waiting.exit_code, 2) << study.waiting.out;
    EXPECT_NE(study.waiting.out.find(message), std::string::npos) << study.waiting.out;
    EXPECT_GE(study.seconds_after_last, 10.0);
    // Under the 30 s of the pause: an end that found its limit passed only
    // when the paused end's next message came would stop after them.
    EXPECT_LT(study.seconds_after_last, 25.0);
  }
}

// The ports on which a socket listens on loopback or on every local
// address (the kernel's table of TCP sockets: local address in
// hexadecimal, state 0A listening).
std::vector<int> ListeningPorts() {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the heading
  std::vector<int> ports;
  while (std::getline(in, line)) {
    std::istringstream r(line);
    std::string slot, address, remote, state;
    if (!(r >> slot >> address >> remote >> state) || state != "0A" ||
        (address.rfind("0100007F:", 0) != 0 && address.rfind("00000000:", 0) != 0))
      continue;
    ports.push_back(std::stoi(address.substr(9), nullptr, 16));
  }
  return ports;
}

// An end whose peer never connects: with "-knitimeout 2" the connection
// phase stops the run 2 s after it started (the server end's socket begins
// to listen then), with the message of the connection phase and a line
// naming the end; ten server ends at once, each in a process of its own.
TEST(KniLine, APeerThatNeverConnectsStopsTheRunAtTheLimit) {
  constexpr int kRuns = 10;
  std::vector<std::unique_ptr<testing_util::TempDir>> dirs;
  std::vector<int> ports;
  while (static_cast<int>(ports.size()) < kRuns) {
    const int port = testing_util::ClosedPort();
    if (port <= 0 || std::find(ports.begin(), ports.end(), port) != ports.end()) continue;
    ports.push_back(port);
    dirs.push_back(std::make_unique<testing_util::TempDir>());
    WriteEnd(dirs.back()->path(), 1);
  }
  // The console's question for the port comes before the connection
  // phase: a moment before the socket listens even when no sample of the
  // kernel's table below saw it listening (ten sanitized processes on a
  // loaded machine can starve the sampler for the whole phase).
  const std::string server_asked = " Enter port number for KNI server kni1";
  const std::string message = " ***ERROR** KNI Connections cannot be established.\n"
                              " ***ERROR** The KNI server end of line kni1 was not connected within 2 s.\n";
  std::vector<std::optional<WatchedRun>> runs(kRuns);
  std::atomic<int> running{kRuns};
  std::vector<Clock::time_point> not_listening(kRuns, Clock::now());  // none started yet
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] {
      runs[i].emplace(RunWatchedEnd(dirs[i]->path(), {ports[i]}, {"-knitimeout", "2"}, {server_asked, message}));
      --running;
    });
  }
  // The start of the connection phase of every process (its socket
  // listening), seen by sampling the kernel's table of sockets: the last
  // sample without the socket comes before it. The stop (the message on its
  // console) is seen by the run's own readings of its console, the exit by
  // its wait. The time from the one sample to the other is at least the
  // time the process took between the two, however late the samples come
  // on a loaded machine.
  std::vector<bool> seen(kRuns, false);
  while (running > 0 && std::count(seen.begin(), seen.end(), true) < kRuns) {
    const Clock::time_point sample = Clock::now();
    const std::vector<int> open = ListeningPorts();
    for (int i = 0; i < kRuns; ++i) {
      if (seen[i]) continue;
      if (std::find(open.begin(), open.end(), ports[i]) == open.end()) {
        not_listening[i] = sample;
      } else {
        seen[i] = true;
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("process " + std::to_string(i));
    const WatchedRun& run = *runs[i];
    EXPECT_EQ(run.run.exit_code, 2) << run.run.out;
    ASSERT_TRUE(run.watch.Seen(0) && run.watch.Seen(1)) << run.run.out;
    // The later of the two moments known to come before the socket
    // listened: the last sample without it, when a sample saw it, and the
    // last reading of the console without the question.
    const Clock::time_point from =
        seen[i] ? std::max(not_listening[i], run.watch.Before(0)) : run.watch.Before(0);
    const double seconds = std::chrono::duration<double>(*run.watch.After(1) - from).count();
    EXPECT_GE(seconds, 2.0);
    // Well under the 30 s default that an end ignoring "-knitimeout 2"
    // would wait, for its message and for its exit (ten sanitized
    // processes ending at once take seconds to tear down under load).
    EXPECT_LT(seconds, 15.0);
    EXPECT_LT(std::chrono::duration<double>(run.ended - from).count(), 25.0);
  }

  // A client end that finds nobody listening: the same stop, naming it, 2 s
  // after its connection phase began, which follows its console's question
  // for the port.
  testing_util::TempDir client;
  WriteEnd(client.path(), 2);
  const std::string asked = " Enter port number for KNI client kni1";
  const std::string stop = " ***ERROR** The KNI client end of line kni1 was not connected within 2 s.\n";
  const WatchedRun run =
      RunWatchedEnd(client.path(), {testing_util::ClosedPort()}, {"-knitimeout", "2"}, {asked, stop});
  EXPECT_EQ(run.run.exit_code, 2) << run.run.out;
  EXPECT_NE(run.run.out.find(stop), std::string::npos) << run.run.out;
  const double seconds = run.watch.Seconds(0, 1);
  EXPECT_GE(seconds, 2.0) << run.run.out;
  // Well under the 30 s default that an end ignoring "-knitimeout 2" would
  // wait, for its message and for its exit.
  EXPECT_LT(seconds, 15.0) << run.run.out;
  EXPECT_LT(std::chrono::duration<double>(run.ended - run.watch.Before(0)).count(), 25.0);
}

// A loopback port that a listening socket of this test holds, reserved for
// this test (no other test can have it, before or after); the port is free
// again once the holder is destroyed.
struct HeldPort {
  ExchangeTcp holder;
  int port = ExchangeBind(holder, test::ReservePorts(1), "localhost");
  bool listening = port > 0 && holder.Listen(1) == 0;
};

// What a server end says, once, when its port is taken, and the stop at the
// end of the connection phase when the port stayed taken.
std::string PortTakenText(int port) {
  return "The KNI server end of line kni1 could not bind its port " + std::to_string(port) +
         ": Address already in use.";
}

// A server end whose port another listener holds for the whole run: it
// says once which port it could not bind and why, waits for the port
// without spinning (a few console lines, not a line per attempt), and stops
// at the limit of "-knitimeout 2" saying that the port could not be bound.
TEST(KniLine, AServerEndWhosePortStaysTakenStopsAtTheLimitSayingWhy) {
  testing_util::TempDir dir;
  WriteEnd(dir.path(), 1);
  HeldPort held;
  ASSERT_TRUE(held.listening);
  // Its limit counts from the start of its connection phase, which follows
  // its warning that the port is taken; the stop is its error naming the
  // limit.
  const std::string stop = " ***ERROR** The KNI server end of line kni1 was not connected within 2 s.\n";
  const WatchedRun watched =
      RunWatchedEnd(dir.path(), {held.port}, {"-knitimeout", "2"}, {PortTakenText(held.port), stop});
  const test::ConsoleRun& run = watched.run;
  const std::string& out = run.out;
  const std::string shown = out.size() > 4000 ? out.substr(0, 4000) + "..." : out;
  EXPECT_EQ(run.exit_code, 2) << shown;
  EXPECT_EQ(Occurrences(out, " ***WARN*** " + PortTakenText(held.port) + "\n"), 1u) << shown;
  EXPECT_NE(out.find(" ***ERROR** KNI Connections cannot be established.\n" + stop + " ***ERROR** " +
                     PortTakenText(held.port) + "\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(out.find("Abnormal termination of KALVO by KNI_CLIENT"), std::string::npos) << shown;
  EXPECT_EQ(out.find("Socket Select Error"), std::string::npos) << shown;
  // Without a front end the fatal stop ends the process: no status line.
  EXPECT_EQ(out.find("exiting.  Status code"), std::string::npos) << shown;
  EXPECT_LT(Occurrences(out, "\n"), 60u) << shown;
  const double seconds = watched.watch.Seconds(0, 1);
  EXPECT_GE(seconds, 2.0) << shown;
  // Well under the 30 s default that an end ignoring "-knitimeout 2" would
  // keep trying the port for.
  EXPECT_LT(seconds, 15.0) << shown;
}

// A server end whose port is held for its first 2 s (and until it has
// found it taken): it listens once the port is free, and a client end
// started after 3 s connects; both finish, with the values of the line
// worked by hand (as in the first study above).
TEST(KniLine, AServerEndListensOnceItsPortComesFree) {
  testing_util::TempDir a, b;
  WriteEnd(a.path(), 1);
  WriteEnd(b.path(), 2);
  auto held = std::make_unique<HeldPort>();
  ASSERT_TRUE(held->listening);
  const int port = held->port;
  const auto start = std::chrono::steady_clock::now();
  test::ConsoleRun server, client;
  std::atomic<bool> done{false};
  std::thread t([&] {
    server = RunConsoleEnd(a.path(), {port}, {"-knitimeout", "30"}, 120s);
    done = true;
  });
  // Until the server end has said that its port is taken (read while its
  // console stays small: an end that spins fills it).
  const fs::path console = a.path() / "console.out";
  bool found_taken = false;
  for (const auto until = start + 120s; !found_taken && !done && std::chrono::steady_clock::now() < until;) {
    std::error_code ec;
    if (fs::file_size(console, ec) > 1000000 && !ec) break;
    found_taken = test::ReadText(console).find(PortTakenText(port)) != std::string::npos;
    std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_until(start + 2s);
  held.reset();
  std::this_thread::sleep_until(start + 3s);
  if (!done) client = RunConsoleEnd(b.path(), {port}, {"-knitimeout", "30"}, 120s);
  t.join();
  EXPECT_TRUE(found_taken) << server.out;
  ASSERT_EQ(server.exit_code, 0) << server.out;
  ASSERT_EQ(client.exit_code, 0) << client.out;
  EXPECT_EQ(Occurrences(server.out, " ***WARN*** " + PortTakenText(port) + "\n"), 1u) << server.out;
  EXPECT_EQ(server.out.find("Socket Select Error"), std::string::npos) << server.out;
  EXPECT_EQ(server.out.find("***ERROR**"), std::string::npos) << server.out;
  EXPECT_TRUE(testing_util::EndsWith(server.out, testing_util::StatusLine(kProgram, 0))) << server.out;
  EXPECT_LT(Occurrences(server.out, "\n"), 80u) << server.out;
  const std::vector<Sample> va = Output(a.path()), vb = Output(b.path());
  ASSERT_EQ(va.size(), 61u);
  ASSERT_EQ(vb.size(), 61u);
  for (const Sample& s : va) EXPECT_NEAR(s.v, s.t < 1.975e-3 ? 0.5 : 1.0, 1e-9) << "A at " << s.t;
  for (const Sample& s : vb) EXPECT_NEAR(s.v, s.t < 0.975e-3 ? 0.0 : 1.0, 1e-9) << "B at " << s.t;
}

// A study of two runs whose second run is given other ports, by the front
// end (which hands out ports per run) and at the console: the second run
// goes on over the links of the first, and both runs of both processes
// finish.
TEST(KniLine, ASecondRunWithOtherPortsKeepsTheLinksOfTheFirst) {
  testing_util::TempDir a, b;
  WriteConnectedEnd(a.path());
  WriteEnd(b.path(), 2);
  const int port = test::ReservePorts(2);  // the second run is given the next
  const auto run_command_25 = [](int p) {
    return "skip-until int 19 int 1 int 0 str kni1\n"
           "send int 25 int 1 int 3 str localhost int " +
           std::to_string(p) + " int 0\n";
  };
  const std::string script = "timeout 60\n"
                             "listen 0\n"
                             "accept\n"
                             "send int 16 int 2 str mr\n"
                             "send int 10 str server.map\n"
                             "send int 13 str kni\n"
                             "send int 19\n" +
                             run_command_25(port) +
                             "send int 1 int 100000\n"
                             "skip-until int 0 int 1 ...\n"
                             "send int 22 int 0\n" +
                             run_command_25(port + 1) +
                             "send int 1 int 100000\n"
                             "skip-until int 0 int 0 ...\n"
                             "send int 22 int 0\n"
                             "shutdown\n"
                             "expect-close\n";
  ConnectedEnd server(a.path(), script);
  const test::ConsoleRun client = RunConsoleEnd(b.path(), {port, testing_util::ClosedPort()}, {}, 120s);
  EXPECT_EQ(server.WaitEngine(120s), 0) << server.Describe();
  EXPECT_EQ(server.WaitFrontEnd(30s), 0) << server.Describe();
  ASSERT_EQ(client.exit_code, 0) << client.out;
  // The second run starts from the data files again: the values of the
  // first, worked by hand above.
  const std::vector<Sample> va = Output(a.path()), vb = Output(b.path());
  ASSERT_EQ(va.size(), 61u);
  ASSERT_EQ(vb.size(), 61u);
  for (const Sample& s : va) EXPECT_NEAR(s.v, s.t < 1.975e-3 ? 0.5 : 1.0, 1e-9) << "A at " << s.t;
  for (const Sample& s : vb) EXPECT_NEAR(s.v, s.t < 0.975e-3 ? 0.0 : 1.0, 1e-9) << "B at " << s.t;
}

// Text in line messages over TCP: a string read back blank-padded into its
// field, a caller's text cut at the 511 characters a message string holds,
// and an empty field once the message has no more strings.
TEST(LineText, StringsCrossATcpLineEnd) {
  std::int32_t port = 0;
  SV_BIND(port, 0, 3, "");
  ASSERT_GT(port, 0);
  SV_LISTEN(1, port, 0, 3);
  ASSERT_TRUE(CL_CONNECT("127.0.0.1", port, 0, 4));
  ASSERT_TRUE(SV_ACCEPT(port, 0, 3));

  CL_PUT_STR(0, "Line1", port, 4);
  CL_SEND(0, port, 4);
  ASSERT_TRUE(SV_RECV(0, true, port, 3));
  char field[9];
  SV_GET_STR(0, 8, field, port, 3);
  EXPECT_EQ(std::string(field, 8), "Line1   ");
  SV_GET_STR(0, 8, field, port, 3);
  EXPECT_EQ(std::string(field, 8), std::string(8, ' '));

  const std::string long_text(600, 'x');
  SV_PUT_STR(0, long_text.c_str(), port, 3);
  SV_PUT_STR(0, "end", port, 3);
  SV_SEND(0, port, 3);
  ASSERT_TRUE(CL_RECV(0, true, port, 4));
  std::vector<char> wide(600);
  CL_GET_STR(0, 600, wide.data(), port, 4);
  EXPECT_EQ(std::string(wide.data(), 600), std::string(511, 'x') + std::string(89, ' '));
  CL_GET_STR(0, 3, field, port, 4);
  EXPECT_EQ(std::string(field, 3), "end");
  ReleaseLineLinks();
}

// A client end connects to HOST at the listening server end of PORT, which
// accepts it; a number sent by the server end reaches the client end. The
// links are released.
void ConnectAndCarryOneNumber(const char* host, std::int32_t port) {
  ASSERT_TRUE(CL_CONNECT(host, port, 0, 4));
  bool accepted = false;
  for (int k = 0; k < 20 && !accepted; ++k) accepted = SV_ACCEPT(port, 0, 3);
  ASSERT_TRUE(accepted);
  SV_PUT_INT(0, 74, port, 3);
  SV_SEND(0, port, 3);
  ASSERT_TRUE(CL_RECV(0, true, port, 4));
  std::int32_t code = 0;
  CL_GET_INT(0, code, port, 4);
  EXPECT_EQ(code, 74);
  ReleaseLineLinks();
}

// A TCP server end listens on every local address, whatever host it is
// given: a client end reaches it on 127.0.0.2 as on 127.0.0.1.
TEST(LineText, ATcpServerEndIsReachedOnEveryLocalAddress) {
  for (const char* host : {"127.0.0.2", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    std::int32_t port = 0;
    SV_BIND(port, 0, 3, "localhost");
    ASSERT_GT(port, 0);
    SV_LISTEN(1, port, 0, 3);
    ASSERT_NO_FATAL_FAILURE(ConnectAndCarryOneNumber(host, port));
  }
}

// A server end whose port another socket listens on: its bind fails with
// the system's reason and leaves the entry without a socket; each accept
// attempt then still waits its 10 to 999 ms, prints nothing, and binds the
// port again, so the end listens and connects once the port is free.
TEST(LineText, AServerEndWhosePortIsTakenBindsItOnceItIsFree) {
  auto holder = std::make_unique<ExchangeTcp>();
  const std::int32_t held = ExchangeBind(*holder, test::ReservePorts(1), "localhost");
  ASSERT_GT(held, 0);
  ASSERT_EQ(holder->Listen(1), 0);
  std::int32_t port = held;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  SV_BIND(port, 0, 3, "localhost");
  SV_LISTEN(1, port, 0, 3);
  EXPECT_EQ(port, held);  // a port other than 0 is left as given
  EXPECT_EQ(LineEndBindError(port, 3), EADDRINUSE);
  for (int k = 0; k < 3; ++k) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SV_ACCEPT(port, 0, 3));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 10ms);
    // Well under the 30 s default of the connection phase that an attempt
    // waiting for a caller (none comes here) instead of its own limit
    // would wait.
    EXPECT_LT(waited, 10s);
  }
  EXPECT_EQ(LineEndBindError(port, 3), EADDRINUSE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  holder.reset();  // the port is free
  EXPECT_FALSE(SV_ACCEPT(port, 0, 3));  // bound and listening; nobody calls yet
  EXPECT_EQ(LineEndBindError(port, 3), 0);
  ConnectAndCarryOneNumber("127.0.0.1", port);
}

// A process started for a server end: the program itself, not a shell
// reading the line; quotes group words; WAIT_PROCESS returns once it ended.
// A program that cannot be started is reported and nothing is left to wait
// for.
TEST(LineText, ProcessesStartedForAServerEnd) {
  test::ScratchFolder folder;
  std::int32_t port = 0;
  SV_BIND(port, 0, 3, "");
  ASSERT_GT(port, 0);
  ASSERT_TRUE(START_PROCESS("/bin/sh", "sh -c \"printf '%s|' \\\"a b\\\" c > started.txt\"", port));
  WAIT_PROCESS(port);
  EXPECT_EQ(test::ReadText(folder.path() / "started.txt"), "a b|c|");

  // The command line is not read by a shell: ; and > are plain words.
  ASSERT_TRUE(START_PROCESS("/bin/echo", "echo x ; touch bad > out.txt", port));
  WAIT_PROCESS(port);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "bad"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.txt"));

  testing::internal::CaptureStdout();
  EXPECT_FALSE(START_PROCESS("/no/such/program", "program", port));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "CreateProcess failed (2).\n");
  WAIT_PROCESS(port);  // nothing started: returns at once
  ReleaseLineLinks();
}

// The bus channel sets, through the project's bus plug-in.
class LineBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadBusLibrary(KALVO_MSGBUS_PLUGIN));
    const int port = bus_.Listen();
    ASSERT_EQ(BusInitialize(BusInitArguments("case", "", port, 3)), 0);
    ASSERT_TRUE(bus_.Accept(30000));
    gBusChannels = true;
  }
  void TearDown() override {
    gBusChannels = false;
    ReleaseLineLinks();
    if (BusLibraryLoaded()) BusFinalize();
    UnloadBusLibrary();
  }
  void PeerSends(std::int32_t peer, std::int32_t key, std::vector<double> values) {
    std::vector<unsigned char> m(4 + 8 * values.size());
    std::memcpy(m.data(), &key, 4);
    std::memcpy(m.data() + 4, values.data(), 8 * values.size());
    ASSERT_TRUE(bus_.Send(msgbus::Channel::kClient, peer, m.data(), m.size()));
  }
  msgbus::BusPeer bus_;
};

TEST_F(LineBus, EachChannelReadsItsOwnMessageWhateverTheOrder) {
  EXPECT_EQ(CL_RECV_ALL(), 0);  // an empty set: at once
  for (const std::int32_t key : {5001, 5002, 5003}) ASSERT_TRUE(CL_CONNECT("", key, 7, 0));
  PeerSends(7, 5003, {3.0});
  PeerSends(7, 5002, {2.0});
  PeerSends(7, 5001, {1.0});
  EXPECT_EQ(CL_RECV_ALL(), 3);
  for (const std::int32_t key : {5001, 5002, 5003}) {
    double v = 0.0;
    CL_GET_REAL(0, v, key, 0);
    EXPECT_EQ(v, key - 5000.0);
  }
  // A message for a key without a channel ends the wait when it comes, not
  // at the wait's limit (given long, so that a slow machine does not reach
  // it first).
  PeerSends(7, 5009, {9.0});
  try {
    CL_RECV_ALL_UNTIL(std::chrono::steady_clock::now() + 60s);
    ADD_FAILURE() << "no LinkError";
  } catch (const LinkError& e) {
    EXPECT_STREQ(e.what(), "Channel not found");
  }
}

TEST_F(LineBus, StringsOfABusChannel) {
  ASSERT_TRUE(CL_CONNECT("", 5101, 7, 0));
  char field[6];
  CL_GET_STR(0, 6, field, 5101, 0);  // nothing received yet
  EXPECT_EQ(std::string(field, 6), std::string(6, ' '));
  // Key 5101, then "AB" with its NUL and "CD" without one (read to the end).
  const std::int32_t key = 5101;
  std::vector<unsigned char> frame(4);
  std::memcpy(frame.data(), &key, 4);
  for (const char c : {'A', 'B', '\0', 'C', 'D'}) frame.push_back(static_cast<unsigned char>(c));
  ASSERT_TRUE(bus_.Send(msgbus::Channel::kClient, 7, frame.data(), frame.size()));
  EXPECT_EQ(CL_RECV_ALL(), 1);
  CL_GET_STR(0, 6, field, 5101, 0);
  EXPECT_EQ(std::string(field, 6), "AB    ");
  CL_GET_STR(0, 2, field, 5101, 0);
  EXPECT_EQ(std::string(field, 2), "CD");

  std::int32_t port = 6101;
  SV_BIND(port, 9, 0, "");
  SV_PUT_STR(0, "x", port, 0);
  SV_SEND_ALL();
  msgbus::Frame f;
  ASSERT_EQ(bus_.Receive(f, 30000), msgbus::BusPeer::Result::kFrame);
  ASSERT_EQ(f.data.size(), 4u + 2);
  EXPECT_EQ(f.data[4], 'x');
  EXPECT_EQ(f.data[5], 0);
}

TEST_F(LineBus, MatrixMessageCarriesTheUpperTriangle) {
  std::int32_t port = 6001;
  SV_BIND(port, 9, 0, "");
  SV_PUT_INT(0, 71, port, 0);
  SV_PUT_INT(0, 3, port, 0);
  for (const double v : {11.0, 12.0, 13.0, 22.0, 23.0, 33.0}) SV_PUT_REAL(0, v, port, 0);
  SV_SEND_ALL();
  msgbus::Frame f;
  ASSERT_EQ(bus_.Receive(f, 30000), msgbus::BusPeer::Result::kFrame);
  EXPECT_EQ(f.id, 9);
  ASSERT_EQ(f.data.size(), 4u + 4 + 4 + 6 * 8);
  std::int32_t key = 0, code = 0, n = 0;
  std::memcpy(&key, f.data.data(), 4);
  std::memcpy(&code, f.data.data() + 4, 4);
  std::memcpy(&n, f.data.data() + 8, 4);
  EXPECT_EQ(key, 6001);
  EXPECT_EQ(code, 71);
  EXPECT_EQ(n, 3);
  double v[6];
  std::memcpy(v, f.data.data() + 12, sizeof v);
  EXPECT_EQ(std::vector<double>(v, v + 6), (std::vector<double>{11, 12, 13, 22, 23, 33}));
}

}  // namespace
}  // namespace kalvo
