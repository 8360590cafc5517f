// Line and cable entries read with the case: the header form with its
// line-constants file, the inline form, the stamp into the network
// matrices, the short-travel-time report, the per-run file names, and every
// data error, each stopping with a message that names the line.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "lines/line_common.hpp"
#include "lines/line_step.hpp"
#include "network/neighbours.hpp"
#include "tests/input/case_read_util.hpp"
#include "tests/lines/line_input_fixture.hpp"

namespace kalvo {
namespace {

// Two subsystems of three nodes on one page: local nodes 1-3 are nodes 1-3
// of subsystem 1, local nodes 4-6 nodes 1-3 of subsystem 2.
std::string Map(const std::string& node_map = "1 2 3 1 2 3", const std::string& global = "") {
  return "DIMENSIONS:\n"
         " NODES = 3\n SUBSYS = 2\n NNODES = 12\n SUBSYSPAGE = 4\n OGBS = 1\n CSCS = 4\n CSCR = 4\n"
         "PARAMETERS:\n"
         "TIME_STEP = 5.0E-5\nPRINT_STEP = 5.0E-5\nFINISH_TIME = 1.0E-3\n"
         "SUBSYSDIM:\n2 3 3\nSUBS:\n2 1 2\n"
         "MAP: p.dta\n0 6 " +
         node_map + "\n0 2 1 1 1 2 2 2\n0 0\n" + global + "ENDCASE:\n";
}

// A header-form entry of two conductors from subsystem 1 (local nodes 1 2)
// to subsystem 2 (local nodes 4 5).
std::string Header(const std::string& count = "2 0", const std::string& end1 = "1 1 2 1 0 1 0",
                   const std::string& output = "TLINE-OUTPUT-DATA line1.tlo") {
  return "ORVEN Line Constants\n" + count + "\n" + end1 + "\n2 4 5 1 0 1 0\nTLINE-INPUT-DATA  line1.tli\n" + output +
         "\n";
}

// Two modes of the travel time given (ms), 300 and 500 ohm.
std::string TwoModes(const std::string& tau) {
  return "2 0 0 0 50.0 50.0 100.0 0.0 0.0 /\n"
         "0 0 " + tau + " 300.0 0.0 0.0 1.0 1.0 /\n"
         "0 0 " + tau + " 500.0 0.0 0.0 1.0 -1.0 /\n";
}

using test::HasRun;

class LineInput : public test::LineInputTest {
 protected:
  test::Captured Read(const std::string& map, const std::string& page,
                      const std::vector<std::pair<std::string, std::string>>& files = {}) {
    return ReadFiles(map, page, files);
  }
};

TEST_F(LineInput, HeaderEntryRegistersTheLineAndItsEnds) {
  const test::Captured c = Read(Map(), "TLINES:\n" + Header(), {{"line1.tlo", TwoModes("1.0")}});
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_EQ(NKNINAMES, 1);
  EXPECT_EQ(NTLINES, 1);
  EXPECT_EQ(LINENAME(1), "line1");
  const std::vector<std::int32_t> row{0, 1, 0, 0, 2, 1, 0, 1, 0, 1, 0, 1, 0};
  for (int k = 1; k <= 13; ++k) EXPECT_EQ(LINETAB(1, k), row[static_cast<std::size_t>(k - 1)]) << k;
  EXPECT_EQ(TLSUBS(1), 1);
  EXPECT_EQ(TLSUBR(1), 2);
  EXPECT_EQ(TLMODEI4(1), 1);
  EXPECT_EQ(TLMODEI4(2), 2);
  EXPECT_EQ(TLMODEI3(1), 1);
  EXPECT_EQ(TLMODEI3(2), 2);
  EXPECT_EQ(TLTAUSTEP(1), 20);
  EXPECT_EQ(TLTAUSTEP(2), 20);
  // Scan and input agree on every count.
  EXPECT_EQ(ND(nd::TRAVWAVES), 40);
  EXPECT_EQ(NTRAVWAVES, 40);
  EXPECT_EQ(ND(nd::NUMMODES), 2);
  EXPECT_EQ(ND(nd::TRANSFORMS), 4);
  EXPECT_EQ(ND(nd::MAXMODES), 2);
  EXPECT_EQ(ND(nd::TLINES_TOTAL), 1);
  // The state of the new line starts from zero.
  for (int m = 1; m <= 2; ++m) EXPECT_EQ(TLMODEI5(m), 1);
}

// Travel time t (steps) to whole steps and a fraction, and the constants
// of one lossy mode: G = 1/(Z + R L/4), weights (1 +- h)/2.
TEST_F(LineInput, BergeronModeConstants) {
  struct Row {
    const char* options;
    double tau;  // ms
    int steps;
    double frac;
  };
  const Row rows[] = {
      {"", 0.05, 1, 0.0},      // exactly one step
      {"", 0.1375, 2, 0.75},   // 2.75 steps
      {"NOINT\n", 0.1375, 3, 0.0},
      {"INFLENGTH\n", 0.1375, 1, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.options) + std::to_string(r.tau));
    SetUp();
    const std::string line = "1 0 1 2 0.0 100.0 10.0 2.0 0.0 /\n" + std::string(r.options) + "1 4 " +
                             std::to_string(r.tau) + " 400.0 4.0 2.0 1.0 /\n";
    const test::Captured c = Read(Map(), "TLINES:\n" + line);
    ASSERT_FALSE(c.stopped) << c.all();
    EXPECT_EQ(TLTAUSTEP(1), r.steps);
    EXPECT_NEAR(TLTAUFRAC(1), r.frac, 1e-12);
    EXPECT_EQ(ND(nd::TRAVWAVES), r.steps);
    // Z = 400, Ra L / 4 = 10, Rb L / 4 = 5.
    EXPECT_TRUE(test::Close(TLMODER8(1), 1.0 / 410.0));
    EXPECT_TRUE(test::Close(TLMODEP1(1, 1), (1.0 + 390.0 / 410.0) / 2.0));
    EXPECT_TRUE(test::Close(TLMODEP1(1, 2), (1.0 - 390.0 / 410.0) / 2.0));
    EXPECT_TRUE(test::Close(TLMODEP2(1, 1), (1.0 + 395.0 / 405.0) / 2.0));
    // F1 = 0 and F2 = 100 Hz: the geometric mean of 1 and 100 Hz.
    EXPECT_TRUE(test::Close(TLBERG1(1), 1.0 - std::exp(-2.0 * M_PI * 5.0e-5 * 10.0)));
    // T1 = 2 ms.
    EXPECT_TRUE(test::Close(TLBERG2(1, 1), 1.0 - std::exp(-0.05 / 2.0)));
    EXPECT_EQ(static_cast<bool>(TLINFLEN(1)), r.options[0] == 'I');
    // An inline entry: both ends in this process, its conductors counted by
    // the body only, default control signals, no name.
    const std::vector<std::int32_t> row{0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    for (int k = 1; k <= 13; ++k) EXPECT_EQ(LINETAB(1, k), row[static_cast<std::size_t>(k - 1)]) << k;
    EXPECT_EQ(TLNCOND(1), 1);
    EXPECT_TRUE(LINENAME(1).blank());
    TearDown();
  }
}

// The relaxation factors of the modes' histories from the time constants
// T1 (first mode) and T2 (the other modes), in ms, over dt = 50 us: 1 -
// exp(-0.05 / T). Without a time constant (0, or not above 1e-10 ms) the
// first mode takes the factor of 1 ms, 1 - exp(-0.05) = 0.048770575499286,
// the other modes 1; 1e-9 ms gives exactly 1 (exp(-5e4) is 0). A single
// conductor leaves the factor of the other modes alone.
TEST_F(LineInput, RelaxationFactorsFromTheTimeConstants) {
  struct Row {
    int n;
    const char* t1;
    const char* t2;
    double first, others;
  };
  const Row rows[] = {
      {2, "0.0", "0.0", 0.048770575499286, 1.0},
      {2, "1.0E-9", "1.0E-9", 1.0, 1.0},
      {2, "1.0E-10", "1.0E-10", 0.048770575499286, 1.0},
      {2, "2.0", "0.5", 0.024690087971667, 0.095162581964040},
      {1, "0.0", "0.0", 0.048770575499286, 0.0},
      {1, "1.0E-9", "2.0", 1.0, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.n) + " conductors, T1 = " + r.t1 + ", T2 = " + r.t2);
    SetUp();
    std::string line = std::to_string(r.n) + " 0 1 2 50.0 50.0 1.0 " + r.t1 + " " + r.t2 + " /\n";
    if (r.n == 1) {
      line += "1 4 1.0 100.0 0.0 0.0 1.0 /\n";
    } else {
      line += "1 4 1.0 300.0 0.0 0.0 1.0 1.0 /\n2 5 1.0 500.0 0.0 0.0 1.0 -1.0 /\n";
    }
    const test::Captured c = Read(Map(), "TLINES:\n" + line);
    ASSERT_FALSE(c.stopped) << c.all();
    // Factors of 1 and 0 exactly, the others to the digits given.
    auto expect = [](double got, double want) {
      if (want == 1.0 || want == 0.0) {
        EXPECT_EQ(got, want);
      } else {
        EXPECT_NEAR(got, want, 1e-14);
      }
    };
    expect(TLBERG2(1, 1), r.first);
    expect(TLBERG2(2, 1), r.others);
    TearDown();
  }
}

// Three conductors with all coefficients zero take the default
// transformation T, rows (1, 1, 0), (1, -1/2, 1), (1, -1/2, -1); modal
// conductances (G0, G1, G1). The end adds Y = T diag(G) T^T between its
// nodes: a node's diagonal gains the column sum of Y, the others lose the
// coupling.
TEST_F(LineInput, StampOfTheDefaultTransformation) {
  const std::string line =
      "3 0 1 2 50.0 50.0 1.0 0.0 0.0 /\n"
      "1 4 1.0 200.0 0.0 0.0 0.0 0.0 0.0 /\n"
      "2 5 1.0 400.0 0.0 0.0 0.0 0.0 0.0 /\n"
      "3 6 1.0 400.0 0.0 0.0 0.0 0.0 0.0 /\n";
  const test::Captured c = Read(Map(), "TLINES:\n" + line);
  ASSERT_FALSE(c.stopped) << c.all();
  const double t[3][3] = {{1.0, 1.0, 0.0}, {1.0, -0.5, 1.0}, {1.0, -0.5, -1.0}};
  const double g[3] = {1.0 / 200.0, 1.0 / 400.0, 1.0 / 400.0};
  double y[3][3] = {};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int m = 0; m < 3; ++m) y[a][b] += t[a][m] * g[m] * t[b][m];
  for (int ss = 1; ss <= 2; ++ss) {
    SCOPED_TRACE(ss);
    const GmView gm = GETGM(ss);
    const MapView map = GETGMMAP(ss);
    for (int a = 1; a <= 3; ++a) {
      EXPECT_TRUE(test::Close(gm(a, a), y[0][a - 1] + y[1][a - 1] + y[2][a - 1]));
      for (int b = 1; b <= 3; ++b) {
        if (b == a) continue;
        EXPECT_TRUE(test::Close(gm(b, a), -y[b - 1][a - 1]));
        EXPECT_EQ(map(b, a), 255);
      }
    }
  }
  // By hand: Y(1,1) = G0 + G1, Y(2,1) = G0 - G1/2, Y(3,1) = G0 - G1/2.
  EXPECT_TRUE(test::Close(GETGM(1)(1, 1), 3.0 / 200.0));
  EXPECT_TRUE(test::Close(GETGM(1)(2, 1), -(1.0 / 200.0 - 0.5 / 400.0)));
  for (int r = 1; r <= 3; ++r)
    for (int s = 1; s <= 3; ++s) EXPECT_TRUE(test::Close(LINEMAT(r, s, 1), y[r - 1][s - 1]));
}

TEST_F(LineInput, ShortTravelTimeContinuesAtOneStep) {
  const test::Captured c = Read(Map(), "TLINES:\n" + Header(), {{"line1.tlo", TwoModes("0.0425")}});
  ASSERT_FALSE(c.stopped) << c.all();
  const std::vector<std::string> warning{
      " ***WARN*** Time step is too large for the tline/cable 'line1'.",
      " ***WARN*** Reduce the time step to 42.50000000000000 [us] or less, or Use pi section models."};
  std::vector<std::string> both = warning;
  both.insert(both.end(), warning.begin(), warning.end());
  EXPECT_TRUE(HasRun(c, both));
  EXPECT_TRUE(HasRun(c, {" ***WARN*** For better accuracy, make time step less than",
                         " ***WARN***  1/10th of the shortest travel time which is 42.50000000000000 [us].",
                         " ***WARN***  Continuing with travel time(s) adjusted to one time step."}));
  EXPECT_EQ(TLTAUSTEP(1), 1);
  EXPECT_EQ(TLTAUSTEP(2), 1);
  EXPECT_EQ(TLTAUFRAC(1), 0.0);
  EXPECT_EQ(NTAUSHORT, 0);
  // A second run, not scanned again, gives the same report.
  const test::Captured again = test::ReadCase("case.map", 2, 2);
  ASSERT_FALSE(again.stopped) << again.all();
  EXPECT_TRUE(HasRun(again, both));
  EXPECT_TRUE(HasRun(again, {" ***WARN***  Continuing with travel time(s) adjusted to one time step."}));
}

TEST_F(LineInput, TravelTimeBelowEightTenthsOfAStepStops) {
  const test::Captured c = Read(Map(), "TLINES:\n" + Header(), {{"line1.tlo", TwoModes("0.03")}});
  ASSERT_TRUE(c.stopped);
  const test::StopReport s = test::ParseStop(c);
  EXPECT_EQ(s.routine, "DSLINT");
  EXPECT_TRUE(HasRun(c, {" ***ERROR** For better accuracy, make time step less than",
                         " ***ERROR**  1/10th of the shortest travel time which is 30.00000000000000 [us].",
                         " ***ERROR**  Aborting due to time step being too large."}));
}

// A two-mode "FRE-DEP" file as far as the scan reads it: per mode the
// travel time and the fitted functions, without poles.
std::string FreDepFile() {
  std::string f = "FRE-DEP 2 0 0 0\n";
  for (int m = 0; m < 2; ++m) f += "0 0 1.0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n";
  return f;
}

// Every data error of an entry: the run stops under the routine that met
// it, with the message naming the line.
TEST_F(LineInput, DataErrorsNameTheLine) {
  struct Row {
    const char* what;
    std::string page;
    std::string tlo;
    std::string routine;
    std::vector<std::string> message;
  };
  const std::vector<Row> rows = {
      {"end node 0", "TLINES:\n" + Header("2 0", "1 1 0 1 0 1 0"), TwoModes("1.0"), "DSLINT",
       {" ***ERROR** Invalid node numbers at terminations of Line/Cable",
        " ***ERROR** 'line1'. If you want an end of a conducting medium",
        " ***ERROR** to be grounded, use an ideal branch to ground. Do not", " ***ERROR** ground it directly."}},
      {"end type 5",
       "TLINES:\nORVEN Line Constants\n2 5\n1 1 2 1 0 1 0\nTLINE-INPUT-DATA  line1.tli\nTLINE-OUTPUT-DATA line1.tlo\n",
       TwoModes("1.0"), "SCTLINE",
       {" ***ERROR** Invalid end type 5 of Line/Cable 'line1':",
        " ***ERROR** 0 (both ends in this case), 1 (KNI server end) or 2 (KNI client end) expected."}},
      {"no output data line", "TLINES:\n" + Header("2 0", "1 1 2 1 0 1 0", "line1.tlo"), TwoModes("1.0"), "SCTLINE",
       {" ***ERROR** Line/Cable 'line1' names no line constants file:",
        " ***ERROR** the line after its input data name must begin with TLINE-OUTPUT-DATA."}},
      {"upper frequency not above 0",
       "TLINES:\n1 0 1 2 -10.0 0.0 1.0 0.0 0.0 /\n1 4 1.0 100.0 0.0 0.0 1.0 /\n", "", "DSLINT",
       {" ***ERROR** Invalid frequency range of Line/Cable number 1:",
        " ***ERROR** the upper frequency must be above 0 Hz."}},
      {"entry ends before its modes", "TLINES:\n1 0 1 2 50.0 50.0 1.0 0.0 0.0 /\n", "", "SCTLINE",
       {" ***ERROR** Transmission Line/Cable error:", " ***ERROR** End of file reached while reading data in"}},
      {"control signals outside CSCS", "TLINES:\n" + Header("2 0", "1 1 2 3 5 1 0"), TwoModes("1.0"), "DSLINT",
       {" ***ERROR** Dimension exceeded: Line/Cable 'line1' carries control signals 3 to 7",
        " ***ERROR** of CSCS, which holds 4"}},
      {"FRE-DEP surge impedance of 0 ohm", "TLINES:\n" + Header(), FreDepFile(), "DSLINT",
       {" ***ERROR** Invalid fitted data of Line/Cable 'line1':",
        " ***ERROR** the modal conductance is not finite (equal poles, or a zero or pole at 0 or on a pole)."}},
      {"MFDTD file ends before its matrices", "TLINES:\n" + Header(), "MFDTD  2  1\n3.0E8\n1000.0\n", "OUTMSG",
       {" Line/Cable Name: 'line1'", "", " **** ERROR IN READING OF DATA FILE!  ****"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    std::vector<std::pair<std::string, std::string>> files;
    if (!r.tlo.empty()) files = {{"line1.tlo", r.tlo}, {"line2.tlo", TwoModes("1.0")}};
    const test::Captured c = Read(Map(), r.page, files);
    ASSERT_TRUE(c.stopped) << c.all();
    EXPECT_EQ(test::ParseStop(c).routine, r.routine);
    EXPECT_TRUE(HasRun(c, r.message));
    TearDown();
  }
}

// The scan counts the short travel times that the line input reports: a
// phase-domain line of infinite length reports none of its delay groups:
// it runs on, while the finite line's delay of 0.2 step stops the run.
TEST_F(LineInput, ScanCountsTheReportedShortTravelTimes) {
  auto phase_file = [](const std::string& options, int groups) {
    std::string f = "FRE-PHASE\n" + options + "x\nx\n1\nx\n0\n0.01\nx\nx\n" + std::to_string(groups) + "\nx\n";
    for (int g = 0; g < groups; ++g) f += "1.0E-5\n";
    f += "x\n";
    for (int g = 0; g < groups; ++g) f += "0\n";
    return f + "x\n";
  };
  struct Row {
    const char* what;
    std::string options;
    int groups;
    int short_times;
  };
  for (const Row& r : {Row{"finite", "", 1, 1}, Row{"infinite", "INFLENGTH\n", 1, 0}}) {
    SCOPED_TRACE(r.what);
    SetUp();
    const std::string p = "TLINES:\nORVEN Line Constants\n1 0\n1 1 1 0 1 0\n2 4 1 0 1 0\nx\n"
                          "TLINE-OUTPUT-DATA fp.tlo\n";
    const test::Captured c = Read(Map(), p, {{"fp.tlo", phase_file(r.options, r.groups)}});
    EXPECT_EQ(c.stopped, r.short_times > 0) << c.all();
    EXPECT_EQ(c.has(" Aborting due to time step being too large."), r.short_times > 0);
    EXPECT_EQ(lines::scanned_short_times, r.short_times);
    EXPECT_EQ(static_cast<bool>(TAUABORT), r.short_times > 0);
    EXPECT_EQ(ND(nd::TLINES_PH), 1);
    TearDown();
  }
  SetUp();
  const test::Captured c =
      Read(Map(), "TLINES:\nORVEN Line Constants\n1 0\n1 1 1 0 1 0\n2 4 1 0 1 0\nx\nTLINE-OUTPUT-DATA fp.tlo\n",
           {{"fp.tlo", phase_file("", 201)}});
  ASSERT_TRUE(c.stopped);
  EXPECT_EQ(test::ParseStop(c).routine, "SCTLINE");
  EXPECT_TRUE(HasRun(c, {" ***ERROR** Dimension exceeded: Line/Cable fp.tlo has more than",
                         " ***ERROR** 200 delay groups"}));
}

// Line ends shared with other engine processes, entered without a front
// end: the ports are asked on the console. A server end is modelled here
// and stamped at end 1 only; a client end has no line-constants file.
TEST_F(LineInput, SharedLineEndsAskForTheirPorts) {
  const std::string page =
      "TLINES:\n"
      "ORVEN Line Constants\n2 1\n1 1 2 1 0 1 0\nTLINE-INPUT-DATA  line1.tli\nTLINE-OUTPUT-DATA line1.tlo\n"
      "ORVEN Line Constants\n2 2\n1 3 2 1 0 1 0\nTLINE-INPUT-DATA  far.tli\nTLINE-OUTPUT-DATA far.tlo\n";
  std::istringstream answers("7001\n7002\n");
  attach_input(kConsoleInputUnit, answers);
  const test::Captured c = Read(Map(), page, {{"line1.tlo", TwoModes("1.0")}});
  restore_console();
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(HasRun(c, {" Enter port number for KNI server line1"}));
  EXPECT_TRUE(HasRun(c, {" Enter port number for KNI client far"}));
  EXPECT_EQ(ND(nd::KNI_SERVERS), 1);
  EXPECT_EQ(ND(nd::KNI_CLIENTS), 1);
  EXPECT_EQ(ND(nd::TLINES_TOTAL), 2);
  EXPECT_EQ(KNISPORT(1), 7001);
  EXPECT_EQ(KNICPORT(1), 7002);
  EXPECT_EQ(KNIHOST(1), KNIHOST(2));
  EXPECT_FALSE(KNIHOST(2).blank());
  EXPECT_EQ(LINETAB(1, 4), 1);
  EXPECT_EQ(LINETAB(2, 1), -1);
  EXPECT_EQ(LINETAB(2, 4), 2);
  EXPECT_EQ(LINETAB(2, 5), 2);
  EXPECT_EQ(LINENAME(2), "far");
  EXPECT_EQ(KNICLINE(1), 1);
  EXPECT_EQ(KNICNODE(1, 1), 3);
  EXPECT_EQ(KNICNODE(2, 1), 2);
  // Y(1,1) + Y(2,1) = 2 G0 at end 1; nothing at the far subsystem.
  EXPECT_TRUE(test::Close(GETGM(1)(1, 1), 2.0 / 300.0));
  EXPECT_EQ(GETGM(2)(1, 1), 0.0);
  EXPECT_EQ(GETGM(2)(2, 2), 0.0);
}

// A later run that is not scanned again keeps the sizes of the first: a
// page that now holds more lines, or more shared line ends, than they
// allow stops before anything is written past them.
TEST_F(LineInput, LaterRunBeyondTheFirstRunsSizesStops) {
  const std::string inline_line = "1 0 1 2 50.0 50.0 1.0 0.0 0.0 /\n1 4 1.0 100.0 0.0 0.0 1.0 /\n";
  const std::string server = "ORVEN Line Constants\n2 1\n1 1 2 1 0 1 0\nx\nTLINE-OUTPUT-DATA line1.tlo\n";
  struct Row {
    const char* what;
    std::string first, second;
    std::vector<std::string> message;
  };
  const std::vector<Row> rows = {
      {"lines", "TLINES:\n" + inline_line, "TLINES:\n" + inline_line + inline_line,
       {" ***ERROR** Dimension exceeded: There are over 1", " ***ERROR**  transmission lines/cables"}},
      {"server ends", "TLINES:\n" + server, "TLINES:\n" + server + server,
       {" ***ERROR** Dimension exceeded: There are over 1", " ***ERROR**  KNI server line ends"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    std::istringstream answers("7001\n7002\n7003\n");
    attach_input(kConsoleInputUnit, answers);
    const test::Captured first = Read(Map(), r.first, {{"line1.tlo", TwoModes("1.0")}});
    ASSERT_FALSE(first.stopped) << first.all();
    test::WriteFile(folder_.path() / "p.dta", r.second + "ENDPAGE:\n");
    const test::Captured second = test::ReadCase("case.map", 2, 2);
    restore_console();
    ASSERT_TRUE(second.stopped) << second.all();
    EXPECT_EQ(test::ParseStop(second).routine, "DSLINT");
    EXPECT_TRUE(HasRun(second, r.message));
    TearDown();
  }
}

// A "GLOBAL_TLINES:" key right after the entries of a "TLINES:" section
// starts a section of its own: its nodes are global, not the page's.
TEST_F(LineInput, GlobalSectionAfterPageSectionUsesGlobalNumbers) {
  // Local node 1 is node 3 of subsystem 1, local node 4 node 3 of 2.
  const std::string page =
      "TLINES:\n1 0 1 2 50.0 50.0 1.0 0.0 0.0 /\n1 4 1.0 100.0 0.0 0.0 1.0 /\n"
      "GLOBAL_TLINES:\n1 0 1 2 50.0 50.0 1.0 0.0 0.0 /\n1 1 1.0 100.0 0.0 0.0 1.0 /\n";
  const test::Captured c = Read(Map("3 2 1 3 2 1"), page);
  ASSERT_FALSE(c.stopped) << c.all();
  ASSERT_EQ(NTLINES, 2);
  EXPECT_EQ(TLMODEI4(1), 3);
  EXPECT_EQ(TLMODEI3(1), 3);
  EXPECT_EQ(TLMODEI4(2), 1);
  EXPECT_EQ(TLMODEI3(2), 1);
}

// Line-constants files named per run: only a name whose whole base is the
// configured name gets the suffix.
TEST_F(LineInput, RunSuffixOfTheLineConstantsFile) {
  struct Row {
    const char* output;  // record 6 name
    const char* opened;  // the file that must be read
    const char* name;    // LINENAME
  };
  const Row rows[] = {
      {"line1.tlo", "line1_002.tlo", "line1_002"},
      {"line1x.tlo", "line1x.tlo", "line1x"},
      {"line1", "line1_002", "line1_002"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.output);
    SetUp();
    LCVARY = LTRUE;
    LCVARYMODE = 1;
    PROCRANK = 2;
    LCVARYNAME1 = "line1";
    const test::Captured c = Read(Map(), "TLINES:\n" + Header("2 0", "1 1 2 1 0 1 0",
                                                              std::string("TLINE-OUTPUT-DATA ") + r.output),
                                  {{r.opened, TwoModes("1.0")}});
    ASSERT_FALSE(c.stopped) << c.all();
    EXPECT_EQ(LINENAME(1), r.name);
    TearDown();
  }
  // A suffixed name longer than the data-file name through which the file
  // is opened is refused.
  SetUp();
  LCVARY = LTRUE;
  LCVARYMODE = -1;
  LCVARYNAME1 = "aaaa";
  const test::Captured c = Read(
      Map(), "TLINES:\n" + Header("2 0", "1 1 2 1 0 1 0", "TLINE-OUTPUT-DATA aaaa." + std::string(66, 'x')));
  ASSERT_TRUE(c.stopped);
  EXPECT_TRUE(HasRun(c, {" ***ERROR** Line/Cable constants file name too long for its run suffix:",
                         " ***ERROR** aaaa." + std::string(66, 'x')}));
}

// Control signals of a local line: the count that one end sends and the
// other receives differ; a warning, and the copy moves the smaller count.
TEST_F(LineInput, ControlSignalCountMismatch) {
  const std::string page =
      "TLINES:\nORVEN Line Constants\n1 0\n1 1 1 2 1 0\n2 4 3 0 2 1\nx\nTLINE-OUTPUT-DATA line1.tlo\n";
  const test::Captured c =
      Read(Map(), page, {{"line1.tlo", "1 0 0 0 50.0 50.0 1.0 0.0 0.0 /\n0 0 1.0 100.0 0.0 0.0 1.0 /\n"}});
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(HasRun(c, {" ***WARN*** Control Signal Transfer Dimension mismatch in line/cable line1"}));
  // End 1 sends CSCS(1..2), end 2 receives one signal at CSCR(2).
  CSCS(1) = 10.0, CSCS(2) = 20.0, CSCS(3) = 30.0;
  CSCR.fill(-1.0);
  CSC_COPY();
  EXPECT_EQ(CSCR(2), 10.0);
  EXPECT_EQ(CSCR(3), -1.0);
  EXPECT_EQ(CSCR(1), -1.0);  // end 1 receives nothing: end 2 sends none
}

// The line-end currents after a step: minus the history, plus Y times the
// solved end voltages, for every row of "TLINES-TOTAL", also when the
// entries were not read in this run (a start from a snapshot).
TEST_F(LineInput, LineEndCurrentsCoverEveryTableRow) {
  const test::Captured c = Read(Map(), "TLINES:\n" + Header(), {{"line1.tlo", TwoModes("1.0")}});
  ASSERT_FALSE(c.stopped) << c.all();
  TLINE_HIST();  // from rest: no history yet
  NKNINAMES = 0;
  VNODE(1, 1) = 2.0, VNODE(2, 1) = 3.0;
  VNODE(1, 2) = -1.0, VNODE(2, 2) = 5.0;
  TLINE_ENDS();
  // Y of T = (1, 1; 1, -1), G = (1/300, 1/500).
  const double g0 = 1.0 / 300.0, g1 = 1.0 / 500.0;
  const double y11 = g0 + g1, y12 = g0 - g1;
  EXPECT_TRUE(test::Close(LINECUR(1, 1, 1), y11 * 2.0 + y12 * 3.0));
  EXPECT_TRUE(test::Close(LINECUR(2, 1, 1), y12 * 2.0 + y11 * 3.0));
  EXPECT_TRUE(test::Close(LINECUR(1, 2, 1), y11 * -1.0 + y12 * 5.0));
  EXPECT_TRUE(test::Close(LINECUR(2, 2, 1), y12 * -1.0 + y11 * 5.0));
}

}  // namespace
}  // namespace kalvo
