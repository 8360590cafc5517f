// End-to-end tests of the launcher: a case executable started with "-v5"
// against the test front end fakefe, over TCP in both byte orders and over
// the message-bus plug-in. Every process is waited for with a time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/tools/process_util.hpp"

namespace kalvo {
namespace {

using namespace std::chrono_literals;
using testing_util::Process;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::TextWatch;
using testing_util::WaitWatching;
using testing_util::WriteFile;

constexpr auto kLimit = testing_util::kProcessLimit;  // per process

using testing_util::ClosedPort;
using testing_util::Contains;
using testing_util::Describe;
using testing_util::EndsWith;
using testing_util::Session;
using testing_util::StatusLine;

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

// Runs fakefe with the script, then PROGRAM as a front end starts it, with
// the instance ID and EXTRA before "-port", and waits for both.
Session RunLauncher(const TempDir& dir, const std::string& script, const char* program, const std::string& id,
                    const std::vector<std::string>& extra = {}) {
  return testing_util::RunSession(KALVO_FAKEFE, dir, script, program, id, extra);
}

// Runs fakefe with the script, then the engine with its arguments ("{port}"
// stands for the port fakefe listens on), and waits for both.
// Files given are written into the directory before the engine starts,
// with "{port}" replaced as well.
Session RunSession(const TempDir& dir, const std::string& script,
                   const std::vector<std::string>& engineArgs,
                   const std::vector<std::pair<std::string, std::string>>& files = {}) {
  return testing_util::RunFrontEndAndEngine(KALVO_FAKEFE, dir, script, [&](int port) {
    for (const auto& [name, text] : files) {
      WriteFile(dir / name, Replace(text, "{port}", std::to_string(port)));
    }
    std::vector<std::string> args;
    for (const std::string& a : engineArgs) args.push_back(Replace(a, "{port}", std::to_string(port)));
    return args;
  });
}

// The handshake in both byte orders, values through the link routines both
// ways, and the -999 exchange after a normal return.
TEST(LauncherEndToEnd, HandshakeValuesAndShutdownInBothByteOrders) {
  for (const char* order : {"little", "big"}) {
    SCOPED_TRACE(order);
    TempDir dir;
    const Session s = RunLauncher(dir,
                                  std::string("listen 0\norder ") + order +
                                      "\naccept\n"
                                      "send int 41 real 1.25 str \"hello there\"\n"
                                      "expect int 42 real 2.5 str \"hello there!\"\n"
                                      "shutdown\n"
                                      "expect-close\n",
                                  KALVO_LAUNCHER_CASE, "2");
    ASSERT_EQ(s.engineExit, 0) << Describe(s);
    EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
    EXPECT_EQ(s.out, "Requested locale = C\nCurrent locale = C\n test engine 2, connected 1\n" +
                         StatusLine(KALVO_LAUNCHER_CASE, 0));
    EXPECT_EQ(s.err, "");
    // The engine's answer on the wire: 42 and 2.5 in the front end's order.
    const std::string answer = std::string(order) == "big"
                                   ? "| 00 00 00 2a 40 04 00 00 00 00 00 00 68 65"
                                   : "| 2a 00 00 00 00 00 00 00 00 00 04 40 68 65";
    EXPECT_TRUE(Contains(s.log, "recv 1 bytes=25 first=42 " + answer)) << s.log;
    const std::string shutdown = std::string(order) == "big" ? "| ff ff fc 19" : "| 19 fc ff ff";
    EXPECT_TRUE(Contains(s.log, "recv 2 bytes=4 first=-999 " + shutdown)) << s.log;
  }
}

// Messages of the front end before its -999 are read and discarded.
TEST(LauncherEndToEnd, ShutdownDiscardsMessagesBeforeTheAnswer) {
  TempDir dir;
  const Session s = RunLauncher(dir,
                                "listen 0\naccept\n"
                                "send int 77\nsend\nsend int 1 real 2.0\nsend int -998\n"
                                "shutdown\nexpect-close\n",
                                KALVO_LAUNCHER_CASE, "1");
  EXPECT_EQ(s.engineExit, 0) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  EXPECT_TRUE(EndsWith(s.out, StatusLine(KALVO_LAUNCHER_CASE, 0))) << Describe(s);
}

// The connection options from a response file (CR LF lines, a quoted
// locale); the "-id" after "-config" overrides the file's.
TEST(LauncherEndToEnd, ResponseFileGivesTheConnection) {
  TempDir dir;
  const std::string config = (dir / "engine.cfg").string();
  const Session s = RunSession(dir,
                               "listen 0\naccept\nsend int 1 real 1 str x\n"
                               "expect int 2 real 2 str x!\nshutdown\nexpect-close\n",
                               {KALVO_LAUNCHER_CASE, "-v5", "-config", config, "-id", "2"},
                               {{"engine.cfg", "-port {port}\r\n-locale \"C\" -id 7\r\n"}});
  EXPECT_EQ(s.engineExit, 0) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  EXPECT_TRUE(Contains(s.out, "Current locale = C\n test engine 2, connected 1\n")) << Describe(s);
}

// A host and port pair without "-v5" is refused: one line without line end.
TEST(LauncherEndToEnd, LegacyHostAndPortPairIsRefused) {
  TempDir dir;
  Process engine({KALVO_EXAMPLE_CASE, "somehost", "4000"}, dir / "out", dir / "err");
  EXPECT_EQ(engine.Wait(kLimit), 0);
  EXPECT_EQ(ReadFile(dir / "out"),
            std::string(KALVO_EXAMPLE_CASE) + " exiting. Incompatible KALVO library. ");
  EXPECT_EQ(ReadFile(dir / "err"), "");
}

// Nothing listens: the connect failure lines, status 1, exit code 1, at once.
TEST(LauncherEndToEnd, FrontEndNotReachable) {
  TempDir dir;
  const int port = ClosedPort();
  ASSERT_GT(port, 0);
  // Nothing the program does shows before its connect: the time runs from
  // a moment before its start to the first reading of its report of the
  // failed connect, which comes before it ends.
  TextWatch reported(dir / "err", {"\nFailed to connect to localhost:" + std::to_string(port) + "\n"});
  const auto start = std::chrono::steady_clock::now();
  Process engine({KALVO_EXAMPLE_CASE, "-v5", "-port", std::to_string(port), "-locale", "C"},
                 dir / "out", dir / "err");
  const std::optional<int> code = WaitWatching(engine, kLimit, {&reported});
  const std::string out = ReadFile(dir / "out");
  const std::string err = ReadFile(dir / "err");
  ASSERT_EQ(code, 1) << out << err;
  ASSERT_TRUE(reported.Seen(0)) << err;
  // Well under the 30 s of a shared line's connection phase, which a
  // connect tried again until such a limit would take.
  EXPECT_LT(std::chrono::duration<double>(*reported.After(0) - start).count(), 20.0) << "one connect, no retries";
  EXPECT_EQ(out.rfind("Requested locale = C\nCurrent locale = C\n", 0), 0u) << out;
  EXPECT_TRUE(Contains(out, "Exchange::Connect:Connection Refused: ")) << out;
  EXPECT_TRUE(EndsWith(out, StatusLine(KALVO_EXAMPLE_CASE, 1))) << out;
  EXPECT_FALSE(Contains(out, "KALVO engine")) << out;  // the engine never ran
  EXPECT_EQ(err, std::string(KALVO_EXAMPLE_CASE) + ": Connection refused\nFailed to connect to localhost:" +
                     std::to_string(port) + "\n");
}

// The front end goes away while the engine waits for it: the closure is
// reported, the run ends as a fatal link error, nothing hangs. Going away
// instead of answering the -999 after a normal run is reported as well, and
// the run's status 0 stands.
TEST(LauncherEndToEnd, FrontEndCloses) {
  struct Row {
    const char* script;
    const char* id;
    int exit, status;
  };
  const Row rows[] = {
      {"listen 0\naccept\nclose\n", "5", 2, 2000},
      {"listen 0\naccept\nexpect int -999\nclose\n", "1", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    TempDir dir;
    const Session s = RunLauncher(dir, row.script,
                                  KALVO_LAUNCHER_CASE, row.id);
    ASSERT_EQ(s.engineExit, row.exit) << Describe(s);
    EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
    EXPECT_TRUE(Contains(s.err, "Exchange Error: Unexpected closure of transport mechanism.")) << Describe(s);
    EXPECT_TRUE(EndsWith(s.out, StatusLine(KALVO_LAUNCHER_CASE, row.status))) << Describe(s);
    // Timed from fakefe's close.
    ASSERT_TRUE(s.secondsAfterClose) << Describe(s);
    EXPECT_LT(*s.secondsAfterClose, testing_util::kClosedLinkSeconds) << "no wait on a closed link";
  }
}

// Fatal stops while connected: the status line carries the status, the exit
// code is 2, and the -999 exchange still takes place.
TEST(LauncherEndToEnd, FatalStopsWhileConnected) {
  struct Row {
    const char* id;
    int status;
    const char* out;  // a piece of the engine's output
    const char* err;
  };
  const Row rows[] = {
      {"3", 2000, "Abnormal termination of KALVO by TESTCASE", ""},
      {"4", 2035, " test engine 4, connected 1\n", ""},
      {"6", 2000, " test engine 6, connected 1\n", ": internal error: test case failure\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    TempDir dir;
    // The fatal-stop service may send its abort records first.
    const Session s = RunLauncher(dir, "listen 0\naccept\nshutdown\nexpect-close\n",
                                  KALVO_LAUNCHER_CASE, row.id);
    ASSERT_EQ(s.engineExit, 2) << Describe(s);
    EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
    EXPECT_TRUE(Contains(s.out, row.out)) << Describe(s);
    EXPECT_TRUE(EndsWith(s.out, StatusLine(KALVO_LAUNCHER_CASE, row.status))) << Describe(s);
    if (*row.err == '\0') {
      EXPECT_EQ(s.err, "");
    } else {
      EXPECT_TRUE(Contains(s.err, row.err)) << s.err;
    }
  }
}

// Fatal stops without a front end: exit code 2; the fatal-stop service ends
// an unconnected run without a status line.
TEST(LauncherEndToEnd, FatalStopsWithoutFrontEnd) {
  struct Row {
    std::vector<std::string> args;
    const char* statusLine;  // null: none
  };
  const Row rows[] = {
      {{KALVO_LAUNCHER_CASE, "-v5", "-id", "3", "-locale", ""}, nullptr},
      {{KALVO_LAUNCHER_CASE, "-v5", "-id", "4", "-locale", ""}, "2035"},
      {{KALVO_LAUNCHER_CASE, "-startup:alone", "x", "/ID", "3"}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[1]);
    TempDir dir;
    Process engine(row.args, dir / "out", dir / "err");
    const std::optional<int> code = engine.Wait(kLimit);
    const std::string out = ReadFile(dir / "out");
    EXPECT_EQ(code, 2) << out;
    EXPECT_EQ(Contains(out, "exiting."), row.statusLine != nullptr) << out;
    if (row.statusLine != nullptr) {
      EXPECT_TRUE(EndsWith(out, std::string("Status code = ") + row.statusLine + "\n")) << out;
    }
  }
}

// Over the message bus: "-vexlan" names the plug-in, which connects to the
// front end's side of the bus; whole messages, no handshake.
TEST(LauncherEndToEnd, MessageBus) {
  TempDir dir;
  const Session s = RunLauncher(dir,
                                "bus 0\n"
                                "send int 41 real 1.25 str bus\n"
                                "expect int 42 real 2.5 str bus!\n"
                                "shutdown\n"
                                "expect-close\n",
                                KALVO_LAUNCHER_CASE, "2", {"-vexlan", KALVO_MSGBUS_PLUGIN});
  ASSERT_EQ(s.engineExit, 0) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  EXPECT_TRUE(Contains(s.log, "bus accept, instance 2")) << s.log;
  // No length word: the answer is 4 + 8 + 5 bytes.
  EXPECT_TRUE(Contains(s.log, "recv 1 bytes=17 first=42 | 2a 00 00 00")) << s.log;
  EXPECT_TRUE(EndsWith(s.out, StatusLine(KALVO_LAUNCHER_CASE, 0))) << Describe(s);
}

// A bus that cannot be started ends the program with status 1, named with
// the reason (the plug-in's own line first); a plug-in that cannot be used
// is named with the reason, and the front end is then reached over TCP.
TEST(LauncherEndToEnd, MessageBusFailures) {
  struct Refusal {
    int port;
    std::string plugin_says, why;
  };
  const int closed = ClosedPort();
  ASSERT_GT(closed, 0);
  const Refusal refusals[] = {
      {closed, "cannot connect to localhost:" + std::to_string(closed) + ": Connection refused",
       "the bus could not be reached (Communication_Initialize gave 2)"},
      {0, "/PORT '0' is not a port from 1 to 65535", "its settings were refused (Communication_Initialize gave 1)"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.port);
    TempDir dir;
    Process engine({KALVO_LAUNCHER_CASE, "-v5", "-vexlan", KALVO_MSGBUS_PLUGIN, "-port",
                    std::to_string(r.port), "-locale", "C", "-id", "1"},
                   dir / "out", dir / "err");
    EXPECT_EQ(engine.Wait(kLimit), 1);
    EXPECT_EQ(ReadFile(dir / "out"), "Requested locale = C\nCurrent locale = C\n" +
                                         StatusLine(KALVO_LAUNCHER_CASE, 1));
    EXPECT_EQ(ReadFile(dir / "err"), "kalvo_msgbus: " + r.plugin_says + "\n" + KALVO_LAUNCHER_CASE +
                                         ": message bus '" + KALVO_MSGBUS_PLUGIN + "' did not start: " + r.why +
                                         "\nFailed to connect to localhost:" + std::to_string(r.port) +
                                         " over the message bus\n");
  }

  struct Unusable {
    const char* name;
    const char* contents;  // written to the file; null: the file is not made
    const char* why;
  };
  const Unusable unusable[] = {
      {"no_such_plugin.so", nullptr, "cannot open shared object file: No such file or directory"},
      {"text_plugin.so", "This is a text file and no library: it cannot be loaded as one.\n", "invalid ELF header"},
      {"", nullptr, "entry point not found: Communication_peek_other"},
  };
  for (const Unusable& u : unusable) {
    SCOPED_TRACE(u.why);
    TempDir dir;
    const std::string plugin = *u.name ? (dir / u.name).string() : std::string(KALVO_PARTIAL_BUS_PLUGIN);
    if (u.contents) WriteFile(plugin, u.contents);
    const Session s = RunLauncher(dir, "listen 0\naccept\nshutdown\n",
                                  KALVO_LAUNCHER_CASE, "1", {"-vexlan", plugin});
    EXPECT_EQ(s.engineExit, 0) << Describe(s);
    EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
    EXPECT_TRUE(Contains(s.log, "accept, handshake")) << s.log;
    EXPECT_EQ(s.err, std::string(KALVO_LAUNCHER_CASE) + ": message bus '" + plugin + "' not used: " + u.why +
                         "; connecting over TCP\n")
        << Describe(s);
  }
}

// fakefe itself: a wait that nobody answers ends at its time limit, a bad
// script is refused before anything starts.
TEST(Fakefe, WaitsEndAtTheTimeLimitAndBadScriptsAreRefused) {
  struct Row {
    const char* script;
    int code;
    const char* err;
    bool waits;  // it listens, then waits for a connection until its limit
  };
  const Row rows[] = {
      {"listen 0\naccept\n", 1, "fakefe: line 2: accept: no connection within the time limit\n", true},
      {"bus 0\n", 1, "fakefe: line 1: bus: the plug-in did not connect within the time limit\n", true},
      {"send int 1\n", 1, "fakefe: line 1: no connection (accept or bus first)\n", false},
      {"listen 0\nfrobnicate\n", 2, "script line 2: unknown command 'frobnicate'\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    TempDir dir;
    WriteFile(dir / "s.fe", row.script);
    TextWatch listening(dir / "out", {"fakefe: listening on port "}), failed(dir / "err", {row.err});
    const auto start = std::chrono::steady_clock::now();
    Process fe({KALVO_FAKEFE, "--timeout", "0.5", (dir / "s.fe").string()}, dir / "out", dir / "err");
    EXPECT_EQ(WaitWatching(fe, kLimit, {&listening, &failed}), row.code);
    EXPECT_TRUE(EndsWith(ReadFile(dir / "err"), row.err)) << ReadFile(dir / "err");
    ASSERT_TRUE(failed.Seen(0)) << ReadFile(dir / "err");
    if (row.waits) {
      // Both counted from the last reading without fakefe's "listening"
      // line, which it writes out before it waits, to the first reading
      // with its failure: at least the time between the two, however late
      // the readings come, and without fakefe's own start. At least the
      // limit given; fakefe's default limit, 10 s, is what a wait that
      // ignored "--timeout" would last. (A wait may end up to a second past
      // its limit: each attempt to accept polls for up to a second.)
      ASSERT_TRUE(listening.Seen(0)) << ReadFile(dir / "out");
      const double waited = std::chrono::duration<double>(*failed.After(0) - listening.Before(0)).count();
      EXPECT_GE(waited, 0.5) << "the limit given is waited for";
      EXPECT_LT(waited, 6.0) << "well under the default limit of 10 s";
    } else {
      // Nothing listens, and no wait: nothing fakefe does shows before its
      // failure, so this is counted from a moment before its start. A
      // fakefe that waited out its default limit of 10 s before failing
      // would take at least that long from its start.
      EXPECT_FALSE(listening.Seen(0)) << ReadFile(dir / "out");
      EXPECT_LT(std::chrono::duration<double>(*failed.After(0) - start).count(), 10.0)
          << "no wait for the default limit of 10 s";
    }
  }
}

}  // namespace
}  // namespace kalvo
