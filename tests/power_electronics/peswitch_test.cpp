// The power-electronic switch on a branch set up directly in the engine
// arrays: the node voltages and branch current of "the latest solution" are
// written by hand before each call, so every decision is checked against the
// device's rules without a network solution in between.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../common/console_capture.hpp"
#include "../network/net_test_util.hpp"
#include "network/switching.hpp"
#include "power_electronics/peswitch.hpp"
#include "run/pointers.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;

// Device data of the tests: ITH = VF / ROFF = 1e-6.
constexpr double kRon = 0.01;
constexpr double kRoff = 1e6;
constexpr double kVf = 1.0;
constexpr double kVfbo = 100.0;
constexpr double kVrbd = 50.0;

std::vector<std::string> Lines(const std::string& out) { return test::SplitLines(out); }

class PeSwitch : public NetworkTest {
 protected:
  std::int32_t sw = 0;
  std::int32_t kind = 1;
  std::int32_t permflag = 0;
  double toff = 0.0;
  double vfbo = kVfbo;

  void SetUp() override { Build(kDelt); }
  void Build(double delt) {
    NetworkTest::SetUp();
    begin_case({.nodes = 3, .branches = 3}, delt);
    add_branch(1, {.from = 0, .to = 1, .r = 1.0, .source = true});
    sw = add_branch(1, {.from = 1, .to = 2, .switched = true});
    add_branch(1, {.from = 2, .to = 0, .r = 10.0});
    end_case();
    INTERPOLATE(1) = true;
  }

  // One step: the pointers as at the start of a dynamics pass, the latest
  // solution's switch voltage V and current I, then the call.
  void Step(std::int32_t step, std::int32_t gate, double offset, double v, double i) {
    RESET_POINTERS_FULL();
    CURSTEP = step;
    TIME = step * DELT;
    ISINITSTEP = step == 1;
    VNODE(1, 1) = v;
    VNODE(2, 1) = 0.0;
    CBR(sw, 1) = i;
    PESWITCH(1, sw, kRon, kRoff, gate, offset, kind, permflag, vfbo, kVrbd, kVf, toff);
  }
  // Slots of the switch's slices (it is the only model: they start at 1).
  double Stor(std::int32_t k) const { return STOR(k); }
  double Storf(std::int32_t k) const { return STORF(1 + k); }
  std::int32_t Gate() const { return STORI(7); }
};

TEST_F(PeSwitch, FirstCallDefinesTheSwitchAndItsRecord) {
  kind = 3;
  Step(1, 0, 0.0, 0.0, 0.0);
  EXPECT_EQ(THISBR(sw, 1), 1);
  EXPECT_EQ(STORI(1), 13);
  EXPECT_EQ(STORI(2), 1);  // NSTORL
  EXPECT_EQ(STORI(3), 1);  // NSTORF
  EXPECT_EQ(STORI(5), 1);
  EXPECT_EQ(STORI(6), sw);
  EXPECT_EQ(STORI(8), 0);  // NEXC
  EXPECT_EQ(NSTORI, 9);
  EXPECT_EQ(NSTORL, 3);
  EXPECT_EQ(NSTORF, 8);
  EXPECT_EQ(NEXC, 25);
  EXPECT_EQ(NSTORIREC, 1);
  EXPECT_TRUE(OPENBR(sw, 1));
  EXPECT_EQ(BRANCH_R(sw, 1), kRoff);
  // The ON source makes both characteristics meet at (ITH, VF).
  EXPECT_DOUBLE_EQ(EON(sw, 1), -(kRoff - kRon) * kVf / kRoff);
  EXPECT_DOUBLE_EQ(Storf(1), kVf / kRoff);
  EXPECT_EQ(Storf(2), kVf);
  EXPECT_EQ(Storf(3), kVfbo);
  EXPECT_EQ(Storf(6), -kVrbd);
  EXPECT_EQ(Stor(4), -2.0 * kDelt);
  EXPECT_EQ(Stor(15), -2.0 * kDelt);
  EXPECT_EQ(Stor(14), 0.0);
}

// The effective gate (record word 7) and the kind written back, per kind
// and gate.
TEST_F(PeSwitch, GateNormalisation) {
  struct Row {
    std::int32_t kind, gate;
    std::int32_t effective, kind_after;
  };
  const std::vector<Row> rows = {
      {0, 0, 1, 0},    {0, -1, 1, 0},   {0, 2, -1, 2},   {-4, 2, -1, 2},  {-4, 0, 0, -4},
      {1, 0, 0, 1},    {1, -1, -1, 1},  {1, 1, 1, 1},    {1, 7, 7, 1},    {1, 2, -1, 1},
      {2, 0, -1, 2},   {2, 1, 1, 2},    {2, 5, -1, 2},   {3, -1, -1, 3},  {5, 0, -1, 5},
      {9, 0, -1, 9},
  };
  for (const Row& r : rows) {
    std::string trace = "kind ";
    trace += std::to_string(r.kind);
    trace += " gate ";
    trace += std::to_string(r.gate);
    SCOPED_TRACE(trace);
    SetUp();
    kind = r.kind;
    Step(1, r.gate, 0.0, 0.0, 0.0);
    EXPECT_EQ(Gate(), r.effective);
    EXPECT_EQ(kind, r.kind_after);
  }
}

TEST_F(PeSwitch, DiodeDropsItsOffsetAndRunFormKeepsItsKind) {
  kind = 0;
  Step(1, 1, 20e-6, 0.0, 0.0);
  EXPECT_EQ(Storf(5), 0.0);
  SetUp();
  kind = 1;
  Step(1, 1, 20e-6, 0.0, 0.0);
  EXPECT_EQ(Storf(5), 20e-6);

  // The check/run pair: gate 2 on a diode blocks without touching its kind.
  SetUp();
  RESET_POINTERS_FULL();
  PESWITCH_CHK(0, 0, kRon, kRoff, kVfbo, kVrbd, kVf, 0.0);
  EXPECT_EQ(NRTCL, 2);
  EXPECT_EQ(NRTCI, 2);
  EXPECT_EQ(NRTCF, 7);
  RESET_POINTERS_FULL();
  CURSTEP = 1;
  TIME = kDelt;
  ISINITSTEP = true;
  PESWITCH_RUN(1, sw, 2, 0.0);
  EXPECT_EQ(Gate(), -1);
  EXPECT_EQ(RTCI(1), 0);
  EXPECT_EQ(STORI(1), 10);
  EXPECT_EQ(NRTCF, 7);
  // The next step, as a diode again: forward voltage turns it on.
  RESET_POINTERS_FULL();
  CURSTEP = 2;
  TIME = 2 * kDelt;
  ISINITSTEP = false;
  VNODE(1, 1) = 5.0;
  PESWITCH_RUN(1, sw, 0, 0.0);
  EXPECT_EQ(Gate(), 1);
  EXPECT_FALSE(OPENBR(sw, 1));
  EXPECT_EQ(Stor(14), 1.0);
  EXPECT_EQ(NRTCL, 2);
}

// Gate 2 on a diode: from the next call it follows the GTO's rules (gate 0
// blocks) while its record still names a diode.
TEST_F(PeSwitch, ForcedOffDiodeBehavesAsGto) {
  kind = 0;
  Step(1, 2, 0.0, 0.0, 0.0);
  EXPECT_EQ(kind, 2);
  Step(2, 0, 0.0, 5.0, 0.0);
  EXPECT_EQ(Gate(), -1);
  EXPECT_TRUE(OPENBR(sw, 1));
  EXPECT_EQ(STORI(1), 10);
  Step(3, 1, 0.0, 5.0, 0.0);
  EXPECT_FALSE(OPENBR(sw, 1));
}

// A thyristor with forward voltage and gate 1: a timed command with
// interpolation hands the network the instant; no offset, or one beyond the
// step, turns it on at once.
TEST_F(PeSwitch, FiringOffsets) {
  struct Row {
    double offset;
    bool interpolate;
    bool handed_over;
  };
  for (const Row& r : {Row{20e-6, true, true}, Row{kDelt, true, true}, Row{0.0, true, false},
                       Row{1.5 * kDelt, true, false}, Row{20e-6, false, false}}) {
    SCOPED_TRACE(r.offset);
    SetUp();
    INTERPOLATE(1) = r.interpolate;
    kind = 1;
    Step(1, 0, 0.0, 0.0, 0.0);
    Step(2, 1, r.offset, 5.0, 0.0);
    if (r.handed_over) {
      EXPECT_TRUE(OPENBR(sw, 1));
      EXPECT_EQ(IORV(sw, 1), 8);
      EXPECT_DOUBLE_EQ(SWREF(sw, 1), 2 * kDelt - r.offset);
      EXPECT_DOUBLE_EQ(Stor(4), 2 * kDelt - r.offset);
    } else {
      EXPECT_FALSE(OPENBR(sw, 1));
      EXPECT_EQ(IORV(sw, 1), -13);
      EXPECT_DOUBLE_EQ(SWREF(sw, 1), kVf / kRoff);
      EXPECT_EQ(Stor(10), 2 * kDelt);
      EXPECT_EQ(Stor(14), 1.0);
    }
  }
}

// A conducting thyristor whose current is already below ITH: with
// interpolation the turn-off is dated a step back and reported as a safety
// turn-off; without, it is the normal turn-off at TIME.
TEST_F(PeSwitch, CurrentBelowHoldingLevel) {
  for (bool interp : {true, false}) {
    SCOPED_TRACE(interp);
    SetUp();
    INTERPOLATE(1) = interp;
    kind = 1;
    Step(1, 0, 0.0, 0.0, 0.0);
    Step(2, 1, 0.0, 5.0, 0.0);
    ASSERT_FALSE(OPENBR(sw, 1));
    Stop r = capture_stop([&] { Step(3, 0, 0.0, 0.001, 0.0); });
    EXPECT_FALSE(r.stopped);
    EXPECT_TRUE(OPENBR(sw, 1));
    EXPECT_DOUBLE_EQ(Stor(11), interp ? 2 * kDelt : 3 * kDelt);
    EXPECT_EQ(Stor(1), interp ? 1.0 : 0.0);
    EXPECT_EQ(r.has("Thyristor   Safety off: SS#  1   Br#    2"), interp) << r.out;
    EXPECT_EQ(Stor(14), 0.0);
  }
}

// Gate -1 turns a thyristor off while its current is above ITH; gate 0
// leaves it conducting.
TEST_F(PeSwitch, ThyristorTurnOffCommand) {
  INTERPOLATE(1) = false;
  kind = 1;
  Step(1, 0, 0.0, 0.0, 0.0);
  Step(2, 1, 0.0, 5.0, 0.0);
  Step(3, 0, 0.0, 0.01, 1.0);
  EXPECT_FALSE(OPENBR(sw, 1));
  EXPECT_EQ(IORV(sw, 1), 6);
  Step(4, -1, 0.0, 0.01, 1.0);
  EXPECT_TRUE(OPENBR(sw, 1));
  EXPECT_EQ(Stor(11), 4 * kDelt);
}

// A blocking device that regains forward voltage within TOFF microseconds
// of its turn-off conducts again without a gate, once it has conducted.
TEST_F(PeSwitch, ReconductionWithinTheOffTime) {
  INTERPOLATE(1) = false;
  kind = 1;
  toff = 200.0;  // four steps
  Step(1, 0, 0.0, 0.0, 0.0);
  Step(2, 0, 0.0, 5.0, 0.0);
  EXPECT_TRUE(OPENBR(sw, 1));  // never conducted: no re-conduction
  Step(3, 1, 0.0, 5.0, 0.0);
  EXPECT_FALSE(OPENBR(sw, 1));
  Step(4, 0, 0.0, 0.0, 0.0);  // current gone: off at 4 DELT
  EXPECT_TRUE(OPENBR(sw, 1));
  Step(5, 0, 0.0, -2.0, 0.0);
  EXPECT_TRUE(OPENBR(sw, 1));
  Step(6, 0, 0.0, 5.0, 0.0);  // 100 us after the turn-off
  EXPECT_FALSE(OPENBR(sw, 1));
  EXPECT_DOUBLE_EQ(Stor(10), 5 * kDelt);
  Step(7, 0, 0.0, 0.0, 0.0);  // off again at 7 DELT
  for (std::int32_t k = 8; k <= 11; ++k) Step(k, 0, 0.0, -2.0, 0.0);
  Step(12, 0, 0.0, 5.0, 0.0);  // 250 us after it: blocks
  EXPECT_TRUE(OPENBR(sw, 1));
}

// The minimum off time of a whole number of steps, as a case usually gives
// it: a thyristor turned off at a step and given forward voltage back
// exactly TOFF later has blocked for all of its off time and stays off;
// given it back one step earlier, it conducts again. Exact arithmetic
// decides so at every turn-off step, whatever the rounding of TIME and of
// the turn-off instant. The turn-off is the switch's own (interpolation
// off: dated TIME) or the network's at the end of a solved step
// (interpolation on: dated from the fraction 1 at the next call, so the
// voltage comes back two steps after it at the earliest). The cycles run
// from the first steps and from step 2,000,000 on.
TEST_F(PeSwitch, OffTimeOnTheStepGrid) {
  constexpr std::int32_t kCycles = 400;
  for (const double delt_us : {20.0, 33.0, 50.0}) {
    for (const std::int32_t n : {2, 3, 4}) {
      for (const bool interp : {false, true}) {
        for (const std::int32_t back : {n, n - 1}) {
          // The network's turn-off is learned one step after it.
          if (interp && back < 2) continue;
          std::string trace = std::to_string(delt_us) + " us, TOFF " + std::to_string(n) + " steps, back after " +
                               std::to_string(back) + (interp ? ", interpolated" : "");
          SCOPED_TRACE(trace);
          Build(delt_us * 1e-6);
          INTERPOLATE(1) = interp;
          kind = 1;
          toff = n * delt_us;
          // The network turns the conducting switch off at the end of the
          // step it solves; the switch learns it at its next call.
          auto network_turns_off = [&] {
            SWITCH_OFF(1, sw, 6, 0.0);
            SWFRAC(sw, 1) = 1.0;
          };
          std::int32_t reconducted = 0;
          Step(1, 0, 0.0, 0.0, 0.0);
          for (const std::int32_t start : {2, 2000000}) {
            std::int32_t k = start;
            for (std::int32_t c = 0; c < kCycles; ++c) {
              Step(k, 1, 0.0, 5.0, 0.0);  // fired
              ASSERT_FALSE(OPENBR(sw, 1));
              Step(k + 1, 0, 0.0, 0.01, interp ? 1.0 : 0.0);  // conducting; off without interpolation
              if (interp) {
                network_turns_off();
                Step(k + 2, 0, 0.0, -2.0, 0.0);
              }
              ASSERT_TRUE(OPENBR(sw, 1));
              // Turned off at step k + 1.
              ASSERT_NEAR(Stor(11), (k + 1) * DELT, 1e-9 * DELT);
              for (std::int32_t j = interp ? 3 : 2; j <= back; ++j) Step(k + j, 0, 0.0, -2.0, 0.0);
              Step(k + 1 + back, 0, 0.0, 5.0, 0.0);  // forward voltage back
              if (!OPENBR(sw, 1)) {
                ++reconducted;
                if (interp) network_turns_off();
                Step(k + 2 + back, 0, 0.0, 0.01, 0.0);
                ASSERT_TRUE(OPENBR(sw, 1));
              }
              k += back + 3;
            }
          }
          EXPECT_EQ(reconducted, back == n ? 0 : 2 * kCycles);
        }
      }
    }
  }
}

// Forward break-over beyond |VFBO| (given negative): permanent unless the
// flag says otherwise; the conduction state stays 1.0 after a permanent
// break-down whatever the gate.
TEST_F(PeSwitch, ForwardBreakOver) {
  for (std::int32_t flag : {0, 1}) {
    SCOPED_TRACE(flag);
    SetUp();
    kind = 2;
    permflag = flag;
    vfbo = -kVfbo;
    Step(1, 0, 0.0, 0.0, 0.0);
    Stop r = capture_stop([&] { Step(2, 0, 0.0, 150.0, 0.0); });
    EXPECT_FALSE(OPENBR(sw, 1));
    EXPECT_TRUE(r.has("***WARN*** Forward break down of PESwitch in")) << r.out;
    EXPECT_TRUE(r.has("***WARN*** branch 2 of subsystem 1")) << r.out;
    EXPECT_EQ(r.has("***WARN*** Permanent break down of PESwitch in"), flag == 0) << r.out;
    EXPECT_EQ(Stor(24), flag == 0 ? 1.0 : 0.0);
    capture_stop([&] { Step(3, -1, 0.0, 0.0, 0.0); });
    EXPECT_EQ(Stor(14), flag == 0 ? 1.0 : 0.0);
  }
}

TEST_F(PeSwitch, OneVoltageFormBreaksDownPermanently) {
  kind = 2;
  RESET_POINTERS_FULL();
  CURSTEP = 1;
  TIME = kDelt;
  ISINITSTEP = true;
  const double vbo = -40.0;
  PESWITCH_1V(1, sw, kRon, kRoff, 0, 0.0, kind, vbo, kVf, 0.0);
  EXPECT_EQ(Storf(3), 40.0);
  EXPECT_EQ(Storf(6), -40.0);
  EXPECT_FALSE(STORL(2));
  RESET_POINTERS_FULL();
  CURSTEP = 2;
  TIME = 2 * kDelt;
  ISINITSTEP = false;
  VNODE(1, 1) = 45.0;
  Stop r = capture_stop([&] { PESWITCH_1V(1, sw, kRon, kRoff, 0, 0.0, kind, vbo, kVf, 0.0); });
  EXPECT_TRUE(r.has("***WARN*** Permanent break down of PESwitch in")) << r.out;
  EXPECT_EQ(Stor(24), 1.0);
}

TEST(PeSwitchLabel, OneLabelPerKind) {
  const std::vector<std::pair<std::int32_t, std::string>> rows = {
      {0, "Diode:      "},   {1, "Thyristor   "}, {2, "GTO:        "}, {3, "IGBT:       "},
      {4, "MOSFET:     "},   {5, "Transistor: "}, {6, "PESwitch:   "}, {-1, "PESwitch:   "},
  };
  for (const auto& [k, text] : rows) {
    FixedText<12> label = "x";
    PESW_LABEL(k, label);
    EXPECT_EQ(std::string(label.view()), text) << k;
  }
}

// Two reports at most: the console line, then the same with " (Multiple)";
// a third call writes nothing and leaves the count at 2.
TEST_F(PeSwitch, SafetyReportTwiceAtMost) {
  double count = 0.0;
  std::vector<std::string> lines;
  for (int k = 0; k < 3; ++k) {
    Stop r = capture_stop([&] { PESW_SAFETY(count, 0, 3, 1); });
    for (const std::string& l : Lines(r.out)) lines.push_back(l);
  }
  EXPECT_EQ(count, 2.0);
  const std::vector<std::string> expected = {
      "Diode:      Safety off: SS#  1   Br#    3",
      " ***INFO*** Diode: Safety turn off in branch 3",
      " ***INFO***  of subsystem 1",
      "Diode:      Safety off: SS#  1   Br#    3 (Multiple)",
      " ***INFO*** Diode: Safety turn off in branch 3",
      " ***INFO***  of subsystem 1 [Multiple]",
  };
  EXPECT_EQ(lines, expected);
}

// The second entry re-decides from the record NSTORIREC names; a record of
// another kind stops the run with a message naming it.
TEST_F(PeSwitch, ReevaluationTakesTheRecord) {
  INTERPOLATE(1) = false;
  kind = 1;
  Step(1, 0, 0.0, 0.0, 0.0);
  Step(2, 1, 0.0, -1.0, 0.0);  // gate 1 without forward voltage: stays off
  EXPECT_TRUE(OPENBR(sw, 1));
  VNODE(1, 1) = 5.0;
  NSTORIREC = 1;
  NSTORI = 40;
  PESW_REEVAL(TIME, false);
  EXPECT_FALSE(OPENBR(sw, 1));
  EXPECT_EQ(NSTORI, 9);
  EXPECT_EQ(NEXC, 25);

  STORI(20) = 101;  // a source's record
  NSTORIREC = 20;
  Stop r = capture_stop([&] { PESW_REEVAL(TIME, false); });
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.has("owner record at STORI position 20 is not a power-electronic switch record")) << r.out;
  EXPECT_TRUE(r.has("PESW_REEVAL")) << r.out;
}

TEST_F(PeSwitch, BadDefinitionsStopNamingTheSwitch) {
  struct Row {
    const char* name;
    std::int32_t br;
    double ron, roff;
    const char* text;
  };
  for (const Row& row : {Row{"ROFF = RON", 2, 5.0, 5.0, "2 of subsystem "},
                         Row{"branch beyond the case", 7, kRon, kRoff, "Current Branch#"},
                         Row{"branch without a switch", 3, kRon, kRoff, "does not have a switch attribute."},
                         Row{"negative RON", 2, -0.5, kRoff, " the ON resistance must not be negative."},
                         Row{"RON not a number", 2, std::nan(""), kRoff, " RON, ROFF and VF must be numbers."},
                         Row{"ROFF not a number", 2, kRon, std::nan(""), " RON, ROFF and VF must be numbers."}}) {
    SCOPED_TRACE(row.name);
    SetUp();
    RESET_POINTERS_FULL();
    ISINITSTEP = true;
    Stop r = capture_stop([&] {
      PESWITCH(1, row.br, row.ron, row.roff, 0, 0.0, kind, permflag, kVfbo, kVrbd, kVf, 0.0);
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(r.has(row.text)) << r.out;
    EXPECT_TRUE(r.has("ERROR: Abnormal termination of KALVO by PESWITCH")) << r.out;
  }
}

TEST_F(PeSwitch, Thyr25IsDiscontinued) {
  const double x = 0.0;
  Stop r = capture_stop([&] { THYR25(x, x, x, x, x, x, x, x, x, x, x, x); });
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.has("THYR25       has been discontinued and cannot be supported")) << r.out;
  EXPECT_TRUE(r.has("by THYR25")) << r.out;
}

}  // namespace
}  // namespace kalvo::nettest
