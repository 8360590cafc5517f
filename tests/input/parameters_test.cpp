// The "PARAMETERS:" section: time step, output interval and finish time with
// their adjustments, the per-subsystem solution options, report switches,
// stops, and what a second run keeps.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "input/case_head.hpp"
#include "input_test_util.hpp"

namespace kalvo::test {
namespace {

// A valid timing base: a time step of 5.0E-5, an output interval of exactly 5 steps and a finish
// time of 0.1. Rows that only test options prepend it so that no timing warnings mix with their
// output.
const std::string kSteps = " TIME_STEP = 5.0E-5\n PRINT_STEP = 2.5E-4\n FINISH_TIME = 0.1\n";

// Each test writes a fresh case.map into the scratch folder and reads it once per line-end style.
// The global case state is reset only in SetUp and TearDown, so loops reset it themselves before
// each row.
class Parameters : public InputFileTest {
 protected:
  // A map file with the dimensions and parameters given, read to the end of
  // "PARAMETERS:".
  Captured ReadCase(const std::string& params, const std::string& dims = " SUBSYS = 3\n",
                    input::RunSetup setup = {}) {
    // A snapshot read ends at "END:", a map read at "ENDCASE:"; the marker is picked from
    // setup.snap so the reader finds the end it expects.
    const std::string end = setup.snap ? "END:\n" : "ENDCASE:\n";
    Write("case.map", "DIMENSIONS:\n" + dims + "PARAMETERS:\n" + params + end);
    // Capture catches a fatal stop, so a failing row sets stopped instead of ending the test
    // binary, and the console lines stay searchable.
    return Capture([&] { input::read_case_head("case.map", setup); });
  }
  // Used where the section must be read with no earlier scan of the case, so no time step is known
  // before "PARAMETERS:".
  static input::RunSetup Snap() {
    input::RunSetup s;
    s.snap = true;
    return s;
  }
};

// Each per-subsystem array holds v in every subsystem.
template <class T>
void ExpectAll(const Array<T, 1>& a, T v, int n) {
  // Subsystems are counted from 1, so the loop runs 1 to n inclusive.
  for (int s = 1; s <= n; ++s) EXPECT_EQ(a(s), v) << "subsystem " << s;
}

// Traced rows: 2.4E-4 / 5.0E-5 is 4.8 steps, rounded to 5, giving 2.5E-4. 0.4 steps rounds to 0
// and is raised to one step with a warning, as is a zero interval. When PRINT_STEP is repeated,
// the last one counts: 3.0E-5 / 1.0E-5 gives 3 steps.
TEST_P(Parameters, OutputIntervalIsAWholeNumberOfSteps) {
  struct Row {
    std::string params;
    double print;  // hand-worked
    bool warned;   // "Print-step should be at least time-step"
  };
  const std::vector<Row> rows = {
      {" TIME_STEP = 5.0E-5\n PRINT_STEP = 2.4E-4\n", 5 * 5.0E-5, false},  // 4.8 steps -> 5
      {" TIME_STEP = 5.0E-5\n PRINT_STEP = 2.6E-4\n", 5 * 5.0E-5, false},  // 5.2 steps -> 5
      {" TIME_STEP = 5.0E-5\n PRINT_STEP = 2.0E-5\n", 5.0E-5, true},       // 0.4 -> 0 -> 1
      {" TIME_STEP = 5.0E-5\n PRINT_STEP = 0\n", 5.0E-5, true},
      {" TIME_STEP = 1.0E-5\n PRINT_STEP = 1.0E-3\n PRINT_STEP = 3.0E-5\n", 3 * 1.0E-5, false},
      // Against the time step in force at the line, which the case scan took.
      {" PRINT_STEP = 2.4E-4\n TIME_STEP = 5.0E-5\n", 5 * 5.0E-5, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.params);
    // Without this reset, values from the previous row would carry into this read.
    input::reset_case_input();
    // A finish time of 1.0 is far above every interval here, so the finish is never raised. Any
    // "adjusted" text would then come only from the interval rounding, which must stay silent.
    const Captured c = ReadCase(r.params + " FINISH_TIME = 1.0\n");
    ASSERT_FALSE(c.stopped) << c.all();
    EXPECT_DOUBLE_EQ(PRINT, r.print);
    EXPECT_EQ(c.has("Print-step should be at least time-step"), r.warned) << c.all();
    EXPECT_FALSE(c.has("adjusted")) << c.all();
  }
}

// A later run whose case is not scanned has no time step before its
// "PARAMETERS:" section: an early "PRINT_STEP" is rounded with the time step
// the section gives.
TEST_P(Parameters, EarlyOutputIntervalOfALaterRun) {
  // The first run is read only to leave state behind, so the second read shows what a later run
  // does on its own.
  ASSERT_FALSE(ReadCase(kSteps).stopped);
  input::RunSetup second;
  second.run = 2;
  second.runs = 2;
  const Captured c = ReadCase(" PRINT_STEP = 2.4E-4\n TIME_STEP = 5.0E-5\n FINISH_TIME = 1.0\n",
                              " SUBSYS = 3\n", second);
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_DOUBLE_EQ(PRINT, 5 * 5.0E-5);
  EXPECT_FALSE(c.has("adjusted")) << c.all();
  // No warning is printed, because 4.8 steps rounds up to 5 rather than falling below one step.
  EXPECT_FALSE(c.has("Print-step should be at least time-step")) << c.all();
}

// With only a time step given, the output interval falls back to the step and the finish time
// falls back to the interval. All three therefore end at 2.0E-5.
TEST_P(Parameters, MissingValuesAreAdjustedWithWarnings) {
  const Captured c = ReadCase(" TIME_STEP = 2.0E-5\n");
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_DOUBLE_EQ(DELT, 2.0E-5);
  EXPECT_DOUBLE_EQ(PRINT, 2.0E-5);
  EXPECT_DOUBLE_EQ(FINTIM, 2.0E-5);
  const int p = c.find("Print time has been adjusted to DELT");
  const int f = c.find("Finish time has been adjusted to PrintTime");
  ASSERT_GE(p, 0) << c.all();
  // The finish time is raised to the output interval, so its warning must come after the
  // interval's warning.
  ASSERT_GT(f, p) << c.all();
  // The line after each warning repeats it with the value appended, in the form free_line
  // produces.
  EXPECT_EQ(c.lines[static_cast<std::size_t>(p) + 1],
            free_line("WARNING: Print time has been adjusted to ", 2.0E-5));
  EXPECT_EQ(c.lines[static_cast<std::size_t>(f) + 1],
            free_line("WARNING: Finish time has been adjusted to ", 2.0E-5));

  // No time step at all (a snapshot's section has no scan before it), or an
  // empty one: the default step.
  for (const char* params : {" FINISH_TIME = 1.0\n", " TIME_STEP =\n FINISH_TIME = 1.0\n"}) {
    SCOPED_TRACE(params);
    input::reset_case_input();
    // A snapshot setup leaves no scanned time step, so only the section can supply one.
    const Captured d = ReadCase(params, " SUBSYS = 1\n", Snap());
    ASSERT_FALSE(d.stopped) << d.all();
    EXPECT_TRUE(d.has(" WARNING: Using default time step of 50 usec.")) << d.all();
    // The default step of 50 microseconds is 5.0E-5 s. The output interval follows it, while the
    // given finish time of 1.0 stands.
    EXPECT_DOUBLE_EQ(DELT, 5.0E-5);
    EXPECT_DOUBLE_EQ(PRINT, 5.0E-5);
    EXPECT_DOUBLE_EQ(FINTIM, 1.0);
  }
}

// Output intervals and finish times typed in decimal on the step grid: a
// finish time equal to the output interval is not raised to it (3 steps of
// 10 us are 3.0000000000000004E-5 as a product, above the 3.0E-5 read), and
// an output interval of 2.5 steps is 3 steps (37.5 us over 15 us divides to
// 2.4999999999999996). Below the interval by more than the allowance, the
// finish time is still raised.
TEST_P(Parameters, OutputIntervalAndFinishTimeOnTheStepGrid) {
  struct Row {
    std::string params;
    int print_steps;
    double finish;  // as read, or PRINT when raised
    bool raised;
  };
  const std::vector<Row> rows = {
      {" TIME_STEP = 10.0E-6\n PRINT_STEP = 30.0E-6\n FINISH_TIME = 30.0E-6\n", 3, 30.0E-6, false},
      {" TIME_STEP = 5.0E-6\n PRINT_STEP = 15.0E-6\n FINISH_TIME = 15.0E-6\n", 3, 15.0E-6, false},
      {" TIME_STEP = 33.0E-6\n PRINT_STEP = 99.0E-6\n FINISH_TIME = 99.0E-6\n", 3, 99.0E-6, false},
      {" TIME_STEP = 15.0E-6\n PRINT_STEP = 37.5E-6\n FINISH_TIME = 1.0\n", 3, 1.0, false},
      {" TIME_STEP = 10.0E-6\n PRINT_STEP = 30.0E-6\n FINISH_TIME = 29.9E-6\n", 3, 3 * 10.0E-6, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.params);
    input::reset_case_input();
    const Captured c = ReadCase(r.params);
    ASSERT_FALSE(c.stopped) << c.all();
    // Exact equality is used on purpose: the interval must be the product of the step count and
    // DELT, bit for bit.
    EXPECT_EQ(PRINT, r.print_steps * DELT);
    // Only 29.9E-6 lies below the 3-step interval by more than the allowance, so only that row is
    // raised to PRINT.
    EXPECT_EQ(FINTIM, r.finish);
    EXPECT_EQ(c.has("Finish time has been adjusted to PrintTime"), r.raised) << c.all();
  }
}

// params is appended to kSteps. lines must appear in the listed order, and check then inspects the
// globals.
struct OptionRow {
  std::string params;
  std::vector<std::string> lines;  // console lines that must appear (a part of one)
  std::function<void()> check;
};

TEST_P(Parameters, OptionsOfEverySubsystemAndSwitches) {
  // Notable rows: a negative chatter level falls back to 0.001. A short circuit of 1.0E-9 gives
  // the same 1.0E8 as the default, while 0.01 gives 100. Unknown option words leave the default in
  // place. An unquoted title keeps only its first word, a quoted one stops before "/", and an
  // empty title becomes a placeholder.
  const std::vector<OptionRow> rows = {
      {" CHATTER_LEVEL = -3\n", {}, [] { ExpectAll(CHATTER_LEVEL, 0.001, 3); }},
      {" CHATTER_LEVEL = 0.5\n", {}, [] { ExpectAll(CHATTER_LEVEL, 0.5, 3); }},
      {" SHORT_CIRCUIT = 1.0E-9\n", {}, [] { ExpectAll(GSHORT, 1.0E8, 3); }},
      {" SHORT_CIRCUIT = 0.01\n", {}, [] { ExpectAll(GSHORT, 100.0, 3); }},
      {" INTERPOLATE = NO\n",
       {" Disabling network interpolation."},
       [] {
         // Turning interpolation off leaves extrapolation on.
         ExpectAll(INTERPOLATE, Logical(false), 3);
         ExpectAll(EXTRAPOLATE, Logical(true), 3);
       }},
      {" INTERPOLATE = MAYBE\n",
       {" Unknown option for INTERPOLATE: MAYBE"},
       [] { ExpectAll(INTERPOLATE, Logical(true), 3); }},
      {" REMOVE_CHATTER = NO\n",
       {" Disabling chatter removal."},
       [] { ExpectAll(REMOVE_CHATTER, Logical(false), 3); }},
      {" DETECT_CHATTER = 'NO'\n",
       {" Disabling chatter detection."},
       [] { ExpectAll(DETECT_CHATTER, Logical(false), 3); }},
      {" EXTRAPOLATE = NO\n EXTRAPOLATE = YES\n",
       {" Disabling source extrapolation."},
       [] { ExpectAll(EXTRAPOLATE, Logical(false), 3); }},  // "YES" changes nothing
      {" SOLUTION = GEAR\n",
       {"Unrecognized Solution Method, Defaulting to Trapezoidal",
        " ################## WARNING ##################", " Unrecognized Solution Method: GEAR",
        " Defaulting to trapezoidal integration method.",
        " #############################################"},
       [] { ExpectAll(SOLUTION, std::int32_t{0}, 3); }},
      {" SOLUTION = TRAPEZOIDAL\n",
       {" Solution Method: Trapezoidal Integration"},
       [] { ExpectAll(SOLUTION, std::int32_t{0}, 3); }},
      {" USE_SPARSE = YES\n SPARSE_LIMIT = 40\n",
       {},
       [] {
         // Unlike the per-subsystem options, USE_SPARSE and SPARSE_LIMIT are single values.
         EXPECT_TRUE(USE_SPARSE);
         EXPECT_EQ(SPARSE_LIMIT, 40);
       }},
      {" USE_SPARSE = SOMETIMES\n",
       {" Unknown option for USE_SPARSE: SOMETIMES"},
       [] { EXPECT_FALSE(USE_SPARSE); }},
      {" ECHO_DATA = YES\n ECHO_DATA = NO\n FINISH_TIME = 0.2\n",
       {" FINISH_TIME = 0.2"},
       [] { EXPECT_TRUE(ECHO_DATA); }},
      {" USE_SUBSYSDIM = YES\n USE_SUBSYSDIM = MAYBE\n",
       {" Unknown option for USE_SUBSYSDIM: MAYBE"},
       [] { EXPECT_FALSE(USE_SUBSYSDIM); }},
      {" PRINT_DIMENSIONS = YES\n PRINT_PARAMETERS = NO\n",
       {},
       [] {
         EXPECT_TRUE(PRINT_DIMENSIONS);
         EXPECT_FALSE(PRINT_PARAMETERS);
       }},
      {" TITLE = 'A test case' / note\n", {}, [] { EXPECT_EQ(TITLE.str(), "A test case"); }},
      {" TITLE = plain words\n", {}, [] { EXPECT_EQ(TITLE.str(), "plain"); }},
      {" TITLE =\n", {}, [] { EXPECT_EQ(TITLE.str(), "***Blank_Title***"); }},
      {" SNAP_TIME = 0.25\n SNAP_IIISNP = 5000\n SCREEN_PMAX = 3.5\n SCREEN_PMIN = -1\n",
       {},
       [] {
         // SNAP_TIME sets the simulation clock TIME itself.
         EXPECT_DOUBLE_EQ(TIME, 0.25);
         EXPECT_EQ(SNAP_IIISNP, 5000);
         EXPECT_DOUBLE_EQ(SCREEN_PMAX, 3.5);
         EXPECT_DOUBLE_EQ(SCREEN_PMIN, -1.0);
       }},
      {" START_TIME = -1\n VERSION = 5.0\n", {"WARNING!: Negative start time"}, [] {}},
      {" FOO = 1\n",
       {"RDPARM: Unresolved parameter in Map/Snap file",
        " WARNING: RDPARM: Unresolved parameter: FOO", " in data file: case.map",
        " ... continuing reading data"},
       [] {}},
  };
  for (const OptionRow& r : rows) {
    SCOPED_TRACE(r.params);
    input::reset_case_input();
    const Captured c = ReadCase(kSteps + r.params);
    ASSERT_FALSE(c.stopped) << c.all();
    // at moves just past each match, so a line found earlier than the one before it counts as
    // missing. A missing line leaves at unchanged, so the later lines are still searched.
    int at = 0;
    for (const std::string& l : r.lines) {  // in this order
      const int i = c.find(l, at);
      EXPECT_GE(i, 0) << "missing: " << l << "\n" << c.all();
      at = i < 0 ? at : i + 1;
    }
    r.check();
  }
}

// Counted subsystems only: with none ("SUBSYS" absent) the options change
// nothing.
TEST_P(Parameters, NoSubsystemsNoPerSubsystemValues) {
  // The dimensions name nodes only, so the subsystem count is 0.
  const Captured c = ReadCase(kSteps + " CHATTER_LEVEL = 0.5\n INTERPOLATE = NO\n", " NODES = 2\n");
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_EQ(NSUBSYS, 0);
  // Element 1 still holds the defaults 0.001 and true, so the options reached no subsystem.
  EXPECT_DOUBLE_EQ(CHATTER_LEVEL(1), 0.001);
  EXPECT_TRUE(INTERPOLATE(1));
}

// Each row is read as a snapshot with one subsystem, so no scan sees the values before the section
// does. The fault messages cover a zero or negative step, a zero finish time, negative snap
// values, text where a number belongs and a fraction where a count belongs.
TEST_P(Parameters, FaultsStopTheRun) {
  struct Row {
    std::string params;
    std::string message;
  };
  const std::vector<Row> rows = {
      {" TIME_STEP = 0\n", " ERROR: Undefined, Zero or Negative time-step"},
      {" TIME_STEP = -5E-5\n", " ERROR: Undefined, Zero or Negative time-step"},
      {" FINISH_TIME = 0\n", " ERROR: Undefined, Zero or Negative finish time"},
      {" SNAP_TIME = -1\n", " ERROR!: Negative snap time"},
      {" SNAP_IIISNP = -1\n", " ERROR: Negative snap time"},
      {" TIME_STEP = abc\n", " Error while reading data from line:"},
      {" SNAP_IIISNP = 1.5\n", " Error while reading data from line:"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.params);
    input::reset_case_input();
    const Captured c = ReadCase(r.params, " SUBSYS = 1\n", Snap());
    EXPECT_TRUE(c.stopped);
    const int m = c.find(r.message);
    EXPECT_GE(m, 0) << c.all();
    // find returns a negative index for a missing line, so this also fails when the termination
    // line is absent.
    EXPECT_GT(c.find("ERROR: Abnormal termination of KALVO by RDPARM"), m) << c.all();
  }

  input::reset_case_input();
  // After DIMENSIONS comes a section other than PARAMETERS, which stops the read.
  Write("snap.snp", "DIMENSIONS:\n SUBSYS = 1\nOTHER:\n");
  const Captured wrong = Capture([&] { input::read_case_head("snap.snp", Snap()); });
  EXPECT_TRUE(wrong.stopped);
  const int e = wrong.find(" Expecting section PARAMETERS: in map/snap file.");
  ASSERT_GE(e, 0) << wrong.all();
  // The line after the message names the section actually found.
  EXPECT_EQ(wrong.lines[static_cast<std::size_t>(e) + 1], " Instead found section: OTHER:");
  EXPECT_GT(wrong.find("ERROR: Abnormal termination of KALVO by RDPARM"), e);
}

// Three MANA elements stop the run unless USE_MANA is on. A "YES" followed by "NO" counts as off,
// because the last value wins.
TEST_P(Parameters, IdealElementsNeedTheExtension) {
  for (const char* params : {"", " USE_MANA = YES\n USE_MANA = NO\n"}) {
    SCOPED_TRACE(params);
    input::reset_case_input();
    const Captured c = ReadCase(kSteps + params, " SUBSYS = 1\n NMANA = 3\n");
    EXPECT_TRUE(c.stopped);
    const int m = c.find("Components that require MANA solution are detected. ");
    ASSERT_GE(m, 0) << c.all();
    EXPECT_NE(c.lines[static_cast<std::size_t>(m) + 1].find(
                  "However, MANA is disabled in Project Settings."),
              std::string::npos)
        << c.all();
    EXPECT_GT(c.find("ERROR: Abnormal termination of KALVO by RDPARM"), m + 1);
  }
  input::reset_case_input();
  const Captured on = ReadCase(kSteps + " USE_MANA = YES\n", " SUBSYS = 1\n NMANA = 3\n");
  EXPECT_FALSE(on.stopped) << on.all();
  EXPECT_TRUE(USE_MANA);
}

// A second run starts from the defaults again, except the matrix layout and
// VAR, which it keeps.
TEST_P(Parameters, SecondRunKeepsLayoutAndVar) {
  // The first run turns on options that a second run must either keep or drop, and gives an
  // unknown solution method.
  const Captured first = ReadCase(kSteps +
                                      " USE_SUBSYSDIM = YES\n INTERPOLATE = NO\n USE_MANA = YES\n"
                                      " CHATTER_LEVEL = 0.5\n ECHO_DATA = YES\n SOLUTION = GEAR\n",
                                  " SUBSYS = 3\n VARS = 4\n");
  ASSERT_FALSE(first.stopped) << first.all();
  ASSERT_TRUE(USE_SUBSYSDIM);
  // VAR and STOR are written by hand between runs to show which of them survives the next read.
  VAR(1) = 3.5;
  VAR(4) = -1.0;
  STOR(1) = 2.0;

  input::RunSetup second;
  second.run = 2;
  second.runs = 2;
  const Captured c = ReadCase(kSteps + " INTERPOLATE = NO\n SOLUTION = GEAR\n",
                              " SUBSYS = 3\n VARS = 4\n", second);
  ASSERT_FALSE(c.stopped) << c.all();
  // Only the matrix layout and VAR survive. MANA, echo and chatter level are back at their
  // defaults, and STOR is cleared.
  EXPECT_TRUE(USE_SUBSYSDIM);
  EXPECT_FALSE(USE_MANA);
  EXPECT_FALSE(ECHO_DATA);
  ExpectAll(CHATTER_LEVEL, 0.001, 3);
  // INTERPOLATE is false only because the second run sets it again.
  ExpectAll(INTERPOLATE, Logical(false), 3);
  EXPECT_DOUBLE_EQ(VAR(1), 3.5);
  EXPECT_DOUBLE_EQ(VAR(4), -1.0);
  EXPECT_DOUBLE_EQ(STOR(1), 0.0);
  // The first-run lines are not repeated.
  EXPECT_FALSE(c.has("Disabling network interpolation.")) << c.all();
  EXPECT_FALSE(c.has("Unrecognized Solution Method")) << c.all();

  // A third run that says "NO" sets the layout back.
  second.run = 3;
  second.runs = 3;
  ASSERT_FALSE(
      ReadCase(kSteps + " USE_SUBSYSDIM = NO\n", " SUBSYS = 3\n VARS = 4\n", second).stopped);
  EXPECT_FALSE(USE_SUBSYSDIM);
}

// Every test runs twice, with LF and with CR LF files, and LineEndName labels the two instances.
INSTANTIATE_TEST_SUITE_P(LineEnds, Parameters, ::testing::Values(LineEnd::LF, LineEnd::CRLF),
                         LineEndName);

}  // namespace
}  // namespace kalvo::test
