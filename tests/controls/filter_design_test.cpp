// Analog filter design: coefficients worked by hand, the gains every
// design must show at its corner or mid-band frequency (evaluated from the
// coefficients), and the messages of bad orders, ripples and band edges.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "block_test_util.hpp"
#include "controls/filter_design.hpp"
#include "stop_lines.hpp"

namespace kalvo {
namespace {

using Cplx = std::complex<double>;

// NUM/DEN (ascending powers) at s.
Cplx Response(const double* num, const double* den, Cplx s) {
  Cplx n(0.0), d(0.0), p(1.0);
  for (int k = 0; k < 11; ++k) {
    n += num[k] * p;
    d += den[k] * p;
    p *= s;
  }
  return n / d;
}

struct Design {
  double den[11];
  double num[11];
};

Design Designed(std::int32_t order, double ripple, double w, double q, std::int32_t kind, std::int32_t type) {
  Design d{};
  for (double& v : d.den) v = 99.0;  // cleared by the design
  for (double& v : d.num) v = 99.0;
  CHLPFN(order, ripple, w, q, kind, type, d.den, d.num);
  return d;
}

TEST(FilterDesign, ButterworthCoefficientsByHand) {
  struct Row {
    std::int32_t order, type;
    double w;
    std::vector<double> den, num;
  };
  const double r2 = std::sqrt(2.0);
  for (const Row& r : {Row{2, 1, 1.0, {1.0, r2, 1.0}, {1.0, 0.0, 0.0}},
                       Row{2, 1, 10.0, {1.0, 0.1 * r2, 0.01}, {1.0, 0.0, 0.0}},
                       Row{1, 2, 5.0, {5.0, 1.0}, {0.0, 1.0}},
                       // s^2 / (s^2 + sqrt2 w s + w^2) with w = 3, reversed
                       Row{2, 2, 3.0, {9.0, 3.0 * r2, 1.0}, {0.0, 0.0, 1.0}}}) {
    const Design d = Designed(r.order, 0.0, r.w, 0.0, 1, r.type);
    for (std::size_t k = 0; k < 11; ++k) {
      const double den = k < r.den.size() ? r.den[k] : 0.0;
      const double num = k < r.num.size() ? r.num[k] : 0.0;
      EXPECT_NEAR(d.den[k], den, 1e-14) << r.order << " " << r.type << " " << r.w << " den " << k;
      EXPECT_NEAR(d.num[k], num, 1e-14) << r.order << " " << r.type << " " << r.w << " num " << k;
    }
  }
}

// Every low-pass and high-pass design is 3.01 dB down at its corner; a
// Chebyshev low-pass gives 10^(-ripple/20) at zero frequency for an even
// order and 1 for an odd one, and never more than 1 in its pass band.
TEST(FilterDesign, CornerAndPassBandGains) {
  const double w = 2.0 * 3.141592653589793 * 50.0;
  for (std::int32_t kind : {1, 2}) {
    for (std::int32_t type : {1, 2}) {
      for (std::int32_t order = 1; order <= 10; ++order) {
        const double ripple = 0.5;
        const Design d = Designed(order, ripple, w, 0.0, kind, type);
        const double corner = std::abs(Response(d.num, d.den, Cplx(0.0, w)));
        EXPECT_NEAR(corner, 1.0 / std::sqrt(2.0), 1e-9) << kind << " " << type << " " << order;
        if (kind == 2 && type == 1) {
          const double dc = std::abs(Response(d.num, d.den, Cplx(0.0, 0.0)));
          const double want = order % 2 == 0 ? std::pow(10.0, -ripple / 20.0) : 1.0;
          EXPECT_NEAR(dc, want, 1e-12) << order;
          // The ripple band ends where the Chebyshev polynomial is 1.
          const double eps = std::sqrt(std::pow(10.0, 0.1 * ripple) - 1.0);
          const double wp = w / std::cosh(std::acosh(1.0 / eps) / order);
          for (double f = 0.0; f <= 1.0; f += 0.05) {
            const double g = std::abs(Response(d.num, d.den, Cplx(0.0, f * wp)));
            EXPECT_LE(g, 1.0 + 1e-12) << order << " " << f;
            EXPECT_GE(g, std::pow(10.0, -ripple / 20.0) - 1e-12) << order << " " << f;
          }
        }
      }
    }
  }
}

// Band-pass: one numerator entry, at s^(order/2), and the gain t (-1)^n at
// mid-band; band-stop: a zero gain at mid-band and t (-1)^n at zero
// frequency (t = 1 for Butterworth, 10^(-ripple/20) for Chebyshev of even
// prototype order n).
TEST(FilterDesign, BandFiltersAtMidBand) {
  const double w = 300.0, q = 2.5, ripple = 1.0;
  for (std::int32_t kind : {1, 2}) {
    for (std::int32_t order : {2, 4, 6, 10}) {
      const std::int32_t n = order / 2;
      const double t = kind == 2 && n % 2 == 0 ? std::pow(10.0, -ripple / 20.0) : 1.0;
      const double sign = n % 2 == 0 ? 1.0 : -1.0;
      const Design bp = Designed(order, ripple, w, q, kind, 3);
      for (int k = 0; k < 11; ++k) {
        if (k != n) {
          EXPECT_EQ(bp.num[k], 0.0) << kind << " " << order << " " << k;
        }
      }
      EXPECT_NE(bp.num[n], 0.0);
      const Cplx mid = Response(bp.num, bp.den, Cplx(0.0, w));
      EXPECT_NEAR(mid.real(), sign * t, 1e-9) << kind << " " << order;
      EXPECT_NEAR(mid.imag(), 0.0, 1e-9) << kind << " " << order;

      const Design bs = Designed(order, ripple, w, q, kind, 4);
      EXPECT_NEAR(std::abs(Response(bs.num, bs.den, Cplx(0.0, w))), 0.0, 1e-9) << kind << " " << order;
      const Cplx dc = Response(bs.num, bs.den, Cplx(0.0, 0.0));
      EXPECT_NEAR(dc.real(), sign * t, 1e-9) << kind << " " << order;
    }
  }
}

TEST(FilterDesign, BandEdgesToMidBandAndQ) {
  double f0 = 0.0, q = 0.0;
  FILN15(40.0, 90.0, f0, q);
  EXPECT_NEAR(f0, 60.0, 1e-12);
  EXPECT_NEAR(q, 1.2, 1e-12);
  const test::Captured c = test::CaptureBlock([&] { FILN15(50.0, 50.0, f0, q); });
  test::ExpectStop(c, {"Upper Frequency must be greater than Lower Frequency"}, "FILN15");
}

TEST(FilterDesign, BadOrdersAndRipplesStop) {
  double den[11], num[11];
  struct Row {
    std::int32_t order, kind, type;
    double ripple;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> overflow = {"Transfer Function TFDN10 array overflow: Order of ",
                                             "denominator cannot be greater than 10",
                                             ". Try factoring the transfer function ",
                                             "and use two or more cascaded blocks."};
  const std::string ripple_line = "Chebyshev ripple must lie between 0 and 3.01 dB";
  for (const Row& r : {Row{3, 1, 3, 0.0,
                           {"Bandpass or Bandstop filer order must ", "be an even number, Change order from 3"}},
                       Row{11, 1, 1, 0.0, overflow}, Row{12, 1, 3, 0.0, overflow}, Row{0, 1, 1, 0.0, overflow},
                       Row{-2, 2, 2, 1.0, overflow}, Row{4, 2, 1, 0.0, {ripple_line}},
                       Row{4, 2, 3, -1.0, {ripple_line}}, Row{3, 2, 1, 3.02, {ripple_line}}}) {
    const test::Captured c = test::CaptureBlock([&] { CHLPFN(r.order, r.ripple, 10.0, 1.0, r.kind, r.type, den, num); });
    test::ExpectStop(c, r.lines, "CHLPFN");
  }
  // The largest ripple, 10 log10(2) dB, is a design: 3.01 dB down at the
  // corner as at zero frequency for an even order.
  const double largest = 10.0 * std::log10(2.0);
  const test::Captured ok = test::CaptureBlock([&] { CHLPFN(2, largest, 10.0, 1.0, 2, 1, den, num); });
  ASSERT_FALSE(ok.stopped) << ok.all();
  EXPECT_NEAR(std::abs(Response(num, den, Cplx(0.0, 0.0))), 1.0 / std::sqrt(2.0), 1e-9);
}

// An odd band-stop order is reported and designed one order lower, its
// denominator of degree order - 1.
TEST(FilterDesign, OddBandStopGoesOn) {
  double den[11], num[11];
  const test::Captured c = test::CaptureBlock([&] { CHLPFN(5, 0.0, 10.0, 1.0, 1, 4, den, num); });
  EXPECT_FALSE(c.stopped) << c.all();
  EXPECT_GE(c.find("be an even number, Change order from 5"), 0) << c.all();
  EXPECT_NE(den[4], 0.0);
  EXPECT_EQ(den[5], 0.0);
}

TEST(FilterDesign, PolynomialSteps) {
  // (s + 1)(s + 2) = 2 + 3 s + s^2; (s - j)(s + j) = 1 + s^2.
  const Cplx r1[] = {Cplx(-1.0, 0.0), Cplx(-2.0, 0.0)};
  const Cplx r2[] = {Cplx(0.0, 1.0), Cplx(0.0, -1.0)};
  double c[11];
  const std::int32_t two = 2;
  POLY_ROOTS(r1, two, c);
  EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{2.0, 3.0, 1.0, 0.0}));
  POLY_ROOTS(r2, two, c);
  EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{1.0, 0.0, 1.0, 0.0}));
  // (2 s^2 + 1)(s^2 + s + 3) = 3 + s + 7 s^2 + 2 s^3 + 2 s^4.
  const Cplx q2[] = {2.0, 1.0}, q1[] = {0.0, 1.0}, q0[] = {1.0, 3.0};
  POLY_QUADPROD(q2, q1, q0, two, c);
  EXPECT_EQ(std::vector<double>(c, c + 6), (std::vector<double>{3.0, 1.0, 7.0, 2.0, 2.0, 0.0}));
  // 1 + 3 s + 2 s^2 scaled by w = 2: low-pass 1, 1.5, 0.5; high-pass
  // 8, 6, 1 (entry k+1 times 2^k, reversed).
  double a[3] = {1.0, 3.0, 2.0}, b[3] = {4.0, 0.0, 0.0};
  POLY_FSCALE(two, 2.0, 1, a, b);
  EXPECT_EQ(std::vector<double>(a, a + 3), (std::vector<double>{1.0, 1.5, 0.5}));
  EXPECT_EQ(std::vector<double>(b, b + 3), (std::vector<double>{4.0, 0.0, 0.0}));
  double h[3] = {1.0, 3.0, 2.0}, g[3] = {4.0, 0.0, 0.0};
  POLY_FSCALE(two, 2.0, 2, h, g);
  EXPECT_EQ(std::vector<double>(h, h + 3), (std::vector<double>{8.0, 6.0, 1.0}));
  EXPECT_EQ(std::vector<double>(g, g + 3), (std::vector<double>{0.0, 0.0, 4.0}));
  const std::int32_t eleven = 11, six = 6;
  test::ExpectStop(test::CaptureBlock([&] { POLY_ROOTS(r1, eleven, c); }), {}, "POLY_ROOTS");
  test::ExpectStop(test::CaptureBlock([&] { POLY_QUADPROD(q2, q1, q0, six, c); }), {}, "POLY_QUADPRO");
}

}  // namespace
}  // namespace kalvo
