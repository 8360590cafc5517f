// Run-time meters on known signals, against values worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "branches.hpp"
#include "host/meters.hpp"
#include "nd.hpp"
#include "s0.hpp"
#include "s1.hpp"
#include "s2.hpp"
#include "s4.hpp"
#include "storage/storage.hpp"
#include "tests/run/run_test_util.hpp"

namespace kalvo {
namespace {

using std::numbers::pi;
using test::Capture;

constexpr double kFreq = 60.0;
constexpr int kPerCycle = 360;
constexpr double kDt = 1.0 / (kFreq * kPerCycle);

// One electrical subsystem of three nodes; branches 1 to 3 from node 1, 2, 3
// to ground, branch 4 from node 2 to node 1.
class MetersTest : public test::RunTest {
 protected:
  void SetUp() override {
    test::RunTest::SetUp();
    DELT = kDt;
    NSUBSYS = 1;
    NBUS.allocate(1);
    NBUS(1) = 3;
    NBRANCH.allocate(1);
    NBRANCH(1) = 4;
    VNODE.allocate(4, 1);
    CBR.allocate(5, 1);
    IEF.allocate(5, 1);
    IET.allocate(5, 1);
    for (int b = 1; b <= 3; ++b) {
      IEF(b, 1) = b;
      IET(b, 1) = 0;
    }
    IEF(4, 1) = 2;
    IET(4, 1) = 1;
  }

  // Runs the meters for `steps` steps with the signals set by f(step),
  // calling g(step) after every update.
  template <class F, class G>
  void Run(int steps, F&& f, G&& g) {
    for (int k = 0; k < steps; ++k) {
      ISFIRSTSTEP = (k == 0);
      CURSTEP = k;
      f(k);
      RT_METERS();
      g(k);
    }
  }
  template <class F>
  void Run(int steps, F&& f) {
    Run(steps, f, [](int) {});
  }

  // Voltage-meter row i: subsystem 1, kind n, nodes.
  static void VoltMeter(int i, int kind, int n1, int n2 = 0, int n3 = 0) {
    MTRVKIND(i, 1) = 1;
    MTRVKIND(i, 2) = kind;
    MTRVNODE(i, 1) = n1;
    MTRVNODE(i, 2) = n2;
    MTRVNODE(i, 3) = n3;
  }
};

// Cycle averages of values recorded over the last whole cycle.
struct CycleMean {
  std::vector<double> v;
  void Add(double x) {
    v.push_back(x);
    if (v.size() > static_cast<std::size_t>(kPerCycle)) v.erase(v.begin());
  }
  double Mean() const {
    double s = 0.0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
  }
};

TEST_F(MetersTest, NodeHeldAtAConstantVoltage) {
  ALLOCMETERS(4, 0, 0, 0, 0);
  VoltMeter(1, 1, 1);
  VoltMeter(2, 2, 1, 2);  // a pair of nodes: half the sum of the magnitudes
  VoltMeter(3, 2, 1, 0);  // the second end grounded
  VoltMeter(4, 1, 2);
  DELT = 50e-6;
  Run(1, [](int) {
    VNODE(1, 1) = 100.0;
    VNODE(2, 1) = 40.0;
  });
  // First step from 0: b = 50 dt = 0.0025, y = sqrt(4 x^2 b (1 + b)) / (2 (1 + b))
  // = sqrt(100.25) / 2.005.
  EXPECT_NEAR(MTRVOUT(1), 4.9937616943892245, 1e-12);
  // The filter contracts by 1 / (1 + 2b) per step near its value: 20,000
  // steps leave nothing of the start.
  Run(20000, [](int) {});
  EXPECT_NEAR(MTRVOUT(1), 100.0, 1e-9);
  EXPECT_NEAR(MTRVOUT(2), (100.0 + 40.0) / 2.0, 1e-9);
  EXPECT_NEAR(MTRVOUT(3), 100.0 / 2.0, 1e-9);
  EXPECT_NEAR(MTRVOUT(4), 40.0, 1e-9);
}

// A pair of nodes held at +V and -V: the kind-2 meter follows
// y = (y_old + sqrt(y_old^2 + x^2 b (1 + b))) / (2 (1 + b)) with x = 2 V,
// and settles at V.
TEST_F(MetersTest, PairOfNodesHeldSymmetricAboutGround) {
  ALLOCMETERS(1, 0, 0, 0, 0);
  VoltMeter(1, 2, 1, 2);
  DELT = 50e-6;
  const double b = 50.0 * 50e-6;
  const double x = 2.0 * 230.0;
  double y = 0.0;
  for (int k = 0; k < 3; ++k) {
    Run(1, [](int) {
      VNODE(1, 1) = 230.0;
      VNODE(2, 1) = -230.0;
    });
    y = (y + std::sqrt(y * y + x * x * b * (1.0 + b))) / (2.0 * (1.0 + b));
    EXPECT_NEAR(MTRVOUT(1), y, 1e-12) << k;
    // By hand, the first step: sqrt(460^2 x 0.0025 x 1.0025) / 2.005.
    if (k == 0) {
      EXPECT_NEAR(MTRVOUT(1), 11.485651897095213, 1e-12);
    }
  }
  Run(20000, [](int) {});
  EXPECT_NEAR(MTRVOUT(1), 230.0, 1e-9);
}

TEST_F(MetersTest, BalancedSixtyHertzSet) {
  // Phase voltages of 100 V RMS, currents of 10 A RMS lagging by 30 degrees.
  const double vp = 100.0 * std::sqrt(2.0), ip = 10.0 * std::sqrt(2.0), phi = pi / 6.0;
  ALLOCMETERS(1, 1, 1, 1, 1);
  VoltMeter(1, 3, 1, 2, 3);
  MTRIKIND(1) = 1;
  for (int p = 1; p <= 3; ++p) MTRIBR(1, p, 1) = p;
  CycleMean volts, amps, watts, vars;
  Run(
      60 * kPerCycle,
      [&](int k) {
        const double th = 2.0 * pi * kFreq * k * kDt;
        for (int p = 0; p < 3; ++p) {
          VNODE(p + 1, 1) = vp * std::cos(th - 2.0 * pi * p / 3.0);
          CBR(p + 1, 1) = ip * std::cos(th - 2.0 * pi * p / 3.0 - phi);
        }
      },
      [&](int) {
        volts.Add(MTRVOUT(1));
        amps.Add(MTRIOUT(1, 1));
        watts.Add(MTRIOUT(1, 2));
        vars.Add(MTRIOUT(1, 3));
      });
  // The spread of the three phases averages 3 sqrt 3 / pi of the peak: the
  // meter reads the line-to-line RMS value sqrt 3 x 100 V, and the phase
  // current RMS value 10 A (the smoothing keeps the cycle average).
  EXPECT_NEAR(volts.Mean(), std::sqrt(3.0) * 100.0, 1e-4 * 173.2);
  EXPECT_NEAR(amps.Mean(), 10.0, 1e-4 * 10.0);
  // Three-phase power of a balanced set is constant: P = 3 V I cos(phi),
  // Q = 3 V I sin(phi), positive for a lagging current.
  EXPECT_NEAR(MTRIOUT(1, 2), 3.0 * 100.0 * 10.0 * std::cos(phi), 1e-9 * 3000.0);
  EXPECT_NEAR(MTRIOUT(1, 3), 3.0 * 100.0 * 10.0 * std::sin(phi), 1e-9 * 3000.0);
}

TEST_F(MetersTest, SinglePhasePowerMeters) {
  const double vp = 100.0 * std::sqrt(2.0), ip = 10.0 * std::sqrt(2.0), phi = pi / 6.0;
  ALLOCMETERS(2, 2, 1, 1, 1);
  VoltMeter(1, 1, 1);
  VoltMeter(2, 1, 2);
  MTRIKIND(1) = 1;
  MTRIBR(1, 1, 1) = 1;
  MTRIKIND(2) = 2;  // at node 2, where no listed branch carries current
  MTRIBR(2, 1, 1) = 2;
  CycleMean volts, amps, watts, vars;
  Run(
      60 * kPerCycle,
      [&](int k) {
        const double th = 2.0 * pi * kFreq * k * kDt;
        VNODE(1, 1) = vp * std::cos(th);
        VNODE(2, 1) = vp * std::cos(th);
        CBR(1, 1) = ip * std::cos(th - phi);
        CBR(2, 1) = 0.0;
      },
      [&](int) {
        volts.Add(MTRVOUT(1));
        amps.Add(MTRIOUT(1, 1));
        watts.Add(MTRIOUT(1, 2));
        vars.Add(MTRIOUT(1, 3));
      });
  // The RMS filter rides on the signal's square: cycle averages within a
  // fraction of a per cent of the RMS values.
  EXPECT_NEAR(volts.Mean(), 100.0, 0.5);
  EXPECT_NEAR(amps.Mean(), 10.0, 0.05);
  // Active power: the average of v i, V I cos(phi).
  EXPECT_NEAR(watts.Mean(), 1000.0 * std::cos(phi), 1e-6 * 1000.0);
  // Reactive power from the apparent and the active power: V I sin(phi),
  // within the ripple of the two RMS values.
  EXPECT_NEAR(vars.Mean(), 1000.0 * std::sin(phi), 0.03 * 500.0);
  // The second meter's power is its own: nothing flows there.
  EXPECT_EQ(MTRIOUT(2, 1), 0.0);
  EXPECT_EQ(MTRIOUT(2, 2), 0.0);
  EXPECT_EQ(MTRIOUT(2, 3), 0.0);
}

TEST_F(MetersTest, CurrentTermsOfEveryKindAndTheirSigns) {
  // Transformer 1: winding 2 from ground to node 1.
  NTRAFOS = 1;
  TFNWDG.allocate(1);
  TFNWDG(1) = 2;
  TFNODEF.allocate(2, 1);
  TFNODET.allocate(2, 1);
  TFCUR.allocate(2, 1);
  TFNODET(2, 1) = 1;
  TFCUR(2, 1) = 0.25;
  // Line 1 (modal) sends from node 1, line 2 is the end of a line shared
  // with another process, line 3 (phase-domain) receives at node 1.
  LINETAB.allocate(3, 13);
  LINECUR.allocate(2, 2, 3);
  TLSUBS.allocate(1);
  TLSUBR.allocate(1);
  TLMODEI4.allocate(2);
  TLMODEI3.allocate(2);
  PHSUBS.allocate(1);
  PHSUBR.allocate(1);
  PHNODE1.allocate(1);
  PHNODE2.allocate(1);
  LINETAB(1, 1) = 0, LINETAB(1, 2) = 1, LINETAB(1, 3) = 0;
  LINETAB(2, 1) = 7, LINETAB(2, 2) = 1, LINETAB(2, 3) = 0;
  LINETAB(3, 1) = 2, LINETAB(3, 2) = 1, LINETAB(3, 3) = 0;
  TLSUBS(1) = 1, TLSUBR(1) = 2, TLMODEI4(1) = 1, TLMODEI3(1) = 1;
  PHSUBS(1) = 2, PHSUBR(1) = 1, PHNODE2(1) = 1, PHNODE1(1) = 1;
  LINECUR(1, 1, 1) = 2.0;
  LINECUR(1, 2, 1) = 100.0;  // the far end, in another subsystem
  LINECUR(1, 2, 2) = 1000.0;
  LINECUR(1, 1, 3) = 100.0;
  LINECUR(1, 2, 3) = 0.5;

  ALLOCMETERS(3, 3, 4, 1, 3);
  VoltMeter(1, 1, 1);
  VoltMeter(2, 2, 1, 2);
  MTRIKIND(1) = 1;
  const int branches[4] = {1, 4, 3, 99};
  for (int k = 1; k <= 4; ++k) MTRIBR(1, 1, k) = branches[k - 1];
  MTRIWDG(1, 1, 1, 1) = 1, MTRIWDG(1, 1, 1, 2) = 2;
  // The line of a term is the one it names, whatever its place in the list.
  MTRIELEM(1, 1, 1, 1) = 2, MTRIELEM(1, 1, 1, 2) = 1;
  MTRIELEM(1, 1, 2, 1) = 1, MTRIELEM(1, 1, 2, 2) = 1;
  MTRIELEM(1, 1, 3, 1) = 3, MTRIELEM(1, 1, 3, 2) = 1;
  MTRIKIND(2) = 2;  // a kind-2 voltage meter: no current meter there
  MTRIBR(2, 1, 1) = 1;
  MTRIKIND(3) = 0;  // no voltage meter at all: left as it is
  MTRIOUT(3, 1) = 7.0;
  VoltMeter(3, 1, 3);

  auto got = Capture([&] {
    Run(20000, [](int) {
      VNODE(1, 1) = 1.0;
      VNODE(2, 1) = 0.5;
      CBR(1, 1) = 1.0;
      CBR(3, 1) = 50.0;
      CBR(4, 1) = 3.0;
    });
  });
  // At node 1: +1 (branch 1 leaves it), -3 (branch 4 ends there), nothing
  // of branch 3, -0.25 (the winding ends there), +2 (sending end of line
  // 1), +0.5 (receiving end of line 3); with 1 V the power is the current.
  EXPECT_NEAR(MTRIOUT(1, 2), 0.25, 1e-12);
  EXPECT_NEAR(MTRIOUT(1, 1), 0.25, 1e-9);
  EXPECT_EQ(MTRIOUT(2, 1), 0.0);
  EXPECT_EQ(MTRIOUT(2, 2), 0.0);
  EXPECT_EQ(MTRIOUT(2, 3), 0.0);
  EXPECT_EQ(MTRIOUT(3, 1), 7.0);
  // The shared line end is reported once the bad branch is gone.
  MTRIBR(1, 1, 4) = 0;
  EXPECT_EQ(Capture([] { CHECK_METERS(); }).lines,
            (std::vector<std::string>{
                " ***WARN*** Current meter 1 adds the current of conductor 1 of line 2, a line "
                "end shared with another engine process: it counts as 0.",
                " ***WARN*** Current meter 3 refers to voltage meter 0, not one of 1 to 3: it is "
                "not updated.",
            }));
  EXPECT_EQ(got.lines,
            (std::vector<std::string>{
                " ***WARN*** Current meter 1 adds the current of branch 99 of subsystem 1, which "
                "the case does not have: it counts as 0.",
                " ***WARN*** Current meter 3 refers to voltage meter 0, not one of 1 to 3: it is "
                "not updated.",
            }));
}

TEST_F(MetersTest, NodesOutsideTheCaseReadZero) {
  ALLOCMETERS(3, 0, 0, 0, 0);
  VoltMeter(1, 1, 7);      // subsystem 1 has 3 nodes
  VoltMeter(2, 3, 1, -2, 0);  // no second and third node
  MTRVKIND(3, 1) = 4;       // no such subsystem
  MTRVKIND(3, 2) = 1;
  MTRVNODE(3, 1) = 1;
  MTRVOUT(1) = 5.0;
  auto got = Capture([&] { Run(20000, [](int) { VNODE(1, 1) = 10.0; }); });
  EXPECT_NEAR(MTRVOUT(1), 0.0, 1e-12);
  // The spread of (10, 0, 0) is 10.
  EXPECT_NEAR(MTRVOUT(2), 0.7404804896930618 * 10.0, 1e-9);
  EXPECT_NEAR(MTRVOUT(3), 0.0, 1e-12);
  EXPECT_EQ(got.lines,
            (std::vector<std::string>{
                " ***WARN*** Voltage meter 1 names node 7 of subsystem 1, which has 3 nodes: it "
                "counts as 0.",
                " ***WARN*** Voltage meter 3 names electrical subsystem 4, not one of 1 to 1: it "
                "counts as 0.",
            }));
}

// A front end that declares many meters and fills none: the first faults
// by name, one line for the others, every one counted.
TEST_F(MetersTest, ManyFaultyMetersListTheFirstOnly) {
  ALLOCMETERS(25, 3, 0, 0, 0);  // every kind 0; the current meters name voltage meter 0
  std::vector<std::string> expected;
  for (int i = 1; i <= kMeterFaultsListed; ++i)
    expected.push_back(" ***WARN*** Voltage meter " + std::to_string(i) + " has 0 nodes, not 1 to 3: it counts as 0.");
  expected.push_back(" ***WARN*** 8 more meters with faults are not listed.");
  int count = 0;
  auto got = Capture([&] { count = CHECK_METERS(); });
  EXPECT_EQ(count, 28);
  EXPECT_EQ(got.lines, expected);
}

TEST_F(MetersTest, NoMetersDeclared) {
  // Without the meter command the tables do not exist: nothing happens.
  Run(3, [](int) {});
  ALLOCMETERS(0, 0, 0, 0, 0);
  Run(3, [](int) {});
  EXPECT_EQ(MTRVOUT(1), 0.0);
  EXPECT_EQ(MTRIOUT(1, 1), 0.0);
}

}  // namespace
}  // namespace kalvo
