// Machine support routines: Park transform, saturation curves, typical data
// and rotor-circuit matrices.

#include "machines/machine_support.hpp"

#include <cmath>

#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr double kTwoPiBy3 = 2.094395102393195;
constexpr double kTwoThirds = 0.666666666666667;
constexpr double kOneThird = 0.333333333333333;
// Points 1..9 follow the origin, point 0, so a full curve holds ten x, y pairs; a negative x ends
// it earlier.
constexpr int kCurvePoints = 9;  // points after the origin

double& slot(std::int32_t k) { return STOR(NEXC + k); }

// Lookup over points 0..9 given by accessors x(k), y(k).
template <class XF, class YF>
void lookup(double x, double& y, double& dy, XF xk, YF yk) {
  int a = kCurvePoints - 1;
  int b = kCurvePoints;
  for (int k = 1; k <= kCurvePoints; ++k) {
    // A negative x at point k ends the curve, and the two points before it, k - 2 and k - 1, carry
    // the extrapolation.
    if (xk(k) < 0.0) {
      a = k - 2;
      b = k - 1;
      break;
    }
    // The first point above x closes the segment, so an x below point 1 interpolates from the
    // origin. Points (1, 1) and (2, 0.8) give dy = (1.6 - 1) / 1 = 0.6.
    if (xk(k) > x) {
      const double x0 = xk(k - 1);
      const double y0 = yk(k - 1);
      const double x1 = xk(k);
      const double y1 = yk(k);
      y = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
      dy = (x1 * y1 - x0 * y0) / (x1 - x0);
      return;
    }
  }
  const double xa = xk(a);
  const double ya = yk(a);
  const double xb = xk(b);
  const double yb = yk(b);
  // y = ya (yb / ya)^((x - xa) / (xb - xa)) passes through both points; both y values must be
  // positive for the logarithm.
  y = ya * std::exp(std::log(yb / ya) * (x - xa) / (xb - xa));
  dy = (xb * yb - xa * ya) / (xb - xa);
}

void warn_not_monotonic(double e) {
  OUTMSG(264, NEXC, NEXC, NEXC, e, e, "");
}

// Monotonicity check of the STOR curve at offset j.
void check_stor_curve(std::int32_t j, double e) {
  // Point k is compared with point k - 1, and point 1 with the origin at j - 2, j - 1. x must not
  // fall and y must not rise; at most one warning is given.
  for (int k = 1; k <= kCurvePoints; ++k) {
    const double xk = slot(j + 2 * k - 2);
    if (xk < 0.0) return;
    if (slot(j + 2 * k - 4) > xk || slot(j + 2 * k - 1) > slot(j + 2 * k - 3)) {
      warn_not_monotonic(e);
      return;
    }
  }
}

// y = (y / x - d) / (r - d) over the STOR points at slots 63..80.
void normalise_d_slots() {
  // r is point 1's y / x, so point 1 maps to (r - d) / (r - d) = 1, and slot 62, the origin's y,
  // becomes the mark 1.
  const double d = slot(27);
  const double r = slot(64) / slot(63);
  slot(62) = 1.0;
  for (int k = 63; k <= 79; k += 2) {
    const double x = slot(k);
    if (x < 0.0) break;
    slot(k + 1) = (slot(k + 1) / x - d) / (r - d);
  }
}

void put(std::int32_t first, std::initializer_list<double> values) {
  std::int32_t k = first;
  for (double v : values) slot(k++) = v;
}

}  // namespace

void PARK(double& A, double& B, double& C, double& D, double& Q, double& ZERO, const double& THETA,
          const std::int32_t& DIRECTION) {
  const double c0 = std::cos(THETA);
  const double c1 = std::cos(THETA - kTwoPiBy3);
  const double s0 = std::sin(THETA);
  const double s1 = std::sin(THETA - kTwoPiBy3);
  // The three shifted cosines, and likewise the sines, sum to zero, which gives c2 and s2 without
  // further calls. Here only DIRECTION < 0 inverts, whereas PARK_DQ0 also inverts for 0.
  const double c2 = -c0 - c1;
  const double s2 = -s0 - s1;
  if (DIRECTION < 0) {
    const double d = D;
    const double q = Q;
    const double z = ZERO;
    A = c0 * d + s0 * q + z;
    B = c1 * d + s1 * q + z;
    C = c2 * d + s2 * q + z;
  } else {
    const double a = A;
    const double b = B;
    const double c = C;
    D = (c0 * a + c1 * b + c2 * c) * kTwoThirds;
    Q = (s0 * a + s1 * b + s2 * c) * kTwoThirds;
    ZERO = (a + b + c) * kOneThird;
  }
}

void SAT_NORM(const std::int32_t& J) {
  const std::int32_t j = J;
  double e = 1.0;
  // An origin y at slot J - 1 within 0.001 of 1 marks the curve as normalised, and then only the
  // check runs.
  const double mark = slot(j - 1);
  if (!(mark > 0.999 && mark <= 1.001)) {
    // Dividing each y by x r makes point 1's factor exactly 1; x is rescaled only after its old
    // value has been used.
    const double r = slot(j + 1) / slot(j);
    if (j == 63)
      e = r / slot(28) * 1.4142135623730951;
    else if (j == 83)
      e = r / (slot(27) + slot(29));
    slot(j - 1) = 1.0;
    for (int k = 1; k <= kCurvePoints; ++k) {
      double& x = slot(j + 2 * k - 2);
      if (x < 0.0) break;
      double& y = slot(j + 2 * k - 1);
      y = y / (x * r);
      x = e * x;
    }
  }
  check_stor_curve(j, e);
}

void SAT_NORM_ARR(const double& P, double* X, double* Y) {
  if (std::fabs(Y[0] - 1.0) > 0.001) {
    // r is taken before the loop changes X[1] and Y[1], and each Y uses its X before X becomes r /
    // P X.
    const double r = Y[1] / X[1];
    Y[0] = 1.0;
    for (int k = 1; k < 10; ++k) {
      if (X[k] < 0.0) break;
      Y[k] = Y[k] / (r * X[k]);
      X[k] = r / P * X[k];
    }
  }
  for (int k = 1; k < 10; ++k) {
    if (X[k] < 0.0) break;
    if (X[k - 1] > X[k] || Y[k] > Y[k - 1]) {
      POSTWARN(MSGID1, MSGID2, 1, "Saturation Curve not Monotonic");
      break;
    }
  }
}

void SAT_NORM_D() {
  const double mark = slot(64);
  // After normalise_d_slots, point 1's y at slot 64 is 1, so a value near 1 means the curve is
  // already done.
  if (mark >= 0.999 && mark < 1.001) return;
  normalise_d_slots();
}

void SAT_NORM_D_ARR(const double& P, double* X, double* Y) {
  // Here the mark is Y[1], the first point's y, which the normalisation turns into 1.
  if (std::fabs(Y[1] - 1.0) <= 0.001) return;
  const double p = P;
  const double r = Y[1] / X[1];
  Y[0] = 1.0;
  for (int k = 1; k < 10; ++k) {
    if (X[k] < 0.0) break;
    Y[k] = (Y[k] / X[k] - p) / (r - p);
  }
}

void SATLOOKUP(const double& X, double& Y, double& DY, const std::int32_t& J) {
  // Point k of the curve sits at b + 2k: the origin at J - 2 and point 1 at J.
  const std::int32_t b = NEXC + J - 2;
  lookup(
      X, Y, DY, [b](int k) { return STOR(b + 2 * k); }, [b](int k) { return STOR(b + 2 * k + 1); });
}

void SATLOOKUP_RTC(const double& X, double& Y, double& DY, const std::int32_t& J) {
  const std::int32_t b = NRTCF + J - 2;
  lookup(
      X, Y, DY, [b](int k) { return RTCF(b + 2 * k); }, [b](int k) { return RTCF(b + 2 * k + 1); });
}

void SATLOOKUP_RTC2(const double& X, double& Y, double& DY, const std::int32_t& J) {
  // The ten points are copied first, so the lookup reads the static copy rather than RTCF.
  static double xs[10];
  static double ys[10];
  const std::int32_t b = NRTCF + J - 2;
  for (int k = 0; k < 10; ++k) {
    xs[k] = RTCF(b + 2 * k);
    ys[k] = RTCF(b + 2 * k + 1);
  }
  lookup(
      X, Y, DY, [](int k) { return xs[k]; }, [](int k) { return ys[k]; });
}

void MACH_TYPICAL() {
  const double rating = -slot(24);
  // Columns: rating up to 10, up to 500, above 500.
  struct Row {
    int slot;
    double v[3];
  };
  static constexpr Row kRows[] = {
      {4, {0.424, 0.105, 0.0539}},  {5, {0.071, 0.298, 0.0507}}, {6, {0.311, 0.018, 0.0095}},
      {24, {0.0767, 0.066, 0.015}}, {27, {0.0799, 0.046, 0.091}}, {28, {1.917, 3.86, 6.319}},
      {29, {0.171, 0.122, 0.1418}}, {59, {0.01, 0.008, 0.0062}},
  };
  static constexpr double kSlot58[3] = {136.0, 200.0, 373.3};
  const int col = rating <= 10.0 ? 0 : (rating <= 500.0 ? 1 : 2);
  for (const Row& row : kRows) slot(row.slot) = row.v[col];
  slot(58) = kSlot58[col] / slot(60);
  // The smallest ratings get both curves with origin y 1.0, already normalised, so no
  // normalisation runs.
  if (col == 0) {
    put(61, {0.0, 1.0, 0.099, 1.0, 0.148, 0.98, 0.194, 0.978, 0.246, 0.965, 0.301, 0.941, 0.358, 0.923,
             0.424, 0.886, 0.894, 0.561, 1.219, 0.428});
    put(81, {0.0, 1.0, 0.781, 1.0, 0.995, 0.951, 1.312, 0.934, 1.637, 0.872, 2.094, 0.824, 2.856, 0.759,
             3.821, 0.7, 4.714, 0.659, 5.287, 0.642});
    return;
  }
  if (col == 1) {
    put(61, {0.0, 1.0, 0.151, 1.0, 0.215, 0.984, 0.248, 0.975, 0.307, 0.919, 0.342, 0.88, 0.377, 0.838,
             0.429, 0.77, 0.493, 0.684, 0.555, 0.646});
  } else {
    put(61, {0.0, 0.0, 0.078, 0.5, 0.111, 0.7, 0.128, 0.8, 0.159, 0.938, 0.177, 1.0, 0.195, 1.05, 0.222,
             1.1, 0.255, 1.125, 0.287, 1.197});
    // Above 500, the curve at 63 starts from origin y 0 and is normalised relative to slot 27.
    normalise_d_slots();
  }
  // Four points follow the origin, ended by a negative x at point 5; the origin y of 0 makes
  // SAT_NORM(83) normalise the curve.
  put(81, {0.0, 0.0, 1.196, 0.286, 1.82, 0.4, 2.861, 0.564, 5.882, 0.981, -1.0, -1.0});
  SAT_NORM(83);
}

double AXIS_XINV(const std::int32_t& J, const std::int32_t& N) {
  const std::int32_t j = J;
  const double xa = slot(j + 1);
  // The matrix is [[c, xa, xa], [xa, e, d], [xa, d, f]], and N = 2 uses its leading 2 x 2 block.
  // Example with xa = 1 and slots 54, J + 2, J + 3 at 0.1: c = 1.1, e = 1.2, det = 0.32, first
  // entry 3.75.
  const double c = slot(54) + xa;
  const double d = slot(j + 2) + xa;
  const double e = slot(j + 3) + d;
  double c11 = e, c12 = -xa, c13 = 0.0, c22 = c, c23 = 0.0, c33 = 0.0;
  if (N == 3) {
    const double f = slot(j + 4) + d;
    c11 = e * f - d * d;
    c12 = (d - f) * xa;
    c13 = (d - e) * xa;
    c22 = f * c - xa * xa;
    c23 = xa * xa - d * c;
    c33 = e * c - xa * xa;
  }
  const double det = c * c11 + xa * (c12 + c13);
  slot(j + 13) = c11 / det;
  slot(j + 14) = c12 / det;
  slot(j + 15) = c13 / det;
  slot(j + 16) = c22 / det;
  slot(j + 17) = c23 / det;
  slot(j + 18) = c33 / det;
  return det;
}

void ROTOR_CURRENTS(const double* U, double* OUT1, const double* W, double* OUT2, std::int32_t& J1,
                    std::int32_t& J2) {
  const double usum = U[0] + U[1] + U[2];
  const double wsum = W[0] + W[1] + W[2];
  const double r[3] = {slot(7) - U[0] * slot(24) - slot(30) * (slot(31) * wsum + slot(54) * W[0]),
                       slot(8) - U[1] * slot(5), -U[2] * slot(6)};
  const double t[3] = {slot(37) - W[0] * slot(24) + slot(30) * (slot(1) * usum + slot(54) * U[0]),
                       slot(38) - W[1] * slot(35), -W[2] * slot(36)};
  // Multiplies by the symmetric inverse, rebuilt from its upper triangle stored at j + 13 .. j +
  // 18.
  auto apply = [](std::int32_t j, const double* v, double* out) {
    const double s11 = slot(j + 13), s12 = slot(j + 14), s13 = slot(j + 15);
    const double s22 = slot(j + 16), s23 = slot(j + 17), s33 = slot(j + 18);
    out[0] = s11 * v[0] + s12 * v[1] + s13 * v[2];
    out[1] = s12 * v[0] + s22 * v[1] + s23 * v[2];
    out[2] = s13 * v[0] + s23 * v[1] + s33 * v[2];
  };
  apply(J1, r, OUT1);
  apply(J2, t, OUT2);
  J1 += 13;
  J2 += 13;
}

}  // namespace kalvo
