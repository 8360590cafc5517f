// Travel times and MFDTD segments typed in decimal, as the user types them,
// at time steps that are not binary fractions: a travel time of a whole
// number of steps, or of 0.8 step, and a line of a whole number of wave
// steps must count as that many steps however the division by the time
// step rounds, in the line input and in the dimension scan alike; a line
// really short of N wave steps gets N - 1 segments, none shorter than a
// wave step.
//
// The step sizes of the rows are ones at which the quotient of the two
// decimal values comes out an ulp or two below the whole number (or the
// threshold) it stands for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "lines/mfdtd.hpp"
#include "tests/input/case_read_util.hpp"
#include "tests/lines/line_input_fixture.hpp"

namespace kalvo {
namespace {

// Two subsystems of three nodes on one page, at the time step given (text).
std::string Map(const std::string& step) {
  return "DIMENSIONS:\n"
         " NODES = 3\n SUBSYS = 2\n NNODES = 12\n SUBSYSPAGE = 4\n OGBS = 1\n CSCS = 4\n CSCR = 4\n"
         "PARAMETERS:\n"
         "TIME_STEP = " +
         step + "\nPRINT_STEP = " + step +
         "\nFINISH_TIME = 1.0E-2\n"
         "SUBSYSDIM:\n2 3 3\nSUBS:\n2 1 2\n"
         "MAP: p.dta\n0 6 1 2 3 1 2 3\n0 2 1 1 1 2 2 2\n0 0\nENDCASE:\n";
}

// A one-conductor header entry from subsystem 1 to subsystem 2, its data in
// the file named.
std::string Header(const std::string& file) {
  return "ORVEN Line Constants\n1 0\n1 1 1 0 1 0\n2 4 1 0 1 0\nTLINE-INPUT-DATA x.tli\nTLINE-OUTPUT-DATA " + file +
         "\n";
}

enum class Model { Bergeron, FreDep, FrePhase };

const char* Name(Model m) {
  switch (m) {
    case Model::Bergeron:
      return "Bergeron";
    case Model::FreDep:
      return "FRE-DEP";
    case Model::FrePhase:
      return "FRE-PHASE";
  }
  return "";
}

struct Row {
  Model model;
  const char* step;     // TIME_STEP, s
  const char* tau;      // travel time: ms for a mode, s for a delay group
  const char* options;  // option lines
  int whole;            // whole steps
  double fraction;
  bool short_time;  // reported as shorter than one step (and the run goes on)
};

class LineStepGrid : public test::LineInputTest {
 protected:
  // The case of one line of ROW's model and travel time.
  test::Captured Read(const Row& r) {
    const std::string options = r.options;
    switch (r.model) {
      case Model::Bergeron:
        return ReadFiles(Map(r.step), "TLINES:\n1 0 1 2 0.0 100.0 10.0 2.0 0.0 /\n" + options + "1 4 " +
                                          r.tau + " 400.0 4.0 2.0 1.0 /\n");
      case Model::FreDep:
        // Surge impedance 400 (1 + s/10)/(1 + s/20); propagation and
        // transformation constants 1.
        return ReadFiles(Map(r.step), "TLINES:\nFRE-DEP 1 0 1 2\n" + options + "1 4 " + r.tau +
                                          "\n1 1 400.0\n10.0\n20.0\n0 0 1.0\n0 0 1.0\n");
      case Model::FrePhase:
        return ReadFiles(Map(r.step), "TLINES:\n" + Header("fp.tlo"),
                         {{"fp.tlo", "FRE-PHASE\n" + options +
                                         "Admittance Yc\nfitted by columns\n1\nPer column\n0\n0.01\n"
                                         "Propagation\ndelay groups\n1\nDelays\n" +
                                         r.tau + "\nPoles\n0\nResidues\n"}});
    }
    return {};
  }

  // The case of one MFDTD line of the largest velocity VMAX and LENGTH, at
  // the time step STEP.
  test::Captured ReadMfdtd(const char* step, const char* vmax, const char* length) {
    const std::string file = std::string("MFDTD  1  0\n") + vmax + "\n" + length +
                             "\n1.0E-4\n1.0E-6\n0.0\n1.1111111111111111E-11\n0\n";
    return ReadFiles(Map(step), "TLINES:\n" + Header("mline.tlo"), {{"mline.tlo", file}});
  }
};

// Whole steps and fraction of every model, and the scan's count of the
// delay buffers equal to what the line input takes.
TEST_F(LineStepGrid, TravelTimesOnTheGridAreWholeSteps) {
  const std::vector<Row> rows = {
      // exactly one step: 0.9999999999999998 as divided
      {Model::Bergeron, "143.0E-6", "0.143", "", 1, 0.0, false},
      {Model::Bergeron, "43.0E-6", "0.043", "", 1, 0.0, false},
      {Model::FreDep, "143.0E-6", "0.143", "", 1, 0.0, false},
      {Model::FrePhase, "143.0E-6", "1.43E-4", "", 1, 0.0, false},
      // exactly three steps: 2 + 0.9999999999999996 as divided
      {Model::Bergeron, "25.0E-6", "0.075", "", 3, 0.0, false},
      {Model::FreDep, "25.0E-6", "0.075", "", 3, 0.0, false},
      {Model::FrePhase, "25.0E-6", "7.5E-5", "", 3, 0.0, false},
      // 2.5 steps to the nearest whole step: 3, not 2
      {Model::Bergeron, "15.0E-6", "0.0375", "NOINT\n", 3, 0.0, false},
      {Model::FrePhase, "15.0E-6", "3.75E-5", "NOINT\n", 3, 0.0, false},
      // exactly 0.8 step: reported as short, one step, and the run goes on
      {Model::Bergeron, "5.0E-6", "0.004", "", 1, 0.0, true},
      {Model::FreDep, "5.0E-6", "0.004", "", 1, 0.0, true},
      {Model::FrePhase, "5.0E-6", "4.0E-6", "", 1, 0.0, true},
      // between whole steps: as always
      {Model::Bergeron, "50.0E-6", "0.1375", "", 2, 0.75, false},
      {Model::FrePhase, "50.0E-6", "1.375E-4", "", 2, 0.75, false},
      {Model::FreDep, "50.0E-6", "0.1375", "NOINT\n", 3, 0.0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(Name(r.model)) + " at " + r.step + " s, travel time " + r.tau + " " + r.options);
    SetUp();
    const test::Captured c = Read(r);
    ASSERT_FALSE(c.stopped) << c.all();
    EXPECT_EQ(c.has("Time step is too large for the tline/cable"), r.short_time) << c.all();
    EXPECT_EQ(c.has(" Continuing with travel time(s) adjusted to one time step."), r.short_time);
    if (r.model == Model::FrePhase) {
      EXPECT_EQ(PHI4(1, 1), r.whole);
      EXPECT_NEAR(PHR5(1, 1), r.fraction, 1e-12);
      EXPECT_EQ(PHBASIC6(1), r.whole);
      EXPECT_EQ(ND(nd::TRAVWAVES_PH), r.whole + 1);
    } else {
      EXPECT_EQ(TLTAUSTEP(1), r.whole);
      EXPECT_NEAR(TLTAUFRAC(1), r.fraction, 1e-12);
      EXPECT_EQ(ND(nd::TRAVWAVES), r.whole);
      EXPECT_EQ(NTRAVWAVES, r.whole);
    }
    TearDown();
  }
}

// A travel time just below 0.8 step still stops the run.
TEST_F(LineStepGrid, BelowEightTenthsOfAStepStillStops) {
  for (const Row& r : {Row{Model::Bergeron, "5.0E-6", "0.00399", "", 1, 0.0, true},
                       Row{Model::FrePhase, "5.0E-6", "3.99E-6", "", 1, 0.0, true}}) {
    SCOPED_TRACE(Name(r.model));
    SetUp();
    const test::Captured c = Read(r);
    ASSERT_TRUE(c.stopped);
    EXPECT_TRUE(c.has(" Aborting due to time step being too large."));
    TearDown();
  }
}

// An MFDTD line of exactly one and of exactly ten wave steps (its length
// over the largest velocity times the time step).
TEST_F(LineStepGrid, MfdtdLineOfWholeWaveStepsGetsThatManySegments) {
  struct Segments {
    const char* step;
    const char* vmax;
    const char* length;
    int segments;
  };
  const Segments rows[] = {
      // as divided: 0.9999999999999999, 9.999999999999998, 9.999999999999998
      // and 0.9999999999999999
      {"10.0E-6", "3.0E8", "3000.0", 1},
      {"10.0E-6", "3.0E8", "30000.0", 10},
      {"5.0E-6", "3.0E8", "15000.0", 10},
      {"10.0E-6", "2.998E8", "2998.0", 1},
      // 20, 10 and 1 wave steps of 15000 m and of 14990 m at 50 us
      {"50.0E-6", "3.0E8", "300000.0", 20},
      {"50.0E-6", "2.998E8", "299800.0", 20},
      {"50.0E-6", "2.998E8", "149900.0", 10},
      {"50.0E-6", "2.998E8", "14990.0", 1},
      {"50.0E-6", "3.0E8", "100000.0", 6},  // 6.67: between, as always
  };
  for (const Segments& r : rows) {
    SCOPED_TRACE(std::string(r.step) + " s, " + r.vmax + " m/s, " + r.length + " m");
    SetUp();
    const test::Captured c = ReadMfdtd(r.step, r.vmax, r.length);
    ASSERT_FALSE(c.stopped) << c.all();
    EXPECT_EQ(MFBASIC5(1), r.segments);
    EXPECT_EQ(ND(nd::MAXINC_MFDTD), r.segments + 1);
    EXPECT_EQ(c.has(" Number of spacial segments is 1.  This line may"), r.segments == 1);
    TearDown();
  }
}

// A line 5e-7 wave step short of N wave steps is cut into N - 1 segments:
// no segment is shorter than a wave at the largest velocity travels in a
// step (dx = length / (N - 1), worked out below), in the line input and in
// the dimension scan. One that short of a single wave step stops the run.
TEST_F(LineStepGrid, MfdtdLineShortOfWholeWaveStepsGetsOneSegmentFewer) {
  struct Segments {
    const char* step;
    const char* vmax;
    const char* length;  // (N - 5e-7) vmax DELT
    int segments;        // N - 1
    double dx;           // length / (N - 1), m
  };
  const Segments rows[] = {
      {"50.0E-6", "3.0E8", "299999.9925", 19, 15789.473289473684},   // 300 km less 7.5 mm
      {"50.0E-6", "2.998E8", "299799.992505", 19, 15778.946973947366},
      {"10.0E-6", "3.0E8", "29999.9985", 9, 3333.3331666666666},
      {"50.0E-6", "2.998E8", "29979.992505", 1, 29979.992505},  // short of 2: one segment
      {"10.0E-6", "3.0E8", "2999.9985", 0, 0.0},                 // short of 1: none
  };
  for (const Segments& r : rows) {
    SCOPED_TRACE(std::string(r.step) + " s, " + r.vmax + " m/s, " + r.length + " m");
    SetUp();
    const test::Captured c = ReadMfdtd(r.step, r.vmax, r.length);
    if (r.segments == 0) {
      ASSERT_TRUE(c.stopped) << c.all();
      EXPECT_TRUE(c.has(" Number of spacial segments is less than 1.")) << c.all();
      EXPECT_EQ(ND(nd::MAXINC_MFDTD), 1);
    } else {
      ASSERT_FALSE(c.stopped) << c.all();
      EXPECT_EQ(MFBASIC5(1), r.segments);
      EXPECT_EQ(ND(nd::MAXINC_MFDTD), r.segments + 1);
      EXPECT_NEAR(MFREAL1(1), r.dx, 1e-9 * r.dx);
      EXPECT_GE(MFREAL1(1), std::stod(r.vmax) * DELT);
    }
    TearDown();
  }
}

// The segment count against the quotients of typed values: a line of 1, 10
// or 20 wave steps, at every time step of 1 to 999 us and three largest
// velocities, its length typed as the decimal it is, is that many segments
// (the quotient of the two decimals lands a few ulps either side of the
// whole number); 5e-7 wave step shorter, it is one segment fewer.
TEST(MfdtdSegments, WholeWaveStepsTypedInDecimal) {
  int wrong = 0;
  std::string first;
  for (const std::int64_t vmax : {300000000LL, 299800000LL, 299792458LL}) {
    for (std::int64_t us = 1; us <= 999; ++us) {
      const double step = std::stod(std::to_string(vmax)) * std::stod(std::to_string(us) + "E-6");
      for (const std::int64_t n : {1, 10, 20}) {
        // n vmax us / 10^6 metres, in decimal.
        const std::int64_t micrometres = n * vmax * us;
        std::string frac = std::to_string(micrometres % 1000000);
        frac.insert(0, 6 - frac.size(), '0');
        const std::string length = std::to_string(micrometres / 1000000) + "." + frac;
        const double whole = lines::mfdtd_segments(std::stod(length), step);
        const double short_of = lines::mfdtd_segments((static_cast<double>(n) - 5e-7) * step, step);
        if ((whole != static_cast<double>(n) || short_of != static_cast<double>(n - 1)) && wrong++ == 0)
          first = length + " m at " + std::to_string(us) + " us: " + std::to_string(whole) + ", " +
                  std::to_string(short_of);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "first: " << first;
}

}  // namespace
}  // namespace kalvo
