// Frequency-dependent lines read with the case: the expansion of real
// pole-zero fits, the constants of complex fits, poles at infinity, the
// recursion constants of the phase domain, the running storage of both
// families, and the data errors, each against values worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "lines/fredep.hpp"
#include "network/neighbours.hpp"
#include "lines/frephase.hpp"
#include "tests/common/counting_new.hpp"
#include "tests/input/case_read_util.hpp"
#include "tests/lines/line_input_fixture.hpp"

namespace kalvo {
namespace {

using C = std::complex<double>;
constexpr double kDt = 5.0e-5;

// Two subsystems of three nodes on one page: local nodes 1-3 are nodes 1-3
// of subsystem 1, local nodes 4-6 nodes 1-3 of subsystem 2.
std::string Map() {
  return "DIMENSIONS:\n"
         " NODES = 3\n SUBSYS = 2\n NNODES = 12\n SUBSYSPAGE = 4\n OGBS = 1\n CSCS = 4\n CSCR = 4\n"
         "PARAMETERS:\n"
         "TIME_STEP = 5.0E-5\nPRINT_STEP = 5.0E-5\nFINISH_TIME = 1.0E-3\n"
         "SUBSYSDIM:\n2 3 3\nSUBS:\n2 1 2\n"
         "MAP: p.dta\n0 6 1 2 3 1 2 3\n0 2 1 1 1 2 2 2\n0 0\nENDCASE:\n";
}

// A header entry of n conductors from subsystem 1 (local nodes 1..n) to
// subsystem 2 (local nodes 4..), its data in the file named.
std::string Header(int n, const std::string& file) {
  std::string e1 = "1", e2 = "2";
  for (int c = 1; c <= n; ++c) {
    e1.append(" ").append(std::to_string(c));
    e2.append(" ").append(std::to_string(3 + c));
  }
  return "ORVEN Line Constants\n" + std::to_string(n) + " 0\n" + e1 + " 1 0 1 0\n" + e2 +
         " 1 0 1 0\nTLINE-INPUT-DATA x.tli\nTLINE-OUTPUT-DATA " + file + "\n";
}

// A one-conductor phase-domain file.
std::string PhaseFile(const std::string& options, const std::string& column, const std::string& d,
                      const std::string& delay, const std::string& group, const std::string& residues) {
  return "FRE-PHASE\n" + options + "Admittance Yc\nfitted by columns\n1\nPer column\n" + column + d +
         "\nPropagation\ndelay groups\n1\nDelays\n" + delay + "\nPoles\n" + group + "Residues\n" + residues;
}

using test::HasRun;

class FdInput : public test::LineInputTest {
 protected:
  test::Captured Read(const std::string& page, const std::vector<std::pair<std::string, std::string>>& files = {}) {
    return ReadFiles(Map(), page, files);
  }
};

// An inline line whose surge impedance is 400 (1 + s/10)/(1 + s/20) and
// whose propagation fit has 3 zeros and 3 poles, the third pole at
// infinity. The expansion by hand: the factored gain 400 * 20/10 = 800, the
// residue 800 (10 - 20) = -8000, the constant 800 * 10/20 + 8000/20 = 800;
// with c = -8000 (1 - exp(-20 dt))/20 = -0.39980006665, the modal
// conductance 1/(800 + c) = 1.25062499994792e-3. The propagation fit keeps
// 2 poles (1000, 2000) and 1 zero (100): gain 1 * 1000 * 2000/100 = 20000,
// residues 20000 (100 - 1000)/(2000 - 1000) = -18000 and 20000 (100 -
// 2000)/(1000 - 2000) = 38000, no constant term.
TEST_F(FdInput, RealFitsAreExpandedIntoPoleTerms) {
  const std::string line =
      "FRE-DEP 1 0 1 2\n"
      "C the one mode: nodes and travel time\n"
      "1 4 1.0\n"
      "1 1 400.0\n10.0\n20.0\n"
      "3 3 1.0\n100.0 200.0 300.0\n1000.0 2000.0 1.0E15\n"
      "0 0 1.0\n";
  const test::Captured c = Read("TLINES:\n" + line);
  ASSERT_FALSE(c.stopped) << c.all();
  ASSERT_EQ(NTLINES, 1);
  EXPECT_EQ(TLBASIC4(1), 1);
  EXPECT_EQ(LINETAB(1, 1), 1);
  EXPECT_EQ(TLNCOND(1), 1);
  EXPECT_EQ(TLMODEI4(1), 1);
  EXPECT_EQ(TLMODEI3(1), 1);
  EXPECT_EQ(TLTAUSTEP(1), 20);
  EXPECT_TRUE(test::Close(TLMODER8(1), 1.25062499994792e-3, 1e-12));
  EXPECT_TRUE(test::Close(TLZRC1(1).real(), -0.39980006665, 1e-10));
  EXPECT_EQ(TLMODEI1(1), 1);
  EXPECT_EQ(TLMODEI2(1), 2);
  EXPECT_EQ(TLMODER7(1), 0.0);
  const double p[2] = {1000.0, 2000.0};
  const double r[2] = {-18000.0, 38000.0};
  for (int u = 0; u < 2; ++u) {
    SCOPED_TRACE(u);
    const double a = std::exp(-p[u] * kDt);
    const double q = (1.0 - a) / (p[u] * kDt);
    EXPECT_TRUE(test::Close(TLPRC3(u + 1).real(), a));
    EXPECT_TRUE(test::Close(TLPRC4(u + 1).real(), r[u] / p[u] * (1.0 - q)));
    EXPECT_TRUE(test::Close(TLPRC5(u + 1).real(), r[u] / p[u] * (q - a)));
    // A constant input: the exact response (r/p)(1 - a) over one step.
    EXPECT_TRUE(test::Close((TLPRC4(u + 1) + TLPRC5(u + 1)).real(), r[u] / p[u] * (1.0 - a), 1e-10));
    EXPECT_EQ(TLPRC4(u + 1).imag(), 0.0);
  }
  EXPECT_EQ(TI(1), 1.0);
  EXPECT_EQ(TLTRI(1), 0);
  // The scan sized the work vectors by the largest count as written; the
  // input stored the poles it kept.
  EXPECT_EQ(ND(nd::MAXPOLES), 3);
  EXPECT_EQ(NSURGEPOLES, 1);
  EXPECT_EQ(NATTPOLES, 2);
  // The stamp: G at both ends, the ends not coupled.
  EXPECT_TRUE(test::Close(GETGM(1)(1, 1), TLMODER8(1)));
  EXPECT_TRUE(test::Close(GETGM(2)(1, 1), TLMODER8(1)));

  // The expansion on its own, on the work vectors the case allocated.
  struct Row {
    std::vector<double> z, p;
    double k, gain, k0;
    std::vector<double> r;
  };
  const std::vector<Row> rows = {
      {{10.0}, {20.0}, 400.0, 800.0, 800.0, {-8000.0}},
      // 1/((1 + s)(1 + s/3)) = 3/((s + 1)(s + 3)) = 1.5/(s + 1) - 1.5/(s + 3).
      {{}, {1.0, 3.0}, 1.0, 3.0, 0.0, {1.5, -1.5}},
      {{}, {}, 5.0, 5.0, 5.0, {}},
  };
  for (const Row& row : rows) {
    std::int32_t nz = static_cast<std::int32_t>(row.z.size());
    std::int32_t np = static_cast<std::int32_t>(row.p.size());
    for (std::size_t i = 0; i < row.z.size(); ++i) TLPZW1(static_cast<int>(i) + 1) = row.z[i];
    for (std::size_t i = 0; i < row.p.size(); ++i) TLPZW2(static_cast<int>(i) + 1) = row.p[i];
    double k = row.k, k0 = -1.0;
    std::int32_t flag = 1;
    PZEXPAND(nz, np, k, k0, flag);
    EXPECT_TRUE(test::Close(k, row.gain));
    EXPECT_TRUE(test::Close(k0, row.k0)) << k0;
    for (std::size_t i = 0; i < row.r.size(); ++i) EXPECT_TRUE(test::Close(TLPZW3(static_cast<int>(i) + 1), row.r[i]));
  }
  // Cutting counts at infinity: a propagation fit keeps one zero fewer
  // than its poles, the other fits as many zeros as poles.
  struct Cut {
    std::vector<double> z, p;
    bool propagation;
    int nz, np;
  };
  const std::vector<Cut> cuts = {
      {{100.0, 200.0, 300.0}, {1000.0, 2000.0, 1e15}, true, 1, 2},
      {{100.0, 200.0, 300.0}, {1000.0, 2000.0, 1e15}, false, 2, 2},
      {{100.0, 1e15}, {1000.0, 2000.0, 3000.0}, true, 1, 2},
      {{100.0, 1e15}, {1000.0, 2000.0, 3000.0}, false, 2, 2},
      {{}, {1e15}, true, 0, 0},
  };
  for (const Cut& cut : cuts) {
    std::int32_t nz = static_cast<std::int32_t>(cut.z.size());
    std::int32_t np = static_cast<std::int32_t>(cut.p.size());
    for (std::size_t i = 0; i < cut.z.size(); ++i) TLPZW1(static_cast<int>(i) + 1) = cut.z[i];
    for (std::size_t i = 0; i < cut.p.size(); ++i) TLPZW2(static_cast<int>(i) + 1) = cut.p[i];
    lines::normalise_fit(nz, np, cut.propagation);
    EXPECT_EQ(nz, cut.nz);
    EXPECT_EQ(np, cut.np);
  }
}

// The header form gives poles and residues; a pole read as -2000 is the
// decay rate 2000. A surge fit without poles is its constant (1/k0); with
// the pole 50 + 1e5/(s + 2000): G = 1/(50 + 1e5 (1 - exp(-0.1))/2000).
TEST_F(FdInput, ComplexFitsUseTheNegatedPoles) {
  const std::string file =
      "FRE-DEP 2 0 0 0\n"
      "0 0 1.0\n"
      "0 250.0 0.0\n"
      "0 1.0 0.0\n"
      "0 1.0 0.0\n0 1.0 0.0\n"
      "0 0 1.0\n"
      "1 50.0 0.0\n-2000.0\n0.0\n1.0E5\n0.0\n"
      "2 0.5 0.0\n-1000.0 -1000.0\n300.0 -300.0\n20.0 20.0\n5.0 -5.0\n"
      "0 1.0 0.0\n0 -1.0 0.0\n";
  const test::Captured c = Read("TLINES:\n" + Header(2, "fd.tlo"), {{"fd.tlo", file}});
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(test::Close(TLMODER8(1), 1.0 / 250.0));
  EXPECT_TRUE(test::Close(TLMODER8(2), 1.0 / (50.0 + 1.0e5 * (1.0 - std::exp(-0.1)) / 2000.0)));
  EXPECT_EQ(TLMODEI1(1), 0);
  EXPECT_EQ(TLMODEI1(2), 1);
  EXPECT_EQ(TLMODER7(2), 0.5);
  // A conjugate pair: decay rates 1000 -+ 300j, residues 20 +- 5j.
  ASSERT_EQ(TLMODEI2(2), 2);
  const C pole(1000.0, -300.0), residue(20.0, 5.0);
  const C a = std::exp(-pole * kDt);
  const C q = (1.0 - a) / (pole * kDt);
  EXPECT_TRUE(test::Close(TLPRC3(1).real(), a.real()));
  EXPECT_TRUE(test::Close(TLPRC3(1).imag(), a.imag()));
  EXPECT_TRUE(test::Close(TLPRC4(1).imag(), (residue / pole * (1.0 - q)).imag()));
  EXPECT_TRUE(test::Close(TLPRC4(2).imag(), -TLPRC4(1).imag()));
  // Transformation: the constant terms, element (mode, conductor).
  EXPECT_EQ(TI(1), 1.0);
  EXPECT_EQ(TI(2), 1.0);
  EXPECT_EQ(TI(3), 1.0);
  EXPECT_EQ(TI(4), -1.0);
  EXPECT_EQ(NNUMMODES, 2);
  EXPECT_EQ(NTRANSFORMS, 4);
  EXPECT_EQ(NSURGEPOLES, 1);
  EXPECT_EQ(NATTPOLES, 2);
}

// The recursion constants of a pole term: the two weights of a step add up
// to the exact response to a constant input, (1 - a)/p; a delay fraction
// within 0.01 of a whole step is taken as whole, others split the step (the
// factor is still that of a whole step, and a constant input still settles
// at 1/p of the residue).
TEST(PhaseDomainConstants, StepWeightsAndSplitSteps) {
  for (const C p : {C(2000.0, 0.0), C(1000.0, 300.0), C(1.0e6, -2.0e5)}) {
    SCOPED_TRACE(p.real());
    const lines::StepWeights w = lines::step_weights(p, kDt);
    const C a = std::exp(-p * kDt);
    const C sum = w.now + w.old;
    const C want = (1.0 - a) / p;
    EXPECT_NEAR(sum.real(), want.real(), 1e-12 * std::abs(want));
    EXPECT_NEAR(sum.imag(), want.imag(), 1e-12 * std::abs(want));
    const lines::PropagationWeights whole = lines::propagation_weights(p, 0.0, kDt);
    for (double f : {0.995, 0.005, 0.01, 0.99}) {
      const lines::PropagationWeights x = lines::propagation_weights(p, f, kDt);
      EXPECT_EQ(x.pole5, whole.pole5) << f;
      EXPECT_EQ(x.pole1, whole.pole1) << f;
      EXPECT_EQ(x.pole2, C{}) << f;
      EXPECT_EQ(x.now, whole.now) << f;
    }
    EXPECT_EQ(whole.pole1, w.old + a * w.now);
    const lines::PropagationWeights half = lines::propagation_weights(p, 0.5, kDt);
    EXPECT_NEAR(std::abs(half.pole5 - a), 0.0, 1e-15);
    EXPECT_NE(half.pole2, C{});
    // A constant input held for ever: the term settles at r/p, split or not.
    for (const lines::PropagationWeights& x : {whole, half}) {
      const C settled = (x.pole1 + x.pole2) / (1.0 - x.pole5) + x.now;
      EXPECT_NEAR(std::abs(settled - 1.0 / p), 0.0, 1e-10 / std::abs(p));
    }
  }
}

// Poles at infinity fold into the constant terms as Re(residue / pole) of
// the pole as stored (the negated file value): the file pole (-1e15, 0)
// with residue (1e15, 0) adds +1. Given before a finite pole, the list is
// compacted so that the finite pole is the one used.
TEST_F(FdInput, PolesAtInfinityFoldIntoTheConstants) {
  const std::string file = PhaseFile("", "2\n-1.0E15\n0.0\n1.0E15\n0.0\n-2000.0\n0.0\n10.0\n0.0\n", "0.01", "1.0E-3",
                                     "2\n-1.0E15\n0.0\n-1000.0\n0.0\n", "1.0E15\n0.0\n500.0\n0.0\n");
  const test::Captured c = Read("TLINES:\n" + Header(1, "fp.tlo"), {{"fp.tlo", file}});
  ASSERT_FALSE(c.stopped) << c.all();
  ASSERT_EQ(NTLINES_PH, 1);
  EXPECT_EQ(LINETAB(1, 1), 2);
  EXPECT_EQ(PHNODE2(1), 1);
  EXPECT_EQ(PHNODE1(1), 1);
  EXPECT_EQ(PHI2(1, 1), 1);
  const double a = std::exp(-2000.0 * kDt);
  const double now = (1.0 - (1.0 - a) / (2000.0 * kDt)) / 2000.0;
  const double old = ((1.0 - a) / (2000.0 * kDt) - a) / 2000.0;
  EXPECT_TRUE(test::Close(PHPOLE6(1, 1, 1).real(), a));
  EXPECT_TRUE(test::Close(PHMAT3(1, 1, 1), 1.01 + 10.0 * now));
  EXPECT_TRUE(test::Close(PHYCSERC(1).real(), 10.0 * (old + a * now)));
  // G is stamped at both ends and kept for the line-end currents.
  EXPECT_TRUE(test::Close(GETGM(1)(1, 1), PHMAT3(1, 1, 1)));
  EXPECT_TRUE(test::Close(GETGM(2)(1, 1), PHMAT3(1, 1, 1)));
  EXPECT_EQ(LINEMAT(1, 1, 1), PHMAT3(1, 1, 1));
  // The group: one finite pole 1000, its residue 500; the constant 1 plus
  // the instantaneous weight of the pole.
  const double ag = std::exp(-1000.0 * kDt);
  const double nowg = (1.0 - (1.0 - ag) / (1000.0 * kDt)) / 1000.0;
  const double oldg = ((1.0 - ag) / (1000.0 * kDt) - ag) / 1000.0;
  EXPECT_EQ(PHI1(1, 1), 1);
  EXPECT_EQ(PHHSERC(1), C(500.0, 0.0));
  EXPECT_TRUE(test::Close(PHPROP(1), 1.0 + 500.0 * nowg));
  EXPECT_TRUE(test::Close(PHPOLE5(1, 1, 1).real(), ag));
  EXPECT_TRUE(test::Close(PHPOLE1(1, 1, 1).real(), oldg + ag * nowg));
  EXPECT_EQ(PHPOLE2(1, 1, 1), C{});
  EXPECT_EQ(PHI4(1, 1), 20);
  EXPECT_EQ(PHR5(1, 1), 0.0);
  EXPECT_EQ(PHBASIC6(1), 20);
  EXPECT_EQ(PHI3(1, 1), 2);
  EXPECT_EQ(PHBASIC4(1), 0);
  EXPECT_EQ(lines::NPHYCSERC(), 1);
  EXPECT_EQ(lines::NPHHSERC(), 1);
  EXPECT_EQ(lines::NPHPROP(), 1);
  EXPECT_EQ(NPHSIZE, 1);
}

// One step of a two-conductor phase-domain line from rest, with end 1 at
// 1.0 on both conductors and end 2 at 0. The admittance has a pole in
// column 2 with a residue in row 1 only: G(1, 2) = 10 new, and the history
// of conductor 1 is driven by the voltage of conductor 2, -10 (old + a
// new). The propagation, one step of delay, has only element (1, 2), a
// constant 1: the wave leaving conductor 1 at end 1 (its current G v)
// arrives at conductor 2 of end 2 in the same step and doubles there.
TEST_F(FdInput, PhaseDomainStepCouplesConductorsByRowAndColumn) {
  const std::string file =
      "FRE-PHASE\nAdmittance Yc\nfitted by columns\n2\nPer column\n"
      "0\n"
      "1\n-2000.0\n0.0\n10.0\n0.0\n0.0\n0.0\n"
      "0.01\n0.0\n0.0\n0.01\n"
      "Propagation\ndelay groups\n1\nDelays\n5.0E-5\nPoles\n1\n-1.0E15\n0.0\nResidues\n"
      "0.0\n0.0\n1.0E15\n0.0\n0.0\n0.0\n0.0\n0.0\n";
  const test::Captured c = Read("TLINES:\n" + Header(2, "fp2.tlo"), {{"fp2.tlo", file}});
  ASSERT_FALSE(c.stopped) << c.all();
  const double a = std::exp(-2000.0 * kDt);
  const double now = (1.0 - (1.0 - a) / (2000.0 * kDt)) / 2000.0;
  const double old = ((1.0 - a) / (2000.0 * kDt) - a) / 2000.0;
  EXPECT_TRUE(test::Close(PHMAT3(1, 2, 1), 10.0 * now));
  EXPECT_EQ(PHMAT3(2, 1, 1), 0.0);
  EXPECT_EQ(PHPROP(2), 1.0);  // row 1 (from conductor 1), column 2 (to conductor 2)
  EXPECT_EQ(PHPROP(3), 0.0);
  EXPECT_EQ(PHI4(1, 1), 1);
  VNODE(1, 1) = 1.0;
  VNODE(2, 1) = 1.0;
  TLINE_HIST();
  const double history1 = -10.0 * (old + a * now);
  const double arriving = 0.01 + 10.0 * now;  // G(1, 1) v1 + G(1, 2) v2
  EXPECT_TRUE(test::Close(CSRC(1, 1), history1));
  EXPECT_EQ(CSRC(2, 1), 0.0);
  EXPECT_EQ(CSRC(1, 2), 0.0);
  EXPECT_TRUE(test::Close(CSRC(2, 2), 2.0 * arriving));
  EXPECT_TRUE(test::Close(LINECUR(1, 1, 1), -history1));
  EXPECT_TRUE(test::Close(LINECUR(2, 2, 1), -2.0 * arriving));
  EXPECT_EQ(LINECUR(1, 2, 1), 0.0);
}

// The lines of each family find their poles, states, buffers and
// constants by running offsets over the lines before them: lines read after
// others step exactly as they do alone.
TEST_F(FdInput, LinesAfterOthersStepAsTheyDoAlone) {
  // A one-conductor header entry between local nodes a and b.
  auto header_at = [](int a, int b, const std::string& file) {
    std::string h = "ORVEN Line Constants\n1 0\n1 ";
    h.append(std::to_string(a)).append(" 1 0 1 0\n2 ").append(std::to_string(b));
    h.append(" 1 0 1 0\nTLINE-INPUT-DATA x.tli\nTLINE-OUTPUT-DATA ").append(file).append("\n");
    return h;
  };
  const std::string fd1 = "FRE-DEP 1 0 1 2\n1 4 0.3\n1 1 200.0\n40000.0\n20000.0\n0 2 1.0\n2000.0 7000.0\n0 0 1.0\n";
  const std::string fd2 = "FRE-DEP 1 0 1 2\n2 5 0.45\n1 1 300.0\n50000.0\n10000.0\n0 1 1.0\n3000.0\n0 0 1.0\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"ph1.tlo", PhaseFile("", "1\n-2000.0\n0.0\n10.0\n0.0\n", "0.01", "1.03E-3", "2\n-1000.0\n0.0\n-5000.0\n0.0\n",
                            "500.0\n0.0\n900.0\n0.0\n")},
      {"ph2.tlo", PhaseFile("", "2\n-3000.0\n0.0\n20.0\n0.0\n-8000.0\n0.0\n40.0\n0.0\n", "0.02", "0.7E-3",
                            "1\n-4000.0\n0.0\n", "700.0\n0.0\n")},
  };
  // Node 2 of both subsystems, step by step, and the line-end values.
  auto run = [&](const std::string& page) {
    SetUp();
    const test::Captured c = Read(page, files);
    EXPECT_FALSE(c.stopped) << c.all();
    std::vector<double> out;
    for (int k = 0; k < 60; ++k) {
      for (int n = 1; n <= 2; ++n) {
        VNODE(n, 1) = std::sin(0.1 * k + n);
        VNODE(n, 2) = 0.5 * std::cos(0.07 * k + n);
      }
      TLINE_HIST();
      out.push_back(CSRC(2, 1));
      out.push_back(CSRC(2, 2));
    }
    TearDown();
    return out;
  };
  const std::vector<double> together =
      run("TLINES:\n" + fd1 + header_at(1, 4, "ph1.tlo") + fd2 + header_at(2, 5, "ph2.tlo"));
  const std::vector<double> alone = run("TLINES:\n" + fd2 + header_at(2, 5, "ph2.tlo"));
  ASSERT_EQ(together.size(), alone.size());
  for (std::size_t k = 0; k < alone.size(); ++k) EXPECT_EQ(together[k], alone[k]) << k;
  EXPECT_NE(alone.back(), 0.0);
}

// The line histories of both families allocate nothing, step after step.
TEST_F(FdInput, LineStepsAllocateNothing) {
  const std::string phase = PhaseFile("", "1\n-2000.0\n0.0\n10.0\n0.0\n", "0.01", "1.03E-3",
                                      "2\n-1000.0\n0.0\n-5000.0\n0.0\n", "500.0\n0.0\n900.0\n0.0\n");
  const std::string modal = "FRE-DEP 1 0 1 2\n2 5 0.3\n1 1 200.0\n40000.0\n20000.0\n0 1 1.0\n2000.0\n0 0 1.0\n";
  const test::Captured c = Read("TLINES:\n" + Header(1, "fp.tlo") + modal, {{"fp.tlo", phase}});
  ASSERT_FALSE(c.stopped) << c.all();
  ASSERT_EQ(NTLINES, 1);
  ASSERT_EQ(NTLINES_PH, 1);
  VNODE(1, 1) = 1.0;
  VNODE(2, 1) = 0.5;
  const long before = test::g_allocations;
  for (int k = 0; k < 50; ++k) {
    TLINE_HIST();
    TLINE_ENDS();
  }
  EXPECT_EQ(test::g_allocations, before);
  // Both lines carried waves to their far ends.
  EXPECT_NE(CSRC(1, 2), 0.0);
  EXPECT_NE(CSRC(2, 2), 0.0);
}

// Two phase-domain lines in a case, read again by a later run: the second
// line's entries follow the first line's, and the later run fills the same
// slots (the counters restart with each run's case input). A delay of 20.6
// steps gives 20 and the fraction 0.6, split steps; with "NOINT" 21 and 0.
TEST_F(FdInput, PhaseDomainStorageRunsOnOverLinesAndRestartsPerRun) {
  const std::string one = PhaseFile("", "1\n-2000.0\n0.0\n10.0\n0.0\n", "0.01", "1.03E-3", "1\n-1000.0\n0.0\n",
                                    "500.0\n0.0\n");
  const std::string two = PhaseFile("NOINT\n", "1\n-3000.0\n0.0\n30.0\n0.0\n", "0.02", "1.03E-3",
                                    "1\n-4000.0\n0.0\n", "700.0\n0.0\n");
  const std::string page = "TLINES:\n" + Header(1, "one.tlo") + Header(1, "two.tlo");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    test::WriteFile(folder_.path() / "case.map", Map());
    test::WriteFile(folder_.path() / "p.dta", page + "ENDPAGE:\n");
    test::WriteFile(folder_.path() / "one.tlo", one);
    test::WriteFile(folder_.path() / "two.tlo", two);
    const test::Captured c = test::ReadCase("case.map", run, 2);
    ASSERT_FALSE(c.stopped) << c.all();
    ASSERT_EQ(NTLINES_PH, 2);
    EXPECT_EQ(lines::NPHYCSERC(), 2);
    EXPECT_EQ(lines::NPHHSERC(), 2);
    EXPECT_EQ(lines::PHHSERC0(), 1);
    EXPECT_EQ(lines::NPHPROP(), 2);
    EXPECT_EQ(PHHSERC(1), C(500.0, 0.0));
    EXPECT_EQ(PHHSERC(2), C(700.0, 0.0));
    const lines::StepWeights w = lines::step_weights(C(3000.0, 0.0), kDt);
    EXPECT_TRUE(test::Close(PHYCSERC(2).real(), 30.0 * (w.old.real() + std::exp(-3000.0 * kDt) * w.now.real())));
    EXPECT_EQ(PHI4(1, 1), 20);
    EXPECT_NEAR(PHR5(1, 1), 0.6, 1e-9);
    EXPECT_NE(PHPOLE2(1, 1, 1), C{});
    EXPECT_TRUE(test::Close(PHPOLE5(1, 1, 1).real(), std::exp(-1000.0 * kDt)));
    EXPECT_EQ(PHI4(2, 1), 21);
    EXPECT_EQ(PHR5(2, 1), 0.0);
    EXPECT_EQ(PHPOLE2(1, 1, 2), C{});
    EXPECT_EQ(LINETAB(2, 3), 1);  // the second line's conductors follow the first's
    EXPECT_EQ(NPHSIZE, 2);
  }
}

// A phase-domain line of infinite length reports none of its delays as
// short, and the scan does not count them: the short travel time of a
// Bergeron line of the same case is then the last one, and the summary of
// the case follows its report.
TEST_F(FdInput, InfiniteLengthPhaseLineReportsNoShortTravelTime) {
  const std::string file = PhaseFile("INFLENGTH\n", "0\n", "0.01", "1.0E-5", "0\n", "");
  const std::string page = "TLINES:\n" + Header(1, "fp.tlo") + "1 0 1 2 50.0 50.0 1.0 0.0 0.0 /\n1 4 0.045 100.0 0.0 0.0 1.0 /\n";
  const test::Captured c = Read(page, {{"fp.tlo", file}});
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_FALSE(c.has("'fp'"));
  EXPECT_TRUE(c.has("Time step is too large for the tline/cable ''"));
  EXPECT_TRUE(c.has(" Continuing with travel time(s) adjusted to one time step."));
  EXPECT_EQ(NTAUSHORT, 0);
  EXPECT_EQ(PHI4(1, 1), 1);
  EXPECT_EQ(PHR5(1, 1), 0.0);
}

// A finite phase-domain line with a delay below 0.8 step: its report uses
// the phase-domain summary words and stops the run.
TEST_F(FdInput, ShortPhaseDelayStops) {
  const std::string file = PhaseFile("", "0\n", "0.01", "1.0E-5", "0\n", "");
  const test::Captured c = Read("TLINES:\n" + Header(1, "fp.tlo"), {{"fp.tlo", file}});
  ASSERT_TRUE(c.stopped);
  EXPECT_TRUE(HasRun(c, {" ***WARN*** Time step is too large for the tline/cable 'fp'."}));
  EXPECT_TRUE(HasRun(c, {" ***ERROR** For better accuracy, make time step less than"}));
  EXPECT_TRUE(c.has(" ***ERROR** 1/10th of the shortest travel time which is 10."));
  EXPECT_TRUE(c.has(" ***ERROR**  Aborting due to time step being too large."));
}

// The data errors of the frequency-dependent bodies, each stopping the run
// with a message that names the line.
TEST_F(FdInput, DataErrorsNameTheLine) {
  struct Row {
    const char* what;
    std::string page;
    std::string file;
    std::vector<std::string> message;
    std::string routine = "DSLINT";  // the conductor-count report ends with catalogue message 37
  };
  const std::vector<Row> rows = {
      {"inline zeros beyond the work vectors",
       "TLINES:\nFRE-DEP 1 0 1 2\n1 4 1.0\n3 1 400.0\n10.0 20.0 30.0\n20.0\n0 0 1.0\n0 0 1.0\n", "",
       {" ***ERROR** Dimension exceeded: Line/Cable number 1 has more than",
        " ***ERROR** 1 zeros in a fitted function"}},
      {"equal poles", "TLINES:\nFRE-DEP 1 0 1 2\n1 4 1.0\n0 2 100.0\n50.0 50.0\n0 0 1.0\n0 0 1.0\n", "",
       {" ***ERROR** Invalid fitted data of Line/Cable number 1:",
        " ***ERROR** a pole term of the surge impedance is not finite (equal poles, or a zero or pole at 0 or on a "
        "pole)."}},
      {"a zero on a pole",
       "TLINES:\nFRE-DEP 1 0 1 2\n1 4 1.0\n1 1 100.0\n20.0\n20.0\n0 0 1.0\n0 0 1.0\n", "",
       {" ***ERROR** Invalid fitted data of Line/Cable number 1:",
        " ***ERROR** a pole term of the surge impedance is not finite (equal poles, or a zero or pole at 0 or on a "
        "pole)."}},
      {"modal conductor count", "TLINES:\n" + Header(1, "fd.tlo"),
       "FRE-DEP 2 0 0 0\n0 0 1.0\n0 100.0 0.0\n0 1.0 0.0\n0 1.0 0.0\n",
       {" Line/Cable Name: 'fd'", " ***********************************"}, "OUTMSG"},
      {"phase-domain conductor count", "TLINES:\n" + Header(1, "fd.tlo"),
       "FRE-PHASE\nx\nx\n2\nx\n0\n0\n0.01\n0.0\n0.0\n0.01\nx\nx\n0\nx\nx\nx\n",
       {" Line/Cable Name: 'fd'", " ***********************************"}, "OUTMSG"},
      {"phase-domain pole at 0", "TLINES:\n" + Header(1, "fd.tlo"),
       PhaseFile("", "1\n0.0\n0.0\n1.0\n0.0\n", "0.01", "1.0E-3", "0\n", ""),
       {" ***ERROR** Invalid fitted data of Line/Cable 'fd':",
        " ***ERROR** the characteristic admittance is not finite (equal poles, or a zero or pole at 0 or on a "
        "pole)."}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    std::vector<std::pair<std::string, std::string>> files;
    if (!r.file.empty()) files = {{"fd.tlo", r.file}};
    const test::Captured c = Read(r.page, files);
    ASSERT_TRUE(c.stopped) << c.all();
    EXPECT_EQ(test::ParseStop(c).routine, r.routine);
    EXPECT_TRUE(HasRun(c, r.message));
    TearDown();
  }
}

// A fit with more poles than the work vectors hold, met by a later run that
// keeps the first run's sizes: warning 276, the first poles are used, the
// values of the others are passed over and the next fit is read from its
// own line.
TEST_F(FdInput, TooManyPolesAreClippedAndTheRestPassedOver) {
  auto file = [](const std::string& surge) {
    return "FRE-DEP 1 0 0 0\n0 0 1.0\n" + surge + "0 0.9 0.0\n0 1.0 0.0\n";
  };
  const std::string two = "2 50.0 0.0\n-1000.0 -2000.0\n0.0 0.0\n1.0E4 1.0E4\n0.0 0.0\n";
  const std::string three =
      "3 50.0 0.0\n-1000.0 -2000.0 -3000.0\n0.0 0.0 0.0\n1.0E4 1.0E4 1.0E4\n0.0 0.0 0.0\n";
  const test::Captured first = Read("TLINES:\n" + Header(1, "fd.tlo"), {{"fd.tlo", file(two)}});
  ASSERT_FALSE(first.stopped) << first.all();
  ASSERT_EQ(NDAVAIL(nd::MAXPOLES), 2);
  const double g = TLMODER8(1);
  test::WriteFile(folder_.path() / "fd.tlo", file(three));
  const test::Captured second = test::ReadCase("case.map", 2, 2);
  ASSERT_FALSE(second.stopped) << second.all();
  EXPECT_TRUE(second.has("Line/Cable Name :'fd'"));
  EXPECT_TRUE(HasRun(second, {" ****** WARNING! TOO MANY POLE/ZEROES FOR THE",
                              "FREQUENCY DEPENDENT LINE MODEL HAVE BEEN ENTERED!", "ONLY   2 POINTS WILL BE USED!"}));
  EXPECT_EQ(TLMODEI1(1), 2);
  EXPECT_EQ(TLMODER8(1), g);
  EXPECT_EQ(TLMODER7(1), 0.9);
  EXPECT_EQ(TI(1), 1.0);
}

}  // namespace
}  // namespace kalvo
