// Output files that meet a file size limit (a full quota, "ulimit -f"): the
// counter case run as a user runs it, with the limit set in its process. The
// engine is not ended by the signal of the limit: it stops with a message
// naming the file and exit code 2, and does not list the file as the output
// of a finished run. The output-curve file is written whole or not at all,
// and flushed to the disk before it takes its name: an earlier file of its
// name stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/case_run.hpp"
#include "tests/common/strace_run.hpp"
#include "tools/recfile/recfile_format.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

const fs::path kCounter = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "counter";
const std::string kProgram = (kCounter / "kalvo_case_counter").string();

// The counter case with the time step and output interval given, to 1 s,
// with the curve description of its channel when asked.
void CopyCounter(const fs::path& to, const std::string& step, bool curves) {
  fs::copy_file(kCounter / "Counter.dta", to / "Counter.dta");
  std::string map = test::ReadText(kCounter / "counter.map");
  for (auto [from, by] : {std::pair<std::string, std::string>{"TIME_STEP = 0.1", "TIME_STEP = " + step},
                          {"PRINT_STEP = 0.1", "PRINT_STEP = " + step},
                          {"FINISH_TIME = 0.3", "FINISH_TIME = 1.0"}}) {
    const std::size_t at = map.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    map.replace(at, from.size(), by);
  }
  if (curves) map.insert(map.find("MAP:"), "DATAStruct:\n2\n1 1 -1 1\n3 1 11 1 5 Twice_count Ints none 20 -20\n");
  std::ofstream(to / "counter.map", std::ios::binary) << map;
}

// Start from the case files, no snapshot, the map, one run, output files
// named "out" (or "counter" for the curve file), no plot, no substitutions.
const std::string kAnswers = "0\n0\ncounter.map\n1\n1\nout\n0\n0\n";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text output files: the information file that cannot be written at
// once, a data file that outgrows the limit by the end of the run (its last
// records reach it when it is closed), and one that outgrows it during the
// run (a full buffer of records is written out).
TEST(OutputDisk, TextOutputFilesPastAFileSizeLimit) {
  struct Case {
    const char* what;
    const char* step;
    rlim_t limit;
    std::vector<std::string> lines;  // the error lines, in order
    const char* routine;             // the routine named by the fatal stop
  };
  const Case cases[] = {
      {"information file", "0.1", 8,
       {" ***ERROR** File: out.inf (file size limit exceeded)", " **** PROBLEM WRITING TO OUTPUT FILE : out.inf"},
       "OUTMSG"},
      {"data file at its close", "1.0E-3", 2048,
       {" ***ERROR** Error occurred while writing output file",
        " ***ERROR** File: out_01.out (file size limit exceeded)"},
       "OUTPUTFILE"},
      {"data file during the run", "1.0E-4", 2048,
       {" ***ERROR** Error occurred while writing output file",
        " ***ERROR** File: out_01.out (file size limit exceeded)"},
       "OUTPUTFILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder dir;
    CopyCounter(dir.path(), c.step, false);
    const test::LimitedRun run = test::RunWithFileLimit(kProgram, {"-startup:alone"}, dir.path(), kAnswers, c.limit);
    EXPECT_FALSE(run.term_signal) << "ended by signal " << run.term_signal.value_or(0) << "\n" << run.out;
    EXPECT_EQ(run.exit_code, 2) << run.out;
    std::size_t from = 0;
    for (const std::string& l : c.lines) {
      const std::size_t at = run.out.find(l, from);
      EXPECT_NE(at, std::string::npos) << l << "\n" << run.out;
      if (at != std::string::npos) from = at + l.size();
    }
    EXPECT_TRUE(Has(run.out, std::string("ERROR: Abnormal termination of KALVO by ") + c.routine)) << run.out;
    // Not listed as the output of a finished run.
    EXPECT_FALSE(Has(run.out, "Output file: out_01.out")) << run.out;
  }
}

// The output-curve file, written by the project's record-file plug-in as
// the run goes, grows larger than the limit: by its last values, written
// when the engine closes it, or during the run (a full buffer of values is
// written out). The engine names it with the system's reason, in the words
// of a text output file's, and ends with exit code 2 after the status line
// of the run's own status; no part of it is left, an earlier file of its
// name stays as it was.
TEST(OutputDisk, CurveFilePastAFileSizeLimit) {
  struct Case {
    const char* what;
    const char* step;
    bool earlier;
  };
  const Case cases[] = {
      {"at its close, no earlier curve file", "1.0E-3", false},
      {"at its close, an earlier curve file", "1.0E-3", true},
      {"during the run, an earlier curve file", "1.0E-4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder dir;
    CopyCounter(dir.path(), c.step, true);
    const std::string before = "an earlier output-curve file\n";
    if (c.earlier) dir.Write("counter.ovout", before);
    const test::LimitedRun run = test::RunWithFileLimit(
        kProgram, {"-v5", "-standalone", "-outtype", "bin", "-outwriter", KALVO_RECFILE_PLUGIN}, dir.path(),
        "0\n0\ncounter.map\n1\n1\ncounter\n0\n0\n", 2048);
    EXPECT_FALSE(run.term_signal) << "ended by signal " << run.term_signal.value_or(0) << "\n" << run.out;
    EXPECT_EQ(run.exit_code, 2) << run.out;
    const std::string told = "KALVO: Error while writing file: " + (dir.path() / "counter.ovout").string() +
                             " (the output-curve file could not be written completely: file size limit exceeded)\n";
    EXPECT_TRUE(Has(run.out, told)) << run.out;
    EXPECT_TRUE(Has(run.out, "exiting.  Status code = 0\n")) << run.out;
    EXPECT_FALSE(fs::exists(dir.path() / "counter.ovout.part"));
    if (c.earlier) {
      EXPECT_EQ(test::ReadText(dir.path() / "counter.ovout"), before);
    } else {
      EXPECT_FALSE(fs::exists(dir.path() / "counter.ovout"));
    }
  }
}

// The output-curve file of the project's record-file plug-in reaches the
// disk before it takes its name: under strace the rename of
// counter.ovout.part follows an fsync of it made after its last write, and
// an fsync of the folder follows the rename. A flush that fails (made to
// fail by strace) ends with exit code 2, with no "<name>.part" left and no
// curve file that looks complete and is not: when the new file could not be
// flushed, it is reported as not written completely, with the reason, and
// the earlier one stays; when only the folder could not, the new file
// (whole, its data on the disk) keeps its name, and the message says so,
// with the reason.
TEST(OutputDisk, CurveFileIsFlushedToTheDiskAroundItsRename) {
  const test::StraceCheck strace = test::CheckStrace();
  if (strace.state == test::StraceState::Refused) GTEST_SKIP() << strace.detail;
  ASSERT_EQ(strace.state, test::StraceState::Ready) << strace.detail;
  using Fault = test::FlushFault;
  struct Case {
    const char* what;
    Fault fault;
  };
  const Case cases[] = {
      {"flushed and renamed", Fault::None},
      {"curve file not flushed", Fault::File},
      {"folder not flushed", Fault::Folder},
  };
  const std::string earlier = "an earlier output-curve file\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder dir;
    CopyCounter(dir.path(), "1.0E-3", true);
    dir.Write("counter.ovout", earlier);
    const std::vector<std::string> options = test::FlushFaultOptions(c.fault, dir.path(), "counter.ovout.part");
    const std::string log = (dir.path() / "strace.log").string();
    std::vector<std::string> args = test::StraceArgs(log, options);
    for (const std::string& a : {kProgram, std::string("-v5"), std::string("-standalone"), std::string("-outtype"),
                                 std::string("bin"), std::string("-outwriter"), std::string(KALVO_RECFILE_PLUGIN)})
      args.push_back(a);
    const test::ConsoleRun run =
        test::RunWithArguments(strace.path, args, dir.path(), "0\n0\ncounter.map\n1\n1\ncounter\n0\n0\n");
    EXPECT_FALSE(fs::exists(dir.path() / "counter.ovout.part"));
    if (c.fault == Fault::None) {
      EXPECT_EQ(run.exit_code, 0) << run.out;
      EXPECT_TRUE(
          test::FlushedAroundRename(test::ReadTrace(log), dir.path(), "counter.ovout.part", "counter.ovout"));
      const std::string file = test::ReadText(dir.path() / "counter.ovout");
      EXPECT_EQ(file.substr(0, 8), std::string(recfile::kMagic, 8));
      continue;
    }
    EXPECT_EQ(run.exit_code, 2) << run.out;
    const std::string path = (dir.path() / "counter.ovout").string();
    const std::string told =
        c.fault == Fault::File
            ? "KALVO: Error while writing file: " + path +
                  " (the output-curve file could not be written completely: Input/output error)\n"
            : "KALVO: Error while flushing the folder of file: " + path +
                  " (Input/output error): the output-curve file is whole and keeps its name, but its entry in the "
                  "folder may not be on the disk yet\n";
    EXPECT_TRUE(Has(run.out, told)) << run.out;
    EXPECT_FALSE(Has(run.out, c.fault == Fault::File ? "is whole" : "could not be written completely")) << run.out;
    if (c.fault == Fault::File) {
      EXPECT_EQ(test::ReadText(dir.path() / "counter.ovout"), earlier);
    } else {
      const std::string file = test::ReadText(dir.path() / "counter.ovout");
      EXPECT_EQ(file.substr(0, 8), std::string(recfile::kMagic, 8));
    }
  }
}

}  // namespace
}  // namespace kalvo
