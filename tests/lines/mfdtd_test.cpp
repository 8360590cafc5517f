// MFDTD lines: the matrix inverse with full pivoting, the convolution
// constants and step against their closed forms for one real pole, the
// line read with its case (segmentation, matrices, end conductances, the
// report, every data error), and the first step of a lossless line.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "lines/mfdtd.hpp"
#include "network/neighbours.hpp"
#include "tests/input/case_read_util.hpp"
#include "tests/lines/line_input_fixture.hpp"

namespace kalvo {
namespace {

using test::Close;

// ---------------------------------------------------------------------------
// The inverse

Array<double, 3> Block(const std::vector<std::vector<double>>& rows, int m = 2) {
  const int n = static_cast<int>(rows.size());
  Array<double, 3> a;
  a.allocate(n + 1, n + 1, m);  // the block inside a larger slice
  a.fill(-7.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a(i, j, m) = rows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
  return a;
}

TEST(MmatInv, OffDiagonalPivotsGiveTheSameMatrix) {
  Array<double, 3> a = Block({{0, 1}, {1, 0}});
  const std::int32_t n = 2, m = 2;
  MMAT_INV(a, n, m);
  EXPECT_EQ(a(1, 1, 2), 0.0);
  EXPECT_EQ(a(1, 2, 2), 1.0);
  EXPECT_EQ(a(2, 1, 2), 1.0);
  EXPECT_EQ(a(2, 2, 2), 0.0);
  // Nothing outside the block, nor of another line, is touched.
  EXPECT_EQ(a(3, 3, 2), -7.0);
  EXPECT_EQ(a(1, 1, 1), -7.0);
}

TEST(MmatInv, InverseOfAThreeByThreeAndOfOneElement) {
  // A = (2 1 0; 1 3 1; 0 1 4), det 18; its inverse by cofactors / 18.
  Array<double, 3> a = Block({{2, 1, 0}, {1, 3, 1}, {0, 1, 4}});
  const std::int32_t n = 3, m = 2;
  MMAT_INV(a, n, m);
  const double inv[3][3] = {{11, -4, 1}, {-4, 8, -2}, {1, -2, 5}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_TRUE(Close(a(i, j, 2), inv[i - 1][j - 1] / 18.0, 1e-14)) << i << j;
  Array<double, 3> b = Block({{-4.0}});
  const std::int32_t one = 1;
  MMAT_INV(b, one, m);
  EXPECT_EQ(b(1, 1, 2), -0.25);
}

TEST(MmatInv, SingularBlocksStop) {
  const std::vector<std::vector<std::vector<double>>> blocks{{{1, 2}, {1, 2}}, {{0.0}}, {{0, 0}, {0, 0}}};
  for (const auto& rows : blocks) {
    Array<double, 3> a = Block(rows);
    const std::int32_t n = static_cast<std::int32_t>(rows.size()), m = 2;
    const test::Captured c = test::Capture([&] { MMAT_INV(a, n, m); });
    ASSERT_TRUE(c.stopped);
    EXPECT_TRUE(c.has("***ERROR** Singular matrix encountered in MFDTD")) << c.all();
    EXPECT_EQ(test::ParseStop(c).routine, "MMAT_INV");
  }
}

// ---------------------------------------------------------------------------
// Convolution constants and step: one conductor, line 1.

class MfdtdPoles : public ::testing::Test {
 protected:
  void SetUp() override {
    Alpha.allocate(2, 1);
    Ai.allocate(1, 1, 2, 1);
    MFWMAT1.allocate(1, 1);
    Zeta1.allocate(1, 1, 1);
    Xhi1.allocate(1, 1, 1);
    Zeta2.allocate(2, 1);
    Xhi2.allocate(2, 1);
    MFWPSI.allocate(1, 2);
    MFW6.allocate(1);
    for (auto* v : {&I1, &I2, &I3}) v->allocate(1);
  }
  void TearDown() override {
    Alpha.release(), Ai.release(), MFWMAT1.release(), Zeta1.release(), Xhi1.release();
    Zeta2.release(), Xhi2.release(), MFWPSI.release(), MFW6.release();
  }
  void Constants(std::int32_t np) {
    const std::int32_t n = 1, m = 1;
    MF_RESDC(np, n, m);
    MF_ZETA1(np, n, dt, m);
    MF_XHI1(np, n, dt, m);
    MF_ZETA2(np, dt, m);
    MF_XHI2(np, dt, m);
  }
  void Conv(std::int32_t np) {
    const std::int32_t n = 1, m = 1;
    MF_CONV(np, n, I1, I2, I3, dt, m);
  }
  const double dt = 50e-6;
  Array<double, 1> I1, I2, I3;
};

TEST_F(MfdtdPoles, OneRealPoleMatchesItsClosedForms) {
  const double alpha = -2000.0, a = 3.0;
  Alpha(1, 1) = alpha;
  Ai(1, 1, 1, 1) = a;
  Constants(1);
  const double x = alpha * dt, e = std::exp(x);
  EXPECT_TRUE(Close(MFWMAT1(1, 1), a / alpha));
  EXPECT_TRUE(Close(Xhi1(1, 1, 1), a * (e - 1.0) / (alpha * alpha * dt), 1e-12));
  EXPECT_TRUE(Close(Zeta1(1, 1, 1), a * (1.0 + (1.0 - e) / x) / (alpha * alpha * dt), 1e-9));
  EXPECT_TRUE(Close(Xhi2(1, 1), (e * e - e) / x, 1e-12));
  EXPECT_TRUE(Close(Zeta2(1, 1), (1.0 + 1.0 / x - e / x) * e / x, 1e-9));

  // From rest with I2 = 1 only: the state becomes 2 Zeta2 + Xhi2.
  I2(1) = 1.0;
  Conv(1);
  const double s = 2.0 * Zeta2(1, 1) + Xhi2(1, 1);
  EXPECT_TRUE(Close(MFWPSI(1, 1).real(), s));
  EXPECT_EQ(MFWPSI(1, 1).imag(), 0.0);
  EXPECT_TRUE(Close(MFW6(1), a * s / alpha));
  // Without current the state decays by exp(alpha dt) per step.
  I2(1) = 0.0;
  Conv(1);
  EXPECT_TRUE(Close(MFWPSI(1, 1).real(), s * e));
  // Equal currents at all three levels, and currents changing evenly, drive
  // only through Xhi2.
  MFWPSI(1, 1) = 0.0;
  I1(1) = I2(1) = I3(1) = 5.0;
  Conv(1);
  EXPECT_EQ(MFWPSI(1, 1), Complex{});
  I1(1) = 3.0, I2(1) = 2.0, I3(1) = 1.0;
  Conv(1);
  EXPECT_TRUE(Close(MFWPSI(1, 1).real(), Xhi2(1, 1)));
}

TEST_F(MfdtdPoles, ConjugatePairIsRealAndPoleOrderDoesNotMatter) {
  const Complex p(-1000.0, 3000.0), r(2.0, -5.0);
  Alpha(1, 1) = p, Alpha(2, 1) = std::conj(p);
  Ai(1, 1, 1, 1) = r, Ai(1, 1, 2, 1) = std::conj(r);
  Constants(2);
  // The pair gives twice the real part of one pole's term.
  EXPECT_TRUE(Close(MFWMAT1(1, 1), 2.0 * (r / p).real()));
  const double k = MFWMAT1(1, 1), z1 = Zeta1(1, 1, 1), x1 = Xhi1(1, 1, 1);
  I1(1) = 0.5, I2(1) = 1.0, I3(1) = 0.25;
  Conv(2);
  const double w6 = MFW6(1);
  EXPECT_NE(w6, 0.0);

  // The same poles the other way round.
  Alpha(1, 1) = std::conj(p), Alpha(2, 1) = p;
  Ai(1, 1, 1, 1) = std::conj(r), Ai(1, 1, 2, 1) = r;
  MFWPSI.fill(Complex{});
  Constants(2);
  EXPECT_TRUE(Close(MFWMAT1(1, 1), k));
  EXPECT_TRUE(Close(Zeta1(1, 1, 1), z1, 1e-12));
  EXPECT_TRUE(Close(Xhi1(1, 1, 1), x1, 1e-12));
  Conv(2);
  EXPECT_TRUE(Close(MFW6(1), w6, 1e-12));
}

TEST_F(MfdtdPoles, NoPolesGiveZeroSumsAndNoTerm) {
  MFWMAT1(1, 1) = 9.0, Zeta1(1, 1, 1) = 9.0, Xhi1(1, 1, 1) = 9.0, Zeta2(1, 1) = 9.0;
  Constants(0);
  EXPECT_EQ(MFWMAT1(1, 1), 0.0);
  EXPECT_EQ(Zeta1(1, 1, 1), 0.0);
  EXPECT_EQ(Xhi1(1, 1, 1), 0.0);
  EXPECT_EQ(Zeta2(1, 1), 9.0);  // not written
  MFWPSI(1, 1) = Complex(4.0, 1.0);
  MFW6(1) = 9.0;
  I2(1) = 1.0;
  Conv(0);
  EXPECT_EQ(MFW6(1), 0.0);
  EXPECT_EQ(MFWPSI(1, 1), Complex(4.0, 1.0));
}

// ---------------------------------------------------------------------------
// Lines read with the case

// Two subsystems of three nodes on one page: local nodes 1-3 are nodes 1-3
// of subsystem 1, local nodes 4-6 nodes 1-3 of subsystem 2.
std::string Map() {
  return "DIMENSIONS:\n"
         " NODES = 3\n SUBSYS = 2\n NNODES = 12\n SUBSYSPAGE = 4\n OGBS = 1\n"
         "PARAMETERS:\n"
         "TIME_STEP = 5.0E-5\nPRINT_STEP = 5.0E-5\nFINISH_TIME = 1.0E-3\n"
         "SUBSYSDIM:\n2 3 3\nSUBS:\n2 1 2\n"
         "MAP: p.dta\n0 6 1 2 3 1 2 3\n0 2 1 1 1 2 2 2\n0 0\nENDCASE:\n";
}

// A header-form entry of `n` conductors from subsystem 1 (local nodes 1..n)
// to subsystem 2 (local nodes 4..).
std::string Header(int n = 1, int end_type = 0) {
  std::string e1 = "1", e2 = "2";
  for (int c = 1; c <= n; ++c) {
    e1.append(" ").append(std::to_string(c));
    e2.append(" ").append(std::to_string(c + 3));
  }
  std::string h = "ORVEN Line Constants\n" + std::to_string(n) + " " + std::to_string(end_type) + "\n" + e1 +
                  " 1 0 1 0\n";
  if (end_type == 0) h += e2 + " 1 0 1 0\n";
  return h + "TLINE-INPUT-DATA  mline.tli\nTLINE-OUTPUT-DATA mline.tlo\n";
}

struct LineData {
  int n = 1;
  int poles_in_keyword = 0;
  std::string options;
  std::string vmax = "3.0E8";
  std::string length = "100000.0";
  double r = 1.0e-4, l = 1.0e-6, g = 0.0, c = 1.1111111111111111e-11;
  std::vector<std::pair<std::string, std::string>> poles;  // (pole, residue) of a one-conductor line
  std::string count;  // when given, the pole count as written
};

std::string File(const LineData& d) {
  char head[32];
  std::snprintf(head, sizeof head, "MFDTD %2d %2d\n", d.n, d.poles_in_keyword);
  std::string f = head + d.options + d.vmax + "\n" + d.length + "\n";
  for (double v : {d.r, d.l, d.g, d.c})
    for (int i = 1; i <= d.n; ++i)
      for (int j = i; j <= d.n; ++j) {
        char x[40];
        std::snprintf(x, sizeof x, "%.17g\n", i == j ? v : v / 4.0);
        f += x;
      }
  f += (d.count.empty() ? std::to_string(d.poles.size()) : d.count) + "\n";
  for (const auto& [p, a] : d.poles) f += p + "\n" + a + "\n";
  return f;
}

class MfdtdInput : public test::LineInputTest {
 protected:
  test::Captured Read(const std::string& entry, const std::string& file) {
    return ReadFiles(Map(), "TLINES:\n" + entry, {{"mline.tlo", file}});
  }
  test::Captured Read(const LineData& d, int end_type = 0) { return Read(Header(d.n, end_type), File(d)); }
};

using test::HasRun;

// 100 km at 3.0E8 m/s and 50 us: 15 km per step, 6 segments of 16666.7 m.
TEST_F(MfdtdInput, LineIsCutIntoSegmentsAndStampedAtBothEnds) {
  const test::Captured c = Read(LineData{});
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(HasRun(c, {" MFDTD line: mline.tli", " Number of spacial segments =      6",
                         " Spacial segment length (dx) =        16666.7"}));
  EXPECT_EQ(NTLINES_MF, 1);
  EXPECT_EQ(NMFSIZE, 1);
  EXPECT_EQ(LINETAB(1, 1), 3);
  EXPECT_EQ(LINETAB(1, 2), 1);
  EXPECT_EQ(LINETAB(1, 3), 0);
  EXPECT_EQ(MFSUBS(1), 1);
  EXPECT_EQ(MFSUBR(1), 2);
  EXPECT_EQ(MFNODE1(1), 1);
  EXPECT_EQ(MFNODE2(1), 1);
  EXPECT_EQ(MFBASIC5(1), 6);
  EXPECT_EQ(MFBASIC6(1), 0);
  const double dx = 100000.0 / 6.0, dt = 50e-6, c1 = 1.1111111111111111e-11;
  EXPECT_TRUE(Close(MFREAL1(1), dx));
  // The scan sized the arrays from the same file.
  EXPECT_EQ(ND(nd::TLINES_MFDTD), 1);
  EXPECT_EQ(ND(nd::NUMMODES_MFDTD), 1);
  EXPECT_EQ(ND(nd::MAXMODES_MFDTD), 1);
  EXPECT_EQ(ND(nd::MAXINC_MFDTD), 7);
  // No poles: Z = (L/dt +- R/2) dx, Y = (C/dt +- G/2) dx.
  EXPECT_TRUE(Close(Yp(1, 1, 1), c1 / dt * dx));
  EXPECT_TRUE(Close(YPINV(1, 1, 1), 1.0 / (c1 / dt * dx)));
  EXPECT_TRUE(Close(Ym(1, 1, 1), c1 / dt * dx));
  EXPECT_TRUE(Close(Yh(1, 1, 1), -c1 / dt * dx));
  EXPECT_TRUE(Close(ZPINV(1, 1, 1), 1.0 / ((1e-6 / dt + 0.5e-4) * dx)));
  EXPECT_TRUE(Close(Zm(1, 1, 1), (1e-6 / dt - 0.5e-4) * dx));
  EXPECT_TRUE(Close(LINEMAT(1, 1, 1), c1 / dt * dx));
  EXPECT_TRUE(Close(GETGM(1)(1, 1), c1 / dt * dx));
  EXPECT_TRUE(Close(GETGM(2)(1, 1), c1 / dt * dx));
  EXPECT_FALSE(MFINFLEN(1));
}

TEST_F(MfdtdInput, OptionLinesAndCommentsMayStandBeforeTheData) {
  LineData d;
  d.options = "NOINT anything\nC a comment\nInfLength\n! another\nnoint\n";
  const test::Captured c = Read(d);
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(MFINFLEN(1));
  EXPECT_EQ(MFBASIC5(1), 6);
}

// Three conductors: the upper triangles fill both halves, and the inverse
// blocks multiply their matrices to the identity.
TEST_F(MfdtdInput, CoupledLineWithAPole) {
  LineData d;
  d.n = 3;
  d.poles_in_keyword = 1;
  const test::Captured c = Read(Header(3), [&] {
    std::string f = File(d);
    // one real pole with a residue of 0.5 on the diagonal and 0.1 off it
    f.resize(f.rfind("0\n"));
    f += "1\n(-5000.0, 0.0)\n";
    for (int i = 1; i <= 3; ++i)
      for (int j = i; j <= 3; ++j) f += i == j ? "(0.5, 0.0)\n" : "(0.1,0.0)\n";
    return f;
  }());
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_EQ(MFBASIC6(1), 1);
  EXPECT_EQ(Ai(3, 1, 1, 1), Complex(0.1, 0.0));
  EXPECT_EQ(Ai(1, 3, 1, 1), Complex(0.1, 0.0));
  EXPECT_TRUE(Close(MFWMAT1(2, 2), 0.5 / -5000.0));
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(Yp(i, j, 1), Yp(j, i, 1));
      double y = 0.0;
      for (int k = 1; k <= 3; ++k) y += YPINV(i, k, 1) * Yp(k, j, 1);
      EXPECT_NEAR(y, i == j ? 1.0 : 0.0, 1e-12);
    }
  // The end conductances couple the three nodes of each end.
  const double dx = 100000.0 / 6.0, c1 = 1.1111111111111111e-11 / 50e-6 * dx;
  EXPECT_TRUE(Close(GETGM(1)(2, 1), -c1 / 4.0));
  EXPECT_TRUE(Close(GETGM(2)(3, 3), c1 * 1.5));
}

TEST_F(MfdtdInput, OneSegmentIsAWarningAndTheInputGoesOn) {
  LineData d;
  d.length = "15000.0";
  const test::Captured c = Read(d);
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(HasRun(c, {" MFDTD line: mline.tli", " Number of spacial segments is 1.  This line may",
                         " be replaced with a Coupled PI-Section", " equivalent.",
                         " ***WARN*** Check Non-standard Messages for Tline/Cable Warnings"}));
  EXPECT_EQ(MFBASIC5(1), 1);
  EXPECT_TRUE(Close(MFREAL1(1), 15000.0));
}

// Each data error stops the input under DSLINT with its lines.
TEST_F(MfdtdInput, DataErrorsStopTheInput) {
  struct Row {
    const char* name;
    LineData d;
    int end_type;
    std::vector<std::string> lines;
    const char* routine = "DSLINT";
  };
  auto with = [](auto change) {
    LineData d;
    change(d);
    return d;
  };
  const std::vector<Row> rows{
      {"too short", with([](LineData& d) { d.length = "14900.0"; }), 0,
       {" ERROR: MFDTD line: mline.tli", " Number of spacial segments is less than 1.",
        " Selected KALVO time step is not sufficiently", " small for specified line length.  Please",
        " reduce KALVO time step."}},
      {"no velocity", with([](LineData& d) { d.vmax = "0.0"; }), 0,
       {" ERROR: MFDTD line: mline.tli", " Value entered for maximum velocity is less than",
        " or equal to 0.0.  Please choose a positive", " value (typically around 2.99E+08 m/s)."}},
      // the velocity is checked first
      {"negative velocity and length", with([](LineData& d) { d.vmax = "-3.0E8", d.length = "-1.0"; }), 0,
       {" ERROR: MFDTD line: mline.tli", " Value entered for maximum velocity is less than"}},
      {"no length", with([](LineData& d) { d.length = "0.0"; }), 0,
       {" ERROR: MFDTD line: mline.tli", " Line length must be greater than 0.0!"}},
      {"server end", LineData{}, 1,
       {" ***ERROR** MFDTD line/cable 'mline' has end type 1:",
        " ***ERROR** both ends of an MFDTD line must be in this case (end type 0)."}},
      {"pole at 0", with([](LineData& d) { d.poles_in_keyword = 1, d.poles = {{"(0.0,0.0)", "(1.0,0.0)"}}; }), 0,
       {" ***ERROR** Pole 1 of MFDTD line/cable 'mline' is 0:",
        " ***ERROR** the poles of the series impedance must not be 0."}},
      // exp(z) overflows for a pole far in the right half plane
      {"weights not finite", with([](LineData& d) { d.poles_in_keyword = 1, d.poles = {{"(1.0E9,0.0)", "(1.0,0.0)"}}; }),
       0,
       {" ***ERROR** The poles and residues of MFDTD line/cable 'mline' give convolution weights",
        " ***ERROR** that are not finite numbers at this time step."}},
      // the scan sized the poles from the keyword line (at least 1 is allocated)
      {"more poles than scanned",
       with([](LineData& d) { d.poles = {{"(-1.0,0.0)", "(1.0,0.0)"}, {"(-2.0,0.0)", "(1.0,0.0)"}}; }), 0,
       {" ***ERROR** Dimension exceeded: MFDTD line/cable 'mline' has 2 poles,",
        " ***ERROR** more than MAXPOLES-MFDTD = 1 allows."}},
      // the report ends in a catalogue message, which stops
      {"conductor count", with([](LineData& d) { d.n = 2; }), 0,
       {" ***********************************", " ERROR: DSLINT Transmission Line Data"}, "OUTMSG"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    const std::string entry = row.name == std::string("conductor count") ? Header(1) : Header(row.d.n, row.end_type);
    const test::Captured c = Read(entry, File(row.d));
    ASSERT_TRUE(c.stopped) << c.all();
    EXPECT_TRUE(HasRun(c, row.lines));
    EXPECT_EQ(test::ParseStop(c).routine, row.routine) << c.all();
  }
}

// First step of a lossless line from rest with V at end 1 and 0 at end 2:
// only segment S carries current, ZPINV (-V) = -V dt/(L dx), and the
// voltage at position S becomes YPINV ZPINV V = (v dt/dx)^2 V.
TEST_F(MfdtdInput, FirstStepOfALosslessLine) {
  LineData d;
  d.r = 0.0;
  const test::Captured c = Read(d);
  ASSERT_FALSE(c.stopped) << c.all();
  const double dt = 50e-6, dx = 100000.0 / 6.0, l = 1e-6, cap = 1.1111111111111111e-11;
  VNODE(1, 1) = 2.0;  // end 1
  VNODE(1, 2) = 0.0;  // end 2
  TLINE_HIST();
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(MFICUR(1, k, 1), 0.0) << k;
  EXPECT_TRUE(Close(MFICUR(1, 6, 1), -2.0 * dt / (l * dx)));
  EXPECT_TRUE(Close(MFIHIST1(1, 6, 1), MFICUR(1, 6, 1)));
  EXPECT_TRUE(Close(MFVHIST(1, 6, 1), 2.0 * std::pow(3.0e8 * dt / dx, 2), 1e-12));
  for (int k = 2; k <= 5; ++k) EXPECT_EQ(MFVHIST(1, k, 1), 0.0) << k;
  EXPECT_EQ(MFVHIST(1, 7, 1), 2.0);
  // End 2 sees nothing yet; end 1 the current into the line and its
  // capacitance: ILH = 2 V dt/(L dx) - 2 V C dx/dt.
  EXPECT_EQ(ISH(1, 1), 0.0);
  const double ilh = 2.0 * 2.0 * dt / (l * dx) - 2.0 * 2.0 * cap * dx / dt;
  EXPECT_TRUE(Close(ILH(1, 1), ilh, 1e-12));
  EXPECT_TRUE(Close(CSRC(1, 1), -ilh, 1e-12));
  EXPECT_EQ(CSRC(1, 2), 0.0);
  EXPECT_TRUE(Close(LINECUR(1, 1, 1), ilh, 1e-12));
  // After the solution the end-1 value gains Y V with Y = C dx/dt.
  TLINE_ENDS();
  EXPECT_TRUE(Close(LINECUR(1, 1, 1), ilh + cap / dt * dx * 2.0, 1e-12));
}

}  // namespace
}  // namespace kalvo
