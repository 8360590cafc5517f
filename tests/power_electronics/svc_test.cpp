// The static var compensator's set-up: the constants it stores, the branches
// it defines, the harmonic-table rows, the stage limits and the data it
// refuses; and the susceptance constants of its control.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../common/console_capture.hpp"
#include "../network/net_test_util.hpp"
#include "power_electronics/matrix.hpp"
#include "power_electronics/svc.hpp"
#include "power_electronics/svc_alloc.hpp"
#include "run/pointers.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The arguments of SVC, with the ratings of the examples.
struct SvcData {
  std::int32_t ss = 1, br1 = 1, br2 = 2, br3 = 3, rc1 = 4, rc2 = 5, rc3 = 6;
  double smva = 100.0, v1 = 230.0, v2 = 13.8, im1 = 0.5, im2 = 0.5, im3 = 0.5, freq = 60.0;
  double x12 = 0.1, x13 = 0.1, x23 = 0.2, ql = 100.0, qc = 100.0, qc0 = 1.0;
  double rsnub = 1000.0, csnub = 0.01, ron = 0.01, roff = 1e6, rdis = 1e5;
  std::int32_t ncap = 4, nc0 = 0;
  double kp = 50.0, ki = 900.0;
  std::int32_t nsub = 4, nfine = 4;
  double xair = 0.3, psik = 1.2, gsh = 0.0, tflx = 1.0, npar = 1.0;
};

void CallSvc(SvcData& d) {
  SVC(d.ss, d.br1, d.br2, d.br3, d.rc1, d.rc2, d.rc3, d.smva, d.v1, d.v2, d.im1, d.im2, d.im3, d.freq, d.x12,
      d.x13, d.x23, d.ql, d.qc, d.qc0, d.rsnub, d.csnub, d.ron, d.roff, d.rdis, d.ncap, d.nc0, d.kp, d.ki, d.nsub,
      d.nfine, d.xair, d.psik, d.gsh, d.tflx, d.npar);
}

// Three buses; terminal branches 1-3 from ground to bus k (switched),
// damping branches 4-6 from bus k to ground.
class SvcSetup : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    begin_case({.nodes = 3, .branches = 6, .stor = 400}, 50e-6);
    for (int k = 1; k <= 3; ++k) add_branch(1, {.from = 0, .to = k, .switched = true});
    for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6});
    end_case();
    RESET_POINTERS_FULL();
    ISINITSTEP = true;
  }
  static double Slot(std::int32_t k) { return RTCF(k); }
};

// The reduced inductance matrix of the compensator's transformer, from its
// ratings (coils 1-3 primary, 4-6 tertiary, 7-9 secondary; coil 9 removed).
std::vector<double> ReducedT(const SvcData& d) {
  const double w = kTwoPi * d.freq;
  const double sph = d.smva / 3.0;
  const double vp1 = d.v1 / std::sqrt(3.0), vp2 = d.v2 / std::sqrt(3.0);
  const double lm1 = vp1 * vp1 / (0.01 * d.im1 * w * sph);
  const double lm2 = vp2 * vp2 / (0.01 * d.im2 * w * sph);
  const double lm3 = d.v2 * d.v2 / (0.01 * d.im3 * w * sph);
  const double zb1 = vp1 * vp1 / sph, zb2 = vp2 * vp2 / sph;
  const double m12 = (1.0 - d.x12 * zb1 / (2.0 * w * lm1)) * std::sqrt(lm1 * lm2);
  const double m13 = (1.0 - d.x13 * zb1 / (2.0 * w * lm1)) * std::sqrt(lm1 * lm3);
  const double m23 = (1.0 - d.x23 * zb2 / (2.0 * w * lm2)) * std::sqrt(lm2 * lm3);
  double L[9][9] = {};
  for (int k = 0; k < 3; ++k) {
    L[k][k] = lm1;
    L[k + 3][k + 3] = lm3;
    L[k + 6][k + 6] = lm2;
    L[k][k + 3] = L[k + 3][k] = m13;
    L[k][k + 6] = L[k + 6][k] = m12;
    L[k + 3][k + 6] = L[k + 6][k + 3] = m23;
  }
  // i9 = -(i7 + i8): column 9 folds into columns 7 and 8, and the voltage
  // equations of coils 7 and 8 are taken less that of coil 9.
  std::vector<double> t(64);
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 8; ++b) {
      const double col = b < 6 ? L[a][b] : L[a][b] - L[a][8];
      const double col9 = b < 6 ? L[8][b] : L[8][b] - L[8][8];
      t[a * 8 + b] = a < 6 ? col : col - col9;
    }
  return t;
}

TEST_F(SvcSetup, ConstantsBranchesAndRows) {
  SvcData d;
  d.x13 = 0.12;
  d.x23 = 0.05;
  CallSvc(d);
  // Values worked from the ratings.
  EXPECT_TRUE(near_rel(Slot(1), 0.027278520626178502, 1e-15));  // reactor inductance
  EXPECT_TRUE(near_rel(Slot(6), 5.2760242326878625e-5, 1e-15));  // one stage, farad
  EXPECT_TRUE(near_rel(GEQ(1, 1), 1.7816215426785217e-4, 1e-15));
  EXPECT_TRUE(near_rel(GEQ(3, 1), 1.7816215426785217e-4, 1e-15));
  EXPECT_TRUE(near_rel(GEQ(4, 1), 2.571917235703355e-4, 1e-14));
  EXPECT_TRUE(near_rel(GEQ(6, 1), 2.571917235703355e-4, 1e-14));
  EXPECT_TRUE(DEFRDBR(2, 1));
  EXPECT_FALSE(DEFRDBR(5, 1));
  EXPECT_EQ(NRTCF, 1 + 131);
  EXPECT_EQ(NRTCI, 1 + 4);
  EXPECT_EQ(RTCI(1), 4);
  EXPECT_EQ(RTCI(2), 0);
  EXPECT_EQ(RTCI(3), 4);
  EXPECT_EQ(RTCI(4), 4);
  EXPECT_DOUBLE_EQ(Slot(3), 0.01e-6);
  // The residual capacitance: 5 % of a stage when QC0 gives less.
  EXPECT_DOUBLE_EQ(Slot(7), 0.05 * Slot(6));
  // The reactor map: 1/LTCR at its places.
  const double g = 1.0 / Slot(1);
  const double gl[6] = {g, 0.0, 0.0, g, -g, -g};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Slot(73 + k), gl[k]);
  EXPECT_DOUBLE_EQ(Slot(121), std::sqrt(3.0) * 100.0 / 230.0);
  EXPECT_EQ(Slot(130), 230.0);
  EXPECT_EQ(Slot(131), 60.0);

  // The stored inverse times the reduced matrix is the identity.
  const std::vector<double> t = ReducedT(d);
  double worst = 0.0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      double s = 0.0, scale = 0.0;
      for (int k = 0; k < 8; ++k) {
        s += Slot(9 + 8 * i + k) * t[k * 8 + j];
        scale += std::fabs(Slot(9 + 8 * i + k) * t[k * 8 + j]);
      }
      worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)) / scale);
    }
  EXPECT_LT(worst, 1e-9);
  // D is the inverse applied to the low-voltage map: column 1 of D is
  // column 4 less column 6 of the inverse; column 4 is minus columns 7 and 8.
  for (int i = 0; i < 8; ++i) {
    const double gi4 = Slot(9 + 8 * i + 3), gi6 = Slot(9 + 8 * i + 5);
    const double gi7 = Slot(9 + 8 * i + 6), gi8 = Slot(9 + 8 * i + 7);
    EXPECT_DOUBLE_EQ(Slot(79 + 4 * i), gi4 - gi6);
    EXPECT_DOUBLE_EQ(Slot(79 + 4 * i + 3), -gi7 - gi8);
  }

  // Rows: the three damping branches, then the shunt and the terminals.
  ASSERT_EQ(NHARM, 7);
  const std::int32_t kinds[7] = {9, 9, 9, 6, 9, 9, 9};
  for (int r = 0; r < 7; ++r) EXPECT_EQ(IHARM(r + 1, 1), kinds[r]) << "row " << r + 1;
  EXPECT_EQ(IHARM(1, 2), 4);
  EXPECT_EQ(IHARM(4, 2), 1);
  EXPECT_EQ(IHARM(4, 3), 2);
  EXPECT_EQ(IHARM(4, 4), 3);
  EXPECT_EQ(IHARM(4, 8), 1);
  EXPECT_EQ(IHARM(7, 2), 3);
  EXPECT_EQ(RHARM(4, 2), 0.0);  // GSH 0: no shunt resistance
  // Primary-to-tertiary leakage inductance: X13 on the primary base.
  const double zb1 = 230.0 * 230.0 / 100.0;
  EXPECT_TRUE(near_rel(RHARM(4, 1), 0.12 * zb1 / (kTwoPi * 60.0), 1e-12));
}

TEST_F(SvcSetup, ShuntConductanceAndUnitsInParallel) {
  SvcData d;
  d.gsh = 0.002;
  d.npar = 2.0;
  CallSvc(d);
  const double gc = 5.0 * kTwoPi * 60.0 * 50e-6 / (230.0 * 230.0 / 100.0);
  EXPECT_TRUE(near_rel(GEQ(2, 1), (0.002 + gc) * 2.0, 1e-14));
  EXPECT_DOUBLE_EQ(RHARM(4, 2), 1.0 / (0.002 * 2.0));
  // A second compensator takes the next slices.
  SetUp();
  CallSvc(d);
  d.br1 = 1;
  CallSvc(d);
  EXPECT_EQ(NRTCF, 1 + 2 * 131);
  EXPECT_EQ(NRTCI, 1 + 2 * 4);
  EXPECT_EQ(RTCI(5), 4);
}

// Stage limits: the caller's values are corrected with a warning.
TEST_F(SvcSetup, StageLimits) {
  struct Row {
    std::int32_t ncap, nc0, ncap_after, nc0_after;
    bool warn_ncap, warn_nc0;
  };
  const Row rows[] = {
      {12, 0, 10, 0, true, false},
      {12, 11, 10, 10, true, true},
      {3, 4, 3, 3, false, true},
      {3, 3, 3, 3, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("NCAP " + std::to_string(r.ncap) + " NC0 " + std::to_string(r.nc0));
    SetUp();
    SvcData d;
    d.ncap = r.ncap;
    d.nc0 = r.nc0;
    const Stop s = capture_stop([&] { CallSvc(d); });
    EXPECT_FALSE(s.stopped);
    EXPECT_EQ(d.ncap, r.ncap_after);
    EXPECT_EQ(d.nc0, r.nc0_after);
    EXPECT_EQ(RTCI(1), r.ncap_after);
    EXPECT_EQ(RTCI(2), r.nc0_after);
    EXPECT_EQ(s.has(" ***WARN*** The maximum number of capacitor stages is reset to 10"), r.warn_ncap);
    EXPECT_EQ(s.has(" ***WARN*** The initial number of capacitor stages entered reset to the maximum"), r.warn_nc0);
    // The stage capacitance is that of the NCAP given, before the limit.
    const double cst = 1.0 / (6e-6 * 13.8 * 13.8 * kTwoPi * 60.0 * r.ncap * (0.1 / 100.0 + 1.0 / 100.0));
    EXPECT_TRUE(near_rel(RTCF(6), cst * 1e-6, 1e-14));
  }
}

TEST_F(SvcSetup, ValveResistances) {
  SvcData d;
  d.roff = d.ron;
  const Stop s = capture_stop([&] { CallSvc(d); });
  EXPECT_TRUE(s.stopped);
  EXPECT_TRUE(s.has(" ***ERROR** On resistance must be less than Off resistance"));
  EXPECT_TRUE(s.has("ERROR: Abnormal termination of KALVO by SVC"));
  SetUp();
  d.ron = 0.01;
  d.roff = 1e6;
  EXPECT_FALSE(capture_stop([&] { CallSvc(d); }).stopped);
}

// Data that would give infinite or undefined constants is refused, each
// fault reported before the one stop.
TEST_F(SvcSetup, RefusedData) {
  struct Row {
    const char* what;
    void (*spoil)(SvcData&);
    const char* text;
  };
  const Row rows[] = {
      {"SMVA 0", [](SvcData& d) { d.smva = 0.0; }, "Transformer rating SMVA must be greater than zero (given 0)"},
      {"V1 < 0", [](SvcData& d) { d.v1 = -230.0; }, "Primary voltage V1 must be greater than zero (given -230)"},
      {"V2 0", [](SvcData& d) { d.v2 = 0.0; }, "Secondary voltage V2 must be greater than zero"},
      {"IM1 0", [](SvcData& d) { d.im1 = 0.0; }, "Magnetising current IM1 must be greater than zero"},
      {"IM2 0", [](SvcData& d) { d.im2 = 0.0; }, "Magnetising current IM2 must be greater than zero"},
      {"IM3 < 0", [](SvcData& d) { d.im3 = -1.0; }, "Magnetising current IM3 must be greater than zero"},
      {"FREQ 0", [](SvcData& d) { d.freq = 0.0; }, "Frequency FREQ must be greater than zero"},
      {"QL 0", [](SvcData& d) { d.ql = 0.0; }, "Reactor rating QL must be greater than zero"},
      {"QC < 0", [](SvcData& d) { d.qc = -5.0; }, "Capacitor rating QC must be greater than zero"},
      {"CSNUB 0", [](SvcData& d) { d.csnub = 0.0; }, "Snubber capacitance CSNUB must be greater than zero"},
      {"RON 0", [](SvcData& d) { d.ron = 0.0; }, "Valve on resistance RON must be greater than zero"},
      {"RDIS < 0", [](SvcData& d) { d.rdis = -1.0; }, "Discharge resistance RDIS must be greater than zero"},
      {"NSUB 0", [](SvcData& d) { d.nsub = 0; }, "Number of sub-steps NSUB must be at least 1 (given 0)"},
      {"NCAP 0", [](SvcData& d) { d.ncap = 0; }, "Number of capacitor stages NCAP must be at least 1 (given 0)"},
      {"NC0 < 0", [](SvcData& d) { d.nc0 = -1; }, "Initial number of capacitor stages NC0 must not be negative"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    SvcData d;
    r.spoil(d);
    const Stop s = capture_stop([&] { CallSvc(d); });
    EXPECT_TRUE(s.stopped);
    EXPECT_TRUE(s.has(std::string(" ***ERROR** ") + r.text)) << s.out;
    EXPECT_TRUE(s.has("ERROR: Abnormal termination of KALVO by SVC"));
    EXPECT_EQ(NRTCF, 1);
    EXPECT_EQ(NHARM, 0);
  }
  // Two faults, two reports, one stop.
  SetUp();
  SvcData d;
  d.smva = 0.0;
  d.qc = 0.0;
  const Stop s = capture_stop([&] { CallSvc(d); });
  EXPECT_TRUE(s.has("SMVA must be"));
  EXPECT_TRUE(s.has("QC must be"));
}

TEST_F(SvcSetup, TerminalBranchMustBeSwitched) {
  SvcData d;
  d.br2 = 5;  // a damping branch: an ordinary R-C branch
  const Stop s = capture_stop([&] { CallSvc(d); });
  EXPECT_TRUE(s.stopped);
  EXPECT_TRUE(s.has(" ***ERROR** Terminal branch 5 of subsystem 1 must be a switched branch (code D)"));
  EXPECT_TRUE(s.has("ERROR: Abnormal termination of KALVO by SVC"));
  EXPECT_EQ(NHARM, 0);  // stopped before any branch was defined
  // A branch that does not exist.
  SetUp();
  d.br2 = 9;
  const Stop t = capture_stop([&] { CallSvc(d); });
  EXPECT_TRUE(t.stopped);
  EXPECT_TRUE(t.has("ERROR: Abnormal termination of KALVO by SVC"));
}

// A transformer whose three windings are perfectly coupled, with equal
// self inductances: its inductance matrix is singular and is refused.
TEST_F(SvcSetup, SingularTransformerIsRefused) {
  SvcData d;
  d.v2 = d.v1;
  d.x12 = d.x13 = d.x23 = 0.0;
  // The tertiary's magnetising current that makes its self inductance equal
  // to the primary's to the last bit (its coil sees the line voltage).
  const double w = kTwoPi * d.freq, sph = d.smva / 3.0;
  const double vp = d.v1 * 0.577350269189626;
  const double lm1 = vp * vp / (0.01 * d.im1 * w * sph);
  double lo = 3.0 * d.im1, hi = lo;
  bool found = false;
  for (int k = 0; k < 2000 && !found; ++k) {
    for (double up : {lo, hi}) {
      if (!found && d.v2 * d.v2 / (0.01 * up * w * sph) == lm1) {
        d.im3 = up;
        found = true;
      }
    }
    lo = std::nextafter(lo, 0.0);
    hi = std::nextafter(hi, 10.0);
  }
  ASSERT_TRUE(found);
  const Stop s = capture_stop([&] { CallSvc(d); });
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(MATDET, 0.0);
  EXPECT_TRUE(s.has(" ***ERROR** The transformer's inductance matrix is singular"));
  EXPECT_TRUE(s.has("ERROR: Abnormal termination of KALVO by SVC"));
}

// ---- susceptance constants ----

class SvcAlloc : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    begin_case({.nodes = 1, .branches = 1, .stor = 16}, 50e-6);
    end_case();
    RESET_POINTERS_FULL();
  }
};

TEST_F(SvcAlloc, ConstantsAndConversion) {
  // NCAP 4, XT 0.1, VSQ 1, QL 2, QC -4 (only magnitudes count):
  // BT = -10, BL = -1/(0.5 - 0.1) = -2.5, BC = 1/((0.25 + 0.1) 4) = 5/7.
  SVCALLOC(4, 0.1, 1.0, 2.0, -4.0);
  EXPECT_EQ(NRTCF, 4);
  EXPECT_DOUBLE_EQ(RTCF(1), -10.0);
  EXPECT_DOUBLE_EQ(RTCF(2), -2.5);
  EXPECT_DOUBLE_EQ(RTCF(3), 5.0 / 7.0);
  // B = 1 with N = 2: N BC = 10/7; (1 - (8/7)(10/7)) / (1 + (5/14)/10)
  // = (-31/49) / (29/28) = -868/1421.
  RESET_POINTERS_FULL();
  double btcr = 0.0, bl = 0.0;
  const double r = SVCALLOC_RUN(1.0, 2.0, btcr, bl);
  EXPECT_TRUE(near_rel(r, -868.0 / 1421.0, 1e-14));
  EXPECT_EQ(btcr, r);
  EXPECT_DOUBLE_EQ(bl, -2.5);
  EXPECT_EQ(NRTCF, 4);
  // No stage in service: B / (1 - BL/BT).
  EXPECT_TRUE(near_rel(SVC_TCR_SUSC(0.3, 0.0, 5.0 / 7.0, -10.0, -2.5), 0.3 / (1.0 - 0.25), 1e-15));
  EXPECT_EQ(NRTCF, 4);
}

TEST_F(SvcAlloc, FaultsReportedBeforeOneStop) {
  struct Row {
    std::int32_t ncap;
    double xt, ql, qc;
    std::vector<std::string> reports;
  };
  const Row rows[] = {
      {0, 0.1, 2.0, 4.0, {"Unrealistic number of capacitor stages", "Unrealistic capacitive reactive power"}},
      {4, -0.1, 2.0, 4.0, {"Unrealistic transformer leakage reactance"}},
      {4, 1e-21, 2.0, 4.0, {"Unrealistic transformer leakage reactance"}},
      {4, 0.1, 0.0, 0.0, {"Unrealistic inductive reactive power", "Unrealistic capacitive reactive power"}},
      {-2, 0.0, 1e-21, 4.0,
       {"Unrealistic number of capacitor stages", "Unrealistic transformer leakage reactance",
        "Unrealistic inductive reactive power"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("NCAP " + std::to_string(r.ncap));
    SetUp();
    const Stop s = capture_stop([&] { SVCALLOC(r.ncap, r.xt, 1.0, r.ql, r.qc); });
    EXPECT_TRUE(s.stopped);
    const auto lines = test::SplitLines(s.out);
    int errors = 0;
    for (const auto& l : lines) errors += l.rfind(" ***ERROR** ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(errors, static_cast<int>(r.reports.size())) << s.out;
    for (const auto& t : r.reports) EXPECT_TRUE(s.has(" ***ERROR** " + t)) << t;
    int banners = 0;
    for (const auto& l : lines) banners += l.find("Abnormal termination of KALVO by SVCALLOC") != std::string::npos;
    EXPECT_EQ(banners, 1);
    EXPECT_EQ(NRTCF, 1);
  }
}

}  // namespace
}  // namespace kalvo::nettest
