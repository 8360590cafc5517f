// The output-curve file: the writer's calls into the project's record-file
// plug-in (its call log), the file read back with the dump tool, and a case
// program run with "-outtype bin".
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fnames.hpp"
#include "host/curve_file.hpp"
#include "host/output_files.hpp"
#include "host/outputs.hpp"
#include "rtconfig.hpp"
#include "tests/common/case_run.hpp"
#include "tests/run/run_test_util.hpp"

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
// runs it with the curve file.
const fs::path kCounter = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "counter";
const std::string kCounterAnswers = "0\n0\ncounter.map\n1\n1\ncounter\n0\n0\n";

void CopyCounterWithCurves(const fs::path& to) {
  fs::copy_file(kCounter / "Counter.dta", to / "Counter.dta");
  std::string map = test::ReadText(kCounter / "counter.map");
  const std::size_t at = map.find("MAP:");
  map.insert(at, "DATAStruct:\n2\n1 1 -1 1\n3 1 11 1 5 Twice_count Ints none 20 -20\n");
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

}  // namespace
}  // namespace kalvo
