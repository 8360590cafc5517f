// Network sources: voltage sources in branches (single and three-phase, AC
// and DC, with ramps), their re-evaluation inside a step, current sources,
// Norton branches, the constants routines and the owner records.

#include <cmath>
#include <complex>
#include <numbers>

#include "net_test_util.hpp"
#include "network/sources.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;
constexpr double kW = 2.0 * std::numbers::pi * 50.0;

class Sources : public NetworkTest {};

// Three sources behind 1 ohm feeding 9 ohm loads: each node voltage is 0.9
// of its source voltage. With chatter removal (the default) the first step
// is blended half-way with the case's initial state (at rest), so the
// relation holds from the second step; without it, from the first.
void build_three_sources(bool remove_chatter = false) {
  begin_case({.nodes = 3, .branches = 6}, kDelt);
  for (std::int32_t k = 1; k <= 3; ++k) add_branch(1, {.from = 0, .to = k, .r = 1.0, .source = true});
  for (std::int32_t k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 9.0});
  end_case();
  REMOVE_CHATTER(1) = remove_chatter;
}

TEST_F(Sources, DirectCurrentWithRamps) {
  struct Case {
    double tramp;
    const char* what;
  };
  for (const Case c : {Case{0.0, "no ramp"}, Case{0.5 * kDelt, "ramp within the first step"},
                       Case{kDelt, "ramp of one step"}, Case{10 * kDelt, "ramp over ten steps"}}) {
    SCOPED_TRACE(c.what);
    build_three_sources();
    static double tramp;
    tramp = c.tramp;
    const Models m{nullptr, [] { PVSRC1(1, 1, tramp, false, 50.0, 0.0, 0.0); }};
    start_run();
    for (int k = 0; k < 15; ++k) {
      step(m, 15);
      const double t = k * kDelt;
      const double want = (c.tramp > kDelt && t < c.tramp) ? 50.0 * t / c.tramp : 50.0;
      SCOPED_TRACE(k);
      EXPECT_TRUE(near_rel(EBR(1, 1), want));
      EXPECT_TRUE(near_rel(VNODE(1, 1), 0.9 * want));
    }
    EXPECT_EQ(STORI(THISBR(1, 1)), 0);  // a DC source is not re-evaluated
    reset_network_state();
  }
}

TEST_F(Sources, AlternatingSinglePhase) {
  for (bool remove_chatter : {false, true}) {
    SCOPED_TRACE(remove_chatter);
    build_three_sources(remove_chatter);
    const double phase = 0.3;
    static double ph;
    ph = phase;
    const Models m{nullptr, [] { PVSRC1(1, 2, 0.0, true, 100.0, kW, ph); }};
    start_run();
    for (int k = 0; k < 1000; ++k) {
      step(m, 1000);
      const double want = 100.0 * std::sin(phase + kW * k * kDelt);
      SCOPED_TRACE(k);
      EXPECT_NEAR(EBR(2, 1), want, 1e-10);
      if (k > 0 || !remove_chatter) {
        EXPECT_NEAR(VNODE(2, 1), 0.9 * want, 1e-10);
      }
    }
    EXPECT_EQ(STORI(THISBR(2, 1)), SOURCE_RECORD_REEVAL);
    // The value follows the stored angle of the record's real slice.
    const std::int32_t f = STORI(THISBR(2, 1) + 2);
    EXPECT_EQ(EBR(2, 1), 100.0 * std::sin(phase + STORF(f + 7)));
    reset_network_state();
  }
}

TEST_F(Sources, ThreePhaseAtZeroAndMinusPlus120Degrees) {
  for (bool ac : {true, false}) {
    SCOPED_TRACE(ac);
    build_three_sources();
    static bool is_ac;
    is_ac = ac;
    const Models m{nullptr, [] { PVSRC3(1, 1, 2, 3, 0.0, is_ac, 10.0, is_ac ? kW : 0.0, 0.0); }};
    start_run();
    for (int k = 0; k < 30; ++k) {
      step(m, 30);
      const double th = kW * k * kDelt;
      SCOPED_TRACE(k);
      if (ac) {
        EXPECT_NEAR(EBR(1, 1), 10.0 * std::sin(th), 1e-12);
        EXPECT_NEAR(EBR(2, 1), 10.0 * std::sin(th - 2.0 * std::numbers::pi / 3.0), 1e-12);
        EXPECT_NEAR(EBR(3, 1), 10.0 * std::sin(th + 2.0 * std::numbers::pi / 3.0), 1e-12);
      } else {
        for (std::int32_t b = 1; b <= 3; ++b) EXPECT_EQ(EBR(b, 1), 10.0);
      }
      for (std::int32_t n = 1; n <= 3; ++n) EXPECT_TRUE(near_rel(VNODE(n, 1), 0.9 * EBR(n, 1)));
    }
    // Each phase has its own record of six words and slice of eight reals.
    EXPECT_EQ(THISBR(2, 1) - THISBR(1, 1), 6);
    EXPECT_EQ(THISBR(3, 1) - THISBR(2, 1), 6);
    EXPECT_EQ(NSTORF, 25);
    reset_network_state();
  }
}

TEST_F(Sources, ReevaluationAtOneInstantGivesOneValue) {
  build_three_sources();
  const Models m{nullptr, [] { PVSRC1(1, 1, 0.0, true, 100.0, kW, 0.2); }};
  start_run();
  for (int k = 0; k < 7; ++k) step(m, 100);
  // After step 6 the present instant is the end of that step: the next
  // evaluation is at the end of step 7.
  EXPECT_NEAR(EBR(1, 1), 100.0 * std::sin(0.2 + kW * 6 * kDelt), 1e-10);
  ISINITSTEP = false;
  NSTORIREC = THISBR(1, 1);
  SRC_REEVAL();
  const double first = EBR(1, 1);
  EXPECT_NEAR(first, 100.0 * std::sin(0.2 + kW * 7 * kDelt), 1e-10);
  SRC_REEVAL();
  EXPECT_EQ(EBR(1, 1), first);
  // 0.3 of a step later the angle has moved by w 0.3 dt.
  TINTERP += 0.3 * kDelt;
  SRC_REEVAL();
  const double later = EBR(1, 1);
  EXPECT_NEAR(later, 100.0 * std::sin(0.2 + kW * (7.3 * kDelt)), 1e-10);
  SRC_REEVAL();
  EXPECT_EQ(EBR(1, 1), later);
  // Through the accessor of a solution pass, without a re-evaluation.
  const Logical no = false;
  const Logical yes = true;
  const double frac = 0.0;
  EXPECT_EQ(EBR_INTERP(1, 1, no, yes, no, no, no, frac), later);
}

TEST_F(Sources, CurrentSourcesIntoAResistor) {
  struct Case {
    std::int32_t type;
    double tramp;
  };
  for (const Case c : {Case{1, 0.0}, Case{0, 0.0}, Case{0, 4 * kDelt}}) {
    SCOPED_TRACE(c.type);
    SCOPED_TRACE(c.tramp);
    begin_case({.nodes = 1, .branches = 2}, kDelt);
    add_branch(1, {.from = 0, .to = 1});  // the source's branch, no conductance
    add_branch(1, {.from = 1, .to = 0, .r = 4.0});
    end_case();
    REMOVE_CHATTER(1) = false;
    static Case cc;
    cc = c;
    const Models m{[] { ISRC_CONST(cc.type, 2.0, 50.0, 30.0, cc.tramp); }, [] { ISRC_RUN(1, 1); }};
    start_run();
    for (int k = 0; k < 40; ++k) {
      step(m, 40);
      const double t = k * kDelt;
      double want = (c.tramp > 0.0 && t < c.tramp) ? 2.0 * t / c.tramp : 2.0;
      if (c.type == 1) want *= std::sin(30.0 * std::numbers::pi / 180.0 + kW * t);
      SCOPED_TRACE(k);
      EXPECT_NEAR(CCBR(1, 1), want, 1e-12);
      EXPECT_NEAR(VNODE(1, 1), 4.0 * want, 1e-11);
      EXPECT_NEAR(CBR(2, 1), want, 1e-12);
      if (k == 0) {
        // The branch was defined on the first step and listed in the table.
        EXPECT_TRUE(DEFRDBR(1, 1));
        ASSERT_EQ(NHARM, 1);
        EXPECT_EQ(IHARM(1, 1), 9);
        EXPECT_EQ(IHARM(1, 2), 1);
        EXPECT_EQ(IHARM(1, 3), 0);
        EXPECT_EQ(IHARM(1, 8), 1);
      } else {
        EXPECT_EQ(NHARM, 0);
      }
    }
    reset_network_state();
  }
}

TEST_F(Sources, NortonBranchConductanceChangeLowersTheChangedRow) {
  begin_case({.nodes = 4, .branches = 2}, kDelt);
  add_branch(1, {.from = 3, .to = 4});
  add_branch(1, {.from = 0, .to = 2});
  end_case();
  MXINV(1) = 5;
  NORTON_SET(1, 1, 1e-33, 7.0);  // within 1e-32 of 0: only the current
  EXPECT_EQ(CCBR(1, 1), 7.0);
  EXPECT_EQ(GEQ(1, 1), 0.0);
  EXPECT_EQ(MXINV(1), 5);
  NORTON_SET(1, 1, 0.5, 1.0);
  EXPECT_EQ(GEQ(1, 1), 0.5);
  EXPECT_EQ(MXINV(1), 3);
  NORTON_SET(2, 1, 0.5, 1.0);  // from ground: its other node
  EXPECT_EQ(MXINV(1), 2);
}

// The internal source behind the impedance, computed independently.
std::complex<double> internal(double m, double phi_deg, std::complex<double> z, double p, double q) {
  const std::complex<double> v = std::polar(m, phi_deg * std::numbers::pi / 180.0);
  return v + z * std::conj(std::complex<double>(p, q)) / std::conj(v);
}

TEST_F(Sources, ConstantsOfSourcesWithAnImpedance) {
  begin_case({.nodes = 1, .branches = 1}, kDelt);
  NRTCF = 1;
  // AC without terminal data: peak and phase of the RMS value.
  ACSRC_CONST(1, false, 1, 230.0, 50.0, 30.0, 1.0, 0.0, 0.0, 0.0, 0.0, 7.0);
  EXPECT_TRUE(near_rel(RTCF(1), 230.0 * std::sqrt(2.0)));
  EXPECT_TRUE(near_rel(RTCF(2), kW));
  EXPECT_TRUE(near_rel(RTCF(3), 30.0 * std::numbers::pi / 180.0));
  EXPECT_EQ(RTCF(4), 7.0);
  // AC at the terminals behind R + jwL (kind 3 without C) with P, Q.
  const double r = 0.5;
  const double l = 0.01;
  ACSRC_CONST(1, true, 3, 230.0, 50.0, 10.0, r, l, 0.0, 1000.0, 400.0, 0.0);
  const std::complex<double> e = internal(230.0, 10.0, {r, kW * l}, 1000.0, 400.0);
  EXPECT_TRUE(near_rel(RTCF(5), std::abs(e) * std::sqrt(2.0)));
  EXPECT_TRUE(near_rel(RTCF(7), std::arg(e)));
  // Behind a pure inductance (kind 4).
  ACSRC_CONST(1, true, 4, 100.0, 60.0, 0.0, 0.0, 0.1, 0.0, 500.0, -200.0, 0.0);
  const double w60 = 2.0 * std::numbers::pi * 60.0;
  const std::complex<double> e4 = internal(100.0, 0.0, {0.0, w60 * 0.1}, 500.0, -200.0);
  EXPECT_TRUE(near_rel(RTCF(9), std::abs(e4) * std::sqrt(2.0)));
  EXPECT_TRUE(near_rel(RTCF(11), std::arg(e4)));
  // DC at the terminals behind R: M + R P / M.
  ACSRC_CONST(2, true, 1, 100.0, 0.0, 0.0, 2.0, 0.0, 0.0, 500.0, 0.0, 0.0);
  EXPECT_TRUE(near_rel(RTCF(13), 110.0));
  EXPECT_EQ(RTCF(14), 0.0);
  EXPECT_EQ(NRTCF, 17);
  // Three-phase: per phase V = VLL / sqrt(3), a third of the power.
  ACSRC3_CONST(1, 400.0, 50.0, 0.0, r, 0.0, 0.0, 3000.0, 0.0, 1.0, 1.0, 0.0);
  const std::complex<double> e3 = internal(400.0 / std::sqrt(3.0), 0.0, {r, 0.0}, 1000.0, 0.0);
  EXPECT_TRUE(near_rel(RTCF(17), std::abs(e3) * std::sqrt(2.0)));
  EXPECT_TRUE(near_rel(RTCF(19), std::arg(e3)));
}

TEST_F(Sources, ZeroTerminalVoltageWithPowerFlowStops) {
  begin_case({.nodes = 1, .branches = 1}, kDelt);
  NRTCF = 1;
  const Stop r = capture_stop([] { ACSRC_CONST(1, true, 1, 0.0, 50.0, 0.0, 1.0, 0.0, 0.0, 100.0, 0.0, 0.0); });
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.has("Source terminal voltage magnitude is zero")) << r.out;
  EXPECT_TRUE(r.has("ACSRC_CONST")) << r.out;
}

TEST_F(Sources, ImpedanceConversions) {
  double r1, l1, r0, l0;
  const double w = kW;
  SOURCE3R(1, 1, 10.0, 90.0, 20.0, 0.0, 50.0, r1, l1, r0, l0);
  EXPECT_EQ(r1, 0.0);
  EXPECT_TRUE(near_rel(l1, 10.0 / w));
  EXPECT_EQ(r0, 20.0);
  EXPECT_EQ(l0, 0.0);
  SOURCE3R(2, 0, 3.0, 4.0, 0.0, 0.0, 50.0, r1, l1, r0, l0);
  EXPECT_EQ(r1, 3.0);
  EXPECT_TRUE(near_rel(l1, 4.0 / w));
  EXPECT_EQ(r0, 0.0);
  const Stop small = capture_stop([&] { SOURCE3R(1, 0, 0.0, 10.0, 0.0, 0.0, 50.0, r1, l1, r0, l0); });
  EXPECT_TRUE(small.stopped);
  EXPECT_TRUE(small.has("Positive sequence impedance too small")) << small.out;

  double a, b;
  SER2PAR(0.0, 0.0, a, b);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 0.0);
  SER2PAR(0.0, 1.0, a, b);
  EXPECT_EQ(a, 1e6);
  EXPECT_EQ(b, 1.0);
  SER2PAR(3.0, 4.0, a, b);  // 3 + j4 is 25/3 parallel to j25/4
  EXPECT_TRUE(near_rel(a, 25.0 / 3.0));
  EXPECT_TRUE(near_rel(b, 25.0 / 4.0));
  PAR2SER(25.0 / 3.0, 25.0 / 4.0, a, b);
  EXPECT_TRUE(near_rel(a, 3.0));
  EXPECT_TRUE(near_rel(b, 4.0));
}

TEST_F(Sources, OwnerRecordPointers) {
  begin_case({.nodes = 1, .branches = 1}, kDelt);
  NSTORIREC = 5;
  STORI(5) = 101;
  STORI(6) = 11;  // NSTORL
  STORI(7) = 22;  // NSTORF
  STORI(8) = 33;  // NSTORC
  std::int32_t c = 0, l = 0, i = 0, f = 0;
  EXPECT_EQ(REC_GETPTRS(c, l, i, f), 11);
  EXPECT_EQ(c, 33);
  EXPECT_EQ(l, 11);
  EXPECT_EQ(f, 22);
  EXPECT_EQ(i, 9);
  EXPECT_EQ(NSTORI, 9);
  NSTORC = NSTORF = NSTORL = 1;
  EXPECT_EQ(REC_ADVANCE(1, 2, 3, 4), 12);
  EXPECT_EQ(NSTORC, 2);
  EXPECT_EQ(NSTORF, 3);
  EXPECT_EQ(NSTORL, 5);
  EXPECT_EQ(NSTORIREC, 12);
}

}  // namespace
}  // namespace kalvo::nettest
