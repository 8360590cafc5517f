// Variant B of the induction machine: the leakage of the first rotor
// circuit saturating with the leakage curve on request, against the
// locked-rotor current of the equivalent circuit with saturated leakages;
// and the rotor-side zero sequence kept or removed in the rotor current
// sources.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "../network/net_test_util.hpp"
#include "controls/accessors.hpp"
#include "machines/induction_machine.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kWb = 2.0 * kPi * 60.0;
constexpr double kVph = 2.4;  // kV, phase

const std::array<double, 5> kR{0.01, 0.05, 0.0, 0.0, 0.0};
const std::array<double, 12> kP{3.0, 0.1, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Leakage curve: slope 1 up to 0.5 pu, then 0.5.
const std::array<double, 10> kLx{0.0, 0.5, 10.0, -1.0}, kLy{0.0, 0.5, 5.25, -1.0};
const std::array<double, 10> kLin{0.0, 1.0, -1.0};

double LeakFactor(double x) { return x <= 0.5 ? 1.0 : (0.5 + (x - 0.5) * 0.5) / x; }

class VariantB : public NetworkTest {
 protected:
  void Init(double delt) {
    begin_case({.nodes = 6, .branches = 16, .stor = 400}, delt);
    for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6, .switched = true});  // stator 1..3
    for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6, .switched = true});  // damping 4..6
    for (int k = 4; k <= 6; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6, .switched = true});  // rotor 7..9
    end_case();
  }
  static void Check(std::int32_t rotsat, const std::array<double, 10>& lx, const std::array<double, 10>& ly) {
    NRTCF = NRTCI = NRTCL = 1;
    INDUCMC2_CHK(0, rotsat, 1.0, kVph, kWb, 0.2, 0.0, 1.0, 0.0, 0.0, kR.data(), kP.data(), lx.data(), ly.data(),
                 kLin.data(), kLin.data());
  }
  static void Step(int n, double delt, std::int32_t zseq, bool wound) {
    TIME = n * delt;
    ISINITSTEP = n == 1;
    NRTCF = NRTCI = NRTCL = 1;
    NEXC = 0;
    const std::int32_t r1 = wound ? 7 : 0, r2 = wound ? 8 : 0, r3 = wound ? 9 : 0;
    INDUCMC2_RUN(1, 1, 2, 3, 4, 5, 6, r1, r2, r3, 0, 0, 0, 0.0, 2, 0.0, zseq);
  }
};

// Locked rotor at 1 pu: I1 = 1 / |Z|, Z = R1 + j X1 K(I1) + jXm || (R2 + j X2 K(I2)),
// the rotor leakage saturating only on request. The rotor frame stands
// still, so the currents there are at 60 Hz; their amplitude is taken as
// the fundamental over the last cycle, clear of what is left of the slowly
// decaying offset of the start.
TEST_F(VariantB, LockedRotorWithSaturatedLeakages) {
  const int per_cycle = 400;
  const double delt = 1.0 / (60.0 * per_cycle);
  for (std::int32_t rotsat : {0, 2}) {
    Init(delt);
    Check(rotsat, kLx, kLy);
    const int steps = 90 * per_cycle;
    std::complex<double> f1 = 0.0, f2 = 0.0;
    for (int n = 1; n <= steps; ++n) {
      const double t = (n - 1) * delt;
      for (int k = 0; k < 3; ++k)
        VNODE(k + 1, 1) = std::sqrt(2.0) * kVph * std::cos(kWb * t - k * 2.0 * kPi / 3.0);
      Step(n, delt, 0, false);
      if (n > steps - per_cycle) {
        const std::complex<double> e = std::polar(2.0 / per_cycle, -kWb * n * delt);
        f1 += STOR(12) * e;
        f2 += STOR(13) * e;
      }
    }
    using cdbl = std::complex<double>;
    double i1 = 3.0, i2 = 3.0;
    for (int it = 0; it < 400; ++it) {
      const double k1 = LeakFactor(i1);
      const double k2 = rotsat == 2 ? LeakFactor(i2) : 1.0;
      const cdbl zr(kR[1], kP[2] * k2), zm(0.0, kP[0]);
      const cdbl c1 = 1.0 / (cdbl(kR[0], kP[1] * k1) + zm * zr / (zm + zr));
      const cdbl c2 = c1 * zm / (zm + zr);
      i1 = 0.5 * i1 + 0.5 * std::abs(c1);
      i2 = 0.5 * i2 + 0.5 * std::abs(c2);
    }
    const double m1 = std::abs(f1) / std::sqrt(2.0);
    const double m2 = std::abs(f2) / std::sqrt(2.0);
    EXPECT_NEAR(m1, i1, 0.005 * i1) << rotsat;
    EXPECT_NEAR(m2, i2, 0.005 * i2) << rotsat;
    EXPECT_NEAR(STOR(67), LeakFactor(i1), 0.005) << rotsat;
    EXPECT_NEAR(STOR(78), LeakFactor(i2), 0.005) << rotsat;
    EXPECT_EQ(RTCF(1 + 7), 0.1);  // the constants keep the unsaturated P3
  }
}

// Rotor terminals at a common voltage: the rotor sees no d-q voltage either
// way; with option 1 the rotor current sources keep the common part
// (-Gr v each), otherwise they sum to zero.
TEST_F(VariantB, RotorZeroSequenceOption) {
  const double delt = 50e-6;
  for (std::int32_t zseq : {0, 1}) {
    Init(delt);
    Check(0, kLin, kLin);
    for (int k = 4; k <= 6; ++k) VNODE(k, 1) = 2.0;
    Step(1, delt, zseq, true);
    EXPECT_EQ(STOR(68), 0.0);
    EXPECT_EQ(STOR(69), 0.0);
    const double gr = RTCF(1 + 64);
    const double sum = CCBR(7, 1) + CCBR(8, 1) + CCBR(9, 1);
    if (zseq == 1)
      EXPECT_NEAR(sum, -3.0 * gr * 2.0, 1e-12);
    else
      EXPECT_NEAR(sum, 0.0, 1e-12);
    EXPECT_NE(gr, 0.0);
  }
}

}  // namespace
}  // namespace kalvo::nettest
