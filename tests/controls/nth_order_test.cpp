// The N-th order transfer function and the filter blocks on it: the set-up
// in place, closed forms of first order, the bilinear-transform difference
// equation of second order (an independent recursion), redesign on moving
// settings, and the stops of bad orders and ill-conditioned models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "block_test_util.hpp"
#include "controls/nth_order.hpp"
#include "stop_lines.hpp"

namespace kalvo {
namespace {

using test::BlockTest;

const std::vector<std::string> kOverflow = {"Transfer Function TFDN10 array overflow: Order of ",
                                            "denominator cannot be greater than 10",
                                            ". Try factoring the transfer function ",
                                            "and use two or more cascaded blocks."};
const std::vector<std::string> kIllConditioned = {"Ill conditioned coefficient matrix in ",
                                                  "non-linear transfer function block. Denominator ",
                                                  "should be of higher order than the order of Numerator."};

// Step k of a run from the case files, first step flags included.
void Step(int k) {
  test::StartStep(k);
  ISFIRSTSTEP = k == 0;
}

// Second-order H(s) = (b0 s^2 + b1 s + b2) / (s^2 + a1 s + a2) through the
// bilinear transform s = (2/h)(z - 1)/(z + 1), from rest.
struct Tustin2 {
  double n2, n1, n0, d2, d1, d0;
  double u1 = 0, u2 = 0, y1 = 0, y2 = 0;
  Tustin2(double b0, double b1, double b2, double a1, double a2, double h) {
    const double k = 2.0 / h;
    n2 = b0 * k * k + b1 * k + b2;
    n1 = -2.0 * b0 * k * k + 2.0 * b2;
    n0 = b0 * k * k - b1 * k + b2;
    d2 = k * k + a1 * k + a2;
    d1 = -2.0 * k * k + 2.0 * a2;
    d0 = k * k - a1 * k + a2;
  }
  double operator()(double u) {
    const double y = (n2 * u + n1 * u1 + n0 * u2 - d1 * y1 - d0 * y2) / d2;
    u2 = u1;
    u1 = u;
    y2 = y1;
    y1 = y;
    return y;
  }
};

TEST_F(BlockTest, SetUpReversesAndNormalisesInPlace) {
  Step(0);
  double num[2] = {1.0, 0.0}, den[2] = {2.0, 4.0}, x0[1] = {0.0}, y = 0.0;
  TFDN10(1, num, den, x0, 1, 1, 0.0, y);
  EXPECT_EQ(num[0], 0.0);
  EXPECT_EQ(num[1], 0.25);
  EXPECT_EQ(den[0], 1.0);
  EXPECT_EQ(den[1], 0.5);
  EXPECT_EQ(NSTORF, 1 + tfdn10_words(1));

  // A pure gain: N = 0, 2/4.
  test::ResetModelPointers();
  double g_num[1] = {2.0}, g_den[1] = {4.0};
  TFDN10(0, g_num, g_den, x0, 0, 1, 3.0, y);
  EXPECT_EQ(y, 1.5);
  test::ResetModelPointers();
  TFDN10(0, g_num, g_den, x0, 0, 0, -7.0, y);
  EXPECT_EQ(y, -3.5);
  EXPECT_EQ(NSTORF, 1 + tfdn10_words(0));
}

// 1/(1 + s T) with T = 10 ms, DELT = 1 ms: Ad = (2T - h)/(2T + h),
// Bd = 2h/(2T + h). Input form 1 from rest, a unit step from step 1:
// y_n = 1 - (2T/(2T + h)) Ad^(n-1). Form 0 with a unit input from step 0:
// x_n = Bd (1 - Ad^(n+1))/(1 - Ad). Form 2 decays from X0 = 1: Ad^(n+1).
TEST_F(BlockTest, FirstOrderClosedForms) {
  const double T = 0.01, h = test::kDelt;
  const double ad = (2 * T - h) / (2 * T + h), bd = 2 * h / (2 * T + h);
  struct Row {
    std::int32_t form;
    double x0;
    std::function<double(int)> u, want;
  };
  const std::vector<Row> rows = {
      {1, 0.0, [](int n) { return n == 0 ? 0.0 : 1.0; },
       [&](int n) { return n == 0 ? 0.0 : 1.0 - (2 * T / (2 * T + h)) * std::pow(ad, n - 1); }},
      {0, 0.0, [](int) { return 1.0; }, [&](int n) { return bd * (1.0 - std::pow(ad, n + 1)) / (1.0 - ad); }},
      {2, 1.0, [](int) { return 5.0; }, [&](int n) { return std::pow(ad, n + 1); }},
  };
  for (const Row& r : rows) {
    test::AllocateBlockStorage();
    for (int n = 0; n <= 40; ++n) {
      Step(n);
      double num[2] = {1.0, 0.0}, den[2] = {1.0, T}, x0[1] = {r.x0}, y = 0.0;
      TFDN10(1, num, den, x0, r.form, n == 0 ? 1 : 0, r.u(n), y);
      ASSERT_NEAR(y, r.want(n), 1e-13) << r.form << " step " << n;
    }
  }
}

// A second-order model with feed-through, input form 1, against the
// bilinear transform of H(s) run as a difference equation; the same model
// set up again every step runs the same (the state carries over).
TEST_F(BlockTest, SecondOrderMatchesBilinearTransform) {
  const double b0 = 0.5, b1 = 3.0, b2 = 400.0, a1 = 20.0, a2 = 10000.0;
  Tustin2 ref(b0, b1, b2, a1, a2, test::kDelt);
  for (int n = 0; n < 300; ++n) {
    const double u = 1.0 + std::sin(0.3 * n);
    const double want = ref(u);
    for (int again : {0, 1}) {
      Step(n);
      NSTORF = 1 + again * tfdn10_words(2);
      // Ascending powers; scaled by 3 to show the normalisation.
      double num[3] = {3 * b2, 3 * b1, 3 * b0}, den[3] = {3 * a2, 3 * a1, 3.0}, x0[2] = {0.0, 0.0}, y = 0.0;
      const std::int32_t setup = n == 0 || again == 1 ? 1 : 0;
      TFDN10(2, num, den, x0, 1, setup, u, y);
      ASSERT_NEAR(y, want, 1e-10 * (1.0 + std::abs(want))) << n << " " << again;
    }
  }
}

TEST_F(BlockTest, BadModelsStop) {
  struct Row {
    std::int32_t n;
    std::vector<double> den;
    std::vector<std::string> lines;
  };
  // A zero leading coefficient; a pole at s = 2/DELT makes I - (DELT/2) A
  // singular; orders outside 0..10.
  for (const Row& r : {Row{2, {1.0, 1.0, 0.0}, kIllConditioned}, Row{1, {-2.0 / test::kDelt, 1.0}, kIllConditioned},
                       Row{11, std::vector<double>(12, 1.0), kOverflow}, Row{-1, {1.0}, kOverflow}}) {
    test::AllocateBlockStorage();
    Step(0);
    std::vector<double> num(r.den.size(), 1.0), den = r.den, x0(12, 0.0);
    double y = 0.0;
    const test::Captured c = test::CaptureBlock([&] { TFDN10(r.n, num.data(), den.data(), x0.data(), 1, 1, 1.0, y); });
    test::ExpectStop(c, r.lines, "TFDN10");
  }
  // The blocks check the order before anything is copied or designed.
  double y = 0.0;
  const double coef[11] = {1.0}, x0[10] = {};
  Step(0);
  test::ExpectStop(test::CaptureBlock([&] { BCFILTER(11, 50.0, 1.0, 0.5, 1, 1, 1, 1.0, y); }), kOverflow, "BCFILTER");
  test::ExpectStop(test::CaptureBlock([&] { BCFILTER(0, 50.0, 1.0, 0.5, 1, 1, 1, 1.0, y); }), kOverflow, "BCFILTER");
  test::ExpectStop(test::CaptureBlock([&] { TFN_SCALED(11, coef, coef, x0, 1, 1.0, 1.0, y); }), kOverflow,
                   "TFN_SCALED");
  EXPECT_EQ(NEXC, 0);
  // An odd band-stop order reaches TFDN10 with a zero leading coefficient
  // (a fatal stop releases the storage: allocated again).
  test::AllocateBlockStorage();
  Step(0);
  const test::Captured c = test::CaptureBlock([&] { BCFILTER(3, 50.0, 1.0, 0.5, 1, 4, 1, 1.0, y); });
  test::ExpectStop(c, {"Bandpass or Bandstop filer order must ", "be an even number, Change order from 3",
                       kIllConditioned[0], kIllConditioned[1], kIllConditioned[2]},
                   "TFDN10");
}

// A Butterworth low-pass of order 2 at f: w^2 / (s^2 + sqrt2 w s + w^2).
// A move of f by 1e-7 keeps the design; by 1e-5 it designs again and keeps
// the state (the output stays with the undisturbed filter's within the
// small change of design, far from a restart from rest).
TEST_F(BlockTest, ButterworthBlockAndRedesign) {
  const double f = 50.0, w = 2.0 * 3.141592653589793 * f;
  Tustin2 ref(0.0, 0.0, w * w, std::sqrt(2.0) * w, w * w, test::kDelt);
  for (int n = 0; n < 200; ++n) {
    Step(n);
    const double u = std::sin(2.0 * 3.141592653589793 * 30.0 * n * test::kDelt);
    const double moved = n >= 100 ? 1e-7 : 0.0;
    const double jumped = n >= 150 ? 1e-5 : 0.0;
    double y_ref = 0.0, y_small = 0.0, y_big = 0.0;
    BCFILTER(2, f, 0.0, 0.0, 1, 1, 1, u, y_ref);
    BCFILTER(2, f + moved, 0.0, 0.0, 1, 1, 1, u, y_small);
    BCFILTER(2, f + jumped, 0.0, 0.0, 1, 1, 1, u, y_big);
    const double want = ref(u);
    ASSERT_NEAR(y_ref, want, 1e-10) << n;
    ASSERT_EQ(y_small, y_ref) << n;
    if (n < 150) {
      ASSERT_EQ(y_big, y_ref) << n;
    } else {
      ASSERT_NEAR(y_big, y_ref, 1e-6) << n;
    }
  }
  EXPECT_EQ(STOR(1), f);
  EXPECT_EQ(STOR(26), f);         // the 1e-7 move kept the design
  EXPECT_EQ(STOR(51), f + 1e-5);  // the 1e-5 move was taken
  EXPECT_EQ(NEXC, 3 * kBcFilterSlots);
  EXPECT_EQ(NSTORF, 1 + 3 * tfdn10_words(2));
}

// 1/(1 + s/10) written in powers of s/w with w = 10: T = 0.1 s. A move of
// DEN(2) by more than 1e-6 sets it up again from the new coefficients.
TEST_F(BlockTest, ScaledTransferFunction) {
  const double T = 0.1, h = test::kDelt;
  const double ad = (2 * T - h) / (2 * T + h);
  double num[11] = {1.0}, den[11] = {1.0, 1.0}, x0[10] = {};
  for (int n = 0; n <= 30; ++n) {
    Step(n);
    double y = 0.0;
    TFN_SCALED(1, num, den, x0, 1, 10.0, n == 0 ? 0.0 : 1.0, y);
    const double want = n == 0 ? 0.0 : 1.0 - (2 * T / (2 * T + h)) * std::pow(ad, n - 1);
    ASSERT_NEAR(y, want, 1e-13) << n;
  }
  EXPECT_EQ(STOR(23), 10.0);
  EXPECT_EQ(STOR(36), 0.1);  // scaled DEN(2)
  // DEN(2) = 2: 1/(1 + 2 s/10), T = 0.2 from here on; the state carries.
  den[1] = 2.0;
  Step(31);
  double y = 0.0;
  TFN_SCALED(1, num, den, x0, 1, 10.0, 1.0, y);
  EXPECT_EQ(STOR(13), 2.0);
  EXPECT_EQ(STOR(36), 0.2);
  const double x30 = 1.0 - (2 * T / (2 * T + h)) * std::pow(ad, 29);
  const double ad2 = (0.4 - h) / (0.4 + h), bd2 = 2 * h / (0.4 + h);
  EXPECT_NEAR(y, ad2 * x30 + bd2, 1e-13);
  // A zero frequency scale cannot be set up.
  Step(32);
  test::ExpectStop(test::CaptureBlock([&] { TFN_SCALED(1, num, den, x0, 1, 0.0, 1.0, y); }),
                   {"Frequency scale of the transfer function must not be zero"}, "TFN_SCALED");
}

// A run from a snapshot designs again on its first step (no begin pass)
// and keeps the state it finds in the slices: the output goes on as in the
// run that was not interrupted.
TEST_F(BlockTest, FilterBlocksGoOnAfterASnapshotStart) {
  auto call = [](int n, double* out) {
    const double u = std::sin(0.2 * n) + 0.5;
    const double num[11] = {0.0, 1.0}, den[11] = {1.0, 0.3, 1.0}, x0[10] = {};
    BCFILTER(6, 80.0, 2.0, 0.8, 2, 3, 1, u, out[0]);
    TFN_SCALED(2, num, den, x0, 0, 400.0, u, out[1]);
  };
  std::vector<double> whole;
  for (int n = 0; n < 120; ++n) {
    Step(n);
    double out[2];
    call(n, out);
    whole.push_back(out[0]);
    whole.push_back(out[1]);
  }
  test::AllocateBlockStorage();
  for (int n = 0; n < 60; ++n) {
    Step(n);
    double out[2];
    call(n, out);
  }
  for (int n = 60; n < 120; ++n) {
    Step(n);
    ISINITSTEP = false;
    ISFIRSTSTEP = n == 60;
    double out[2];
    call(n, out);
    ASSERT_EQ(out[0], whole[static_cast<std::size_t>(2 * n)]) << n;
    ASSERT_EQ(out[1], whole[static_cast<std::size_t>(2 * n + 1)]) << n;
  }
}

TEST(NthOrder, InverseWithLeadingDimension) {
  // [[2, 1], [1, 1]] in a 3-row array; its inverse [[1, -1], [-1, 2]].
  const double a[6] = {2.0, 1.0, 9.0, 1.0, 1.0, 9.0};
  double inv[6] = {7, 7, 7, 7, 7, 7};
  MATINV_LD(a, 2, 3, inv);
  EXPECT_NEAR(inv[0], 1.0, 1e-15);
  EXPECT_NEAR(inv[1], -1.0, 1e-15);
  EXPECT_NEAR(inv[3], -1.0, 1e-15);
  EXPECT_NEAR(inv[4], 2.0, 1e-15);
  EXPECT_EQ(inv[2], 7.0);
  EXPECT_EQ(inv[5], 7.0);
}

}  // namespace
}  // namespace kalvo
