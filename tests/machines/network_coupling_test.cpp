// The machines in a solved network: a stiff three-phase source (a small
// resistance behind a source voltage per phase) feeds each machine's
// terminals, and the network's own branch currents of the source carry the
// machine currents. A permanent-magnet machine of the second pair at
// imposed synchronous speed gives its phasor steady state; an induction
// machine of variant B started from standstill settles at the slip of its
// equivalent circuit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "../network/net_test_util.hpp"
#include "machines/induction_machine.hpp"
#include "machines/pm_machine.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kPi = std::numbers::pi;

// Nodes 1..3 the terminals; branches 1..3 the source (ground to terminal),
// 4..6 the machine windings, 7..9 the damping branches.
void SourceAndMachine(double delt) {
  begin_case({.nodes = 3, .branches = 10, .stor = 200}, delt);
  for (int k = 1; k <= 3; ++k) add_branch(1, {.from = 0, .to = k, .r = 0.001, .source = true});
  for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6, .switched = true});
  for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6, .switched = true});
  end_case();
  start_run();
}

// The step loop of the fixture counts TIME from 0 on its first step, the
// engine from DELT: the instant at the end of the step being computed.
double StepEnd() { return TIME + DELT; }

// Source voltages at the end of the step: peak vm kV, phase a at angle
// w t + alpha.
void Drive(double vm, double w, double alpha) {
  for (int k = 0; k < 3; ++k) {
    EBR(k + 1, 1) = vm * std::cos(w * StepEnd() + alpha - k * 2.0 * kPi / 3.0);
    SOURCE(k + 1, 1) = true;
  }
}

TEST(MachineInNetwork, PmMachineAtSynchronousSpeed) {
  const double delt = 5e-6;
  SourceAndMachine(delt);
  const double v = 13.8, s = 10.0, f = 60.0, xd = 1.0, xq = 0.6, ra = 0.02, e0 = 1.0;
  const double vb = v / std::sqrt(3.0), ib = s / (std::sqrt(3.0) * v), wb = 2.0 * kPi * f;
  const double vm_pu = std::sqrt(2.0) * 1.02;
  const double alpha = -kPi / 2.0 + 0.3;
  Models models;
  models.begin = [&] {
    PM_MACHINE2_CHK(v, s, f, xd, xq, 1.0, 0.6, 0.1, ra, 0.05, 0.05, e0, 100.0, 0.0, 0.0, 0.0, 1.0);
  };
  models.dynamics = [&] {
    Drive(vm_pu * vb, wb, alpha);
    PM_MACHINE2_RUN(1, 4, 5, 6, 7, 8, 9, 1, 1.0, 0.0);
  };
  // Phasor steady state (motor convention), d axis at rotor angle - pi.
  const double e = std::sqrt(2.0) * e0;
  const double vd = -vm_pu * std::cos(alpha), vq = -vm_pu * std::sin(alpha);
  const double det = ra * ra + xd * xq;
  const double id = (ra * vd + xq * (vq - e)) / det;
  const double iq = (ra * (vq - e) - xd * vd) / det;
  const double ipeak = std::hypot(id, iq) * ib;
  const std::int32_t steps = static_cast<std::int32_t>(std::lround(0.3 / delt));
  const std::int32_t cycle = static_cast<std::int32_t>(std::lround(1.0 / (f * delt)));
  double worst = 0.0;
  for (std::int32_t n = 0; n < steps; ++n) {
    step(models, steps);
    if (n < steps - cycle) continue;
    // The rotor angle of the step just solved.
    const double th = wb * StepEnd();
    for (int k = 0; k < 3; ++k) {
      const double sh = k * 2.0 * kPi / 3.0;
      const double expected = ib * (id * std::cos(th - kPi - sh) + iq * std::cos(th - kPi / 2.0 - sh));
      // The source branch delivers the machine's current (ground to node).
      worst = std::max(worst, std::fabs(CBR(k + 1, 1) - expected));
    }
  }
  EXPECT_LT(worst, 0.01 * ipeak);
  EXPECT_GT(ipeak, 0.05);
}

TEST(MachineInNetwork, InductionMachineStartsOnStiffSource) {
  const double delt = 50e-6;
  SourceAndMachine(delt);
  // Variant B: phase voltage 2.4 kV, 1 MVA.
  const double vph = 2.4, s = 1.0, wb = 2.0 * kPi * 60.0, j = 0.2, d = 0.05, tm = 0.5;
  const std::array<double, 5> r{0.01, 0.05, 0.0, 0.0, 0.0};
  const std::array<double, 12> p{3.0, 0.1, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::array<double, 10> line{0.0, 1.0, -1.0};
  Models models;
  models.begin = [&] {
    INDUCMC2_CHK(0, 0, s, vph, wb, j, d, 1.0, 0.0, 0.0, r.data(), p.data(), line.data(), line.data(), line.data(),
                 line.data());
  };
  models.dynamics = [&] {
    Drive(std::sqrt(2.0) * vph, wb, 0.0);
    INDUCMC2_RUN(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, tm, 0);
  };
  const std::int32_t steps = static_cast<std::int32_t>(std::lround(1.2 / delt));
  for (std::int32_t n = 0; n < steps; ++n) step(models, steps);

  // Equivalent circuit at 1 pu: Te(s) = |I2|^2 R2 / s = Tm + D (1 - s).
  using cdbl = std::complex<double>;
  const auto torque = [&](double sl) {
    const cdbl zr(r[1] / sl, p[2]), zm(0.0, p[0]);
    const cdbl i1 = 1.0 / (cdbl(r[0], p[1]) + zm * zr / (zm + zr));
    return std::norm(i1 * zm / (zm + zr)) * r[1] / sl;
  };
  double slip = 0.02;
  for (int it = 0; it < 60; ++it) {
    double lo = 1e-9, hi = 0.2;
    const double target = tm + d * (1.0 - slip);
    for (int k = 0; k < 200; ++k) {
      const double mid = 0.5 * (lo + hi);
      (torque(mid) < target ? lo : hi) = mid;
    }
    slip = 0.5 * (lo + hi);
  }
  const double w = STOR(23);
  EXPECT_NEAR(1.0 - w, slip, 0.002 * slip);
  // At rest on the mechanical side: Te = Tm + D w.
  EXPECT_NEAR(STOR(61), tm + d * w, 1e-4);
}

}  // namespace
}  // namespace kalvo::nettest
