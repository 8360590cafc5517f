// The console start-up dialogue: its questions in order, the settings each
// answer gives, the map-file name check, the budget of bad answers, and the
// end of the console input.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/dialog.hpp"
#include "run/startup.hpp"
#include "runloop_test_util.hpp"

namespace kalvo {
namespace {

using Lines = std::vector<std::string>;

class DialogTest : public test::RunTest {
 protected:
  // The dialogue with the answers on the console input, in a folder holding
  // the map file "case.map" and the snapshot file "start.snp".
  test::Captured Ask(const std::string& answers) {
    folder_.Write("case.map", "DIMENSIONS:\n");
    folder_.Write("start.snp", "! snapshot\n5.0 0.05 5.0E-05\n");
    std::istringstream in(answers);
    ConsoleRedirect console(&in, nullptr);
    return test::Capture([] { DIALOG(); });
  }
  static int Count(const Lines& l, const std::string& line) {
    return static_cast<int>(std::count(l.begin(), l.end(), line));
  }
  test::ScratchFolder folder_;
};

const std::string kNonValid = " **** NON-VALID RESPONSE ****";
const std::string kTryAgain = " **** PLEASE TRY AGAIN ****";
const std::string kLastChance = " **** THIS IS YOUR LAST CHANCE! ****";
const std::string kFourAttempts = " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****";

// A start from the case files without snapshot, one run, no output file, no
// console plot, no substitution values: the questions in their order.
TEST_F(DialogTest, DataStartQuestionsAndSettings) {
  const test::Captured got = Ask("0\n0\ncase.map\n1\n0\n0\n0\n");
  ASSERT_FALSE(got.stopped);
  const Lines expected = {
      "",
      " IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? ",
      " ENTER 0 FOR DATA,  1 FOR SNAPSHOT:",
      "",
      " IS A SNAPSHOT REQUIRED? ",
      " ENTER 0 FOR NO SNAPSHOT,",
      "       1 FOR A SINGLE SNAP,",
      "      -1 FOR INCREMENTAL SNAPS TO SAME FILE,",
      "      -2 FOR INCREMENTAL SNAPS TO NEW FILES:",
      "",
      " ENTER MAP FILE NAME:",
      " (case_name.map)",
      "",
      " ENTER NUMBER OF RUNS REQUIRED:",
      "",
      " IS OUTPUT FILE REQUIRED?",
      " ENTER 0 FOR NO OUTPUT FILE,",
      "       1 TO WRITE AN OUTPUT FILE:",
      "",
      " TO WRITE A SCREEN PLOT, ENTER 1,",
      " ENTER 0 TO PREVENT A SCREEN PLOT: ",
      "",
      " ENTER NUMBER OF GLOBAL SUBSTITUTION VARIABLES: ",
  };
  EXPECT_EQ(got.lines, expected);
  EXPECT_EQ(STARTMODE.view(), "DATA");
  EXPECT_EQ(STARTFNAME, "case.map");
  EXPECT_EQ(MAPFNAME, "case.map");
  EXPECT_FALSE(RELABELTIME);
  EXPECT_FALSE(TAKESNAP);
  EXPECT_EQ(NRUNS, 1);
  EXPECT_FALSE(ISMULTIRUN);
  EXPECT_FALSE(WRITEOUT);
  EXPECT_FALSE(SCREENPLOT);
  EXPECT_FALSE(SUBSTVAR.allocated());
  EXPECT_EQ(NBADANS, 0);
  EXPECT_EQ(FINTIM, 0.5);
  EXPECT_EQ(SNAPFNAME, "snap");
  EXPECT_FALSE(unit_is_open(CURUNIT)) << "the map file is closed again";
}

// A name with ".dat" or ".dta" is taken as the map file: case.dat opens
// case.map, with the two lines that say so.
TEST_F(DialogTest, DataFileNameIsTakenAsTheMapFile) {
  const test::Captured got = Ask("0\n0\ncase.dat\n1\n0\n0\n0\n");
  ASSERT_FALSE(got.stopped);
  const Lines from = test::From(got.lines, " Warning: case.dat has been interpreted as");
  ASSERT_GE(from.size(), 2u);
  EXPECT_EQ(from[1], "      >>> case.map <<<");
  EXPECT_EQ(STARTFNAME, "case.map");
  EXPECT_EQ(MAPFNAME, "case.map");
  EXPECT_EQ(NBADANS, 0);
}

TEST_F(DialogTest, MapNameCheck) {
  const std::string a30(30, 'a');
  struct Case {
    std::string typed, taken;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"my.data.txt", "my.mapa.txt", true},  // the first place wins
      {"case.dta", "case.map", true},
      {"case.DAT", "case.DAT", false},       // lower case only
      {"case.map", "case.map", false},
      {a30 + ".dat", a30 + ".map", true},    // position 31, the last looked at
      {"x.dta.dat", "x.map.dat", true},       // only the first place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    STARTFNAME = c.typed;
    const test::Captured got = test::Capture([] { CHKMAPNAME(); });
    EXPECT_EQ(STARTFNAME, c.taken);
    EXPECT_EQ(got.lines.size(), c.warned ? 2u : 0u);
  }
}

// Three bad answers in a row: the last chance, and the dialogue starts again
// from its first question with every default; it then completes.
TEST_F(DialogTest, ThirdBadAnswerRestartsWithTheDefaults) {
  const test::Captured got =
      Ask("0\n-1\n5\nsnapA\ncase.map\nx\n0\n20000\n0\n0\ncase.map\n1\n0\n0\n0\n");
  ASSERT_FALSE(got.stopped);
  EXPECT_EQ(Count(got.lines, kNonValid), 3);
  EXPECT_EQ(Count(got.lines, kTryAgain), 3);
  EXPECT_EQ(Count(got.lines, kLastChance), 1);
  EXPECT_EQ(Count(got.lines, " IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? "), 2);
  // The last chance comes right after the third complaint.
  const Lines from = test::From(got.lines, kLastChance);
  ASSERT_GE(from.size(), 4u);
  EXPECT_EQ(from[2], "");
  EXPECT_EQ(from[3], " IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? ");
  EXPECT_EQ(NBADANS, 3);
  EXPECT_FALSE(TAKESNAP) << "the restart set the defaults again";
  EXPECT_EQ(SNAPFNAME, "snap");
  EXPECT_EQ(NRUNS, 1);
}

// The fourth bad answer, wherever it comes, ends the run.
TEST_F(DialogTest, FourthBadAnswerEndsTheRun) {
  const test::Captured got = Ask("x\nx\nx\n0\nabc\n");
  EXPECT_TRUE(got.stopped);
  EXPECT_EQ(Count(got.lines, kNonValid), 4);
  EXPECT_EQ(Count(got.lines, kLastChance), 1);
  const Lines from = test::From(got.lines, kFourAttempts);
  const Lines expected = test::Concat({{kFourAttempts, "", "", " **** EXECUTION TERMINATING  ****", ""},
                                       test::Banner("OUTMSG      ")});
  EXPECT_EQ(from, expected);
}

struct SnapCase {
  const char* answers;
  bool incfiles, at_end;
  double next, inc;
  const char* file;
};

// The snapshot plans: one snapshot, repeated to one file, repeated to
// numbered files, and a time that is not valid.
TEST_F(DialogTest, SnapshotPlans) {
  const std::vector<SnapCase> cases = {
      {"1\n0.05\none", false, false, 0.05, 1.0e6, "one"},
      {"-1\n0.02\nsame", false, false, 0.02, 0.02, "same"},
      {"-2\n0.01\nnew", true, false, 0.01, 0.01, "new"},
      {"1\n0\nend", false, true, 1.0e6, 1.0e6, "end"},
      {"1\n0.05\n''\n0.05\nnamed", false, false, 0.05, 1.0e6, "named"},  // a blank name asked again
  };
  for (const SnapCase& c : cases) {
    SCOPED_TRACE(c.answers);
    Reset();
    const test::Captured got = Ask(std::string("0\n") + c.answers + "\ncase.map\n1\n0\n0\n0\n");
    ASSERT_FALSE(got.stopped);
    EXPECT_TRUE(TAKESNAP);
    EXPECT_EQ(SNAPINCFILES, c.incfiles);
    EXPECT_EQ(SNAPATEND, c.at_end);
    EXPECT_EQ(TSNAPNEXT, c.next);
    EXPECT_EQ(TSNAPINC, c.inc);
    EXPECT_EQ(SNAPFNAME, c.file);
    const bool warned = !test::From(got.lines, " Warning: Invalid snap time.").empty();
    EXPECT_EQ(warned, c.at_end);
    if (warned) {
      const Lines from = test::From(got.lines, " Warning: Invalid snap time.");
      EXPECT_EQ(from[1], " Snap will be taken at the end of the run");
    }
  }
}

// Runs: 10001 is refused, 10000 accepted (a multiple run); 0 refused.
TEST_F(DialogTest, NumberOfRuns) {
  const test::Captured got = Ask("0\n0\ncase.map\n10001\n0\n10000\n0\n0\n0\n");
  ASSERT_FALSE(got.stopped);
  EXPECT_EQ(Count(got.lines, kNonValid), 2);
  EXPECT_EQ(NRUNS, 10000);
  EXPECT_TRUE(ISMULTIRUN);
  EXPECT_EQ(Count(got.lines, " ONLY THE LAST RUN OF MULTIPLE RUNS CAN PRODUCE A SCREEN PLOT."), 1);
  EXPECT_EQ(NBADANS, 2);
}

// Output file and console plot: 1 asks for the name; other numbers are bad.
TEST_F(DialogTest, OutputFileAndConsolePlot) {
  const test::Captured got = Ask("0\n0\ncase.map\n1\n2\n1\nresults\n3\n1\n0\n");
  ASSERT_FALSE(got.stopped);
  EXPECT_EQ(Count(got.lines, kNonValid), 2);
  EXPECT_TRUE(WRITEOUT);
  EXPECT_EQ(OUTFNAME, "results");
  EXPECT_TRUE(SCREENPLOT);
}

// A start from a snapshot: the output time re-labelled, the file checked,
// its time shown and added to the first snapshot time, and a finish time
// below the snapshot's time step refused.
TEST_F(DialogTest, SnapshotStart) {
  const test::Captured got = Ask("1\n1\n0.01\nlater\n1\n1\n0\n0\nstart.snp\n1e-6\n0.2\n0\n");
  ASSERT_FALSE(got.stopped) << testing::PrintToString(got.lines);
  EXPECT_EQ(STARTMODE.view(), "SNAP");
  EXPECT_EQ(STARTFNAME, "start.snp");
  EXPECT_TRUE(RELABELTIME);
  EXPECT_EQ(FINTIM, 0.2);
  EXPECT_NEAR(TSNAPNEXT, 0.06, 1e-15);
  EXPECT_EQ(NBADANS, 1);
  const Lines from = test::From(got.lines, " THIS CASE WILL START AT T =  0.500000E-01 SECONDS");
  ASSERT_GE(from.size(), 3u) << testing::PrintToString(got.lines);
  EXPECT_EQ(from[1], " ENTER NEW FINISH TIME:");
  EXPECT_EQ(from[2], " How long do you want to run the case?");
}

// Substitution values: read one by one; a value that cannot be read is a
// bad answer and ends the list, the rest staying 0.
TEST_F(DialogTest, SubstitutionValues) {
  test::Captured got = Ask("0\n0\ncase.map\n1\n0\n0\n2\n1.5\n-2.5\n");
  ASSERT_FALSE(got.stopped);
  ASSERT_TRUE(SUBSTVAR.allocated());
  ASSERT_EQ(SUBSTVAR.size(), 2u);
  EXPECT_EQ(SUBSTVAR(1), 1.5);
  EXPECT_EQ(SUBSTVAR(2), -2.5);
  EXPECT_EQ(Count(got.lines, " ENTER GLOBAL SUBSTITUTION VARIABLES ONE AT A TIME: "), 1);

  Reset();
  got = Ask("0\n0\ncase.map\n1\n0\n0\n-1\n3\n1.5\nabc\n7\n");
  ASSERT_FALSE(got.stopped);
  ASSERT_EQ(SUBSTVAR.size(), 3u);
  EXPECT_EQ(SUBSTVAR(1), 1.5);
  EXPECT_EQ(SUBSTVAR(2), 0.0);
  EXPECT_EQ(SUBSTVAR(3), 0.0);
  EXPECT_EQ(NBADANS, 2);  // the negative count and the letters
}

// The console input ends at once: every preset stands, so the map file
// "datafile" is tried; where it exists the run is a start from it with an
// output file "out" and the console plot.
TEST_F(DialogTest, EndOfInputKeepsThePresets) {
  folder_.Write("datafile", "DIMENSIONS:\n");
  const test::Captured got = Ask("");
  ASSERT_FALSE(got.stopped);
  EXPECT_EQ(STARTMODE.view(), "DATA");
  EXPECT_EQ(STARTFNAME, "datafile");
  EXPECT_EQ(NRUNS, 1);
  EXPECT_TRUE(WRITEOUT);
  EXPECT_EQ(OUTFNAME, "out");
  EXPECT_TRUE(SCREENPLOT);
  EXPECT_FALSE(TAKESNAP);
  EXPECT_EQ(NBADANS, 0);
}

// Without the file: three attempts, the last chance and the restart, a
// fourth attempt, message 402 and the fatal stop.
TEST_F(DialogTest, EndOfInputWithoutTheMapFileEndsTheRun) {
  const test::Captured got = Ask("");
  EXPECT_TRUE(got.stopped);
  const std::string missing = " **** INPUT FILE datafile   DOES NOT EXIST! ****";
  EXPECT_EQ(Count(got.lines, missing), 4);
  EXPECT_EQ(Count(got.lines, kLastChance), 1);
  EXPECT_EQ(Count(got.lines, " ENTER MAP FILE NAME:"), 4);
  EXPECT_EQ(Count(got.lines, kNonValid), 0);
  const Lines from = test::From(got.lines, missing);
  // The first attempt: the name shown, the question again.
  ASSERT_GE(from.size(), 5u);
  EXPECT_EQ(from[1], "");
  EXPECT_EQ(from[2], "");
  EXPECT_EQ(from[3], " ENTER MAP FILE NAME:");
  EXPECT_FALSE(test::From(got.lines, kFourAttempts).empty());
  EXPECT_EQ(got.lines.back(), " ");
  EXPECT_EQ(got.lines[got.lines.size() - 3], " ERROR: Abnormal termination of KALVO by OUTMSG      ");
}

// The same in the case program: exit code 2 after the fatal stop.
TEST_F(DialogTest, CaseProgramWithoutConsoleInputStops) {
  test::ScratchFolder folder;
  const test::ConsoleRun run = test::RunInConsole(KALVO_EXAMPLE_CASE, folder.path(), "");
  ASSERT_TRUE(run.exit_code.has_value()) << run.out;
  EXPECT_EQ(*run.exit_code, 2) << run.out;
  EXPECT_NE(run.out.find(kLastChance), std::string::npos);
  EXPECT_NE(run.out.find(kFourAttempts + "\n\n\n **** EXECUTION TERMINATING  ****"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("KALVO for ORVEN v5"), std::string::npos) << "no run began";
}

}  // namespace
}  // namespace kalvo
