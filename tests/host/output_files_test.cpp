// Text output files (names, split into files of ten channels, record layout,
// value limits, descriptions, open, write, close and list), the console
// plot and the console progress lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/output_files.hpp"
#include "host/outputs.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "tests/run/runloop_test_util.hpp"

namespace kalvo {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

class OutputFilesTest : public test::RunTest {
 protected:
  // A last run of `channels` output channels, IOGBS in order, OGB(i) = i,
  // descriptions "ch i".
  static void Channels(int channels) {
    test::SetUpStorage({{nd::OGBS, channels}});
    NRUNS = CURRUN = 1;
    ISLASTRUN = true;
    OUTFNAME = "case.out";
    TITLE = "Title of the case";
    DELT = 0.001;
    for (int i = 1; i <= channels; ++i) {
      OGB(i) = i;
      OGBNAME(i) = "ch " + std::to_string(i);
    }
  }
};

TEST_F(OutputFilesTest, FileNames) {
  struct Case {
    const char* out;
    int runs, run, listed, n;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"case.out", 1, 1, 0, 0, "case.inf"},
      {"case.out", 1, 1, 0, 1, "case_01.out"},
      {"case.out", 1, 1, 0, 99, "case_99.out"},
      {"case.out", 1, 1, 0, 100, "case_100.out"},
      {"case.out", 5, 3, 2, 0, "case_r00003.inf"},
      {"case.out", 5, 3, 2, 1, "case_r00003_01.out"},
      {"case.out", 5, 5, 0, 1, "case_01.out"},  // no channels listed for every run
      {"my case.out", 1, 1, 0, 2, "my_02.out"},  // up to the first blank
      {"results", 1, 1, 0, 0, "results.inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OUTFNAME = c.out;
    NRUNS = c.runs;
    CURRUN = c.run;
    NMOGBS = c.listed;
    EXPECT_EQ(OUTPUT_FILE_NAME(c.n), c.name);
  }
}

// Ten channels to a file: 25 channels in three files of 10, 10 and 5; a
// record of k channels is 23 + 24 k characters; at most 999 files.
TEST_F(OutputFilesTest, ChannelsSplitIntoFilesOfTen) {
  test::ScratchFolder folder;
  Channels(25);
  EXPECT_EQ(OUTPUT_FILE_COUNT(), 3);
  OUTPUTFILE(kOutputOpen);
  EXPECT_EQ(OUTBASEUNIT, 49);
  CURSTEP = 7;
  OUTPUTFILE(kOutputWrite);
  OUTPUTFILE(kOutputClose);
  const Lines f1 = test::ReadLines("case_01.out");
  const Lines f3 = test::ReadLines("case_03.out");
  ASSERT_EQ(f1.size(), 2u);
  ASSERT_EQ(f3.size(), 2u);
  EXPECT_EQ(f1[0], "Title of the case" + std::string(72 - 17, ' '));
  EXPECT_EQ(f1[1].size(), 263u);
  EXPECT_EQ(test::ReadLines("case_02.out")[1].size(), 263u);
  EXPECT_EQ(f3[1].size(), 143u);
  // Time 0.007 s, then channels 21 to 25.
  EXPECT_EQ(f3[1], "   0.70000000000000E-02     21.000000000000         22.000000000000    "
                   "     23.000000000000         24.000000000000         25.000000000000    ");
  const Lines inf = test::ReadLines("case.inf");
  ASSERT_EQ(inf.size(), 25u);
  EXPECT_EQ(inf[24], "ch 25");

  ND(nd::OGBS) = 9991;
  NOGBS = 9991;
  EXPECT_EQ(OUTPUT_FILE_COUNT(), 999);
}

// Values limited in place so that every exponent has two digits.
TEST_F(OutputFilesTest, ValuesAreLimitedInPlace) {
  test::ScratchFolder folder;
  Channels(5);
  const double values[] = {1e-120, 2e150, -3e200, 1.5e-5, -0.25};
  for (int i = 0; i < 5; ++i) OGB(i + 1) = values[i];
  OUTPUTFILE(kOutputOpen);
  CURSTEP = 0;
  OUTPUTFILE(kOutputWrite);
  OUTPUTFILE(kOutputClose);
  EXPECT_EQ(OGB(1), 0.0);
  EXPECT_EQ(OGB(2), 9.9999999999999e98);
  EXPECT_EQ(OGB(3), -9.9999999999999e98);
  EXPECT_EQ(OGB(4), 1.5e-5);
  const Lines f = test::ReadLines("case_01.out");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1],
            "    0.0000000000000         0.0000000000000        0.99999999999999E+99"
            "   -0.99999999999999E+99    0.15000000000000E-04   -0.25000000000000    ");
}

// Runs before the last write the channels of "MOGBS:", described by the
// first 15 characters of their position's description and the rest of the
// channel's own; times re-labelled after a snapshot start when asked.
TEST_F(OutputFilesTest, ChannelsOfEveryRunAndRelabelledTime) {
  test::ScratchFolder folder;
  Channels(4);
  OGBNAME(1) = "position 1     first channel";
  OGBNAME(3) = "position 3     third channel";
  OGBNAME(4) = "position 4     fourth channel";
  NRUNS = 2;
  CURRUN = 1;
  ISLASTRUN = false;
  NMOGBS = 2;
  MOGBS(1) = 4;
  MOGBS(2) = 3;
  SNAP_IIISNP = 100;
  RELABELTIME = true;
  CURSTEP = 150;
  OUTPUTFILE(kOutputOpen);
  OUTPUTFILE(kOutputWrite);
  OUTPUTFILE(kOutputClose);
  EXPECT_EQ(test::ReadLines("case_r00001.inf"),
            (Lines{"position 1     fourth channel", "ch 2           third channel"}));
  const Lines f = test::ReadLines("case_r00001_01.out");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1], "   0.50000000000000E-01     4.0000000000000         3.0000000000000    ");
}

TEST_F(OutputFilesTest, ListAndModesWithoutFiles) {
  test::ScratchFolder folder;
  Channels(12);
  const test::Captured listed = test::Capture([] { OUTPUTFILE(kOutputList); });
  EXPECT_EQ(listed.lines, (Lines{"        Output file: case_01.out" + std::string(23, ' '),
                                 "        Output file: case_02.out" + std::string(23, ' ')}));
  const test::Captured unknown = test::Capture([] { OUTPUTFILE(7); });
  EXPECT_EQ(unknown.lines, (Lines{" ***WARN*** OUTPUTFILE:Unknown output file mode!"}));

  // No channel on this run: nothing is opened, written or listed.
  ISLASTRUN = false;
  NMOGBS = 0;
  const test::Captured none = test::Capture([] {
    OUTPUTFILE(kOutputOpen);
    OUTPUTFILE(kOutputWrite);
    OUTPUTFILE(kOutputList);
  });
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(OUTBASEUNIT, 0);
  EXPECT_FALSE(fs::exists("case.inf"));
}

TEST_F(OutputFilesTest, SecondOpenStopsTheRun) {
  test::ScratchFolder folder;
  Channels(1);
  OUTPUTFILE(kOutputOpen);
  const test::Captured got = test::Capture([] { OUTPUTFILE(kOutputOpen); });
  EXPECT_TRUE(got.stopped);
  EXPECT_EQ(got.lines, test::Concat({{" ***ERROR** Multiple attempts to open output files"},
                                     test::Banner("OUTPUTFILE  ")}));
}

// A channel list naming a channel the case does not have stops at the open,
// before anything is read outside the channel buffer.
TEST_F(OutputFilesTest, ListOfMissingChannelStopsTheOpen) {
  test::ScratchFolder folder;
  Channels(3);
  NRUNS = 2;
  ISLASTRUN = false;
  NMOGBS = 1;
  MOGBS(1) = 11;  // OGB has 10 entries (3 declared)
  const test::Captured got = test::Capture([] { OUTPUTFILE(kOutputOpen); });
  EXPECT_TRUE(got.stopped);
  ASSERT_FALSE(got.lines.empty());
  EXPECT_EQ(got.lines[0],
            " ***ERROR** MOGBS entry 1 names output channel 11, which the case does not have");
}

// A data file whose records cannot be written (a full device: the records
// are lost when they leave the buffer, at the close at the latest): the run
// stops instead of ending as if its output files were complete.
TEST_F(OutputFilesTest, LostRecordsStopTheRun) {
  test::ScratchFolder folder;
  ASSERT_EQ(::symlink("/dev/full", "case_01.out"), 0);
  Channels(2);
  const test::Captured written = test::Capture([] {
    OUTPUTFILE(kOutputOpen);
    for (CURSTEP = 0; CURSTEP < 5; ++CURSTEP) OUTPUTFILE(kOutputWrite);
  });
  ASSERT_FALSE(written.stopped);
  const test::Captured got = test::Capture([] { OUTPUTFILE(kOutputClose); });
  EXPECT_TRUE(got.stopped);
  EXPECT_EQ(got.lines, test::Concat({{" ***ERROR** Error occurred while writing output file",
                                      " ***ERROR** File: case_01.out (no space left on the disk)"},
                                     test::Banner("OUTPUTFILE  ")}));
}

// The console plot: the header once per process, then one row per call;
// channel k's symbol at column int((v - min) 50 / (max - min) + 0.5) + 1,
// kept within 1 to 51; at most ten channels.
TEST_F(OutputFilesTest, ConsolePlotRows) {
  Channels(11);
  SCREEN_PMIN = -1.0;
  SCREEN_PMAX = 1.0;
  TIME = 0.25;
  const double v[] = {-5.0, 5.0, 0.0, -0.98, 0.5, 0.625, 0.0, 0.0, 0.0, 0.96, 0.9};
  for (int k = 0; k < 11; ++k) OGB(k + 1) = v[k];
  const test::Captured first = test::Capture([] { SCREEN_PLOT(); });
  std::string row(51, ' ');
  row[0] = '1';   // below the minimum
  row[50] = '2';  // above the maximum
  row[25] = '9';  // channels 3, 7, 8, 9 at 0: the last one shows
  row[1] = '4';   // -0.98: 0.5 + 0.5 -> 1, column 2
  row[38] = '5';  // 0.5: 37.5 + 0.5 -> 38, column 39
  row[41] = '6';  // 0.625: 40.625 + 0.5 -> 41, column 42
  row[49] = '0';  // 0.96: 49 + 0.5 -> 49, column 50; channel 11 not plotted
  const Lines expected = {"Title of the case" + std::string(55, ' '),
                          "",
                          "           -1.00                                             1.00    ",
                          "           I" + std::string(51, '-') + "I",
                          "   0.250000I" + row + "I"};
  EXPECT_EQ(first.lines, expected);
  const test::Captured second = test::Capture([] { SCREEN_PLOT(); });
  EXPECT_EQ(second.lines, (Lines{expected.back()}));

  // Time steps below a microsecond: the header says time is in microseconds.
  RESET_OUTPUT_STATE();
  DELT = 5e-7;
  const test::Captured fine = test::Capture([] { SCREEN_PLOT(); });
  EXPECT_EQ(std::count(fine.lines.begin(), fine.lines.end(),
                       " ****  TIME IS PLOTTED IN MICROSECONDS ****"),
            1);
}

// Progress every tenth of the run, at the first output step at or past it;
// every output step with fewer than 5 steps; nothing when connected.
TEST_F(OutputFilesTest, ProgressLines) {
  auto run = [](int steps, int first, int every, int snap, std::int8_t connect) {
    NSTEPS = steps;
    SNAP_IIISNP = snap;
    CURRUN += 1;
    return test::Capture([&] {
      for (CURSTEP = first; CURSTEP <= snap + steps; CURSTEP += every) RUN_PERCENT(connect);
    }).lines;
  };
  Lines tenths;
  for (int p = 10; p <= 100; p += 10)
    tenths.push_back(" => This run is " + std::string(p < 100 ? " " : "") + std::to_string(p) +
                     "% complete.");
  EXPECT_EQ(run(2000, 0, 20, 0, 0), tenths);
  EXPECT_EQ(run(2000, 0, 30, 0, 0).front(), " => This run is  11% complete.");  // step 210
  EXPECT_EQ(run(999, 1020, 20, 1000, 0).front(), " => This run is  10% complete.");
  EXPECT_EQ(run(4, 0, 1, 0, 0), (Lines{" => This run is   0% complete.",
                                       " => This run is  25% complete.",
                                       " => This run is  50% complete.",
                                       " => This run is  75% complete.",
                                       " => This run is 100% complete."}));
  EXPECT_TRUE(run(2000, 0, 20, 0, 1).empty());
}

}  // namespace
}  // namespace kalvo
