// The output-curve file: the writer's calls into the project's record-file
// plug-in (its call log), the file read back with the dump tool, and a case
// program run with "-outtype bin".
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fnames.hpp"
#include "host/curve_file.hpp"
#include "host/output_files.hpp"
#include "host/outputs.hpp"
#include "rtconfig.hpp"
#include "tests/common/case_run.hpp"
#include "tests/run/run_test_util.hpp"
#include "tools/recfile/recfile_format.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

// A run with the output type "bin" and the plug-in, logging its calls into
// the scratch folder.
class CurveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    gLaunchOptions.recordLibrary = KALVO_RECFILE_PLUGIN;
    OUTTYPE = 1;
    OUTFNAME = "curvebase";
    ::setenv("KALVO_RECFILE_LOG", (folder_.path() / "calls.log").c_str(), 1);
  }
  void TearDown() override {
    DestroyOutputFile();
    ::unsetenv("KALVO_RECFILE_LOG");
    OUTTYPE = 0;
    gLaunchOptions = LaunchOptions{};
    OUTFNAME = "out";
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::ifstream in(folder_.path() / "calls.log");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  static int Count(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const auto& l : lines) n += l == text ? 1 : 0;
    return n;
  }
  // The dump tool's text of a file of the scratch folder.
  std::string Dump(const std::string& name) const {
    const test::ConsoleRun r =
        test::RunWithArguments(KALVO_RECDUMP, {(folder_.path() / name).string()}, folder_.path(), "");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return r.out;
  }

  test::ScratchFolder folder_;
};

TEST_F(CurveFile, OutputChannelLineBuildsNodesTraceAndAttributes) {
  CURVE_MAP("1 2 -1 1");
  CURVE_MAP("3 5 7 2 4 Ia Currents kA 2.0 -2.0");
  CURVE_MAP("3 6 8 2 9 \"Bus 1\" Volts kV 1 -1");
  ASSERT_TRUE(gOutputFile);
  CURVE_VALUE(5, 1.5, 0.0);
  CURVE_VALUE(5, 9.5, 0.0);  // same trace, same time: not written
  CURVE_VALUE(6, 2.5, 0.0);  // another trace on the root domain: time not written again
  CURVE_VALUE(5, 1.75, 0.1);
  CURVE_VALUE(6, 2.75, 0.1);
  const std::vector<std::string> calls = Calls();
  EXPECT_EQ(Count(calls, "Write 1048577 0"), 1);
  EXPECT_EQ(Count(calls, "Write 1048577 0.1"), 1);
  EXPECT_EQ(Count(calls, "Write 7 1.5"), 1);
  EXPECT_EQ(Count(calls, "Write 7 9.5"), 0);
  EXPECT_EQ(Count(calls, "Write 8 2.5"), 1);
  EXPECT_EQ(Count(calls, "SetAttribute Min = -2 (type 33)"), 1);
  EXPECT_EQ(Count(calls, "SetAttribute Max = 2 (type 33)"), 1);

  DestroyOutputFile();
  EXPECT_EQ(Calls().back(), "CloseNode 0");  // the root node is the last handle closed
  const std::string dump = Dump("curvebase.ovout");
  for (const char* line : {
           "  data 1048577 Name=\"OGB:Domain\" Description=\"OGB:Domain\"\n",
           "  node 1 Name=\"Root\" Description=\"Root\" Source=\"Module\"\n",
           "    node 4 Name=\"Ia\" Description=\"Output Channel\" Source=\"OGB\"\n",
           "      node 0 Name=\"Record\" Description=\"\" Source=\"Data\"\n",
           "        data 7 Name=\"OGB:Data\" Description=\"Ia:OGB:Trace:7\" Source=\"Trace\"\n",
           "    node 9 Name=\"Bus 1\" Description=\"Output Channel\" Source=\"OGB\"\n",
           "  channel 1048577 Name=\"Domain\" DataName=\"OGB:Domain\" Unit=\"s\" Group=\"Domain\" "
           "Description=\"Domain\" Component=\"Domain\"\n",
           "  channel 7 domain channel 0 DataName=\"OGB:Data\" Component=\"Ia\" Group=\"Currents\" "
           "Unit=\"kA\" Description=\"Ia:OGB:Trace:7\" Min=-2 Max=2\n"
           "    (0, 1.5)\n"
           "    (0.1, 1.75)\n",
           "    (0, 2.5)\n    (0.1, 2.75)\n",
       }) {
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  }
}

// Every run after the first gets its own record; its map lines change
// nothing and every curve goes on in the new record.
TEST_F(CurveFile, LaterRunsWriteNewRecordsAndIgnoreMapLines) {
  CURVE_MAP("1 1 -1 1");
  CURVE_MAP("3 1 11 1 5 Twice_count Ints none 20 -20");
  CURVE_VALUE(1, 2.0, 0.0);
  CURVE_RECORD(2);
  EXPECT_EQ(gOutputFile->record_number(), 2);
  CURVE_MAP("3 2 12 1 6 Other Ints none 1 -1");
  CURVE_VALUE(2, 5.0, 0.0);  // no trace 2: nothing
  CURVE_VALUE(1, 4.0, 0.0);
  DestroyOutputFile();
  const std::string dump = Dump("curvebase.ovout");
  EXPECT_EQ(dump.find("Other"), std::string::npos) << dump;
  const std::size_t second = dump.find("record 2\n");
  ASSERT_NE(second, std::string::npos) << dump;
  EXPECT_NE(dump.find("    (0, 2)\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("    (0, 4)\n", second), std::string::npos) << dump;
  EXPECT_LT(dump.find("    (0, 2)\n"), second) << dump;
}

// A name the library refuses: the next name of the series is used.
TEST_F(CurveFile, RefusedNameGivesTheNextName) {
  fs::create_directory(folder_.path() / "curvebase.ovout");
  CURVE_MAP("1 1 -1 1");
  ASSERT_TRUE(gOutputFile);
  DestroyOutputFile();
  EXPECT_TRUE(fs::is_regular_file(folder_.path() / "curvebase_1.ovout"));
}

// When every name is refused there is no writer, the tries end at
// base_100.ovout, and one warning says so.
TEST_F(CurveFile, NoNameLeftWarnsOnce) {
  fs::create_directory(folder_.path() / "curvebase.ovout");
  for (int i = 1; i <= 100; ++i)
    fs::create_directory(folder_.path() / ("curvebase_" + std::to_string(i) + ".ovout"));
  const test::Captured out = test::Capture([] {
    CURVE_MAP("1 1 -1 1");
    CURVE_MAP("1 2 -1 2");
  });
  EXPECT_FALSE(gOutputFile);
  int warnings = 0;
  for (const auto& l : out.lines) warnings += l.find("Output curve file not written: ") != std::string::npos;
  EXPECT_EQ(warnings, 1) << out.all();
  int tries = 0;
  for (const auto& l : Calls()) tries += l.rfind("OpenRecordFileHandleA ", 0) == 0;
  EXPECT_EQ(tries, 101);
}

// A parameter report goes to a graphics node; the second report of the same
// name finds its data node and writes into that channel.
TEST_F(CurveFile, ParameterReportsShareTheirChannel) {
  CURVE_MAP("1 1 -1 1");
  CURVE_PARAM(-1, 3, 1.25, 0.5, "  Gain  ");
  CURVE_PARAM(-1, 3, 2.5, 0.75, "Gain");
  DestroyOutputFile();
  const std::vector<std::string> calls = Calls();
  EXPECT_EQ(Count(calls, "GetAttribute Name = Gain"), 1);
  EXPECT_EQ(Count(calls, "Write 2097153 1.25"), 1);
  EXPECT_EQ(Count(calls, "Write 2097153 2.5"), 1);
  const std::string dump = Dump("curvebase.ovout");
  EXPECT_NE(dump.find("  node 3 Name=\"Graphics\" Description=\"\" Source=\"Graphics\"\n"),
            std::string::npos) << dump;
  EXPECT_NE(dump.find("      data 2097153 Name=\"Gain\" Description=\"\" Source=\"Trace\"\n"),
            std::string::npos) << dump;
  EXPECT_NE(dump.find("    (0.5, 1.25)\n"), std::string::npos) << dump;
}

// The output type "legacy": nothing reaches the library and no file exists.
TEST_F(CurveFile, LegacyOutputTypeWritesNoCurveFile) {
  OUTTYPE = 0;
  CURVE_MAP("1 1 -1 1");
  CURVE_VALUE(1, 1.0, 0.0);
  CURVE_RECORD(2);
  EXPECT_FALSE(gOutputFile);
  EXPECT_FALSE(fs::exists(folder_.path() / "calls.log"));
  EXPECT_FALSE(fs::exists(folder_.path() / "curvebase.ovout"));
}

// The counter case with two "DATAStruct:" lines in its map, run as a user
// runs it with the curve file; its time step and output interval, and its
// finish time, changed when given.
const fs::path kCounter = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "counter";
const std::string kCounterAnswers = "0\n0\ncounter.map\n1\n1\ncounter\n0\n0\n";

void CopyCounterWithCurves(const fs::path& to, const std::string& step = "", const std::string& finish = "") {
  fs::copy_file(kCounter / "Counter.dta", to / "Counter.dta");
  std::string map = test::ReadText(kCounter / "counter.map");
  const std::size_t at = map.find("MAP:");
  map.insert(at, "DATAStruct:\n2\n1 1 -1 1\n3 1 11 1 5 Twice_count Ints none 20 -20\n");
  auto change = [&map](const std::string& key, const std::string& from, const std::string& to) {
    if (to.empty()) return;
    const std::size_t where = map.find(key + " = " + from);
    ASSERT_NE(where, std::string::npos) << key;
    map.replace(where, key.size() + 3 + from.size(), key + " = " + to);
  };
  change("TIME_STEP", "0.1", step);
  change("PRINT_STEP", "0.1", step);
  change("FINISH_TIME", "0.3", finish);
  std::ofstream(to / "counter.map", std::ios::binary) << map;
}

TEST(CurveFileCase, CounterWritesItsCurveAndNoTextFiles) {
  test::ScratchFolder folder;
  CopyCounterWithCurves(folder.path());
  const test::ConsoleRun run = test::RunWithArguments(
      (kCounter / "kalvo_case_counter").string(),
      {"-v5", "-standalone", "-outtype", "bin", "-outwriter", KALVO_RECFILE_PLUGIN}, folder.path(),
      kCounterAnswers);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_TRUE(fs::is_regular_file(folder.path() / "counter.ovout")) << run.out;
  for (const auto& e : fs::directory_iterator(folder.path())) {
    if (e.path().filename() == "console.out") continue;  // the runner's capture
    EXPECT_NE(e.path().extension(), ".out") << e.path();
  }
  const test::ConsoleRun dump = test::RunWithArguments(
      KALVO_RECDUMP, {(folder.path() / "counter.ovout").string()}, folder.path(), "");
  ASSERT_EQ(dump.exit_code, 0) << dump.out;
  for (const char* text : {
           "  data 1048577 Name=\"OGB:Domain\" Description=\"OGB:Domain\"\n",
           "  node 1 Name=\"Root\" Description=\"Root\" Source=\"Module\"\n",
           "    node 5 Name=\"Twice_count\" Description=\"Output Channel\" Source=\"OGB\"\n",
           "        data 11 Name=\"OGB:Data\" Description=\"Twice_count:OGB:Trace:11\" "
           "Source=\"Trace\"\n",
           "Unit=\"s\"",
           "  channel 11 domain channel 0 DataName=\"OGB:Data\" Component=\"Twice_count\" "
           "Group=\"Ints\" Unit=\"none\" Description=\"Twice_count:OGB:Trace:11\" Min=-20 Max=20\n"
           "    (0, 2)\n    (0.1, 4)\n    (0.2, 6)\n    (0.3, 8)\n",
       }) {
    EXPECT_NE(dump.out.find(text), std::string::npos) << text << "\n" << dump.out;
  }
}

// A library that cannot be loaded: one warning, the run and its exit code go on.
TEST(CurveFileCase, MissingLibraryWarnsAndRunGoesOn) {
  test::ScratchFolder folder;
  CopyCounterWithCurves(folder.path());
  const test::ConsoleRun run = test::RunWithArguments(
      (kCounter / "kalvo_case_counter").string(),
      {"-v5", "-standalone", "-outtype", "bin", "-outwriter", (folder.path() / "none.so").string()},
      folder.path(), kCounterAnswers);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::string text = "Output curve file not written: record-file library ";
  const std::size_t first = run.out.find(text);
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(text, first + 1), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(folder.path() / "counter.ovout"));
}

// The case programs started while an object of this class lives hold
// their memory as the tests below follow it: the sanitizer build's
// quarantine is off (it holds freed memory back for a while, so that a
// program whose runs free what they took would seem to grow), and so are
// transparent huge pages, which can make a program's anonymous memory jump
// by 2 MiB at a time, or not, with what the rest of the machine is doing
// (the setting is inherited by the programs started and kept across their
// exec).
class SteadyMemory {
 public:
  SteadyMemory() {
    if (const char* given = std::getenv("ASAN_OPTIONS")) was_ = given;
    const std::string options = (was_ && !was_->empty() ? *was_ + ":" : "") + "quarantine_size_mb=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    huge_pages_were_off_ = ::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1;
    ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  }
  ~SteadyMemory() {
    if (was_) {
      ::setenv("ASAN_OPTIONS", was_->c_str(), 1);
    } else {
      ::unsetenv("ASAN_OPTIONS");
    }
    if (!huge_pages_were_off_) ::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
  }
  SteadyMemory(const SteadyMemory&) = delete;
  SteadyMemory& operator=(const SteadyMemory&) = delete;

 private:
  std::optional<std::string> was_;
  bool huge_pages_were_off_ = false;
};

// The dump tool's text of a curve file, however large.
test::ConsoleRun DumpOf(const fs::path& file) {
  return test::RunWithArguments(KALVO_RECDUMP, {file.string()}, file.parent_path(), "", std::chrono::seconds(240));
}

// How a case program's memory goes with its curve file. The plug-in writes
// the file as the run goes, as "<name>.ovout.part", and gives it its name
// when it closes it. Every few milliseconds while the program runs, this
// takes the bytes of the file written so far, then the program's processor
// time (test::ProcessorSeconds) and its anonymous memory
// (test::AnonymousKib). The processor time tells how far the run has got:
// it goes on only while the program runs, so the waits of a loaded machine
// are not in it, and the program's start (seconds under load in the
// sanitizer build) is left out, the file being opened after it.
//
// Whether the file is written as the run goes is seen first: how much of
// it was written by the half of the processor time from the file's open
// to its close. A plug-in that keeps nothing has written about half of it
// by then (42 to 62 % measured, loaded or not), and would still have
// written a quarter if each step of the first quarter of the run took three
// times the processor time of a later one (load makes a step take up to
// about twice as much). One that holds the values until their record
// closes has written nothing by then of a run that is one record, and one
// that holds them until the file closes nothing of any run or study: both
// write it as it closes, in the last tenth of that time.
//
// Then the memory, the program compared with itself half its run later:
// `early_kib` is the most it held while no more than a quarter of the file
// was written, in the first half of the time; `late_kib` the most while
// three quarters or more were written and the file was not closed yet. A
// plug-in that kept the values it wrote, or what it wrote of its closed
// records, holds more by then in proportion to what it wrote between the
// two; one that keeps nothing held at most 460 KiB more in the runs
// measured, loaded or not. No baseline from another process, none of the
// pages of its program's file that happen to be mapped in (megabytes from
// one run to the next under load), and no brief peak of a short process to
// be caught.
struct MemoryOverFile {
  test::ConsoleRun run;
  std::uintmax_t file_bytes = 0;
  // The program's processor time when its file was first seen open and
  // when it was first seen closed (at the last sample when it was not).
  double opened_s = 0.0;
  double closed_s = 0.0;
  // The most of the file written by the half of that time; the processor
  // time when a quarter of the file was first seen written.
  std::uintmax_t written_by_half = 0;
  double quarter_s = -1.0;
  long early_kib = 0;
  long late_kib = 0;
  int early_samples = 0;
  int late_samples = 0;
};
MemoryOverFile RunFollowingMemory(const std::string& program, const fs::path& folder, const std::string& name,
                                  const std::string& answers) {
  struct Sample {
    std::uintmax_t written = 0;  // bytes of the part written, while the file is open
    bool closed = false;         // the file has its name
    double processor_s = 0.0;
    long kib = 0;  // anonymous memory, while the file is open
  };
  MemoryOverFile m;
  std::vector<Sample> samples;
  const fs::path part = folder / (name + ".ovout.part");
  const fs::path whole = folder / (name + ".ovout");
  m.run = test::RunWithArguments(
      program, {"-v5", "-standalone", "-outtype", "bin", "-outwriter", KALVO_RECFILE_PLUGIN}, folder, answers,
      std::chrono::seconds(240), [&](pid_t pid) {
        // The file first, then the time: a sample never counts bytes
        // written after its time.
        Sample s;
        std::error_code ec;
        s.closed = fs::exists(whole, ec);
        if (!s.closed) {
          s.written = fs::file_size(part, ec);
          if (ec) return;  // not open yet, or given its name just now
          s.kib = test::AnonymousKib(pid);
        }
        s.processor_s = test::ProcessorSeconds(pid);
        if (s.processor_s >= 0.0) samples.push_back(s);
      });
  std::error_code ec;
  m.file_bytes = fs::file_size(whole, ec);
  if (ec || samples.empty()) return m;
  m.opened_s = samples.front().processor_s;
  m.closed_s = samples.back().processor_s;
  for (const Sample& s : samples) {
    if (!s.closed) continue;
    m.closed_s = s.processor_s;
    break;
  }
  const double half_s = (m.opened_s + m.closed_s) / 2.0;
  for (const Sample& s : samples) {
    const std::uintmax_t written = s.closed ? m.file_bytes : s.written;
    if (s.processor_s <= half_s) m.written_by_half = std::max(m.written_by_half, written);
    if (m.quarter_s < 0.0 && written >= m.file_bytes / 4) m.quarter_s = s.processor_s;
    if (s.closed || s.kib <= 0) continue;
    if (written > 0 && written <= m.file_bytes / 4 && s.processor_s <= half_s) {
      m.early_kib = std::max(m.early_kib, s.kib);
      ++m.early_samples;
    } else if (written >= m.file_bytes / 4 * 3) {
      m.late_kib = std::max(m.late_kib, s.kib);
      ++m.late_samples;
    }
  }
  return m;
}

// A case program writes its curve file as the run goes, a quarter of it at
// least by the half of its processor time with the file open; and the
// memory it holds, once a quarter of the file is written, does not grow by
// more than `allowance_kib` by the time three quarters are.
void ExpectNoGrowth(const MemoryOverFile& m, long allowance_kib) {
  std::ostringstream figures;
  figures << "curve file of " << m.file_bytes << " bytes, open from " << m.opened_s << " s to " << m.closed_s
          << " s of the program's processor time; " << m.written_by_half << " bytes of it written by the half, a "
          << "quarter first seen at " << m.quarter_s << " s; anonymous memory " << m.early_kib
          << " KiB with at most a quarter written in the first half (" << m.early_samples << " samples), "
          << m.late_kib << " KiB with three quarters (" << m.late_samples << " samples)";
  ASSERT_GT(m.file_bytes, 0u) << figures.str();
  EXPECT_GE(m.written_by_half, m.file_bytes / 4) << "the curve file was not written as the run went: "
                                                 << figures.str();
  // No sample in a part of a file that was written as the run went: this
  // process was kept from looking for the whole of that part.
  ASSERT_GT(m.early_samples, 0) << figures.str();
  ASSERT_GT(m.late_samples, 0) << figures.str();
  EXPECT_LT(m.late_kib - m.early_kib, allowance_kib) << figures.str();
}

// The plug-in writes the curves to the disk as the run goes: the memory the
// counter case holds does not grow with the length of its run or with the
// number of its runs (one record each), though the curve file does; and
// the file holds every value of every run: at step k of a run the
// counter's channel is 2 (k + 1) at the time k dt. The file of the run of a
// million steps is 24 MB: 8 bytes for each value of the counter, for its
// time, and for each value of the time channel, its domain. A plug-in that
// kept what it wrote would hold 12 MB more with three quarters of the file
// written than with a quarter, 24 MB more at the end (in the sanitizer
// build more than twice that: 24 to 25 MiB from a quarter to three
// quarters); one that held the values until their record closed writes
// nothing of that run before its end.
TEST(CurveFileCase, MemoryDoesNotGrowWithRunLengthOrRuns) {
  const SteadyMemory steady_memory;
  struct Case {
    const char* what;
    const char* finish;
    int runs;
    std::size_t steps;  // of each run
  };
  const Case cases[] = {
      {"a run of a million steps", "10.0", 1, 1000001},
      {"1000 short runs", "0.01", 1000, 1001},
  };
  constexpr double kStep = 1e-5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder folder;
    CopyCounterWithCurves(folder.path(), "1.0E-5", c.finish);
    const std::string answers = "0\n0\ncounter.map\n" + std::to_string(c.runs) + "\n1\ncounter\n0\n0\n";
    const MemoryOverFile memory =
        RunFollowingMemory((kCounter / "kalvo_case_counter").string(), folder.path(), "counter", answers);
    ASSERT_EQ(memory.run.exit_code, 0) << memory.run.out;
    ExpectNoGrowth(memory, 2048);
    const test::ConsoleRun dump = DumpOf(folder.path() / "counter.ovout");
    ASSERT_EQ(dump.exit_code, 0) << dump.out.substr(0, 2000);
    // The counter's channel of every record, pair by pair.
    std::istringstream lines(dump.out);
    int records = 0;
    std::size_t k = 0;
    bool counter = false;
    std::size_t wrong = 0;
    for (std::string l; std::getline(lines, l);) {
      if (l.rfind("record ", 0) == 0) {
        if (records > 0) {
          EXPECT_EQ(k, c.steps) << "record " << records;
        }
        ++records;
        EXPECT_EQ(l, "record " + std::to_string(records));
        counter = false;
        k = 0;
      } else if (l.rfind("  channel ", 0) == 0) {
        counter = l.rfind("  channel 11 ", 0) == 0;
      } else if (counter) {
        double t = 0.0, v = 0.0;
        const bool pair = std::sscanf(l.c_str(), "    (%lf, %lf)", &t, &v) == 2;
        if (!pair || v != 2.0 * static_cast<double>(k + 1) || std::fabs(t - kStep * static_cast<double>(k)) > 1e-12) {
          if (wrong++ < 5) ADD_FAILURE() << "value " << k << " of record " << records << ": " << l;
        }
        ++k;
      }
    }
    EXPECT_EQ(records, c.runs);
    EXPECT_EQ(k, c.steps) << "record " << records;
    EXPECT_EQ(wrong, 0u);
  }
}

// The grid_timers case (132 output channels) with the curve description of
// every channel (trace id and node id = its number), runs of `steps` steps
// with an output at each.
const fs::path kTimers = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "grid_timers";
constexpr int kTimerChannels = 132;

void CopyTimersWithCurves(const fs::path& to, int steps) {
  fs::copy_file(kTimers / "Timers.dta", to / "Timers.dta");
  std::string map = test::ReadText(kTimers / "grid_timers.map");
  std::string curves = "DATAStruct:\n" + std::to_string(kTimerChannels + 1) + "\n1 1 -1 1\n";
  for (int i = 1; i <= kTimerChannels; ++i) {
    const std::string n = std::to_string(i);
    curves += "3 " + n + " " + n + " 1 " + n + " Channel" + n + " Timers none 2 -2\n";
  }
  map.insert(map.find("MAP:"), curves);
  const std::string finish = "FINISH_TIME = 0.0792";
  const std::size_t at = map.find(finish);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) map.replace(at, finish.size(), "FINISH_TIME = " + std::to_string(steps * 33) + "e-6");
  std::ofstream(to / "grid_timers.map", std::ios::binary) << map;
}

// The rows of a run's text output files (name_01.out, name_02.out, ...,
// ten channels each, after the case's title): per output step, its time and
// every channel's value.
std::vector<std::vector<double>> TextRows(const fs::path& folder, const std::string& name, int channels) {
  std::vector<std::vector<double>> rows;
  for (int file = 1; (file - 1) * 10 < channels; ++file) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%02d.out", file);
    std::istringstream in(test::ReadText(folder / (name + suffix)));
    std::size_t row = 0;
    for (std::string l; std::getline(in, l);) {
      std::istringstream fields(l);
      std::vector<double> numbers;
      for (double v; fields >> v;) numbers.push_back(v);
      if (numbers.empty()) continue;  // the title
      if (row == rows.size()) rows.push_back({numbers[0]});
      rows[row].insert(rows[row].end(), numbers.begin() + 1, numbers.end());
      ++row;
    }
  }
  return rows;
}

// A study of many runs of many channels as curves: the curve file is
// written as the study goes, and what the program holds grows by no more
// than a little over 1000 runs (from a quarter of its curve file written
// to three quarters, as above), though the file grows by 42 KB with every
// run: the values and times of its 132 channels, 13 KB, and the channels'
// descriptions. A plug-in that kept the channels of its closed records
// would hold those of 500 runs more by three quarters (115 MiB in the
// sanitizer build), one that kept the blocks it wrote their 6.4 MB of
// values and times (19 to 24 MiB, a small allocation each), and one that
// held the curves until the file closed writes nothing before the study
// ends. And the dump tool reads the whole file: every record, in order,
// holds every channel with a value at every output step, and those of the
// last record are the values that the text output files of the same study
// hold for its last run (to their 14 digits).
TEST(CurveFileCase, StudyOfManyRunsOfManyChannels) {
  const SteadyMemory steady_memory;
  constexpr int kSteps = 5;
  constexpr std::size_t kValues = kSteps + 1;  // the output at time 0 too
  const std::string program = (kTimers / "kalvo_case_grid_timers").string();
  auto answers = [](int runs) { return "0\n0\ngrid_timers.map\n" + std::to_string(runs) + "\n1\ntimers\n0\n0\n"; };
  constexpr int kRuns = 1000;
  test::ScratchFolder folder;
  CopyTimersWithCurves(folder.path(), kSteps);
  const MemoryOverFile memory = RunFollowingMemory(program, folder.path(), "timers", answers(kRuns));
  ASSERT_EQ(memory.run.exit_code, 0) << memory.run.out.substr(0, 4000);
  ExpectNoGrowth(memory, 2048);
  const test::ConsoleRun text =
      test::RunWithArguments(program, {"-v5", "-standalone", "-outtype", "legacy"}, folder.path(), answers(kRuns),
                             std::chrono::seconds(240));
  ASSERT_EQ(text.exit_code, 0) << text.out.substr(0, 4000);

  const test::ConsoleRun dump = DumpOf(folder.path() / "timers.ovout");
  ASSERT_EQ(dump.exit_code, 0) << dump.out.substr(0, 2000);
  // Each record's channels: the domain's times, then the channels' pairs.
  std::istringstream lines(dump.out);
  int records = 0;
  std::vector<std::vector<std::pair<double, double>>> last;  // of the record read last, by channel
  std::size_t wrong = 0;
  auto check_record = [&] {
    bool whole = last.size() == kTimerChannels;
    for (const auto& c : last) whole = whole && c.size() == kValues;
    if (!whole && wrong++ < 5) ADD_FAILURE() << "record " << records << " is not whole";
  };
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("record ", 0) == 0) {
      if (records > 0) check_record();
      ++records;
      if (l != "record " + std::to_string(records) && wrong++ < 5) ADD_FAILURE() << l << " where record " << records;
      last.clear();
    } else if (l.rfind("  channel ", 0) == 0) {
      const std::string n = std::to_string(last.size() + 1);
      if (l.find(" domain channel 0 ") != std::string::npos) {
        if (l.rfind("  channel " + n + " ", 0) != 0 && wrong++ < 5) ADD_FAILURE() << l << " where channel " << n;
        last.emplace_back();
      }
    } else if (!last.empty()) {
      double t = 0.0, v = 0.0;
      if (std::sscanf(l.c_str(), "    (%lf, %lf)", &t, &v) == 2) {
        last.back().emplace_back(t, v);
      } else if (wrong++ < 5) {
        ADD_FAILURE() << "record " << records << ": " << l;
      }
    }
  }
  check_record();
  EXPECT_EQ(records, kRuns);
  EXPECT_EQ(wrong, 0u);

  const std::vector<std::vector<double>> rows = TextRows(folder.path(), "timers", kTimerChannels);
  ASSERT_EQ(rows.size(), kValues);
  ASSERT_EQ(last.size(), static_cast<std::size_t>(kTimerChannels));
  auto same = [](double text, double curve) { return std::fabs(text - curve) <= 1e-13 * std::fabs(curve); };
  for (std::size_t k = 0; k < kValues; ++k) {
    ASSERT_EQ(rows[k].size(), static_cast<std::size_t>(kTimerChannels + 1)) << "output step " << k;
    for (int c = 0; c < kTimerChannels && wrong < 5; ++c) {
      const auto [t, v] = last[c][k];
      if (!same(rows[k][0], t) || !same(rows[k][c + 1], v)) {
        ++wrong;
        ADD_FAILURE() << "channel " << c + 1 << " at output step " << k << ": (" << t << ", " << v
                      << ") in the curve file, (" << rows[k][0] << ", " << rows[k][c + 1] << ") in the text files";
      }
    }
  }
}

// The dump tool reads a file of the earlier version, written whole when it
// was closed, and says so plainly of a file of a later version, and of one
// cut off before its end.
TEST_F(CurveFile, DumpReadsTheEarlierVersionAndRefusesOthers) {
  auto real = [](double v) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &v, 8);
    return bytes;
  };
  recfile::Writer w;
  w.bytes(std::string(recfile::kMagic, 8));
  w.u32(1);
  // The tree: the root, a domain's data node, a node holding a trace's data
  // node; each node: kind, id, number, attributes, child count.
  w.u8(0); w.i32(0); w.u32(0); w.attributes({}); w.u32(2);
  w.u8(2); w.i32(1048577); w.u32(1); w.attributes({{"Name", 128, "OGB:Domain"}}); w.u32(0);
  w.u8(1); w.i32(4); w.u32(2); w.attributes({{"Name", 128, "Ia"}}); w.u32(1);
  w.u8(2); w.i32(7); w.u32(3); w.attributes({{"Min", 33, real(-2.0)}}); w.u32(0);
  // One record of two channels (owner, domain index, attributes, values,
  // times): the domain's with two times, the trace's with two values at them.
  w.u32(1); w.i32(1); w.u32(2);
  w.u32(1); w.i32(-1); w.attributes({{"Unit", 128, "s"}}); w.u64(2); w.f64(0.0); w.f64(0.1); w.u8(0);
  w.u32(3); w.i32(0); w.attributes({}); w.u64(2); w.f64(1.5); w.f64(1.75); w.u8(1); w.f64(0.0); w.f64(0.1);
  const auto& e = w.data();
  folder_.Write("earlier.ovout", std::string(e.begin(), e.end()));

  recfile::Writer later;
  later.bytes(std::string(recfile::kMagic, 8));
  later.u32(3);
  const auto& l = later.data();
  folder_.Write("later.ovout", std::string(l.begin(), l.end()));

  CURVE_MAP("1 2 -1 1");
  CURVE_MAP("3 5 7 2 4 Ia Currents kA 2.0 -2.0");
  for (int k = 0; k < 1500; ++k) CURVE_VALUE(5, k, 1e-3 * k);
  DestroyOutputFile();
  const std::string written = test::ReadText(folder_.path() / "curvebase.ovout");
  folder_.Write("cut.ovout", written.substr(0, written.size() - 10));

  struct Case {
    const char* file;
    int exit_code;
    bool whole;       // out is the whole output, else a line of it
    std::string out;
  };
  const Case cases[] = {
      {"earlier.ovout", 0, true,
       "root 0\n"
       "  data 1048577 Name=\"OGB:Domain\"\n"
       "  node 4 Name=\"Ia\"\n"
       "    data 7 Min=-2\n"
       "record 1\n"
       "  channel 1048577 Unit=\"s\"\n"
       "    0\n"
       "    0.1\n"
       "  channel 7 domain channel 0\n"
       "    (0, 1.5)\n"
       "    (0.1, 1.75)\n"},
      {"later.ovout", 2, false,
       "kalvo-recdump: " + (folder_.path() / "later.ovout").string() +
           " is an output-curve file of version 3, newer than this tool reads (2)\n"},
      {"cut.ovout", 2, false,
       "kalvo-recdump: " + (folder_.path() / "cut.ovout").string() + ": cut off before its end block\n"},
      {"curvebase.ovout", 0, false, "    (0.512, 512)\n    (0.513, 513)\n"},
      {"curvebase.ovout", 0, false, "    (1.499, 1499)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const test::ConsoleRun r =
        test::RunWithArguments(KALVO_RECDUMP, {(folder_.path() / c.file).string()}, folder_.path(), "");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out.substr(0, 2000);
    if (c.whole) {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out.substr(0, 2000);
    }
  }
}

}  // namespace
}  // namespace kalvo
