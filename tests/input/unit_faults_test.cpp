// Faults of the input units: files that cannot be opened (with the help text
// for line-constants files), end of file and reads with no file open,
// sections that are missing, INCLUDE lines that name no file or a file
// already being read. Each prints its lines and ends in the fatal stop of
// the routine that met it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "input/data_lines.hpp"
#include "input_test_util.hpp"

namespace kalvo::test {
namespace {

class UnitFaults : public InputFileTest {
 protected:
  // Opens the file on the next unit as the case-file reader does.
  static void Open(const std::string& name) {
    DATAFNAME = name;
    OPENFILE();
  }
  // The banner line of the fatal stop naming the routine.
  static std::string Abort(const std::string& routine) {
    return "ERROR: Abnormal termination of KALVO by " + routine;
  }
  static void ExpectStopAfter(const Captured& c, const std::string& message,
                              const std::string& routine) {
    EXPECT_TRUE(c.stopped) << c.all();
    EXPECT_EQ(c.status, 2000);
    const int m = c.find(message);
    const int a = c.find(Abort(routine));
    EXPECT_GE(m, 0) << "missing: " << message << "\n" << c.all();
    EXPECT_GT(a, m) << c.all();
  }
};

TEST_P(UnitFaults, MissingPageFileStopsInOpenfile) {
  Write("main.map", "MAP: nopage.dta\n");
  Open("main.map");
  const Captured c = Capture([] {
    RDCMNT();
    OPENFILE();
  });
  // The error through the message reporter, then the banner of context
  // code 0.
  const std::string rule = " " + std::string(57, '=');
  const std::vector<std::string> want = {
      " ***ERROR** KALVO: Error while opening file for read: nopage.dta", rule,
      " ERROR: Abnormal termination of KALVO by OPENFILE    ", rule, " "};
  EXPECT_EQ(c.lines, want);
  EXPECT_TRUE(c.stopped);
  EXPECT_EQ(c.status, 2000);
  EXPECT_EQ(CURUNIT, 51);  // raised before the open failed
}

TEST_P(UnitFaults, MissingLineConstantsFileGetsTheHelpText) {
  DATAFNAME = "cable7.clo";
  CURUNIT = 51;
  const Captured c = Capture([] { OPENFIL1(1); });
  ExpectStopAfter(c, "KALVO: Error while opening file for read: cable7.clo", "OPENFIL1");
  const int first = c.find("KALVO: Line/Cable Constants has not been");
  ASSERT_GE(first, 0) << c.all();
  const std::vector<std::string> help = {
      " KALVO: Line/Cable Constants has not been",
      "        solved for Line/Cable:cable7",
      " From ORVEN:",
      "   - Edit the Transmission Line or Cable.",
      "   - Edit the sub-page.",
      "   - Confirm Line Model Selection and Data.",
      "   - Use the right button menu:",
      "      - Create Input File",
      "      - Solve Constants",
      "      - Check for and Correct Errors.",
  };
  ASSERT_GE(c.lines.size(), static_cast<std::size_t>(first) + help.size());
  EXPECT_EQ(std::vector<std::string>(c.lines.begin() + first, c.lines.begin() + first + 10), help);
  EXPECT_EQ(CURUNIT, 52);

  // The rightmost ".tlo" counts; other names get no help.
  DATAFNAME = "a.clo.line2.tlo";
  const Captured t = Capture([] { OPENFIL1(1); });
  EXPECT_TRUE(t.has("       solved for Line/Cable:a.clo.line2")) << t.all();
  DATAFNAME = "data.txt";
  const Captured o = Capture([] { OPENFIL1(1); });
  EXPECT_TRUE(o.stopped);
  EXPECT_FALSE(o.has("Line/Cable Constants")) << o.all();
}

TEST_P(UnitFaults, OpenForWritingAndEitherWay) {
  Write("exists.out", "x\n");
  DATAFNAME = "exists.out";
  const Captured w = Capture([] { OPENFIL1(2); });
  ExpectStopAfter(w, "KALVO: Error while opening file for write: exists.out", "OPENFIL1");

  input::close_input_units();
  DATAFNAME = "fresh.out";
  const Captured ok = Capture([] { OPENFIL1(2); });
  EXPECT_FALSE(ok.stopped) << ok.all();
  EXPECT_EQ(CURUNIT, 50);
  EXPECT_TRUE(std::filesystem::exists(Folder() / "fresh.out"));
  DATAFNAME = "exists.out";
  const Captured either = Capture([] { OPENFIL1(3); });
  EXPECT_FALSE(either.stopped) << either.all();
  EXPECT_EQ(CURUNIT, 51);

  std::filesystem::create_directory(Folder() / "adir");
  DATAFNAME = "adir";
  const Captured d = Capture([] { OPENFIL1(0); });
  ExpectStopAfter(d, "KALVO: Error while opening file: adir", "OPENFIL1");
}

TEST_P(UnitFaults, EndOfFileInTheLineReader) {
  Write("main.dta", "K:\n! only a comment follows\n");
  Open("main.dta");
  const Captured c = Capture([] {
    RDCMNT();
    RDCMNT();
  });
  // The banner of context code 1: the last line read and the data file.
  const std::string rule = " " + std::string(57, '=');
  std::string last = " ! only a comment follows";
  last.resize(73, ' ');
  std::string file = " Data file name: main.dta";
  file.resize(17 + 34, ' ');
  const std::vector<std::string> want = {" End_Of_File while reading data file main.dta",
                                         rule,
                                         " Following is the last read data line:",
                                         last,
                                         file + "...",
                                         " ERROR: Abnormal termination of KALVO by RDCMNT      ",
                                         rule,
                                         " "};
  EXPECT_EQ(c.lines, want);
  EXPECT_TRUE(c.stopped);
}

TEST_P(UnitFaults, ReadingOnBelowTheMapFileIsAReadError) {
  Write("main.map", "ENDPAGE\n");
  MAPSNAPFNAME = "main.map";
  Open("main.map");
  const Captured c = Capture([] { RDCMNT(); });
  ExpectStopAfter(c, "Error Reading Unit#           49", "RDCMNT");
  EXPECT_TRUE(c.has(" Likely file names are: main.map  main.map")) << c.all();
  EXPECT_EQ(CURUNIT, 49);
  // Nothing below the first case unit is closed.
  CLOSEUNIT();
  EXPECT_EQ(CURUNIT, 49);
}

TEST_P(UnitFaults, SectionMissingFromAPage) {
  Write("main.map", "MAP: p.dta\n1 2 3\n");
  Write("p.dta", "DATADSD:\n1\nENDPAGE\n");
  Open("main.map");
  const Captured c = Capture([] {
    RDCMNT();
    OPENFILE();
    SECTIONKEY = "DATADSO:";
    GOTOSECTION();
  });
  ExpectStopAfter(c, "ERROR: Could not find section: DATADSO:", "GOTOSECTION");
  EXPECT_EQ(CURUNIT, 50);
}

TEST_P(UnitFaults, SectionMissingFromAPageOpenedAlone) {
  Write("p.dta", "DATADSD:\n1\nENDPAGE:\n");
  Open("p.dta");
  const Captured c = Capture([] {
    SECTIONKEY = "DATADSO:";
    GOTOSECTION();
  });
  ExpectStopAfter(c, "Error Reading Unit#", "RDCMNT");
}

TEST_P(UnitFaults, IncludeWithoutNameOrOfAFileBeingRead) {
  Write("main.dta", "A:\nINCLUDE\n");
  Open("main.dta");
  const Captured none = Capture([] {
    RDCMNT();
    RDCMNT();
  });
  ExpectStopAfter(none, "ERROR: No file name after INCLUDE", "RDCMNT");

  input::reset_line_reader();
  Write("loop.dta", "A:\nINCLUDE 'loop.dta'\n");
  Open("loop.dta");
  const Captured loop = Capture([] {
    RDCMNT();
    RDCMNT();
  });
  ExpectStopAfter(loop, "ERROR: INCLUDE of a file that is being read already: loop.dta", "RDCMNT");
  EXPECT_EQ(CURUNIT, 50);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, UnitFaults, ::testing::Values(LineEnd::LF, LineEnd::CRLF),
                         LineEndName);

}  // namespace
}  // namespace kalvo::test
