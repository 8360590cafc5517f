// The example case end to end against the test front end fakefe: a whole
// connected run (start-up commands, run start, granted steps, the records of
// every output step, the end of the run and the shutdown exchange), its
// output files against those of a console run of the same case, the same
// session with a big-endian front end and over the message bus, messages
// cut short in the middle of the run, a snapshot asked for before the first
// step, one after the first step and a start from it, a front end that goes
// away in the middle of the run and one that closes instead of answering
// the shutdown record. Then the README as a user follows it: its session
// file and the commands that run it, its console dialogues from the case
// files and from a snapshot, its launch forms and the reading of "/ID".
// Every process is waited for with a time limit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/process_util.hpp"

namespace kalvo {
namespace {

using namespace std::chrono_literals;
namespace fs = testing_util::fs;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

// The example case's files, as the build copies them next to the program.
void CopyCaseFiles(const fs::path& to) {
  const fs::path from = fs::path(KALVO_EXAMPLE_CASE).parent_path();
  for (const char* name : {"example.map", "Station.dta", "Main.dta"}) {
    fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
  }
}

using testing_util::Describe;
using testing_util::EndsWith;
using testing_util::Session;

// fakefe plays `script`; the example case is started against it in `dir`,
// where its files are, with the arguments `extra` before "-port".
Session RunSession(const TempDir& dir, const std::string& script, const std::vector<std::string>& extra = {}) {
  CopyCaseFiles(dir.path());
  return testing_util::RunSession(KALVO_FAKEFE, dir, script, KALVO_EXAMPLE_CASE, "3", extra, true);
}

const std::string kStatusZero = testing_util::StatusLine(KALVO_EXAMPLE_CASE, 0);

// The example case in console mode in `dir`, its dialogue answered from
// the file `answers`, started with the arguments `args` as `program` (a
// path from `dir` when relative). Returns the exit code, or nothing when it
// did not end within the time limit.
std::optional<int> RunConsole(const fs::path& dir, const std::string& answers,
                              const std::vector<std::string>& args = {"-startup:alone"},
                              const std::string& program = KALVO_EXAMPLE_CASE) {
  CopyCaseFiles(dir);
  WriteFile(dir / "answers", answers);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (dir / "answers").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "console.out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "console.err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + testing_util::kProcessLimit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(5ms);
  }
}

// The output files a run leaves in `dir`: those named after the output
// name "example" (the map file aside).
std::vector<std::string> OutputFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("example", 0) == 0 && name != "example.map") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The start-up commands: start from the map file, the output files
// "example", the end of the start-up commands.
const std::string kStartup =
    "send int 10 str example.map\n"
    "send int 13 str example\n"
    "send int 19\n";

// Everything after the connection: the start date (month, day, year) and
// time (hour, minute, second); the run start (2 output channels, 4 points:
// a finish time of 2 s at a step of 0.5 s with an output every step, 1 run,
// run 1, instance 3, the computer name); no shared lines; the output
// interval of 0.5 s in microseconds. Then 1000 steps granted: on every
// output step (steps 0 to 4) the step and time, the progress in percent and
// the (empty) watched values; at the end the watched values and the end of
// the run (last run, no transmitter values), answered with "no further
// run"; then the stop time, the elapsed time (hour, minute, second), the
// processor time (hour, minute, second, millisecond) and the shutdown
// exchange.
const std::string kWholeRun =
    kStartup +
    "expect int 5 int 5 int 83 int * int * int *\n"
    "expect int 5 int 5 int 84 int * int * int *\n"
    "expect int 2 int 2 int 4 int 1 int 1 int 3 str *\n"
    "expect int 19 int 0 int 0\n"
    "expect int 20 real 500000\n"
    "send int 1 int 1000\n"
    "expect int 4 int 0 real 0\n"
    "expect int 3 int 0\n"
    "expect int 1\n"
    "expect int 4 int 1 real 0.5\n"
    "expect int 3 int 25\n"
    "expect int 1\n"
    "expect int 4 int 2 real 1\n"
    "expect int 3 int 50\n"
    "expect int 1\n"
    "expect int 4 int 3 real 1.5\n"
    "expect int 3 int 75\n"
    "expect int 1\n"
    "expect int 4 int 4 real 2\n"
    "expect int 3 int 100\n"
    "expect int 1\n"
    "expect int 1\n"
    "expect int 0 int 0 int 0\n"
    "send int 22 int 0\n"
    "expect int 5 int 5 int 85 int * int * int *\n"
    "expect int 5 int 5 int 87 int * int * int *\n"
    "expect int 5 int 5 int 86 int * int * int * int *\n"
    "expect int -999\n"
    "send int -999\n"
    "expect-close\n";

// The integers of the N-th message received in fakefe's log (little-endian
// link; the log shows the first 64 bytes).
std::vector<int> LoggedInts(const std::string& log, int n) {
  const std::string tag = "recv " + std::to_string(n) + " ";
  const std::size_t at = log.find(tag);
  if (at == std::string::npos) return {};
  const std::size_t bar = log.find('|', at), end = log.find('\n', at);
  std::istringstream hex(log.substr(bar + 1, end - bar - 1));
  std::vector<unsigned> bytes;
  std::string byte;
  while (hex >> byte) bytes.push_back(static_cast<unsigned>(std::stoul(byte, nullptr, 16)));
  std::vector<int> ints;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    ints.push_back(static_cast<int>(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                                    bytes[i + 3] << 24));
  }
  return ints;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

// The computer name as the run-start record carries it: at most 16
// characters, trailing blanks removed.
std::string ComputerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "*";
  std::string text(name, std::min<std::size_t>(16, std::strlen(name)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.find_first_of(" \"\\#") == std::string::npos && !text.empty() ? text : "*";
}

// A whole run of the example case against `frontEnd` (the lines up to the
// connection) playing `script` (kWholeRun or a variant of it) in `dir`: the
// records in order, the status line, exit code 0, and the output files
// equal to those of a console run of the same case. The session, when
// asked for.
void CheckWholeRun(const std::string& frontEnd, const std::vector<std::string>& extra,
                   std::string script, const TempDir& dir, Session* session = nullptr) {
  const std::string anyName = "int 3 str *";
  script.replace(script.find(anyName), anyName.size(), "int 3 str " + ComputerName());
  const std::tm before = LocalNow();
  const Session s = RunSession(dir, frontEnd + script, extra);
  const std::tm after = LocalNow();
  if (session != nullptr) *session = s;
  ASSERT_EQ(s.engineExit, 0) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  EXPECT_TRUE(EndsWith(s.out, kStatusZero)) << Describe(s);

  if (frontEnd == "listen 0\naccept\n") {
    // The start date as month, day, year and the start time as hour,
    // minute, second, taken during the session.
    const std::vector<int> date = LoggedInts(s.log, 1), time = LoggedInts(s.log, 2);
    ASSERT_EQ(date.size(), 6u) << s.log;
    ASSERT_EQ(time.size(), 6u) << s.log;
    const auto sameDay = [&](const std::tm& t) {
      return date[3] == t.tm_mon + 1 && date[4] == t.tm_mday && date[5] == t.tm_year + 1900;
    };
    EXPECT_TRUE(sameDay(before) || sameDay(after)) << s.log;
    const int second = time[3] * 3600 + time[4] * 60 + time[5];
    const int from = before.tm_hour * 3600 + before.tm_min * 60 + before.tm_sec;
    const int to = after.tm_hour * 3600 + after.tm_min * 60 + after.tm_sec;
    if (from <= to) {
      EXPECT_GE(second, from) << s.log;
      EXPECT_LE(second, to) << s.log;
    }
  }

  TempDir console;
  ASSERT_EQ(RunConsole(console.path(), "0\n0\nexample.map\n1\n1\nexample\n1\n0\n"), 0)
      << ReadFile(console / "console.out") << ReadFile(console / "console.err");
  const std::vector<std::string> written = OutputFiles(dir.path());
  ASSERT_EQ(written, OutputFiles(console.path()));
  ASSERT_FALSE(written.empty());
  for (const std::string& name : written) {
    EXPECT_EQ(ReadFile(dir / name), ReadFile(console / name)) << name;
  }
}

void CheckWholeRun(const std::string& frontEnd, const std::vector<std::string>& extra) {
  TempDir dir;
  CheckWholeRun(frontEnd, extra, kWholeRun, dir);
}

// kWholeRun with `from` replaced by `to` (each present once).
std::string WholeRunWith(const std::string& from, const std::string& to) {
  std::string script = kWholeRun;
  const std::size_t at = script.find(from);
  if (at == std::string::npos) throw std::logic_error("no '" + from + "' in the whole run");
  return script.replace(at, from.size(), to);
}

TEST(ExampleSession, WholeRunGivesTheRecordsInOrderAndTheConsoleRunsFiles) {
  CheckWholeRun("listen 0\naccept\n", {});
}

TEST(ExampleSession, BigEndianFrontEndGetsTheSameRecords) {
  CheckWholeRun("order big\nlisten 0\naccept\n", {});
}

TEST(ExampleSession, OverTheMessageBus) {
  CheckWholeRun("bus 0\n", {"-vexlan", KALVO_MSGBUS_PLUGIN});
}

// Messages that hold no whole record number, and records that end before
// their fields, sent while the engine waits for steps at step 2: each is
// dropped with a console line, and the run goes on to its end with every
// record of the whole run and the output files of the console run.
TEST(ExampleSession, ShortMessagesInTheRunAreDropped) {
  struct Row {
    const char* what;
    const char* send;
    const char* line;
  };
  const Row rows[] = {
      {"a bare length word", "send\n",
       " A message of 0 bytes from the front end holds no record number: it is dropped.\n"},
      {"three bytes", "send str ab\n",
       " A message of 3 bytes from the front end holds no record number: it is dropped.\n"},
      {"a Step without its count", "send int 1\n",
       " Record 1 (Step) from the front end ends before its step count: it is dropped.\n"},
      {"a Watch without its address", "send int 2\n",
       " Record 2 (Watch) from the front end ends before its address: it is dropped.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Two steps granted; the engine waits at step 2 until the rest come.
    std::string script = WholeRunWith("send int 1 int 1000\n", "send int 1 int 2\n");
    const std::string step2 = "expect int 4 int 2 real 1\n";
    script.insert(script.find(step2), std::string(row.send) + "send int 1 int 1000\n");
    TempDir dir;
    Session s;
    CheckWholeRun("listen 0\naccept\n", {}, script, dir, &s);
    EXPECT_TRUE(testing_util::Contains(s.out, row.line)) << Describe(s);
    EXPECT_FALSE(testing_util::Contains(s.err, "Exchange Error")) << Describe(s);
  }
}

// A snapshot asked for before the first step of the run: no file is
// written and an earlier one stays as it was; the console and the front end
// are told (a warning record), and the run is the whole run.
TEST(ExampleSession, SnapshotBeforeTheFirstStepWritesNoFile) {
  const std::string says = "No snapshot before the first step of the run: no file is written.";
  TempDir dir;
  WriteFile(dir / "runtime.snp", "an earlier snapshot\n");
  Session s;
  CheckWholeRun("listen 0\naccept\n", {},
                WholeRunWith("send int 1 int 1000\n",
                             "send int 15\n"
                             "expect int 14 int 0 int 0 int 1 int 1 str \"" + says + "\"\n"
                             "send int 1 int 1000\n"),
                dir, &s);
  EXPECT_EQ(ReadFile(dir / "runtime.snp"), "an earlier snapshot\n");
  EXPECT_TRUE(testing_util::Contains(s.out, " " + says + "\n")) << Describe(s);
  EXPECT_FALSE(testing_util::Contains(s.out, "Manual snapshot")) << Describe(s);
}

// After a whole run the front end closes the link instead of answering the
// shutdown record: the run's outcome stands, exit code 0, files whole.
TEST(ExampleSession, FrontEndClosingInsteadOfAnsweringTheShutdown) {
  TempDir dir;
  Session s;
  CheckWholeRun("listen 0\naccept\n", {},
                WholeRunWith("send int -999\nexpect-close\n", "close\n"), dir, &s);
  EXPECT_TRUE(testing_util::Contains(s.err, "Unexpected closure of transport mechanism.")) << Describe(s);
}

// The example case's values worked by hand: at t = 0, 0.5, 1, 1.5 and 2 s
// the first output is nint(t) times 7, 3, 7, 3, 7 (a counter that
// alternates from step to step) and the second nint(t) times 9, 5, 9, 5, 9
// (a stored word that grows by 3 every step). Past the last step (the
// end of the run) the outputs stay those of step 4. The watched values of
// step k: the time k x 0.5 s and the two outputs.
std::string Watched(int step) {
  static const char* const first[] = {"0", "3", "7", "6", "14"};
  static const char* const second[] = {"0", "5", "9", "10", "18"};
  const int k = std::min(step, 4);
  std::ostringstream t;
  t << step * 0.5;
  return "expect int 1 real " + t.str() + " real " + first[k] + " real " + second[k] + "\n";
}

// The records of output steps `from` to `to`, each: step and time,
// progress, watched values.
std::string StepRecords(int from, int to) {
  std::string r;
  for (int k = from; k <= to; ++k) {
    std::ostringstream t;
    t << k * 0.5;
    r += "expect int 4 int " + std::to_string(k) + " real " + t.str() + "\nexpect int 3 int *\n" + Watched(k);
  }
  return r;
}

// Watch the time and the two outputs (record 2 of the run seen first).
const std::string kWatchAll =
    "send int 2 int 0\n"
    "send int 2 int 0x06000001\n"
    "send int 2 int 0x06000002\n";
const std::string kWatchedAll =
    "expect int 7 int 0\n"
    "expect int 7 int 0x06000001\n"
    "expect int 7 int 0x06000002\n";
const std::string kEndOfSession =
    "expect int 0 int 0 int 0\n"
    "send int 22 int 0\n"
    "skip-until int -999\n"
    "send int -999\n"
    "expect-close\n";

// A run from the case files whose front end watches the time and the two
// outputs and asks for a snapshot when step `step` is done (0 to 3).
Session ManualSnapshotAt(const TempDir& dir, int step) {
  return RunSession(dir, "listen 0\naccept\n" + kStartup +
                             "skip-until int 2 int 2 int 4 int 1 int 1 int 3 str *\n"
                             "skip-until int 20\n" +
                             kWatchAll + "send int 1 int " + std::to_string(step + 1) + "\n" + kWatchedAll +
                             StepRecords(0, step) +
                             "send int 15\n"
                             "send int 1 int 1000\n" +
                             StepRecords(step + 1, 4) + Watched(5) + kEndOfSession);
}

// A run from the case files that takes a snapshot by hand when step `step`
// is done (steps count from 0, so step 0 is done after one time step),
// ended normally, its file numbered with that step.
testing::AssertionResult TookManualSnapshot(const TempDir& dir, int step) {
  const Session a = ManualSnapshotAt(dir, step);
  if (a.engineExit != 0 || a.frontEndExit != 0) return testing::AssertionFailure() << Describe(a);
  const std::string file = ReadFile(dir / "runtime.snp");
  char line[64];
  std::snprintf(line, sizeof line, " SNAP_IIISNP    = %12d\n", step);
  if (!testing_util::Contains(file, line)) return testing::AssertionFailure() << file;
  return testing::AssertionSuccess();
}

// A run started from the snapshot file `from` of step `step` (copied into
// the folder as start.snp) to 2 s: a finish time counted from the snapshot
// instant, so the steps after `step` up to step 4, after the watched values
// of the snapshot instant, with the records worked by hand. With `ask` the
// front end asks for a snapshot before the first step.
Session StartFrom(const TempDir& dir, const fs::path& from, int step, bool ask) {
  fs::copy_file(from, dir / "start.snp");
  std::ostringstream finish, instant;
  finish << (4 - step) * 0.5;
  instant << step * 0.5;
  return RunSession(dir, "listen 0\naccept\n"
                         "send int 11 str start.snp int 0 real " + finish.str() + "\n"
                         "send int 13 str example\n"
                         "send int 19\n"
                         "expect int 17 real " + instant.str() + "\n"
                         "skip-until int 2 int 2 int " + std::to_string(3 - step) + " int 1 int 1 int 3 str *\n"
                         "skip-until int 20\n" +
                             kWatchAll + (ask ? "send int 15\n" : "") + "send int 1 int 1000\n" + kWatchedAll +
                             Watched(step) + StepRecords(step + 1, 4) + Watched(5) + kEndOfSession);
}

// A snapshot asked for after one step (of step 0, so its step number is 0)
// and a start from it: the restarted run's first step is step 1 at one time
// step, and it goes on with the records of the uninterrupted run, every
// value as worked by hand; its output files hold the rows of the
// uninterrupted run from that time on.
TEST(ExampleSession, ManualSnapshotAfterOneStepAndAStartFromIt) {
  TempDir first;
  ASSERT_TRUE(TookManualSnapshot(first, 0));

  TempDir second;
  const Session b = StartFrom(second, first / "runtime.snp", 0, false);
  ASSERT_EQ(b.engineExit, 0) << Describe(b);
  EXPECT_EQ(b.frontEndExit, 0) << Describe(b);

  // The output files: those of the restarted run hold the rows of the
  // uninterrupted run after the snapshot instant.
  const std::vector<std::string> files = OutputFiles(second.path());
  ASSERT_EQ(files, OutputFiles(first.path()));
  for (const std::string& name : files) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".out") != 0) continue;
    SCOPED_TRACE(name);
    std::vector<std::string> rows_a, rows_b;
    std::istringstream in_a(ReadFile(first / name)), in_b(ReadFile(second / name));
    for (std::string line; std::getline(in_a, line);) rows_a.push_back(line);
    for (std::string line; std::getline(in_b, line);) rows_b.push_back(line);
    // A heading line, then one row per output step: 5 and 4 of them.
    ASSERT_EQ(rows_a.size(), 6u) << ReadFile(first / name);
    ASSERT_EQ(rows_b.size(), 5u) << ReadFile(second / name);
    EXPECT_EQ(rows_b[0], rows_a[0]);
    for (std::size_t k = 1; k < rows_b.size(); ++k) EXPECT_EQ(rows_b[k], rows_a[k + 1]) << k;
  }
}

// The rows of the ".out" output files of a run in `dir`, by file name.
std::vector<std::pair<std::string, std::string>> OutputRows(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const std::string& name : OutputFiles(dir))
    if (EndsWith(name, ".out")) rows.emplace_back(name, ReadFile(dir / name));
  return rows;
}

// On a start from a snapshot the state before the first step is the one
// restored, and a snapshot asked for then writes it: the run from the
// case files takes a snapshot at step 2 (1 s) by hand; a run started from
// it asks for a snapshot before its first step and gets the file (of step
// 2, at 1 s), then runs on to 2 s with the records worked by hand; a run
// started from that file gives the same records and output rows as the
// run from the first snapshot.
TEST(ExampleSession, SnapshotBeforeTheFirstStepOfAStartFromASnapshot) {
  TempDir first;
  ASSERT_TRUE(TookManualSnapshot(first, 2));

  TempDir second;
  const Session b = StartFrom(second, first / "runtime.snp", 2, true);
  ASSERT_EQ(b.engineExit, 0) << Describe(b);
  EXPECT_EQ(b.frontEndExit, 0) << Describe(b);
  const std::string taken = ReadFile(second / "runtime.snp");
  EXPECT_TRUE(testing_util::Contains(taken, " SNAP_IIISNP    =            2\n")) << taken;
  EXPECT_TRUE(testing_util::Contains(taken, " SNAP_TIME      =   1.000000000000000     \n")) << taken;
  EXPECT_FALSE(testing_util::Contains(b.out, "No snapshot before the first step")) << Describe(b);
  EXPECT_TRUE(testing_util::Contains(b.out, "Manual snapshot")) << Describe(b);

  TempDir third;
  const Session c = StartFrom(third, second / "runtime.snp", 2, false);
  ASSERT_EQ(c.engineExit, 0) << Describe(c);
  EXPECT_EQ(c.frontEndExit, 0) << Describe(c);
  const auto rows = OutputRows(third.path());
  EXPECT_FALSE(rows.empty());
  EXPECT_EQ(rows, OutputRows(second.path()));
}

// A front end that closes the link while the engine waits for steps: the
// run ends at once with a clear message and a fatal status, no waiting.
TEST(ExampleSession, FrontEndClosingInTheMiddleOfTheRun) {
  TempDir dir;
  const Session s = RunSession(dir,
                               "listen 0\naccept\n" + kStartup +
                                   "skip-until int 20\n"
                                   "send int 1 int 2\n"
                                   "expect int 4 int 0 real 0\n"
                                   "expect int 3 int 0\n"
                                   "expect int 1\n"
                                   "expect int 4 int 1 real 0.5\n"
                                   "expect int 3 int 25\n"
                                   "expect int 1\n"
                                   "sleep 100\n"
                                   "close\n");
  ASSERT_EQ(s.engineExit, 2) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  // Timed from fakefe's close; the engine pauses a second before its abort
  // records, then ends.
  ASSERT_TRUE(s.secondsAfterClose) << Describe(s);
  EXPECT_LT(*s.secondsAfterClose, testing_util::kClosedLinkSeconds) << "no wait on a closed link";
  EXPECT_NE(s.out.find(" The connection to the front end is closed: the run cannot go on.\n"),
            std::string::npos)
      << Describe(s);
  EXPECT_TRUE(EndsWith(s.out, testing_util::StatusLine(KALVO_EXAMPLE_CASE, 2000)))
      << Describe(s);
}

// The README as a new user follows it, read from the source tree: the
// front-end session it shows whole, the commands it gives, the questions
// of its console dialogues and the launch forms it describes, each run
// against the example case.
const fs::path kSourceDir = KALVO_SOURCE_DIR;

std::string Readme() { return ReadFile(kSourceDir / "README.md"); }

// `text` as the README shows a block: every line that is not empty
// indented by four blanks.
std::string IndentedBlock(const std::string& text) {
  std::string block;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) block += (line.empty() ? "" : "    " + line) + "\n";
  return block;
}

// The answers of run_example.sh: a start from the case files, no snapshot,
// the map file, one run, the output files "example", the console plot, no
// substitution values.
const std::string kRunExampleAnswers = "0\n0\nexample.map\n1\n1\nexample\n1\n0\n";

// The output files of `dir` hold those of run_example.sh's console run,
// made in `console` when it holds none yet (one run for several checks).
void ExpectRunExampleFiles(const fs::path& dir, const TempDir& console) {
  if (OutputFiles(console.path()).empty()) {
    ASSERT_EQ(RunConsole(console.path(), kRunExampleAnswers), 0)
        << ReadFile(console / "console.out") << ReadFile(console / "console.err");
  }
  const std::vector<std::string> written = OutputFiles(dir);
  ASSERT_EQ(written, (std::vector<std::string>{"example.inf", "example_01.out"}));
  ASSERT_EQ(written, OutputFiles(console.path()));
  for (const std::string& name : written) EXPECT_EQ(ReadFile(dir / name), ReadFile(console / name)) << name;
}

// Programs started while this object lives have `dir` as their working
// folder.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& dir) : back_(fs::current_path()) { fs::current_path(dir); }
  ~WorkingFolder() { fs::current_path(back_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path back_;
};

// The front-end session of the README is the file of the tree, shown
// whole, and the README's two commands, run by the shell as they stand,
// play it from a folder that holds the example case's files
// (build/example-run/, where the programs are ../tools/fakefe/fakefe and
// ../case/kalvo_example, and the file ../../tools/fakefe/examples/session.fe):
// fakefe writes its port into "port", the engine connects to that port;
// both end with 0 and print nothing on their error streams, the engine
// prints the status line of status 0, and the output files are those of
// the console run. A "port" file left by an earlier session is not taken
// for the new one.
TEST(ExampleSession, TheReadmeSessionFileRunsAsTheReadmeShowsIt) {
  const fs::path session = kSourceDir / "tools" / "fakefe" / "examples" / "session.fe";
  ASSERT_TRUE(fs::exists(session)) << session;
  const std::string readme = Readme();
  EXPECT_TRUE(testing_util::Contains(readme, "\n\n" + IndentedBlock(ReadFile(session)) + "\n"))
      << "the README does not show " << session << " whole";
  const std::string commands =
      "rm -f port; ../tools/fakefe/fakefe --port-file port ../../tools/fakefe/examples/session.fe &\n"
      "until [ -s port ]; do sleep 0.1; done; ../case/kalvo_example -v5 -port \"$(cat port)\" -locale C\n";
  ASSERT_TRUE(testing_util::Contains(readme, "\n\n" + IndentedBlock(commands) + "\n"))
      << "the README's commands differ";

  // The layout of the README's folders, whatever the build folder's name.
  TempDir root;
  const fs::path build = root / "build";
  const fs::path run = build / "example-run";
  fs::create_directories(root / "tools" / "fakefe" / "examples");
  fs::create_directories(build / "tools" / "fakefe");
  fs::create_directories(build / "case");
  fs::create_directories(run);
  fs::create_symlink(session, root / "tools" / "fakefe" / "examples" / "session.fe");
  fs::create_symlink(KALVO_FAKEFE, build / "tools" / "fakefe" / "fakefe");
  fs::create_symlink(KALVO_EXAMPLE_CASE, build / "case" / "kalvo_example");
  CopyCaseFiles(run);
  WriteFile(run / "port", "1\n");  // a stale port of an earlier session

  // The commands, then the exit codes of the engine and of fakefe. The
  // shell leads a process group of its own: a session that hangs is killed
  // whole, the engine and fakefe with the shell.
  const std::string script = commands + "engine=$?\nwait $!\necho \"$engine $?\" > exits\n";
  std::optional<testing_util::Process> shell;
  {
    WorkingFolder in(run);
    shell.emplace(std::vector<std::string>{"/bin/bash", "-c", script}, root / "shell.out", root / "shell.err",
                  true);
  }
  // Beyond the 60 s of each wait of the session file, after which fakefe
  // gives up by itself.
  const std::optional<int> shellExit = shell->Wait(testing_util::kProcessLimit);
  const std::string out = ReadFile(root / "shell.out");
  const std::string told = "out:\n" + out + "err:\n" + ReadFile(root / "shell.err");
  ASSERT_EQ(shellExit, 0) << told;
  EXPECT_EQ(ReadFile(run / "exits"), "0 0\n") << told;
  EXPECT_TRUE(testing_util::Contains(out, "../case/kalvo_example exiting.  Status code = 0\n")) << told;
  // Nothing on either error stream that would make a user think it failed.
  EXPECT_EQ(ReadFile(root / "shell.err"), "") << told;
  ExpectRunExampleFiles(run, TempDir());
}

// A row of the README's table of console questions: the question's first
// line as printed ("..." standing for a number), its answer column, and
// its place in the dialogue of a start from the case files and from a
// snapshot (0: not asked).
struct Question {
  std::string text, answer;
  int data = 0, snap = 0;
};

std::string Trimmed(const std::string& text) {
  const std::size_t from = text.find_first_not_of(' ');
  if (from == std::string::npos) return "";
  return text.substr(from, text.find_last_not_of(' ') - from + 1);
}

std::vector<Question> ReadmeQuestions(const std::string& readme) {
  std::vector<Question> rows;
  const std::string head = "\n| question | answer | case files | snapshot |\n|---|---|:-:|:-:|\n";
  const std::size_t at = readme.find(head);
  if (at == std::string::npos) return rows;
  std::istringstream in(readme.substr(at + head.size()));
  for (std::string line; std::getline(in, line) && line.rfind("| ", 0) == 0;) {
    std::vector<std::string> cells;
    std::size_t from = 1;
    for (std::size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1) {
      cells.push_back(Trimmed(line.substr(from, bar - from)));
    }
    if (cells.size() != 4) return {};
    rows.push_back({cells[0], cells[1], cells[2].empty() ? 0 : std::stoi(cells[2]),
                    cells[3].empty() ? 0 : std::stoi(cells[3])});
  }
  return rows;
}

bool LineIs(const std::string& line, const std::string& question) {
  const std::size_t dots = question.find("...");
  if (dots == std::string::npos) return line == question;
  const std::string before = question.substr(0, dots), after = question.substr(dots + 3);
  return line.size() >= before.size() + after.size() && line.rfind(before, 0) == 0 && EndsWith(line, after);
}

// The questions of the table that the console output `out` asks, in the
// order asked.
std::vector<std::string> Asked(const std::string& out, const std::vector<Question>& table) {
  std::vector<std::string> asked;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const std::string trimmed = Trimmed(line);
    for (const Question& q : table) {
      if (LineIs(trimmed, q.text)) asked.push_back(q.text);
    }
  }
  return asked;
}

// The questions of the table in their order for one start (data or not),
// without those of the snapshots to take when none are.
std::vector<std::string> InOrder(const std::vector<Question>& table, bool data, bool takesSnapshots) {
  std::vector<std::pair<int, std::string>> placed;
  for (const Question& q : table) {
    const int place = data ? q.data : q.snap;
    if (place == 0) continue;
    if (!takesSnapshots && q.answer.rfind("only when snapshots are taken", 0) == 0) continue;
    placed.emplace_back(place, q.text);
  }
  std::sort(placed.begin(), placed.end());
  std::vector<std::string> texts;
  for (const auto& p : placed) texts.push_back(p.second);
  return texts;
}

// The README's console line that feeds `answers` to the example case.
std::string ReadmeConsoleLine(const std::string& answers) {
  std::string escaped;
  for (char c : answers) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  return IndentedBlock("printf '" + escaped + "' | ../case/kalvo_example -startup:alone\n");
}

// The README's console dialogues: a run from the case files that takes a
// snapshot at 1 s, then a start from that snapshot that runs on for 1 s,
// with the README's answers. Each asks the questions of the README's table
// in its column's order (a start from a snapshot asks for no map file),
// and the restarted run's output rows are those of the first run after
// 1 s.
TEST(ExampleSession, TheReadmeConsoleStartFromASnapshot) {
  const std::string takeSnapshot = "0\n1\n1.0\nhalf\nexample.map\n1\n1\nexample\n0\n0\n";
  const std::string startFromIt = "1\n0\n0\n1\n1\nlater\n0\nhalf.snp\n1.0\n0\n";
  const std::string readme = Readme();
  EXPECT_TRUE(testing_util::Contains(readme, "\n\n" + ReadmeConsoleLine(takeSnapshot) +
                                                 ReadmeConsoleLine(startFromIt) + "\n"))
      << "the README's commands differ";
  const std::vector<Question> table = ReadmeQuestions(readme);
  ASSERT_EQ(table.size(), 12u) << "the README's table of questions";

  TempDir dir;
  ASSERT_EQ(RunConsole(dir.path(), takeSnapshot), 0) << ReadFile(dir / "console.out") << ReadFile(dir / "console.err");
  EXPECT_EQ(Asked(ReadFile(dir / "console.out"), table), InOrder(table, true, true));
  ASSERT_TRUE(fs::exists(dir / "half.snp"));

  ASSERT_EQ(RunConsole(dir.path(), startFromIt), 0) << ReadFile(dir / "console.out") << ReadFile(dir / "console.err");
  const std::string out = ReadFile(dir / "console.out");
  EXPECT_EQ(Asked(out, table), InOrder(table, false, false)) << out;
  EXPECT_TRUE(testing_util::Contains(out, "\n THIS CASE WILL START AT T =   1.00000     SECONDS\n")) << out;

  // The first run's rows: the title, then 0, 0.5, 1, 1.5 and 2 s; the
  // restarted run's: the title, then 1.5 and 2 s.
  std::vector<std::string> first, later;
  std::istringstream a(ReadFile(dir / "example_01.out")), b(ReadFile(dir / "later_01.out"));
  for (std::string line; std::getline(a, line);) first.push_back(line);
  for (std::string line; std::getline(b, line);) later.push_back(line);
  ASSERT_EQ(first.size(), 6u) << ReadFile(dir / "example_01.out");
  EXPECT_EQ(later, (std::vector<std::string>{first[0], first[4], first[5]})) << ReadFile(dir / "later_01.out");
}

// `text` with every run of blanks and line ends made one blank.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && !line.empty() && line.back() == ' ') continue;
    line += blank ? ' ' : c;
  }
  return line;
}

// The instance id with which the launcher's test case, started with `args`
// without "-v5", runs unconnected (its first line tells); -1 when it does
// not run so.
int LauncherCaseId(const std::vector<std::string>& args) {
  TempDir dir;
  if (RunConsole(dir.path(), "", args, KALVO_LAUNCHER_CASE) != 0) return -1;
  const std::string out = ReadFile(dir / "console.out");
  const std::string head = " test engine ", tail = ", connected 0\n";
  const std::size_t end = out.find(tail);
  if (out.rfind(head, 0) != 0 || end == std::string::npos) return -1;
  const std::string digits = out.substr(head.size(), end - head.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

// The launch forms of the README, as it tells them, with the dialogue's
// answers of run_example.sh on the console: a host and port pair after
// the legacy words, with or without "-startup:alone", is refused without a
// run, with the line the README quotes, which names the program as it was
// started; no argument, or legacy words out of order, run nothing; no named
// option but "/ID" is read after "-startup:alone" (the text output files
// are written); "-v5 -standalone" is a console run that reads them (with
// the output-curve type no text output files; the example names no curves).
// "/ID" with a value other than 0 is a pair right after the legacy words,
// and gives the instance id elsewhere, and so does "/ID 0" right after
// them: the test case of the launcher, started with the same words, shows
// the id it was given.
TEST(ExampleSession, TheReadmeLaunchForms) {
  struct Row {
    std::string program;     // as started from the run's folder
    std::vector<std::string> args;
    std::string out;         // the whole output, or with `ends` its end
    bool ends;
    bool textFiles;          // the text output files are written
    int id;                  // the instance id of a console run (-1: none)
    std::string readme;      // what the README tells of it
  };
  const std::string example = KALVO_EXAMPLE_CASE;
  const std::string relative = "../case/kalvo_example";
  const std::string refusal = " exiting. Incompatible KALVO library. ";
  const std::string refused = example + refusal;
  const std::string refusedPair =
      "`kalvo_example 127.0.0.1 4000` and `kalvo_example -startup:alone -knitimeout 5` each print `kalvo_example" +
      refusal + "` (ending in a blank, without a line end) and end with exit code 0 without running";
  const std::string asStarted = "The line names the program as it was started, so `" + relative +
                                " 127.0.0.1 4000` prints `" + relative + refusal + "`.";
  const std::string anyPair =
      "Two words whose second reads as a number other than 0 are taken as the host and port of an older front end, "
      "which is refused, with or without \"-startup:alone\"";
  const std::string nothing =
      "Anything else runs nothing: it prints nothing and ends with exit code 0. So do `kalvo_example` alone and "
      "`kalvo_example -v3 -v4 -startup:alone`, whose legacy words are out of order";
  const std::string standalone =
      "\"-v5 -standalone\" runs the case in console mode (the same dialogue) with those options";
  const std::string idPair =
      "\"/ID\" and its value count as words like any other: right after the legacy words they are a host and port "
      "pair when the value reads as a number other than 0, so `kalvo_example -startup:alone /ID 7` is refused";
  const std::string idZero = "while `kalvo_example -startup:alone /ID 0` is a console run with instance id 0.";
  const std::string idSeven = "`kalvo_example -startup:alone x /ID 7` is a console run with instance id 7";
  const std::string legacyWords =
      "of its words only the legacy ones are understood, \"-v4\" (as the first argument only), \"-v3\", \"-v2\" and "
      "\"-startup:alone\", each at most once and in that order, and \"/ID\" with its value (below); no other named "
      "option is read.";
  const std::string elapsed = " Elapsed Time: ";
  const Row rows[] = {
      {example, {"127.0.0.1", "4000"}, refused, false, false, -1, refusedPair},
      {example, {"-startup:alone", "-knitimeout", "5"}, refused, false, false, -1, refusedPair},
      {relative, {"127.0.0.1", "4000"}, relative + refusal, false, false, -1, asStarted},
      {example, {"-v4", "host", "4000"}, refused, false, false, -1, anyPair},
      {example, {}, "", false, false, -1, nothing},
      {example, {"-v3", "-v4", "-startup:alone"}, "", false, false, -1, nothing},
      {example, {"-startup:alone", "-outtype", "bin", "-outwriter", KALVO_RECFILE_PLUGIN}, elapsed, false, true, -1,
       "`kalvo_example -startup:alone -outtype bin -outwriter PLUGIN` is a console run with text output files"},
      {example, {"-v5", "-standalone", "-knitimeout", "5"}, kStatusZero, true, true, -1, standalone},
      {example, {"-v5", "-standalone", "-outtype", "bin", "-outwriter", KALVO_RECFILE_PLUGIN}, kStatusZero, true,
       false, -1, standalone},
      {example, {"-startup:alone", "/ID", "7"}, refused, false, false, -1, idPair},
      {example, {"-startup:alone", "/ID", "0"}, elapsed, false, true, 0, idZero},
      {example, {"-startup:alone", "x", "/ID", "7"}, elapsed, false, true, 7, idSeven},
  };
  const std::string readme = OneLine(Readme());
  // Shown by the rows of "-outtype" (not read) and of "/ID" (read).
  EXPECT_TRUE(testing_util::Contains(readme, legacyWords)) << "the README does not tell: " << legacyWords;
  const TempDir console;  // run_example.sh's console run, made once
  for (const Row& row : rows) {
    std::string what = row.program;
    for (const std::string& a : row.args) what += " " + a;
    SCOPED_TRACE(what);
    EXPECT_TRUE(testing_util::Contains(readme, row.readme)) << "the README does not tell: " << row.readme;
    // The run's folder beside the program's, as a build folder has them.
    TempDir root;
    const fs::path dir = root / "run";
    fs::create_directories(dir);
    fs::create_directories(root / "case");
    fs::create_symlink(example, root / "case" / "kalvo_example");
    ASSERT_EQ(RunConsole(dir, kRunExampleAnswers, row.args, row.program), 0) << ReadFile(dir / "console.out");
    const std::string out = ReadFile(dir / "console.out");
    if (row.ends) {
      EXPECT_TRUE(EndsWith(out, row.out)) << out;
    } else if (row.textFiles) {
      EXPECT_TRUE(testing_util::Contains(out, row.out)) << out;
      EXPECT_FALSE(testing_util::Contains(out, "exiting.")) << out;
    } else {
      EXPECT_EQ(out, row.out);
    }
    if (row.textFiles) {
      ExpectRunExampleFiles(dir, console);
    } else {
      EXPECT_EQ(OutputFiles(dir), std::vector<std::string>{});
    }
    if (row.id >= 0) {
      EXPECT_EQ(LauncherCaseId(row.args), row.id);
    }
  }
}

// How the launcher reads "/ID" and its value, as the README tells it,
// shown by the launcher's test case (the same launcher reads them for every
// case program): from the left, each "/ID" takes the next word, the last
// value wins, a last "/ID" alone is ignored; the value's leading digits
// after blanks and a sign, held within the 32-bit range, modulo 65536.
TEST(ExampleSession, TheReadmeInstanceIdReading) {
  const std::string last =
      "and so are `kalvo_example -startup:alone x /ID 3 /ID 7` and `kalvo_example -startup:alone x /ID 7 /ID`";
  const std::string value =
      "\"/ID\" (in any letter case) gives the instance id, wherever it stands: read from the left, each \"/ID\" "
      "takes the word after it as its value, even another \"/ID\", and the last value taken wins; a \"/ID\" that is "
      "the last word is ignored. The value is read as a number from its leading digits (after blanks and a sign; "
      "none give 0, \"12ab\" gives 12, a number beyond the 32-bit range the nearest end of it), taken modulo "
      "65536 (-1 gives 65535).";
  struct Row {
    std::vector<std::string> args;
    int id;
    std::string readme;  // what the README tells of it
  };
  const Row rows[] = {
      {{"-startup:alone", "x", "/ID", "3", "/ID", "7"}, 7, last},
      {{"-startup:alone", "x", "/ID", "7", "/ID"}, 7, last},
      {{"-startup:alone", "x", "/ID", "/ID", "7"}, 0, value},
      {{"-startup:alone", "x", "/id", " 12ab"}, 12, value},
      {{"-startup:alone", "x", "/ID", "-1"}, 65535, value},
      {{"-startup:alone", "x", "/ID", "99999999999"}, 65535, value},  // 2147483647 modulo 65536
  };
  const std::string readme = OneLine(Readme());
  for (const Row& row : rows) {
    std::string what;
    for (const std::string& a : row.args) what += " " + a;
    SCOPED_TRACE(what);
    EXPECT_TRUE(testing_util::Contains(readme, row.readme)) << "the README does not tell: " << row.readme;
    EXPECT_EQ(LauncherCaseId(row.args), row.id);
  }
}

}  // namespace
}  // namespace kalvo
