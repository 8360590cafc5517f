// PI sections from sequence data: every data form against values worked by
// hand, the coupled and uncoupled self values, the zero sequence estimated
// from ratios, the negligible mutual and shunt values, and the data errors
// with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "lines/pi_section.hpp"
#include "tests/input/case_read_util.hpp"

namespace kalvo {
namespace {

// The 50 Hz angular frequency in the data-form rows is 2 pi 50 = 100 kPi.
constexpr double kPi = std::numbers::pi;

// Every output starts at -1 so a value PI_SECTION never writes still shows. haslm alone starts at
// 1, so the equal-sequence test can prove the call clears it.
struct Section {
  double rs = -1, ls = -1, cpp = -1, rm = -1, lm = -1, cpg = -1;
  std::int32_t hasmutual = -1, haslm = 1, hascpg = -1, hascpp = -1;
};

// The defaults give the coupled form-4 case worked in the first test. Each data-form and error row
// copies these defaults and changes only what it names.
struct Data {
  std::int32_t form = 4, coupled = 1, estimate = 0;
  double v = 0, s = 0, f = 50, len = 10;
  double r1 = 0.03, x1 = 0.001, c1 = 0.012, r0 = 0.3, x0 = 0.003, c0 = 0.006;
};

// Every argument goes to PI_SECTION in this fixed order. The ten section fields are written back
// through the last ten arguments, so `o` holds what the call produced.
Section Convert(const Data& d) {
  Section o;
  PI_SECTION(d.form, d.coupled, d.estimate, d.v, d.s, d.f, d.len, d.r1, d.x1, d.c1, d.r0, d.x0, d.c0, o.rs, o.ls,
             o.cpp, o.rm, o.lm, o.cpg, o.hasmutual, o.haslm, o.hascpg, o.hascpp);
  return o;
}

using test::Close;

// Traced with LEN 10: rs = (0.06 + 0.3) 10 / 3 = 1.2, ls = 0.005 x 10 / 3, rm = 0.27 x 10 / 3 =
// 0.9, lm = 0.002 x 10 / 3, cpg = 0.006 x 10 / 2 = 0.03 and cpp = 0.006 x 10 / 6 = 0.01.
TEST(PiSection, CoupledSectionFromResistanceInductanceCapacitance) {
  Data d;  // form 4, LEN 10: R1 0.03, L1 0.001, C1 0.012 uF; R0 0.3, L0 0.003, C0 0.006 uF
  Section o;
  const test::Captured c = test::Capture([&] { o = Convert(d); });
  ASSERT_FALSE(c.stopped) << c.all();
  // (2 R1 + R0) LEN / 3, (R0 - R1) LEN / 3, C0 LEN / 2, (C1 - C0) LEN / 6 (uF)
  EXPECT_TRUE(Close(o.rs, 1.2));
  // The inductances are not round numbers, so these checks pass a tighter explicit tolerance.
  EXPECT_TRUE(Close(o.ls, 0.0166666666667, 1e-11));
  EXPECT_TRUE(Close(o.rm, 0.9));
  EXPECT_TRUE(Close(o.lm, 0.00666666666667, 1e-11));
  EXPECT_TRUE(Close(o.cpg, 0.03));
  EXPECT_TRUE(Close(o.cpp, 0.01));
  EXPECT_EQ(o.hasmutual, 1);
  EXPECT_EQ(o.haslm, 1);
  EXPECT_EQ(o.hascpg, 1);
  EXPECT_EQ(o.hascpp, 1);
  EXPECT_FALSE(c.has("WARN")) << c.all();
}

// With R0 = R1 the coupled self value (2 R1 + R1) LEN / 3 equals the uncoupled R1 LEN = 0.3, so
// both settings must agree. Both mutual differences vanish, and cpg = 0.012 x 10 / 2 = 0.06.
TEST(PiSection, EqualSequencesHaveNoMutualAndNoPhaseToPhaseCapacitance) {
  for (std::int32_t coupled : {0, 1}) {
    SCOPED_TRACE(coupled);
    Data d;
    d.coupled = coupled;
    d.r0 = d.r1, d.x0 = d.x1, d.c0 = d.c1;
    Section o;
    const test::Captured c = test::Capture([&] { o = Convert(d); });
    ASSERT_FALSE(c.stopped) << c.all();
    EXPECT_TRUE(Close(o.rs, 0.3));
    EXPECT_TRUE(Close(o.ls, 0.01));
    EXPECT_EQ(o.rm, 0.0);
    EXPECT_EQ(o.lm, 0.0);
    EXPECT_EQ(o.hasmutual, 0);
    EXPECT_EQ(o.haslm, 0);  // cleared although the caller set it
    EXPECT_EQ(o.cpp, 0.0);
    EXPECT_EQ(o.hascpp, 0);
    EXPECT_TRUE(Close(o.cpg, 0.06));
  }
}

// Uncoupled, rs and ls are R1 LEN = 0.3 and L1 LEN = 0.01. rm is still (0.3 - 0.03) 10 / 3 = 0.9.
TEST(PiSection, UncoupledSelfValuesAreThePositiveSequenceAndMutualsStillFollow) {
  Data d;
  d.coupled = 0;
  const Section o = Convert(d);
  EXPECT_TRUE(Close(o.rs, 0.3));
  EXPECT_TRUE(Close(o.ls, 0.01));
  EXPECT_TRUE(Close(o.rm, 0.9));
  EXPECT_EQ(o.hasmutual, 1);
}

// R0 = 0.015 gives rm = (0.015 - 0.03) 10 / 3 = -0.05 and rs = (0.06 + 0.015) 10 / 3 = 0.25. The
// run warns but does not stop.
TEST(PiSection, ZeroSequenceResistanceBelowPositiveWarnsAndGivesNegativeMutual) {
  Data d;
  d.r0 = 0.015;
  Section o;
  const test::Captured c = test::Capture([&] { o = Convert(d); });
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(c.has("***WARN*** Zero Sequence Resistance is less than Positive Sequence Resistance")) << c.all();
  EXPECT_TRUE(Close(o.rm, -0.05));
  EXPECT_TRUE(Close(o.rs, 0.25));
  EXPECT_EQ(o.hasmutual, 1);
}

// Each data form: the positive sequence in the self values (uncoupled) and
// the zero sequence in CPG = C0 LEN 500000.
TEST(PiSection, DataFormsConvertAsWorkedByHand) {
  struct Row {
    const char* name;
    Data d;
    double r, l, c0;  // R1, L1, C0 worked by hand
  };
  const double w = 100.0 * kPi;  // 50 Hz
  std::vector<Row> rows;
  {
    // per unit on 100 kV, 100 MVA: base 100 ohm
    Data d;
    // Base impedance is v squared over s = 100 ohm. So R1 = 0.01 x 100 = 1, L1 = 0.1 x 100 / w,
    // and the per-unit capacitive reactance 4 becomes 400 ohm, giving C0 = 1 / (400 w).
    d.form = 0, d.coupled = 0, d.v = 100, d.s = 100, d.len = 1;
    d.r1 = 0.01, d.x1 = 0.1, d.c1 = 2, d.r0 = 0.02, d.x0 = 0.3, d.c0 = 4;
    rows.push_back({"per-unit reactances", d, 1.0, 10.0 / w, 1.0 / (400.0 * w)});
  }
  {
    Data d;
    d.form = 1, d.coupled = 0, d.len = 1;
    d.r1 = 2, d.x1 = 31.4, d.c1 = 5000, d.r0 = 3, d.x0 = 60, d.c0 = 8000;
    // In this form the expected C0 is 1e-6 over the given zero-sequence value times w.
    rows.push_back({"reactances", d, 2.0, 31.4 / w, 1e-6 / (8000.0 * w)});
  }
  {
    // travel time 0.5 (ms), 300 ohm over 100: L = tau Z / (1000 LEN), C = tau / (Z 1000 LEN)
    Data d;
    // Traced: L1 = 0.5 x 300 / (1000 x 100) and C0 = 0.6 / (500 x 1000 x 100).
    d.form = 2, d.coupled = 0, d.len = 100;
    d.r1 = 0.1, d.x1 = 0.5, d.c1 = 300, d.r0 = 0.2, d.x0 = 0.6, d.c0 = 500;
    rows.push_back({"travel time and surge impedance", d, 0.1, 0.5 * 300 / 1e5, 0.6 / (500 * 1e5)});
  }
  {
    Data d;
    // A per-unit susceptance divides by the 100 ohm base: C0 = 4 / (100 w).
    d.form = 3, d.coupled = 0, d.v = 100, d.s = 100, d.len = 1;
    d.r1 = 0.01, d.x1 = 0.1, d.c1 = 2, d.r0 = 0.02, d.x0 = 0.3, d.c0 = 4;
    rows.push_back({"per-unit susceptances", d, 1.0, 10.0 / w, 4.0 / (100.0 * w)});
  }
  {
    // no frequency needed
    Data d;
    // Form 4 takes L and C directly, so f = 0 raises no frequency error. C0 is the default 0.006
    // uF read as 0.006e-6 F.
    d.coupled = 0, d.f = 0, d.len = 1;
    rows.push_back({"inductance and capacitance at 0 Hz", d, 0.03, 0.001, 0.006e-6});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Section o;
    const test::Captured c = test::Capture([&] { o = Convert(row.d); });
    ASSERT_FALSE(c.stopped) << c.all();
    // Expected values are per unit length, so each is scaled by LEN here. Capacitance also takes
    // the 500000 factor, which equals halving a value in microfarads.
    EXPECT_TRUE(Close(o.rs, row.r * row.d.len, 1e-12));
    EXPECT_TRUE(Close(o.ls, row.l * row.d.len, 1e-12));
    EXPECT_TRUE(Close(o.cpg, row.c0 * row.d.len * 500000.0, 1e-12));
  }
}

TEST(PiSection, SusceptanceForm) {
  // A negative positive-sequence susceptance gives C1 = 0; no capacitance
  // test at all: c1 = c0 = 0 is accepted, a negative c0 too.
  Data d;
  d.form = 3, d.v = 100, d.s = 100, d.len = 3, d.x1 = 0.1, d.x0 = 0.3;
  // Only form 3 accepts a negative c1. In form 4 the "capacitance" error row shows c1 = -1
  // stopping the run.
  d.c1 = -2, d.c0 = 4;
  Section o = Convert(d);
  // CPP = -(C0 - C1) LEN / 3 * 500000 with C1 = 0
  EXPECT_TRUE(Close(o.cpp, -4.0 / (100.0 * 100.0 * kPi) * 500000.0, 1e-12));
  // With no capacitance at all, both capacitance flags must drop to 0 rather than keep their -1
  // start.
  d.c1 = 0, d.c0 = 0;
  const test::Captured c = test::Capture([&] { o = Convert(d); });
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_EQ(o.hascpg, 0);
  EXPECT_EQ(o.hascpp, 0);
  // A negative zero-sequence susceptance gives a negative C0 (no lower
  // bound): -4 / (100 ohm x 100 pi), CPG = C0 LEN 500000 and CPP = -C0 LEN
  // / 3 x 500000.
  d.c1 = 0, d.c0 = -4;
  const test::Captured n = test::Capture([&] { o = Convert(d); });
  ASSERT_FALSE(n.stopped) << n.all();
  const double c0 = -4.0 / (100.0 * 100.0 * kPi);
  // With LEN 3, cpp = -(C0 - 0) x 3 / 3 x 500000 = -C0 x 500000.
  EXPECT_TRUE(Close(o.cpg, c0 * 3.0 * 500000.0, 1e-12));
  EXPECT_TRUE(Close(o.cpp, -c0 * 500000.0, 1e-12));
  EXPECT_EQ(o.hascpg, 1);
  EXPECT_EQ(o.hascpp, 1);
}

TEST(PiSection, EstimatedZeroSequenceEqualsTheGivenOne) {
  // k1 = 10, k2 = 1.5, k3 = 2: R0 = 10 R1, L0 = 3 L1, C0 = 0.75 C1.
  Data est;
  // With estimate set, r0, x0 and c0 carry the ratios. From R1 0.03, L1 0.001 and C1 0.012 they
  // must give R0 0.3, L0 0.003 and C0 0.009, the values `given` states directly.
  est.estimate = 1, est.r0 = 10, est.x0 = 1.5, est.c0 = 2;
  Data given;
  given.r0 = 0.3, given.x0 = 0.003, given.c0 = 0.009;
  const Section a = Convert(est);
  const Section b = Convert(given);
  EXPECT_TRUE(Close(a.rs, b.rs));
  EXPECT_TRUE(Close(a.ls, b.ls));
  EXPECT_TRUE(Close(a.rm, b.rm));
  EXPECT_TRUE(Close(a.lm, b.lm));
  EXPECT_TRUE(Close(a.cpg, b.cpg));
  EXPECT_TRUE(Close(a.cpp, b.cpp));
  // cpg = C0 LEN / 2 = 0.009 x 10 / 2 = 0.045 uF.
  EXPECT_TRUE(Close(a.cpg, 0.009e-6 * 10 * 500000.0));
}

// Every fault stops under PI_SECTION with its messages, in order.
TEST(PiSection, DataErrorsStopWithTheirMessages) {
  struct Row {
    const char* name;
    Data d;
    std::vector<std::string> messages;
  };
  // Each row starts from the default Data and applies only its own change. The error shown is then
  // the one that change causes.
  auto with = [](auto change) {
    Data d;
    change(d);
    return d;
  };
  // The first row expects two messages, so PI_SECTION must report every failed check before
  // stopping, not just the first. Forms -1 and 5 both fall outside the accepted 0 to 4.
  const std::vector<Row> rows{
      {"no frequency and no length", with([](Data& d) { d.form = 0, d.v = 1, d.s = 1, d.f = 0, d.len = 0; }),
       {"Frequency too small", "Length too small"}},
      {"no base", with([](Data& d) { d.form = 3; }), {"Voltage too small", "MVA too small"}},
      {"unknown form", with([](Data& d) { d.form = 5; }), {"Unknown PI section data form"}},
      {"negative form", with([](Data& d) { d.form = -1; }), {"Unknown PI section data form"}},
      {"travel time", with([](Data& d) { d.form = 2, d.x1 = 0; }), {"Positive Sequence Travel Time too small"}},
      {"inductance", with([](Data& d) { d.x1 = 0; }), {"Positive Sequence Inductance too small"}},
      {"surge impedance", with([](Data& d) { d.form = 2, d.c1 = 0; }),
       {"Positive Sequence Surge Impedance too small"}},
      {"capacitance", with([](Data& d) { d.c1 = -1; }), {"Positive Sequence Capacitance too small"}},
      {"capacitive reactance", with([](Data& d) { d.form = 1, d.c1 = 0; }),
       {"Positive Sequence Capacitive Reactance too small"}},
      {"zero travel time", with([](Data& d) { d.form = 2, d.x0 = 0; }), {"Zero Sequence Travel Time too small"}},
      {"zero inductance", with([](Data& d) { d.form = 3, d.v = 1, d.s = 1, d.x0 = 0; }),
       {"Zero Sequence Inductance too small"}},
      {"zero capacitance", with([](Data& d) { d.c0 = 0; }), {"Zero Sequence Capacitance too small"}},
      {"zero capacitive reactance", with([](Data& d) { d.form = 0, d.v = 1, d.s = 1, d.c0 = 0; }),
       {"Zero Sequence Capacitive Reactance too small"}},
      {"zero surge impedance", with([](Data& d) { d.form = 2, d.c0 = 0; }),
       {"Zero Sequence Surge Impedance too small"}},
      {"estimation ratios", with([](Data& d) { d.estimate = 1, d.x0 = 0; }),
       {"Unrealistic Zero Sequence Estimation Parameters"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the stop and its printed messages matter here, so the returned Section is dropped.
    const test::Captured c = test::Capture([&] { Convert(row.d); });
    ASSERT_TRUE(c.stopped) << c.all();
    const test::StopReport stop = test::ParseStop(c);
    ASSERT_TRUE(stop.found) << c.all();
    EXPECT_EQ(stop.routine, "PI_SECTION");
    std::vector<std::string> errors;
    // The prefix " ***ERROR** " is 12 characters. Lines starting with it are kept with the prefix
    // removed, so rows compare bare messages in printed order.
    for (const std::string& l : stop.before)
      if (l.rfind(" ***ERROR** ", 0) == 0) errors.push_back(l.substr(12));
    EXPECT_EQ(errors, row.messages) << c.all();
  }
}

// One sequence at a time, each value is a third of the whole: r = 0.03 / 3, l = 0.3 / (3 w), c =
// 1e-6 / (1e6 w) / 3 x 500000.
TEST(PiSectionSeq, OneThirdOfASequence) {
  const std::int32_t form = 2, estimate = 0;
  const double len = 1, v = 0, s = 0, f = 50, p1 = 0.03, p2 = 0.3, p3 = 1e6, q = 0;
  double r = 0, l = 0, c = 0;
  std::int32_t hasc = -1;
  PI_SECTION_SEQ(form, estimate, len, v, s, f, p1, p2, p3, q, q, q, r, l, c, hasc);
  EXPECT_TRUE(Close(r, 0.01));
  EXPECT_TRUE(Close(l, 0.1 / (100 * kPi)));
  EXPECT_TRUE(Close(c, 1e-12 * 500000 / (3 * 100 * kPi)));
  EXPECT_EQ(hasc, 1);

  // Per unit on base 100 ohm, length 3: R = 0.01 * 100, L = 0.1 * 100 / w,
  // C (form 0 a susceptance) = 2 / (100 w) * 500000.
  const std::int32_t form0 = 0;
  // Length 3 cancels the one-third, leaving the per-unit values on the 100 ohm base.
  const double len3 = 3, v100 = 100, s100 = 100, a = 0.01, b = 0.1, cc = 2;
  PI_SECTION_SEQ(form0, estimate, len3, v100, s100, f, a, b, cc, q, q, q, r, l, c, hasc);
  EXPECT_TRUE(Close(r, 1.0));
  EXPECT_TRUE(Close(l, 10.0 / (100 * kPi)));
  EXPECT_TRUE(Close(c, 2.0 / (100.0 * 100 * kPi) * 500000.0));
}

TEST(PiSectionSeq, EstimateAndItsFault) {
  const std::int32_t form = 0, estimate = 1;
  const double len = 1, a = 0.4, b = 0.05, f = 0, p1 = 2, p2 = 3, p3 = 0.5, q1 = 0.1, q2 = 0.02, q3 = 0.006;
  double r = 0, l = 0, c = 0;
  std::int32_t hasc = -1;
  // The arguments a and b fill the voltage and MVA positions. The expected values below are worked
  // from them together with the ratios p1 to p3 and the values q1 to q3.
  PI_SECTION_SEQ(form, estimate, len, a, b, f, p1, p2, p3, q1, q2, q3, r, l, c, hasc);
  EXPECT_TRUE(Close(c, 0.006 * 3 / 1.5, 1e-12));
  EXPECT_TRUE(Close(r, (0.2 + 0.4) * 2 / 3, 1e-12));
  EXPECT_TRUE(Close(l, (0.04 + 0.05) * 1.5 / 3, 1e-12));
  EXPECT_EQ(hasc, 1);

  const double zero = 0;
  // A zero second ratio stops the run. The stop is reported under the PI_SECTION routine name, and
  // its message words the sequence as "0".
  const test::Captured cap =
      test::Capture([&] { PI_SECTION_SEQ(form, estimate, len, a, b, f, p1, zero, p3, q1, q2, q3, r, l, c, hasc); });
  ASSERT_TRUE(cap.stopped);
  EXPECT_TRUE(cap.has("***ERROR** Unrealistic 0 Sequence Estimation Parameters")) << cap.all();
  EXPECT_EQ(test::ParseStop(cap).routine, "PI_SECTION");
}

}  // namespace
}  // namespace kalvo
